// Row 2: the song, its clip and its playback.
#include "rows/MusicRow.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "codec/Codec.h"
#include "dsp/KeyShift.h"
#include "engine/AudioEditor.h"
#include "rows/Messages.h"
#include "rows/SongMemory.h"
#include "rows/StudioModel.h"
#include "rows/VolumeControl.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReport.h"
#include "ui/KnobDrag.h"
#include "ui/KnobLabel.h"
#include "ui/SkinImage.h"
#include "ui/TimeLabel.h"

namespace sonavel {

namespace {

// The key between its two buttons: amber on the well the skin draws for it.
QLabel* MakeKeyLabel(const skin::Element& element, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(element.name));
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAlignment(Qt::AlignCenter);
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(skin::palette::kAmber));
    label->setPalette(palette);
    label->setGeometry(element.rect);
    label->setToolTip(QString::fromUtf8(element.hint));
    return label;
}

}  // namespace

MusicRow::MusicRow(RowContext& context)
    : PlaybackRow(context, skin::Id::kMusicPlay, skin::Id::kMusicPause, skin::Id::kMusicStop, context.files.songFile) {
    open_ = MakeImage(skin::Id::kOpen);
    connect(open_, &SkinImage::clicked, this, context.errors.Guarded([this] { Open(); }));
    track_ = MakeImage(skin::Id::kMusicTrack);
    startKnob_ = MakeImage(skin::Id::kClipStartKnob);
    endKnob_ = MakeImage(skin::Id::kClipEndKnob);
    startTimeLabel_ = MakeTimeLabel(skin::Of(skin::Id::kClipTimeLabel), context.surface);
    endTimeLabel_ = MakeTimeLabel(skin::Of(skin::Id::kClipLengthLabel), context.surface);
    endTimeLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    keyDown_ = MakeImage(skin::Id::kKeyDown);
    keyUp_ = MakeImage(skin::Id::kKeyUp);
    vocals_ = MakeImage(skin::Id::kVocals);
    keyLabel_ = MakeKeyLabel(skin::Of(skin::Id::kKeyLabel), context.surface);
    // Two quick clicks on + are two semitones, not a double click.
    keyDown_->SetEveryClickCounts(true);
    keyUp_->SetEveryClickCounts(true);
    connect(keyDown_, &SkinImage::clicked, this,
            context.errors.Guarded([this] { SetKey(context_.model.GetClipSound().keySemitones - 1); }));
    connect(keyUp_, &SkinImage::clicked, this,
            context.errors.Guarded([this] { SetKey(context_.model.GetClipSound().keySemitones + 1); }));
    connect(vocals_, &SkinImage::clicked, this,
            context.errors.Guarded([this] { SetReduceVocals(!context_.model.GetClipSound().reduceVocals); }));
    // The switches and labels follow the model, whoever changed it (the menu, a key, the session coming back).
    connect(&context.model, &StudioModel::clipSoundChanged, this, &MusicRow::ShowSound);
    connect(&context.model, &StudioModel::clipChanged, this, &MusicRow::ShowClip);
    renderer_ = std::make_unique<ClipRenderer>(context.hub, context.renders, context.errors, this);
    AudioEditor& heard = renderer_->Player();
    heard.TempDirectory = editor().TempDirectory;
    heard.TempFileName = editor().TempFileName;
    WireEvents(heard);
    connect(renderer_.get(), &ClipRenderer::progress, this,
            [this](double fraction) { context_.model.SetRenderFraction(fraction); });
    connect(renderer_.get(), &ClipRenderer::playerLoaded, this,
            [this] { renderer_->Player().PlayDevice.SetVolume(volume_->DeviceVolume()); });
    connect(renderer_.get(), &ClipRenderer::notice, this, [this](const QString& text) { context_.model.Notify(text); });
    connect(renderer_.get(), &ClipRenderer::failed, this, [this](const std::string& why) {
        context_.errors.Run([&why] { Explain(QStringLiteral("无法处理伴奏"), [&why] { throw AudioError(why); }); });
    });
    volume_ = std::make_unique<VolumeControl>(
        context, Source::kMusic,
        VolumeControl::Elements{skin::Id::kMusicMute, skin::Id::kMusicVolumeTrack, skin::Id::kMusicVolumeKnob},
        std::vector<AudioEditor*>{&editor(), &renderer_->Player()});

    // Both knobs share one range; the whole song is mapped onto it.
    minLeft_ = track_->x();
    maxLeft_ = track_->x() + track_->width() - startKnob_->width();
    travel_ = track_->width() - startKnob_->width();
    endOffset_ = travel_;
    // Each knob stops on the other: the clip never runs backwards, and may be empty.
    startDrag_ = new KnobDrag(startKnob_, [this] { return std::pair{minLeft_, endKnob_->x()}; });
    endDrag_ = new KnobDrag(endKnob_, [this] { return std::pair{startKnob_->x(), maxLeft_}; });
    startLabel_ = new KnobLabel(startKnob_, context.surface);
    endLabel_ = new KnobLabel(endKnob_, context.surface);
    FollowKnob(startDrag_, startLabel_, false);
    FollowKnob(endDrag_, endLabel_, true);

    openDialog_.title = QStringLiteral("打开背景音乐");
    openDialog_.filter = QStringLiteral("MP3 WMA WAV|*.mp3;*.wma;*.wav");

    ShowSound();
    ShowClip();
    Govern({open_, PlayButton(), PauseButton(), StopButton(), startKnob_, endKnob_, keyDown_, keyUp_, vocals_},
           {
               {RowState::kEmpty, "100000000"},
               {RowState::kLoading, "000000000"},
               {RowState::kReady, "110011111"},
               {RowState::kPlaying, "001100000"},
               {RowState::kPaused, "010100000"},
           });
}

