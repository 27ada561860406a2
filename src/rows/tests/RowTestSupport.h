// Shared helpers of the row tests: tones for the microphone, songs written by the engine's encoder, opening
// them through the window's dialog, and reading back which frames of a song the virtual sound card played.
#pragma once

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "codec/Codec.h"
#include "device/VirtualDevice.h"
#include "engine/AudioEditor.h"
#include "testing/WindowFixture.h"

namespace sonavel::rowtest {

constexpr int kRate = 44100;
constexpr const char* kOpenFilter = "MP3 WMA WAV|*.mp3;*.wma;*.wav";

// Interleaved stereo float sine at amplitude 0.5.
inline std::vector<float> ToneSamples(double hz, int ms) {
    const int64_t frames = int64_t(ms) * kRate / 1000;
    std::vector<float> out;
    out.reserve(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const float v = float(0.5 * std::sin(2 * 3.14159265358979323846 * hz * double(i) / kRate));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

// A stereo sine of frames at 44.1 kHz, amplitude 0.5.
inline PcmBuffer Sine(double hz, int64_t frames) {
    PcmBuffer pcm;
    pcm.samples.reserve(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = int16_t(std::lround(16383.0 * std::sin(2 * 3.14159265358979323846 * hz * double(i) / kRate)));
        pcm.samples.push_back(v);
        pcm.samples.push_back(v);
    }
    return pcm;
}

// A song whose every frame carries its own index and is never silent: left (i & 0x3fff) + 1, right
// (i >> 14) + 1. Only lossless (WAV) keeps the code.
inline PcmBuffer IndexedSong(int64_t frames) {
    PcmBuffer pcm;
    pcm.samples.reserve(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        pcm.samples.push_back(int16_t((i & 0x3fff) + 1));
        pcm.samples.push_back(int16_t((i >> 14) + 1));
    }
    return pcm;
}

inline void WriteSong(const QString& path, const PcmBuffer& pcm, FileFormat format = FileFormat::Wav) {
    EncodeFile(path.toStdString(), pcm, 0, pcm.frames(), format);
}

// Writes an indexed WAV of frames into the fixture's folder and returns its path.
inline QString IndexedWav(guitest::WindowFixture& w, const QString& name, int64_t frames) {
    QString path = w.WorkDir() + "/" + name;
    WriteSong(path, IndexedSong(frames));
    return path;
}

// Opens path with the open button, the dialog answered by the fixture.
inline void OpenSong(guitest::WindowFixture& w, const QString& path) {
    w.Dialogs().AnswerOpen(path);
    w.Click(w.Music().OpenButton());
}

// Records ms of a 440 Hz tone through the record button.
inline void RecordTake(guitest::WindowFixture& w, int ms) {
    w.Device().SetCapture(ToneSamples(440, ms + 1000));
    w.Click(w.Voice().RecordButton());
    w.Run(ms);
    w.Click(w.Voice().RecordButton());
}

// The song indices of every non-silent frame the device played (see IndexedSong), in order.
inline std::vector<int64_t> PlayedIndices(const VirtualDevice& device) {
    std::vector<int64_t> out;
    const std::vector<float>& o = device.Output();
    for (size_t f = 0; f + 1 < o.size(); f += 2) {
        if (o[f] == 0.0f && o[f + 1] == 0.0f) continue;
        const auto left = int64_t(std::lround(o[f] * 32768.0f)) - 1;
        const auto right = int64_t(std::lround(o[f + 1] * 32768.0f)) - 1;
        out.push_back((right << 14) | left);
    }
    return out;
}

// Whether indices run without a gap from first to last inclusive.
inline bool IsRun(const std::vector<int64_t>& indices, int64_t first, int64_t last) {
    if (indices.empty()) return first > last;
    if (indices.front() != first || indices.back() != last) return false;
    for (size_t i = 1; i < indices.size(); ++i) {
        if (indices[i] != indices[i - 1] + 1) return false;
    }
    return true;
}

// Root mean square of interleaved float samples [first, last) (whole buffer by default).
inline double Rms(const std::vector<float>& samples, size_t first = 0, size_t last = SIZE_MAX) {
    last = std::min(last, samples.size());
    if (first >= last) return 0.0;
    double sum = 0;
    for (size_t i = first; i < last; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(last - first));
}

inline double Rms(const PcmBuffer& pcm) {
    if (pcm.samples.empty()) return 0.0;
    double sum = 0;
    for (int16_t s : pcm.samples) sum += double(s) * s;
    return std::sqrt(sum / double(pcm.samples.size())) / 32768.0;
}

// A row's position and length labels in ms, as the editor holds them.
inline int32_t TakeMs(guitest::WindowFixture& w) {
    const AudioEditor& take = w.Voice().Editor();
    return take.Position.SamplesToMs(take.Position.Length());
}

inline int32_t KnobOffset(SkinImage* knob, SkinImage* track) { return knob->x() - track->x(); }

}  // namespace sonavel::rowtest
