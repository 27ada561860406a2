// A studio whose sound server dies mid-take, as the PulseAudio and PipeWire tests each take their server away:
// the take ends whole with its events, and a process whose server died still ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "codec/Codec.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "engine/tests/EditorTestSupport.h"
#include "testing/HubLoop.h"
#include "testing/SyncMeasure.h"

namespace sonavel::synccheck {

inline uint32_t LittleEndian32(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// A whole WAV: its header's sizes are the file's own.
inline void ExpectWholeWav(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(LittleEndian32(bytes, 4), bytes.size() - 8) << "RIFF size";
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(LittleEndian32(bytes, 40), bytes.size() - 44) << "data size";
}

// A recorder and a player of a marked clip on one hub, counting the losses and end events it is told.
struct LossStudio {
    testing::ScratchDir dir;
    AudioHub hub;
    AudioEditor recorder{hub};
    AudioEditor player{hub};
    int lost = 0;
    bool recordEnded = false;
    bool playEnded = false;

    explicit LossStudio(std::unique_ptr<AudioDevice> device) : hub(std::move(device)) {
        hub.SetStreamLostListener([this] { ++lost; });
        testing::LoadPcm(player, dir, MarkedClip(8.0, 1.0, 8000));
        recorder.TempFileName = dir.File("AudioRecorder.wav");
        recorder.OnEndRecord = [this](AudioEditor*) { recordEnded = true; };
        player.OnEndPlay = [this](AudioEditor*) { playEnded = true; };
    }
    void Record() {
        recordEnded = playEnded = false;
        recorder.NewFile(44100, 2);
        recorder.Record();
        player.Position.SetPlayPosition(0);
        player.Play();
    }
};

// Records along the clip for recordForMs, then killServer takes the server away: the loss is told once, take and
// music end with their events, and what was sung is kept as a whole WAV; keptMs is the take's length.
inline void CutTakeByServerLoss(LossStudio& studio, double recordForMs, const std::function<bool()>& killServer,
                                double& keptMs) {
    studio.Record();
    RunFor(studio.hub, recordForMs);
    ASSERT_TRUE(studio.recorder.IsRecording());
    ASSERT_TRUE(killServer());
    const auto killed = Clock::now();
    RunFor(studio.hub, 5000, [&] { return studio.lost > 0 && studio.recordEnded && studio.playEnded; });
    std::printf("the loss was noticed %.0f ms after the server died\n", MsSince(killed));
    EXPECT_EQ(studio.lost, 1) << "the loss is told once";
    EXPECT_TRUE(studio.recordEnded) << "the take ended with its event";
    EXPECT_TRUE(studio.playEnded) << "the music ended with its event";
    EXPECT_FALSE(studio.recorder.IsRecording());
    keptMs = studio.recorder.Position.SamplesToMs(studio.recorder.Position.Length());
    std::printf("the take kept %.0f ms\n", keptMs);
    EXPECT_GT(keptMs, 1000) << "what was sung before the server died is kept";
    ExpectWholeWav(studio.recorder.TempFileName);
    const PcmBuffer onDisk = DecodeFile(studio.recorder.TempFileName);
    EXPECT_EQ(onDisk.frames(), studio.recorder.Content().frames()) << "the file holds the take";
}

// Waits for a forked child to end (20 s at most: longer is a hang, and it is killed), saying how long it took; its
// status, or -1 when it had to be killed.
inline int WaitForEnd(pid_t child) {
    const auto start = Clock::now();
    int status = -1;
    bool ended = false;
    while (!ended && MsSince(start) < 20000) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the process did not end";
        return -1;
    }
    std::printf("the process ended %.0f ms after it started\n", MsSince(start));
    return status;
}

// The studio's process with a take running when the server dies: it ends (editors, hub and all) on its own,
// although the window closes at once, before any poll noticed.
inline void ExpectProcessEndsWhenItsServerDies(const std::function<std::unique_ptr<AudioDevice>()>& device,
                                               const std::function<bool()>& killServer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        {
            LossStudio studio(device());
            studio.Record();
            RunFor(studio.hub, 1000);
            if (!studio.recorder.IsRecording()) status = 2;
            if (!killServer()) status = 3;
        }
        std::exit(status);
    }
    const int status = WaitForEnd(child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace sonavel::synccheck
