// The shared device layer: one audio stream serves every editor of the process.
#pragma once

#include <cstdint>
#include <memory>

namespace sonavel {

class AudioDevice;

// Owns the device stream that all TAudioEditor2 instances play through and record from.
// GUI thread only, except where a method says otherwise.
class AudioHub {
public:
    // device: the sound card (PortAudioDevice) or a VirtualDevice in tests.
    explicit AudioHub(std::unique_ptr<AudioDevice> device);
    ~AudioHub();
    AudioHub(const AudioHub&) = delete;
    AudioHub& operator=(const AudioHub&) = delete;

    // The process-wide hub on the real sound card, created on first use.
    static AudioHub& Default();

    // GUI thread, returns at once: readies the sound system on a worker thread (PortAudio
    // starts and lists the devices, which can take a second) so that the first take starts as
    // promptly as any later one. Opens no stream: the microphone stays closed until a take
    // runs. Anything that needs the device meanwhile waits for the worker. Once per hub.
    void Prepare();
    // Any thread: Prepare's work is done (also true when it was never asked for).
    bool IsPrepared() const;

    // GUI thread; waits for Prepare's worker if it still runs.
    AudioDevice& Device();

    // What the sound stream went through since the hub was made.
    struct StreamHealth {
        int64_t underruns = 0;   // callbacks whose output ran dry or whose input came late
        int64_t overruns = 0;    // callbacks whose input overflowed (capture lost)
        int64_t delaySteps = 0;  // lasting steps in the round trip (the server's own underruns)
    };
    // GUI thread, does not block.
    StreamHealth Health();

    // Applies pending starts, decides the takes' alignment, raises due events of every editor.
    // Normally driven by the event loop; tests on the virtual device call it directly.
    void Poll();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonavel
