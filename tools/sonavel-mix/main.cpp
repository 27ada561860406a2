// sonavel-mix: entry point; finds the subcommand in a small table and runs it.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Commands.h"
#include "codec/Codec.h"

namespace {

struct Command {
    const char* name;
    const char* arguments;
    const char* summary;
    int (*run)(int argc, char** argv);
};

constexpr Command kCommands[] = {
    {"info", "FILE",
     "print rate, channels (the file's own, and what it mixes to) and length (samples, ms) of an audio file",
     RunInfoCommand},
    {"convert", "IN OUT [--key N] [--reduce-vocals] [--verbose]",
     "convert IN to OUT; the format follows OUT's extension (.wav .mp3 .wma .vox); --key shifts by N semitones "
     "(-12..12), --reduce-vocals takes out the centred voice",
     RunConvertCommand},
    {"mix", "...", "mix files together (--key N, --reduce-vocals and --loudness LUFS process the clip and the mix)",
     RunMixCommand},
    {"devices", "", "list the output and input devices to choose from (* marks the default): description, id",
     RunDevicesCommand},
    {"pitch", "TAKE [--notes SONG.txt] [--music SONG [--reduce-vocals]] [--clip-start MS] [--key N] [--csv]",
     "print the pitch trace of a take every 10 ms; with the song's UltraStar notes (placed by the clip's start in "
     "the song and its key) also the score per line and overall, 0 to 100; with the song it was sung over "
     "(its clip as the studio played it) that music is held apart from the voice",
     RunPitchCommand},
    {"lyrics", "SONG [--clip-start MS] [--clip-end MS]",
     "print the song's lyrics as LRC (SONG.lrc or SONG.txt beside it, else its tags), retimed to the clip when given",
     RunLyricsCommand},
    {"melody", "SONG [--csv] [--ultrastar OUT.txt] [--lyrics FILE]",
     "print the lead melody heard from the song every 10 ms (time, Hz, note, cents), or write its notes as an "
     "UltraStar file, lined up with the lyrics FILE's lines when given",
     RunMelodyCommand},
};

void PrintUsage(std::FILE* to) {
    std::fputs("usage: sonavel-mix COMMAND ARGS...\n", to);
    for (const Command& c : kCommands)
        std::fprintf(to, "  sonavel-mix %s %s\n      %s\n", c.name, c.arguments, c.summary);
}

}  // namespace

int main(int argc, char** argv) {
    // Past `ulimit -f` a save then fails with "file too large" and removes its temporary file.
    sonavel::IgnoreFileSizeSignal();
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        PrintUsage(stdout);
        return 0;
    }
    if (argc >= 2) {
        for (const Command& c : kCommands) {
            if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 1, argv + 1);
        }
        std::fprintf(stderr, "sonavel-mix: unknown command \"%s\"\n", argv[1]);
    }
    PrintUsage(stderr);
    return 1;
}
