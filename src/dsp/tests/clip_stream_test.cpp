// The streamed clip render: it sounds as the clip should (key, voice, onset, level), its start is out long
// before its end, it stops when cancelled, and a loud clip is turned down rather than clipped.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "DspTestSignals.h"
#include "dsp/ClipStream.h"
#include "dsp/VocalReduction.h"

namespace sonavel::dsp {
namespace {

using namespace testing;

constexpr double kVoiceHz = 330.0;  // centred
constexpr double kSideHz = 523.0;   // left only
constexpr double kLeadMs = 300;     // silence before the sound starts

// A centred voice and a left-only instrument after a short silence, with 5 ms fades.
PcmBuffer Song(double seconds, int channels = 2) {
    const int64_t lead = FramesOfMs(kLeadMs), fade = FramesOfMs(5);
    const int64_t frames = FramesOfMs(seconds * 1000);
    return Generate(frames, channels, [=](int64_t f, int c) {
        const int64_t t = f - lead;
        if (t < 0) return 0.0;
        const double edge = std::min({1.0, double(t) / fade, double(frames - f) / fade});
        double v = 0.25 * Sine(kVoiceHz, f);
        if (c == 0) v += 0.2 * Sine(kSideHz, f);
        return edge * v;
    });
}

std::unique_ptr<ClipStream> StreamOf(const PcmBuffer& song, ClipSettings settings) {
    return std::make_unique<ClipStream>(std::make_shared<const PcmBuffer>(song), 1, 0, song.frames(), settings);
}

// Waits (a few seconds at most) for the stream to leave kRunning.
ClipStream::Status Finish(ClipStream& stream) {
    for (int i = 0; i < 60000 && stream.State() == ClipStream::Status::kRunning; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return stream.State();
}

struct StreamCase {
    const char* name;
    int semitones;
    bool vocals;
    int channels;
};

constexpr StreamCase kCases[] = {
    {"UpTwoStereo", 2, false, 2},
    {"DownThreeMono", -3, false, 1},
    {"VoiceOut", 0, true, 2},
    {"VoiceOutUpOne", 1, true, 2},
};

class StreamCases : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamCases, SoundsAsTheClipShouldFromItsFirstFrame) {
    const StreamCase& c = GetParam();
    const PcmBuffer song = Song(3.0, c.channels);
    auto streamPtr = StreamOf(song, {c.semitones, c.vocals});
    ClipStream& stream = *streamPtr;
    ASSERT_EQ(Finish(stream), ClipStream::Status::kDone) << stream.Failure();
    EXPECT_EQ(stream.ReadyFrames(), song.frames());
    const std::shared_ptr<const RenderedClip> result = stream.Result();
    ASSERT_NE(result, nullptr);
    const PcmBuffer& out = result->pcm;
    ASSERT_EQ(out.frames(), song.frames());
    ASSERT_EQ(out.channels, song.channels);
    EXPECT_EQ(result->settings, (ClipSettings{c.semitones, c.vocals}));
    // What a player read is what the cache keeps.
    EXPECT_EQ(stream.Output()->samples, out.samples);

