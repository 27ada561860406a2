// Finding, following, nudging, exporting and keeping the song's lyrics.
#include "app/LyricsControl.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QSettings>
#include <QTimer>
#include <QWidget>
#include <initializer_list>

#include "app/LyricsStrip.h"
#include "app/StudioMenu.h"
#include "engine/AudioEditor.h"
#include "lyrics/LyricsFinder.h"
#include "lyrics/LyricsTags.h"
#include "lyrics/LyricsText.h"
#include "rows/Messages.h"
#include "rows/MixRow.h"
#include "rows/MusicRow.h"
#include "rows/StudioModel.h"
#include "rows/VoiceRow.h"
#include "skin/SkinTable.h"
#include "ui/FileDialogs.h"

namespace sonavel {

namespace {

// Keeps the words of the current song and puts them on the strip in time with whatever is playing.
// A newly opened song brings back its remembered file and shift, the finder supplies the words,
// and Use hands them to ShowStrip and then Follow, which turns the playing position into song
// time. lyrics_, chosenFile_ and advanceMs_ are shared by display, export and the tag of a saved
// MP3, so all three agree on the timing. Hiding is one setting for all songs, while file and shift
// are remembered per song.
const QString kHiddenKey = QStringLiteral("lyrics/hidden");

// Paused counts as running, so the words stay at the paused place instead of jumping back to the
// start of the clip.
bool Running(const Row& row) { return row.State() == RowState::kPlaying || row.State() == RowState::kPaused; }

// One decimal: 100 gives "0.1" and 1500 gives "1.5". Nudge passes the size without its sign, as
// the sentence around it says the direction.
QString Seconds(int32_t ms) { return QString::number(double(ms) / 1000.0, 'f', 1); }

}  // namespace

LyricsControl::LyricsControl(const Parts& parts, QObject* parent) : QObject(parent), parts_(parts) {
    hidden_ = QSettings().value(kHiddenKey, false).toBool();
    follow_ = new QTimer(this);
    follow_->setInterval(kFollowMs);
    connect(follow_, &QTimer::timeout, this, &LyricsControl::Follow);
    connect(parts_.model, &StudioModel::sourcesChanged, this, &LyricsControl::SongOpened);
    connect(parts_.model, &StudioModel::clipChanged, this, &LyricsControl::Follow);
    connect(parts_.mix, &MixRow::saved, this, &LyricsControl::AfterSave);
    // A song opened again is looked at again (its lyrics file may have changed meanwhile).
    connect(parts_.music, &Row::stateChanged, this, [this](RowState state) {
        // Only a mark for SongOpened, which otherwise takes an unchanged path for the same song
        // and does nothing.
        if (state == RowState::kLoading) loading_ = true;
    });
    // A start, pause or stop moves the words at once, after the row's handler has done its work.
    for (Row* row : std::initializer_list<Row*>{parts_.music, parts_.voice, parts_.mix}) {
        connect(row, &Row::stateChanged, this, &LyricsControl::Follow, Qt::QueuedConnection);
    }
    for (PlaybackRow* row : std::initializer_list<PlaybackRow*>{parts_.music, parts_.voice, parts_.mix}) {
        connect(row, &PlaybackRow::positionReported, this, &LyricsControl::Follow);
    }
}

LyricsControl::~LyricsControl() = default;

void LyricsControl::AddMenu(StudioMenu& menu) {
    QMenu* words = menu.Submenu(QStringLiteral("歌词"));
    QAction* open = menu.AddItem(words, QStringLiteral("打开歌词…"), [this] { ChooseFile(); });
    // Earlier means a positive shift, because Follow adds it to the song time: with +100 the strip
    // at 10000 ms is asked for 10100 ms, so each line comes 100 ms sooner.
    QAction* earlier = menu.AddItem(words, QStringLiteral("歌词提前 0.1 秒"), [this] { Nudge(kNudgeMs); });
    QAction* later = menu.AddItem(words, QStringLiteral("歌词推后 0.1 秒"), [this] { Nudge(-kNudgeMs); });
    QAction* hide = menu.AddItem(words, QStringLiteral("隐藏歌词"), [this] { SetHidden(!hidden_); });
    hide->setCheckable(true);
    words->addSeparator();
    QAction* exporting = menu.AddItem(words, QStringLiteral("导出歌词…"), [this] { Export(); });
    // Words without times can be exported but neither shifted nor hidden, as the strip never shows
    // them.
    connect(words, &QMenu::aboutToShow, this, [this, open, earlier, later, hide, exporting] {
        const bool timed = lyrics_ != nullptr && lyrics_->timed;
        open->setEnabled(parts_.model->HasSong());
        earlier->setEnabled(timed);
        later->setEnabled(timed);
        hide->setEnabled(timed);
        hide->setChecked(hidden_);
        exporting->setEnabled(lyrics_ != nullptr);
    });
}

void LyricsControl::SongOpened() {
    // Taken and cleared before the early return, so that one load cannot make a later, unrelated
    // change of sources look like an opening.
    const bool opened = loading_;
    loading_ = false;
    if (!parts_.model->HasSong() || (parts_.model->Song().file == song_ && !opened)) return;
    song_ = parts_.model->Song().file;
    // The remembered choice must be in the members before the search, which gets the chosen file,
    // and before Use, whose Follow already applies the shift.
    const lyrics::SongLyricsChoice choice = lyrics::RecallChoice(song_);
    chosenFile_ = choice.file;
    advanceMs_ = choice.advanceMs;
    const lyrics::FindResult result = lyrics::FindLyrics(song_, chosenFile_);
    // Problems met on the way are reported even when no words were found, or when they came from
    // another place.
    QString notice = result.problems.join(QString());
    if (result.found) {
        Use(std::make_shared<const lyrics::Lyrics>(result.found->lyrics), result.found->file);
        const QString from = result.found->file.isEmpty() ? QStringLiteral("歌曲的标签") : Quoted(result.found->file);
        notice += result.found->lyrics.timed
                      ? QStringLiteral("歌词来自%1。").arg(from)
                      : QStringLiteral("%1里的歌词没有时间，不能跟着音乐显示，但会存进合成的 MP3。").arg(from);
        // What the reader read past; the first says enough for a banner (the tool lists them all).
        if (!result.found->lyrics.notices.isEmpty()) notice += result.found->lyrics.notices.front();
    } else {
        Use(nullptr, {});
    }
    if (!notice.isEmpty()) parts_.model->Notify(notice);
}

// A null pointer means no words. ShowStrip comes first because Follow does nothing while the strip
// is invisible.
void LyricsControl::Use(std::shared_ptr<const lyrics::Lyrics> lyrics, const QString& file) {
    lyrics_ = std::move(lyrics);
    sourceFile_ = file;
    ShowStrip();
    Follow();
}

// The window keeps its rows where they are and grows downwards by the strip.
void LyricsControl::ShowStrip() {
    const bool words = lyrics_ != nullptr && lyrics_->timed && !hidden_;
    // Compared by pointer, not by content, so the strip is given words only when the object to
    // show has changed.
    if (parts_.strip->Lyrics() != (words ? lyrics_.get() : nullptr)) parts_.strip->SetLyrics(words ? lyrics_ : nullptr);
    // The trace can hold the strip open without words, hence two separate reasons for the same
    // window size.
    const bool show = words || traceShown_;
    // Both visibility and size have to match before the rest is skipped; either alone could be out
    // of step.
    if (show == parts_.strip->isVisible() &&
        parts_.window->size() == (show ? skin::kWindowSizeWithLyrics : skin::kWindowSize)) {
        return;
    }
    parts_.window->setFixedSize(show ? skin::kWindowSizeWithLyrics : skin::kWindowSize);
    parts_.strip->setVisible(show);
    if (show) {
        parts_.strip->raise();
        // The timer runs only while the strip is shown. With just the trace on it, each tick
        // returns at once from Follow.
        follow_->start();
    } else {
        follow_->stop();
    }
    emit parts_.strip->pictureChanged();
}

void LyricsControl::Follow() {
    if (!parts_.strip->isVisible() || parts_.strip->Lyrics() == nullptr) return;
    const Clip& clip = parts_.model->GetClip();
    // Starting value for when nothing plays: the strip rests at the beginning of the clip.
    int32_t songMs = clip.startMs;
    // The music row comes first, since it reports song time itself. Mix and take count from their
    // own beginning, so the clip's start is added: a clip from 30000 ms, 5000 ms into the mix and
    // a shift of 100 give 35100.
    if (const std::optional<int32_t> playing = parts_.music->PlayingSongMs()) {
        songMs = *playing;
    } else if (Running(*parts_.mix)) {
        const AudioEditor& mix = parts_.mix->Editor();
        songMs = clip.startMs + mix.Position.SamplesToMs(mix.Position.PlayPosition());
    } else if (Running(*parts_.voice)) {
        const AudioEditor& take = parts_.voice->Editor();
        songMs = clip.startMs + take.Position.SamplesToMs(take.Position.PlayPosition());
    }
    parts_.strip->ShowAt(songMs + advanceMs_);
}

void LyricsControl::ChooseFile() {
    FileDialogData dialog;
    dialog.title = QStringLiteral("打开歌词");
    dialog.filter = QStringLiteral("歌词|*.lrc;*.txt|所有文件|*");
    dialog.folder = QFileInfo(song_).absolutePath();
    if (!parts_.dialogs->ExecOpen(parts_.window, dialog)) return;
    OpenFile(dialog.fileName);
}

void LyricsControl::OpenFile(const QString& path) {
    if (!parts_.model->HasSong()) return;
    lyrics::Lyrics read;
    // The file is read before any member changes, so one that cannot be read leaves the current
    // words in use, and the error goes on as a SingerError.
    try {
        read = lyrics::ReadLyricsFile(path);
    } catch (const lyrics::LyricsError& error) {
        throw SingerError(error.what());
    }
    chosenFile_ = QFileInfo(path).absoluteFilePath();
    // Copied out before read is moved from two lines down; value(0) is empty when there are no
    // notices.
    const QString firstNotice = read.notices.value(0);
    Use(std::make_shared<const lyrics::Lyrics>(std::move(read)), chosenFile_);
    Remember();
    parts_.model->Notify(QStringLiteral("歌词来自%1。").arg(Quoted(path)) + firstNotice);
}

// Steps add up and are stored at once: from 100, a step of -100 returns to 0 and the original
// timing, and another makes -100, announced as 0.1 seconds later.
void LyricsControl::Nudge(int32_t deltaMs) {
    if (lyrics_ == nullptr || !lyrics_->timed) return;
    advanceMs_ += deltaMs;
    Remember();
    Follow();
    parts_.model->Notify(advanceMs_ == 0  ? QStringLiteral("歌词按原来的时间显示")
                         : advanceMs_ > 0 ? QStringLiteral("歌词提前 %1 秒显示").arg(Seconds(advanceMs_))
                                          : QStringLiteral("歌词推后 %1 秒显示").arg(Seconds(-advanceMs_)));
}

void LyricsControl::SetHidden(bool hidden) {
    hidden_ = hidden;
    QSettings().setValue(kHiddenKey, hidden_);
    ShowStrip();
    Follow();
}

// Unlike hiding, this is not written to the settings.
void LyricsControl::SetTraceShown(bool shown) {
    if (shown == traceShown_) return;
    traceShown_ = shown;
    ShowStrip();
    Follow();
}

// File and shift are stored together, so whichever of them changed, the other is written again
// with its current value.
void LyricsControl::Remember() {
    if (song_.isEmpty()) return;
    lyrics::RememberChoice(song_, {chosenFile_, advanceMs_});
}

lyrics::Lyrics LyricsControl::ClipLyrics() const {
    if (lyrics_ == nullptr) return {};
    const Clip& clip = parts_.model->GetClip();
    // What the singer saw is what the mix keeps: the words moved as they were shown.
    return lyrics::ClipTo(lyrics::Shifted(*lyrics_, -advanceMs_), clip.startMs, clip.startMs + clip.lengthMs);
}

void LyricsControl::ExportTo(const QString& path) {
    // QSaveFile puts the new content in place only on commit, so a failure in any of the three
    // steps leaves an existing file as it was.
    QSaveFile file(path);
    // The three leading bytes are the UTF-8 byte order mark.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + lyrics::ToLrc(ClipLyrics(), true).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw SingerError(QStringLiteral("无法导出歌词到%1：%2").arg(Quoted(path), file.errorString()).toStdString());
    }
}

