// Take listeners on the virtual sound card: what they are fed against the take that is saved, when
// they start and stop being fed, and what they see where a take is mended.
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/TakeListener.h"
#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

constexpr int kRate = 44100;

// Keeps what it is fed, as a pitch trace would: frames placed where firstFrame says, mends
// applied (without their fade) when asked to. Read by the test only once the writer ended.
class Recorded : public TakeListener {
public:
    explicit Recorded(bool followMends = true) : followMends_(followMends) {}
    void TakeStarted(const TakeFormat& f) override {
        ++started;
        format = f;
    }
    void TakeFrames(const int16_t* interleaved, int64_t frames, int64_t firstFrame) override {
        if (ended > 0 || started == 0) ++outOfOrder;
        if (firstFrame != Frames()) {
            ++jumps;
            jumpedTo = firstFrame;
        }
        const size_t channels = size_t(format.channels);
        samples.resize(size_t(firstFrame) * channels);
        samples.insert(samples.end(), interleaved, interleaved + frames * format.channels);
        fed.fetch_add(frames);
    }
    void TakeMended(int64_t atFrame, int64_t frames) override {
        mends.push_back({atFrame, frames});
        if (!followMends_) return;
        const auto channels = int64_t(format.channels);
        const auto at = samples.begin() + atFrame * channels;
        if (frames > 0) {
            samples.erase(at, at + std::min(frames * channels, int64_t(samples.end() - at)));
        } else {
            const std::vector<int16_t> repeated(at + frames * channels, at);
            samples.insert(at, repeated.begin(), repeated.end());
        }
    }
    void TakeEnded(int64_t total) override {
        ++ended;
        totalFrames = total;
    }
    int64_t Frames() const { return int64_t(samples.size()) / format.channels; }

    int started = 0, ended = 0, outOfOrder = 0, jumps = 0;
    int64_t jumpedTo = -1;  // where the frames went on after the latest jump
    TakeFormat format{0, 0};
    int64_t totalFrames = -1;
    std::vector<int16_t> samples;
    std::atomic<int64_t> fed{0};  // frames fed so far: the one field the test reads while the writer runs
    struct Mend {
        int64_t at, frames;
    };
    std::vector<Mend> mends;

private:
    bool followMends_;
};

class TakeListeners : public ::testing::Test {
protected:
    ScratchDir dir;
    VirtualHub vhub;
    AudioEditor recorder{vhub.hub};
    void SetUp() override { vhub.device->SetCapture(MarkedCapture(int64_t{kRate} * 12)); }
    void Take(int64_t ms) {
        recorder.Record();
        vhub.Run(ms);
        recorder.Stop();
    }
};

