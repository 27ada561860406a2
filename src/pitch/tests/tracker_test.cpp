// The tracker on generated voices of known pitch: accuracy, voicing, music leaking in, and the
// streaming contract (same frames whatever the blocks, bounded delay, no allocation per block).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "pitch/PitchTracker.h"
#include "pitch/PlainYin.h"
#include "pitch/VoiceSynth.h"

namespace {

using namespace sonavel::pitch;
using synth::Scene;
using synth::SungNote;

// Allocations made on this thread while counting is on: pushing audio must make none.
thread_local bool g_countAllocations = false;
// Atomic because the replaced operators below can run on several threads at once, though a thread
// adds to it only while its own flag above is set. The test that reads it zeroes it first.
std::atomic<int> g_allocations{0};

}  // namespace

// Every plain form of new and delete is replaced together, so that each block is freed by the
// allocator that made it (the aligned forms stay the library's, pairs of their own).
namespace {
// Shared by the four replaced forms of new. It reports failure as null and leaves it to each
// caller to throw or to pass the null on. It must not itself use new, which would lead straight
// back here.
void* CountedAllocation(size_t size) noexcept {
    if (g_countAllocations) ++g_allocations;
    // malloc(0) may return null, which the callers would take for running out of memory, while new
    // of zero bytes has to give a real pointer. Asking for one byte avoids that.
    return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    if (void* p = CountedAllocation(size)) return p;
    throw std::bad_alloc();
}
// The nothrow forms hand a null straight back, where the two forms above turn it into
// std::bad_alloc.
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms ignore the size, since free needs only the pointer. They are replaced too
// because the compiler may choose them for an ordinary delete, and the block came from malloc.
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Keeps the frames in the order the tracker hands them over, during Push as well as Finish, so a
// test can look at the trace between two pushes.
class CollectSink : public PitchFrameSink {
public:
    // The reserve matters to the allocation test: as long as the frames stay within it, push_back
    // does not grow the vector and adds nothing to the count.
    explicit CollectSink(size_t reserve) { trace.frames.reserve(reserve); }
    void OnFrame(const PitchFrame& frame) override { trace.frames.push_back(frame); }
    PitchTrace trace;
};

// Runs a whole take through a new tracker as one single block. The streaming test uses this result
// as the reference for its small blocks.
PitchTrace Track(const synth::Take& take, int rate, bool withMusic) {
    TrackerSettings settings;
    settings.withMusic = withMusic;
    PitchTracker tracker(rate, settings);
    // Room for a hundred frames per second of audio, plus a few to spare: 70,560 samples at 44,100
    // Hz are 1.6 s, so 160 + 8.
    CollectSink sink(take.take.size() * 100 / size_t(rate) + 8);
    tracker.Push(take.take.data(), withMusic ? take.music.data() : nullptr, int64_t(take.take.size()), sink);
    // The tracker holds frames back by its latency, so without Finish the trace would end short of
    // the take and its length would not match the truth.
    tracker.Finish(sink);
    // The move is spelled out because a member of a local object is not moved on return by itself;
    // the frames would be copied.
    return std::move(sink.trace);
}

// One generated scene and the bounds its trace must keep. The two minimums are checked only if the
// scene has sung frames, and the maximum only if it has unsung ones, so a scene without a voice
// can leave the minimums at 0.
struct VoiceCase {
    std::string name;
    Scene scene;
    bool withMusic;
    double minRawPitch;     // share of the sung frames called voiced and within 50 cents
    double minRecall;       // share of the sung frames called voiced
    double maxFalseAlarms;  // share of the unsung frames called voiced
    // When set, a plain YIN calls at least this much more of the unsung frames voiced.
    double plainYinFalseAlarmsAbove = 0;
};

// The length is given apart from the notes so that a scene can rest before and after them. A note
// at 200 ms lasting 1200 in a scene of 1600 leaves 200 ms unsung at each end, which is where false
// alarms are measured.
Scene Sung(std::vector<SungNote> notes, double lengthMs, int rate = 44100) {
    Scene s;
    s.sampleRate = rate;
    s.notes = std::move(notes);
    s.lengthMs = lengthMs;
    return s;
}

std::vector<VoiceCase> VoiceCases() {
    std::vector<VoiceCase> cases;
    cases.push_back({"steady A3", Sung({{200, 1200, 57}}, 1600), false, 0.98, 0.98, 0.0});
    cases.push_back({"steady low C2", Sung({{200, 1200, 36.3}}, 1600), false, 0.95, 0.95, 0.0});
    cases.push_back({"steady high C6", Sung({{200, 1200, 84}}, 1600), false, 0.95, 0.95, 0.0});
    cases.push_back({"steady at 48 kHz", Sung({{200, 1200, 64}}, 1600, 48000), false, 0.98, 0.98, 0.0});
    cases.push_back({"steady at 16 kHz", Sung({{200, 1200, 52}}, 1600, 16000), false, 0.98, 0.98, 0.0});
    cases.push_back({"steady at 8 kHz", Sung({{200, 1200, 60}}, 1600, 8000), false, 0.95, 0.95, 0.0});
    SungNote vibrato{200, 2000, 64, 50, 5.5};
    cases.push_back({"vibrato 50 cents at 5.5 Hz", Sung({vibrato}, 2400), false, 0.97, 0.97, 0.0});
    SungNote fastVibrato{200, 2000, 45, 50, 6.0};
    cases.push_back({"low vibrato at 6 Hz", Sung({fastVibrato}, 2400), false, 0.95, 0.95, 0.0});
    // The glide covers 55 to 67, twelve semitones, within the first 800 ms of a note of 1000, so
    // the pitch moves for most of the note.
    SungNote glide{200, 1000, 67, 0, 5.5, 800, 55};
    cases.push_back({"glide up an octave", Sung({glide}, 1400), false, 0.95, 0.95, 0.0});
    // Each note starts exactly where the one before ends (200 + 600 = 800), so the octave leap
    // comes with no rest between.
    cases.push_back(
        {"octave jump legato", Sung({{200, 600, 57}, {800, 600, 69}, {1400, 600, 57}}, 2200), false, 0.95, 0.95, 0.0});
    cases.push_back({"note changes with gaps",
                     Sung({{100, 400, 60}, {600, 300, 64}, {1000, 500, 67}, {1600, 400, 72}}, 2200), false, 0.95, 0.95,
                     0.0});
    Scene silence = Sung({}, 1500);
    cases.push_back({"silence", silence, false, 0, 0, 0.0});
    // With no notes every frame is unsung. At one frame per 10 ms the 2000 ms give 200 frames, so
    // a bound of 0.02 lets at most 4 of them be called voiced.
    Scene noise = Sung({}, 2000);
    noise.roomNoiseDb = 0;  // room noise as loud as a voice would be
    cases.push_back({"noise only", noise, false, 0, 0, 0.02});
    Scene breath = Sung({}, 2000);
    breath.breathDb = -3;
    breath.breathAtMs = {200, 900, 1500};
    cases.push_back({"breaths only", breath, false, 0, 0, 0.02});
    Scene music = Sung({{0, 3000, 60}}, 3000);
    music.musicOnly = true;
    music.bleedDb = -12;
    cases.push_back({"music only, known", music, true, 0, 0, 0.02, 0.2});
    for (uint32_t seed : {2u, 3u}) {
        // Copied from the music-only scene, so it stays without a voice. The comparison with plain
        // YIN is left at its default of 0 and therefore skipped for these seeds.
        Scene other = music;
        other.seed = seed;
        other.roomNoiseDb = -20;
        other.lengthMs = 4000;
        cases.push_back({"other music only, known, seed " + std::to_string(seed), other, true, 0, 0, 0.02});
    }
    Scene loudLeak = Sung({{500, 1200, 64, 50, 5.5}, {2200, 900, 59}}, 3500);
    loudLeak.bleedDb = -6;
    loudLeak.roomNoiseDb = -20;
    loudLeak.seed = 4;
    cases.push_back({"voice over a louder leak (-6 dB), known", loudLeak, true, 0.95, 0.95, 0.05});
    Scene sung = Sung({{300, 900, 62, 40, 5.5}, {1500, 700, 57}, {2200, 600, 69, 0, 5.5, 120, 64}}, 3200);
    sung.bleedDb = -12;
    sung.roomNoiseDb = -20;
    sung.breathDb = -10;
    sung.breathAtMs = {1220};
    cases.push_back({"voice with music leak, known", sung, true, 0.95, 0.95, 0.05});
    // The same scene as the case before, tracked further down without its music. The two differ
    // only in what the tracker is told, and the raw pitch asked for drops from 0.95 to 0.85.
    Scene unknown = sung;
    // The first note starts at 0, so there is no opening stretch of music alone from which the
    // tracker could learn the leak before the voice comes in.
    Scene early = Sung({{0, 1500, 60, 40, 5.0}, {1500, 1500, 55, 40, 5.0}}, 3000);
    early.bleedDb = -12;
    early.roomNoiseDb = -20;
    cases.push_back({"singing from the first moment, music known", early, true, 0.95, 0.95, 0.05});
    // Music known but none of it reaching the microphone (headphones), the voice never resting: the voice alone.
    Scene phones = Sung({{200, 1000, 62, 40, 5.5}, {1200, 1000, 57}, {2200, 1000, 69, 50, 6.0}}, 3400);
    phones.roomNoiseDb = -30;
    cases.push_back({"voice in headphones, music known, none leaking", phones, true, 0.95, 0.95, 0.05});
    // Without the music the tracker still holds the voice, only less firmly.
    cases.push_back({"voice with music leak, unknown", unknown, false, 0.85, 0.95, 0.05});
    return cases;
}

TEST(PitchTracker, FollowsGeneratedVoices) {
    for (const VoiceCase& c : VoiceCases()) {
        SCOPED_TRACE(c.name);
        const synth::Take take = synth::Render(c.scene);
        const PitchTrace trace = Track(take, c.scene.sampleRate, c.withMusic);
        // One frame for each entry of the truth, with times that step by the hop from 0. Measuring
        // compares the two, so a missing or shifted frame has to stop the case here rather than
        // show up as poor accuracy.
        ASSERT_EQ(trace.frames.size(), take.truthHz.size());
        for (size_t n = 0; n < trace.frames.size(); ++n) {
            ASSERT_EQ(trace.frames[n].timeMs, int64_t(n) * kHopMs);
        }
        const synth::Accuracy a = synth::Measure(take, trace);
        // Plain YIN gets the take alone, never the music. Its figures are printed for comparison
        // in each case, but bound only where the case sets a margin.
        const synth::Accuracy yin =
            synth::Measure(take, TracePlainYin(take.take.data(), int64_t(take.take.size()), c.scene.sampleRate));
        std::printf("%-34s raw %.3f recall %.3f false alarms %.3f | plain YIN %.3f %.3f %.3f\n", c.name.c_str(),
                    a.rawPitch, a.voicingRecall, a.falseAlarms, yin.rawPitch, yin.voicingRecall, yin.falseAlarms);
        if (a.voicedFrames > 0) {
            EXPECT_GE(a.rawPitch, c.minRawPitch);
            EXPECT_GE(a.voicingRecall, c.minRecall);
        }
        if (a.unvoicedFrames > 0) {
            EXPECT_LE(a.falseAlarms, c.maxFalseAlarms);
        }
        // Shows that the scene is hard enough to mean something: if the tracker calls 0.01 of the
        // unsung frames voiced, plain YIN must call at least 0.21 of them voiced.
        if (c.plainYinFalseAlarmsAbove > 0) {
            EXPECT_GE(yin.falseAlarms, a.falseAlarms + c.plainYinFalseAlarmsAbove);
        }
    }
}

// A take with everything in it, for the streaming checks.
synth::Take BusyTake(int rate = 44100) {
    // The first two notes join at 800 ms, the breath falls in the rest from 1300 to 1500, the last
    // note glides in, and 200 ms stay unsung at the end.
    Scene s = Sung({{100, 700, 60, 50, 5.5}, {800, 500, 67}, {1500, 900, 55, 0, 5.5, 150, 62}}, 2600, rate);
    s.bleedDb = -12;
    s.roomNoiseDb = -20;
    s.breathDb = -10;
    s.breathAtMs = {1300};
    return synth::Render(s);
}

// Hertz and probability are compared exactly, without a tolerance: block sizes must not change
// even the last bit of a result. The lengths are asserted first because the loop indexes both
// traces by the length of the first.
void ExpectSameFrames(const PitchTrace& a, const PitchTrace& b) {
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t n = 0; n < a.frames.size(); ++n) {
        EXPECT_EQ(a.frames[n].timeMs, b.frames[n].timeMs);
        EXPECT_EQ(a.frames[n].hz, b.frames[n].hz) << "frame " << n;
        EXPECT_EQ(a.frames[n].voicedProbability, b.frames[n].voicedProbability) << "frame " << n;
    }
}

