// The choice of sound path at start: the native PipeWire stream when its daemon answers, else PortAudio.
#include "device/SoundPath.h"

#include <cstdlib>
#include <cstring>

#include "device/PortAudioDevice.h"
#ifdef SONAVEL_HAVE_PIPEWIRE
#include "device/PipeWireDevice.h"
#endif

namespace sonavel {

SoundPath ChooseSoundPath() {
    const char* forced = std::getenv("SONAVEL_SOUND_PATH");
    if (forced != nullptr && std::strcmp(forced, "portaudio") == 0) return SoundPath::kPortAudio;
#ifdef SONAVEL_HAVE_PIPEWIRE
    if (forced != nullptr && std::strcmp(forced, "pipewire") == 0) return SoundPath::kPipeWire;
    if (PipeWireDevice::ServerAnswers()) return SoundPath::kPipeWire;
#endif
    return SoundPath::kPortAudio;
}

std::unique_ptr<AudioDevice> MakeSoundCard(SoundPath path) {
#ifdef SONAVEL_HAVE_PIPEWIRE
    if (path == SoundPath::kPipeWire) return std::make_unique<PipeWireDevice>();
#else
    (void)path;
#endif
    return std::make_unique<PortAudioDevice>();
}

const char* SoundPathName(SoundPath path) { return path == SoundPath::kPipeWire ? "PipeWire" : "PortAudio"; }

}  // namespace sonavel
