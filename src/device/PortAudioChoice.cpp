// Chosen devices for PortAudio streams: a server's sink or source by name through ALSA's pulse
// device, a PortAudio device by name, or the default. GUI thread only.
#include "device/PortAudioChoice.h"

#include <algorithm>

#include "audio/AudioTypes.h"
#include "device/ChosenDevice.h"

namespace sonavel {

namespace {

using device::ChosenDeviceNotice;
using device::StartsWith;

// Sink and source names go into an ALSA device string: only characters that need no quoting.
bool IsPlainName(const std::string& name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.' || c == '@' || c == '+';
    });
}

// A device of PortAudio's default host API by name, with channels in direction.
PaDeviceIndex FindPortAudioDevice(const std::string& name, DeviceDirection direction) {
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    const PaHostApiInfo* apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (apiInfo == nullptr) return paNoDevice;
    for (int i = 0; i < apiInfo->deviceCount; ++i) {
        const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
        if (info == nullptr || info->name == nullptr || name != info->name) continue;
        const int channels = direction == DeviceDirection::kOutput ? info->maxOutputChannels : info->maxInputChannels;
        if (channels > 0) return index;
    }
    return paNoDevice;
}

// The high default keeps sound servers from underflowing on a busy machine; an underflow
// would move the music against the voice. The buffers themselves stay small.
PaTime HighLatency(PaDeviceIndex device, DeviceDirection direction) {
    const PaDeviceInfo* info = device >= 0 ? Pa_GetDeviceInfo(device) : nullptr;
    if (info == nullptr) return 0.1;
    return direction == DeviceDirection::kOutput ? info->defaultHighOutputLatency : info->defaultHighInputLatency;
}

}  // namespace

void PortAudioStreamSide::Resolve(DeviceDirection direction, const std::string& chosenId, const DeviceList* server,
                                  std::vector<DeviceNotice>& notices) {
    *this = PortAudioStreamSide{};
    params_.channelCount = 2;
    params_.sampleFormat = paFloat32;
    if (!chosenId.empty()) {
        std::string what = "is gone";
        if (StartsWith(chosenId, kPulseIdPrefix)) {
            const std::string name = chosenId.substr(std::string(kPulseIdPrefix).size());
            const bool offered =
                server != nullptr && std::any_of(server->Of(direction).begin(), server->Of(direction).end(),
                                                 [&](const DeviceInfo& d) { return d.id == chosenId; });
#ifdef SONAVEL_PA_ALSA
            if (offered && IsPlainName(name)) {
                // ALSA's pulse device takes the sink or source as its DEVICE argument.
                alsaName_ = "pulse:DEVICE=" + name;
                params_.suggestedLatency = HighLatency(FindPortAudioDevice("pulse", direction), direction);
                chosen_ = true;
                return;
            }
            if (offered) what = "has a name ALSA cannot take";
#else
            if (offered) what = "cannot be reached without ALSA";
#endif
        } else if (StartsWith(chosenId, kPortAudioIdPrefix)) {
            const PaDeviceIndex index =
                FindPortAudioDevice(chosenId.substr(std::string(kPortAudioIdPrefix).size()), direction);
            if (index != paNoDevice) {
                params_.device = index;
                params_.suggestedLatency = HighLatency(index, direction);
                chosen_ = true;
                return;
            }
        }
        notices.push_back(ChosenDeviceNotice(direction, chosenId, what));
    }
    params_.device = direction == DeviceDirection::kOutput ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
    if (params_.device == paNoDevice) {
        throw AudioError(direction == DeviceDirection::kOutput ? "Cannot play sound: no sound card was found."
                                                               : "Cannot record: no recording device.");
    }
    params_.suggestedLatency = HighLatency(params_.device, direction);
}

const PaStreamParameters* PortAudioStreamSide::Parameters() {
#ifdef SONAVEL_PA_ALSA
    if (!alsaName_.empty()) {
        PaAlsa_InitializeStreamInfo(&alsa_);
        alsa_.deviceString = alsaName_.c_str();
        params_.device = paUseHostApiSpecificDeviceSpecification;
        params_.hostApiSpecificStreamInfo = &alsa_;
    }
#endif
    return &params_;
}

bool NamesServerDevice(const std::string& outputId, const std::string& inputId) {
    return StartsWith(outputId, kPulseIdPrefix) || StartsWith(inputId, kPulseIdPrefix);
}

DeviceNotice DidNotOpenNotice(DeviceDirection direction, const std::string& chosenId, const char* reason) {
    return ChosenDeviceNotice(direction, chosenId, std::string("did not open (") + reason + ")");
}

}  // namespace sonavel