TEST_F(TakeListeners, AreFedTheSavedTakeInOrderFromStartToEnd) {
    struct Case {
        const char* name;
        int rate, channels;
        int64_t latencyFrames;
        int64_t ms;
    };
    const Case cases[] = {{"stereo at the device's rate", kRate, 2, 0, 1500},
                          {"a reported round trip dropped from the start", kRate, 2, 700, 900},
                          {"mono at 22050 Hz", 22050, 1, 0, 1200},
                          {"mono at 48000 Hz, resampled up", 48000, 1, 300, 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto listener = std::make_shared<Recorded>();
        recorder.AddTakeListener(listener);
        vhub.device->SetLatency(c.latencyFrames, 0);
        recorder.TempFileName = dir.File("take.wav");
        recorder.NewFile(c.rate, c.channels);
        Take(c.ms);
        recorder.RemoveTakeListener(listener);
        EXPECT_EQ(listener->started, 1);
        EXPECT_EQ(listener->ended, 1);
        EXPECT_EQ(listener->outOfOrder, 0);
        EXPECT_EQ(listener->jumps, 0) << "every batch follows the one before";
        EXPECT_TRUE(listener->mends.empty());
        EXPECT_EQ(listener->format.sampleRate, c.rate);
        EXPECT_EQ(listener->format.channels, c.channels);
        EXPECT_GT(recorder.Position.Length(), c.rate * (c.ms - 100) / 1000);
        EXPECT_EQ(listener->totalFrames, recorder.Position.Length());
        EXPECT_TRUE(listener->samples == recorder.Content().samples) << "bit for bit the take";
        AudioEditor saved(vhub.hub);
        saved.Load(recorder.TempFileName);
        EXPECT_TRUE(listener->samples == saved.Content().samples) << "bit for bit the file";
        vhub.device->SetLatency(0, 0);
    }
}

TEST_F(TakeListeners, AddedOrRemovedDuringATakeApplyFromTheNextOne) {
    auto first = std::make_shared<Recorded>();
    auto second = std::make_shared<Recorded>();
    recorder.NewFile(kRate, 2);
    recorder.AddTakeListener(first);
    recorder.Record();
    vhub.Run(300);
    recorder.AddTakeListener(second);
    vhub.Run(300);
    recorder.Stop();
    EXPECT_EQ(first->ended, 1);
    EXPECT_EQ(second->started, 0) << "added during the take";
    EXPECT_TRUE(second->samples.empty());

    const std::vector<int16_t> firstTake = first->samples;
    recorder.Record();
    vhub.Run(300);
    recorder.RemoveTakeListener(first);
    vhub.Run(300);
    recorder.Stop();
    // Each take anew: a listener kept for the take after the one it was added in.
    EXPECT_EQ(first->started, 2);
    EXPECT_EQ(first->ended, 2) << "removed during the take: fed to its end";
    EXPECT_EQ(second->started, 1);
    EXPECT_EQ(second->ended, 1);
    EXPECT_TRUE(first->samples == recorder.Content().samples);
    EXPECT_TRUE(second->samples == recorder.Content().samples);
    EXPECT_NE(firstTake, first->samples);

    recorder.Record();
    vhub.Run(200);
    recorder.Stop();
    EXPECT_EQ(first->started, 2) << "removed: not fed again";
    EXPECT_EQ(second->started, 2);
    EXPECT_EQ(second->ended, 2);
}

TEST_F(TakeListeners, HearTheEndOfATakeThatEndsEarly) {
    struct Case {
        const char* name;
        bool hubFirst;  // the hub goes away under the editor, else the editor goes
    };
    for (const Case c : {Case{"the editor goes away", false}, Case{"the hub goes away", true}}) {
        SCOPED_TRACE(c.name);
        auto hub = std::make_unique<VirtualHub>();
        hub->device->SetCapture(MarkedCapture(kRate));
        auto editor = std::make_unique<AudioEditor>(hub->hub);
        auto listener = std::make_shared<Recorded>();
        editor->AddTakeListener(listener);
        editor->TempFileName = dir.File("early.wav");
        editor->Record();
        hub->hub.Poll();
        const int64_t startClock = hub->device->FrameClock();
        hub->Run(400);
        // The virtual clock runs far ahead of the writer's thread: let it take some of the take first, so that
        // what it was fed is there to be checked against the capture.
        for (int waitedMs = 0; listener->fed.load() == 0 && waitedMs < 10000; waitedMs += 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (c.hubFirst) hub.reset();
        editor.reset();
        hub.reset();
        EXPECT_EQ(listener->started, 1);
        EXPECT_EQ(listener->ended, 1);
        EXPECT_EQ(listener->totalFrames, listener->Frames());
        EXPECT_GT(listener->Frames(), 0);
        for (int64_t f = 0; f < listener->Frames(); ++f)
            ASSERT_EQ(listener->samples[size_t(2 * f)], Marked(startClock + f)) << f;
    }
}

// The music that comes back through the microphone moves mid-take, as when a sound server runs
// dry: the take is mended there, and its listeners are told.
TEST_F(TakeListeners, AreToldWhereATakeWasMended) {
    constexpr int64_t kRoundTrip = 5000;
    auto tone = [](int64_t f) {
        return int16_t(std::lround(7000.0 * std::sin(0.0123 * double(f) + 1e-6 * double(f * f)) +
                                   2500.0 * std::sin(double(f * f % 7919) * 0.7)));
    };
    AudioEditor player(vhub.hub);
    LoadPcm(player, dir, MakePcm(kRate, 2, int64_t{8} * kRate, [&](int64_t f, int) { return tone(f); }));
    vhub.device->SetCapture({});
    vhub.device->SetMeasuresRoundTrip(true);
    vhub.device->SetClockRoundTrip(kRoundTrip);
    vhub.device->SetLatency(4000, 1500);
    vhub.device->SetLoopback(kRoundTrip, 0.5f);
    for (const int64_t step : {int64_t{400}, int64_t{-300}}) {
        SCOPED_TRACE(step);
        auto following = std::make_shared<Recorded>(true);
        auto ignoring = std::make_shared<Recorded>(false);
        recorder.AddTakeListener(following);
        recorder.AddTakeListener(ignoring);
        vhub.device->MoveLoopback(kRoundTrip);
        player.Position.SetPlayPosition(0);
        recorder.NewFile(kRate, 2);
        recorder.Record();
        player.Play();
        vhub.Run(2500);
        vhub.device->MoveLoopback(kRoundTrip + step);
        vhub.Run(4000);
        recorder.Stop();
        player.Stop();
        vhub.Run(100);
        recorder.RemoveTakeListener(following);
        recorder.RemoveTakeListener(ignoring);
        ASSERT_EQ(recorder.LastTakeSync().musicStepsMended, 1);
        const auto& take = recorder.Content().samples;
        ASSERT_EQ(following->mends.size(), 1U);
        const int64_t at = following->mends[0].at;
        EXPECT_EQ(following->mends[0].frames, step);
        EXPECT_EQ(following->totalFrames, recorder.Position.Length());
        // A listener that follows the mend holds the take but for the fade before the cut.
        ASSERT_EQ(following->samples.size(), take.size());
        const int64_t fade = kRate * 3 / 1000;
        for (size_t i = 0; i < take.size(); ++i) {
            const auto frame = int64_t(i / 2);
            if (frame >= at - fade && frame < at) continue;
            ASSERT_EQ(following->samples[i], take[i]) << frame;
        }
        // One that ignores it holds the take from where the frames came after the mend.
        ASSERT_EQ(ignoring->samples.size(), take.size());
        ASSERT_EQ(ignoring->jumps, 1) << "the frames after the mend come where the mended take has them";
        EXPECT_GT(ignoring->jumpedTo, at);
        const auto sinceMend = size_t(2 * ignoring->jumpedTo);
        EXPECT_TRUE(std::equal(take.begin() + std::ptrdiff_t(sinceMend), take.end(),
                               ignoring->samples.begin() + std::ptrdiff_t(sinceMend)));
    }
}

}  // namespace
}  // namespace sonavel