    const double factor = std::pow(2.0, c.semitones / 12.0);
    const int64_t from = FramesOfMs(kLeadMs + 300), to = song.frames() - FramesOfMs(300);
    const double side = ToneAmplitude(out, 0, kSideHz * factor, from, to);
    EXPECT_NEAR(Db(side / 0.2), 0.0, 1.5) << "the side instrument keeps its level at its new pitch";
    const double voice = ToneAmplitude(out, 0, kVoiceHz * factor, from, to);
    if (c.vocals) {
        EXPECT_LE(Db(voice / 0.25), -20.0) << "the centred voice is gone";
    } else {
        EXPECT_NEAR(Db(voice / 0.25), 0.0, 1.5);
        if (c.semitones != 0) {
            EXPECT_LT(ToneAmplitude(out, 0, kSideHz, from, to), 0.01) << "nothing at the old pitch";
        }
    }
    // The sound starts where the clip's does, within 1 ms, and the silence before it stays silent.
    const int64_t lag = EnvelopeLag(song, out, 0, FramesOfMs(30));
    EXPECT_LE(std::abs(lag), FramesOfMs(1)) << "lag " << lag << " frames";
    EXPECT_LT(ToneAmplitude(out, 0, kSideHz * factor, 0, FramesOfMs(kLeadMs - 50)), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(ClipStreamTest, TheVoiceTakenOutStreamedIsTheWholeRenderToTheSample) {
    const PcmBuffer song = Song(2.0);
    auto streamPtr = StreamOf(song, {0, true});
    ClipStream& stream = *streamPtr;
    ASSERT_EQ(Finish(stream), ClipStream::Status::kDone);
    EXPECT_EQ(stream.Result()->pcm.samples, ReduceVocals(song).pcm.samples);
    EXPECT_EQ(stream.Result()->vocals, VocalOutcome::kReduced);
}

TEST(ClipStreamTest, AMonoSongKeepsItsSoundAndSaysWhy) {
    const PcmBuffer song = Song(1.0, 1);
    auto streamPtr = StreamOf(song, {2, true});
    ClipStream& stream = *streamPtr;
    ASSERT_EQ(Finish(stream), ClipStream::Status::kDone);
    EXPECT_EQ(stream.Result()->vocals, VocalOutcome::kMono);
    EXPECT_EQ(stream.Result()->notice, VocalNotice(VocalOutcome::kMono));
}

TEST(ClipStreamTest, TheStartIsReadyLongBeforeTheEndAndFramesOnlyGrow) {
    const PcmBuffer song = Song(20.0);
    auto streamPtr = StreamOf(song, {2, true});
    ClipStream& stream = *streamPtr;
    int64_t last = 0;
    bool startWhileRunning = false;
    while (stream.State() == ClipStream::Status::kRunning) {
        const int64_t ready = stream.ReadyFrames();
        EXPECT_GE(ready, last);
        last = ready;
        if (ready >= song.sampleRate && ready < song.frames()) startWhileRunning = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(stream.State(), ClipStream::Status::kDone) << stream.Failure();
    EXPECT_TRUE(startWhileRunning) << "the first second was published while the rest still rendered";
    ASSERT_NE(stream.ReducedResult(), nullptr) << "the voice taken out is kept for other keys";
    EXPECT_EQ(stream.ReducedResult()->settings, (ClipSettings{0, true}));
}

TEST(ClipStreamTest, CancelStopsTheRenderAndKeepsWhatWasPublished) {
    const PcmBuffer song = Song(20.0);
    auto stream = StreamOf(song, {-2, false});
    while (stream->ReadyFrames() == 0 && stream->State() == ClipStream::Status::kRunning) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::shared_ptr<PcmBuffer> output = stream->Output();
    stream->Cancel();
    EXPECT_EQ(Finish(*stream), ClipStream::Status::kCancelled);
    EXPECT_LT(stream->ReadyFrames(), song.frames());
    EXPECT_EQ(stream->Result(), nullptr);
    stream.reset();
    EXPECT_EQ(output->frames(), song.frames()) << "a player's buffer outlives the stream";
}

// A cancel at any moment stops every thread of the render before what they share goes (the sanitizers watch the
// channels' threads, which may still be inside a block when the first channel stops).
TEST(ClipStreamTest, ACancelAtAnyMomentEndsEveryThreadOfTheRenderCleanly) {
    const PcmBuffer song = Song(3.0);
    for (const ClipSettings settings : {ClipSettings{-2, false}, ClipSettings{3, true}}) {
        for (int delayMs : {0, 1, 2, 3, 5, 8, 10, 15, 20, 30, 40, 60, 80, 120}) {
            SCOPED_TRACE(delayMs);
            auto stream = StreamOf(song, settings);
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            stream->Cancel();
            const ClipStream::Status end = Finish(*stream);
            EXPECT_TRUE(end == ClipStream::Status::kCancelled || end == ClipStream::Status::kDone);
            stream.reset();
        }
    }
}

// Both clip knobs on one point: whatever the sound, the render of nothing is done at once (a start waiting for it
// would otherwise wait for ever).
TEST(ClipStreamTest, AnEmptyClipIsDoneAtOnceWhateverItsSound) {
    const PcmBuffer song = Song(2.0);
    for (const ClipSettings settings : {ClipSettings{1, false}, ClipSettings{0, true}, ClipSettings{-3, true}}) {
        SCOPED_TRACE(settings.keySemitones);
        const int64_t at = song.frames() / 2;
        ClipStream stream(std::make_shared<const PcmBuffer>(song), 1, at, at, settings);
        ASSERT_EQ(Finish(stream), ClipStream::Status::kDone);
        EXPECT_EQ(stream.TotalFrames(), 0);
        ASSERT_NE(stream.Result(), nullptr);
        EXPECT_EQ(stream.Result()->pcm.frames(), 0);
    }
}

TEST(ClipStreamTest, ALoudClipIsTurnedDownRatherThanClipped) {
    const PcmBuffer clip = Generate(FramesOfMs(1000), 2, [](int64_t f, int) {
        const double s = Sine(200, f) + Sine(600, f) / 3 + Sine(1000, f) / 5;
        return std::clamp(s * 1.2, -1.0, 1.0);
    });
    auto streamPtr = StreamOf(clip, {3, false});
    ClipStream& stream = *streamPtr;
    ASSERT_EQ(Finish(stream), ClipStream::Status::kDone);
    int atRail = 0;
    for (int16_t v : stream.Result()->pcm.samples) atRail += (v == 32767 || v == -32768);
    EXPECT_LE(atRail, 2);
}

}  // namespace
}  // namespace sonavel::dsp
