// Basic audio value types shared by the codecs, the editor and the device layer.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sonavel {

// Every failed audio operation throws this; the message is written for the user.
class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Interleaved 16-bit PCM. A "frame" is one value per channel at one instant;
// the editor's "samples" are frames.
struct PcmBuffer {
    int sampleRate = 44100;
    int channels = 2;
    std::vector<int16_t> samples;

    int64_t frames() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Values of SaveToFile's Format argument.
enum class FileFormat : int { Wav = 1, Mp3 = 2, Vox = 3, Wma = 11 };

}  // namespace sonavel
