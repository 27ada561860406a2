// sonavel-mix: entry point; finds the subcommand in a small table and runs it, or answers --help and --version.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "Commands.h"
#include "codec/Codec.h"

namespace {

// One row of the table that drives everything here: main matches the name and calls run, and the
// two help printers read the texts. A new subcommand needs a row and nothing else in this code.
struct Command {
    const char* name;
    const char* arguments;
    // Written without a final full stop, since PrintCommandHelp adds one.
    const char* summary;
    // Empty, not null, when a command has no options, because PrintCommandHelp reads its first
    // character. Each line carries its own indent and line break, and --help is left out as it is
    // printed for every command.
    const char* options;  // one option a line, as `COMMAND --help` lists them
    // Gets the arguments with the subcommand's name as argv[0], and returns the exit status of the
    // process.
    int (*run)(int argc, char** argv);
};

// The order here is the order in which --help lists the commands. Names must be unique, as the
// search stops at the first match. The texts repeat ranges and defaults that the commands hold in
// their own code, such as tune's strength of 100 and speed of 20 ms, so a change there has to be
// made here too.
constexpr Command kCommands[] = {
    {"info", "FILE",
     "print rate, channels (the file's own, and what it mixes to) and length (samples, ms) of an audio file", "",
     RunInfoCommand},
    {"convert", "IN OUT [--key N] [--reduce-vocals] [--verbose]",
     "convert IN to OUT; the format follows OUT's extension (.wav .mp3 .wma .vox); --key shifts by N semitones "
     "(-12..12), --reduce-vocals takes out the centred voice",
     "  --key N            shift the key by N semitones, -12 to 12, at the same tempo\n"
     "  --reduce-vocals    take out the voice sung in the centre\n"
     "  --verbose          also print the audio libraries' own remarks\n",
     RunConvertCommand},
    {"mix", "[--voice V] [--music M] [OPTION...] OUT",
     "mix a voice and a clip of a song into OUT (.wav .mp3 .wma .vox), as the studio's mix does",
     "  --voice FILE       the voice (a take)\n"
     "  --music FILE       the song the clip is cut from\n"
     "  --clip-start MS    where the clip starts in the song, in milliseconds (default 0)\n"
     "  --clip-end MS      where the clip ends in the song, in milliseconds (default: the song's end)\n"
     "  --voice-level P    the voice's volume, 0 to 100 percent, or mute (default 100)\n"
     "  --music-level P    the music's volume, 0 to 100 percent, or mute (default 100)\n"
     "  --key N            shift the clip's key by N semitones, -12 to 12\n"
     "  --reduce-vocals    take the centred lead voice out of the clip\n"
     "  --loudness LUFS    bring the mix to this loudness, -40 to -5 (for example -14)\n"
     "  --title TEXT       the mix's title tag (default: the song's title)\n"
     "  --artist TEXT      the mix's artist tag\n"
     "  --lyrics FILE      carry this lyrics file's words for the clip into an .mp3 (USLT and SYLT)\n"
     "  --voice-effect NAME  put a voice effect on the voice: a name that `effects` lists, or an LV2 effect's URI\n"
     "  --verbose          also print the audio libraries' own remarks\n",
     RunMixCommand},
    {"devices", "", "list the output and input devices to choose from (* marks the default): description, id", "",
     RunDevicesCommand},
    {"pitch", "TAKE [--notes SONG.txt] [--music SONG [--reduce-vocals]] [--clip-start MS] [--key N] [--csv]",
     "print the pitch trace of a take every 10 ms; with the song's UltraStar notes (placed by the clip's start in "
     "the song and its key) also the score per line and overall, 0 to 100; with the song it was sung over "
     "(its clip as the studio played it) that music is held apart from the voice",
     "  --notes FILE       the song's UltraStar notes, to score the take against\n"
     "  --music FILE       the song the take was sung over\n"
     "  --reduce-vocals    the clip was played without its lead voice\n"
     "  --clip-start MS    where the clip started in the song, in milliseconds\n"
     "  --key N            the key the clip was played in, in semitones\n"
     "  --csv              print comma-separated values\n",
     RunPitchCommand},
    {"lyrics", "SONG [--clip-start MS] [--clip-end MS]",
     "print the song's lyrics as LRC (SONG.lrc or SONG.txt beside it, else its tags), retimed to the clip when given",
     "  --clip-start MS    where the clip starts in the song, in milliseconds\n"
     "  --clip-end MS      where the clip ends in the song, in milliseconds\n",
     RunLyricsCommand},
    {"effects", "[--controls]",
     "list the voice effects by name (人声效果: whether their plugins are installed, else which package brings them) "
     "and the installed LV2 effects with mono or stereo ports that --voice-effect also takes (--controls: their "
     "controls)",
     "  --controls         also list each LV2 effect's controls\n", RunEffectsCommand},
    {"tune", "TAKE OUT [--notes SONG.txt | --music SONG] [--clip-start MS] [--key N] [--strength P] [--speed MS]",
     "修音: pull the take's pitch toward the song's UltraStar notes (--notes, or SONG.txt beside --music), else toward "
     "the song's scale, placed by the clip's start and key; --strength 0..100 (under 50 the vibrato stays), --speed "
     "the glide in ms; formants kept, the length kept to the frame",
     "  --notes FILE       the song's UltraStar notes to pull toward\n"
     "  --music SONG       the song (its notes beside it as SONG.txt, else its scale heard in the clip)\n"
     "  --clip-start MS    where the clip starts in the song, in milliseconds (default 0)\n"
     "  --key N            the key the take was sung in, -12 to 12 semitones from the song's\n"
     "  --strength P       how far to pull, 0 to 100 percent (default 100; under 50 the vibrato stays)\n"
     "  --speed MS         how long a glide to a note takes, in milliseconds (default 20)\n",
     RunTuneCommand},
    {"melody", "SONG [--csv] [--ultrastar OUT.txt] [--lyrics FILE]",
     "print the lead melody heard from the song every 10 ms (time, Hz, note, cents), or write its notes as an "
     "UltraStar file, lined up with the lyrics FILE's lines when given",
     "  --csv              print CSV (time_ms,hz,midi)\n"
     "  --ultrastar FILE   write the notes as an UltraStar file\n"
     "  --lyrics FILE      line the notes up with this LRC or word-timed lyrics file\n",
     RunMelodyCommand},
};

// Shared by the general help and each command's help. Scripts may rely on these numbers, so they
// have to agree with the kExit constants that the commands return.
constexpr const char* kExitStatuses =
    "Exit status: 0 done, 1 failed (the one line on stderr says which file and why), 2 wrong arguments (usage),\n"
    "3 saved, but an option could not act (said on stderr).\n";

// Prints two lines per command, the call with its arguments and the summary indented below it; the
// options appear only in the command's own help.
void PrintUsage(std::FILE* to) {
    std::fputs("usage: sonavel-mix COMMAND ARGS...\n       sonavel-mix COMMAND --help | --help | --version\n", to);
    for (const Command& c : kCommands)
        std::fprintf(to, "  sonavel-mix %s %s\n      %s\n", c.name, c.arguments, c.summary);
    std::fputs(kExitStatuses, to);
}

// Goes to stdout, as it is printed only when asked for.
void PrintCommandHelp(const Command& c) {
    std::printf("usage: sonavel-mix %s %s\n\n%s.\n", c.name, c.arguments, c.summary);
    // Without options the heading is skipped, but the --help line below still follows: `info
    // --help` lists just that one.
    if (*c.options != '\0') std::printf("\nOptions:\n%s", c.options);
    std::printf("  -h, --help         print this help and exit\n\n%s", kExitStatuses);
}

bool AsksForHelp(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0; }

}  // namespace

