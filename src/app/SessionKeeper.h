// Keeps the studio's session file in step with the rows as they change, and brings the session back at start.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "workspace/SessionFile.h"

class QTimer;

namespace sonavel {

class AudioHub;
class ErrorReport;
class MusicRow;
class StudioModel;
class TakeList;
class VoiceRow;
class VoiceEffectControl;

class SessionKeeper : public QObject {
    Q_OBJECT
public:
    // How soon after a change the session is written (changes in between are written together).
    static constexpr int kWriteDelayMs = 300;

    // hub: its monitoring and the monitor's reverb are part of the session.
    SessionKeeper(SessionFile& file, StudioModel& model, MusicRow& music, VoiceRow& voice, TakeList& takes,
                  AudioHub& hub, ErrorReport& errors, QObject* parent);
    ~SessionKeeper() override;

    // Reads the session and puts the rows back as it says, then tells in the banner what came back (or in the
    // error box why the file was refused: the studio then starts empty). The song and the take decode by jobs;
    // restored() says when everything came back. GUI thread; never blocks.
    void Restore();
    // A restore runs (its song or take still decodes).
    bool Restoring() const { return restoring_; }
    // The session as the rows stand now.
    SessionData Current() const;
    // Writes it now (a pending write included). GUI thread.
    void WriteNow();
    // 新的开始: the session is forgotten and nothing more is written by this keeper.
    void Forget();

    // The lyrics' offset against the song, kept with the session.
    int32_t LyricsOffsetMs() const { return lyricsOffsetMs_; }
    void SetLyricsOffsetMs(int32_t ms);
    // The voice effect (人声效果) the session keeps and gives back; none: not kept.
    void SetVoiceEffects(VoiceEffectControl* effects) { effects_ = effects; }

    // Something the session holds changed without a signal of its own (监听, its reverb): written soon.
    void Changed();

signals:
    void restored();

private:
    // A restore under way: what it reads and what came back or not so far.
    struct RestoreRun {
        SessionData data;
        QStringList back;
        QStringList missing;
        // Runs one step of the restore; what fails is noted and the rest still comes back.
        void Step(const QString& what, const std::function<void()>& action);
    };
    void RestoreSettings(const std::shared_ptr<RestoreRun>& progress);
    void Restored(const std::shared_ptr<RestoreRun>& progress);

    SessionFile& file_;
    StudioModel& model_;
    MusicRow& music_;
    VoiceRow& voice_;
    TakeList& takes_;
    AudioHub& hub_;
    VoiceEffectControl* effects_ = nullptr;
    ErrorReport& errors_;
    QTimer* timer_;
    int32_t lyricsOffsetMs_ = 0;
    bool restoring_ = false;
    bool forgotten_ = false;
    QString lastProblem_;  // a failed write is told once until one succeeds again
};

}  // namespace sonavel
