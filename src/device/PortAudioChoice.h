// The chosen sound devices in PortAudio's terms: stream parameters for a choice or the default.
#pragma once

#include <portaudio.h>

#include <string>
#include <vector>

#include "device/DeviceCatalog.h"

#ifdef SONAVEL_PA_ALSA
#include <pa_linux_alsa.h>
#endif

namespace sonavel {

// One direction of a stream to open: a PortAudio device, or an ALSA device by its name (a
// sink or source of the sound server, reached through ALSA's pulse device). GUI thread.
class PortAudioStreamSide {
public:
    // The device chosenId names ("" for the default) when it can be used, else the default
    // and a notice. server: the sound server's devices, when it was asked. Throws AudioError
    // when the default is needed and there is none.
    void Resolve(DeviceDirection direction, const std::string& chosenId, const DeviceList* server,
                 std::vector<DeviceNotice>& notices);
    // For Pa_OpenStream; the side must not move while the pointer is in use.
    const PaStreamParameters* Parameters();
    // True when it runs on a chosen device rather than the default.
    bool OnChosenDevice() const { return chosen_; }

private:
    PaStreamParameters params_{};
    std::string alsaName_;
#ifdef SONAVEL_PA_ALSA
    PaAlsaStreamInfo alsa_{};
#endif
    bool chosen_ = false;
};

// True when either id names a sink or source of the sound server, which must then be asked.
bool NamesServerDevice(const std::string& outputId, const std::string& inputId);

// The notice for a chosen device that is listed but whose stream did not open.
DeviceNotice DidNotOpenNotice(DeviceDirection direction, const std::string& chosenId, const char* reason);

}  // namespace sonavel
