// The splice: old, crossfade, new, crossfade, old. The gains are cos and sin of one quarter turn, so the
// two add up to constant power across each crossfade.
#include "mix/PunchSplice.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace sonavel {

namespace {

int16_t Clamp16(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

}  // namespace

PcmBuffer SplicePunchIn(const PcmBuffer& old, const PcmBuffer& fresh, int64_t freshStartFrames, int64_t punchInFrames,
                        int64_t fadeFrames, PunchJoins* joins) {
    if (old.channels != fresh.channels || old.sampleRate != fresh.sampleRate || old.channels <= 0) {
        throw std::invalid_argument("the new voice and the old take differ in format");
    }
    if (freshStartFrames < 0 || punchInFrames < freshStartFrames) {
        throw std::invalid_argument("the new voice starts after the punch-in point");
    }
    const int channels = old.channels;
    const int64_t oldFrames = old.frames();
    const int64_t freshEnd = freshStartFrames + fresh.frames();
    // An even length puts each crossfade's centre between two frames: half of it on either side of its join.
    fadeFrames = std::max<int64_t>(fadeFrames, 0) / 2 * 2;
    const int64_t half = fadeFrames / 2;

    // The first crossfade, centred on the punch-in point, with new voice and old take on both sides where
    // they have it.
    const int64_t inFrom = std::max(punchInFrames - half, freshStartFrames);
    const int64_t inTo = std::min(punchInFrames - half + fadeFrames, freshEnd);
    // The old take comes back only when it goes on past the new voice.
    const bool comesBack = freshEnd - half < oldFrames && freshEnd > punchInFrames + half;
    const int64_t outCentre = comesBack ? freshEnd - half : -1;
    const int64_t outFrom = comesBack ? freshEnd - fadeFrames : freshEnd;
    const int64_t total = comesBack ? oldFrames : std::max(oldFrames, freshEnd);
    const int64_t newUntil = comesBack ? outFrom : freshEnd;

    PcmBuffer out;
    out.sampleRate = old.sampleRate;
    out.channels = channels;
    out.samples.assign(size_t(total * channels), 0);
    auto oldAt = [&](int64_t frame, int c) -> double {
        return frame < oldFrames ? old.samples[size_t(frame * channels + c)] : 0.0;
    };
    auto freshAt = [&](int64_t frame, int c) -> double {
        const int64_t f = frame - freshStartFrames;
        return f >= 0 && f < fresh.frames() ? fresh.samples[size_t(f * channels + c)] : 0.0;
    };
    // The rising gain at frame within a crossfade [from, from + length) (the new voice's at the first, the
    // old take's at the second): sample centres, so that the two gains cross between the two frames around
    // its centre.
    auto rising = [](int64_t frame, int64_t from, int64_t length) {
        const double t = (double(frame - from) + 0.5) / double(length);
        return std::sin(t * std::numbers::pi / 2);
    };

    for (int64_t f = 0; f < total; ++f) {
        const bool inFade = f >= inFrom && f < inTo && inTo - inFrom == fadeFrames;
        const bool newAlone = !inFade && f >= inFrom && f < newUntil;
        const bool outFade = comesBack && f >= newUntil && f < freshEnd;
        for (int c = 0; c < channels; ++c) {
            int16_t& sample = out.samples[size_t(f * channels + c)];
            if (inFade) {
                const double g = rising(f, inFrom, fadeFrames);
                sample = Clamp16(oldAt(f, c) * std::sqrt(1 - g * g) + freshAt(f, c) * g);
            } else if (newAlone) {
                sample = Clamp16(freshAt(f, c));
            } else if (outFade) {
                const double g = rising(f, outFrom, fadeFrames);
                sample = Clamp16(freshAt(f, c) * std::sqrt(1 - g * g) + oldAt(f, c) * g);
            } else {
                // The old take as it was (silence past its end).
                sample = f < oldFrames ? old.samples[size_t(f * channels + c)] : int16_t{0};
            }
        }
    }
    if (joins != nullptr)
        *joins = {inFrom == freshStartFrames && inTo - inFrom != fadeFrames ? inFrom : punchInFrames, outCentre,
                  fadeFrames};
    return out;
}

}  // namespace sonavel
