// Row 2: the song, its clip and its playback.
#include "rows/MusicRow.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "dsp/KeyShift.h"
#include "engine/AudioEditor.h"
#include "rows/Messages.h"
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

// A playback of a clip still being rendered starts once this much of it is ready: the render, several times
// faster than the playback, stays ahead from there.
constexpr int kRenderLeadMs = 300;
constexpr int kRenderWatchMs = 50;
// While a start waits for the render, the watch looks more often: the start follows the lead closely.
constexpr int kStartWatchMs = 10;

void WaitWhile(const std::function<bool()>& condition) {
    while (condition()) QThread::msleep(2);
}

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
    connect(keyDown_, &SkinImage::clicked, this,
            context.errors.Guarded([this] { SetKey(context_.model.GetClipSound().keySemitones - 1); }));
    connect(keyUp_, &SkinImage::clicked, this,
            context.errors.Guarded([this] { SetKey(context_.model.GetClipSound().keySemitones + 1); }));
    connect(vocals_, &SkinImage::clicked, this,
            context.errors.Guarded([this] { SetReduceVocals(!context_.model.GetClipSound().reduceVocals); }));
    // The switches and labels follow the model, whoever changed it (the menu, a key, the session coming back).
    connect(&context.model, &StudioModel::clipSoundChanged, this, &MusicRow::ShowSound);
    connect(&context.model, &StudioModel::clipChanged, this, &MusicRow::ShowClip);
    renders_ = std::make_unique<dsp::ClipCache>();
    processed_ = std::make_unique<AudioEditor>(context.hub);
    processed_->TempDirectory = editor().TempDirectory;
    processed_->TempFileName = editor().TempFileName;
    WireEvents(*processed_);
    renderWatch_ = new QTimer(this);
    renderWatch_->setInterval(kRenderWatchMs);
    connect(renderWatch_, &QTimer::timeout, this, context.errors.Guarded([this] { WatchRender(); }));
    volume_ = std::make_unique<VolumeControl>(
        context, Source::kMusic,
        VolumeControl::Elements{skin::Id::kMusicMute, skin::Id::kMusicVolumeTrack, skin::Id::kMusicVolumeKnob},
        std::vector<AudioEditor*>{&editor(), processed_.get()});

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
    Load(openDialog_.fileName);
}

