// Playback on the virtual sound card: selection, volume, pause, stop, events, several editors.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

// Plays PCM content through AudioEditor on a simulated sound card and checks the samples that come
// out, the play position and the events. A test loads content, calls Play, lets the hub act
// through Poll or the event loop, and then moves the card forward with Advance or Run. Starts and
// end events wait for the hub to be polled, so the order of Play, Poll and Advance matters. Output
// accumulates as interleaved left and right samples until ClearOutput, which tests call before
// measuring a new stretch.
constexpr float kScale = 32768.0f;

class EditorTransport : public ::testing::Test {
protected:
    ScratchDir dir;
    VirtualHub vhub;
    // Built from vhub.hub, so it must stay declared after vhub. Members are destroyed in reverse
    // order, so the editor goes before its hub.
    AudioEditor player{vhub.hub};
    std::vector<std::string> events;

    // Replaces both handlers of the editor and logs into the shared list as "p:position" or
    // "p:end". The name is captured by value because the handlers outlive this call.
    void Watch(AudioEditor& editor, const std::string& name) {
        editor.OnChangePlayPosition = [this, name](AudioEditor*) { events.push_back(name + ":position"); };
        editor.OnEndPlay = [this, name](AudioEditor*) { events.push_back(name + ":end"); };
    }
    int Count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }
    const std::vector<float>& Out() const { return vhub.device->Output(); }
};

// The length is in stereo frames at 44100 Hz, so 44100 lasts one second and 4410 lasts 100 ms.
PcmBuffer Constant(int64_t frames, int16_t value) {
    return MakePcm(44100, 2, frames, [value](int64_t, int) { return value; });
}

TEST_F(EditorTransport, PlaysExactlyTheSelectionAtTheVolume) {
    // The two ramps make each frame recognisable and the channels distinct: frame 100 holds 1000
    // on the left and -700 on the right. The largest value, 9990, still fits 16 bits.
    LoadPcm(player, dir, MakePcm(44100, 2, 1000, [](int64_t f, int c) { return int16_t(c == 0 ? 10 * f : -7 * f); }));
    struct Case {
        const char* name;
        int32_t start, end, playPosition;
        // The expected result: the first content frame heard and how many follow. With selection
        // 100 to 400 and play position 250, playback covers frames 250 to 399, which is 150
        // frames. A position outside the selection starts at frame 100 instead.
        int64_t firstFrame, frames;
    };
    const Case cases[] = {{"selection", 100, 400, 0, 100, 300},
                          {"from the play position inside it", 100, 400, 250, 250, 150},
                          {"selection past the end", 900, 5000, 0, 900, 100},
                          {"no selection: to the end", -1, -1, 600, 600, 400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative start stands for no selection. The content is then loaded afresh, so the
        // selection of the previous case does not limit this one.
        if (c.start >= 0) {
            player.Position.Select(c.start, c.end);
        } else {
            player.NewFile();
            LoadPcm(player, dir,
                    MakePcm(44100, 2, 1000, [](int64_t f, int ch) { return int16_t(ch == 0 ? 10 * f : -7 * f); }));
        }
        player.Position.SetPlayPosition(c.playPosition);
        player.PlayDevice.SetVolume(32768);
        vhub.device->ClearOutput();
        player.Play();
        vhub.hub.Poll();
        // Longer than the longest case of 400 frames, so the same pass also checks the silence
        // after the last frame.
        vhub.device->Advance(2048);
        // Volume runs up to 65535, so 32768 is a hair over one half. Content frame 100 on the left
        // becomes 1000 / 32768 * 0.50001, about 0.01526.
        const float gain = 32768.0f / 65535.0f;
        ASSERT_EQ(Out().size(), 2u * 2048);
        for (int64_t f = 0; f < 2048; ++f) {
            const int64_t frame = c.firstFrame + f;
            const bool inside = f < c.frames;
            ASSERT_NEAR(Out()[size_t(2 * f)], inside ? 10 * frame / kScale * gain : 0.0f, 1e-6) << f;
            ASSERT_NEAR(Out()[size_t(2 * f + 1)], inside ? -7 * frame / kScale * gain : 0.0f, 1e-6) << f;
        }
        // The card has already run past the last frame; this poll lets the hub take note of it
        // before the state is checked.
        vhub.hub.Poll();
        EXPECT_FALSE(player.IsPlaying());
    }
}

TEST_F(EditorTransport, EventsWhilePlayingThenExactlyOneEndOnlyFromPoll) {
    Watch(player, "p");
    LoadPcm(player, dir, Constant(44100 / 2, 1000));  // 500 ms
    player.Play();
    EXPECT_TRUE(events.empty()) << "nothing is raised inside the call";
    // Starts below zero so that a first reported position of 0 is accepted.
    int32_t last = -1;
    // Takes the place of the position handler set by Watch but logs the same text, so Count still
    // works. The end handler stays.
    player.OnChangePlayPosition = [&](AudioEditor* sender) {
        events.push_back("p:position");
        EXPECT_GE(sender->Position.PlayPosition(), last);
        last = sender->Position.PlayPosition();
    };
    vhub.Run(700);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "p:end");
    EXPECT_EQ(Count("p:end"), 1);
    EXPECT_NEAR(Count("p:position"), 10, 1) << "about every 50 ms of 500 ms";
    EXPECT_EQ(player.Position.PlayPosition(), 0) << "after the end: back at the start";
    vhub.Run(200);
    EXPECT_EQ(Count("p:end"), 1);

    // An empty selection plays nothing and ends at once, through the event loop.
    events.clear();
    // Equal start and end is a selection of zero frames, unlike no selection, which plays to the
    // end. Play returns with nothing playing, yet the end event is still owed and comes with the
    // next poll.
    player.Position.Select(300, 300);
    player.Play();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_TRUE(events.empty());
    vhub.hub.Poll();
    EXPECT_EQ(events, std::vector<std::string>{"p:end"});
}

