// PortAudio stream behind the engine; the callback runs on PortAudio's audio thread.
//
// Audio thread rules: the stream callback only forwards to AudioCallback::Process, which
// allocates nothing, locks nothing, logs nothing and calls neither FFmpeg nor Qt.
#include "engine/PortAudioDevice.h"

#include <portaudio.h>

#include <cmath>
#include <string>

#include "engine/AudioTypes.h"
#include "engine/PortAudioChoice.h"

namespace sonavel {

struct CallbackBridge {
    AudioCallback* callback;
    std::atomic<int64_t>* roundTrip;
    std::atomic<int64_t>* glitches;
};

namespace {

int StreamCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                   PaStreamCallbackFlags flags, void* userData) {
    auto* bridge = static_cast<CallbackBridge*>(userData);
    if ((flags & (paInputUnderflow | paInputOverflow | paOutputUnderflow | paOutputOverflow)) != 0) {
        bridge->glitches->fetch_add(1, std::memory_order_relaxed);
    }
    // When this callback's output reaches the speaker, minus when its input reached the
    // microphone: the delay a voice singing along has in the capture.
    if (input != nullptr && time != nullptr && time->outputBufferDacTime > 0 && time->inputBufferAdcTime > 0) {
        const double seconds = time->outputBufferDacTime - time->inputBufferAdcTime;
        bridge->roundTrip->store(seconds > 0 ? std::llround(seconds * PortAudioDevice::kSampleRate) : -1,
                                 std::memory_order_relaxed);
    }
    bridge->callback->Process(static_cast<const float*>(input), static_cast<float*>(output), int64_t(frames));
    return paContinue;
}
}  // namespace

void PaStreamCloser::operator()(PaStream* stream) const {
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
}

PortAudioDevice::PortAudioDevice() = default;

PortAudioDevice::~PortAudioDevice() {
    Close();
    if (initialized_) Pa_Terminate();
}

void PortAudioDevice::Initialize() const {
    if (initialized_) return;
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
        throw AudioError(std::string("Cannot use the sound card: ") + Pa_GetErrorText(error) + ".");
    }
    initialized_ = true;
}

bool PortAudioDevice::HasInput() const {
    Initialize();
    return Pa_GetDefaultInputDevice() != paNoDevice;
}

void PortAudioDevice::Open(AudioCallback* callback, bool withInput) {
    Close();
    Initialize();
    // The chosen devices, or the defaults (see PortAudioChoice.cpp); the sound server is asked
    // only when one of its sinks or sources was chosen.
    const std::string& outputId = ChosenDevice(DeviceDirection::kOutput);
    const std::string inputId = withInput ? ChosenDevice(DeviceDirection::kInput) : std::string();
    DeviceList server;
    const bool asked = NamesServerDevice(outputId, inputId) && ListSoundServerDevices(server);
    PortAudioStreamSide out, in;
    roundTripFrames_.store(-1);
    bridge_ = std::make_unique<CallbackBridge>(CallbackBridge{callback, &roundTripFrames_, &glitches_});
    const auto openOn = [&](bool useChoice, PaStream** stream) {
        out.Resolve(DeviceDirection::kOutput, useChoice ? outputId : "", asked ? &server : nullptr, Notices());
        if (withInput) {
            in.Resolve(DeviceDirection::kInput, useChoice ? inputId : "", asked ? &server : nullptr, Notices());
        }
        return Pa_OpenStream(stream, withInput ? in.Parameters() : nullptr, out.Parameters(), kSampleRate,
                             kFramesPerBuffer, paClipOff, StreamCallback, bridge_.get());
    };
    PaStream* raw = nullptr;
    PaError error = openOn(true, &raw);
    if (error != paNoError && (out.OnChosenDevice() || in.OnChosenDevice())) {
        // A chosen device that is listed but does not open: the defaults keep the studio going.
        if (out.OnChosenDevice()) {
            Notices().push_back(DidNotOpenNotice(DeviceDirection::kOutput, outputId, Pa_GetErrorText(error)));
        }
        if (in.OnChosenDevice()) {
            Notices().push_back(DidNotOpenNotice(DeviceDirection::kInput, inputId, Pa_GetErrorText(error)));
        }
        raw = nullptr;
        error = openOn(false, &raw);
    }
    if (error != paNoError) {
        throw AudioError(std::string(withInput ? "Cannot record: the sound card did not open ("
                                               : "Cannot play sound: the sound card did not open (") +
                         Pa_GetErrorText(error) + ").");
    }
    std::unique_ptr<PaStream, PaStreamCloser> stream(raw);
    error = Pa_StartStream(raw);
    if (error != paNoError) {
        throw AudioError(std::string("Cannot start the sound card: ") + Pa_GetErrorText(error) + ".");
    }
    const PaStreamInfo* info = Pa_GetStreamInfo(raw);
    outputLatencyFrames_ = info != nullptr ? std::llround(info->outputLatency * kSampleRate) : 0;
    inputLatencyFrames_ = info != nullptr && withInput ? std::llround(info->inputLatency * kSampleRate) : 0;
    stream_ = std::move(stream);
    NoteOpened(withInput);
}

std::vector<DeviceInfo> PortAudioDevice::ListDevices(DeviceDirection direction) const {
    DeviceList list;
    if (!ListSoundServerDevices(list)) {
        Initialize();
        list = ListPortAudioDevices();
    }
    return direction == DeviceDirection::kOutput ? std::move(list.outputs) : std::move(list.inputs);
}

void PortAudioDevice::Close() { stream_.reset(); }

}  // namespace sonavel
