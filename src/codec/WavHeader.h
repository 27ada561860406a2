// The canonical 44-byte header of a 16-bit PCM WAV file, shared by every writer of the engine.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace sonavel {

constexpr int kWavHeaderBytes = 44;
// The largest data chunk a canonical header can describe.
constexpr uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 36;

// dataBytes of 16-bit samples at rate and channels, all fields little-endian.
inline std::array<uint8_t, kWavHeaderBytes> MakeWavHeader(int rate, int channels, uint32_t dataBytes) {
    std::array<uint8_t, kWavHeaderBytes> h{};
    auto put = [&h](int at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) h[size_t(at) + size_t(i)] = uint8_t(value >> (8 * i));
    };
    auto tag = [&h](int at, const char* text, int length) { std::copy_n(text, length, h.begin() + at); };
    const uint32_t blockAlign = uint32_t(channels) * 2;
    tag(0, "RIFF", 4);
    put(4, 36 + dataBytes, 4);
    tag(8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);  // PCM
    put(22, uint32_t(channels), 2);
    put(24, uint32_t(rate), 4);
    put(28, uint32_t(rate) * blockAlign, 4);
    put(32, blockAlign, 2);
    put(34, 16, 2);
    tag(36, "data", 4);
    put(40, dataBytes, 4);
    return h;
}

}  // namespace sonavel
