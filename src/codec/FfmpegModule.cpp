// Finding and loading the FFmpeg module once per process, behind a small dlopen/LoadLibrary wrapper.
#include "codec/FfmpegModule.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "codec/Errors.h"
#include "codec/FilePaths.h"

namespace sonavel::codec {

namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
struct LibraryDeleter {
    void operator()(void* library) const { FreeLibrary(static_cast<HMODULE>(library)); }
};
#else
struct LibraryDeleter {
    void operator()(void* library) const { dlclose(library); }
};
#endif
using LibraryPtr = std::unique_ptr<void, LibraryDeleter>;

// Opens a shared library; on failure says why in reason.
LibraryPtr OpenLibrary(const fs::path& path, std::string& reason) {
#if defined(_WIN32)
    LibraryPtr library(LoadLibraryW(path.c_str()));
    if (!library) reason = "error " + std::to_string(GetLastError());
#else
    // RTLD_LOCAL: the module's FFmpeg symbols stay its own business.
    LibraryPtr library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        const char* text = dlerror();
        reason = text != nullptr ? text : "unknown error";
    }
#endif
    return library;
}

void* FindSymbol(void* library, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

fs::path ExecutableDir() {
    std::error_code ec;
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) return fs::path(buffer.substr(0, length)).parent_path();
        buffer.resize(buffer.size() * 2);
    }
#else
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
#endif
}

// Where the module may be: SONAVEL_FFMPEG_MODULE alone when set (tests point it elsewhere);
// otherwise beside the executable, in the installed lib/sonavel folder, then where this
// build put it (for programs run from the build tree).
std::vector<fs::path> Candidates() {
    if (const char* forced = std::getenv("SONAVEL_FFMPEG_MODULE"); forced != nullptr && *forced != '\0') {
        return {PathFromUtf8(forced)};
    }
    std::vector<fs::path> paths;
    const fs::path name = PathFromUtf8(SONAVEL_FFMPEG_MODULE_NAME);
    if (const fs::path dir = ExecutableDir(); !dir.empty()) {
        paths.push_back(dir / name);
        paths.push_back(dir.parent_path() / "lib" / "sonavel" / name);
    }
#ifdef SONAVEL_FFMPEG_MODULE_BUILD_PATH
    paths.push_back(PathFromUtf8(SONAVEL_FFMPEG_MODULE_BUILD_PATH));
#endif
    return paths;
}

struct LoadedModule {
    LibraryPtr library;
    const FfmpegCodecs* table = nullptr;
    ErrorKind kind = ErrorKind::ProgramIncomplete;
    std::string problem;  // why there is no table
};

// A loader's reason that means the system had no memory (or address space) to map the module.
bool IsMemoryShortage(const std::string& reason) {
    return reason.find("map segment") != std::string::npos || reason.find("allocate memory") != std::string::npos ||
           reason.find("out of memory") != std::string::npos;
}

LoadedModule Load() {
    LoadedModule loaded;
    std::string tried;
    for (const fs::path& path : Candidates()) {
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            tried += (tried.empty() ? "" : ", ") + PathToUtf8(path);
            continue;
        }
        std::string reason;
        LibraryPtr library = OpenLibrary(path, reason);
        if (!library) {
            if (IsMemoryShortage(reason)) {
                loaded.kind = ErrorKind::OutOfMemory;
                loaded.problem = "there is not enough memory to load the program's FFmpeg module (" + reason +
                                 "); close other programs and try again";
            } else {
                loaded.problem =
                    "the program's FFmpeg module \"" + PathToUtf8(path) + "\" cannot be loaded (" + reason + ")";
            }
            return loaded;
        }
        const auto entry = reinterpret_cast<FfmpegCodecsEntry>(FindSymbol(library.get(), kFfmpegCodecsEntry));
        const FfmpegCodecs* table = entry != nullptr ? entry() : nullptr;
        if (table == nullptr || table->version != kFfmpegCodecsVersion) {
            loaded.problem = "the FFmpeg module \"" + PathToUtf8(path) + "\" belongs to another version of the program";
            return loaded;
        }
        loaded.library = std::move(library);
        loaded.table = table;
        return loaded;
    }
    loaded.problem = "the FFmpeg module " + PathToUtf8(PathFromUtf8(SONAVEL_FFMPEG_MODULE_NAME)) +
                     " is missing (looked in: " + tried + "); reinstall the program";
    return loaded;
}

}  // namespace

const FfmpegCodecs& Ffmpeg(const char* what, const std::string& fileName) {
    // Kept for the life of the process once loaded. A failure is not remembered: a module that
    // could not be mapped for want of memory may load at the next try.
    static std::mutex mutex;
    static LoadedModule module;
    const std::lock_guard<std::mutex> lock(mutex);
    if (module.table == nullptr) {
        LoadedModule attempt = Load();
        if (attempt.table == nullptr) Fail(attempt.kind, what, fileName, attempt.problem);
        module = std::move(attempt);
    }
    return *module.table;
}

}  // namespace sonavel::codec
