// Helpers for the editor tests: generated content, a scratch directory, a hub on a virtual device.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "engine/AudioHub.h"
#include "signal/tests/TestSignals.h"

namespace sonavel::testing {

// A directory of its own, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sonavel-editor-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

using signaltest::MakePcm;

inline std::string WriteWav(const ScratchDir& dir, const std::string& name, const PcmBuffer& pcm) {
    std::string path = dir.File(name);
    EncodeFile(path, pcm, 0, pcm.frames(), FileFormat::Wav);
    return path;
}

// Loads pcm into the editor through a real WAV file.
inline void LoadPcm(AudioEditor& editor, const ScratchDir& dir, const PcmBuffer& pcm) {
    static int counter = 0;
    editor.Load(WriteWav(dir, "content" + std::to_string(++counter) + ".wav", pcm));
}

// A hub of its own on a virtual sound card that the test clocks.
struct VirtualHub {
    VirtualDevice* device;
    AudioHub hub;
    explicit VirtualHub(int64_t blockFrames = 256)
        : device(new VirtualDevice(44100, blockFrames)), hub(std::unique_ptr<AudioDevice>(device)) {}
    // Runs the clock in small steps with the event loop's Poll in between.
    void Run(int64_t ms, int64_t stepMs = 10) {
        for (int64_t t = 0; t < ms; t += stepMs) {
            device->AdvanceMs(stepMs);
            hub.Poll();
        }
    }
};

// Interleaved stereo capture where frame k is recognisable: left Marked(k), right -Marked(k) / 2.
inline int16_t Marked(int64_t k) { return int16_t(2 * ((k % 8192) - 4096)); }

inline std::vector<float> MarkedCapture(int64_t frames) {
    std::vector<float> capture(size_t(frames * 2));
    for (int64_t k = 0; k < frames; ++k) {
        capture[size_t(2 * k)] = float(Marked(k)) / 32768.0f;
        capture[size_t(2 * k + 1)] = -float(Marked(k) / 2) / 32768.0f;
    }
    return capture;
}

}  // namespace sonavel::testing

// The engine tests call their helpers by their plain names. The names go into the tests' own unnamed
// namespace, as each file's using-declarations would: there they come before what a file takes in by a
// using-directive (codec_input_test's codectest), also where a unity build compiles the files together.
namespace sonavel {
namespace {
using testing::LoadPcm;
using testing::MakePcm;
using testing::Marked;
using testing::MarkedCapture;
using testing::ScratchDir;
using testing::VirtualHub;
using testing::WriteWav;
}  // namespace
}  // namespace sonavel
