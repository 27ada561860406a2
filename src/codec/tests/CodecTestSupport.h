// Fixtures for the codec tests: a scratch folder, generated sines, hand-built WAV bytes and level measures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "audio/AudioTypes.h"

namespace sonavel::codectest {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 0.5;  // of full scale; a sine's RMS is amplitude / sqrt(2)

// A fresh folder per test, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        // Two random values go into the name, so tests running at once in separate processes are
        // very unlikely to share a folder.
        std::random_device entropy;
        dir_ = fs::temp_directory_path() / ("sonavel_codec_" + std::to_string(entropy()) + std::to_string(entropy()));
        fs::create_directories(dir_);
    }
    ~ScratchDir() {
        std::error_code ec;
        // A test may have taken write permission off the folder, and remove_all could not then
        // delete the files in it. The error_code overloads keep this destructor from throwing
        // while a failed test unwinds.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    const fs::path& Dir() const { return dir_; }

private:
    fs::path dir_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty string, so comparing the result with expected
// contents also fails when the file is gone.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same sine on every channel.
inline PcmBuffer MakeSine(int rate, int channels, int64_t frames, double amplitude = kAmplitude) {
    PcmBuffer pcm;
    pcm.sampleRate = rate;
    pcm.channels = channels;
    pcm.samples.resize(static_cast<size_t>(frames) * channels);
    for (int64_t i = 0; i < frames; ++i) {
        // The factor 32767 keeps the peak inside int16_t for any amplitude up to 1. At 8000 Hz
        // frame 1 is 32767 * 0.5 * sin(0.3456), stored as 5550.
        const auto v = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(2 * kPi * kToneHz * i / rate)));
        for (int c = 0; c < channels; ++c) pcm.samples[i * channels + c] = v;
    }
    return pcm;
}

enum class WavSample { U8, S16, S24, S32, F32 };

inline const char* Name(WavSample s) {
    switch (s) {
        case WavSample::U8:
            return "u8";
        case WavSample::S16:
            return "s16";
        case WavSample::S24:
            return "s24";
        case WavSample::S32:
            return "s32";
        case WavSample::F32:
            return "f32";
    }
    return "?";
}

// Writes the lowest byte first and drops whatever lies above the given count. Negative samples
// cast to uint64_t therefore come out as two's complement of the right width: -2 in two bytes is
// FE FF.
inline void PutLe(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A canonical 44-byte-header WAV holding a sine. riffSize/dataSize, when not negative,
// replace the true sizes in the header (to make it lie).
inline std::string WavBytes(int rate, int channels, WavSample format, int64_t frames, int64_t riffSize = -1,
                            int64_t dataSize = -1) {
    const int bytesPerSample = format == WavSample::U8    ? 1
                               : format == WavSample::S16 ? 2
                               : format == WavSample::S24 ? 3
                                                          : 4;
    const uint64_t data = static_cast<uint64_t>(frames) * channels * bytesPerSample;
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for
    // the data chunk's header make 36. With 1000 stereo S16 frames, data is 4000, this field 4036
    // and the whole file 4044 bytes.
    PutLe(out, riffSize >= 0 ? static_cast<uint64_t>(riffSize) : 36 + data, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    // Format tag 3 means IEEE float and 1 means integer PCM. S32 and F32 both take 4 bytes, so
    // this tag is what tells them apart.
    PutLe(out, format == WavSample::F32 ? 3 : 1, 2);
    PutLe(out, static_cast<uint64_t>(channels), 2);
    PutLe(out, static_cast<uint64_t>(rate), 4);
    PutLe(out, static_cast<uint64_t>(rate) * channels * bytesPerSample, 4);
    PutLe(out, static_cast<uint64_t>(channels) * bytesPerSample, 2);
    PutLe(out, static_cast<uint64_t>(bytesPerSample) * 8, 2);
    out += "data";
    PutLe(out, dataSize >= 0 ? static_cast<uint64_t>(dataSize) : data, 4);
    for (int64_t i = 0; i < frames; ++i) {
        const double x = kAmplitude * std::sin(2 * kPi * kToneHz * i / rate);
        for (int c = 0; c < channels; ++c) {
            switch (format) {
                case WavSample::U8:
                    // 8-bit WAV samples are unsigned with silence at 128, unlike the wider signed
                    // ones: x = 0.25 gives 159.75, stored as 160.
                    PutLe(out, static_cast<uint64_t>(std::lround(128 + 127 * x)), 1);
                    break;
                case WavSample::S16:
                    PutLe(out, static_cast<uint64_t>(std::lround(32767 * x)), 2);
                    break;
                case WavSample::S24:
                    PutLe(out, static_cast<uint64_t>(std::lround(8388607 * x)), 3);
                    break;
                case WavSample::S32:
                    PutLe(out, static_cast<uint64_t>(std::llround(2147483647.0 * x)), 4);
                    break;
                case WavSample::F32: {
                    const float f = static_cast<float>(x);
                    uint32_t bits;
                    // Copies the float's bit pattern; a plain cast to an integer would convert the
                    // value and lose the fraction.
                    std::memcpy(&bits, &f, 4);
                    PutLe(out, bits, 4);
                    break;
                }
            }
        }
    }
    return out;
}

// RMS of one channel over the middle 80% (clear of encoder ramps), as a fraction of full scale.
inline double MiddleRms(const PcmBuffer& pcm, int channel) {
    const int64_t frames = pcm.frames();
    // With 44100 frames the window is 4410 up to 39690. Below 10 frames the division gives 0 and
    // the whole buffer is measured.
    const int64_t from = frames / 10;
    const int64_t to = frames - frames / 10;
    double sum = 0;
    for (int64_t i = from; i < to; ++i) {
        const double v = pcm.samples[i * pcm.channels + channel] / 32768.0;
        sum += v * v;
    }
    // An empty buffer has from equal to to, and gives 0 instead of dividing by zero.
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Frequency of one channel over the middle 80%, from its rising zero crossings.
inline double MiddleFrequency(const PcmBuffer& pcm, int channel) {
    const int64_t frames = pcm.frames();
    const int64_t from = frames / 10;
    const int64_t to = frames - frames / 10;
    int64_t first = -1;
    int64_t last = -1;
    int64_t crossings = 0;
    for (int64_t i = from + 1; i < to; ++i) {
        // A crossing is a negative sample followed by one at or above zero. The loop starts at
        // from + 1 so that the earlier sample of the pair also lies in the window.
        if (pcm.samples[(i - 1) * pcm.channels + channel] < 0 && pcm.samples[i * pcm.channels + channel] >= 0) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // One crossing spans no full period, and last - first would be 0 in the division below.
    if (crossings < 2) return 0.0;
    // N crossings enclose N - 1 periods: 5 crossings spread over 400 frames at 44100 Hz give 4 *
    // 44100 / 400 = 441 Hz.
    return static_cast<double>(crossings - 1) * pcm.sampleRate / static_cast<double>(last - first);
}

}  // namespace sonavel::codectest
