// The take's WAV file refreshed as it grows, and cut back where a mend changed the take.
#include "engine/GrowingWav.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "codec/WavHeader.h"

namespace sonavel {

GrowingWav::GrowingWav(const std::string& path, int sampleRate, int channels)
    : sampleRate_(sampleRate), channels_(channels) {
    file_.reset(std::fopen(path.c_str(), "wb"));
    if (!file_) throw AudioError("Cannot create the recording file \"" + path + "\".");
    WriteSizes();
}

uint64_t GrowingWav::Bytes(int64_t frames) const {
    // Also the offset at which the next frame goes: 1000 stereo frames end 4000 bytes after the
    // header.
    return kWavHeaderBytes + uint64_t(frames) * uint64_t(channels_) * sizeof(int16_t);
}

void GrowingWav::Refresh(const PcmBuffer& take) {
    std::FILE* f = file_.get();
    const int64_t frames = take.frames();
    if (frames > frames_) {
        const size_t first = size_t(frames_ * channels_);
        const size_t count = size_t((frames - frames_) * channels_);
        // Seeks to the end of the counted frames. frames_ moves on only after a full write, so a
        // failed append is written again from the same place by the next Refresh.
        std::fseek(f, long(Bytes(frames_)), SEEK_SET);
        // Samples are stored little-endian, as on every platform the studio runs on.
        if (std::fwrite(take.samples.data() + first, sizeof(int16_t), count, f) == count) frames_ = frames;
    }
    WriteSizes();
}

void GrowingWav::CutBack(int64_t firstChanged) {
    // The change lies beyond what the file holds, so nothing written is stale.
    if (firstChanged >= frames_) return;
    frames_ = std::max<int64_t>(firstChanged, 0);
    WriteSizes();
    // WriteSizes has just flushed the stream, so no buffered samples land behind the cut
    // afterwards.
    [[maybe_unused]] const int shrunk = ftruncate(fileno(file_.get()), off_t(Bytes(frames_)));
}

void GrowingWav::WriteSizes() {
    std::FILE* f = file_.get();
    const uint64_t bytes = Bytes(frames_) - kWavHeaderBytes;
    // The size is capped: past kWavMaxDataBytes the header stays at that limit while samples are
    // still appended.
    const auto header = MakeWavHeader(sampleRate_, channels_, uint32_t(std::min<uint64_t>(bytes, kWavMaxDataBytes)));
    std::fseek(f, 0, SEEK_SET);
    std::fwrite(header.data(), 1, header.size(), f);
    std::fseek(f, 0, SEEK_END);
    std::fflush(f);
}

}  // namespace sonavel
