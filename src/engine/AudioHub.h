// The shared device layer: one audio stream serves every editor of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/DeviceCatalog.h"
#include "engine/LevelMeter.h"

namespace sonavel {

class AudioDevice;

// What the level meter shows: the input (a take records or the input check runs), else the
// output (something plays), else nothing.
enum class MeterSource { kNone, kInput, kOutput };

struct MeterReadout {
    MeterSource source = MeterSource::kNone;
    LevelView view;  // of source; silent when source is kNone
};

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

    // ---- Level meter ----
    // What the meter shows now.
    MeterSource Metering() const;
    // Folds in the levels the audio thread measured since the last call (never blocks);
    // nowMs: the caller's steady clock in milliseconds (peak hold and clip light run on it).
    MeterReadout ReadMeter(int64_t nowMs);
    // Called from the event loop (Poll) whenever Metering() changes: read the meter up to 30
    // times a second while it is not kNone, not at all while it is.
    void SetMeterListener(std::function<void(MeterSource)> listener);

    // ---- Input check: the live input level without recording ----
    // Opens the input and meters it for durationMs (on the sound card's clock), records
    // nothing, and closes the input again after (unless a take or playback needs the stream).
    // Throws AudioError without a recording device. Starting again extends the check.
    void StartInputCheck(int32_t durationMs);
    void StopInputCheck();
    bool InputCheckRunning() const;

    // ---- Device choice ----
    // What the sound system offers, its default first (asks the sound server: may take a
    // moment, up to about 2 s when the server is slow to answer). Throws AudioError when
    // neither a sound server nor PortAudio can be asked.
    std::vector<DeviceInfo> ListDevices(DeviceDirection direction) const;
    // id from ListDevices, "" for the system's default. Used from the next take or playback
    // on: a stream that plays or records keeps its devices until it ends.
    void ChooseDevice(DeviceDirection direction, const std::string& id);
    std::string ChosenDevice(DeviceDirection direction) const;
    // Called from the event loop with each one-line notice, such as a chosen device that is
    // gone (the default is used instead).
    void SetDeviceNoticeListener(std::function<void(const DeviceNotice&)> listener);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonavel
