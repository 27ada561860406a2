// The voice's reverb: the tail's shape per amount, and the same sound offline as live.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "audio/AudioTypes.h"
#include "signal/VoiceReverb.h"
#include "signal/tests/TestSignals.h"

namespace sonavel {
namespace {

using signaltest::MakePcm;

// Probes the reverb with known signals at 48 kHz. One test sends a single impulse through each
// preset and measures the onset, energy and decay of the left channel; the other runs one voice
// through ApplyTo and through Process in small blocks, then compares samples. Process reads mono
// frames and writes interleaved stereo, and the reverb object carries its tail from block to
// block, so each run builds a fresh one.
constexpr int kRate = 48000;

// The left side of the reverb's answer to one full-scale sample, over seconds.
std::vector<float> ImpulseResponse(ReverbAmount amount, double seconds, int64_t blockFrames = 4096) {
    VoiceReverb reverb(kRate);
    const auto frames = int64_t(seconds * kRate);
    std::vector<float> mono(size_t(frames), 0.0f), stereo(size_t(frames) * 2);
    mono[0] = 1.0f;
    for (int64_t done = 0; done < frames; done += blockFrames) {
        // The last block is cut short: 3 s is 144000 frames, so 35 blocks of 4096 leave 640 for
        // the final call.
        const int64_t n = std::min(blockFrames, frames - done);
        reverb.Process(mono.data() + done, stereo.data() + 2 * done, n, VoiceReverb::SettingsFor(amount));
    }
    std::vector<float> left(static_cast<size_t>(frames));
    for (int64_t f = 0; f < frames; ++f) left[size_t(f)] = stereo[size_t(2 * f)];
    return left;
}

// Sums squared samples over a half-open span of seconds; a span past the end of x adds nothing.
double Energy(const std::vector<float>& x, double fromSeconds, double toSeconds) {
    double sum = 0;
    for (auto f = size_t(fromSeconds * kRate); f < size_t(toSeconds * kRate) && f < x.size(); ++f) sum += x[f] * x[f];
    return sum;
}

TEST(VoiceReverb, EachAmountShapesItsTail) {
    struct Case {
        ReverbAmount amount;
        double preDelayMs;  // nothing but the voice itself before this
        bool tail;
    };
    const Case cases[] = {
        {ReverbAmount::kDry, 0, false}, {ReverbAmount::kSmallRoom, 8, true}, {ReverbAmount::kHall, 28, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.amount));
        const std::vector<float> ir = ImpulseResponse(c.amount, 3.0);
        EXPECT_NEAR(ir[0], VoiceReverb::SettingsFor(c.amount).dry, 1e-6) << "the voice itself comes through at once";
        // 8 ms is 384 frames and 28 ms is 1344; for dry it is 0, so the loop below has nothing to
        // check.
        const auto preDelay = size_t(c.preDelayMs * kRate / 1000);
        // The shortest comb adds its own delay after the pre-delay.
        for (size_t f = 1; f <= preDelay; ++f) ASSERT_EQ(ir[f], 0.0f) << "frame " << f << " is inside the pre-delay";
        if (!c.tail) {
            // The window starts about 48 frames in, which keeps the impulse itself out of the sum.
            EXPECT_EQ(Energy(ir, 0.001, 3.0), 0.0) << "dry adds nothing";
            continue;
        }
        EXPECT_GT(Energy(ir, 0.0, 0.3), 1e-4) << "a tail follows";
        EXPECT_LT(Energy(ir, 1.0, 1.5), Energy(ir, 0.0, 0.5)) << "and fades";
        EXPECT_LT(Energy(ir, 2.5, 3.0), 1e-6 * Energy(ir, 0.0, 0.5) + 1e-12) << "to silence";
        for (float x : ir) ASSERT_TRUE(std::isfinite(x));
    }
    // A hall rings longer than a small room.
    const std::vector<float> room = ImpulseResponse(ReverbAmount::kSmallRoom, 1.5);
    const std::vector<float> hall = ImpulseResponse(ReverbAmount::kHall, 1.5);
    // Dividing late by early energy cancels the overall level of each preset, so only the rate of
    // decay is compared.
    EXPECT_GT(Energy(hall, 0.5, 1.0) / Energy(hall, 0.0, 0.5), 10 * Energy(room, 0.5, 1.0) / Energy(room, 0.0, 0.5));
}

// What the singer heard live (in callbacks of any size) is what the mix saves.
TEST(VoiceReverb, OfflineIsTheSameSoundAsLive) {
    const PcmBuffer voice = MakePcm(kRate, 1, kRate, [](int64_t f, int) {
        // The gate lets 3000 of every 9000 frames through, 62.5 ms of tone and then 125 ms of
        // silence, so the tail is compared on its own as well as under the voice.
        return int16_t(8000 * std::sin(2 * 3.14159265 * 330 * double(f) / kRate) * (f % 9000 < 3000 ? 1 : 0));
    });
    PcmBuffer offline = voice;
    VoiceReverb::ApplyTo(offline, ReverbAmount::kHall);
    ASSERT_EQ(offline.channels, 2);
    ASSERT_EQ(offline.frames(), voice.frames());
    // 64 and 128 divide the 48000 frames evenly; 441 does not and ends with a block of 372.
    for (const int64_t block : {int64_t(64), int64_t(128), int64_t(441)}) {
        VoiceReverb live(kRate);
        std::vector<float> mono(static_cast<size_t>(voice.frames()));
        for (size_t f = 0; f < mono.size(); ++f) mono[f] = float(voice.samples[f]) / 32768.0f;
        std::vector<float> stereo(mono.size() * 2);
        for (int64_t done = 0; done < voice.frames(); done += block) {
            live.Process(mono.data() + done, stereo.data() + 2 * done, std::min(block, voice.frames() - done),
                         VoiceReverb::SettingsFor(ReverbAmount::kHall));
        }
        int64_t differ = 0;
        for (size_t i = 0; i < stereo.size(); ++i) {
            // One 16-bit step of difference is allowed for rounding.
            if (std::abs(std::lround(stereo[i] * 32768.0f) - offline.samples[i]) > 1) ++differ;
        }
        EXPECT_EQ(differ, 0) << "in blocks of " << block;
    }
    PcmBuffer dry = voice;
    VoiceReverb::ApplyTo(dry, ReverbAmount::kDry);
    // Equal vectors have equal sizes too, so dry must also leave the buffer mono.
    EXPECT_EQ(dry.samples, voice.samples) << "dry leaves the voice as it is";
}

}  // namespace
}  // namespace sonavel
