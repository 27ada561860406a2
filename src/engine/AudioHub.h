// The shared device layer: one audio stream serves every editor of the process.
#pragma once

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

    AudioDevice& Device();

    // Applies pending starts, raises due position and end events of every editor.
    // Normally driven by the event loop; tests on the virtual device call it directly.
    void Poll();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonavel
