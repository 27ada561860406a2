// UTF-8 paths and the checks an input file passes before it is read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace sonavel::codec {

std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// Checks that path names a readable, non-empty regular file (following links) and returns its
// size in bytes; otherwise throws an AudioError `What "path": reason` of the fitting kind
// (missing, a link to nowhere or in a circle, a folder, a pipe or device, no access, empty).
int64_t CheckInputFile(const char* what, const std::string& path);

}  // namespace sonavel::codec
