// Reading and writing audio files: FFmpeg for decoding, MP3 and WMA; libsndfile for VOX.
#pragma once

#include <string>

#include "audio/AudioTypes.h"

namespace sonavel {

// Decodes any file FFmpeg reads (MP3, WMA, WAV, ...) to 16-bit PCM at the file's own rate, and
// a headerless .vox file as 8000 Hz mono OKI ADPCM (the way the studio writes it). More than two
// channels are mixed down to stereo. Rates outside 1 to 768 kHz and more than 32 channels are
// refused. A damaged or cut file loads as far as it decodes; report (when given) says so, and
// carries the song's title and artist. Throws AudioError naming the file and the reason.
PcmBuffer DecodeFile(const std::string& path, LoadReport* report = nullptr);

// What DecodeFile would load, found without loading it: a WAV's and a VOX file's from their
// header and size; any other file's audio is decoded block by block and counted (compressed
// formats cannot tell their length to the sample), so memory stays small for any length.
// report (when given) gets the tags and whether the file is damaged or cut, as DecodeFile's.
// Throws AudioError as DecodeFile does.
AudioFacts ProbeFile(const std::string& path, LoadReport* report = nullptr);

// Encodes frames [firstFrame, firstFrame + frameCount) of pcm into path.
//   Wav: 16-bit PCM at pcm's rate and channels.
//   Mp3: libmp3lame, 44.1 kHz stereo, 192 kbit/s.
//   Wma: wmav2 in ASF, 44.1 kHz stereo, 128 kbit/s.
//   Vox: headerless OKI ADPCM, 8000 Hz mono (libsndfile).
// MP3 and WMA carry options.tags. The file is written beside its target and put in place only
// when complete, the careful way (codec::ReplacingFile): a failure never harms an existing file,
// a write-protected target or one that is not a regular file is refused, a link is followed,
// and the replaced file keeps its permissions.
void EncodeFile(const std::string& path, const PcmBuffer& pcm, int64_t firstFrame, int64_t frameCount,
                FileFormat format, const SaveOptions& options = {});

// Converts rate and channel count (1 or 2) with libswresample.
PcmBuffer ConvertPcm(const PcmBuffer& in, int sampleRate, int channels);

// Reads a headerless VOX file (8000 Hz mono OKI ADPCM) back to PCM.
PcmBuffer DecodeVoxFile(const std::string& path, int sampleRate = 8000);

// True when a and b are one file: the same device and inode where both exist, else the same
// absolute path once "." and ".." and links are resolved. An output that is also an input
// would be overwritten before it was read to the end.
bool IsSameFile(const std::string& a, const std::string& b);

// Makes a write over the session's file size limit (`ulimit -f`) fail with "file too large"
// instead of ending the process silently by SIGXFSZ. Programs that save call it once at start.
void IgnoreFileSizeSignal();

}  // namespace sonavel
