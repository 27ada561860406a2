// Writing headerless OKI ADPCM (VOX) files.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

#include "codec/FfmpegHandles.h"

namespace sonavel::codec {

inline constexpr int kVoxRate = 8000;

// libsndfile's description of a headerless VOX file of one channel at rate.
SF_INFO VoxInfo(int rate);
// Opens path as VOX at rate for reading, info filled in: a readable file of no more than the
// longest length, or the loaders' error.
sndfile::SndfilePtr OpenVoxForReading(const std::string& path, int rate, SF_INFO& info);
// `Cannot save`: libsndfile would not open the VOX file for writing.
[[noreturn]] void FailVoxNotOpened(const std::string& shownPath);
// `Cannot save`: frames at rate leave no whole sample at 8000 Hz, and an empty file is no save.
[[noreturn]] void FailTooShortForVox(const std::string& shownPath, int64_t frames, int rate);

// Writes frames as headerless 8000 Hz mono OKI ADPCM into tempPath; errors name shownPath.
void WriteVoxFile(const std::string& tempPath, const std::string& shownPath, const int16_t* data, int64_t frames,
                  int rate, int channels);

}  // namespace sonavel::codec
