// The subcommands of sonavel-mix. Each gets argv[0] = its own name and the arguments after it,
// prints its result on stdout, and returns the exit status below.
#pragma once

// Exit statuses, the same for every command (sonavel-mix(1) lists them).
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // a file could not be read or written: one line on stderr says which and why
inline constexpr int kExitUsage = 2;   // wrong arguments: one line on stderr says which
inline constexpr int kExitSavedNotAsAsked = 3;  // saved, but an option could not act (said on stderr)

int RunInfoCommand(int argc, char** argv);
int RunConvertCommand(int argc, char** argv);
int RunMixCommand(int argc, char** argv);
int RunDevicesCommand(int argc, char** argv);
int RunPitchCommand(int argc, char** argv);
int RunLyricsCommand(int argc, char** argv);
int RunEffectsCommand(int argc, char** argv);
int RunTuneCommand(int argc, char** argv);
int RunMelodyCommand(int argc, char** argv);
