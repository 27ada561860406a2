// PortAudio stream behind the engine; the callback runs on PortAudio's audio thread.
//
// Audio thread rules: the stream callback only forwards to AudioCallback::Process, which
// allocates nothing, locks nothing, logs nothing and calls neither FFmpeg nor Qt.
#include "device/PortAudioDevice.h"

#include <portaudio.h>
#ifdef SONAVEL_PA_ALSA
#include <pa_linux_alsa.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "audio/AudioTypes.h"
#include "device/BoundedCall.h"
#include "device/DeviceCatalog.h"
#include "device/PortAudioChoice.h"

namespace sonavel {

struct CallbackBridge {
    AudioCallback* callback = nullptr;
    std::atomic<int64_t>* roundTrip = nullptr;
    std::atomic<int64_t>* underruns = nullptr;
    std::atomic<int64_t>* overruns = nullptr;
    // Steady-clock nanoseconds of the latest callback (or of the open).
    std::atomic<int64_t> lastCallbackNs{0};
    // The stream was left to a stop that hung: its callback touches nothing any more.
    std::atomic<bool> detached{false};
};

namespace {

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int StreamCallback(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                   PaStreamCallbackFlags flags, void* userData) {
    auto* bridge = static_cast<CallbackBridge*>(userData);
    if (bridge->detached.load(std::memory_order_acquire)) return paAbort;
    bridge->lastCallbackNs.store(SteadyNs(), std::memory_order_relaxed);
    if ((flags & (paOutputUnderflow | paInputUnderflow)) != 0)
        bridge->underruns->fetch_add(1, std::memory_order_relaxed);
    if ((flags & (paInputOverflow | paOutputOverflow)) != 0) bridge->overruns->fetch_add(1, std::memory_order_relaxed);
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
// Prepare's stream: silence, counting what it played.
int SilenceCallback(const void* /*input*/, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* /*time*/,
                    PaStreamCallbackFlags /*flags*/, void* userData) {
    std::fill_n(static_cast<float*>(output), frames * AudioDevice::kChannels, 0.0f);
    static_cast<std::atomic<int64_t>*>(userData)->fetch_add(int64_t(frames), std::memory_order_relaxed);
    return paContinue;
}

constexpr int kWakeTimeoutMs = 3000;

void AskForRealtime([[maybe_unused]] PaStream* stream, [[maybe_unused]] PaDeviceIndex device) {
#ifdef SONAVEL_PA_ALSA
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    const PaHostApiInfo* api = info != nullptr ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
    if (api != nullptr && api->type == paALSA) PaAlsa_EnableRealtimeScheduling(stream, 1);
#endif
}
}  // namespace

void PaStreamCloser::operator()(PaStream* stream) const {
    Pa_StopStream(stream);
    Pa_CloseStream(stream);
}

PortAudioDevice::PortAudioDevice() = default;

PortAudioDevice::~PortAudioDevice() {
    Close();
    // Terminating would stop the stream that was left to its hung stop.
    if (initialized_ && !abandoned_) Pa_Terminate();
}

void PortAudioDevice::Initialize() const {
    if (initialized_) return;
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
        throw AudioError(std::string("Cannot use the sound card: ") + Pa_GetErrorText(error) + ".");
    }
    initialized_ = true;
}

void PortAudioDevice::Prepare() {
    Initialize();
    const PaDeviceIndex output = Pa_GetDefaultOutputDevice();
    if (output == paNoDevice) return;
    const PaDeviceIndex input = Pa_GetDefaultInputDevice();
    if (input != paNoDevice) Pa_GetDeviceInfo(input);
    // A moment of silence on the speakers wakes the sound server's output: a server started
    // moments ago holds back a first stream that also captures for up to two seconds, an idle
    // one resumes its card. The microphone stays closed.
    PaStreamParameters out{};
    out.device = output;
    out.channelCount = kChannels;
    out.sampleFormat = paFloat32;
    out.suggestedLatency = Pa_GetDeviceInfo(output)->defaultHighOutputLatency;
    std::atomic<int64_t> played{0};
    PaStream* raw = nullptr;
    if (Pa_OpenStream(&raw, nullptr, &out, kSampleRate, kFramesPerBuffer, paClipOff, SilenceCallback, &played) !=
        paNoError) {
        return;  // Open reports what is wrong
    }
    const std::unique_ptr<PaStream, PaStreamCloser> stream(raw);
    if (Pa_StartStream(raw) != paNoError) return;
    constexpr int64_t kWakeFrames = kSampleRate / 10;
    for (int waited = 0; played.load() < kWakeFrames && waited < kWakeTimeoutMs; waited += 5) Pa_Sleep(5);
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
    bridge_ = std::make_unique<CallbackBridge>();
    bridge_->callback = callback;
    bridge_->roundTrip = &roundTripFrames_;
    bridge_->underruns = &underruns_;
    bridge_->overruns = &overruns_;
    bridge_->lastCallbackNs.store(0);
    openedNs_ = SteadyNs();
    PaDeviceIndex outputDevice = paNoDevice;
    // Resolved once per choice: a gone device is told once, also when the stream opens again
    // without real-time priority.
    std::optional<bool> resolvedChoice;
    const auto openOn = [&](bool useChoice, PaStream** stream) {
        if (resolvedChoice != useChoice) {
            out.Resolve(DeviceDirection::kOutput, useChoice ? outputId : "", asked ? &server : nullptr, Notices());
            if (withInput) {
                in.Resolve(DeviceDirection::kInput, useChoice ? inputId : "", asked ? &server : nullptr, Notices());
            }
            resolvedChoice = useChoice;
        }
        // The buffers themselves stay small; only what the server may hold grows.
        PaStreamParameters output = *out.Parameters();
        output.suggestedLatency = std::max<PaTime>(output.suggestedLatency, kOutputLatencySeconds);
        outputDevice = output.device;
        return Pa_OpenStream(stream, withInput ? in.Parameters() : nullptr, &output, kSampleRate, kFramesPerBuffer,
                             paClipOff, StreamCallback, bridge_.get());
    };
    // A callback that comes late makes the stream run dry and moves the music against the voice:
    // where the system grants it (root, or the audio group's real-time limit), the callback
    // thread runs at real-time priority. PortAudio may fail the start when it is refused; then
    // the stream starts again without.
    std::unique_ptr<PaStream, PaStreamCloser> stream;
    PaError error = paNoError;
    bool useChoice = true;
    for (const bool realtime : {true, false}) {
        PaStream* raw = nullptr;
        error = openOn(useChoice, &raw);
        if (error != paNoError && useChoice && (out.OnChosenDevice() || in.OnChosenDevice())) {
            // A chosen device that is listed but does not open: the defaults keep the studio going.
            if (out.OnChosenDevice()) {
                Notices().push_back(DidNotOpenNotice(DeviceDirection::kOutput, outputId, Pa_GetErrorText(error)));
            }
            if (in.OnChosenDevice()) {
                Notices().push_back(DidNotOpenNotice(DeviceDirection::kInput, inputId, Pa_GetErrorText(error)));
            }
            useChoice = false;
            raw = nullptr;
            error = openOn(false, &raw);
        }
        if (error != paNoError) {
            throw AudioError(std::string(withInput ? "Cannot record: the sound card did not open ("
                                                   : "Cannot play sound: the sound card did not open (") +
                             Pa_GetErrorText(error) + ").");
        }
        stream.reset(raw);
        if (realtime) AskForRealtime(raw, outputDevice);
        error = Pa_StartStream(raw);
        if (error == paNoError) break;
        stream.reset();
    }
    if (error != paNoError) {
        throw AudioError(std::string("Cannot start the sound card: ") + Pa_GetErrorText(error) + ".");
    }
    PaStream* raw = stream.get();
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

void PortAudioDevice::Close() {
    if (!stream_) return;
    // Stopping joins the callback thread, which a sound server that died can leave waiting for
    // ever inside ALSA's pulse plugin: the stop runs on a thread of its own, and a stop that
    // hangs is left to it with its stream and bridge (whose callback then does nothing).
    PaStream* raw = stream_.release();
    if (CallWithin([raw] { PaStreamCloser{}(raw); }, kCloseLimit)) return;
    bridge_->detached.store(true, std::memory_order_release);
    static_cast<void>(bridge_.release());
    abandoned_ = true;
}

bool PortAudioDevice::StreamFailed() const noexcept {
    if (!stream_ || !bridge_) return false;
    // Silent since its last callback, or since it started (a server started moments ago holds a
    // first stream back for up to two seconds; a busy machine can hold a live one back too):
    // failed only when its sound server no longer answers, asked once per silence (a server
    // that died refuses the connection at once).
    const int64_t last = bridge_->lastCallbackNs.load(std::memory_order_relaxed);
    const int64_t since = last != 0 ? last : openedNs_;
    if (SteadyNs() - since <= std::chrono::duration_cast<std::chrono::nanoseconds>(kSilentLimit).count() ||
        silenceChecked_ == since) {
        return false;
    }
    DeviceList answer;
    bool answers = false;
    try {
        answers = ListSoundServerDevices(answer);
    } catch (...) {
    }
    if (answers) silenceChecked_ = since;
    return !answers;
}

}  // namespace sonavel
