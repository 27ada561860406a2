// The pitch trace in the studio: the song's notes for each take, the voice traced after a take (and live while
// it records), drawn in the strip under the rows while the take plays, and each take's score kept and shown.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "pitch/LiveTrace.h"
#include "pitch/MelodyFile.h"
#include "pitch/Notes.h"
#include "pitch/Score.h"
#include "rows/PlayAlong.h"

class QThread;
class QTimer;
class QWidget;

namespace sonavel {

class LyricsControl;
class MusicRow;
class StudioMenu;
class PitchStrip;
class StudioModel;
class TakeList;
struct TakeInfo;
class VoiceRow;

class PitchControl : public QObject {
    Q_OBJECT
public:
    struct Parts {
        PitchStrip* strip = nullptr;
        StudioModel* model = nullptr;
        VoiceRow* voice = nullptr;
        MusicRow* music = nullptr;  // what takes are sung over: the tracker holds it apart from the voice
        LyricsControl* lyrics = nullptr;
        TakeList* takes = nullptr;
        // Where the melodies heard from songs are kept (made when needed); empty: not kept.
        QString melodyFolder;
    };
    // How often the strip follows the take while it shows.
    static constexpr int kFollowMs = 30;

    explicit PitchControl(const Parts& parts, QObject* parent = nullptr);
    // Waits for a trace still being made.
    ~PitchControl() override;

    // The song's notes moved into a take sung over the clip from clipStartMs in keySemitones (the lyrics'
    // advance moves them as it moves the words): the karaoke file's, else the melody heard from the song (lined
    // up with its lyrics' lines); none without either. GUI thread.
    std::vector<pitch::Note> NotesForTake(int32_t clipStartMs, int keySemitones) const;
    // Where the notes come from: 乐谱 (a karaoke file), 原唱旋律 (heard from the song), or empty.
    QString NotesSource() const;
    // The melody heard from the song open now, once worked out (kept in the melody folder by its content).
    const std::optional<pitch::KeptMelody>& SongMelody() const { return melody_; }
    // The melody is being worked out off the GUI thread.
    bool HearingMelody() const { return melodyThread_ != nullptr; }

    // The score of the take the voice row holds, once traced (none without notes).
    const std::optional<pitch::TakeScore>& Score() const { return score_; }
    // The take's trace as it records (fed on the take's writer thread).
    const pitch::LiveTrace& Live() const { return *live_; }
    // Whether the held take's trace was made live (else traced afterwards).
    bool TracedLive() const { return tracedLive_; }
    // The music the held take was last traced with, from where the take heard it (null: traced without, as the
    // take was sung over another clip or sound than the music row's now, or a render had not finished; or
    // nothing holds that music now).
    HeardMusic TracedMusic() const { return {tracedMusic_.lock(), tracedMusicFirst_}; }
    // A trace is being made off the GUI thread.
    bool Tracing() const { return !threads_.empty(); }

    // Moves the strip to where the take stands now (recording, playing or the knob). GUI thread.
    void Follow();

    // 导出乐谱 in the menu's 歌词: the melody heard from the song, with its lyrics, as an UltraStar file beside
    // the song (ExportNotes).
    void AddMenu(StudioMenu& menu);
    // Writes the heard melody's notes with the lyrics' lines and syllables as an UltraStar file beside the song:
    // <song>.txt when the song has none (the studio then reads its notes as the song's 乐谱), else
    // "<song> - 原唱旋律.txt"; returns the file written. Throws SingerError when it cannot be written. GUI thread.
    QString ExportNotes();

signals:
    // The take the voice row holds is traced and scored, and the strip shows it.
    void traceReady();
    // The melody of the song open now was worked out (or read back), with or without notes.
    void melodyReady();

private:
    struct Job;
    void TakeStarted();
    void TraceChosenTake(int number);
    // Traces what the voice row holds: take number of the chosen song's list (0: a take of no list).
    void TraceHeld(int number);
    // The music a take of the song open now was sung over, when its clip and sound are the music row's now.
    HeardMusic MusicOfTake(const TakeInfo* info) const;
    void Traced(const Job& job);
    void UpdateShown();
    // Moves the live trace's new frames into the strip.
    void CollectLive();
    // Works out (or reads back) the melody of the song open now, off the GUI thread.
    void HearMelody();
    void MelodyHeard(const QString& song, const pitch::KeptMelody& melody);
    void ShowNotesSource();

    Parts parts_;
    QTimer* follow_ = nullptr;
    // Traces each take as the writer keeps it; its frames reach the strip at each follow.
    std::shared_ptr<pitch::LiveTrace> live_;
    std::vector<pitch::PitchFrame> fresh_;
    std::vector<QThread*> threads_;  // tracing takes, each its own job
    std::optional<pitch::TakeScore> score_;
    int generation_ = 0;     // a newer take makes an older trace's result moot
    bool recorded_ = false;  // the next take chosen is the one just recorded
    bool afterTake_ = false;
    bool tracedLive_ = false;                     // a take was sung to the song open now
    QString song_;                                // the song open now (empty: none)
    QString takeNotice_;                          // the banner\'s last notice since the take started
    const void* traced_ = nullptr;                // the voice row's content last traced (compared, never read)
    std::weak_ptr<const PcmBuffer> tracedMusic_;  // kept by the rows, not by the trace
    int64_t tracedMusicFirst_ = 0;
    // How late the last take traced heard its music (frames of the take): the next take's live trace allows for
    // it, as the speakers seldom move between takes.
    int64_t musicLate_ = 0;
    std::optional<pitch::KeptMelody> melody_;  // of song_
    QThread* melodyThread_ = nullptr;          // the latest; older ones are cancelled and end soon
    std::vector<std::pair<QThread*, std::shared_ptr<std::atomic<bool>>>> melodyThreads_;
    int melodyGeneration_ = 0;
    // When the banner last took a notice: the melody's own waits its turn rather than cover it.
    QElapsedTimer lastNotice_;
    static constexpr int kQuietBeforeMelodyMs = 6000;
};

// "第 3 遍得分 87 分（各句 90、85、80）": what the banner says of a scored take; scored against the melody
// heard from the song, it says so.
QString ScoreNotice(int takeNumber, const pitch::TakeScore& score, bool fromMelody = false);

}  // namespace sonavel
