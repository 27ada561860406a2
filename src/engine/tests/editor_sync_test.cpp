// Takes lined up with the music on the virtual sound card: the round trip measured by the probe (or
// not), the take's report of how it was lined up, the start and end of take events, the hold that
// starts a take and its music together, steps in the stream's clock, and Prepare.
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/DelayTracker.h"
#include "engine/RecordingWriter.h"
#include "engine/RoundTripProbe.h"
#include "engine/tests/EditorTestSupport.h"
#include "testing/SyncMeasure.h"

namespace sonavel {
namespace {

constexpr int kRate = 44100;

using synccheck::Sweep;

// The sweep on the left, half of it on the right.
PcmBuffer Music(int64_t frames) {
    return MakePcm(kRate, 2, frames, [](int64_t f, int c) { return int16_t(c == 0 ? Sweep(f) : Sweep(f) / 2); });
}

// The voice row's click: a new take, and the music played along in the same handler.
class SyncOnVirtualCard : public ::testing::Test {
protected:
    static constexpr int64_t kRoundTrip = 5000;  // frames from the speaker back to the microphone
    ScratchDir dir;
    VirtualHub vhub;
    AudioEditor recorder{vhub.hub};
    AudioEditor player{vhub.hub};
    int starts = 0, ends = 0;
    int64_t startClock = -1;  // device frames since Record when OnStartRecord came
    int32_t positionAtStart = -1;

