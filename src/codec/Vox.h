// Writing headerless OKI ADPCM (VOX) files.
#pragma once

#include <cstdint>
#include <string>

namespace sonavel::codec {

// Writes frames as headerless 8000 Hz mono OKI ADPCM into tempPath; errors name shownPath.
void WriteVoxFile(const std::string& tempPath, const std::string& shownPath, const int16_t* data, int64_t frames,
                  int rate, int channels);

}  // namespace sonavel::codec