MusicRow::~MusicRow() = default;

namespace {
const QString kOpenFolderKey = QStringLiteral("open/folder");
}  // namespace

QString MusicRow::OpenFolder() {
    QString last = QSettings().value(kOpenFolderKey).toString();
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir()) return music;
    return QDir::homePath();
}

void MusicRow::Open() {
    // The dialog opens in the folder a song was last chosen from, in this run or an earlier one.
    openDialog_.folder = OpenFolder();
    openDialog_.fileName.clear();
    if (!context_.dialogs.ExecOpen(context_.surface, openDialog_)) return;
    QSettings().setValue(kOpenFolderKey, QFileInfo(openDialog_.fileName).absolutePath());
    Load(openDialog_.fileName, {});
}

void MusicRow::OpenFile(const QString& path, std::function<void(std::exception_ptr failure)> then) {
    Load(path, std::move(then));
}

// The song decodes into a buffer of a job's own and replaces the loaded one only once it decoded: a song that
// fails leaves the studio as it was. The row loads (every other row locked) until then.
void MusicRow::Load(const QString& path, std::function<void(std::exception_ptr failure)> then) {
    auto activity = std::make_shared<TransportRule::Activity>(context_.transport.Begin(*this, RowState::kLoading));
    struct Decoded {
        PcmBuffer pcm;
        LoadReport report;
    };
    auto decoded = std::make_shared<Decoded>();
    const std::string file = path.toStdString();
    context_.busy.Start(
        QStringLiteral("正在打开背景音乐"), [decoded, file] { decoded->pcm = DecodeFile(file, &decoded->report); },
        [this, path, activity, decoded, then = std::move(then)](const BusyWork::Outcome& outcome) {
            std::exception_ptr failure;
            try {
                Explain(QStringLiteral("无法打开%1").arg(Quoted(path)), [&outcome] { outcome.Rethrow(); });
                if (outcome.Succeeded()) {
                    Loaded(path, std::move(decoded->pcm), std::move(decoded->report));
                    activity->Started();
                }
            } catch (...) {
                failure = std::current_exception();
            }
            activity->End();
            if (then) {
                then(failure);
            } else if (failure) {
                context_.errors.Run([&failure] { std::rethrow_exception(failure); });
            }
        });
}

