// The hub's level meter and input check: the levels folded in from the engine's tap, what the meter shows, and a
// check of the microphone's level that records nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/AudioHub.h"
#include "signal/LevelMeter.h"

namespace sonavel {

class AudioEngine;

// GUI thread only; nothing blocks. The audio thread measures the levels in AudioEngine::Process and hands them
// over through the engine's LevelTap.
class HubMeters {
public:
    explicit HubMeters(AudioEngine& engine);
    HubMeters(const HubMeters&) = delete;
    HubMeters& operator=(const HubMeters&) = delete;

    // What the meter shows: the input while the check runs or some client records, else the output while some
    // client plays, else nothing.
    MeterSource Source(bool recording, bool playing) const;
    // Folds in the levels measured since the last call (into the check's too, while it runs) and returns what
    // source shows; nowMs: the caller's steady clock (peak hold and clip light run on it).
    MeterReadout Read(int64_t nowMs, MeterSource source);
    // From the hub's poll with what the meter shows now: when it changed, the listener hears it; when it went to
    // nothing, the next run starts with empty bars, no old hold and no old clip.
    void Follow(MeterSource now);
    void SetListener(std::function<void(MeterSource)> listener) { listener_ = std::move(listener); }

    // ---- Input check (the hub opens the stream with input first) ----
    // The input is metered for durationMs from now on the engine's clock; started again, it goes on with what it
    // heard.
    void StartCheck(int32_t durationMs);
    bool CheckRunning() const { return checking_; }
    // The check's time is over (the hub's poll then ends it).
    bool CheckDue() const;
    // Ends the check: what it heard from its start to now, for ReportCheck.
    InputCheckResult EndCheck();
    // Ends the check without a result (the stream failed).
    void CancelCheck();
    // The check's listener hears heard.
    void ReportCheck(const InputCheckResult& heard);
    void SetCheckListener(std::function<void(const InputCheckResult&)> listener) {
        checkListener_ = std::move(listener);
    }

private:
    AudioEngine& engine_;
    LevelMeter inputMeter_;
    LevelMeter outputMeter_;
    MeterSource shown_ = MeterSource::kNone;  // as last reported to listener_
    std::function<void(MeterSource)> listener_;
    bool checking_ = false;
    int64_t checkEndFrame_ = 0;
    BlockLevel checkHeard_;  // every input block since the check started
    std::function<void(const InputCheckResult&)> checkListener_;
};

}  // namespace sonavel
