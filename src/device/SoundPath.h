// Which way sound goes on this machine: PipeWire's own API where a PipeWire daemon answers, else PortAudio.
#pragma once

#include <memory>

#include "device/AudioDevice.h"

namespace sonavel {

enum class SoundPath { kPipeWire, kPortAudio };

// Any thread but the audio thread; blocks until the PipeWire daemon answers or up to a second.
// SONAVEL_SOUND_PATH=portaudio (or pipewire) in the environment takes that path whatever answers.
SoundPath ChooseSoundPath();

// GUI thread: the sound card of a path; touches no sound system yet.
std::unique_ptr<AudioDevice> MakeSoundCard(SoundPath path);

// How the path is named for people: "PipeWire" or "PortAudio".
const char* SoundPathName(SoundPath path);

}  // namespace sonavel
