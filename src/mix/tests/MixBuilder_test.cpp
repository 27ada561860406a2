// The mix algorithm over its cases: which sources take part, at which level, how long the mix is.
#include "mix/MixBuilder.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioHub.h"
#include "mix/MixStream.h"

namespace sonavel {
namespace {

// Builds voice and music as samples in memory, writes them to WAV files, loads those into editors
// that share one hub over a virtual device, and compares the mix built from them with what it
// should hold. The expected samples come from plain arithmetic, from an editor mixing the same
// files, or from the streamed mix; libebur128 measures peak and loudness. The sources must be
// loaded before the inputs are put together, because clip bounds and lengths are read from the
// loaded editors. A build replaces the mixer's content, so tests that build twice copy what they
// still need first.
constexpr int kRate = 44100;
// Added to the highest music value, 9990 + 3, this gives 17993, so both sources at full level stay
// well inside 16 bits and the expected sum needs no clamping.
constexpr int16_t kVoiceValue = 8000;

// The music carries a ramp, so a sample tells which frame of the song it came from.
int16_t MusicValue(int64_t songFrame, int channel) {
    // Frame 1234 on channel 1 gives 234 * 10 + 3 = 2343. One frame of shift changes a sample by
    // 10, still 4.9 at level 49, which is more than the tolerance of the comparison; a shift by a
    // multiple of 1000 frames would not show.
    return static_cast<int16_t>((songFrame % 1000) * 10 + int64_t{channel} * 3);
}

// Rate and channel count stay at PcmBuffer's defaults, and the two samples written for each frame
// have to agree with them.
PcmBuffer Constant(int64_t frames, int16_t value) {
    PcmBuffer pcm;
    pcm.samples.assign(size_t(frames * 2), value);
    return pcm;
}

// Frame f of the buffer holds MusicValue(f), so a mix that takes the song from clipStart must show
// MusicValue(clipStart + f) at its own frame f.
PcmBuffer Ramp(int64_t frames) {
    PcmBuffer pcm;
    pcm.samples.resize(size_t(frames * 2));
    for (int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < 2; ++c) pcm.samples[size_t(f * 2 + c)] = MusicValue(f, c);
    }
    return pcm;
}

// Rounds down to whole frames: 1003 ms are 44232.3 frames and give 44232. The product is made in
// 64 bits because 32 would overflow past 48695 ms.
int64_t FramesOfMs(int32_t ms) { return int64_t(ms) * kRate / 1000; }

// The members depend on their order: the hub is built before the three editors that are
// constructed on it and destroyed after them, and the folder outlives them all.
class MixBuilderTest : public ::testing::Test {
protected:
    // Mixer and recorder begin as empty stereo files, while the player gets none, so a test
    // without music runs with nothing opened there. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        temp1_ = dir_.filePath("reference-voice.wav").toStdString();
        temp2_ = dir_.filePath("reference-clip.wav").toStdString();
        mixer_.NewFile(kRate, 2);
        recorder_.NewFile(kRate, 2);
    }

    // Takes the samples through a real WAV file, so the editor holds what loading gives it. The
    // name has to begin with "voice" or "song", or OtherFiles counts the file as one the mix left
    // behind.
    void LoadInto(AudioEditor& editor, const std::string& name, const PcmBuffer& pcm) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        EncodeFile(path, pcm, 0, pcm.frames(), FileFormat::Wav);
        editor.CloseFile();
        editor.Load(path);
    }

    // clipStart and clipEnd are frames of the player's file, limitMs is milliseconds. Inputs not
    // named here keep their defaults; tests set the budget, reverb, effect, loudness target or
    // processed clip on the returned value.
    MixInputs Inputs(MixSource voice, MixSource music, int32_t clipStart, int32_t clipEnd, int32_t limitMs) {
        return MixInputs{recorder_, player_, mixer_, voice, music, clipStart, clipEnd, limitMs};
    }

    // Files in the test's folder besides the sources it loaded from there: the mix writes none.
    QStringList OtherFiles() const {
        QStringList files = QDir(dir_.path()).entryList(QDir::Files);
        files.removeIf([](const QString& name) { return name.startsWith("voice") || name.startsWith("song"); });
        return files;
    }

    QTemporaryDir dir_;
    AudioHub hub_{std::make_unique<VirtualDevice>()};
    AudioEditor recorder_{hub_};
    AudioEditor player_{hub_};
    AudioEditor mixer_{hub_};
    // Written by PlainSum alone. Neither name begins with "voice" or "song", so a test has to
    // check OtherFiles before it calls PlainSum.
    std::string temp1_;
    std::string temp2_;
};

