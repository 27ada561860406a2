// 补录: a part of the chosen take sung again from the voice knob's point. The song and the old take play from a
// pre-roll before it while the new voice records; the new voice then replaces the old from the point to where
// the singer stopped.
#pragma once

#include <memory>

#include "audio/AudioTypes.h"
#include "mix/PunchSplice.h"
#include "rows/PlayAlong.h"
#include "rows/RowContext.h"

namespace sonavel {

class AudioEditor;
class VoiceRow;

class PunchIn : public PlayAlong {
public:
    // How much of the song and the old take plays before the point.
    static constexpr int32_t kPreRollMs = 2000;

    // music: the song the take was sung to.
    PunchIn(RowContext& context, VoiceRow& voice, PlayAlong& music);
    ~PunchIn() override;

    // Why a punch-in cannot start now; empty when it can (the voice row holds a take and nothing runs).
    QString WhyNot() const;
    // Starts the take from the voice knob's point (the record button ends it). GUI thread.
    void Start();
    // Between Start and the end of its take.
    bool Running() const { return running_; }
    // After its take ended: the new voice spliced into the old take becomes the voice row's take. GUI thread;
    // blocks while the take is written.
    PunchJoins Finish();
    // Where the last punch-in put its joins, in frames of the take.
    const PunchJoins& LastJoins() const { return joins_; }
    // Where the last punch-in's pre-roll began, in frames of the take.
    int64_t PreRollFrom() const { return preRollFrom_; }

    // What plays along with the take: the song and the old take, from the pre-roll.
    bool CanPlayAlong() const override { return true; }
    void PrepareAlong(int32_t fromClipMs, std::function<void()> ready, std::function<void()> abandoned) override;
    // The take did not start: there is nothing to splice.
    void CancelPrepare() override;
    void StartAlong() override;
    void StopAlong() override;
    void StartAlongAt(int32_t) override { StartAlong(); }
    // The song from the pre-roll (the old take plays along too, but it is not the music).
    HeardMusic MusicFrom(int32_t) const override { return withSong_ ? music_.MusicFrom(preRollMs_) : HeardMusic{}; }
    QString TakeWhat() const override;

private:
    RowContext& context_;
    VoiceRow& voice_;
    PlayAlong& music_;
    std::unique_ptr<AudioEditor> old_;  // plays the old take along
    PcmBuffer oldTake_;
    int32_t pointMs_ = 0;      // where the new voice takes over, in the take
    int32_t preRollMs_ = 0;    // where the pre-roll begins in the take (and in the clip)
    int64_t preRollFrom_ = 0;  // the same in frames of the old take
    int64_t point_ = 0;
    bool withSong_ = false;
    bool running_ = false;
    PunchJoins joins_;
};

}  // namespace sonavel
