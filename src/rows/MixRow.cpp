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

void MixRow::BuildMix() {
    const StudioModel& model = context_.model;
    // The clip as it sounds, made ready first (it may take a moment of its own).
    const std::shared_ptr<const PcmBuffer> processed = model.HasSong() ? clip_.ClipForMix() : nullptr;
    TransportRule::Activity building = context_.transport.BeginAll();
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
        processed,
        model.NormaliseLoudness() ? std::optional<double>(dsp::kStudioLoudnessLufs) : std::nullopt,
        model.VoiceReverb(),
        memoryBudget_,
    };
    // Only the editors' work leaves the GUI thread.
    Explain(QStringLiteral("无法合成人声和伴奏"),
            [&] { context_.busy.Run(QStringLiteral("正在合成"), [&inputs] { BuildMixInto(inputs); }); });
    context_.model.MarkMixFresh();
}

void MixRow::BeforePlay() {
    if (context_.model.MixStale()) BuildMix();
    editor().PlayDevice.SetVolume(StudioModel::kMaxVolume);
}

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

bool MixRow::Save() {
    if (context_.model.MixStale()) BuildMix();
    editor().Position.Select(0, editor().Position.Length());

    OfferName();
    if (!context_.dialogs.ExecSave(context_.surface, saveDialog_)) return false;
    const QString target = SavedName(saveDialog_.fileName, saveDialog_.filterIndex);
    // The question names the file that is really written, and nothing replaces it without a yes.
    const QFileInfo existing(target);
    if ((existing.exists() || existing.isSymLink()) && !context_.dialogs.ConfirmReplace(context_.surface, target)) {
        return false;
    }
    const std::string file = target.toStdString();
    const FileFormat format = FormatOf(saveDialog_.filterIndex).format;
    // The saved song names itself after the song sung to; a mix of no audio is refused, not written.
    SaveOptions options;
    const SongInfo& song = context_.model.Song();
    options.tags = MixTags(song.title.toStdString(), song.artist.toStdString(), SingerName().toStdString());
    options.refuseEmpty = true;
    AudioEditor& mixer = editor();
    Explain(QStringLiteral("无法保存%1").arg(Quoted(target)), [&] {
        context_.busy.Run(QStringLiteral("正在保存"),
                          [&mixer, &file, format, &options] { mixer.SaveSelection(file, format, options); });
    });
    saved_ = true;
    lastSaved_ = target;
    lastSavedSong_ = context_.model.Song().file;
    QSettings().setValue(QStringLiteral("save/folder"), QFileInfo(target).absolutePath());
    context_.model.Notify(QStringLiteral("已保存：%1").arg(QFileInfo(target).fileName()));
    emit saved(target);
    return true;
}

PlaybackRow::Progress MixRow::CurrentProgress() const {
    const AudioEditor& mix = Editor();
    return {State() == RowState::kPaused ? QStringLiteral("已暂停") : QStringLiteral("播放合成"),
            mix.Position.SamplesToMs(mix.Position.PlayPosition()), mix.Position.SamplesToMs(mix.Position.Length())};
}

}  // namespace sonavel
