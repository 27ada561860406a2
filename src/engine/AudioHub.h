// The shared device layer: one audio stream serves every editor of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceCatalog.h"
#include "signal/LevelMeter.h"
#include "signal/VoiceEffect.h"
#include "signal/VoiceReverb.h"

namespace sonavel {

class AudioDevice;
class AudioSlot;
class SlotClient;

// What the level meter shows: the input (a take records or the input check runs), else the
// output (something plays), else nothing.
enum class MeterSource { kNone, kInput, kOutput };

// What an input check heard from its start to its end.
struct InputCheckResult {
    double peakDb = kSilenceDb;  // the loudest sample of either channel, in dBFS
    bool clipped = false;        // some sample reached full scale
    int64_t frames = 0;          // how much input was measured (0: the card delivered none)
};

struct MeterReadout {
    MeterSource source = MeterSource::kNone;
    LevelView view;  // of source; silent when source is kNone
};

// Owns the device stream that all AudioEditor instances play through and record from, and raises
// their events. GUI thread only unless a method says otherwise; nothing blocks unless it says so.
// Inside, one part per job (HubInternals.h): the card's life and choice, command batches, the editors'
// places and events, the meter with its input check, and monitoring.
class AudioHub {
public:
    // device: the sound card (PipeWireDevice, PortAudioDevice) or a VirtualDevice in tests;
    // nullptr: the sound card of the path ChooseSoundPath takes. The card is not touched until Prepare, or the first
    // Play or Record.
    explicit AudioHub(std::unique_ptr<AudioDevice> device);
    // Stops every editor's playback and take (without events) and closes the stream. Blocks for
    // about two seconds at most whatever the sound server does: it waits a second for Prepare's
    // worker, then leaves it behind with the device (a sound server that died can hold it for
    // ever), and a stream's stop that hangs is left behind by the device likewise.
    ~AudioHub();
    AudioHub(const AudioHub&) = delete;
    AudioHub& operator=(const AudioHub&) = delete;

    // Returns at once: readies the sound system on a worker thread (PortAudio starts and lists the
    // devices, which can take a second; the sound server's output wakes) so that the first take
    // starts as promptly as any later one. Opens no microphone. Anything that needs the device
    // meanwhile waits for the worker. Once per hub.
    void Prepare();
    // Any thread: Prepare's work is done (also true when it was never asked for).
    bool IsPrepared() const;

    // Waits for Prepare's worker if it still runs.
    AudioDevice& Device();

    // What the sound stream went through since the hub was made.
    struct StreamHealth {
        int64_t underruns = 0;   // callbacks whose output ran dry or whose input came late
        int64_t overruns = 0;    // callbacks whose input overflowed (capture lost)
        int64_t delaySteps = 0;  // steps of the stream clock's round trip (it also wanders alone)
    };
    StreamHealth Health();

    // A place on the stream for client (an editor), with its volumes. Throws AudioError when every
    // place is taken. The client must outlive the slot's attachment (the slot's destructor).
    std::unique_ptr<AudioSlot> Attach(SlotClient& client, int32_t playVolume, int32_t recordVolume);

    // Sends pending commands, decides how running takes line up, raises due events of every
    // editor. Normally driven by the event loop; tests on the virtual device call it directly. An
    // event handler may call it again: it then only sends commands.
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
    // Throws AudioError without a recording device. Starting again extends the check. Blocks
    // while the sound card opens (and for Prepare's worker).
    void StartInputCheck(int32_t durationMs);
    void StopInputCheck();
    bool InputCheckRunning() const;
    // Called (from the event loop, or from StopInputCheck) when an input check ends, with what it heard; not
    // when a failed stream cut it short.
    void SetInputCheckListener(std::function<void(const InputCheckResult&)> listener);

    // ---- Device choice ----
    // What the sound system offers, its default first (asks the sound server: may take a
    // moment, up to about 2 s when the server is slow to answer). Throws AudioError when
    // neither a sound server nor PortAudio can be asked.
    std::vector<DeviceInfo> ListDevices(DeviceDirection direction) const;
    // id from ListDevices, "" for the system's default. Used from the next take or playback
    // on: a stream that plays or records keeps its devices until it ends. Waits for Prepare's
    // worker, as ListDevices does.
    void ChooseDevice(DeviceDirection direction, const std::string& id);
    std::string ChosenDevice(DeviceDirection direction) const;
    // Called from the event loop with each one-line notice, such as a chosen device that is
    // gone (the default is used instead).
    void SetDeviceNoticeListener(std::function<void(const DeviceNotice&)> listener);
    // Called from the event loop once the sound stream failed (its sound server died or
    // restarted): every take and playback has ended (a take keeps what was recorded), and the
    // next Play or Record connects again.
    void SetStreamLostListener(std::function<void()> listener);

    // ---- Live monitoring: the microphone in the headphones (off at start) ----
    // On: opens the microphone and keeps the stream open (blocks while the sound card opens;
    // throws AudioError without a recording device, and stays off). The voice goes through the
    // monitor's reverb to the output, mixed with what plays; takes stay dry. Off: the stream
    // closes once nothing else needs it. A failed stream turns monitoring off.
    void SetMonitoring(bool on);
    bool Monitoring() const;
    void SetMonitorReverb(ReverbAmount amount);
    ReverbAmount MonitorReverb() const;
    // The voice through effect instead of the reverb, from the next callback (null: the reverb again). Never
    // blocks; the effect replaced is freed on this thread once no callback runs it.
    void SetMonitorEffect(std::unique_ptr<VoiceEffect> effect);
    VoiceEffect* MonitorEffect() const;
    // The rate the monitor's effect runs at: the card's.
    int MonitorSampleRate() const;
    // The delay from the microphone to the ear on the open stream with input, in ms (the
    // stream's input and output latencies); -1 when no stream with input is open.
    double MonitorDelayMs() const;

private:
    friend class AudioSlot;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sonavel
