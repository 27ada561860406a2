// The live trace a take's writer feeds: the same frames as the take traced whole afterwards, whatever the blocks
// the writer hands over, within the tracker's delay of their audio, and take after take on one listener.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "pitch/LiveTrace.h"
#include "pitch/PitchTracker.h"
#include "pitch/VoiceSynth.h"

namespace sonavel::pitch {
namespace {

// A sung phrase (a glide into a note with vibrato, a leap, a breath) as the writer keeps it: stereo 16-bit.
PcmBuffer SungTake(uint32_t seed) {
    synth::Scene s;
    s.lengthMs = 3000;
    s.notes = {{200, 900, 57, 40, 5.5, 120, 52}, {1100, 700, 69, 0}, {2000, 800, 62, 50, 5.8}};
    s.roomNoiseDb = -20;
    s.breathDb = -10;
    s.breathAtMs = {1830};
    s.seed = seed;
    const synth::Take take = synth::Render(s);
    PcmBuffer pcm;
    pcm.sampleRate = s.sampleRate;
    pcm.channels = 2;
    for (float v : take.take) {
        const auto sample = int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
        pcm.samples.push_back(sample);
        pcm.samples.push_back(sample);
    }
    return pcm;
}

void ExpectSameFrames(const std::vector<PitchFrame>& live, const PitchTrace& whole) {
    ASSERT_EQ(live.size(), whole.frames.size());
    int voiced = 0;
    for (size_t n = 0; n < live.size(); ++n) {
        EXPECT_EQ(live[n].timeMs, whole.frames[n].timeMs);
        EXPECT_EQ(live[n].hz, whole.frames[n].hz) << "frame " << n;
        EXPECT_EQ(live[n].voicedProbability, whole.frames[n].voicedProbability) << "frame " << n;
        voiced += live[n].Voiced() ? 1 : 0;
    }
    EXPECT_GT(voiced, int(live.size()) / 3) << "the phrase is sung";
}

TEST(LiveTrace, MakesTheTakesWholeTraceAsItIsFedWithinTheTrackersDelay) {
    LiveTrace live;
    std::mt19937 random(7);
    for (uint32_t take = 1; take <= 2; ++take) {
        SCOPED_TRACE(take);
        const PcmBuffer pcm = SungTake(take);
        live.TakeStarted({pcm.sampleRate, pcm.channels});
        std::vector<PitchFrame> collected, fresh;
        bool started = false;
        // Blocks of any size, as the writer hands them over; frames collected between them.
        std::uniform_int_distribution<int64_t> block(1, 3000);
        int64_t fed = 0;
        int worstDelayMs = 0;
        while (fed < pcm.frames()) {
            const int64_t n = std::min(block(random), pcm.frames() - fed);
            live.TakeFrames(pcm.samples.data() + fed * pcm.channels, n, fed);
            fed += n;
            started = live.Collect(fresh) || started;
            collected.insert(collected.end(), fresh.begin(), fresh.end());
            // Every frame whose time lies at least 100 ms before the audio fed so far is out.
            const int64_t fedMs = fed * 1000 / pcm.sampleRate;
            const int64_t dueMs = fedMs - 100;
            const int64_t lastMs = collected.empty() ? -kHopMs : collected.back().timeMs;
            if (dueMs > lastMs) worstDelayMs = std::max(worstDelayMs, int(fedMs - lastMs));
        }
        EXPECT_EQ(worstDelayMs, 0) << "a frame came out later than 100 ms after its audio";
        EXPECT_FALSE(live.Ended());
        live.TakeEnded(pcm.frames());
        EXPECT_TRUE(live.Ended());
        started = live.Collect(fresh) || started;
        collected.insert(collected.end(), fresh.begin(), fresh.end());
        EXPECT_TRUE(started) << "the second take's frames say they start a new take";
        ExpectSameFrames(collected, TracePitch(pcm));
    }
    EXPECT_EQ(live.Takes(), 2);
}

TEST(LiveTrace, HearsFramesTheTakeSkippedAsSilenceAndFramesFedTwiceOnce) {
    const PcmBuffer pcm = SungTake(3);
    const int64_t gapAt = pcm.frames() / 3, gapFrames = 4410, twiceAt = 2 * pcm.frames() / 3;
    // The take as kept: silence where the writer skipped frames.
    PcmBuffer kept = pcm;
    std::fill(kept.samples.begin() + gapAt * 2, kept.samples.begin() + (gapAt + gapFrames) * 2, int16_t(0));
    LiveTrace live;
    live.TakeStarted({pcm.sampleRate, pcm.channels});
    live.TakeFrames(pcm.samples.data(), gapAt, 0);
    live.TakeFrames(pcm.samples.data() + (gapAt + gapFrames) * 2, twiceAt - gapAt - gapFrames, gapAt + gapFrames);
    // 1000 frames again, from before where the take stands, then the rest.
    live.TakeFrames(pcm.samples.data() + (twiceAt - 1000) * 2, pcm.frames() - twiceAt + 1000, twiceAt - 1000);
    // Frames are collected on another thread, as the window does.
    std::vector<PitchFrame> collected;
    std::thread collector([&] {
        std::vector<PitchFrame> fresh;
        live.TakeEnded(pcm.frames());
        live.Collect(fresh);
        collected = fresh;
    });
    collector.join();
    ExpectSameFrames(collected, TracePitch(kept));
}

TEST(LiveTrace, TracesATakeWithTheMusicItWasSungOverAsTheWholeTakeIsTracedWithIt) {
    // A phrase with the music leaking in, the music given at its own rate and layout, from a frame of its own.
    synth::Scene s;
    s.lengthMs = 3000;
    s.notes = {{300, 900, 62, 40, 5.5}, {1500, 700, 57}, {2200, 600, 69}};
    s.bleedDb = -9;
    s.roomNoiseDb = -20;
    const synth::Take sung = synth::Render(s);
    PcmBuffer take{s.sampleRate, 2, {}};
    for (float v : sung.take) take.samples.insert(take.samples.end(), 2, int16_t(std::lround(v * 32767.0f)));
    const struct {
        int rate;
        int channels;
        int64_t leadFrames;  // the music before the take's first frame
    } cases[] = {{44100, 2, 0}, {22050, 1, 777}, {44100, 1, 44100}};
    LiveTrace live;
    std::mt19937 random(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate * 10 + c.channels);
        auto music = std::make_shared<PcmBuffer>(PcmBuffer{c.rate, c.channels, {}});
        music->samples.assign(size_t(c.leadFrames * c.channels), int16_t(9000));
        for (size_t i = 0; i < sung.music.size(); i += size_t(s.sampleRate / c.rate)) {
            music->samples.insert(music->samples.end(), size_t(c.channels),
                                  int16_t(std::lround(sung.music[i] * 32767.0f)));
        }
        live.SetMusic(music, c.leadFrames);
        live.TakeStarted({take.sampleRate, take.channels});
        std::uniform_int_distribution<int64_t> block(1, 5000);
        for (int64_t fed = 0; fed < take.frames();) {
            const int64_t n = std::min(block(random), take.frames() - fed);
            live.TakeFrames(take.samples.data() + fed * 2, n, fed);
            fed += n;
        }
        live.TakeEnded(take.frames());
        std::vector<PitchFrame> collected;
        live.Collect(collected);
        EXPECT_EQ(live.Music(), music);
        EXPECT_EQ(live.MusicFirstFrame(), c.leadFrames);
        ExpectSameFrames(collected, TracePitch(take, music.get(), c.leadFrames));
        // The ended take keeps no song in memory.
        const std::weak_ptr<const PcmBuffer> held = music;
        music.reset();
        EXPECT_TRUE(held.expired());
        EXPECT_EQ(live.Music(), nullptr);
    }
    // Nor does music given for a take that never started.
    auto unused = std::make_shared<const PcmBuffer>(PcmBuffer{44100, 2, std::vector<int16_t>(100, 1)});
    const std::weak_ptr<const PcmBuffer> unusedHeld = unused;
    live.SetMusic(unused, 0);
    unused.reset();
    EXPECT_TRUE(unusedHeld.expired());
    // The music was the last take's alone: the next is traced without it.
    live.TakeStarted({take.sampleRate, take.channels});
    live.TakeFrames(take.samples.data(), take.frames(), 0);
    live.TakeEnded(take.frames());
    std::vector<PitchFrame> collected;
    live.Collect(collected);
    EXPECT_EQ(live.Music(), nullptr);
    ExpectSameFrames(collected, TracePitch(take));
}

}  // namespace
}  // namespace sonavel::pitch
