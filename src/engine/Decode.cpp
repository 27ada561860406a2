// DecodeFile: plain WAVs read directly, every other file through the FFmpeg module.
#include <new>
#include <vector>

#include "engine/Codec.h"
#include "engine/CodecSupport.h"
#include "engine/FfmpegModule.h"
#include "engine/WavReader.h"

namespace sonavel {
namespace {

using codec::Fail;

// A plain 16-bit WAV (every temporary file of the mix, every saved recording) is read as it
// lies: through a small cache-hot block into the result, which is written once.
PcmBuffer ReadPlainWav(codec::PcmWavReader& reader, const std::string& path) {
    PcmBuffer result;
    result.sampleRate = reader.SampleRate();
    result.channels = reader.Channels();
    const size_t total = static_cast<size_t>(reader.Frames()) * reader.Channels();
    try {
        codec::ReserveSamples(result.samples, total);
    } catch (const std::bad_alloc&) {
        Fail("Cannot load", path, "not enough memory for its " + std::to_string(reader.Frames()) + " samples");
    }
    constexpr int64_t kBlockFrames = 16384;
    std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * reader.Channels());
    while (const int64_t got = reader.Read(block.data(), kBlockFrames, path)) {
        result.samples.insert(result.samples.end(), block.begin(),
                              block.begin() + static_cast<std::ptrdiff_t>(got) * reader.Channels());
    }
    return result;
}

}  // namespace

PcmBuffer DecodeFile(const std::string& path) {
    codec::PcmWavReader reader;
    if (reader.Open(path)) return ReadPlainWav(reader, path);
    PcmBuffer result;
    const std::string error = codec::Ffmpeg("Cannot open", path).decodeFile(path, result);
    if (!error.empty()) throw AudioError(error);
    return result;
}

}  // namespace sonavel