void MusicRow::Loaded(const QString& path, PcmBuffer pcm, LoadReport report) {
    editor().LoadDecoded(std::move(pcm), std::move(report));
    const int32_t length = editor().Position.Length();
    const Clip clip{0, length, editor().Position.SamplesToMs(length), 0};
    samplesPerPixel_ = PixelScale(length, travel_);
    PlaceKnobs(clip.startFrames, clip.endFrames);
    // The whole song, without a selection: the knobs select nothing until one is released elsewhere.
    context_.model.SetClip(clip);
    context_.model.SetRecordLimitMs(clip.lengthMs);

    // A new song: the renders of the old one are of no more use. A song comes back as it was last set (its clip,
    // key and 消除原唱, kept for each song), else as it was recorded (原调, its own voice), the whole song.
    ++songId_;
    renderer_->Forget();
    const std::optional<SongSettings> kept = RecallSong(path);
    const bool same = path == context_.model.Song().file;
    const ClipSound sound = kept ? kept->sound : same ? context_.model.GetClipSound() : ClipSound{};
    if (sound != context_.model.GetClipSound()) context_.model.SetClipSound(sound);
    // A clip of no length is not worth coming back to: the song comes back whole instead.
    if (kept && kept->clipEndFrames > kept->clipStartFrames && kept->clipEndFrames <= length &&
        !(kept->clipStartFrames == 0 && kept->clipEndFrames == length)) {
        PlaceKnobs(kept->clipStartFrames, kept->clipEndFrames);
        SetClip(kept->clipStartFrames, kept->clipEndFrames);
    }
    SetState(RowState::kReady);
    const SongTags& tags = editor().Tags();
    const QString title = QString::fromStdString(tags.title).trimmed();
    context_.model.SongChanged({path, title.isEmpty() ? QFileInfo(path).completeBaseName() : title,
                                QString::fromStdString(tags.artist).trimmed()});
    // A damaged song loads what decodes, and says so once.
    const LoadReport& loaded = editor().LastLoad();
    if (loaded.damaged) {
        context_.model.Notify(loaded.expectedMs > loaded.decodedMs
                                  ? QStringLiteral("%1已损坏：只读出了 %2 秒（共 %3 秒）")
                                        .arg(Quoted(path))
                                        .arg(double(loaded.decodedMs) / 1000.0, 0, 'f', 1)
                                        .arg(double(loaded.expectedMs) / 1000.0, 0, 'f', 1)
                                  : QStringLiteral("%1已损坏：有些部分读不出来").arg(Quoted(path)));
    }
}

// Knob offset of a sample position. Songs shorter than the travel have no whole samples per pixel; songs
// shorter than travel x travel samples would put end / scale beyond the track. Both keep the knob on the
// track instead: a zero scale maps the song linearly.
int32_t MusicRow::OffsetOf(int32_t frames) const {
    if (travel_ <= 0) return 0;
    int64_t offset = 0;
    if (samplesPerPixel_ > 0) {
        offset = frames / samplesPerPixel_;
    } else {
        const int64_t length = Editor().Position.Length();
        offset = length > 0 ? int64_t{frames} * travel_ / length : 0;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(offset, 0, travel_));
}

// Sample position of a knob offset; the inverse of OffsetOf, so that a zero scale still lets the knobs at
// the ends select the whole (very short) song.
int32_t MusicRow::FramesOf(int32_t offset) const {
    if (samplesPerPixel_ > 0 || travel_ <= 0) return offset * samplesPerPixel_;
    const int64_t length = Editor().Position.Length();
    return static_cast<int32_t>(int64_t{offset} * length / travel_);
}

void MusicRow::FollowKnob(KnobDrag* drag, KnobLabel* label, bool end) {
    // While dragged, the knob says where in the song it stands, and so does its label under the track; a press
    // alone shows where it stands now (its place may lie between two pixels).
    QLabel* corner = end ? endTimeLabel_ : startTimeLabel_;
    connect(drag, &KnobDrag::grabbed, this, [this, label, end](int) {
        const Clip& clip = context_.model.GetClip();
        label->Show(TimeTextTenths(Editor().Position.SamplesToMs(end ? clip.endFrames : clip.startFrames)));
    });
    connect(drag, &KnobDrag::moved, this, [this, label, corner](int left) {
        const QString text = TimeTextTenths(Editor().Position.SamplesToMs(FramesOf(left - minLeft_)));
        label->Show(text);
        corner->setText(text);
    });
    connect(drag, &KnobDrag::released, this, [this, label, end](int left) {
        label->hide();
        // A click that did not move the knob leaves the clip exactly as it was (its end may lie between
        // two pixels).
        if (left - minLeft_ == (end ? endOffset_ : startOffset_)) {
            ShowClip();
            return;
        }
        context_.errors.Run([this, end, left] { ApplyKnob(end, left - minLeft_); });
    });
}

