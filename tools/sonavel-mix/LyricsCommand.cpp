// `sonavel-mix lyrics`: the lyrics the studio finds for a song, printed as LRC (retimed to a clip when given).
#include <QFileInfo>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>

#include "Commands.h"
#include "Numbers.h"
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsFinder.h"
#include "lyrics/LyricsText.h"

namespace {

// Finds a song's lyrics and writes them to stdout as LRC, while problems, notices and errors go to
// stderr so that the output can be piped. RunLyricsCommand parses its arguments, checks that the
// path is a regular file, asks FindLyrics, and retimes the result only when a clip bound was
// given. Argument errors end with kExitUsage, before the file system is touched.
constexpr const char* kUsage = "usage: sonavel-mix lyrics SONG [--clip-start MS] [--clip-end MS]";

// The one reading of numbers every command shares (" 5000" is refused, "+5000" taken, everywhere).
int32_t ParseMs(const std::string& option, const std::string& text) {
    // The upper bound of INT32_MAX is what keeps the narrowing cast from losing anything.
    return static_cast<int32_t>(sonavel::cli::ParseWholeNumber(option, text, 0, INT32_MAX));
}

}  // namespace

int RunLyricsCommand(int argc, char** argv) {
    using namespace sonavel::lyrics;
    std::string song;
    std::optional<int32_t> clipStart;
    std::optional<int32_t> clipEnd;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            // Moves i on to the value, so the loop does not read it again as an option or as the
            // song. Whatever follows is taken: in "--clip-start --clip-end" the second word is
            // handed to ParseMs as the number.
            auto value = [&]() -> std::string {
                if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
                return argv[++i];
            };
            if (arg == "--clip-start") {
                clipStart = ParseMs(arg, value());
            } else if (arg == "--clip-end") {
                // An option given twice keeps its last value.
                clipEnd = ParseMs(arg, value());
            } else if (arg.size() > 1 && arg[0] == '-') {
                throw std::invalid_argument("unknown option " + arg);
            } else if (song.empty()) {
                song = arg;
            } else {
                throw std::invalid_argument(kUsage);
            }
        }
        if (song.empty()) throw std::invalid_argument(kUsage);
        // Equal bounds pass: 5000 to 5000 is accepted, 5001 to 5000 refused. With only one bound
        // there is nothing to compare.
        if (clipStart && clipEnd && *clipStart > *clipEnd) {
            throw std::invalid_argument("--clip-start lies after --clip-end");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sonavel-mix lyrics: %s\n", e.what());
        return kExitUsage;
    }
    const QString path = QString::fromLocal8Bit(song.c_str());
    const QFileInfo info(path);
    if (!info.exists()) {
        std::fprintf(stderr, "sonavel-mix lyrics: there is no file \"%s\"\n", song.c_str());
        return kExitFailed;
    }
    if (!info.isFile()) {
        std::fprintf(stderr, "sonavel-mix lyrics: \"%s\" is %s, not a song file\n", song.c_str(),
                     info.isDir() ? "a folder" : "a device or a pipe");
        return kExitFailed;
    }
    // Problems can come with lyrics that were found, so they are printed before the result is
    // looked at.
    const FindResult result = FindLyrics(path);
    // A file that was there but could not be read is the reason, told once; "none found" only when none was.
    for (const QString& problem : result.problems)
        std::fprintf(stderr, "sonavel-mix lyrics: %s\n", problem.toUtf8().constData());
    if (!result.found) {
        if (result.problems.isEmpty()) {
            std::fprintf(stderr,
                         "sonavel-mix lyrics: no lyrics found for \"%s\" (beside it as .lrc or .txt, or in its tags)\n",
                         song.c_str());
        }
        return 1;
    }
    for (const QString& notice : result.found->lyrics.notices)
        std::fprintf(stderr, "sonavel-mix lyrics: warning: %s\n", notice.toUtf8().constData());
    Lyrics lyrics = result.found->lyrics;
    // A missing bound is left open: --clip-end 30000 alone clips from 0 to 30000, --clip-start
    // 5000 alone from 5000 to INT32_MAX. With neither, the lyrics keep their own times.
    if (clipStart || clipEnd) lyrics = ClipTo(lyrics, clipStart.value_or(0), clipEnd.value_or(INT32_MAX));
    std::fputs(ToLrc(lyrics).toUtf8().constData(), stdout);
    return 0;
}
