// The engine's owning handle for a C stdio stream.
#pragma once

#include <cstdio>
#include <memory>

namespace sonavel::cfile {

// fclose's result is checked by whoever needs it before the handle goes.
struct FileDeleter {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileDeleter>;

}  // namespace sonavel::cfile
