// A song's tag text made clean UTF-8.
#pragma once

#include <string>

namespace sonavel::codec {

// A tag's text as UTF-8 without surrounding blanks or NULs: valid UTF-8 stays as it is, anything
// else is read as Latin-1 (what old WAV and ID3v1 tags mostly hold).
std::string CleanTagText(const std::string& raw);

}  // namespace sonavel::codec