void MusicRow::PlaceKnobs(int32_t startFrames, int32_t endFrames) {
    startOffset_ = OffsetOf(startFrames);
    endOffset_ = OffsetOf(endFrames);
    startKnob_->move(minLeft_ + startOffset_, startKnob_->y());
    endKnob_->move(minLeft_ + endOffset_, endKnob_->y());
}

// A release of a knob moves its end of the clip; the other end stays exactly where it was (it may lie between
// two pixels, placed by the arrow keys or a session). The knobs never cross, so neither does the clip.
void MusicRow::ApplyKnob(bool end, int offset) {
    (end ? endOffset_ : startOffset_) = offset;
    const Clip& now = context_.model.GetClip();
    // A knob released on the other one makes the clip empty, wherever between two pixels the other end lies.
    const bool together = startOffset_ == endOffset_;
    const int32_t frames = FramesOf(offset);
    if (end) {
        SetClip(now.startFrames, together ? now.startFrames : std::max(frames, now.startFrames));
    } else {
        SetClip(together ? now.endFrames : std::min(frames, now.endFrames), now.endFrames);
    }
    Remember();
    // A new clip with a sound of its own starts rendering now, not when it is first played.
    StartRender();
}

void MusicRow::Remember() const {
    if (!context_.model.HasSong()) return;
    const Clip& clip = context_.model.GetClip();
    RememberSong(context_.model.Song().file, {clip.startFrames, clip.endFrames, context_.model.GetClipSound()});
}

void MusicRow::SetClip(int32_t startFrames, int32_t endFrames) {
    Clip clip;
    clip.startFrames = startFrames;
    clip.endFrames = endFrames;
    clip.lengthMs = editor().Position.SamplesToMs(endFrames - startFrames);
    clip.startMs = editor().Position.SamplesToMs(startFrames);
    editor().Position.Select(startFrames, endFrames);
    // The next playback, and the music along with the next take, start at the new clip's start.
    editor().Position.SetPlayPosition(startFrames);
    context_.model.SetClip(clip);
    context_.model.SetRecordLimitMs(clip.lengthMs);
}

void MusicRow::MoveClipEdge(bool end, int32_t deltaMs) {
    if (State() != RowState::kReady || Locked()) return;
    const Clip& now = context_.model.GetClip();
    const int64_t delta = int64_t{editor().Position.MsToSamples(std::abs(deltaMs))} * (deltaMs < 0 ? -1 : 1);
    const int64_t length = editor().Position.Length();
    int32_t startFrames = now.startFrames;
    int32_t endFrames = now.endFrames;
    if (end) {
        endFrames = static_cast<int32_t>(std::clamp<int64_t>(endFrames + delta, startFrames, length));
    } else {
        startFrames = static_cast<int32_t>(std::clamp<int64_t>(startFrames + delta, 0, endFrames));
    }
    if (startFrames == now.startFrames && endFrames == now.endFrames) return;
    PlaceKnobs(startFrames, endFrames);
    SetClip(startFrames, endFrames);
    Remember();
    StartRender();
}

void MusicRow::ShowClip() {
    const Clip& clip = context_.model.GetClip();
    startTimeLabel_->setText(TimeTextTenths(editor().Position.SamplesToMs(clip.startFrames)));
    endTimeLabel_->setText(TimeTextTenths(editor().Position.SamplesToMs(clip.endFrames)));
}

void MusicRow::ShowSound() {
    const ClipSound& sound = context_.model.GetClipSound();
    keyLabel_->setText(sound.keySemitones == 0
                           ? QStringLiteral("原调")
                           : QStringLiteral("%1%2")
                                 .arg(sound.keySemitones > 0 ? QStringLiteral("+") : QStringLiteral("−"))
                                 .arg(std::abs(sound.keySemitones)));
    vocals_->ShowAlternate(sound.reduceVocals);
    Apply();
}

