// DecodeFile and ProbeFile: plain WAVs read directly, headerless VOX through libsndfile, the rest through FFmpeg.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "codec/AudioStream.h"
#include "codec/Codec.h"
#include "codec/Errors.h"
#include "codec/FfmpegModule.h"
#include "codec/FilePaths.h"
#include "codec/Limits.h"
#include "codec/Resample.h"
#include "codec/WavReader.h"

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

uint64_t GetLe64(const unsigned char* at) {
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

// The play time an ASF (WMA) file's header promises, in ms; -1 when it promises none. FFmpeg
// drops this figure as soon as the file is shorter than its header says, which is exactly
// when it is wanted.
int64_t AsfDeclaredMs(const std::string& path) {
    static const unsigned char kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    static const unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    cfile::FilePtr file(std::fopen(path.c_str(), "rb"));
    unsigned char head[30];
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head || std::memcmp(head, kHeader, 16) != 0) {
        return -1;
    }
    const uint32_t objects = static_cast<uint32_t>(head[24]) | (static_cast<uint32_t>(head[25]) << 8) |
                             (static_cast<uint32_t>(head[26]) << 16) | (static_cast<uint32_t>(head[27]) << 24);
    for (uint32_t i = 0; i < objects && i < 64; ++i) {
        unsigned char object[24];
        if (std::fread(object, 1, sizeof object, file.get()) != sizeof object) return -1;
        const uint64_t size = GetLe64(object + 16);
        if (size < 24 || size > (uint64_t{1} << 30)) return -1;
        if (std::memcmp(object, kFileProperties, 16) == 0) {
            unsigned char body[80];
            if (size < 24 + sizeof body || std::fread(body, 1, sizeof body, file.get()) != sizeof body) return -1;
            const uint64_t play100ns = GetLe64(body + 40);
            const uint64_t prerollMs = GetLe64(body + 56);
            const uint32_t flags = body[64];
            // A broadcast file knows no length.
            if ((flags & 1) != 0 || play100ns == 0 || play100ns / 10000 <= prerollMs) return -1;
            return static_cast<int64_t>(play100ns / 10000 - prerollMs);
        }
        if (std::fseek(file.get(), static_cast<long>(size - 24), SEEK_CUR) != 0) return -1;
    }
    return -1;
}

// A file shorter than its header promises is damaged: the frames it holds are set against the
// length the header declares (FFmpeg takes the length of a cut WAV or WMA from what the file
// holds, so only the header knows what was meant).
void NoteShortfall(const std::string& path, bool isWav, const codec::WavLayout& wav, int64_t frames, int rate,
                   LoadReport& report) {
    report.decodedMs = frames * 1000 / rate;
    // FFmpeg takes the length of a cut WAV or WMA from what the file holds: only the header
    // knows what was meant.
    if (const int64_t asfMs = isWav ? -1 : AsfDeclaredMs(path); asfMs > 0) {
        const int64_t tolerance = std::max<int64_t>(100, asfMs / 50);
        if (asfMs > codec::kMaxFrames / rate * 1000) {
            // Longer than any content may be: no length but a damaged header.
            report.damaged = true;
            report.expectedMs = -1;
        } else if (report.decodedMs + tolerance < asfMs) {
            report.damaged = true;
            report.expectedMs = asfMs;
        }
    }
    if (isWav && wav.IsCut()) {
        report.damaged = true;
        report.expectedMs =
            wav.formatTag == 1 && wav.blockAlign > 0 && wav.sampleRate > 0
                ? wav.DeclaredFrames() * 1000 / wav.sampleRate
                : codec::ScaledDown(report.decodedMs, wav.dataDeclared, std::max<int64_t>(wav.dataPresent, 1));
    }
}

PcmBuffer Decode(const std::string& path, LoadReport& report) {
    codec::CheckInputFile("Cannot open", path);
    if (IsHeaderlessVox(path)) {
        PcmBuffer vox = DecodeVoxFile(path);
        report.decodedMs = vox.frames() * 1000 / vox.sampleRate;
        return vox;
    }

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
    NoteShortfall(path, isWav, wav, result.frames(), result.sampleRate, report);
    return result;
}

// The frame count of a WAV whose samples are plain PCM or float in any layout: what its data
// chunk holds, divided by the size of a frame. -1 for a compressed WAV (ADPCM, ...).
int64_t WavFramesFromHeader(const codec::WavLayout& wav) {
    constexpr int kPcm = 1;
    constexpr int kFloat = 3;
    constexpr int kExtensible = 0xFFFE;
    if (wav.blockAlign <= 0 || (wav.formatTag != kPcm && wav.formatTag != kFloat && wav.formatTag != kExtensible)) {
        return -1;
    }
    const int64_t bytes = wav.DeclaresLength() ? std::min(wav.dataDeclared, wav.dataPresent) : wav.dataPresent;
    return bytes / wav.blockAlign;
}

AudioFacts Probe(const std::string& path, LoadReport& report) {
    const int64_t bytes = codec::CheckInputFile("Cannot open", path);
    if (IsHeaderlessVox(path)) {
        // Two samples to a byte, 8000 Hz mono: the size says it all.
        const AudioFacts vox{8000, 1, 1, bytes * 2};
        report.decodedMs = vox.frames * 1000 / vox.sampleRate;
        return vox;
    }
    codec::WavLayout wav;
    const bool isWav = codec::ReadWavLayout(path, wav);
    AudioFacts facts;
    if (const int64_t frames = isWav ? WavFramesFromHeader(wav) : -1; frames >= 0) {
        const std::string problem = codec::FormatProblem(wav.sampleRate, wav.channels);
        if (!problem.empty()) Fail(ErrorKind::Unsupported, "Cannot open", path, problem);
        facts = AudioFacts{static_cast<int>(wav.sampleRate), wav.channels, wav.channels == 1 ? 1 : 2, frames};
        report.tags = wav.tags;
    } else {
        const AudioErrorInfo error = codec::Ffmpeg("Cannot open", path).probeFile(path, facts, report);
        if (!error.message.empty()) throw AudioError(error);
    }
    NoteShortfall(path, isWav, wav, facts.frames, facts.sampleRate, report);
    return facts;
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

AudioFacts ProbeFile(const std::string& path, LoadReport* report) {
    LoadReport local;
    LoadReport& notes = report != nullptr ? *report : local;
    notes = LoadReport{};
    return Probe(path, notes);
}

}  // namespace sonavel

namespace sonavel::codec {

bool IsHeaderlessVoxFile(const std::string& path) { return IsHeaderlessVox(path); }

void NoteLengthAgainstHeader(const std::string& path, int64_t frames, int rate, LoadReport& report) {
    WavLayout wav;
    const bool isWav = ReadWavLayout(path, wav);
    NoteShortfall(path, isWav, wav, frames, rate, report);
}

}  // namespace sonavel::codec
