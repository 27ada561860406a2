// DecodeFile: plain WAVs read directly, headerless VOX through libsndfile, every other file through the FFmpeg module.
#include <algorithm>
#include <cstring>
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
        Fail(ErrorKind::OutOfMemory, "Cannot load", path,
             "there is not enough memory for its " + std::to_string(reader.Frames()) + " samples");
    }
    constexpr int64_t kBlockFrames = 16384;
    std::vector<int16_t> block(static_cast<size_t>(kBlockFrames) * reader.Channels());
    while (const int64_t got = reader.Read(block.data(), kBlockFrames, path)) {
        result.samples.insert(result.samples.end(), block.begin(),
                              block.begin() + static_cast<std::ptrdiff_t>(got) * reader.Channels());
    }
    return result;
}

// A VOX file has no header: its name is all there is to go by. A file so named that does carry
// a header (a WAV, an MP3 with ID3, an ASF file) is read for what it is.
bool IsHeaderlessVox(const std::string& path) {
    const std::string name = codec::PathToUtf8(codec::PathFromUtf8(path).filename());
    if (name.size() < 4) return false;
    std::string extension = name.substr(name.size() - 4);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".vox") return false;
    cfile::FilePtr file(std::fopen(path.c_str(), "rb"));
    unsigned char head[4] = {};
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head) return true;
    static const unsigned char kAsf[4] = {0x30, 0x26, 0xB2, 0x75};
    return std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "ID3", 3) != 0 && std::memcmp(head, kAsf, 4) != 0;
}

PcmBuffer Decode(const std::string& path, LoadReport& report) {
    codec::CheckInputFile("Cannot open", path);
    if (IsHeaderlessVox(path)) return DecodeVoxFile(path);

    codec::WavLayout wav;
    const bool isWav = codec::ReadWavLayout(path, wav);
    if (isWav) {
        const std::string problem = codec::FormatProblem(wav.sampleRate, wav.channels);
        if (!problem.empty()) Fail(ErrorKind::Unsupported, "Cannot open", path, problem);
    }
    PcmBuffer result;
    codec::PcmWavReader reader;
    if (reader.Open(path)) {
        result = ReadPlainWav(reader, path);
        report.tags = wav.tags;
    } else {
        const AudioErrorInfo error = codec::Ffmpeg("Cannot open", path).decodeFile(path, result, report);
        if (!error.message.empty()) throw AudioError(error);
    }
    report.decodedMs = result.sampleRate > 0 ? result.frames() * 1000 / result.sampleRate : 0;
    // FFmpeg takes a WAV's length from what the file holds: only its header knows what was meant.
    if (isWav && wav.IsCut()) {
        report.damaged = true;
        report.expectedMs = wav.formatTag == 1 && wav.blockAlign > 0 && wav.sampleRate > 0
                                ? wav.DeclaredFrames() * 1000 / wav.sampleRate
                                : report.decodedMs * wav.dataDeclared / std::max<int64_t>(wav.dataPresent, 1);
    }
    return result;
}

}  // namespace

PcmBuffer DecodeFile(const std::string& path, LoadReport* report) {
    LoadReport local;
    LoadReport& notes = report != nullptr ? *report : local;
    notes = LoadReport{};
    try {
        return Decode(path, notes);
    } catch (const std::bad_alloc&) {
        Fail(ErrorKind::OutOfMemory, "Cannot load", path, "there is not enough memory for its audio");
    }
}

}  // namespace sonavel
