// Shared helpers of the panel tests: what the rows' controls accept, tones for the microphone and the music.
#pragma once

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/MainForm.h"
#include "engine/Codec.h"

namespace sonavel::paneltest {

constexpr int kRate = 44100;

// The Enabled state of every governed control, row by row: "RecordBtn1..Slider1 OpenBtn2..RightSlider2
// PlayBtn3..OKBtn3" as 1 and 0, e.g. "10000 100000 0000" right after start-up.
inline std::string Enables(TMainForm& f) {
    const std::vector<std::vector<TImage*>> rows = {
        {f.RecordBtn1, f.PlayBtn1, f.PauseBtn1, f.StopBtn1, f.Slider1},
        {f.OpenBtn2, f.PlayBtn2, f.PauseBtn2, f.StopBtn2, f.LeftSlider2, f.RightSlider2},
        {f.PlayBtn3, f.PauseBtn3, f.StopBtn3, f.OKBtn3},
    };
    std::string out;
    for (const auto& row : rows) {
        if (!out.empty()) out += ' ';
        for (TImage* control : row) out += control->Enabled() ? '1' : '0';
    }
    return out;
}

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

// A 16-bit stereo WAV of a sine.
inline void WriteToneWav(const QString& path, double hz, int ms) {
    PcmBuffer pcm;
    for (float v : ToneSamples(hz, ms)) pcm.samples.push_back(int16_t(std::lround(v * 32767)));
    EncodeFile(path.toStdString(), pcm, 0, pcm.frames(), FileFormat::Wav);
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

}  // namespace sonavel::paneltest
