// A take's alignment with the music the singer heard: the round-trip probe, the decision of the
// frames dropped from the take's start, what the stream went through meanwhile, and the report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/AudioHub.h"
#include "engine/TakeWatch.h"

namespace sonavel {

class AudioSlot;
class RoundTripProbe;

// How a take was lined up with the music the singer heard: the round trip of the sound stream
// (what the speaker plays, coming back through the microphone) is dropped from its start.
struct TakeSync {
    enum class Source {
        kNone,             // no take yet
        kProbe,            // measured: the quiet burst played before the take was heard back
        kMusic,            // measured: the take's first music was heard back (the burst was not)
        kStreamClock,      // the sound server's timestamps (off by tens of ms at times)
        kReportedLatency,  // the latencies the stream reported when it opened (a guess)
    };
    // Why a take may be off; kNone when it is lined up to within a few milliseconds.
    enum class Doubt {
        kNone,
        kProbeNotHeard,  // headphones, a muted or distant microphone: only the clock was left
        kNoClock,        // neither the probe nor the stream's clock gave a round trip
        kTooShort,       // the take ended before its round trip was measured
        kStreamRanDry,   // the stream ran dry or overflowed, and the music was not heard in line after it
        kDelayMoved,     // the music came back moved during the take, and where was not clear
    };
    Source source = Source::kNone;
    bool confident = false;
    Doubt doubt = Doubt::kNone;    // the first doubt found; reason names them all
    std::string reason;            // empty when confident; a sentence for logs and tests
    double roundTripMs = 0;        // dropped from the take's start
    double probePeak = 0;          // how clearly the burst came back (0..1)
    double musicPeak = 0;          // how clearly the take's first music came back (0..1)
    double roundTripMovedMs = 0;   // how far it moved from the burst to the take's music
    double clockRoundTripMs = -1;  // what the stream's clock said, -1 when it said nothing
    // What the stream reported during the take.
    int64_t underruns = 0;
    int64_t overruns = 0;
    // Steps the stream's clock made during the take. The clock wanders on its own at times, so
    // these alone put no take in doubt; the music heard back does (musicSteps).
    int64_t delaySteps = 0;
    // Where the take's music is heard back (a loopback, speakers), a second of it every two
    // seconds is looked for: how many were looked for, found, and found moved.
    int64_t musicChecks = 0;
    int64_t musicHeard = 0;
    int64_t musicSteps = 0;
    double largestStepMs = 0;
    // Of those steps, the ones the music placed: the take was cut there (or a few ms of it
    // repeated) to put the rest back in line. A take whose every step was mended stays confident.
    int64_t musicStepsMended = 0;
};

// One take's alignment, from Record to its end. GUI thread only; nothing blocks longer than a
// correlation of a second of sound. The shift it decides goes into the slot's shift cell, which
// the audio thread may have decided first (a device that knows its latencies exactly) and the
// take's writer waits for.
class TakeAlignment {
public:
    // Take gen starts on slot (which outlives this object's use). probe: the take's round-trip
    // probe, null where the stream does not measure; reportedShift: the round trip the stream
    // reported when it opened, the last resort.
    TakeAlignment(AudioSlot& slot, uint32_t gen, std::shared_ptr<RoundTripProbe> probe, int64_t reportedShift);

    // Decides the shift as far as what was captured allows: first provisionally (the burst heard
    // back, else the stream's clock, else the reported latencies), then for good once the take's
    // music was looked for (when final, the take ended: with whatever is known by then). True
    // once decided for good.
    bool Update(bool final);
    // The frames the take counts from now: the decided shift, else the provisional one, else the
    // reported round trip.
    int64_t CurrentShift() const;
    // The take ended and its writer finished: adds what the stream went through during the take
    // and what its music told (watch) to the report.
    void Finish(const TakeWatch::Report& watch);
    // Lets the probe go (the hub keeps it until the audio thread does).
    void ReleaseProbe() { probe_.reset(); }
    const TakeSync& Sync() const { return sync_; }

private:
    bool FindProvisionalShift(bool final);
    void Decide(int64_t frames);

    AudioSlot& slot_;
    uint32_t gen_;
    std::shared_ptr<RoundTripProbe> probe_;  // until the shift is decided
    int64_t reportedShift_;
    int64_t burstSearched_ = -1;     // round trips searched for the burst so far
    int64_t provisionalShift_ = -1;  // the take counts from this until the shift is decided
    AudioHub::StreamHealth healthAtStart_;
    TakeSync sync_;
};

}  // namespace sonavel