TEST(PitchTracker, GivesTheSameFramesWhateverTheBlocksAndAfterAReset) {
    const synth::Take take = BusyTake();
    const PitchTrace whole = Track(take, 44100, true);
    TrackerSettings settings;
    settings.withMusic = true;
    PitchTracker tracker(44100, settings);
    // The second round uses the same tracker as the first, so whatever state survives Finish and
    // Reset would show as a difference from the whole take.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "random blocks" : "after a finished take and a reset");
        // A fixed seed makes a failure repeatable, and adding the round gives the second pass
        // different block sizes.
        std::mt19937 random(7 + round);
        std::uniform_int_distribution<int64_t> size(1, 3000);
        CollectSink sink(400);
        for (int64_t at = 0; at < int64_t(take.take.size());) {
            // The last block is cut to what is left, so the pushes add up to exactly the take.
            const int64_t n = std::min<int64_t>(size(random), int64_t(take.take.size()) - at);
            tracker.Push(take.take.data() + at, take.music.data() + at, n, sink);
            at += n;
        }
        tracker.Finish(sink);
        ExpectSameFrames(whole, sink.trace);
        if (round == 0) {
            // Half a take, dropped: a reset forgets it.
            tracker.Push(take.take.data(), take.music.data(), int64_t(take.take.size()) / 2, sink);
            // Needed before the next round, as the tracker has by now finished one take and been
            // fed half of another. The frames from that half went to this round's sink, which has
            // already been compared and is dropped.
            tracker.Reset();
        }
    }
}