TEST_F(EditorTransport, PauseResumeAndStop) {
    Watch(player, "p");
    LoadPcm(player, dir, Constant(44100, 1000));
    player.Play();
    vhub.Run(100);
    player.Pause();
    // Delivers what is still pending, so the position and event count taken below are settled.
    vhub.hub.Poll();
    EXPECT_TRUE(player.IsPaused());
    const int32_t pausedAt = player.Position.PlayPosition();
    EXPECT_NEAR(pausedAt, 4410, 512);
    vhub.device->ClearOutput();
    const size_t eventsBefore = events.size();
    vhub.Run(200);
    EXPECT_EQ(player.Position.PlayPosition(), pausedAt);
    EXPECT_EQ(events.size(), eventsBefore) << "no position events while paused";
    for (float v : Out()) ASSERT_EQ(v, 0.0f);

    player.Resume();
    vhub.Run(100);
    // The 200 ms spent paused do not count: playback goes on from about frame 4410 to about 8820.
    EXPECT_NEAR(player.Position.PlayPosition(), pausedAt + 4410, 512);
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(Count("p:end"), 0) << "the end of a stopped playback comes from the event loop";
    // A stopped playback keeps its position, whereas one that runs to its end goes back to 0.
    const int32_t stoppedAt = player.Position.PlayPosition();
    vhub.hub.Poll();
    EXPECT_EQ(Count("p:end"), 1);
    vhub.device->ClearOutput();
    vhub.Run(100);
    EXPECT_EQ(player.Position.PlayPosition(), stoppedAt);
    for (float v : Out()) ASSERT_EQ(v, 0.0f);
    // Runs past the point where the one-second content would have ended by itself, to show that no
    // second end follows the stop.
    vhub.Run(1000);
    EXPECT_EQ(Count("p:end"), 1);
}

// The player ends after 100 ms while the other editor has a second of content, so within 300 ms
// only the handler can end it. The nested poll must neither lose nor repeat that end event.
TEST_F(EditorTransport, HandlersMayCallBackIntoTheEditors) {
    AudioEditor other(vhub.hub);
    LoadPcm(player, dir, Constant(4410, 1000));
    LoadPcm(other, dir, Constant(44100, 1000));
    int otherEnds = 0;
    other.OnEndPlay = [&](AudioEditor*) { ++otherEnds; };
    // The player's end stops the other one, and polls again from inside the event.
    player.OnEndPlay = [&](AudioEditor*) {
        other.Stop();
        vhub.hub.Poll();
    };
    player.Play();
    other.Play();
    vhub.Run(300);
    EXPECT_FALSE(other.IsPlaying());
    EXPECT_EQ(otherEnds, 1);
}

TEST_F(EditorTransport, TwoEditorsAreSummedWithLiveVolume) {
    AudioEditor voice(vhub.hub);
    LoadPcm(player, dir, Constant(44100, 8192));  // 0.25
    LoadPcm(voice, dir, Constant(44100, 16384));  // 0.5
    player.Play();
    voice.Play();
    vhub.hub.Poll();
    vhub.device->Advance(1024);
    // Index 2 * 1000 is the left sample of frame 1000, late in the 1024 frames advanced.
    EXPECT_NEAR(Out()[size_t{2} * 1000], 0.75f, 1e-5);
    voice.PlayDevice.SetVolume(0);
    vhub.device->ClearOutput();
    vhub.device->Advance(1024);
    EXPECT_LT(Out()[0], 0.75f);
    EXPECT_GT(Out()[0], 0.25f) << "the change glides instead of jumping";
    // By frame 1000 the glide is over and only the player's 0.25 remains.
    EXPECT_NEAR(Out()[size_t{2} * 1000], 0.25f, 1e-5);
    voice.PlayDevice.SetVolume(65535);
    player.PlayDevice.SetVolume(65535);
    // 30000 / 32768 is about 0.916, and with the voice's 0.5 the sum is about 1.416, well over
    // full scale.
    LoadPcm(player, dir, Constant(44100, 30000));
    player.Play();
    vhub.hub.Poll();
    vhub.device->ClearOutput();
    vhub.device->Advance(1024);
    EXPECT_EQ(Out()[size_t{2} * 1000], 1.0f) << "the sum is clipped to full scale";
}

