// 修音 in the studio: the chosen take's pitch pulled toward the song's notes (else its scale) by a job, kept as a new
// take beside the original, and A/B between the two.
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

namespace sonavel {

class BusyWork;
class MusicRow;
class PitchControl;
class StudioMenu;
class StudioModel;
class TakeList;

// GUI thread.
class TuneControl : public QObject {
    Q_OBJECT
public:
    struct Parts {
        BusyWork& busy;
        TakeList& takes;
        const PitchControl& pitch;  // the song's notes
        const MusicRow& music;      // the song, for its scale when it has no notes
        StudioModel& model;         // the banner's notices
    };
    explicit TuneControl(const Parts& parts, QObject* parent = nullptr);

    // 修音 in the menu, before its last items (帮助, 关于): the strengths and A/B.
    void AddMenu(StudioMenu& menu);

    // The take the voice row holds, tuned at strength (0..1) into a new take that becomes the chosen one.
    void Tune(double strength);
    // Between a tuned take and the take it was tuned from: the voice row takes the other. False when the chosen
    // take is neither.
    bool SwitchAB();
    // The take a tuned one was made from (0: none known).
    int TunedFrom(int number) const { return tunedFrom_.value(number, 0); }

signals:
    // A tuned take was kept (its number) and chosen.
    void tuned(int number);

private:
    Parts parts_;
    QMap<int, int> tunedFrom_;  // tuned take -> its original, of the song listed
};

}  // namespace sonavel
