// The choice of sound path at start: the native PipeWire stream, else the native PulseAudio streams, else PortAudio.
#include "device/SoundPath.h"

#include <cstdlib>
#include <cstring>

#include "device/PortAudioDevice.h"
#ifdef SONAVEL_HAVE_PIPEWIRE
#include "device/PipeWireDevice.h"
#endif
#ifdef SONAVEL_HAVE_PULSE
#include "device/PulseDevice.h"
#endif

namespace sonavel {

// Picks one of three sound paths and builds the device for it. ChooseSoundPath obeys the
// environment first, then asks the servers in order and settles for PortAudio when none answers.
// MakeSoundCard and SoundPathName turn its result into a device and a label. Nothing is kept
// between calls, so each choice asks again.
SoundPath ChooseSoundPath() {
    const char* forced = std::getenv("SONAVEL_SOUND_PATH");
    const auto isForced = [forced](const char* name) { return forced != nullptr && std::strcmp(forced, name) == 0; };
    // A value that matches no name, or names a path not compiled in, falls through to asking the
    // servers.
    if (isForced("portaudio")) return SoundPath::kPortAudio;
#ifdef SONAVEL_HAVE_PIPEWIRE
    if (isForced("pipewire")) return SoundPath::kPipeWire;
#endif
#ifdef SONAVEL_HAVE_PULSE
    if (isForced("pulse")) return SoundPath::kPulseAudio;
#endif
#ifdef SONAVEL_HAVE_PIPEWIRE
    // pipewire-pulse answers PulseAudio's protocol too: its own API is asked first.
    if (PipeWireDevice::ServerAnswers()) return SoundPath::kPipeWire;
#endif
#ifdef SONAVEL_HAVE_PULSE
    if (PulseDevice::ServerAnswers()) return SoundPath::kPulseAudio;
#endif
    return SoundPath::kPortAudio;
}

std::unique_ptr<AudioDevice> MakeSoundCard(SoundPath path) {
    switch (path) {
#ifdef SONAVEL_HAVE_PIPEWIRE
        case SoundPath::kPipeWire:
            return std::make_unique<PipeWireDevice>();
#endif
#ifdef SONAVEL_HAVE_PULSE
        case SoundPath::kPulseAudio:
            return std::make_unique<PulseDevice>();
#endif
        // Also takes a path whose macro is undefined in this build, so every path yields a device.
        default:
            return std::make_unique<PortAudioDevice>();
    }
}

const char* SoundPathName(SoundPath path) {
    switch (path) {
        case SoundPath::kPipeWire:
            return "PipeWire";
        case SoundPath::kPulseAudio:
            return "PulseAudio";
        case SoundPath::kPortAudio:
            break;
    }
    return "PortAudio";
}

}  // namespace sonavel
