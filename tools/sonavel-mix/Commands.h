// The subcommands of sonavel-mix. Each gets argv[0] = its own name and the arguments after it,
// prints its result on stdout, and returns the exit status (0 success, 1 failure).
#pragma once

int RunInfoCommand(int argc, char** argv);
int RunConvertCommand(int argc, char** argv);
int RunMixCommand(int argc, char** argv);
int RunDevicesCommand(int argc, char** argv);
int RunPitchCommand(int argc, char** argv);
int RunLyricsCommand(int argc, char** argv);
int RunMelodyCommand(int argc, char** argv);