TEST(PitchTracker, FramesComeOutWithinItsLatencyOfTheirAudio) {
    for (int rate : {8000, 16000, 44100, 48000}) {
        SCOPED_TRACE(rate);
        const synth::Take take = BusyTake(rate);
        PitchTracker tracker(rate);
        EXPECT_LE(tracker.LatencyMs(), 100);
        CollectSink sink(400);
        // Whole samples only: 44,100 / 200 gives 220, slightly under 5 ms. The time pushed is
        // therefore worked out below from the sample count and not from the number of blocks.
        const int64_t block = rate / 200;  // 5 ms
        for (int64_t at = 0; at + block <= int64_t(take.take.size()); at += block) {
            tracker.Push(take.take.data() + at, nullptr, block, sink);
            const double pushedMs = 1000.0 * double(at + block) / rate;
            // Until one latency's worth of audio is in, no frame is owed. After that the newest
            // frame may trail the audio by at most the latency: with 100 ms of it and 500 ms
            // pushed, a frame at 400 ms or later must be out.
            if (pushedMs < tracker.LatencyMs()) continue;
            ASSERT_FALSE(sink.trace.frames.empty()) << "after " << pushedMs << " ms";
            EXPECT_GE(double(sink.trace.frames.back().timeMs), pushedMs - tracker.LatencyMs())
                << "after " << pushedMs << " ms";
        }
    }
}

TEST(PitchTracker, PushingAllocatesNothing) {
    const synth::Take take = BusyTake();
    std::vector<int16_t> stereo(take.take.size() * 2), music(take.music.size());
    for (size_t i = 0; i < take.take.size(); ++i) {
        // Scaling 1.0 by 32768 gives a value one above what 16 bits can hold, so it is clamped
        // before the cast.
        stereo[2 * i] = stereo[2 * i + 1] = int16_t(std::clamp(take.take[i] * 32768.0f, -32768.0f, 32767.0f));
        music[i] = int16_t(std::clamp(take.music[i] * 32768.0f, -32768.0f, 32767.0f));
    }
    TrackerSettings settings;
    settings.withMusic = true;
    PitchTracker tracker(44100, settings);
    CollectSink sink(400);  // its storage is reserved: the sink allocates nothing either
    // Counting starts only after the take, the 16-bit copies, the tracker and the sink's storage
    // exist: building them may allocate, pushing may not.
    g_allocations = 0;
    g_countAllocations = true;
    {
        const std::vector<int> probe(16);  // the counter itself works
        // The vector of 16 ints makes one allocation, and 16 / 16 is the 1 expected. Using the
        // vector's size also keeps it in use. Without this check a counter that never counted
        // would pass the test.
        EXPECT_EQ(g_allocations.load(), int(probe.size() / 16));
    }
    // Clears the probe's allocation, and whatever the check itself may have made, before the
    // pushes are counted.
    g_allocations = 0;
    const int64_t frames = int64_t(take.take.size());
    // The first half goes in as floats in blocks of 512, the second as stereo 16-bit samples with
    // mono music in blocks of 2048, so both ways in are held to the same rule.
    for (int64_t at = 0; at < frames / 2; at += 512) {
        tracker.Push(take.take.data() + at, take.music.data() + at, 512, sink);
    }
    for (int64_t at = frames / 2; at + 2048 < frames; at += 2048) {
        tracker.PushPcm(stereo.data() + 2 * at, 2, music.data() + at, 1, 2048, sink);
    }
    // Switched off before the checks, so that nothing the test framework allocates is counted
    // against the tracker.
    g_countAllocations = false;
    EXPECT_EQ(g_allocations.load(), 0);
    // Proves the pushes did real work. The 2600 ms make 260 frames; without Finish up to 100 ms of
    // latency is missing, and less than 2048 samples (46 ms) may stay unpushed, which still leaves
    // well over 200.
    EXPECT_GT(sink.trace.frames.size(), 200u);
}

