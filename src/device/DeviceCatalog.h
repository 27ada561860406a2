// The sound devices the system offers: the sound server's sinks and sources, or PortAudio's devices.
#pragma once

#include <string>
#include <vector>

namespace sonavel {

enum class DeviceDirection { kOutput = 0, kInput = 1 };

struct DeviceInfo {
    // Stable across runs: "pulse:NAME" (a sink or source of the sound server) or
    // "portaudio:NAME" (a PortAudio device of the default host API). "" means the default.
    std::string id;
    // What the desktop's sound settings show for it.
    std::string description;
    bool isDefault = false;
};

// A chosen device could not be used; the stream runs on the default instead.
struct DeviceNotice {
    DeviceDirection direction = DeviceDirection::kOutput;
    std::string chosenId;
    std::string message;  // one line, for the user
};

struct DeviceList {
    // Where the devices come from: "PulseAudio" (also PipeWire, which answers its protocol)
    // or PortAudio's host API name ("ALSA").
    std::string system;
    bool fromSoundServer = false;
    // The default first, then the rest in the system's order.
    std::vector<DeviceInfo> outputs;
    std::vector<DeviceInfo> inputs;
    const std::vector<DeviceInfo>& Of(DeviceDirection direction) const {
        return direction == DeviceDirection::kOutput ? outputs : inputs;
    }
};

inline constexpr const char* kPulseIdPrefix = "pulse:";
inline constexpr const char* kPortAudioIdPrefix = "portaudio:";

// Any thread but the audio thread; asks the sound server (up to about 2 s when it is slow to
// answer) and, without a server, PortAudio. Never starts a sound server. Throws AudioError only
// when neither can be asked.
DeviceList ListSystemDevices();

// The sound server's devices alone; false without a server (nothing is started).
bool ListSoundServerDevices(DeviceList& list);

// Lists PortAudio's devices of its default host API; PortAudio must be initialised.
DeviceList ListPortAudioDevices();

}  // namespace sonavel
