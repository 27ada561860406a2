// EncodeFile: WAV written directly, MP3 and WMA through the FFmpeg module, VOX through libsndfile;
// always via a temporary file.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codec/Codec.h"
#include "codec/Errors.h"
#include "codec/FfmpegModule.h"
#include "codec/ReplacingFile.h"
#include "codec/SaveStream.h"
#include "codec/Vox.h"
#include "codec/WavHeader.h"

namespace sonavel {
namespace {

using codec::Fail;

// ---- WAV: a 44-byte header and the samples as they are in memory ---------------------------

void WriteWav(const std::string& tempPath, const std::string& shown, const int16_t* data, int64_t frames, int rate,
              int channels) {
    // Two bytes a sample, worked out in 64 bits: a minute of 44100 Hz stereo is 2646000 frames or
    // 10584000 bytes. The check below makes the narrowing for the header possible.
    const uint64_t dataBytes = static_cast<uint64_t>(frames) * channels * 2;
    if (dataBytes > kWavMaxDataBytes) {
        Fail(ErrorKind::FileTooLarge, "Cannot save", shown, "it is too long for a WAV file (over 4 GB)");
    }
    // The length is known beforehand, so the header is right at once and needs no second writing
    // as in WriteWavStream.
    const auto header = MakeWavHeader(rate, channels, static_cast<uint32_t>(dataBytes));

    codec::SaveStream file(tempPath, shown);
    file.Write(header.data(), 1, header.size());

    const size_t count = static_cast<size_t>(frames) * channels;
    if constexpr (std::endian::native == std::endian::little) {
        file.Write(data, sizeof(int16_t), count);
    } else {
        // data belongs to the caller and is const, so the bytes are swapped in a small copy. 10000
        // samples go out as 4096, 4096 and 1808.
        int16_t chunk[4096];
        for (size_t done = 0; done < count;) {
            const size_t n = std::min<size_t>(std::size(chunk), count - done);
            for (size_t i = 0; i < n; ++i) {
                const auto v = static_cast<uint16_t>(data[done + i]);
                chunk[i] = static_cast<int16_t>(static_cast<uint16_t>((v << 8) | (v >> 8)));
            }
            file.Write(chunk, sizeof(int16_t), n);
            done += n;
        }
    }
    file.Close();
}

}  // namespace

void EncodeFile(const std::string& path, const PcmBuffer& pcm, int64_t firstFrame, int64_t frameCount,
                FileFormat format, const SaveOptions& options) {
    if (pcm.channels <= 0 || pcm.sampleRate <= 0) codec::FailNoValidFormat(path, pcm.sampleRate, pcm.channels);
    // Compared by subtraction, as firstFrame + frameCount could overflow; the test before it keeps
    // the difference from being negative. Of 100 frames, 90 + 20 is refused since 20 > 10, while
    // 100 + 0 is a valid empty range.
    if (firstFrame < 0 || frameCount < 0 || firstFrame > pcm.frames() || frameCount > pcm.frames() - firstFrame) {
        Fail(ErrorKind::Other, "Cannot save", path,
             "the range " + std::to_string(firstFrame) + " + " + std::to_string(frameCount) +
                 " lies outside the audio of " + std::to_string(pcm.frames()) + " samples");
    }
    // Settles the format before the ReplacingFile is made, which is why the second switch needs no
    // default.
    switch (format) {
        case FileFormat::Wav:
        case FileFormat::Mp3:
        case FileFormat::Wma:
        case FileFormat::Vox:
            break;
        default:
            codec::FailUnknownFormat(path, format);
    }
    if (options.refuseEmpty && frameCount == 0) codec::FailNothingToSave(path);

    // Samples are interleaved, so frame 10 of a stereo buffer starts at sample 20.
    const int16_t* data = pcm.samples.data() + firstFrame * pcm.channels;
    codec::ReplacingFile file(path);
    switch (format) {
        case FileFormat::Wav:
            WriteWav(file.TempPath(), path, data, frameCount, pcm.sampleRate, pcm.channels);
            break;
        case FileFormat::Mp3:
        case FileFormat::Wma: {
            // As with the streams, the module returns its error as a value, and throwing it here
            // skips the Commit below.
            const AudioErrorInfo error = codec::Ffmpeg("Cannot save", path)
                                             .encodeFile(file.TempPath(), path, format, data, frameCount,
                                                         pcm.sampleRate, pcm.channels, options.tags);
            if (!error.message.empty()) throw AudioError(error);
            break;
        }
        case FileFormat::Vox:
            codec::WriteVoxFile(file.TempPath(), path, data, frameCount, pcm.sampleRate, pcm.channels);
            break;
    }
    // Puts the finished file in the target's place, so it must stay behind every step that can
    // fail.
    file.Commit();
}

}  // namespace sonavel