// An expected level of 0 differs from -1: the source is silent but still takes part and counts for
// the length. In VoiceAtZeroStillCounts the 1700 ms voice at level 0 makes the mix 1700 ms long,
// over a clip of 800 ms.
struct MixCase {
    const char* name;
    int32_t voiceMs;  // 0: nothing recorded (row 1 empty)
    bool voiceOn;
    int32_t volume1;
    int32_t songMs;  // 0: no music opened (row 2 empty)
    int32_t clipStartMs;
    int32_t clipEndMs;
    bool musicOn;
    int32_t volume2;
    int32_t expectVoiceLevel;  // -1: left out
    int32_t expectMusicLevel;
};

// Volumes as the knobs give them: 65535 at start, 50 steps of 1310 at the right end.
constexpr MixCase kCases[] = {
    {"VoiceOnly", 1200, true, 65535, 0, 0, 0, true, 65535, 100, -1},
    {"ClipOnly", 0, true, 65535, 2000, 300, 1500, true, 65535, -1, 100},
    {"BothAtFull", 900, true, 65535, 2000, 500, 1400, true, 65535, 100, 100},
    {"BothMuted", 900, false, 65535, 2000, 0, 1000, false, 65535, -1, -1},
    {"VoiceLongerThanClip", 1500, true, 65500, 2000, 200, 900, true, 32767, 99, 49},
    {"VoiceShorterThanClip", 400, true, 1310, 2000, 100, 1600, true, 0, 1, 0},
    {"VoiceAtZeroStillCounts", 1700, true, 0, 2000, 0, 800, true, 65500, 0, 99},
    {"MusicMutedVoiceStays", 600, true, 32767, 2000, 0, 1800, false, 65535, 49, -1},
};

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class MixBuilderCases : public MixBuilderTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixBuilderCases, MixHoldsTheSourcesAtTheirLevels) {
    const MixCase& c = GetParam();
    const bool voiceReady = c.voiceMs > 0;
    const bool musicReady = c.songMs > 0;
    if (voiceReady) LoadInto(recorder_, "voice.wav", Constant(FramesOfMs(c.voiceMs), kVoiceValue));
    // These values stand for a case without music: an empty clip and a limit far above the longest
    // voice in the table, 1700 ms. With music the limit becomes the clip's own length.
    int32_t clipStart = 0, clipEnd = 0, limitMs = 30000;
    if (musicReady) {
        LoadInto(player_, "song.wav", Ramp(FramesOfMs(c.songMs)));
        clipStart = player_.Position.MsToSamples(c.clipStartMs);
        clipEnd = player_.Position.MsToSamples(c.clipEndMs);
        limitMs = player_.Position.SamplesToMs(clipEnd - clipStart);
    }
    // A mix left over from an earlier build must vanish.
    mixer_.Effects.InsertSilence(5000);

    const MixOutcome outcome =
        BuildMixInto(Inputs(MixSource{voiceReady, c.voiceOn, c.volume1, 65535},
                            MixSource{musicReady, c.musicOn, c.volume2, 65535}, clipStart, clipEnd, limitMs));

    EXPECT_EQ(outcome.voiceLevel, c.expectVoiceLevel);
    EXPECT_EQ(outcome.musicLevel, c.expectMusicLevel);
    const bool voiceIn = c.expectVoiceLevel >= 0;
    const bool musicIn = c.expectMusicLevel >= 0;
    const int64_t voiceFrames = voiceIn ? recorder_.Position.Length() : 0;
    const int64_t clipFrames = musicIn ? clipEnd - clipStart : 0;
    // The length is expected in whole milliseconds, the longer source deciding, and is then turned
    // back into frames. A 400 ms voice with a 1500 ms clip gives 1500.
    int32_t expectMs = voiceIn ? recorder_.Position.SamplesToMs(recorder_.Position.Length()) : 0;
    if (musicIn) expectMs = std::max(expectMs, player_.Position.SamplesToMs(clipEnd - clipStart));
    EXPECT_EQ(outcome.mixLengthMs, expectMs);
    ASSERT_EQ(mixer_.Position.Length(), mixer_.Position.MsToSamples(expectMs));
    EXPECT_EQ(mixer_.Position.PlayPosition(), 0);
    EXPECT_TRUE(OtherFiles().isEmpty()) << OtherFiles().join(' ').toStdString();
    // The build has to leave the clip selected in the player, which the processed clip test checks
    // as well.
    if (musicIn) {
        EXPECT_EQ(player_.Position.SelectionStart(), clipStart);
        EXPECT_EQ(player_.Position.SelectionEnd(), clipEnd);
    }

    const PcmBuffer& mix = mixer_.Content();
    ASSERT_EQ(mix.sampleRate, kRate);
    ASSERT_EQ(mix.channels, 2);
    int mismatches = 0;
    // The count is tested once a frame, so a mix that is wrong throughout reports at most six
    // samples instead of thousands.
    for (int64_t f = 0; f < mix.frames() && mismatches < 5; ++f) {
        for (int ch = 0; ch < 2; ++ch) {
            // Each source adds its share only up to its own end. With VoiceLongerThanClip and a
            // clipStart of 8820, frame 0 of channel 0 expects 8000 * 0.99 + 8200 * 0.49 = 7920 +
            // 4018 = 11938; after the clip's last frame only the 7920 remain.
            double expected = 0;
            if (f < voiceFrames) expected += kVoiceValue * c.expectVoiceLevel / 100.0;
            if (f < clipFrames) expected += MusicValue(clipStart + f, ch) * c.expectMusicLevel / 100.0;
            const int actual = mix.samples[size_t(f * 2 + ch)];
            // The expected value keeps its fraction while the mix holds whole samples, so a
            // difference of up to one unit passes.
            if (std::abs(actual - expected) > 1.0) {
                ADD_FAILURE() << "frame " << f << " channel " << ch << ": " << actual << ", expected " << expected;
                ++mismatches;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MixBuilderCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

// The clip is cut in the song's own frames and measured in the mix's: 1500 ms are 33075 frames at
// 22050 Hz and have to become 66150 at 44100 Hz.
TEST_F(MixBuilderTest, MusicAtAnotherRateKeepsItsLengthInMilliseconds) {
    PcmBuffer song;
    song.sampleRate = 22050;
    song.channels = 1;
    song.samples.assign(size_t{22050} * 2, 5000);  // two seconds
    LoadInto(player_, "song22.wav", song);
    const int32_t clipEnd = player_.Position.MsToSamples(1500);

    const MixOutcome outcome = BuildMixInto(Inputs(MixSource{}, MixSource{true, true, 65535, 65535}, 0, clipEnd, 1500));

    EXPECT_EQ(outcome.mixLengthMs, 1500);
    EXPECT_EQ(mixer_.Position.Length(), FramesOfMs(1500));
    const PcmBuffer& mix = mixer_.Content();
    // Away from the edges the resampled constant stays the constant.
    for (int64_t f = 1000; f < mix.frames() - 1000; f += 997) EXPECT_NEAR(mix.samples[size_t(f * 2)], 5000, 2);
}

// The second build starts with 500 ms still in the mixer and has no source taking part, as the
// voice is recorded but muted. It has to empty the mixer, not return early and leave the old mix
// there.
TEST_F(MixBuilderTest, ASourceLeftOutLeavesNothingOfAnEarlierMix) {
    LoadInto(recorder_, "voice.wav", Constant(FramesOfMs(500), kVoiceValue));
    BuildMixInto(Inputs(MixSource{true, true, 65535, 65535}, MixSource{}, 0, 0, 30000));
    ASSERT_EQ(mixer_.Position.Length(), FramesOfMs(500));

    const MixOutcome outcome = BuildMixInto(Inputs(MixSource{true, false, 65535, 65535}, MixSource{}, 0, 0, 30000));

    EXPECT_EQ(outcome.mixLengthMs, 0);
    EXPECT_EQ(mixer_.Position.Length(), 0);
}

TEST_F(MixBuilderTest, ABuildOverTheMemoryBudgetFailsBeforeTheMixerIsTouched) {
    LoadInto(recorder_, "voice.wav", Constant(FramesOfMs(300), kVoiceValue));
    MixInputs in = Inputs(MixSource{true, true, 65535, 65535}, MixSource{}, 0, 0, 30000);
    BuildMixInto(in);
    // A copy, not a reference: it is compared after the refused build, when a reference would only
    // show the mixer's current content against itself.
    const PcmBuffer before = mixer_.Content();
    // 300 ms of stereo mix and its limiter's gains take about 80 kB.
    in.memoryBudgetBytes = 64 * 1024;

    // Caught by hand because the kind of the error matters: it must be OutOfMemory, which
    // EXPECT_THROW could not tell from another AudioError.
    try {
        BuildMixInto(in);
        ADD_FAILURE() << "built over the budget";
    } catch (const AudioError& e) {
        EXPECT_EQ(e.Kind(), ErrorKind::OutOfMemory) << e.what();
    }
    EXPECT_EQ(mixer_.Content().samples, before.samples);
    // The same inputs pass with twice the budget, which shows that the budget alone made the build
    // fail. The samples of 13230 stereo frames take 52920 bytes and would fit into 64 kB; the
    // working memory beside them does not.
    in.memoryBudgetBytes = 128 * 1024;
    EXPECT_NO_THROW(BuildMixInto(in));
    EXPECT_GT(MixMemoryBudget(), int64_t{64} << 20);
}

// ---- The limiter, the loudness target and the processed clip ----

constexpr double kTwoPi = 6.283185307179586;

// Both channels carry the same sine. The amplitude is a fraction of full scale, 1.0 reaching
// 32767, and must not exceed 1, or the cast to 16 bits would overflow. The phase is in radians and
// keeps two tones from starting in step.
PcmBuffer Tone(int64_t frames, double hz, double amplitude, double phase = 0) {
    PcmBuffer pcm;
    pcm.samples.resize(size_t(frames * 2));
    for (int64_t f = 0; f < frames; ++f) {
        const double v = std::nearbyint(amplitude * 32767.0 * std::sin(kTwoPi * hz * double(f) / kRate + phase));
        pcm.samples[size_t(f * 2)] = pcm.samples[size_t(f * 2 + 1)] = int16_t(v);
    }
    return pcm;
}

// The peak is that of the louder channel; the loudness is integrated over the whole buffer.
struct Meter {
    double truePeakDbtp;
    double lufs;
};

// libebur128 as an independent meter of the mixer's content.
Meter Measure(const PcmBuffer& pcm) {
    // ebur128_destroy takes the address of the state pointer, hence the lambda as deleter. The two
    // mode flags are what the loudness and true peak queries below depend on.
    std::unique_ptr<ebur128_state, void (*)(ebur128_state*)> meter(
        ebur128_init(unsigned(pcm.channels), unsigned(pcm.sampleRate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [](ebur128_state* s) { ebur128_destroy(&s); });
    ebur128_add_frames_short(meter.get(), pcm.samples.data(), size_t(pcm.frames()));
    double top = 0, peak = 0, lufs = 0;
    for (int c = 0; c < pcm.channels; ++c) {
        ebur128_true_peak(meter.get(), unsigned(c), &peak);
        top = std::max(top, peak);
    }
    ebur128_loudness_global(meter.get(), &lufs);
    // The library gives the peak as a linear factor with 1.0 as full scale, so about 0.891 turns
    // into -1 dBTP. A silent buffer gives minus infinity.
    return {20.0 * std::log10(top), lufs};
}

// Load has to run before Both and PlainSum: they take the clip's end from clipEnd_, which is 0
// until then.
class MixMasteringTest : public MixBuilderTest {
protected:
    // The voice and a 3-second song loaded; the clip is the whole song.
    void Load(const PcmBuffer& voice, const PcmBuffer& song) {
        LoadInto(recorder_, "voice.wav", voice);
        LoadInto(player_, "song.wav", song);
        clipEnd_ = player_.Position.Length();
    }
    // Percentages go in as knob volumes and come back out of MixLevel unchanged, which
    // MixLevelTest checks for 0 to 100. That lets PlainSum use the same numbers directly.
    MixInputs Both(int32_t voicePercent, int32_t musicPercent) {
        return Inputs(MixSource{true, true, VolumeForPercent(voicePercent), 65535},
                      MixSource{true, true, VolumeForPercent(musicPercent), 65535}, 0, clipEnd_,
                      player_.Position.SamplesToMs(clipEnd_));
    }
    // The plain sum as the editor makes it: the voice (the take, or the one given) and the clip mixed onto
    // silence from files.
    PcmBuffer PlainSum(int32_t voicePercent, int32_t musicPercent, const PcmBuffer* voice = nullptr) {
        // A voice given here must be as long as the take, because the selection below is sized
        // from the recorder and not from this buffer.
        const PcmBuffer& voiceSamples = voice != nullptr ? *voice : recorder_.Content();
        EncodeFile(temp1_, voiceSamples, 0, voiceSamples.frames(), FileFormat::Wav);
        EncodeFile(temp2_, player_.Content(), 0, clipEnd_, FileFormat::Wav);
        // An editor of its own, so that the mix under test stays in mixer_ for the comparison.
        AudioEditor reference(hub_);
        reference.NewFile(kRate, 2);
        reference.Position.Select(0, std::max(recorder_.Position.Length(), clipEnd_));
        reference.MixFromFile(100.0, temp1_, voicePercent);
        reference.Position.Select(0, clipEnd_);
        reference.MixFromFile(100.0, temp2_, musicPercent);
        return reference.Content();
    }
    int32_t clipEnd_ = 0;
};

TEST_F(MixMasteringTest, FullScaleVoiceOverFullScaleClipStaysUnderMinusOneDbtp) {
    Load(Tone(FramesOfMs(3000), 440, 1.0), Tone(FramesOfMs(3000), 330, 1.0, 0.7));

    const MixOutcome outcome = BuildMixInto(Both(100, 100));

    const PcmBuffer& mix = mixer_.Content();
    ASSERT_EQ(mix.frames(), FramesOfMs(3000));
    // Two full-scale tones of different pitch add up to nearly twice full scale again and again,
    // so the limiter has to be at work in more than half of the frames.
    EXPECT_GT(outcome.limitedFrames, mix.frames() / 2);
    EXPECT_LE(Measure(mix).truePeakDbtp, -1.0);
    // Samples at either end of the 16-bit range would mean that the sum was clipped instead of
    // turned down.
    for (int16_t v : mix.samples) ASSERT_TRUE(v < 32767 && v > -32768) << v;
    // Turned down, not silenced: the mix stays close under the ceiling.
    EXPECT_GT(Measure(mix).truePeakDbtp, -3.0);
    // Made in memory: no file carried the limited mix.
    EXPECT_TRUE(OtherFiles().isEmpty()) << OtherFiles().join(' ').toStdString();
}

TEST_F(MixMasteringTest, AQuietMixIsThePlainSumBitForBit) {
    // Peaks at about -2.5 dBTP at 100% + 90%: under the ceiling everywhere.
    const struct { int32_t voicePercent, musicPercent; } levels[] = {{100, 90}, {73, 41}};
    // At 100% and 90% the amplitudes add up to at most 0.4 + 0.9 * 0.37 = 0.733 of full scale,
    // below the ceiling of about 0.891, so the limiter has no reason to act.
    Load(Tone(FramesOfMs(2000), 440, 0.4), Tone(FramesOfMs(3000), 331, 0.37, 0.3));
    for (const auto& l : levels) {
        const MixOutcome outcome = BuildMixInto(Both(l.voicePercent, l.musicPercent));
        EXPECT_EQ(outcome.limitedFrames, 0);
        // Confirms that the case really lies under the ceiling; only then must the mix equal the
        // plain sum exactly.
        ASSERT_LT(Measure(mixer_.Content()).truePeakDbtp, -1.5);
        EXPECT_EQ(mixer_.Content().samples, PlainSum(l.voicePercent, l.musicPercent).samples) << l.voicePercent;
    }
}

// The voice of the mix carries the reverb the monitor played (the same code, offline); the take itself stays dry.
TEST_F(MixMasteringTest, TheVoiceTakesTheMonitorsReverbAndTheTakeStaysDry) {
    Load(Tone(FramesOfMs(2000), 440, 0.4), Tone(FramesOfMs(3000), 331, 0.37, 0.3));
    const PcmBuffer dryTake = recorder_.Content();
    MixInputs inputs = Both(100, 90);
    inputs.voiceReverb = ReverbAmount::kHall;
    BuildMixInto(inputs);
    PcmBuffer reverberated = dryTake;
    VoiceReverb::ApplyTo(reverberated, ReverbAmount::kHall);
    // Without an audible change from the reverb, the comparisons below would pass even if the mix
    // ignored it.
    ASSERT_NE(reverberated.samples, dryTake.samples);
    EXPECT_EQ(recorder_.Content().samples, dryTake.samples) << "the take stays dry";
    EXPECT_EQ(mixer_.Content().frames(), FramesOfMs(3000));
    EXPECT_EQ(mixer_.Content().samples, PlainSum(100, 90, &reverberated).samples)
        << "the voice went into the mix with the reverb";
    EXPECT_NE(mixer_.Content().samples, PlainSum(100, 90).samples);
}

// A voice effect that halves the voice and reports a latency it keeps: the mix takes the latency off.
class LateHalf final : public VoiceEffect {
public:
    explicit LateHalf(int64_t latency) : line_(size_t(latency), 0.0f) {}
    void Process(const float* mono, float* out, int64_t frames) noexcept override {
        for (int64_t f = 0; f < frames; ++f) {
            // The halved sample trades places with the oldest one in the ring. With a latency of 2
            // the inputs a, b, c come out as 0, 0, a/2. Ring and position carry over between
            // calls, so the block size makes no difference. With no latency the ring is empty, and
            // the check avoids a modulo by zero.
            float v = mono[f] * 0.5f;
            if (!line_.empty()) {
                std::swap(v, line_[at_]);
                at_ = (at_ + 1) % line_.size();
            }
            out[2 * f] = out[2 * f + 1] = v;
        }
    }
    // Taken from the ring's size, so the reported latency is exactly the delay applied.
    int64_t LatencyFrames() const noexcept override { return int64_t(line_.size()); }

private:
    std::vector<float> line_;
    size_t at_ = 0;
};

// The voice effect the monitor runs goes on the mix's voice in the reverb's place, in time with the music
// whatever latency the chain reports, and the take stays as it was.
TEST_F(MixMasteringTest, TheVoiceTakesTheMonitorsEffectInTimeAndTheTakeStaysDry) {
    Load(Tone(FramesOfMs(2000), 440, 0.4), Tone(FramesOfMs(3000), 331, 0.37, 0.3));
    const PcmBuffer dryTake = recorder_.Content();
    PcmBuffer halved = dryTake;
    // The same float steps as LateHalf, then rounding with halves away from zero: 101 gives 50.5
    // and becomes 51, -101 becomes -51.
    for (int16_t& v : halved.samples) v = int16_t(std::lround(float(v) / 32768.0f * 0.5f * 32768.0f));
    // The expected mix is the same for all four latencies. A delay left in would shift the voice
    // against the music, and too much taken off would shift it the other way.
    for (const int64_t latency : {int64_t{0}, int64_t{1}, int64_t{777}, int64_t{5000}}) {
        SCOPED_TRACE(latency);
        int made = 0;
        MixInputs inputs = Both(100, 90);
        inputs.voiceReverb = ReverbAmount::kHall;  // the effect takes its place
        inputs.voiceEffect = [latency, &made](int rate) -> std::unique_ptr<VoiceEffect> {
            EXPECT_EQ(rate, kRate) << "made for the voice's rate";
            ++made;
            return std::make_unique<LateHalf>(latency);
        };
        BuildMixInto(inputs);
        // One build makes one effect; a second instance would start with an empty delay line in
        // the middle of the voice.
        EXPECT_EQ(made, 1);
        EXPECT_EQ(recorder_.Content().samples, dryTake.samples) << "the take stays dry";
        EXPECT_EQ(mixer_.Content().frames(), FramesOfMs(3000));
        EXPECT_EQ(mixer_.Content().samples, PlainSum(100, 90, &halved).samples) << "the voice halved, in time";
    }
}

TEST_F(MixMasteringTest, OneLoudMomentIsLimitedAndTheRestStaysThePlainSum) {
    // A quiet voice with a shout in its middle second over a quiet song.
    PcmBuffer voice = Tone(FramesOfMs(6000), 440, 0.3);
    const PcmBuffer shout = Tone(FramesOfMs(1000), 440, 1.0);
    // Offsets into the samples count both channels: 2000 ms are 88200 frames and 176400 samples.
    // Around the shout the amplitudes add up to at most 0.6; within it they reach 1.3 and call for
    // the limiter.
    std::copy(shout.samples.begin(), shout.samples.end(), voice.samples.begin() + FramesOfMs(2000) * 2);
    Load(voice, Tone(FramesOfMs(6000), 220, 0.3));

    const MixOutcome outcome = BuildMixInto(Both(100, 100));

    EXPECT_GT(outcome.limitedFrames, 0);
    EXPECT_LE(Measure(mixer_.Content()).truePeakDbtp, -1.0);
    const PcmBuffer plain = PlainSum(100, 100);
    const auto& mix = mixer_.Content().samples;
    ASSERT_EQ(mix.size(), plain.samples.size());
    // Before the shout's look-ahead and once the release has settled, sample for sample.
    const size_t before = size_t(FramesOfMs(2000 - 10) * 2), after = size_t(FramesOfMs(3000 + 2500) * 2);
    // The part compared ends 10 ms before the shout, since the limiter turns down ahead of a peak.
    // The second part begins 2.5 s after it, when the gain has to be back at exactly one.
    EXPECT_TRUE(std::equal(mix.begin(), mix.begin() + before, plain.samples.begin()));
    EXPECT_TRUE(std::equal(mix.begin() + after, mix.end(), plain.samples.begin() + after));
    EXPECT_NE(mix, plain.samples);
}

TEST_F(MixMasteringTest, ALoudnessTargetIsMetUnderTheCeiling) {
    Load(Tone(FramesOfMs(3000), 440, 0.05), Tone(FramesOfMs(3000), 220, 0.08));
    // Both targets run over the same sources, the second build replacing the first. The meter has
    // to find the mix within 0.5 of the target, and the loudness the build reports has to agree
    // with the meter more closely, within 0.1.
    for (double target : {-14.0, -20.0}) {
        MixInputs in = Both(100, 100);
        in.loudnessLufs = target;
        const MixOutcome outcome = BuildMixInto(in);
        const Meter m = Measure(mixer_.Content());
        EXPECT_NEAR(m.lufs, target, 0.5);
        EXPECT_LE(m.truePeakDbtp, -1.0);
        ASSERT_TRUE(outcome.loudnessLufs.has_value());
        EXPECT_NEAR(*outcome.loudnessLufs, m.lufs, 0.1);
    }
}

TEST_F(MixMasteringTest, AProcessedClipTakesThePlaceOfTheSelection) {
    // The song is a ramp and the processed clip a tone, so a mix that still read the selection
    // would differ at once. The voice is loaded but left out of the inputs, which makes the mix
    // equal to the processed clip alone.
    Load(Tone(FramesOfMs(1000), 440, 0.2), Ramp(FramesOfMs(3000)));
    const int32_t clipStart = player_.Position.MsToSamples(500), clipEnd = player_.Position.MsToSamples(2500);
    auto processed = std::make_shared<PcmBuffer>(Tone(clipEnd - clipStart, 700, 0.25));
    MixInputs in = Inputs(MixSource{}, MixSource{true, true, 65535, 65535}, clipStart, clipEnd, 2000);
    in.processedClip = processed;

    const MixOutcome outcome = BuildMixInto(in);

    EXPECT_EQ(outcome.mixLengthMs, 2000);
    EXPECT_EQ(mixer_.Content().samples, processed->samples);
    EXPECT_EQ(player_.Position.SelectionStart(), clipStart);
    EXPECT_EQ(player_.Position.SelectionEnd(), clipEnd);

    // A render of another clip (the knobs moved since) is refused, not mixed out of line.
    in.processedClip = std::make_shared<PcmBuffer>(Tone(clipEnd - clipStart - 1, 700, 0.25));
    // The render is one frame short, 88199 frames for a clip of 88200, which is enough for the
    // build to throw.
    EXPECT_THROW(BuildMixInto(in), AudioError);
}

// ---- The streamed mix (sonavel-mix) against the studio's ----

// Frames in memory as a source of the streamed mix, counted as the studio counts the voice (all of
// it) or the clip (what its milliseconds hold).
class MemorySource : public MixStreamSource {
public:
    // Holds the buffer by reference, so it must outlive the source. from and frames count frames,
    // not samples.
    MemorySource(const PcmBuffer& pcm, int64_t from, int64_t frames, bool isClip)
        : pcm_(pcm), at_(from), end_(from + frames), frames_(frames), isClip_(isClip) {}
    int64_t Read(int16_t* out, int64_t maxFrames) override {
        // Odd pieces, as a decoder gives them.
        const int64_t n = std::min({maxFrames, end_ - at_, int64_t(1153)});
        std::copy_n(pcm_.samples.begin() + at_ * 2, n * 2, out);
        at_ += n;
        return n;
    }
    int32_t LengthMs() const override { return int32_t(frames_ * 1000 / kRate); }
    // A clip is cut to what its whole milliseconds hold: 132212 frames count as 2998 ms, these
    // hold 132211 frames, and the last one is dropped. A voice keeps all its frames.
    int64_t MixFrames() const override { return isClip_ ? std::min(FramesOfMs(LengthMs()), frames_) : frames_; }

private:
    const PcmBuffer& pcm_;
    int64_t at_, end_, frames_;
    bool isClip_;
};

TEST_F(MixMasteringTest, TheStreamedMixIsTheStudiosMixBitForBit) {
    PcmBuffer shouted = Tone(FramesOfMs(6000), 440, 0.3);
    const PcmBuffer shout = Tone(FramesOfMs(1000), 440, 1.0);
    std::copy(shout.samples.begin(), shout.samples.end(), shouted.samples.begin() + FramesOfMs(2000) * 2);
    const struct {
        const char* name;
        PcmBuffer voice, song;
        int32_t clipStartMs, clipEndMs, voicePercent, musicPercent;
        std::optional<double> lufs;
    } cases[] = {
        {"quiet: the plain sum", Tone(FramesOfMs(2000), 440, 0.4), Tone(FramesOfMs(3000), 331, 0.37, 0.3), 0, 3000, 100,
         90, std::nullopt},
        {"full scale over full scale", Tone(FramesOfMs(3000), 440, 1.0), Tone(FramesOfMs(4000), 330, 1.0, 0.7), 500,
         2500, 100, 100, std::nullopt},
        {"one shout, voice longer than the clip", shouted, Ramp(FramesOfMs(5000)), 1003, 4001, 37, 83, std::nullopt},
        {"a loudness target over two halves", Tone(FramesOfMs(21000), 440, 0.05), Tone(FramesOfMs(22500), 220, 0.08), 0,
         22500, 100, 100, -14.0},
        {"a loud target the limiter holds back", Tone(FramesOfMs(2500), 440, 0.5), Tone(FramesOfMs(3000), 220, 0.5), 0,
         3000, 100, 100, -6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.voice, c.song);
        const int32_t clipStart = player_.Position.MsToSamples(c.clipStartMs);
        const int32_t clipEnd = player_.Position.MsToSamples(c.clipEndMs);
        MixInputs in =
            Inputs(MixSource{true, true, VolumeForPercent(c.voicePercent), 65535},
                   MixSource{true, true, VolumeForPercent(c.musicPercent), 65535}, clipStart, clipEnd,
                   std::max(c.clipEndMs - c.clipStartMs, recorder_.Position.SamplesToMs(recorder_.Position.Length())));
        in.loudnessLufs = c.lufs;
        const MixOutcome studio = BuildMixInto(in);

        // The voice stands first and the clip second, as StreamMix expects. Each call of open
        // makes a new source at the first frame, since the mix may read its sources in more than
        // one pass.
        const std::vector<StreamedPart> parts = {
            {[&] { return std::make_unique<MemorySource>(c.voice, 0, c.voice.frames(), false); }, c.voicePercent},
            {[&] { return std::make_unique<MemorySource>(c.song, clipStart, clipEnd - clipStart, true); },
             c.musicPercent},
        };
        StreamedMixSettings settings;
        settings.loudnessLufs = c.lufs;
        settings.stagingFolder = dir_.path().toStdString();
        std::vector<int16_t> written;
        const StreamedMixOutcome streamed = StreamMix(parts, settings, [&](const PullFrames& pull) {
            // StreamMix may call write a second time with the plain sum. Without clearing, that
            // output would be appended to the first one.
            written.clear();
            std::vector<int16_t> block(2 * 777);
            while (const int64_t n = pull(block.data(), 777))
                written.insert(written.end(), block.begin(), block.begin() + n * 2);
        });

        // Compared sample for sample with the studio's mix, limiter and loudness gain included, so
        // a change to one of the two paths has to be made in the other as well.
        EXPECT_EQ(written, mixer_.Content().samples);
        EXPECT_EQ(streamed.frames, mixer_.Content().frames());
        EXPECT_EQ(streamed.mixLengthMs, studio.mixLengthMs);
        EXPECT_EQ(streamed.limitedFrames, studio.limitedFrames);
        // Exact equality, with no tolerance: both paths have to measure the same value, and
        // without a target both stay empty.
        EXPECT_EQ(streamed.loudnessLufs, studio.loudnessLufs);
    }
}

TEST(MixLevelTest, WholePercentagesOfTheScale) {
    const struct {
        int32_t volume, max, percent;
    } table[] = {{65535, 65535, 100}, {65500, 65535, 99}, {32767, 65535, 49}, {1310, 65535, 1}, {0, 65535, 0}};
    // The level is rounded down: 65500 of 65535 is 99.95% and gives 99, and 1310 is just under 2%
    // and gives 1.
    for (const auto& row : table) EXPECT_EQ(MixLevel(row.volume, row.max), row.percent) << row.volume;
    // As MixLevel rounds down, VolumeForPercent has to land at or just above each step: for 1% a
    // volume of 655 would fall to 0, while 656 gives 1.
    for (int p = 0; p <= 100; ++p) EXPECT_EQ(MixLevel(VolumeForPercent(p), 65535), p) << p;
}

}  // namespace
}  // namespace sonavel