// The order of the checks matters: help and version for the tool as a whole look at argv[1] alone,
// then a missing command is refused, and only then is argv[1] looked up in the table.
int main(int argc, char** argv) {
    // Past `ulimit -f` a save then fails with "file too large" and removes its temporary file.
    sonavel::IgnoreFileSizeSignal();
    // Only the first argument counts here; a --help after a command's name is answered in the loop
    // below with that command's own page.
    if (argc >= 2 && AsksForHelp(argv[1])) {
        PrintUsage(stdout);
        return kExitDone;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("sonavel-mix %s\n", SONAVEL_VERSION);
        return kExitDone;
    }
    // Must stay ahead of the search, which hands argv[1] to strcmp; with no arguments that pointer
    // is null. The hint is a short line on stderr, not the full usage, so stdout stays empty on an
    // error.
    if (argc < 2) {
        std::fputs("sonavel-mix: usage: sonavel-mix COMMAND ARGS... (sonavel-mix --help lists the commands)\n", stderr);
        return kExitUsage;
    }
    for (const Command& c : kCommands) {
        // The match is exact and case-sensitive: neither "Tune" nor "tun" finds tune.
        if (std::strcmp(argv[1], c.name) != 0) continue;
        // Help is looked for before the command runs and in every position, so `tune a.wav --help`
        // prints the page and touches no file, even though the output is missing. The commands
        // therefore never see -h or --help themselves.
        for (int i = 2; i < argc; ++i) {
            if (AsksForHelp(argv[i])) {
                PrintCommandHelp(c);
                return kExitDone;
            }
        }
        // Shifts by one: for `sonavel-mix tune a.wav b.wav`, argc goes from 4 to 3 and argv[0]
        // becomes "tune", which is why the parsers start at 1.
        return c.run(argc - 1, argv + 1);
    }
    // Reached only when no row matched, since a match returns from inside the loop.
    std::fprintf(stderr, "sonavel-mix: unknown command \"%s\"; usage: sonavel-mix COMMAND ARGS... (see --help)\n",
                 argv[1]);
    return kExitUsage;
}