void LyricsControl::Export() {
    if (lyrics_ == nullptr) return;
    FileDialogData dialog;
    dialog.title = QStringLiteral("导出歌词");
    dialog.filter = QStringLiteral("LRC|*.lrc");
    // Beside the mix saved last, under its name, else beside the song.
    const QString mix = parts_.mix->LastSaved();
    // After a mix saved as "a.b.mp3" the offer is "a.b.lrc", since completeBaseName drops only the
    // last suffix. Without a mix, song "c.mp3" gives "c - 我的演唱.lrc".
    const QFileInfo base(mix.isEmpty() ? song_ : mix);
    dialog.fileName = base.dir().filePath(base.completeBaseName() +
                                          (mix.isEmpty() ? QStringLiteral(" - 我的演唱.lrc") : QStringLiteral(".lrc")));
    if (!parts_.dialogs->ExecSave(parts_.window, dialog)) return;
    QString target = dialog.fileName;
    // The ending is added after the dialog has closed, so the final name may be one the dialog
    // never saw; that is why replacing is confirmed here.
    if (!target.endsWith(QStringLiteral(".lrc"), Qt::CaseInsensitive)) target += QStringLiteral(".lrc");
    // exists() follows links and is false for a link whose target is gone, so isSymLink is asked
    // as well.
    const QFileInfo existing(target);
    if ((existing.exists() || existing.isSymLink()) && !parts_.dialogs->ConfirmReplace(parts_.window, target)) return;
    ExportTo(target);
    parts_.model->Notify(QStringLiteral("已导出歌词：%1").arg(QFileInfo(target).fileName()));
}

// A saved MP3 carries the clip's words; a failure leaves the saved mix as it is and says so.
void LyricsControl::AfterSave(const QString& file) {
    if (lyrics_ == nullptr || QFileInfo(file).suffix().compare(QStringLiteral("mp3"), Qt::CaseInsensitive) != 0) {
        return;
    }
    const lyrics::Lyrics words = ClipLyrics();
    // When no line falls within the clip the file's tag is not touched.
    if (words.lines.empty()) return;
    try {
        lyrics::WriteTagLyrics(file, words);
    } catch (const lyrics::LyricsError& error) {
        parts_.model->Notify(error.Sentence());
    }
}

}  // namespace sonavel
