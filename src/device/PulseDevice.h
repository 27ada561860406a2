// The sound card through libpulse's own API: one playback and one record stream, driven by what the microphone brings.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "device/AudioDevice.h"

namespace sonavel {

struct PulseSession;
struct PulseStream;

// GUI thread only (Prepare on a worker while nothing else touches it). The connection to the
// server lives on libpulse's own thread (pa_threaded_mainloop), which also runs the streams'
// callbacks: they copy between the streams and fixed buffers and forward to
// AudioCallback::Process, nothing more. With input, each fragment the record stream brings is
// processed and its output written at once, so the playback stream's fill stays where it was
// put at the start and the round trip stays what the streams' timing reported then. Open and
// Close block while the streams start and stop, each for at most about two seconds whatever the
// server does; Counters, Dropouts, CurrentRoundTripFrames and ServerLost are read from any thread.
class PulseDevice : public AudioDevice {
public:
    static constexpr int kSampleRate = 48000;
    // What the record stream brings at a time (fragsize): 256 frames at 48 kHz (5.3 ms).
    static constexpr int kFragmentFrames = 256;
    // What the playback stream holds ahead of the sink (tlength), and the silence it starts with:
    // room for a fragment that comes late by about two more.
    static constexpr int kTargetFrames = 4 * kFragmentFrames;
    // How long a request to the server may take before it counts as not answering.
    static constexpr std::chrono::milliseconds kServerDeadline{2000};
    // A stream that gave no callback for this long has failed, its server hung (a server that
    // dies breaks the connection, which tells at once).
    static constexpr std::chrono::milliseconds kSilentLimit{2000};
    // Close gives up on a teardown that takes longer (and leaves it to its thread).
    static constexpr std::chrono::milliseconds kCloseLimit{1000};
    // Pairs of timing snapshots whose round trip the reported latencies are the median of, once
    // the streams run, and how long each may take to come.
    static constexpr int kSettleSnapshots = 15;
    static constexpr std::chrono::milliseconds kSnapshotWait{50};

    // Any thread: a PulseAudio server (or anything speaking its protocol) answers on this session
    // within deadline. Starts nothing (no autospawn).
    static bool ServerAnswers(std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

    PulseDevice();
    ~PulseDevice() override;
    PulseDevice(const PulseDevice&) = delete;
    PulseDevice& operator=(const PulseDevice&) = delete;

    // Connects to the server. Blocks up to kServerDeadline; throws AudioError when the server
    // does not answer (Open then tries again).
    void Prepare() override;
    int SampleRate() const override { return kSampleRate; }
    void Open(AudioCallback* callback, bool withInput) override;
    void Close() override;
    bool IsOpen() const override;
    bool HasInput() const override;
    int64_t OutputLatencyFrames() const override { return outputLatencyFrames_; }
    int64_t InputLatencyFrames() const override { return inputLatencyFrames_; }
    int64_t CurrentRoundTripFrames() const noexcept override;
    // The streams' timing gives the round trip: a take lines up by arithmetic.
    bool MeasuresRoundTrip() const override { return false; }
    const char* PathName() const override { return "PulseAudio"; }
    // The playback stream never stops on running dry: what it lacked is played as silence and
    // what comes late is dropped, each frame keeping its place in time, so a dropout cannot move
    // the music against the voice and counts as no underrun in that sense (Dropouts counts
    // them). The record stream overflowing loses capture, which does move the voice: overruns.
    StreamCounters Counters() const noexcept override;
    int64_t Dropouts() const noexcept;
    // The server's sinks and sources (monitors left out), by their descriptions, the default first.
    std::vector<DeviceInfo> ListDevices(DeviceDirection direction) const override;

    // Any thread, never blocks: the connection to the server broke (it died or restarted) since
    // the last Open; the next Open connects again.
    bool ServerLost() const noexcept;
    bool StreamFailed() const noexcept override;

private:
    // Connects unless connected to a server that has not gone; blocks up to kServerDeadline.
    void Connect();
    void Disconnect();
    // With the loop's lock held: connects both streams, starts them and waits for their
    // latencies. Throws AudioError; the caller tears the stream down.
    void StartStreams(PulseStream& stream, const char* sink, const char* source,
                      std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<PulseSession> session_;
    std::unique_ptr<PulseStream> stream_;
    int64_t outputLatencyFrames_ = 0;
    int64_t inputLatencyFrames_ = 0;
    // Written by libpulse's thread, read anywhere.
    std::atomic<bool> lost_{false};
    std::atomic<int64_t> dropouts_{0};
    std::atomic<int64_t> overruns_{0};
    std::atomic<int64_t> roundTripFrames_{-1};
    // Steady-clock nanoseconds of the streams' latest callback.
    std::atomic<int64_t> lastCallbackNs_{0};
    // A stream whose teardown hung on a dead server is left to its thread, with its session.
    bool abandoned_ = false;
};

}  // namespace sonavel
