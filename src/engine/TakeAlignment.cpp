// How a take is lined up with its music: the probe heard back, else the stream's clock, else the
// reported latencies; then the take's first music has the last word, and its end the report.
#include "engine/TakeAlignment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/AudioSlot.h"
#include "engine/RoundTripProbe.h"

namespace sonavel {

namespace {
// Frames of newly searchable round trips worth another search (a poll brings ~440).
constexpr int64_t kProbeSearchStep = 256;
// How far the round trip may move between the burst and the take's music.
constexpr int64_t kMusicReachMs = 60;

double FramesToMs(int64_t frames, int rate) { return 1000.0 * double(frames) / double(rate); }

std::string Ms(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}
}  // namespace

TakeAlignment::TakeAlignment(AudioSlot& slot, uint32_t gen, std::shared_ptr<RoundTripProbe> probe,
                             int64_t reportedShift)
    : slot_(slot), gen_(gen), probe_(std::move(probe)), reportedShift_(reportedShift), healthAtStart_(slot.Health()) {}

int64_t TakeAlignment::CurrentShift() const {
    const int64_t estimate = provisionalShift_ >= 0 ? provisionalShift_ : reportedShift_;
    return slot_.Shift(gen_).value_or(estimate);
}

bool TakeAlignment::Update(bool final) {
    const int rate = slot_.DeviceRate();
    if (const std::optional<int64_t> decided = slot_.Shift(gen_)) {
        if (sync_.source == TakeSync::Source::kNone) {
            // Decided on the audio thread from the latencies of a device that knows them exactly.
            sync_.source = TakeSync::Source::kReportedLatency;
            sync_.confident = true;
            sync_.roundTripMs = FramesToMs(*decided, rate);
        }
        probe_.reset();
        return true;
    }
    if (provisionalShift_ < 0 && !FindProvisionalShift(final)) return false;
    if (probe_ == nullptr) {
        Decide(provisionalShift_);
        return true;
    }
    // The music the take started with, heard back, has the last word: a fresh stream can still
    // step between the burst and the take. Where the burst was heard it is looked for around
    // it, else anywhere.
    const bool measured = sync_.source == TakeSync::Source::kProbe;
    const int64_t reach = measured ? int64_t(rate) * kMusicReachMs / 1000 : probe_->MaxRoundTripFrames();
    const int64_t from = measured ? provisionalShift_ - reach : 0;
    const int64_t to = measured ? provisionalShift_ + reach : probe_->MaxRoundTripFrames();
    if (!final && !probe_->Complete() && probe_->MusicSearchable() < to) return false;
    const RoundTripProbe::Result music = probe_->FindMusic(from, to);
    sync_.musicPeak = music.peak;
    if (music.found) {
        const int64_t moved = music.roundTripFrames - provisionalShift_;
        if (measured) {
            sync_.roundTripMovedMs = FramesToMs(moved, rate);
        } else {
            // Not heard in the hold (too quiet for the room) but heard in the music: measured.
            sync_.source = TakeSync::Source::kMusic;
            sync_.doubt = TakeSync::Doubt::kNone;
            sync_.confident = true;
            sync_.reason.clear();
        }
        provisionalShift_ = music.roundTripFrames;
    }
    Decide(provisionalShift_);
    return true;
}

bool TakeAlignment::FindProvisionalShift(bool final) {
    const int rate = slot_.DeviceRate();
    const std::optional<int64_t> clockShift = slot_.ClockShift(gen_);
    const bool clockKnown = clockShift.has_value();
    const int64_t clock = clockShift.value_or(-1);
    sync_.clockRoundTripMs = clock >= 0 ? FramesToMs(clock, rate) : -1;

    auto settle = [this](int64_t frames, TakeSync::Source source, TakeSync::Doubt doubt, std::string reason) {
        provisionalShift_ = std::max<int64_t>(frames, 0);
        sync_.source = source;
        sync_.doubt = doubt;
        sync_.confident = doubt == TakeSync::Doubt::kNone;
        sync_.reason = std::move(reason);
        return true;
    };
    TakeSync::Doubt doubt = TakeSync::Doubt::kNone;
    std::string reason;
    if (probe_ != nullptr) {
        // Searched as the capture comes in: the burst is found as the take's first sample
        // arrives, which then counts from the right frame.
        const int64_t searchable = probe_->BurstSearchable();
        const bool whole = probe_->Complete() || searchable >= probe_->MaxRoundTripFrames();
        if (!whole && !final && (searchable < 0 || searchable - burstSearched_ < kProbeSearchStep)) return false;
        burstSearched_ = searchable;
        const RoundTripProbe::Result burst = probe_->FindBurst();
        sync_.probePeak = burst.peak;
        if (burst.found) return settle(burst.roundTripFrames, TakeSync::Source::kProbe, doubt, "");
        if (!whole && !final) return false;
        if (whole) {
            doubt = TakeSync::Doubt::kProbeNotHeard;
            reason = "the probe was not heard back (correlation " + std::to_string(burst.peak).substr(0, 5) +
                     "): headphones, or the microphone is off or far from the speakers";
        } else {
            doubt = TakeSync::Doubt::kTooShort;
            reason = "the take ended before its round trip was measured";
        }
    }
    if (!clockKnown && !final) return false;
    if (clock >= 0) {
        return settle(clock, TakeSync::Source::kStreamClock,
                      doubt == TakeSync::Doubt::kNone ? TakeSync::Doubt::kProbeNotHeard : doubt,
                      (reason.empty() ? std::string("the round trip was not measured") : reason) +
                          "; lined up by the sound server's clock, which can be off by tens of ms");
    }
    const int64_t latest = final ? slot_.LatestRoundTripFrames() : -1;
    if (latest >= 0) {
        if (doubt == TakeSync::Doubt::kNone) doubt = TakeSync::Doubt::kTooShort;
        return settle(latest, TakeSync::Source::kStreamClock, doubt,
                      (reason.empty() ? std::string("the take ended before its round trip was measured") : reason) +
                          "; lined up by the sound server's latest timestamps");
    }
    return settle(reportedShift_, TakeSync::Source::kReportedLatency,
                  doubt == TakeSync::Doubt::kNone ? TakeSync::Doubt::kNoClock : doubt,
                  (reason.empty() ? std::string() : reason + "; ") +
                      "the sound stream gave no timestamps: lined up by the latencies it reported when it opened");
}

void TakeAlignment::Decide(int64_t frames) {
    const int64_t used = slot_.DecideShift(gen_, frames);
    sync_.roundTripMs = FramesToMs(used, slot_.DeviceRate());
    probe_.reset();  // the hub keeps it until the audio thread lets go
}

void TakeAlignment::Finish(const TakeWatch::Report& watch) {
    const int rate = slot_.DeviceRate();
    const AudioHub::StreamHealth now = slot_.Health();
    sync_.underruns = now.underruns - healthAtStart_.underruns;
    sync_.overruns = now.overruns - healthAtStart_.overruns;
    sync_.delaySteps = now.delaySteps - healthAtStart_.delaySteps;
    sync_.musicChecks = watch.checks;
    sync_.musicHeard = watch.heard;
    sync_.musicSteps = watch.steps;
    sync_.largestStepMs = FramesToMs(watch.largestStepFrames, rate);
    auto doubt = [this](TakeSync::Doubt kind, const std::string& why) {
        if (sync_.doubt == TakeSync::Doubt::kNone) sync_.doubt = kind;
        sync_.confident = false;
        sync_.reason += (sync_.reason.empty() ? "" : "; ") + why;
    };
    sync_.musicStepsMended = int64_t(watch.placed.size());
    // A stream that ran dry moves the music against the voice; where the music was heard back
    // at every check, each move mended and the take in line at its last one, it did no harm.
    const bool heardInLine = watch.heard == watch.checks && watch.inLineAtEnd;
    if ((sync_.underruns > 0 || sync_.overruns > 0) && !heardInLine) {
        doubt(TakeSync::Doubt::kStreamRanDry, "the sound stream ran dry " + std::to_string(sync_.underruns) +
                                                  " times and overflowed " + std::to_string(sync_.overruns) +
                                                  " times during the take: the music moved against the voice");
    }
    if (watch.steps > sync_.musicStepsMended) {
        const int64_t at =
            std::max<int64_t>(0, watch.firstStepAtFrames - int64_t(std::llround(sync_.roundTripMs * rate / 1000)));
        doubt(TakeSync::Doubt::kDelayMoved,
              "the music came back moved by up to " + Ms(sync_.largestStepMs) + " from about " +
                  std::to_string(at / rate) + " s into the take on (" + std::to_string(watch.steps) + " times, " +
                  std::to_string(sync_.musicStepsMended) + " of them mended): the sound server ran dry");
    }
}

}  // namespace sonavel
