// Reading and writing audio files: FFmpeg for decoding, MP3 and WMA; libsndfile for VOX.
#pragma once

#include <string>

#include "engine/AudioTypes.h"

namespace sonavel {

// Decodes any file FFmpeg reads (MP3, WMA, WAV, ...) to 16-bit PCM at the file's own rate.
// More than two channels are mixed down to stereo. Throws AudioError naming the file
// and the decoder's reason.
PcmBuffer DecodeFile(const std::string& path);

// Encodes frames [firstFrame, firstFrame + frameCount) of pcm into path.
//   Wav: 16-bit PCM at pcm's rate and channels.
//   Mp3: libmp3lame, 44.1 kHz stereo, 192 kbit/s.
//   Wma: wmav2 in ASF, 44.1 kHz stereo, 128 kbit/s.
//   Vox: headerless OKI ADPCM, 8000 Hz mono (libsndfile).
// The file is written under a temporary name in the target's directory and renamed
// over the target only when complete, so a failure never harms an existing file.
void EncodeFile(const std::string& path, const PcmBuffer& pcm, int64_t firstFrame, int64_t frameCount,
                FileFormat format);

// Converts rate and channel count (1 or 2) with libswresample.
PcmBuffer ConvertPcm(const PcmBuffer& in, int sampleRate, int channels);

// Reads a headerless VOX file (8000 Hz mono OKI ADPCM) back to PCM.
PcmBuffer DecodeVoxFile(const std::string& path, int sampleRate = 8000);

}  // namespace sonavel