TEST(PitchTracker, TracesAWholeTakeWithMusicAtAnotherRate) {
    const synth::Take take = BusyTake();
    // Keeps every step-th sample and repeats it on each channel. The rate passed in has to match:
    // step 2 turns 44,100 Hz into 22,050 and keeps the duration.
    auto pcm = [](const std::vector<float>& mono, int rate, int channels, int step) {
        sonavel::PcmBuffer out;
        out.sampleRate = rate;
        out.channels = channels;
        for (size_t i = 0; i < mono.size(); i += size_t(step)) {
            const auto v = int16_t(std::clamp(mono[i] * 32768.0f, -32768.0f, 32767.0f));
            for (int c = 0; c < channels; ++c) out.samples.push_back(v);
        }
        return out;
    };
    const sonavel::PcmBuffer takePcm = pcm(take.take, 44100, 2, 1);
    const sonavel::PcmBuffer musicPcm = pcm(take.music, 22050, 2, 2);
    const synth::Accuracy a = synth::Measure(take, TracePitch(takePcm, &musicPcm));
    EXPECT_GE(a.rawPitch, 0.95);
    EXPECT_LE(a.falseAlarms, 0.05);
    EXPECT_TRUE(TracePitch(sonavel::PcmBuffer{44100, 1, {}}).frames.empty());
    // A rate this low is refused when the tracker is built, before audio is pushed.
    EXPECT_THROW(PitchTracker(4000), sonavel::AudioError);
}

