// What a WAV file's RIFF header says, and a direct reader for the plain 16-bit PCM WAVs the editor writes.
#pragma once

#include <cstdint>
#include <string>

#include "audio/AudioTypes.h"
#include "codec/FfmpegHandles.h"

namespace sonavel::codec {

// What a RIFF WAVE file's header says about it, whatever its sample format.
struct WavLayout {
    int formatTag = 0;
    int channels = 0;
    int64_t sampleRate = 0;
    int bitsPerSample = 0;
    int blockAlign = 0;
    int64_t dataOffset = 0;    // where the samples start
    int64_t dataDeclared = 0;  // the data chunk's size field
    int64_t dataPresent = 0;   // bytes of it the file really holds
    SongTags tags;             // from a LIST INFO chunk (INAM, IART)

    // False for the sizes recorders write while they stream (0, or all bits set): no length is promised.
    bool DeclaresLength() const { return dataDeclared > 0 && dataDeclared < 0xFFFFFF00LL; }
    // The file holds less than its header promises.
    bool IsCut() const { return DeclaresLength() && dataPresent < dataDeclared; }
    // Frames the header promises, -1 when it does not say.
    int64_t DeclaredFrames() const { return DeclaresLength() && blockAlign > 0 ? dataDeclared / blockAlign : -1; }
};

// Reads the header of a RIFF WAVE file (fmt, data and LIST INFO chunks). False when the file is
// not a RIFF WAVE with a fmt chunk before its data chunk.
bool ReadWavLayout(const std::string& path, WavLayout& layout);

// Reads the samples of a canonical WAV (format tag 1, 16 bits, mono or stereo, a rate the
// studio takes, a data chunk with a size) in blocks, without FFmpeg. A data chunk cut short
// yields what the file holds; Layout() says how much was promised. Anything else is left to
// the general decoder: Open says false and the caller falls back, so odd files keep FFmpeg's
// handling.
class PcmWavReader {
public:
    // False when the file is not such a WAV or cannot be opened (the decoder reports why).
    bool Open(const std::string& path);

    int SampleRate() const { return static_cast<int>(layout_.sampleRate); }
    int Channels() const { return layout_.channels; }
    int64_t Frames() const { return frames_; }
    const WavLayout& Layout() const { return layout_; }

    // Reads up to maxFrames interleaved frames into out; returns the frames read (0 at the end).
    // Throws AudioError naming shownPath when the read fails.
    int64_t Read(int16_t* out, int64_t maxFrames, const std::string& shownPath);

private:
    cfile::FilePtr file_;
    WavLayout layout_;
    int64_t frames_ = 0;
    int64_t framesLeft_ = 0;
};

}  // namespace sonavel::codec
