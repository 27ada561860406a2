// The staged clip render gives the held render's samples and notice, whatever blocks it is fed and read in.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <string>
#include <vector>

#include "DspTestSignals.h"
#include "dsp/ClipRender.h"
#include "dsp/StagedClip.h"
#include "dsp/VocalReduction.h"

namespace sonavel::dsp {
namespace {

using namespace testing;

// A voice-like tone in the centre over an accompaniment that leans left, and one on the right.
double Mixed(int64_t f, int c, int rate) {
    // Both channels get this same value, so it is the part a vocal reduction can find in the
    // centre. The slow 3 Hz swell moves its peak between 0.3 * 0.2 = 0.06 and 0.3. On the left the
    // worst case is 0.3 + 0.25 + 0.1 = 0.65, so the mix itself never clips.
    const double centre = 0.3 * Sine(330.0, f, rate) * (0.6 + 0.4 * Sine(3.0, f, rate));
    const double left = 0.25 * Sine(110.0, f, rate) + 0.1 * Sine(1234.0, f, rate);
    const double right = 0.2 * Sine(523.0, f, rate);
    return centre + (c == 0 ? left : right);
}

enum class Signal { kMixed, kLoud, kMono, kSameChannels, kSidesOnly };

PcmBuffer Make(Signal signal, int64_t frames, int rate) {
    switch (signal) {
        case Signal::kMixed:
            return Generate(
                frames, 2, [rate](int64_t f, int c) { return Mixed(f, c, rate); }, rate);
        case Signal::kLoud:  // clipped at full scale: a shifted render passes it and is scaled as a whole
            return Generate(
                frames, 2, [rate](int64_t f, int) { return 4.0 * Sine(220.0, f, rate); }, rate);
        case Signal::kMono:
            return Generate(
                frames, 1, [rate](int64_t f, int) { return 0.5 * Sine(220.0, f, rate); }, rate);
        // Two channels holding identical samples: the case table expects this to count as mono
        // although the clip is stereo.
        case Signal::kSameChannels:
            return Generate(
                frames, 2, [rate](int64_t f, int) { return 0.5 * Sine(220.0, f, rate); }, rate);
        // The right channel is all zero, so the two sides share nothing that could be taken for a
        // centred voice.
        case Signal::kSidesOnly:
            return Generate(
                frames, 2, [rate](int64_t f, int c) { return c == 0 ? 0.4 * Sine(220.0, f, rate) : 0.0; }, rate);
    }
    // Reached only by a value outside the enumerators, since every case above returns.
    return {};
}

struct StagedCase {
    const char* name;
    Signal signal;
    ClipSettings settings;
    int64_t frames;
    int rate;
    int64_t feedFrames;     // the blocks the clip arrives in
    // Compared only when the settings ask for the voice to go; in key-only rows the value is not
    // looked at.
    VocalOutcome expected;  // of the held render, when the voice is to be taken out
};

// Settings are the semitones, then whether to reduce vocals. Most feed sizes do not divide the
// clip, so the last block is short: 60000 frames in blocks of 4096 are 14 full ones and one of
// 2656.
constexpr StagedCase kCases[] = {
    {"KeyUpTwo", Signal::kMixed, {2, false}, 60000, 44100, 4096, VocalOutcome::kReduced},
    {"VocalsOnly", Signal::kMixed, {0, true}, 60000, 44100, 1000, VocalOutcome::kReduced},
    {"KeyDownThreeAndVocals", Signal::kMixed, {-3, true}, 50000, 44100, 16384, VocalOutcome::kReduced},
    {"LoudKeyIsScaledAsAWhole", Signal::kLoud, {5, false}, 40000, 48000, 777, VocalOutcome::kReduced},
    {"MonoKeyAndVocals", Signal::kMono, {1, true}, 30000, 44100, 3000, VocalOutcome::kMono},
    {"SameChannelsVocals", Signal::kSameChannels, {0, true}, 30000, 44100, 5000, VocalOutcome::kMono},
    {"NothingCentredKeyAndVocals", Signal::kSidesOnly, {4, true}, 30000, 22050, 2048, VocalOutcome::kNothingCentred},
    {"LongerThanOneBlock", Signal::kMixed, {-1, true}, 100000, 44100, 65536, VocalOutcome::kReduced},
};

class StagedCases : public ::testing::TestWithParam<StagedCase> {};

// Reads until the source returns 0. A short block does not end the loop; only the frames it really
// delivered are appended, so stale samples from the block before never get in.
std::vector<int16_t> ReadAll(const PullFrames& pull, int channels, int64_t blockFrames) {
    std::vector<int16_t> all;
    std::vector<int16_t> block(size_t(blockFrames * channels));
    while (const int64_t got = pull(block.data(), blockFrames)) {
        all.insert(all.end(), block.begin(), block.begin() + got * channels);
    }
    return all;
}

// Renders the same clip twice, held in memory and staged through the folder, and takes the held
// result as the reference for length, notice, outcome and samples.
TEST_P(StagedCases, GivesTheHeldRenderSampleForSample) {
    const StagedCase& c = GetParam();
    const PcmBuffer clip = Make(c.signal, c.frames, c.rate);
    const auto held = RenderClip(ClipJob::From(clip, 1, 0, clip.frames(), c.settings));

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    int64_t at = 0;
    // Hands out the smallest of what is asked, the case's block size and what is left, so it
    // returns 0 once the clip is used up. The position is shared by reference and never rewound:
    // the clip can be pulled through only once.
    const PullFrames feed = [&](int16_t* out, int64_t maxFrames) {
        const int64_t n = std::min({maxFrames, c.feedFrames, clip.frames() - at});
        std::copy_n(clip.samples.begin() + at * clip.channels, n * clip.channels, out);
        at += n;
        return n;
    };
    {
        // Lives in an inner scope so that it is destroyed before the folder is checked for
        // leftover files.
        const StagedClipRender staged(feed, clip.sampleRate, clip.channels, c.settings, folder.path().toStdString());
        EXPECT_EQ(staged.Frames(), clip.frames());
        EXPECT_EQ(staged.Notice(), held->notice);
        if (c.settings.reduceVocals) {
            EXPECT_EQ(held->vocals, c.expected);
            EXPECT_EQ(staged.Vocals(), held->vocals);
        }
        // Two readings in other blocks: each is the whole render.
        for (const int64_t readFrames : {int64_t(1000), int64_t(8191)}) {
            // Each Open must start again at the first frame, or the second pass would come up
            // short.
            const std::vector<int16_t> samples = ReadAll(staged.Open(), clip.channels, readFrames);
            ASSERT_EQ(samples.size(), held->pcm.samples.size());
            // Compared as a bool, so a mismatch reports the block size instead of sample values.
            EXPECT_TRUE(samples == held->pcm.samples) << "read in blocks of " << readFrames;
        }
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty(QDir::Files)) << "working files left behind";
}

INSTANTIATE_TEST_SUITE_P(Clips, StagedCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StagedCase>& info) { return std::string(info.param.name); });

// The streamed reduction, fed and drained in blocks of any size, gives the held one's samples.
TEST(VocalStreamReducerTest, AnyBlocksGiveTheHeldReduction) {
    const PcmBuffer song = Make(Signal::kMixed, 40000, 44100);
    const VocalResult held = ReduceVocals(song);
    // The checks below expect a found centre, so a held result left unreduced would make them
    // meaningless.
    ASSERT_EQ(held.outcome, VocalOutcome::kReduced);
    for (const int64_t putFrames : {int64_t(1), int64_t(333), int64_t(40000)}) {
        // The reducer is told the total length up front. There is no finishing call: the drain
        // after the last Put has to bring out everything still held back.
        VocalStreamReducer reducer(song.sampleRate, song.frames());
        std::vector<int16_t> out;
        std::vector<int16_t> block(size_t(2) * 700);
        for (int64_t at = 0; at < song.frames();) {
            const int64_t n = std::min(putFrames, song.frames() - at);
            reducer.Put(song.samples.data() + at * 2, n);
            at += n;
            // A 0 here means nothing more is ready for now, not the end; the next Put may release
            // more.
            while (const int64_t t = reducer.Take(block.data(), 700))
                out.insert(out.end(), block.begin(), block.begin() + t * 2);
        }
        EXPECT_TRUE(reducer.Done());
        EXPECT_TRUE(reducer.FoundCentre());
        EXPECT_TRUE(out == held.pcm.samples) << "put in blocks of " << putFrames;
    }
}

// The feed returns 0 on its very first call. Even with a key shift and vocal reduction both asked
// for, the result is zero frames, an empty notice and a reading that ends at once.
TEST(StagedClipRenderTest, AnEmptyClipIsLeftWithoutANotice) {
    QTemporaryDir folder;
    const StagedClipRender staged([](int16_t*, int64_t) { return int64_t(0); }, 44100, 2, ClipSettings{3, true},
                                  folder.path().toStdString());
    EXPECT_EQ(staged.Frames(), 0);
    EXPECT_EQ(staged.Notice(), "");
    int16_t frame[2];
    EXPECT_EQ(staged.Open()(frame, 1), 0);
}

TEST(StagedClipRenderTest, AWorkingFileThatCannotBeWrittenIsNamed) {
    QTemporaryDir folder;
    // A subfolder that is never created inside a fresh temporary one, so the path is sure not to
    // exist.
    const std::string missing = folder.path().toStdString() + "/no-such-folder";
    const PcmBuffer clip = Make(Signal::kMixed, 1000, 44100);
    const PullFrames feed = [&, at = int64_t(0)](int16_t* out, int64_t maxFrames) mutable {
        const int64_t n = std::min(maxFrames, clip.frames() - at);
        std::copy_n(clip.samples.begin() + at * 2, n * 2, out);
        at += n;
        return n;
    };
    try {
        StagedClipRender staged(feed, 44100, 2, ClipSettings{2, false}, missing);
        // Reached only if the constructor did not throw; the error is expected from there, before
        // any reading is opened.
        FAIL() << "a render into a missing folder succeeded";
    } catch (const AudioError& e) {
        // With a start position of 0, rfind can match only at the beginning, so this is a prefix
        // test: the named file must lie under the missing folder, whatever its own name.
        EXPECT_EQ(e.File().rfind(missing, 0), 0u) << e.what();
        EXPECT_EQ(e.Kind(), ErrorKind::NotFound) << e.what();
    }
}

}  // namespace
}  // namespace sonavel::dsp
