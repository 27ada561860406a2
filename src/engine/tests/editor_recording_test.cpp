// Recording on the virtual sound card: length while recording, level, latency shift,
// start on the same frame as a playback, the streamed temporary WAV, missing input.
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/tests/EditorTestSupport.h"

namespace sonavel {
namespace {

// The virtual microphone delivers samples that tell which device frame they were captured at. A
// test notes the device clock when a take starts and can then check each recorded frame against
// the exact moment it belongs to. Time passes only when a test advances the device, so lengths can
// be compared exactly.
class EditorRecording : public ::testing::Test {
protected:
    ScratchDir dir;
    VirtualHub vhub;
    AudioEditor recorder{vhub.hub};
    // Four seconds of marked input, longer than any take in these tests, so none runs past the
    // marks.
    void SetUp() override { vhub.device->SetCapture(MarkedCapture(int64_t{44100} * 4)); }
};

TEST_F(EditorRecording, LengthAndPlayPositionFollowTheTakeThenStopKeepsAllOfIt) {
    int positionEvents = 0, endEvents = 0;
    // While recording, the play position is the end of the take so far, so both must agree at
    // every event.
    recorder.OnChangePlayPosition = [&](AudioEditor* r) {
        ++positionEvents;
        EXPECT_EQ(r->Position.PlayPosition(), r->Position.Length());
    };
    recorder.OnEndPlay = [&](AudioEditor*) { ++endEvents; };
    recorder.NewFile(44100, 2);
    recorder.Record();
    EXPECT_TRUE(recorder.IsRecording());
    // The poll starts the take, so the clock read right after it is the device frame of the take's
    // first sample.
    vhub.hub.Poll();
    const int64_t startClock = vhub.device->FrameClock();
    vhub.Run(300);
    // 300 ms at 44100 Hz are 13230 frames.
    EXPECT_EQ(recorder.Position.PlayPosition(), 13230);
    EXPECT_EQ(recorder.Position.Length(), 13230);
    // Position events come about every 50 ms of device time; one more or less depends on how the
    // blocks fall.
    EXPECT_NEAR(positionEvents, 6, 1);
    recorder.Stop();
    EXPECT_FALSE(recorder.IsRecording());
    ASSERT_EQ(recorder.Position.Length(), 13230) << "the take is complete when Stop returns";
    EXPECT_EQ(recorder.Position.PlayPosition(), 0);
    const auto& s = recorder.Content().samples;
    for (int64_t f = 0; f < 13230; ++f) {
        ASSERT_EQ(s[size_t(2 * f)], Marked(startClock + f)) << f;
        ASSERT_EQ(s[size_t(2 * f + 1)], -Marked(startClock + f) / 2) << f;
    }
    // Keeps the device running after Stop, so that an end event raised late would still be
    // counted.
    vhub.Run(100);
    EXPECT_EQ(endEvents, 0) << "a recording raises no end of playback";
}

// The device always runs at 44100 Hz stereo; level, format and latency are applied on the way into
// the take, and each case changes one of these.
TEST_F(EditorRecording, LevelRateAndLatencyShapeTheTake) {
    struct Case {
        const char* name;
        int rate, channels, volume;
        int64_t outputLatency, inputLatency;
    };
    const Case cases[] = {{"full level", 44100, 2, 65535, 0, 0},
                          {"half level", 44100, 2, 32768, 0, 0},
                          {"latency shift", 44100, 2, 65535, 300, 212},
                          {"mono at 22050 Hz", 22050, 1, 65535, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vhub.device->SetLatency(c.outputLatency, c.inputLatency);
        recorder.NewFile(c.rate, c.channels);
        recorder.RecordDevice.SetVolume(c.volume);
        recorder.Record();
        vhub.hub.Poll();
        const int64_t startClock = vhub.device->FrameClock();
        vhub.Run(200);
        recorder.Stop();
        // What the microphone hears lags by the output and input latency together, so that many
        // frames are dropped from the start: 300 + 212 = 512 leaves 8308 of the 8820 frames.
        const int64_t drop = c.outputLatency + c.inputLatency;
        const int64_t deviceFrames = 8820 - drop;
        // At 22050 Hz the 8820 device frames become 4410.
        const int64_t takeFrames = deviceFrames * c.rate / 44100;
        EXPECT_NEAR(recorder.Position.Length(), takeFrames, 1);
        const auto& s = recorder.Content().samples;
        const double gain = c.volume / 65535.0;
        // Device frames per take frame: 2 at 22050 Hz, otherwise 1.
        const int64_t step = 44100 / c.rate;
        // The first and last frame are left out, as a resampler has no neighbour on one side
        // there.
        for (int64_t f = 1; f + 1 < recorder.Position.Length(); f += 97) {
            const int64_t k = startClock + drop + f * step;
            if (k % 8192 == 0 || k % 8192 == 8191) continue;  // the marker wraps there
            // The right channel is minus half of the left, so their mean is (m - m / 2) / 2 = m /
            // 4.
            const double expected = (c.channels == 1 ? Marked(k) / 4.0 : Marked(k)) * gain;
            ASSERT_NEAR(s[size_t(f * c.channels)], expected, 1.0) << f;
        }
        // Reset the shared device for the next case.
        vhub.device->SetLatency(0, 0);
    }
}

// Record and Play called in one handler must take effect together at the next poll, even if the
// device moves on between the two calls. The playback's start is found in the output, the take's
// start from the mark in its first sample.
TEST_F(EditorRecording, StartsOnTheSameDeviceFrameAsAPlaybackOfTheSameHandler) {
    AudioEditor player(vhub.hub);
    // The player's content is a single click at its first frame.
    LoadPcm(player, dir, MakePcm(44100, 2, 4410, [](int64_t f, int) { return int16_t(f == 0 ? 20000 : 0); }));
    vhub.device->Advance(1000);  // not at a block boundary of the stream's start
    recorder.NewFile(44100, 2);
    recorder.Record();
    // The stream was just opened, so output frame 0 belongs to this clock value.
    const int64_t openClock = vhub.device->FrameClock();
    vhub.device->Advance(300);  // the handler has not returned yet: nothing has started
    player.Play();
    vhub.hub.Poll();
    vhub.device->Advance(2000);
    recorder.Stop();
    int64_t clickOut = -1;
    for (size_t i = 0; i < vhub.device->Output().size(); i += 2) {
        // The click of 20000 is about 0.61 in float samples, and everything else played is silent.
        if (vhub.device->Output()[i] > 0.5f) {
            clickOut = int64_t(i / 2);
            break;
        }
    }
    ASSERT_GE(clickOut, 0);
    const int64_t playStartClock = openClock + clickOut;
    const int64_t recordStartClock = [&] {
        // The take's first frame says which device frame it was captured at.
        const int16_t first = recorder.Content().samples[0];
        // The search window is shorter than the 8192 frames after which the marks repeat. If
        // nothing matches, -1 makes the comparison below fail.
        for (int64_t k = openClock; k < openClock + 4000; ++k) {
            if (Marked(k) == first) return k;
        }
        return int64_t(-1);
    }();
    EXPECT_EQ(recordStartClock, playStartClock);
    // Both start at the poll, 300 frames after Record was called, not at the call itself.
    EXPECT_EQ(recordStartClock, openClock + 300);
}

TEST_F(EditorRecording, NoInputDeviceIsAClearErrorAndChangesNothing) {
    LoadPcm(recorder, dir, MakePcm(44100, 2, 500, [](int64_t f, int) { return int16_t(f); }));
    vhub.device->SetHasInput(false);
    try {
        recorder.Record();
        // Without this, a Record that wrongly succeeded would skip the catch block and its check
        // of the message.
        FAIL() << "Record without a microphone must fail";
    } catch (const AudioError& error) {
        EXPECT_NE(std::string(error.what()).find("no recording device"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(recorder.Position.Length(), 500);
}

// Opening the sound card is counted to show when it happens: loading opens nothing, the first
// playback opens it without capture, and only the first recording makes it open again.
TEST_F(EditorRecording, TheStreamGainsCaptureOnlyForARecording) {
    AudioEditor player(vhub.hub);
    LoadPcm(player, dir, MakePcm(44100, 2, 44100, [](int64_t, int) { return int16_t(100); }));
    EXPECT_EQ(vhub.device->OpenCount(), 0) << "no sound card before the first Play or Record";
    player.Play();
    EXPECT_EQ(vhub.device->OpenCount(), 1);
    player.Stop();
    vhub.hub.Poll();
    player.Play();
    EXPECT_EQ(vhub.device->OpenCount(), 1) << "the open stream serves the next playback";
    player.Stop();
    recorder.Record();
    EXPECT_EQ(vhub.device->OpenCount(), 2) << "reopened with capture";
    player.Play();
    recorder.Stop();
    player.Stop();
    recorder.Record();
    // Once reopened with capture the stream keeps it, so a later recording needs no third opening
    // and causes no further interruption.
    EXPECT_EQ(vhub.device->OpenCount(), 2);
    recorder.Stop();
}

struct WavOnDisk {
    uint32_t riffSize = 0, dataSize = 0;
    size_t fileSize = 0;
    std::vector<int16_t> samples;
};

// Reads the header at fixed offsets, which holds only for a 44-byte header with the data chunk
// right after a 16-byte fmt chunk. A file shorter than that gives zero sizes and no samples, so
// the caller can simply try again.
WavOnDisk ReadWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    WavOnDisk wav;
    wav.fileSize = bytes.size();
    if (bytes.size() < 44) return wav;
    std::memcpy(&wav.riffSize, bytes.data() + 4, 4);
    std::memcpy(&wav.dataSize, bytes.data() + 40, 4);
    // While the file grows, its header and its length can disagree; the smaller of the two keeps
    // the copy inside the bytes that were read.
    const size_t count = std::min<size_t>(wav.dataSize, bytes.size() - 44) / 2;
    wav.samples.resize(count);
    if (count > 0) std::memcpy(wav.samples.data(), bytes.data() + 44, count * 2);
    return wav;
}

TEST_F(EditorRecording, TheTemporaryFileIsAValidWavWhileRecording) {
    recorder.TempFileName = dir.File("AudioRecorder.wav");
    recorder.NewFile(44100, 2);
    recorder.Record();
    vhub.hub.Poll();
    const int64_t startClock = vhub.device->FrameClock();
    vhub.Run(2000);
    // Still recording: wait for the writer (no assertion on how long that takes).
    const uint32_t wanted = uint32_t((2000 - 500) * 441 / 10 * 4);
    WavOnDisk wav;
    // The writer works in real time while the device's clock is virtual, so the test polls the
    // file for up to about 5 seconds. A read may fall between new data and the header's update,
    // hence both conditions. The wanted size is 66150 frames of 4 bytes, 264600 bytes.
    for (int i = 0; i < 500; ++i) {
        wav = ReadWav(recorder.TempFileName);
        if (wav.dataSize >= wanted && wav.fileSize == 44 + size_t(wav.dataSize)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(recorder.IsRecording());
    EXPECT_GE(wav.dataSize, wanted) << "all but the last half second is on disk";
    EXPECT_EQ(wav.fileSize, 44 + size_t(wav.dataSize));
    // The RIFF size leaves out its own first 8 bytes: 44 + data - 8.
    EXPECT_EQ(wav.riffSize, 36 + wav.dataSize);
    // The step of 202 samples is even, so each sample checked is a left one, 101 frames apart.
    for (size_t i = 0; i < wav.samples.size(); i += size_t{2} * 101)
        ASSERT_EQ(wav.samples[i], Marked(startClock + int64_t(i / 2)));
    // A real decoder reads it while it grows.
    const PcmBuffer decoded = DecodeFile(recorder.TempFileName);
    EXPECT_GE(decoded.frames(), int64_t(wanted / 4));

    recorder.Stop();
    // Read once, without waiting: Stop may return only when the whole take is in the file.
    wav = ReadWav(recorder.TempFileName);
    EXPECT_EQ(int64_t(wav.dataSize), recorder.Position.Length() * 4) << "complete after Stop";
}

TEST_F(EditorRecording, DestroyingARecorderWhileRecordingIsClean) {
    auto extra = std::make_unique<AudioEditor>(vhub.hub);
    extra->TempFileName = dir.File("extra.wav");
    extra->Record();
    vhub.Run(100);
    // Destroyed in the middle of its take. The device then runs on, so a hub that still held on to
    // this recorder would touch it after its end.
    extra.reset();
    vhub.Run(100);
    recorder.Record();
    vhub.hub.Poll();
    vhub.Run(100);
    recorder.Stop();
    // A new take on the same hub gets its full 100 ms, so the destroyed one left nothing behind
    // that blocks recording.
    EXPECT_EQ(recorder.Position.Length(), 4410);
}

}  // namespace
}  // namespace sonavel
