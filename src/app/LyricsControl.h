// The song's lyrics in the studio: found when a song opens, shown in the strip along the music (alone, along a
// take, in the mix), moved earlier or later, chosen by hand, hidden, exported as LRC and put into the saved MP3.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "lyrics/Lyrics.h"

class QTimer;
class QWidget;

namespace sonavel {

class DialogSeam;
class ErrorReport;
class LyricsStrip;
class MixRow;
class MusicRow;
class StudioMenu;
class StudioModel;
class VoiceRow;

class LyricsControl : public QObject {
    Q_OBJECT
public:
    struct Parts {
        QWidget* window = nullptr;  // grows by the strip while it shows
        LyricsStrip* strip = nullptr;
        StudioModel* model = nullptr;
        MusicRow* music = nullptr;
        VoiceRow* voice = nullptr;
        MixRow* mix = nullptr;
        DialogSeam* dialogs = nullptr;
    };
    static constexpr int32_t kNudgeMs = 100;
    // How often the strip follows the music while it shows.
    static constexpr int kFollowMs = 30;

    explicit LyricsControl(const Parts& parts, QObject* parent = nullptr);
    ~LyricsControl() override;

    // 歌词 › 打开歌词… / 歌词提前 0.1 秒 / 歌词推后 0.1 秒 / 隐藏歌词 / 导出歌词…
    void AddMenu(StudioMenu& menu);

    // The song's lyrics as read (nullptr: none), the file they came from (empty: the song's tags) and how much
    // earlier they show (negative: later). GUI thread.
    std::shared_ptr<const lyrics::Lyrics> Current() const { return lyrics_; }
    QString SourceFile() const { return sourceFile_; }
    int32_t AdvanceMs() const { return advanceMs_; }
    bool Hidden() const { return hidden_; }

    // A lyrics file chosen for the song; remembered for it. A file that cannot be read throws SingerError with
    // its sentence and leaves the lyrics as they were.
    void OpenFile(const QString& path);
    // Shows the words deltaMs earlier (negative: later); remembered for the song.
    void Nudge(int32_t deltaMs);
    void SetHidden(bool hidden);
    // The strip also shows a take's pitch trace: it shows (and the window keeps its room for it) while the trace
    // does, with the words or without them. GUI thread.
    void SetTraceShown(bool shown);
    // The clip's words counted from its start, as the saved mix carries them.
    lyrics::Lyrics ClipLyrics() const;
    // Writes the clip's words as LRC (UTF-8 with its mark, CR LF) the careful way. Throws SingerError.
    void ExportTo(const QString& path);
    // Shows the words where the music is now: the song's position while it plays (alone or along a take),
    // the clip's start plus the time played in the mix or of the take, else the clip's start.
    void Follow();

private:
    void SongOpened();
    void Use(std::shared_ptr<const lyrics::Lyrics> lyrics, const QString& file);
    void ShowStrip();
    void Remember();
    void AfterSave(const QString& file);
    void ChooseFile();
    void Export();

    Parts parts_;
    QTimer* follow_ = nullptr;
    std::shared_ptr<const lyrics::Lyrics> lyrics_;
    QString song_;
    QString sourceFile_;
    QString chosenFile_;  // picked by hand for this song
    int32_t advanceMs_ = 0;
    bool hidden_ = false;
    bool traceShown_ = false;
    bool loading_ = false;  // a song is being opened
};

}  // namespace sonavel