TEST_F(EditorTransport, PlaysContentAtItsOwnRate) {
    // 22050 Hz content takes twice as many device frames and passes through its samples.
    LoadPcm(player, dir, MakePcm(22050, 1, 2205, [](int64_t f, int) { return int16_t(f); }));
    player.Play();
    vhub.hub.Poll();
    vhub.device->Advance(8192);
    EXPECT_NEAR(Out()[size_t{2} * 2000], 1000 / kScale, 1e-6);
    // Device frame 2001 falls on content position 1000.5, so the value lies midway between samples
    // 1000 and 1001. The odd index reads the right channel, which carries the mono content too.
    EXPECT_NEAR(Out()[2 * 2001 + 1], 1000.5f / kScale, 1e-6);
    // The 2205 content frames fill 4410 device frames, so 4409 is the last one. It lies at 2204.5,
    // past the last sample, hence the wider tolerance.
    EXPECT_NEAR(Out()[size_t{2} * 4409], 2204 / kScale, 1e-4);
    EXPECT_EQ(Out()[size_t{2} * 4420], 0.0f);
}

TEST_F(EditorTransport, DeviceThatCannotOpenIsAnAudioError) {
    LoadPcm(player, dir, Constant(100, 1));
    vhub.device->SetFailOpen(true);
    EXPECT_THROW(player.Play(), AudioError);
    EXPECT_FALSE(player.IsPlaying());
    vhub.device->SetFailOpen(false);
    // A failed open must leave the editor usable: the same content plays without being loaded
    // again.
    player.Play();
    EXPECT_TRUE(player.IsPlaying());
}

