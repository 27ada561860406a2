// Row 3: the mix, its playback and its export.
#include "rows/MixRow.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <array>

#include "dsp/Loudness.h"
#include "engine/AudioEditor.h"
#include "mix/MixBuilder.h"
#include "rows/Messages.h"
#include "rows/StudioModel.h"
#include "ui/BusyWork.h"
#include "ui/ErrorReport.h"
#include "ui/FileDialogs.h"
#include "ui/SkinImage.h"

namespace sonavel {

namespace {

struct ExportFormat {
    const char* extension;
    FileFormat format;
};

// The save dialog's types, in the order of its filter (1-based in the dialog).
constexpr std::array<ExportFormat, 3> kExportFormats{{
    {".mp3", FileFormat::Mp3},
    {".wma", FileFormat::Wma},
    {".vox", FileFormat::Vox},
}};

const ExportFormat& FormatOf(int filterIndex) {
    const bool known = filterIndex >= 1 && filterIndex <= int(kExportFormats.size());
    return kExportFormats[size_t(known ? filterIndex - 1 : 0)];
}

}  // namespace

MixRow::MixRow(RowContext& context, AudioEditor& voice, AudioEditor& music, ProcessedClip& clip)
    : PlaybackRow(context, skin::Id::kMixPlay, skin::Id::kMixPause, skin::Id::kMixStop, context.files.mixFile),
      voice_(voice),
      music_(music),
      clip_(clip) {
    save_ = MakeImage(skin::Id::kSave);
    connect(save_, &SkinImage::clicked, this, context.errors.Guarded([this] { (void)Save(); }));
    editor().NewFile(44100, 2);
    saveDialog_.title = QStringLiteral("保存合成音频");
    saveDialog_.filter = QStringLiteral("MP3|*.mp3|WMA|*.wma|VOX|*.vox");
    connect(&context.model, &StudioModel::sourcesChanged, this, &MixRow::SourcesChanged);
    // Any change of what the mix is made of leaves the last saved file behind.
    connect(&context.model, &StudioModel::mixStaleChanged, this, [this](bool stale) {
        if (stale) saved_ = false;
    });
    Govern({PlayButton(), PauseButton(), StopButton(), save_}, {
                                                                   {RowState::kEmpty, "0000"},
                                                                   {RowState::kReady, "1001"},
                                                                   {RowState::kPlaying, "0110"},
                                                                   {RowState::kPaused, "1010"},
                                                               });
}

MixRow::~MixRow() = default;

// The row becomes usable with the first take or the first song, and stays so.
void MixRow::SourcesChanged() {
    if (State() == RowState::kEmpty && (context_.model.HasTake() || context_.model.HasSong())) {
        SetState(RowState::kReady);
    }
}

void MixRow::BuildMix(const std::function<void(bool built)>& then) {
    DropBuild();
    building_ = true;
    const uint64_t generation = ++buildGeneration_;
    // A continuation of a build given up (or replaced) finds another generation and does nothing.
    auto current = [this, generation] { return building_ && buildGeneration_ == generation; };
    auto fail = [this, current, then](std::exception_ptr failure) {
        if (!current()) return;
        building_ = false;
        buildJob_ = 0;
        // The rows are free again when the singer reads why.
        then(false);
        context_.errors.Run([&failure] {
            Explain(QStringLiteral("无法合成人声和伴奏"), [&failure] { std::rethrow_exception(failure); });
        });
    };
    // The clip as it sounds is made ready first (it may take a moment of its own).
    auto mix = [this, current, fail, then](std::shared_ptr<const PcmBuffer> processed) {
        if (!current()) return;
        const StudioModel& model = context_.model;
        const Level& voice = model.GetLevel(Source::kVoice);
        const Level& music = model.GetLevel(Source::kMusic);
        const MixInputs inputs{
            voice_,
            music_,
            editor(),
            MixSource{model.HasTake(), voice.soundOn, voice.volume, StudioModel::kMaxVolume},
            MixSource{model.HasSong(), music.soundOn, music.volume, StudioModel::kMaxVolume},
            model.GetClip().startFrames,
            model.GetClip().endFrames,
            model.RecordLimitMs(),
            std::move(processed),
            model.NormaliseLoudness() ? std::optional<double>(dsp::kStudioLoudnessLufs) : std::nullopt,
            model.VoiceReverb(),
            memoryBudget_,
            model.VoiceEffect(),
        };
        if (inputs.music.TakesPart()) music_.Position.Select(inputs.clipStart, inputs.clipEnd);
        // The job reads snapshots of the editors' audio: the rows may change while it runs.
        auto material = std::make_shared<const MixMaterial>(MaterialOf(inputs));
        auto result = std::make_shared<MixResult>();
        buildJob_ = context_.busy.Start(
            QStringLiteral("正在合成"), [material, result] { *result = sonavel::BuildMix(*material); },
            [this, current, fail, then, result](const BusyWork::Outcome& outcome) {
                if (!current() || outcome.cancelled) return;
                if (!outcome.Succeeded()) {
                    fail(outcome.failure);
                    return;
                }
                building_ = false;
                buildJob_ = 0;
                editor().LoadContent(std::move(result->pcm));
                context_.model.MarkMixFresh();
                then(true);
            });
    };
    if (!context_.model.HasSong()) {
        mix(nullptr);
        return;
    }
    clip_.WhenClipForMix(mix, fail);
}

void MixRow::DropBuild() {
    if (!building_) return;
    building_ = false;
    ++buildGeneration_;
    clip_.DropClipForMix();
    if (buildJob_ != 0) context_.busy.Cancel(std::exchange(buildJob_, 0));
}

void MixRow::BeforePlay() { editor().PlayDevice.SetVolume(StudioModel::kMaxVolume); }

// A stale mix is built before it plays; the mix row's activity holds the other rows meanwhile.
void MixRow::WhenReadyToStart(std::function<void()> start, std::function<void()> abandoned) {
    if (!context_.model.MixStale()) {
        start();
        return;
    }
    BuildMix([start = std::move(start), abandoned = std::move(abandoned)](bool built) {
        if (built) {
            start();
        } else {
            abandoned();
        }
    });
}

void MixRow::DropStart() { DropBuild(); }

void MixRow::Rewind() { editor().Position.SetPlayPosition(0); }

namespace {
const QString kSingerNameKey = QStringLiteral("singer/name");
}  // namespace

QString MixRow::SingerName() { return QSettings().value(kSingerNameKey).toString().trimmed(); }

void MixRow::SetSingerName(const QString& name) {
    QSettings settings;
    if (name.trimmed().isEmpty()) {
        settings.remove(kSingerNameKey);
    } else {
        settings.setValue(kSingerNameKey, name.trimmed());
    }
}

QString MixRow::SavedName(const QString& typed, int filterIndex) {
    const QString extension = QString::fromLatin1(FormatOf(filterIndex).extension);
    return typed.endsWith(extension, Qt::CaseInsensitive) ? typed : typed + extension;
}

void MixRow::OfferName() {
    const SongInfo& song = context_.model.Song();
    if (!lastSaved_.isEmpty() && lastSavedSong_ == song.file) return;  // the dialog keeps what it returned
    QString folder = QSettings().value(QStringLiteral("save/folder")).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
        if (!QFileInfo(folder).isDir()) folder = QDir::homePath();
    }
    const QString name =
        (song.title.isEmpty() ? QStringLiteral("我的演唱") : song.title + QStringLiteral(" - 我的演唱")) +
        QString::fromLatin1(FormatOf(saveDialog_.filterIndex).extension);
    // A name of the song may hold characters a file name cannot.
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('-'));
    saveDialog_.folder = folder;
    saveDialog_.fileName = QDir(folder).filePath(safe);
}