void MusicRow::Load(const QString& path) {
    TransportRule::Activity activity = context_.transport.Begin(*this, RowState::kLoading);
    // The song decodes into a buffer of its own and replaces the loaded one only once it decoded: a song
    // that fails leaves the studio as it was.
    const std::string file = path.toStdString();
    AudioEditor& player = editor();
    Explain(QStringLiteral("无法打开%1").arg(Quoted(path)),
            [&] { context_.busy.Run(QStringLiteral("正在打开背景音乐"), [&player, &file] { player.Load(file); }); });

    const int32_t length = editor().Position.Length();
    const Clip clip{0, length, editor().Position.SamplesToMs(length), 0};
    samplesPerPixel_ = PixelScale(length, travel_);
    PlaceKnobs(clip.startFrames, clip.endFrames);
    // The whole song, without a selection: the knobs select nothing until one is released elsewhere.
    context_.model.SetClip(clip);
    context_.model.SetRecordLimitMs(clip.lengthMs);

    // A new song: the renders of the old one are of no more use, and it starts as it was recorded (原调, its
    // own voice); a song opened again keeps its sound, and the session gives a song it brings back its own.
    ++songId_;
    CancelRender();
    renders_->Clear();
    rendered_.reset();
    if (path != context_.model.Song().file && !context_.model.GetClipSound().IsPlain()) {
        context_.model.SetClipSound(ClipSound{});
    }
    SetState(RowState::kReady);
    const SongTags& tags = editor().Tags();
    const QString title = QString::fromStdString(tags.title).trimmed();
    context_.model.SongChanged({path, title.isEmpty() ? QFileInfo(path).completeBaseName() : title,
                                QString::fromStdString(tags.artist).trimmed()});
    activity.Started();
    // A damaged song loads what decodes, and says so once.
    const LoadReport& report = editor().LastLoad();
    if (report.damaged) {
        context_.model.Notify(report.expectedMs > report.decodedMs
                                  ? QStringLiteral("%1已损坏：只读出了 %2 秒（共 %3 秒）")
                                        .arg(Quoted(path))
                                        .arg(double(report.decodedMs) / 1000.0, 0, 'f', 1)
                                        .arg(double(report.expectedMs) / 1000.0, 0, 'f', 1)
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
    // A new clip with a sound of its own starts rendering now, not when it is first played.
    StartRender();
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

// The render starts (or goes on) here; the playback waits for it in WhenReadyToStart, not in the click.
void MusicRow::BeforePlay() {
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

AudioEditor& MusicRow::Playing() { return Processed() ? *processed_ : editor(); }

void MusicRow::StartRender() {
    if (!Processed() || State() == RowState::kEmpty) return;
    const Clip& clip = context_.model.GetClip();
    const dsp::ClipSettings settings = context_.model.GetClipSound();
    const std::pair<int32_t, int32_t> span{clip.startFrames, clip.endFrames};
    if (rendered_ != nullptr && rendered_->settings == settings && renderedFor_ == span) return;
    if (stream_ != nullptr && stream_->Job().settings == settings &&
        std::pair<int64_t, int64_t>{stream_->Job().clipStart, stream_->Job().clipEnd} ==
            std::pair<int64_t, int64_t>{span.first, span.second} &&
        stream_->State() != dsp::ClipStream::Status::kCancelled) {
        return;
    }
    CancelRender();
    rendered_.reset();
    // The clip's samples are copied for a render only: a kept one needs its key alone.
    if (auto kept = renders_->Find(dsp::ClipJob{songId_, clip.startFrames, clip.endFrames, settings, nullptr})) {
        rendered_ = kept;
        renderedFor_ = span;
        processed_->LoadContent(rendered_->pcm);
        processed_->PlayDevice.SetVolume(volume_->DeviceVolume());
        if (!rendered_->notice.empty()) context_.model.Notify(QString::fromStdString(rendered_->notice));
        return;
    }
    // The voice taken out of this clip before serves every key.
    std::shared_ptr<const dsp::RenderedClip> reduced;
    if (settings.reduceVocals && settings.keySemitones != 0) {
        reduced = renders_->Find(dsp::ClipJob{songId_, clip.startFrames, clip.endFrames, {0, true}, nullptr});
    }
    // The song is shared with the render as it stands, not copied here: the window goes on at once.
    Explain(QStringLiteral("无法处理伴奏"), [&] {
        stream_ = std::make_unique<dsp::ClipStream>(Editor().ContentSnapshot(), songId_, clip.startFrames,
                                                    clip.endFrames, settings, reduced);
    });
    streamLoaded_ = false;
    context_.model.SetRenderFraction(0);
    renderWatch_->start();
}

void MusicRow::WatchRender() {
    std::erase_if(retiring_, [](const auto& old) { return old->State() != dsp::ClipStream::Status::kRunning; });
    if (stream_ == nullptr) {
        if (retiring_.empty()) renderWatch_->stop();
        context_.model.SetRenderFraction(-1);
        // A render kept or finished before the start looked: nothing to wait for.
        if (waiter_.has_value() && !holdForTest_) RunWaiter();
        return;
    }
    const dsp::ClipStream::Status status = failForTest_.empty() ? stream_->State() : dsp::ClipStream::Status::kFailed;
    switch (status) {
        case dsp::ClipStream::Status::kRunning:
            context_.model.SetRenderFraction(stream_->Fraction());
            if (waiter_.has_value() && LeadReady(waiter_->fromFrames)) {
                LoadStream();
                RunWaiter();
            }
            return;
        case dsp::ClipStream::Status::kDone: {
            // The editor goes on playing the streamed buffer; the cache keeps the render for the mix and for
            // coming back to this sound.
            LoadStream();
            const dsp::ClipJob& job = stream_->Job();
            renders_->Keep(job, stream_->ReducedResult());
            renders_->Keep(job, stream_->Result());
            rendered_ = stream_->Result();
            renderedFor_ = {int32_t(job.clipStart), int32_t(job.clipEnd)};
            stream_.reset();
            if (retiring_.empty()) renderWatch_->stop();
            context_.model.SetRenderFraction(-1);
            if (!rendered_->notice.empty()) context_.model.Notify(QString::fromStdString(rendered_->notice));
            if (waiter_.has_value() && !holdForTest_) RunWaiter();
            return;
        }
        case dsp::ClipStream::Status::kFailed: {
            const std::string failure = failForTest_.empty() ? stream_->Failure() : std::exchange(failForTest_, {});
            // A start that waited for it is given up first: the rows are free when the singer reads why.
            CancelRender();
            Explain(QStringLiteral("无法处理伴奏"), [&] { throw AudioError(failure); });
            return;
        }
        case dsp::ClipStream::Status::kCancelled:
            CancelRender();
            return;
    }
}

void MusicRow::WhenAudible(int64_t fromFrames, std::function<void()> start, std::function<void()> abandoned) {
    waiter_.reset();
    StartRender();
    // A render that ended before this look is taken in (or reported) as the watch would.
    if (stream_ != nullptr && !Rendering()) WatchRender();
    if ((!Rendering() || LeadReady(fromFrames)) && !holdForTest_) {
        LoadStream();
        start();
        return;
    }
    waiter_ = Waiter{fromFrames, std::move(start), std::move(abandoned)};
    renderWatch_->setInterval(kStartWatchMs);
    renderWatch_->start();
}

// An empty clip waits for its (instant) end: its buffer has no frame to tell that it is ready.
bool MusicRow::LeadReady(int64_t fromFrames) const {
    if (holdForTest_) return false;
    if (stream_ == nullptr) return true;
    const int64_t total = stream_->TotalFrames();
    const int64_t wanted = std::min<int64_t>(
        total, std::max<int64_t>(fromFrames, 0) + int64_t(kRenderLeadMs) * stream_->SampleRate() / 1000);
    return wanted > 0 && stream_->ReadyFrames() >= wanted;
}

// The waiting start is taken out before it is run or told: what it calls may wait for the render anew.
std::optional<MusicRow::Waiter> MusicRow::TakeWaiter() {
    std::optional<Waiter> waiter = std::exchange(waiter_, std::nullopt);
    renderWatch_->setInterval(kRenderWatchMs);
    return waiter;
}

void MusicRow::RunWaiter() {
    if (std::optional<Waiter> waiter = TakeWaiter()) waiter->start();
}

void MusicRow::AbandonWaiter() {
    if (std::optional<Waiter> waiter = TakeWaiter()) waiter->abandoned();
}

void MusicRow::CancelPrepare() { TakeWaiter(); }

void MusicRow::HoldStartsForTest(bool held) {
    holdForTest_ = held;
    if (!held && waiter_.has_value()) renderWatch_->start();
}

void MusicRow::FailRenderForTest(const std::string& why) {
    if (stream_ == nullptr) return;
    failForTest_ = why;
    stream_->Cancel();
}

// The editor plays the render's buffer as it grows, once the render made room for it.
void MusicRow::LoadStream() {
    if (stream_ == nullptr || streamLoaded_) return;
    if (stream_->ReadyFrames() <= 0 && stream_->State() != dsp::ClipStream::Status::kDone) return;
    processed_->LoadGrowingContent(stream_->Output(), stream_->ReadyCounter());
    processed_->PlayDevice.SetVolume(volume_->DeviceVolume());
    streamLoaded_ = true;
}

void MusicRow::CancelRender() {
    // A start that waited for this render is given up.
    AbandonWaiter();
    failForTest_.clear();
    if (stream_ == nullptr) return;
    // A render that finished is kept, even when its end was not yet noticed.
    if (stream_->State() == dsp::ClipStream::Status::kDone) {
        WatchRender();
        return;
    }
    // The render's threads stop at their next block; they are waited for later, not here.
    stream_->Cancel();
    retiring_.push_back(std::move(stream_));
    renderWatch_->start();
    // What a stopped render made is of no use; a playback that still holds it ends with it.
    if (streamLoaded_ && !processed_->IsPlaying()) processed_->LoadContent({});
    streamLoaded_ = false;
    context_.model.SetRenderFraction(-1);
}

bool MusicRow::Rendering() const { return stream_ != nullptr && stream_->State() == dsp::ClipStream::Status::kRunning; }

bool MusicRow::RenderBehind(int msAhead) const {
    if (!Rendering() || !processed_->IsPlaying()) return false;
    const int64_t ahead = int64_t(msAhead) * processed_->SampleRate() / 1000;
    const int64_t wanted = std::min<int64_t>(processed_->Position.PlayPosition() + ahead, stream_->TotalFrames());
    return stream_->ReadyFrames() < wanted;
}

const AudioEditor& MusicRow::Heard() const { return Processed() ? *processed_ : Editor(); }

std::shared_ptr<const PcmBuffer> MusicRow::ClipForMix() {
    if (!Processed()) return nullptr;
    StartRender();
    if (Rendering()) {
        dsp::ClipStream& stream = *stream_;
        context_.busy.Run(QStringLiteral("正在处理伴奏"), [&stream] {
            WaitWhile([&] { return stream.State() == dsp::ClipStream::Status::kRunning; });
        });
    }
    WatchRender();
    if (rendered_ == nullptr) throw SingerError(QStringLiteral("伴奏没有处理完，无法合成。请再试一次。").toStdString());
    return std::shared_ptr<const PcmBuffer>(rendered_, &rendered_->pcm);
}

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
        if (!processed_->IsPlaying()) return std::nullopt;
        return context_.model.GetClip().startMs + processed_->Position.SamplesToMs(processed_->Position.PlayPosition());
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
}

HeardMusic MusicRow::MusicFrom(int32_t fromClipMs) const {
    if (State() == RowState::kEmpty) return {};
    const Clip& clip = context_.model.GetClip();
    const int32_t offset = Editor().Position.MsToSamples(std::max(fromClipMs, 0));
    if (!Processed()) return {Editor().ContentSnapshot(), int64_t{clip.startFrames} + offset};
    const std::pair<int32_t, int32_t> span{clip.startFrames, clip.endFrames};
    if (rendered_ == nullptr || rendered_->settings != context_.model.GetClipSound() || renderedFor_ != span) return {};
    return {std::shared_ptr<const PcmBuffer>(rendered_, &rendered_->pcm), offset};
}

bool MusicRow::CanPlayAlong() const { return State() == RowState::kReady; }

void MusicRow::PrepareAlong(int32_t fromClipMs, std::function<void()> ready, std::function<void()> abandoned) {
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