TEST_F(EditorTransport, EditsDuringPlaybackLeaveThePlayingSnapshotAlone) {
    const std::string addend = testing::WriteWav(dir, "addend.wav", Constant(100, 500));
    struct Case {
        const char* name;
        // Run later from the loop, while the content is playing, so it reads the length and
        // selection of that moment.
        std::function<void()> edit;
        int64_t length;                 // after the edit
        // Interleaved samples, so two entries cover the left and right of frame 0. An empty list
        // checks the length alone.
        std::vector<int16_t> expected;  // the first frames after the edit
    };
    const Case cases[] = {
        {"delete all",
         [&] {
             player.Position.Select(0, player.Position.Length());
             player.DeleteSelection();
         },
         0,
         {}},
        {"delete the start",
         [&] {
             player.Position.Select(0, 44000);
             player.DeleteSelection();
         },
         100,
         {1000, 1000}},
        {"silence at the start",
         [&] {
             player.Position.Select(0, 0);
             // One millisecond at 44100 Hz is 44 whole frames, which gives the length 44144.
             player.Effects.InsertSilence(1);
         },
         44144,
         {0, 0}},
        {"mix at the start",
         [&] {
             player.Position.Select(0, 100);
             player.MixFromFile(100.0, addend, 100.0);
         },
         44100,
         {1500, 1500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadPcm(player, dir, Constant(44100, 1000));
        player.Play();
        vhub.hub.Poll();
        vhub.device->Advance(512);
        c.edit();
        ASSERT_EQ(player.Position.Length(), c.length);
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(player.Content().samples[i], c.expected[i]);
        vhub.device->ClearOutput();
        vhub.device->Advance(512);
        // This is frame 562 of the playback, 512 before the edit plus 50. After the deletions the
        // content has only 0 or 100 frames, so reading the edited content would give silence here.
        EXPECT_NEAR(Out()[100], 1000 / kScale, 1e-6) << "the playback goes on with the content it started with";
        player.Stop();
        vhub.Run(20);
    }
}

TEST_F(EditorTransport, DestroyingEditorsWhilePlayingIsClean) {
    auto extra = std::make_unique<AudioEditor>(vhub.hub);
    LoadPcm(*extra, dir, Constant(44100, 1000));
    extra->Play();
    vhub.Run(50);
    extra.reset();
    vhub.Run(50);
    vhub.device->ClearOutput();
    vhub.device->Advance(256);
    for (float v : Out()) ASSERT_EQ(v, 0.0f);
    // And the hub itself going first.
    auto device = std::make_unique<VirtualDevice>();
    // The hub takes ownership of its device. It is separate from the fixture's hub, which player
    // still needs.
    auto hub = std::make_unique<AudioHub>(std::move(device));
    AudioEditor orphan(*hub);
    LoadPcm(orphan, dir, Constant(44100, 1000));
    orphan.Play();
    hub->Poll();
    // The orphan editor outlives the hub it was built on. It must then report that it is not
    // playing and refuse to play with an AudioError.
    hub.reset();
    EXPECT_FALSE(orphan.IsPlaying());
    EXPECT_THROW(orphan.Play(), AudioError);
}

TEST_F(EditorTransport, StartsOfOneHandlerGoOutTogetherThroughTheEventLoop) {
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so these are
    // declared before it.
    int argc = 1;
    char name[] = "engine_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    AudioEditor second(vhub.hub);
    LoadPcm(player, dir, Constant(44100, 1000));
    LoadPcm(second, dir, Constant(44100, 2000));
    player.Play();
    vhub.device->Advance(256);
    EXPECT_EQ(Out()[0], 0.0f) << "staged until the handler returns";
    second.Play();
    QCoreApplication::processEvents();
    vhub.device->ClearOutput();
    vhub.device->Advance(256);
    // Both contents are constant, so 1000 + 2000 = 3000 on the very first frame shows that neither
    // start lagged behind.
    EXPECT_NEAR(Out()[0], 3000 / kScale, 1e-6) << "both start on the same frame";
    player.Stop();
    second.Stop();
    std::vector<std::string> ends;
    // Setting the handlers after Stop is early enough, because end events are raised only once the
    // event loop runs.
    player.OnEndPlay = [&](AudioEditor*) { ends.push_back("player"); };
    second.OnEndPlay = [&](AudioEditor*) { ends.push_back("second"); };
    // Waits for the hub's timer (no assertion on how long it takes).
    for (int i = 0; i < 400 && ends.size() < 2; ++i) {
        vhub.device->Advance(256);
        QCoreApplication::processEvents();
        // The hub's timer runs on real time, not on the card's clock, so the loop really has to
        // sleep. 400 turns of 5 ms allow about two seconds.
        QThread::msleep(5);
    }
    EXPECT_EQ(ends.size(), 2u) << "the hub polls from the event loop by itself";
}

// Content another thread still writes: only the frames published so far are heard; the playback moves on over
// the rest in silence (keeping its time), and frames published later are heard where they belong.
TEST_F(EditorTransport, GrowingContentPlaysOnlyWhatWasPublished) {
    struct Growing {
        PcmBuffer pcm;
        // Number of frames from the start that may be played; atomic because it is shared between
        // the writer and the playback.
        std::atomic<int64_t> ready{0};
    };
    auto growing = std::make_shared<Growing>();
    // The whole buffer is filled beforehand, so a frame played before it is published would be
    // heard and spoil the silence measured below.
    growing->pcm = Constant(44100, 1000);
    growing->ready = 4410;  // the first 100 ms
    // The aliasing shared_ptr points at pcm but shares ownership of the whole Growing, so the
    // ready counter lives as long as the content is held.
    player.LoadGrowingContent(std::shared_ptr<PcmBuffer>(growing, &growing->pcm), &growing->ready);
    vhub.device->ClearOutput();
    player.Play();
    vhub.Run(200);
    growing->ready = 44100;  // the rest arrives while it plays
    vhub.Run(300);
    const std::vector<float>& out = Out();
    ASSERT_GE(out.size(), size_t(2 * 22050));
    int64_t firstSound = -1, soundFrames = 0, silentInside = 0;
    for (size_t f = 0; f < out.size() / 2; ++f) {
        const bool heard = out[2 * f] != 0.0f;
        if (heard && firstSound < 0) firstSound = int64_t(f);
        if (heard) ++soundFrames;
        // Counts silence only within 500 ms of the first sound, so the wait before playback starts
        // is left out.
        if (!heard && firstSound >= 0 && f < size_t(firstSound + 22050)) ++silentInside;
    }
    ASSERT_GE(firstSound, 0);
    // 100 ms heard, then silence until the rest was published (about 100 ms later), then sound again.
    EXPECT_GT(silentInside, 2205) << "first sound " << firstSound << ", heard " << soundFrames << " of "
                                  << out.size() / 2;
    // More than 200 ms of sound in total, so frames published late were heard as well as the first
    // 100 ms.
    EXPECT_GT(soundFrames, 4410 + 4410);
    EXPECT_TRUE(player.IsPlaying());
    player.Stop();
}

}  // namespace
}  // namespace sonavel