    void SetUp() override {
        LoadPcm(player, dir, Music(int64_t{8} * kRate));
        recorder.OnStartRecord = [this](AudioEditor* r) {
            ++starts;
            positionAtStart = r->Position.PlayPosition();
        };
        recorder.OnEndRecord = [this](AudioEditor*) { ++ends; };
    }
    // Like a sound server: the take is measured; the clock says clockFrames.
    void ActLikeASoundServer(int64_t clockFrames) {
        vhub.device->SetMeasuresRoundTrip(true);
        vhub.device->SetClockRoundTrip(clockFrames);
        vhub.device->SetLatency(4000, 1500);  // what the stream reports: more than the truth
    }
    void RecordAlong(int64_t ms) {
        recorder.NewFile(kRate, 2);
        recorder.Record();
        player.Play();
        vhub.hub.Poll();  // the window's event loop sends the handler's commands right after it
        const int64_t recordClock = vhub.device->FrameClock();
        for (int64_t t = 0; t < ms; t += 10) {
            vhub.device->AdvanceMs(10);
            vhub.hub.Poll();
            if (starts == 1 && startClock < 0) startClock = vhub.device->FrameClock() - recordClock;
        }
        recorder.Stop();
        player.Stop();
        vhub.hub.Poll();
    }
    // Frames by which the music in the take lags the music as played (the loopback's copy of it
    // is at gain): 0 when lined up.
    int64_t MusicOffset(float gain, int64_t from = 2000, const PcmBuffer* in = nullptr) const {
        const auto& take = (in != nullptr ? *in : recorder.Content()).samples;
        for (int64_t lag = -kRoundTrip; lag <= kRoundTrip; ++lag) {
            bool all = true;
            for (int64_t f = from; f < from + 4000 && all; f += 7) {
                const int64_t at = f + lag;
                if (at < 0 || size_t(2 * at) >= take.size()) {
                    all = false;
                    break;
                }
                all = std::abs(take[size_t(2 * at)] - gain * Sweep(f)) <= 2.0f;
            }
            if (all) return lag;
        }
        return kRoundTrip * 10;  // not found
    }
};

TEST_F(SyncOnVirtualCard, TheTakeIsLinedUpByWhatTheStreamCouldTell) {
    struct Case {
        const char* name;
        float loopbackGain;   // 0: headphones, the microphone does not hear the speaker
        float micNoise;       // RMS of what the microphone hears besides
        int64_t clockFrames;  // what the stream's clock says (-1: nothing)
        TakeSync::Source source;
        TakeSync::Doubt doubt;
        int64_t shift;  // dropped from the take's start
    };
    const Case cases[] = {
        {"probe heard: the clock's error does not matter", 0.5f, 0, kRoundTrip + 400, TakeSync::Source::kProbe,
         TakeSync::Doubt::kNone, kRoundTrip},
        {"probe heard through a noisy microphone", 0.3f, 0.001f, -1, TakeSync::Source::kProbe, TakeSync::Doubt::kNone,
         kRoundTrip},
        {"headphones: the clock, not vouched for", 0, 0.001f, kRoundTrip + 400, TakeSync::Source::kStreamClock,
         TakeSync::Doubt::kProbeNotHeard, kRoundTrip + 400},
        {"headphones and no clock: the reported latencies", 0, 0, -1, TakeSync::Source::kReportedLatency,
         TakeSync::Doubt::kProbeNotHeard, 5500},
        {"the burst drowned in the room's noise, the music heard", 0.1f, 0.01f, kRoundTrip + 400,
         TakeSync::Source::kMusic, TakeSync::Doubt::kNone, kRoundTrip},
    };
    std::minstd_rand random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActLikeASoundServer(c.clockFrames);
        vhub.device->SetLoopback(kRoundTrip, c.loopbackGain);
        std::vector<float> noise(size_t(4 * kRate * 2));
        for (float& v : noise) v = c.micNoise * std::sqrt(3.0f) * (float(random()) / float(random.max()) * 2 - 1);
        vhub.device->SetCapture(noise);
        RecordAlong(2000);
        const TakeSync sync = recorder.LastTakeSync();
        EXPECT_EQ(sync.source, c.source) << sync.reason;
        EXPECT_EQ(sync.doubt, c.doubt) << sync.reason;
        EXPECT_EQ(sync.confident, c.doubt == TakeSync::Doubt::kNone) << sync.reason;
        EXPECT_EQ(sync.confident, sync.reason.empty()) << sync.reason;
        EXPECT_NEAR(sync.roundTripMs, 1000.0 * double(c.shift) / kRate, 0.01);
        EXPECT_EQ(sync.underruns + sync.overruns + sync.delaySteps, 0);
        if (c.loopbackGain > 0 && c.micNoise == 0) {
            EXPECT_NEAR(sync.probePeak, 1.0, 0.01);
            EXPECT_EQ(MusicOffset(c.loopbackGain), 0) << "the music in the take lies where it was heard";
        }
    }
}

TEST_F(SyncOnVirtualCard, TheTakeAndItsMusicStartTogetherAfterTheHoldWhicheverIsStagedFirst) {
    ActLikeASoundServer(-1);
    vhub.device->SetLoopback(kRoundTrip, 0.5f);
    recorder.NewFile(kRate, 2);
    player.Play();  // staged before the take: it still waits for the hold
    recorder.Record();
    vhub.device->ClearOutput();
    vhub.hub.Poll();
    vhub.device->AdvanceMs(1500);
    vhub.hub.Poll();
    recorder.Stop();
    player.Stop();
    const RoundTripProbe probe(kRate);
    const std::vector<float>& out = vhub.device->Output();
    int64_t musicStart = -1, burstStart = -1;
    for (int64_t f = 0; size_t(2 * f) < out.size(); ++f) {
        if (burstStart < 0 && out[size_t(2 * f)] != 0) burstStart = f;
        if (std::fabs(out[size_t(2 * f)] - Sweep(0) / 32768.0f) < 1e-6f &&
            std::fabs(out[size_t(2 * f + 2)] - Sweep(1) / 32768.0f) < 1e-6f) {
            musicStart = f;
            break;
        }
    }
    EXPECT_NEAR(burstStart, probe.LeadFrames(), 2) << "the probe plays in the hold, once the stream settled";
    EXPECT_GE(musicStart, probe.HoldFrames()) << "the music waits for the hold";
    EXPECT_LT(musicStart, probe.HoldFrames() + 256) << "and starts at the first callback after it";
    EXPECT_EQ(MusicOffset(0.5f), 0) << "the take started on the music's first frame";
}

TEST_F(SyncOnVirtualCard, AStepOfTheStreamAsTheTakeStartsIsCaughtByTheMusic) {
    ActLikeASoundServer(kRoundTrip);
    vhub.device->SetLoopback(kRoundTrip, 0.5f);
    recorder.NewFile(kRate, 2);
    recorder.Record();
    player.Play();
    vhub.hub.Poll();
    // The burst came back after kRoundTrip; then, as the take starts, the stream runs late.
    const RoundTripProbe layout(kRate);
    const int64_t burstHeard = layout.LeadFrames() + layout.BurstFrames() + kRoundTrip;
    const int64_t holdEnd = (layout.HoldFrames() + 255) / 256 * 256;
    vhub.device->Advance(burstHeard);
    vhub.device->MoveLoopback(kRoundTrip + 260);
    vhub.Run(2000);
    recorder.Stop();
    player.Stop();
    const TakeSync sync = recorder.LastTakeSync();
    EXPECT_EQ(sync.source, TakeSync::Source::kProbe);
    EXPECT_TRUE(sync.confident) << sync.reason;
    EXPECT_NEAR(sync.roundTripMovedMs, 1000.0 * 260 / kRate, 0.01);
    EXPECT_NEAR(sync.roundTripMs, 1000.0 * double(kRoundTrip + 260) / kRate, 0.01);
    EXPECT_EQ(MusicOffset(0.5f, burstHeard - holdEnd), 0) << "the take lines up with the music as it was heard";
}

TEST_F(SyncOnVirtualCard, StartAndEndOfATakeAreRaisedOnceFromPoll) {
    struct Case {
        const char* name;
        bool measured;
    };
    for (const Case c : {Case{"latencies known exactly", false}, Case{"measured in a hold", true}}) {
        SCOPED_TRACE(c.name);
        starts = ends = 0;
        startClock = -1;
        if (c.measured) {
            ActLikeASoundServer(kRoundTrip);
            vhub.device->SetLoopback(kRoundTrip, 0.5f);
        }
        recorder.OnChangePlayPosition = [this](AudioEditor* r) {
            if (starts == 0) {
                EXPECT_EQ(r->Position.PlayPosition(), 0) << "nothing counts before the take starts";
            }
        };
        RecordAlong(1000);
        recorder.OnChangePlayPosition = nullptr;
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(ends, 1);
        EXPECT_GT(positionAtStart, 0);
        EXPECT_LE(positionAtStart, 441 + 256) << "counted from its first sample on, within a poll";
        // The take's first sample is what the microphone caught as the music was heard.
        const int64_t earliest = c.measured ? RoundTripProbe(kRate).HoldFrames() + kRoundTrip : 0;
        EXPECT_GE(startClock, earliest);
        EXPECT_LE(startClock, earliest + 256 + 441 + 256);
        vhub.Run(100);
        EXPECT_EQ(ends, 1) << "once";
        EXPECT_EQ(starts, 1) << "once";
    }
    // A second Record ends the running take (one end) and starts another, never from inside a call.
    recorder.Record();
    vhub.Run(1000);
    EXPECT_EQ(starts, 2);
    recorder.Record();
    EXPECT_EQ(ends, 1);
    vhub.Run(1000);
    EXPECT_EQ(ends, 2);
    EXPECT_EQ(starts, 3);
    recorder.Stop();
    vhub.Run(50);
    EXPECT_EQ(ends, 3);
    player.Play();
    vhub.Run(200);
    player.Stop();
    vhub.Run(50);
    EXPECT_EQ(starts, 3) << "a playback is no take";
    EXPECT_EQ(ends, 3);
}

TEST_F(SyncOnVirtualCard, ATakeEndedBeforeItsFirstSampleEndsWithoutStarting) {
    ActLikeASoundServer(kRoundTrip);
    vhub.device->SetLoopback(kRoundTrip, 0.5f);
    recorder.Record();
    vhub.Run(100);  // still in the hold
    recorder.Stop();
    EXPECT_EQ(ends, 0) << "raised from Poll";
    vhub.Run(50);
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(recorder.Position.Length(), 0);
    const TakeSync sync = recorder.LastTakeSync();
    EXPECT_FALSE(sync.confident);
    EXPECT_EQ(sync.doubt, TakeSync::Doubt::kTooShort) << sync.reason;
}

TEST_F(SyncOnVirtualCard, WhatTheStreamWentThroughDuringATakeIsReportedDoubtedOrMended) {
    struct Case {
        const char* name = nullptr;
        int64_t underruns = 0, overruns = 0;
        int64_t musicStep = 0;  // the loopback's delay steps by this, mid-take
        int64_t clockStep = 0;  // and the stream's clock by this
        TakeSync::Doubt doubt = TakeSync::Doubt::kNone;
        bool followed = true;  // the music is found again after the step (it is within reach)
    };
    const Case cases[] = {
        {"a clean take", 0, 0, 0, 0, TakeSync::Doubt::kNone},
        // The music, heard in line after it to the take's end, shows that it did no harm.
        {"the output ran dry", 2, 0, 0, 0, TakeSync::Doubt::kNone},
        {"the capture overflowed", 0, 1, 0, 0, TakeSync::Doubt::kNone},
        {"the output ran dry and the music came back out of reach", 1, 0, 9000, 0, TakeSync::Doubt::kStreamRanDry,
         false},
        // The music shows where it moved: the take is put back in line there.
        {"the server ran dry unreported: the music came back later", 0, 0, 400, 400, TakeSync::Doubt::kNone},
        {"capture dropped unreported: the music came back earlier", 0, 0, -300, 0, TakeSync::Doubt::kNone},
        {"only the clock stepped: it wanders on its own", 0, 0, 0, 900, TakeSync::Doubt::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ActLikeASoundServer(kRoundTrip);
        vhub.device->SetLoopback(kRoundTrip, 0.5f);
        recorder.TempFileName = dir.File("AudioRecorder.wav");
        player.Position.SetPlayPosition(0);
        recorder.NewFile(kRate, 2);
        recorder.Record();
        player.Play();
        vhub.Run(2500);  // past the clock's first two seconds, when it still finds its feet
        vhub.device->AddUnderruns(c.underruns);
        vhub.device->AddOverruns(c.overruns);
        vhub.device->MoveLoopback(kRoundTrip + c.musicStep);
        vhub.device->SetClockRoundTrip(kRoundTrip + c.clockStep);
        vhub.Run(4000);
        if (c.musicStep != 0 && c.followed) {
            // The step is mended while the take runs: what a crash would leave on disk, once the
            // writer caught up and refreshed the file (by the wall clock), is in line after it.
            const std::string file = dir.File("AudioRecorder.wav");
            AudioEditor running(vhub.hub);
            for (int tries = 0; tries < 100 && running.Content().frames() < kRate * 7 / 2; ++tries) {
                std::this_thread::sleep_for(std::chrono::milliseconds(RecordingWriter::kHeaderRefreshMs / 2));
                try {
                    running.Load(file);
                } catch (const AudioError&) {
                    // This read raced the writer rewriting the file; the next one finds it whole.
                }
            }
            EXPECT_EQ(MusicOffset(0.5f, int64_t{3} * kRate, &running.Content()), 0) << "on disk, during the take";
        }
        recorder.Stop();
        player.Stop();
        vhub.device->SetClockRoundTrip(kRoundTrip);
        vhub.Run(100);
        const TakeSync sync = recorder.LastTakeSync();
        EXPECT_EQ(sync.source, TakeSync::Source::kProbe);
        EXPECT_EQ(sync.underruns, c.underruns);
        EXPECT_EQ(sync.overruns, c.overruns);
        EXPECT_EQ(sync.delaySteps, c.clockStep != 0 ? 1 : 0);
        EXPECT_GE(sync.musicChecks, 3) << "a second of music every two seconds, and the take's last one";
        EXPECT_EQ(sync.doubt, c.doubt) << sync.reason;
        EXPECT_EQ(sync.confident, c.doubt == TakeSync::Doubt::kNone) << sync.reason;
        EXPECT_EQ(MusicOffset(0.5f), 0) << "before the step";
        if (c.followed) {
            EXPECT_EQ(sync.musicHeard, sync.musicChecks);
            EXPECT_EQ(sync.musicSteps, c.musicStep != 0 ? 1 : 0);
            EXPECT_NEAR(sync.largestStepMs, 1000.0 * double(c.musicStep) / kRate, 0.05);
            EXPECT_EQ(sync.musicStepsMended, sync.musicSteps);
            EXPECT_EQ(MusicOffset(0.5f, int64_t{5} * kRate), 0) << "after the step";
        } else {
            EXPECT_LT(sync.musicHeard, sync.musicChecks);
            EXPECT_EQ(sync.musicStepsMended, 0);
        }
        // And once it ended, the file is the take.
        AudioEditor onDisk(vhub.hub);
        onDisk.Load(dir.File("AudioRecorder.wav"));
        EXPECT_TRUE(onDisk.Content().samples == recorder.Content().samples);
    }
    const AudioHub::StreamHealth health = vhub.hub.Health();
    EXPECT_EQ(health.underruns, 3);
    EXPECT_EQ(health.overruns, 1);
}

TEST_F(SyncOnVirtualCard, TheTakesLastSecondIsListenedForToo) {
    // Too short for a second regular check: only the look at its end finds the step.
    ActLikeASoundServer(kRoundTrip);
    vhub.device->SetLoopback(kRoundTrip, 0.5f);
    recorder.NewFile(kRate, 2);
    recorder.Record();
    player.Play();
    vhub.Run(2000);
    vhub.device->MoveLoopback(kRoundTrip + 400);
    vhub.Run(1500);
    recorder.Stop();
    player.Stop();
    const TakeSync sync = recorder.LastTakeSync();
    EXPECT_EQ(sync.musicChecks, 2);
    EXPECT_EQ(sync.musicSteps, 1);
    EXPECT_NEAR(sync.largestStepMs, 1000.0 * 400 / kRate, 0.05);
    EXPECT_EQ(sync.musicStepsMended, 1);
    EXPECT_TRUE(sync.confident) << sync.reason;
    EXPECT_EQ(MusicOffset(0.5f, int64_t{kRate} * 14 / 5), 0) << "after the step";
}

TEST(DelayTracker, CountsLastingStepsOfTheRoundTripAndNothingElse) {
    struct Case {
        const char* name;
        std::function<int64_t(int)> roundTrip;  // of callback i
        int steps;
        int64_t lastStep;
    };
    const int kGraceCallbacks = 40;
    const Case cases[] = {
        {"steady with jitter", [](int i) { return 5000 + (i * 37 % 61) - 30; }, 0, 0},
        {"slow wander of 15 ms", [](int i) { return 5000 + int64_t(i) * 660 / 500; }, 0, 0},
        {"single odd values", [](int i) { return i % 9 == 4 ? 6000 : 5000; }, 0, 0},
        {"the music heard 23 ms later", [](int i) { return i < 200 ? 5000 : 6000; }, 1, 1000},
        {"capture dropped: the voice early", [](int i) { return i < 300 ? 5000 : 4400; }, 1, -600},
        {"two gaps", [](int i) { return 5000 + (i >= 150 ? 700 : 0) + (i >= 350 ? 700 : 0); }, 2, 700},
        {"a jump while the fresh stream settles", [](int i) { return i < 30 ? 9000 : 5000; }, 0, 0},
        {"no clock", [](int) { return int64_t(-1); }, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayTracker tracker(kRate, int64_t{256} * kGraceCallbacks);
        for (int i = 0; i < 500; ++i) tracker.Add(c.roundTrip(i), 256);
        EXPECT_EQ(tracker.Steps(), c.steps);
        if (c.steps > 0) {
            EXPECT_EQ(tracker.LastStep(), c.lastStep);
        }
    }
}

TEST(RoundTripProbe, FindsTheBurstAndTheMusicWhereTheyCameBack) {
    const RoundTripProbe layout(kRate);
    const int64_t maxLag = layout.MaxRoundTripFrames();
    struct Case {
        const char* name;
        int64_t burstLag, musicLag;  // where each comes back (-1: never)
        bool heldNote;               // the music is one steady tone (matching itself every period)
        bool burstFound, musicFound;
    };
    const Case cases[] = {
        {"a short round trip", 256, 256, false, true, true},
        {"a long one", 9000, 9000, false, true, true},
        {"the longest looked for", maxLag - 1, maxLag - 1, false, true, true},
        {"the stream stepped as the take started", 5000, 5260, false, true, true},
        {"a held note matches itself every period", 5000, 5000, true, true, false},
        {"headphones: nothing comes back", -1, -1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoundTripProbe probe(kRate);
        // A loopback at a quarter of the level; the take's music from the hold's end on.
        std::vector<float> played(size_t(2 * (probe.EndFrames() + 256)), 0.0f);
        std::vector<float> in(512), out(512);
        for (int64_t at = 0; !probe.Complete(); at += 256) {
            for (int64_t f = 0; f < 256; ++f) {
                const int64_t t = at + f;
                const double m = double(t - probe.HoldFrames());
                const float music =
                    m < 0 ? 0.0f : float(0.4 * std::sin(c.heldNote ? 0.05 * m : 0.01 * m + 2e-6 * m * m));
                out[size_t(2 * f)] = out[size_t(2 * f + 1)] = music;
                const int64_t lag = t < probe.HoldFrames() + c.musicLag ? c.burstLag : c.musicLag;
                const int64_t from = t - lag;
                const float heard = lag >= 0 && from >= 0 ? 0.25f * played[size_t(2 * from)] : 0.0f;
                in[size_t(2 * f)] = in[size_t(2 * f + 1)] = heard;
            }
            probe.Run(at, in.data(), out.data(), 256);
            std::copy(out.begin(), out.end(), played.begin() + 2 * at);
        }
        const RoundTripProbe::Result burst = probe.FindBurst();
        EXPECT_EQ(burst.found, c.burstFound);
        if (c.burstFound) {
            EXPECT_EQ(burst.roundTripFrames, c.burstLag);
            EXPECT_NEAR(burst.peak, 1.0, 0.01);
        }
        const RoundTripProbe::Result music = probe.FindMusic(0, maxLag);
        EXPECT_EQ(music.found, c.musicFound) << music.peak << " " << music.runnerUp << " " << music.floor;
        if (c.musicFound) {
            EXPECT_EQ(music.roundTripFrames, c.musicLag);
        }
    }
}

TEST(HubPrepare, ReadiesTheDeviceOnAWorkerWithoutHoldingUpTheCaller) {
    auto* device = new VirtualDevice();
    AudioHub hub{std::unique_ptr<AudioDevice>(device)};
    AudioEditor recorder(hub);
    device->SetPrepareDelay(300);
    EXPECT_TRUE(hub.IsPrepared()) << "nothing to wait for until asked";
    const auto before = std::chrono::steady_clock::now();
    hub.Prepare();
    hub.Prepare();
    const auto returnedAfter = std::chrono::steady_clock::now() - before;
    EXPECT_LT(returnedAfter, std::chrono::milliseconds(250)) << "returns at once";
    EXPECT_FALSE(hub.IsPrepared());
    // Whatever needs the device meanwhile waits for the worker, then goes on.
    recorder.RecordDevice.CheckPresent();
    EXPECT_TRUE(hub.IsPrepared());
    EXPECT_EQ(device->PrepareCount(), 1);
    EXPECT_NE(device->PrepareThread(), std::this_thread::get_id());
    EXPECT_FALSE(device->IsOpen()) << "no stream, no microphone";
    EXPECT_EQ(device->OpenCount(), 0);
    recorder.Record();
    device->AdvanceMs(100);
    hub.Poll();
    recorder.Stop();
    EXPECT_EQ(device->PrepareCount(), 1);
}

TEST(HubPrepare, AHubGoesAwayWithoutWaitingForAPrepareThatHangs) {
    struct Case {
        const char* name;
        int64_t prepareMs;
        bool waited;
    };
    // A Prepare that hangs (on a sound server that died) is left behind with the device, which
    // lives on with it; one that ends in time is waited for.
    for (const Case c : {Case{"ends in time", 200, true}, Case{"hangs", 600000, false}}) {
        SCOPED_TRACE(c.name);
        auto* device = new VirtualDevice();
        device->SetPrepareDelay(c.prepareMs);
        auto hub = std::make_unique<AudioHub>(std::unique_ptr<AudioDevice>(device));
        auto recorder = std::make_unique<AudioEditor>(*hub);
        hub->Prepare();
        EXPECT_FALSE(hub->IsPrepared());
        hub.reset();
        recorder.reset();
        if (!c.waited) {
            EXPECT_EQ(device->PrepareCount(), 0) << "still preparing: the hub did not wait";
        }
    }
}

}  // namespace
}  // namespace sonavel