// At either end of the key's range its button takes no more clicks, and says so.
void MusicRow::Applied() {
    if (Locked() || State() != RowState::kReady) return;
    const int key = context_.model.GetClipSound().keySemitones;
    const size_t down = 6;
    const size_t up = 7;
    if (key <= -dsp::kStudioKeyLimit) {
        keyDown_->setEnabled(false);
        Hint(down, QStringLiteral("已经降到最低（−%1）").arg(dsp::kStudioKeyLimit));
    }
    if (key >= dsp::kStudioKeyLimit) {
        keyUp_->setEnabled(false);
        Hint(up, QStringLiteral("已经升到最高（+%1）").arg(dsp::kStudioKeyLimit));
    }
}

// A clip of no length (both knobs on one point) has nothing to play or sing to: refused with a word before
// anything starts, so no start waits for it.
void MusicRow::RefuseEmptyClip(const QString& what) const {
    if (Editor().Position.Length() == 0 || context_.model.GetClip().endFrames > context_.model.GetClip().startFrames) {
        return;
    }
    throw SingerError(QStringLiteral("无法%1：伴奏片段的长度为 0（两个旋钮在同一点）。请把两个旋钮拉开一些再试。")
                          .arg(what)
                          .toStdString());
}

// The render starts (or goes on) here; the playback waits for it in WhenReadyToStart, not in the click.
void MusicRow::BeforePlay() {
    RefuseEmptyClip(QStringLiteral("播放"));
    StartRender();
    Playing().PlayDevice.SetVolume(volume_->DeviceVolume());
}

// A playback of the clip starts at its start.
void MusicRow::WhenReadyToStart(std::function<void()> start, std::function<void()> abandoned) {
    if (!Processed()) {
        start();
        return;
    }
    WhenAudible(0, std::move(start), std::move(abandoned));
}

// The song plays its clip through its selection; a rendered clip is the clip alone.
void MusicRow::Rewind() { Playing().Position.SetPlayPosition(Processed() ? 0 : context_.model.GetClip().startFrames); }

bool MusicRow::Processed() const { return !context_.model.GetClipSound().IsPlain(); }

AudioEditor& MusicRow::Playing() { return Processed() ? renderer_->Player() : editor(); }

ClipRenderer::Request MusicRow::RenderRequest() const {
    const Clip& clip = context_.model.GetClip();
    return {Editor().ContentSnapshot(), songId_, clip.startFrames, clip.endFrames, context_.model.GetClipSound()};
}

void MusicRow::StartRender() {
    if (!Processed() || State() == RowState::kEmpty) return;
    Explain(QStringLiteral("无法处理伴奏"), [this] { renderer_->Render(RenderRequest()); });
}

void MusicRow::WhenAudible(int64_t fromFrames, std::function<void()> start, std::function<void()> abandoned) {
    renderer_->DropWaitingStart();
    StartRender();
    renderer_->WhenAudible(fromFrames, std::move(start), std::move(abandoned));
}

void MusicRow::CancelPrepare() { renderer_->DropWaitingStart(); }

void MusicRow::CancelRender() { renderer_->Cancel(); }

bool MusicRow::Rendering() const { return renderer_->Rendering(); }

bool MusicRow::RenderBehind(int msAhead) const { return renderer_->Behind(msAhead); }

bool MusicRow::StartWaiting() const { return renderer_->StartWaiting(); }

bool MusicRow::MixWaiting() const { return renderer_->FinishWaiting(); }

const AudioEditor& MusicRow::Heard() const { return Processed() ? renderer_->Player() : Editor(); }

void MusicRow::WhenClipForMix(std::function<void(std::shared_ptr<const PcmBuffer>)> ready,
                              std::function<void(std::exception_ptr)> failed) {
    if (!Processed() || State() == RowState::kEmpty) {
        ready(nullptr);
        return;
    }
    auto fail = [failed](const std::string& why) {
        // A render stopped before it finished (another sound chosen, Esc) leaves nothing to mix.
        const std::string message = why.empty()
                                        ? QStringLiteral("伴奏没有处理完，无法合成。请再试一次。").toStdString()
                                        : Explained(QStringLiteral("无法处理伴奏"), AudioError(why)).toStdString();
        failed(std::make_exception_ptr(SingerError(message)));
    };
    try {
        renderer_->WhenFinished(
            RenderRequest(),
            [ready](const std::shared_ptr<const dsp::RenderedClip>& rendered) {
                ready(std::shared_ptr<const PcmBuffer>(rendered, &rendered->pcm));
            },
            fail);
    } catch (const std::exception& error) {
        fail(error.what());
    }
}