// Speakers some way off: the music reaches the microphone later than it is lined up with the take. Found from
// the take, at the music's own rate and first frame, and the music then placed where it was heard; in headphones
// nothing is found. The music alone, placed so, passes for a voice no more than when it arrives in line.
TEST(PitchTracker, FindsHowLateTheTakeHearsItsMusic) {
    // Always stereo, with leadFrames of silence in front. The lead is counted at the output's own
    // rate, so 5000 frames at 22,050 Hz are about 227 ms of song before the take begins.
    auto pcm = [](const std::vector<float>& mono, int rate, int step, int64_t leadFrames) {
        sonavel::PcmBuffer out{rate, 2, std::vector<int16_t>(size_t(leadFrames) * 2, 0)};
        for (size_t i = 0; i < mono.size(); i += size_t(step)) {
            const auto v = int16_t(std::clamp(mono[i] * 32768.0f, -32768.0f, 32767.0f));
            out.samples.insert(out.samples.end(), 2, v);
        }
        return out;
    };
    const struct {
        const char* name;
        bool sung;
        double bleedDb;
        double lateMs;
        int musicRate;
        int64_t leadFrames;  // the music before the take's first frame
        double foundMs;      // -1: nothing found
    } cases[] = {
        {"in line", true, -6, 0, 44100, 0, 0},
        {"a metre off", true, -6, 3, 44100, 0, 3},
        {"four metres off, the music alone", false, -6, 12, 44100, 0, 12},
        {"across a hall, quieter", true, -12, 25, 44100, 0, 25},
        {"the music at another rate, from later in the song", true, -6, 12, 22050, 5000, 12},
        {"headphones", true, -200, 0, 44100, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = Sung({{300, 1500, 60, 40, 5.5}, {2000, 1500, 64}, {3700, 1200, 67}}, 5000);
        scene.musicOnly = !c.sung;
        scene.bleedDb = c.bleedDb;
        scene.bleedLateMs = c.lateMs;
        scene.roomNoiseDb = -25;
        const synth::Take take = synth::Render(scene);
        const sonavel::PcmBuffer takePcm = pcm(take.take, 44100, 1, 0);
        const sonavel::PcmBuffer music = pcm(take.music, c.musicRate, 44100 / c.musicRate, c.leadFrames);
        // The delay comes back in frames of the take, not of the music, hence the division by
        // 44,100 below: 12 ms is about 529 frames, and the 0.1 ms allowed is about 4.
        const int64_t late = MusicHeardLate(takePcm, music, c.leadFrames);
        if (c.foundMs < 0) {
            EXPECT_EQ(late, 0);
        } else {
            // The room's dulling delays it by a frame or so.
            EXPECT_NEAR(double(late) * 1000.0 / 44100, c.foundMs, 0.1);
        }
        // With no voice in the take every voiced frame is a false alarm. Tracing it twice, once
        // with the music moved by the delay found and once as lined up, shows that the move itself
        // makes the difference.
        if (!c.sung) {
            const int64_t first = MusicFirstFrameHeard(c.leadFrames, late, c.musicRate, 44100);
            const synth::Accuracy placed = synth::Measure(take, TracePitch(takePcm, &music, first));
            EXPECT_LE(placed.falseAlarms, 0.02);
            const synth::Accuracy inLine = synth::Measure(take, TracePitch(takePcm, &music, c.leadFrames));
            EXPECT_GT(inLine.falseAlarms, 0.1) << "as lined up, the late music passes for a voice";
        }
    }
    // A take under a second is not searched.
    const sonavel::PcmBuffer shortTake{44100, 2, std::vector<int16_t>(size_t{80000}, 100)};  // 40,000 stereo frames
    EXPECT_EQ(MusicHeardLate(shortTake, shortTake, 0), 0);
    // The delay is converted to the music's rate and taken off its first frame: 441 frames at
    // 44,100 Hz are 10 ms, which is 220.5 frames at 22,050 Hz, rounded to 221.
    EXPECT_EQ(MusicFirstFrameHeard(5000, 441, 22050, 44100), 5000 - 221);
}

}  // namespace
