// What the banner shows, kept up to date: the song and its clip while nothing runs, and while something runs
// what it is, its elapsed and total time and the level meter.
#pragma once

#include <QElapsedTimer>
#include <QObject>

class QTimer;

namespace sonavel {

class AudioHub;
class BusyWork;
class Row;
class StudioBanner;
class StudioModel;
class TransportRule;

class BannerStatus : public QObject {
    Q_OBJECT
public:
    // music: the row whose playback names the clip's sound ("+2") in the banner. GUI thread.
    BannerStatus(StudioBanner& banner, TransportRule& transport, BusyWork& busy, AudioHub& hub, StudioModel& model,
                 const Row& music, QObject* parent);
    ~BannerStatus() override;

    // Shows the studio as it stands now.
    void Refresh();

private:
    // Refreshes now, and keeps refreshing 30 times a second while anything runs (never while nothing does:
    // an idle studio uses no processor time).
    void Follow();

    StudioBanner& banner_;
    TransportRule& transport_;
    BusyWork& busy_;
    AudioHub& hub_;
    StudioModel& model_;
    const Row& music_;
    QTimer* timer_;
    QElapsedTimer meterClock_;
};

}  // namespace sonavel