void MixRow::Save(std::function<void(bool saved)> then) {
    if (saving_) return;
    // Every row stays locked from the build to the file in place: what the file is made of cannot change.
    saveActivity_ = context_.transport.BeginAll();
    saving_ = true;
    saveThen_ = std::move(then);
    // A failure before the file's job starts ends the save too: the rows are never left locked.
    auto ask = [this] {
        try {
            AskAndWrite();
        } catch (...) {
            FinishSave(false);
            throw;
        }
    };
    if (!context_.model.MixStale()) {
        ask();
        return;
    }
    BuildMix([this, ask](bool built) {
        if (!built) {
            FinishSave(false);
            return;
        }
        context_.errors.Run(ask);
    });
}

void MixRow::FinishSave(bool saved) {
    if (!saving_) return;
    saving_ = false;
    saveActivity_.End();
    if (std::function<void(bool)> then = std::exchange(saveThen_, nullptr)) then(saved);
}

void MixRow::CancelSave() {
    if (!saving_ || !building_) return;
    DropBuild();
    FinishSave(false);
}

void MixRow::AskAndWrite() {
    editor().Position.Select(0, editor().Position.Length());
    OfferName();
    // The dialog is modal: while it is open nothing may start (every row is locked), and what follows reads
    // only the row's own members and what it copies now.
    if (!context_.dialogs.ExecSave(context_.surface, saveDialog_)) {
        FinishSave(false);
        return;
    }
    const QString target = SavedName(saveDialog_.fileName, saveDialog_.filterIndex);
    // The question names the file that is really written, and nothing replaces it without a yes.
    const QFileInfo existing(target);
    if ((existing.exists() || existing.isSymLink()) && !context_.dialogs.ConfirmReplace(context_.surface, target)) {
        FinishSave(false);
        return;
    }
    const std::string file = target.toStdString();
    const FileFormat format = FormatOf(saveDialog_.filterIndex).format;
    // The saved song names itself after the song sung to; a mix of no audio is refused, not written.
    SaveOptions options;
    const SongInfo& song = context_.model.Song();
    options.tags = MixTags(song.title.toStdString(), song.artist.toStdString(), SingerName().toStdString());
    options.refuseEmpty = true;
    const AudioEditor::FramesToWrite frames = editor().FramesOfSave(true);
    const QString sungTo = song.file;
    context_.busy.Start(
        QStringLiteral("正在保存"), [frames, file, format, options] { SaveFrames(file, frames, format, options); },
        [this, target, sungTo](const BusyWork::Outcome& outcome) {
            if (!outcome.Succeeded()) {
                FinishSave(false);
                context_.errors.Run([&outcome, &target] {
                    Explain(QStringLiteral("无法保存%1").arg(Quoted(target)), [&outcome] { outcome.Rethrow(); });
                });
                return;
            }
            saved_ = true;
            lastSaved_ = target;
            lastSavedSong_ = sungTo;
            QSettings().setValue(QStringLiteral("save/folder"), QFileInfo(target).absolutePath());
            context_.model.Notify(QStringLiteral("已保存：%1").arg(QFileInfo(target).fileName()));
            emit saved(target);
            FinishSave(true);
        });
}

PlaybackRow::Progress MixRow::CurrentProgress() const {
    const AudioEditor& mix = Editor();
    return {State() == RowState::kPaused ? QStringLiteral("已暂停") : QStringLiteral("播放合成"),
            mix.Position.SamplesToMs(mix.Position.PlayPosition()), mix.Position.SamplesToMs(mix.Position.Length())};
}

}  // namespace sonavel
