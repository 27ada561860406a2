// The take's WAV file on disk while it grows: complete (its header valid) at every moment.
#pragma once

#include <cstdint>
#include <string>

#include "audio/AudioTypes.h"
#include "codec/FileHandle.h"

namespace sonavel {

// Used on one thread at a time (made on the GUI thread, then written on the writer thread).
// Every call blocks on the disk for a moment.
class GrowingWav {
public:
    // Creates (or empties) the file with a header of no samples. Throws AudioError when it cannot.
    GrowingWav(const std::string& path, int sampleRate, int channels);

    // Appends the frames of take the file lacks, then rewrites the sizes, so the file is a
    // complete WAV of everything written so far. take has the rate and channels given above.
    void Refresh(const PcmBuffer& take);
    // The take changed from frame firstChanged on: the file keeps only the frames before it
    // (Refresh writes the rest again). Its header first says where the unchanged samples end, so
    // the file is a complete WAV at every moment, should it not shrink too.
    void CutBack(int64_t firstChanged);
    // Frames the file holds.
    int64_t Frames() const { return frames_; }

private:
    uint64_t Bytes(int64_t frames) const;
    void WriteSizes();

    cfile::FilePtr file_;
    int sampleRate_;
    int channels_;
    int64_t frames_ = 0;
};

}  // namespace sonavel
