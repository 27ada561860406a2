// The takes of the song, kept as they are sung: the list reached from the voice row, where the singer plays a
// take, chooses the one the voice row plays and the mix uses, marks favourites, deletes, and starts 补录.
#pragma once

#include <QFrame>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>

#include "rows/RowContext.h"
#include "rows/TakeRecovery.h"
#include "workspace/TakeStore.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace sonavel {

class AudioEditor;
class MusicRow;
class PunchIn;
class VoiceRow;

class TakeList : public QObject {
    Q_OBJECT
public:
    // How long a song may go unopened before its takes count as forgotten.
    static constexpr int kForgottenAfterDays = 30;

    // store: where the takes are kept; music: the song a punch-in plays along, set back to the clip, key and
    // 消除原唱 a chosen take was sung over.
    TakeList(RowContext& context, VoiceRow& voice, MusicRow& music, TakeStore& store);
    ~TakeList() override;

    // The panel over the window's rows, hidden until Open.
    QFrame* Panel() const { return panel_; }
    QListWidget* List() const { return list_; }
    QPushButton* PlayButton() const { return play_; }
    QPushButton* ChooseButton() const { return choose_; }
    QPushButton* FavouriteButton() const { return favourite_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* PunchButton() const { return punch_; }
    QPushButton* CloseButton() const { return close_; }
    QLabel* DiskLabel() const { return disk_; }
    QLabel* Title() const { return title_; }

    // Shows the song's takes over the rows. GUI thread.
    void Open();
    // Hides the list and stops a take it plays.
    void Close();

    // The song whose takes are listed and kept (empty: takes sung without a song).
    QString Song() const;
    SongTakes Takes() const { return store_.Read(Song()); }
    // The number of the take the voice row holds (0: none of the list).
    int Chosen() const { return chosen_; }
    // The song whose list the chosen take is of.
    QString ChosenSong() const { return song_; }
    TakeStore& Store() { return store_; }

    // The list's actions on a take of the song (the buttons run them on the selected row). GUI thread.
    // Choosing a take sung over another clip, key or 消除原唱 than the music row's now asks first, and brings
    // them back with it (or chooses nothing), so that a mix pairs the take with the music it was sung to.
    void Choose(int number);
    void Play(int number);
    // Asks first; the chosen take's place goes to the newest take left.
    void Delete(int number);
    void ToggleFavourite(int number);
    // 补录 from the voice knob's point into the take the voice row holds, a take of the song's list.
    void StartPunchIn();
    // Why 补录 cannot start now (empty: it can): also when the voice row holds no take of this song's list (a
    // take of another song, or none), which a 补录 would not be of.
    QString PunchWhyNot() const;
    PunchIn& Punch() { return *punchIn_; }

    // The voice row takes take number of song's list, when the list has it (the session coming back, also for
    // a song that has gone); then runs afterwards with whether it did and a failure to load it, which it tells.
    void Restore(const QString& song, int number, std::function<void(bool found, std::exception_ptr failure)> then);

    // A take a studio that ended mid-take left (a crash, a kill), kept as a recovered take of its song: the
    // banner's sentence, empty when there was none. At start, before the session comes back. GUI thread.
    QString RecoverInterrupted();

    // Takes of songs not opened for kForgottenAfterDays days: asks, then deletes them. GUI thread.
    void ClearForgotten();

signals:
    // The chosen take changed (a new take, a choice, a deletion): what a session keeps.
    void chosenChanged(int number);
    // The panel was shown or hidden (the window's shape follows what it draws).
    void panelShown(bool shown);

private:
    void TakeEnded();
    // What differs between the music row now and the music take was sung over, for the question; empty when
    // nothing does (or no song is open).
    QString MusicDiffers(const TakeInfo& take) const;
    // The music row set to the clip, key and 消除原唱 take was sung over.
    void BringBackMusic(const TakeInfo& take);
    // The voice row loads the take (a job); then, when given, gets the failure instead of the error box.
    void ChooseOf(const SongTakes& takes, int number, std::function<void(std::exception_ptr failure)> then);
    void SongOpened();
    void Refresh();
    void StopPlaying();
    // The number of the selected row, 0 when none is.
    int Selected() const;

    RowContext& context_;
    VoiceRow& voice_;
    MusicRow& music_;
    TakeStore& store_;
    TakeRecovery recovery_;
    std::unique_ptr<PunchIn> punchIn_;
    std::unique_ptr<AudioEditor> player_;  // plays a take of the list without choosing it
    int chosen_ = 0;
    QString song_;  // the song the chosen take belongs to
    QFrame* panel_;
    QLabel* title_;
    QListWidget* list_;
    QLabel* disk_;
    QPushButton* play_;
    QPushButton* choose_;
    QPushButton* favourite_;
    QPushButton* delete_;
    QPushButton* punch_;
    QPushButton* close_;
};

// One line of the list: "★ 第 3 遍  12-17 15:32  00:35  升 2 消除原唱  (选用)".
QString TakeLine(const TakeInfo& take, bool chosen);

}  // namespace sonavel
