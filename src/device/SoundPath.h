// Which way sound goes on this machine: PipeWire's own API, else PulseAudio's, else PortAudio (ALSA alone).
#pragma once

#include <memory>

#include "device/AudioDevice.h"

namespace sonavel {

enum class SoundPath { kPipeWire, kPulseAudio, kPortAudio };

// Any thread but the audio thread; blocks until a sound server answers or up to a second for each
// asked (PipeWire's daemon first, then a PulseAudio server). SONAVEL_SOUND_PATH=pipewire, pulse or
// portaudio in the environment takes that path whatever answers.
SoundPath ChooseSoundPath();

// GUI thread: the sound card of a path; touches no sound system yet.
std::unique_ptr<AudioDevice> MakeSoundCard(SoundPath path);

// How the path is named for people: "PipeWire", "PulseAudio" or "PortAudio".
const char* SoundPathName(SoundPath path);

}  // namespace sonavel