void MusicRow::DropClipForMix() { renderer_->DropFinishWait(); }

void MusicRow::SetKey(int semitones) {
    ClipSound sound = context_.model.GetClipSound();
    sound.keySemitones = std::clamp(semitones, -dsp::kStudioKeyLimit, dsp::kStudioKeyLimit);
    ChangeSound(sound);
}

void MusicRow::SetReduceVocals(bool on) {
    ClipSound sound = context_.model.GetClipSound();
    sound.reduceVocals = on;
    ChangeSound(sound);
}

// The clip sounds otherwise from its next play on, while the row is ready for it.
void MusicRow::ChangeSound(const dsp::ClipSettings& sound) {
    if (State() != RowState::kReady || Locked()) return;
    context_.model.SetClipSound(sound);
    Remember();
    // The render starts now and runs ahead, so that the next play or take starts at once.
    if (Processed()) {
        StartRender();
    } else {
        CancelRender();
    }
    Rewind();
}

std::optional<int32_t> MusicRow::PlayingSongMs() const {
    if (Processed()) {
        const AudioEditor& heard = renderer_->Player();
        if (!heard.IsPlaying()) return std::nullopt;
        return context_.model.GetClip().startMs + heard.Position.SamplesToMs(heard.Position.PlayPosition());
    }
    const AudioEditor& song = Editor();
    if (!song.IsPlaying()) return std::nullopt;
    return song.Position.SamplesToMs(song.Position.PlayPosition());
}

void MusicRow::StartAlongAt(int32_t clipOffsetMs) {
    AudioEditor& player = Playing();
    const int32_t start = Processed() ? 0 : context_.model.GetClip().startFrames;
    player.Position.SetPlayPosition(start + player.Position.MsToSamples(std::max(clipOffsetMs, 0)));
    player.Play();
}

void MusicRow::SetClipFrames(int32_t startFrames, int32_t endFrames) {
    if (State() != RowState::kReady || Locked()) return;
    const int32_t length = editor().Position.Length();
    endFrames = std::clamp(endFrames, 0, length);
    startFrames = std::clamp(startFrames, 0, endFrames);
    PlaceKnobs(startFrames, endFrames);
    SetClip(startFrames, endFrames);
    Remember();
}

HeardMusic MusicRow::MusicFrom(int32_t fromClipMs) const {
    if (State() == RowState::kEmpty) return {};
    const Clip& clip = context_.model.GetClip();
    const int32_t offset = Editor().Position.MsToSamples(std::max(fromClipMs, 0));
    if (!Processed()) return {Editor().ContentSnapshot(), int64_t{clip.startFrames} + offset};
    ClipRenderer::Request request{nullptr, songId_, clip.startFrames, clip.endFrames, context_.model.GetClipSound()};
    const std::shared_ptr<const dsp::RenderedClip> rendered = renderer_->Finished(request);
    if (rendered == nullptr) return {};
    return {std::shared_ptr<const PcmBuffer>(rendered, &rendered->pcm), offset};
}

bool MusicRow::CanPlayAlong() const { return State() == RowState::kReady; }

void MusicRow::PrepareAlong(int32_t fromClipMs, std::function<void()> ready, std::function<void()> abandoned) {
    RefuseEmptyClip(QStringLiteral("录音"));
    if (!Processed()) {
        ready();
        return;
    }
    WhenAudible(Editor().Position.MsToSamples(std::max(fromClipMs, 0)), std::move(ready), std::move(abandoned));
}

// The music along with a take plays at the volume its row's controls last gave it.
void MusicRow::StartAlong() { Playing().Play(); }

void MusicRow::StopAlong() {
    if (!Playing().IsPlaying()) return;
    Playing().Stop();
    Rewind();
}

PlaybackRow::Progress MusicRow::CurrentProgress() const {
    const Clip& clip = context_.model.GetClip();
    // A rendered clip is played by an editor of its own, from its start.
    const AudioEditor& heard = Heard();
    const int32_t start = Processed() ? 0 : clip.startFrames;
    return {State() == RowState::kPaused ? QStringLiteral("已暂停") : QStringLiteral("播放伴奏"),
            heard.Position.SamplesToMs(std::max(heard.Position.PlayPosition() - start, 0)), clip.lengthMs};
}

}  // namespace sonavel
