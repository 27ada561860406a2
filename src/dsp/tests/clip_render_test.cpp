// The studio's clip render: settings combine, notices reach the caller, renders are kept and reused.
#include <gtest/gtest.h>

#include <atomic>

#include "DspTestSignals.h"
#include "dsp/ClipRender.h"

namespace sonavel::dsp {
namespace {

using namespace testing;

// Both tones lie inside the band that vocal reduction works on, so only their place in the stereo
// image tells them apart. Two semitones up they land near 370 and 587 Hz.
constexpr double kVoiceHz = 330.0, kSideHz = 523.0;

// Two seconds of song: a centred voice and an instrument hard left.
PcmBuffer Song() {
    return Generate(2 * kRate, 2,
                    [](int64_t f, int c) { return 0.3 * Sine(kVoiceHz, f) + (c == 0 ? 0.3 * Sine(kSideHz, f) : 0.0); });
}

TEST(ClipRenderTest, TheJobCopiesTheClipOutOfTheSong) {
    const PcmBuffer song = Song();
    const ClipJob job = ClipJob::From(song, 7, 1000, 5000, {});
    ASSERT_EQ(job.clip->frames(), 4000);
    // Samples are interleaved, so frame 1000 of a stereo song begins at sample 2000, and 8000
    // samples are compared.
    EXPECT_TRUE(std::equal(job.clip->samples.begin(), job.clip->samples.end(), song.samples.begin() + 2000));
    // Clamped into the song.
    const ClipJob wide = ClipJob::From(song, 7, -5, song.frames() + 100, {});
    EXPECT_EQ(wide.clipStart, 0);
    EXPECT_EQ(wide.clipEnd, song.frames());
}

TEST(ClipRenderTest, KeyAndVocalsCombineOnTheClip) {
    const PcmBuffer song = Song();
    // The clip is 1600 ms long. The measuring window below counts from the clip's own start and
    // keeps 300 ms clear of both its ends.
    const int64_t start = FramesOfMs(200), end = FramesOfMs(1800);
    const ClipJob job = ClipJob::From(song, 1, start, end, ClipSettings{2, true});
    const auto rendered = RenderClip(job);

    ASSERT_EQ(rendered->pcm.frames(), end - start);
    EXPECT_EQ(rendered->vocals, VocalOutcome::kReduced);
    EXPECT_TRUE(rendered->notice.empty());
    const double shift = std::pow(2.0, 2 / 12.0);
    const int64_t from = FramesOfMs(300), to = FramesOfMs(1300);
    // The voice is equally loud in both channels, so this one reading from the left is the
    // reference for the right channel too.
    const double voiceBefore = ToneAmplitude(*job.clip, 0, kVoiceHz, from, to);
    // The voice is gone (at its shifted pitch too); the side instrument is there, shifted.
    EXPECT_LT(Db(ToneAmplitude(rendered->pcm, 1, kVoiceHz * shift, from, to) / voiceBefore), -20.0);
    // The left channel also carries the side instrument. Its limit of -15 dB leaves at most about
    // 0.053 of the voice's 0.3, against 0.03 on the right.
    EXPECT_LT(Db(ToneAmplitude(rendered->pcm, 0, kVoiceHz * shift, from, to) / voiceBefore), -15.0);
    // Within 1.5 dB of 0.3 means an amplitude between about 0.25 and 0.36.
    EXPECT_NEAR(Db(ToneAmplitude(rendered->pcm, 0, kSideHz * shift, from, to) / 0.3), 0.0, 1.5);
}

TEST(ClipRenderTest, AMonoSongGetsItsNoticeAndStillChangesKey) {
    const PcmBuffer mono = Generate(kRate, 1, [](int64_t f, int) { return 0.3 * Sine(220, f); });
    const auto rendered = RenderClip(ClipJob::From(mono, 1, 0, mono.frames(), ClipSettings{-2, true}));
    EXPECT_EQ(rendered->vocals, VocalOutcome::kMono);
    EXPECT_EQ(rendered->notice, VocalNotice(VocalOutcome::kMono));
    // Two semitones below 220 Hz is about 196 Hz; a semitone there is some 11 Hz wide, so a
    // tolerance of 1 Hz can't pass a wrong key.
    EXPECT_NEAR(ZeroCrossingHz(rendered->pcm, 0, 8000, 36000), 220 * std::pow(2.0, -2 / 12.0), 1.0);
}

TEST(ClipRenderTest, KeyOutOfRangeFailsBeforeAnyWork) {
    int reports = 0;
    RenderControl control;
    control.progress = [&reports](double) { ++reports; };
    // Vocals are on as well, so a key checked only after the vocal stage could show up as progress
    // reports.
    EXPECT_THROW(RenderClip(ClipJob::From(Song(), 1, 0, kRate, ClipSettings{13, true}), control), AudioError);
    EXPECT_EQ(reports, 0);
}

TEST(ClipRenderTest, KeyLabelsAsTheRowShowsThem) {
    EXPECT_EQ(KeyLabel(2), "+2");
    EXPECT_EQ(KeyLabel(-6), "-6");
    EXPECT_EQ(KeyLabel(0), "");
}

TEST(ClipCacheTest, TheSameSongClipAndSettingsRenderOnce) {
    const PcmBuffer song = Song();
    ClipCache cache(4);
    int renders = 0;
    RenderControl counting;
    counting.progress = [&renders](double f) {
        if (f < 1.0) ++renders;  // a kept render reports only its end
    };
    const ClipJob job = ClipJob::From(song, 1, 0, kRate, ClipSettings{3, false});
    EXPECT_EQ(cache.Find(job), nullptr);
    const auto first = cache.Render(job, counting);
    // Proves that the counter notices a real render; without this, the zero expected below would
    // mean nothing.
    ASSERT_GT(renders, 0);
    renders = 0;
    // The job is built afresh with its own cut of the song, so a hit has to come from equal song
    // id, range and settings.
    const auto again = cache.Render(ClipJob::From(song, 1, 0, kRate, ClipSettings{3, false}), counting);
    EXPECT_EQ(again, first);
    EXPECT_EQ(renders, 0);
    EXPECT_EQ(cache.Find(job), first);

    // Another key, another clip or another song is another render.
    const struct {
        uint64_t songId = 0;
        int64_t end = 0;
        ClipSettings settings;
    } others[] = {{1, kRate, {4, false}}, {1, kRate - 1, {3, false}}, {2, kRate, {3, false}}};
    // Each entry differs from the kept render in one field only. The last passes the same samples
    // under id 2, so the id alone must separate songs.
    for (const auto& other : others)
        EXPECT_EQ(cache.Find(ClipJob::From(song, other.songId, 0, other.end, other.settings)), nullptr);
}

TEST(ClipCacheTest, TheVoiceTakenOutServesEveryKey) {
    const PcmBuffer song = Song();
    ClipCache cache(4);
    cache.Render(ClipJob::From(song, 1, 0, kRate, ClipSettings{2, true}));
    // The reduced clip in the original key was kept on its way.
    const auto reduced = cache.Find(ClipJob::From(song, 1, 0, kRate, ClipSettings{0, true}));
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(cache.Size(), 2u);
    // Another key starts from it: its progress starts past the vocal stage.
    double firstReport = -1;
    // -1 stands for no report yet; if none ever came, the check for a value above zero would fail
    // too.
    RenderControl control;
    control.progress = [&firstReport](double f) {
        if (firstReport < 0) firstReport = f;
    };
    const auto other = cache.Render(ClipJob::From(song, 1, 0, kRate, ClipSettings{-1, true}), control);
    EXPECT_GT(firstReport, 0.0);
    // The extra parentheses keep the macro from splitting the braced settings at their comma.
    EXPECT_EQ(other->settings, (ClipSettings{-1, true}));
}

TEST(ClipCacheTest, OldestRendersMakeRoom) {
    const PcmBuffer song = Song();
    ClipCache cache(2);
    // With vocals off each render adds a single entry, so the third key pushes out the first: keys
    // 2 and 3 remain.
    for (int key = 1; key <= 3; ++key) cache.Render(ClipJob::From(song, 1, 0, kRate / 4, ClipSettings{key, false}));
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.Find(ClipJob::From(song, 1, 0, kRate / 4, ClipSettings{1, false})), nullptr);
    EXPECT_NE(cache.Find(ClipJob::From(song, 1, 0, kRate / 4, ClipSettings{3, false})), nullptr);
}

TEST(ClipCacheTest, ACancelledRenderIsNotKept) {
    const PcmBuffer song = Song();
    ClipCache cache;
    // Raised before the render starts, so the outcome doesn't depend on timing or a second thread.
    std::atomic<bool> cancel{true};
    RenderControl control;
    control.cancel = &cancel;
    const ClipJob job = ClipJob::From(song, 1, 0, kRate, ClipSettings{2, false});
    EXPECT_THROW(cache.Render(job, control), RenderCancelled);
    EXPECT_EQ(cache.Find(job), nullptr);
    EXPECT_EQ(cache.Size(), 0u);
}

}  // namespace
}  // namespace sonavel::dsp
