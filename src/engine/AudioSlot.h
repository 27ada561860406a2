// Where an editor and the hub meet: the editor's place on the shared stream (AudioSlot, made by
// the hub) and what the hub asks of the editor from its event loop (SlotClient).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/AudioTypes.h"
#include "engine/AudioHub.h"
#include "engine/TakeShiftCell.h"
#include "signal/SpscQueue.h"

namespace sonavel {

class RoundTripProbe;
using SampleRing = SpscRing<float>;

// What the hub asks of a slot's owner. GUI thread, from AudioHub::Poll.
class SlotClient {
public:
    enum class Event { kStartRecord, kPosition, kEndRecord, kEndPlay };
    enum class Activity { kIdle, kPlaying, kPaused, kRecording };

    // What the client does now (the meter shows the input while a take records).
    virtual Activity Doing() const = 0;
    // Event loop work that raises nothing (deciding how a take lines up). Does not block long (a
    // correlation of a second of sound at most).
    virtual void Update() = 0;
    // Raises the event if it is due at deviceFrames (the stream's clock); true when raised. The
    // handler may destroy the client or attach another to the slot: the hub checks before the
    // next call.
    virtual bool Raise(Event event, int64_t deviceFrames) = 0;
    // The audio thread let go of playback gen; reachedEnd: it ran to its end frame.
    virtual void PlaybackReleased(uint32_t gen, bool reachedEnd) = 0;
    // Something plays or records (or a playback's end is due): the stream stays open and keeps its
    // devices.
    virtual bool Busy() const = 0;
    // The hub goes away: everything running stops without events. Never throws.
    virtual void HubClosing() noexcept = 0;
    // The stream failed (its sound server is gone): everything running ends as by a stop, with
    // its events; a take keeps what was recorded until then.
    virtual void StreamLost() {}

protected:
    ~SlotClient() = default;
};

// One editor's place on the hub's stream: its commands, its positions and volumes, and what it
// needs to know of the stream. Made by AudioHub::Attach, owned by the editor; its destructor
// frees the place. GUI thread only unless a method says otherwise; nothing blocks unless it says
// so. Once the hub is gone, commands throw AudioError and positions read as nothing.
class AudioSlot {
public:
    ~AudioSlot();
    AudioSlot(const AudioSlot&) = delete;
    AudioSlot& operator=(const AudioSlot&) = delete;

    // False once the hub is gone.
    bool Attached() const { return hub_ != nullptr; }

    // The stream. Rate and clock: any thread. The others wait for Prepare's worker if it runs.
    int DeviceRate() const { return deviceRate_; }
    int64_t DeviceFrames() const;
    bool HasInput();
    // The stream is real, its round trip unknown until measured (RoundTripProbe).
    bool MeasuresRoundTrip();
    // Output plus input latency the open stream reported, in device frames.
    int64_t ReportedRoundTripFrames();
    // What the stream's clock said of its round trip at the latest callback; -1 when nothing.
    int64_t LatestRoundTripFrames() const;
    AudioHub::StreamHealth Health();
    // Opens the stream, with capture when withInput (reopening it if it runs without). Blocks
    // while the sound card opens; throws AudioError.
    void OpenStream(bool withInput);

    // Commands. Each is staged; those of one handler reach the audio thread together right after
    // it (or at Send). They throw AudioError when the audio thread takes no more commands.
    uint32_t StartPlay(std::shared_ptr<const PcmBuffer> content, int64_t startFrame, int64_t endFrame,
                       const std::atomic<int64_t>* readyFrames = nullptr);
    void Pause(uint32_t gen);
    void Resume(uint32_t gen);
    void StopPlay(uint32_t gen);
    // A new take's rings (and, on a stream that measures, its probe, which holds every command
    // of this handler until it has played): its shift and clock view start undecided.
    struct Take {
        uint32_t gen = 0;
        std::shared_ptr<SampleRing> capture;  // stereo, at the device rate
        std::shared_ptr<SampleRing> played;   // mono, what the stream plays meanwhile (may be null)
        std::shared_ptr<RoundTripProbe> probe;
    };
    Take NewTake();
    // Starts capturing take; reportedShift is dropped at once where the stream does not measure.
    void StartRecord(const Take& take, int64_t reportedShift);
    void StopRecord(uint32_t gen);
    void Send();
    // AudioHub::Poll runs from the event loop soon (and keeps running while the client is Busy).
    void WakeEvents();

    void SetPlayVolume(int32_t volume);
    void SetRecordVolume(int32_t volume);

    // Positions, any thread: where playback gen is (otherwise when it is not that playback's),
    // how many frames take gen captured, the take's decided shift and what the clock said of
    // it (nullopt until known; -1: the clock said nothing).
    int64_t PlayedFrame(uint32_t gen, int64_t otherwise) const;
    int64_t CapturedFrames(uint32_t gen) const;
    std::optional<int64_t> Shift(uint32_t gen) const;
    std::optional<int64_t> ClockShift(uint32_t gen) const;
    // Fixes take gen's shift unless it is fixed already; returns the one in force. Any thread.
    int64_t DecideShift(uint32_t gen, int64_t frames);
    // The cell the take's writer thread waits on (it lives as long as the hub).
    const TakeShiftCell& ShiftCell() const;

private:
    friend class AudioHub;
    friend struct AudioHub::Impl;
    friend class HubSlots;  // lets go of the hub when it closes
    AudioSlot(AudioHub::Impl* hub, int slot, int deviceRate) : hub_(hub), slot_(slot), deviceRate_(deviceRate) {}
    AudioHub::Impl& Hub() const;  // throws once the hub is gone

    AudioHub::Impl* hub_;
    int slot_;
    int deviceRate_;
};

}  // namespace sonavel
