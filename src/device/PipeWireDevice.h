// The sound card through PipeWire's own API: one duplex filter node, capture and playback in one graph cycle.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "device/AudioDevice.h"

namespace sonavel {

struct PipeWireSession;
struct PipeWireStream;

// GUI thread only (Prepare on a worker while nothing else touches it). The connection to the
// server lives on a thread of PipeWire's own (pw_thread_loop); the stream's callback runs on
// PipeWire's real-time data thread and only forwards to AudioCallback::Process. Open and Close
// block while the node starts and stops, each for at most about two seconds whatever the server
// does; Counters, CurrentRoundTripFrames and ServerLost are read from any thread without blocking.
class PipeWireDevice : public AudioDevice {
public:
    static constexpr int kSampleRate = 48000;
    // The graph cycle asked for: 128 frames at 48 kHz (2.7 ms). The server may run a larger one
    // when another client asks for it; the latencies then say so.
    static constexpr int kQuantumFrames = 128;
    // How long a request to the server may take before it counts as not answering.
    static constexpr std::chrono::milliseconds kServerDeadline{2000};
    // A stream that gave no cycle for this long has failed, its server hung (a server that dies
    // breaks the connection, which tells at once).
    static constexpr std::chrono::milliseconds kSilentLimit{2000};
    // Close gives up on a teardown that takes longer (and leaves it to its thread).
    static constexpr std::chrono::milliseconds kCloseLimit{1000};

    // Any thread: a PipeWire daemon answers on this session (its socket, within deadline).
    // Starts nothing.
    static bool ServerAnswers(std::chrono::milliseconds deadline = std::chrono::milliseconds(1000));

    PipeWireDevice();
    ~PipeWireDevice() override;
    PipeWireDevice(const PipeWireDevice&) = delete;
    PipeWireDevice& operator=(const PipeWireDevice&) = delete;

    // Connects to the server and learns its nodes. Blocks up to kServerDeadline; throws AudioError
    // when the server does not answer (Open then tries again).
    void Prepare() override;
    int SampleRate() const override { return kSampleRate; }
    void Open(AudioCallback* callback, bool withInput) override;
    void Close() override;
    bool IsOpen() const override;
    bool HasInput() const override;
    int64_t OutputLatencyFrames() const override { return outputLatencyFrames_; }
    int64_t InputLatencyFrames() const override { return inputLatencyFrames_; }
    int64_t CurrentRoundTripFrames() const noexcept override;
    // The graph reports its latencies exactly: a take lines up by arithmetic.
    bool MeasuresRoundTrip() const override { return false; }
    const char* PathName() const override { return "PipeWire"; }
    // Capture and playback advance by the same graph cycle: a late cycle drops a quantum of
    // sound but cannot move the music against the voice, so the stream counts no underruns in
    // that sense (Counters stays zero); LateCycles counts the dropouts.
    int64_t LateCycles() const noexcept;
    // The server's sinks and sources (and duplex nodes, which are both), by their descriptions.
    std::vector<DeviceInfo> ListDevices(DeviceDirection direction) const override;

    // Any thread, never blocks: the connection to the server broke (the daemon died or
    // restarted) since the last Open; the next Open connects again.
    bool ServerLost() const noexcept;
    bool StreamFailed() const noexcept override;
    // The graph cycle the stream runs with, in frames (0 before the first cycle).
    int64_t QuantumFrames() const noexcept;

private:
    // Connects unless connected to a server that still answers; blocks up to kServerDeadline.
    void Connect() const;
    void Disconnect() const;
    // With the loop's lock held: makes the node, links it to the chosen devices and waits for
    // its first cycle and its latencies. Throws AudioError; the caller tears the stream down.
    void StartStream(PipeWireStream& stream, bool withInput, std::chrono::steady_clock::time_point deadline);

    mutable std::unique_ptr<PipeWireSession> session_;
    std::unique_ptr<PipeWireStream> stream_;
    int64_t outputLatencyFrames_ = 0;
    int64_t inputLatencyFrames_ = 0;
    // Written by PipeWire's threads, read anywhere.
    mutable std::atomic<bool> lost_{false};
    std::atomic<int64_t> lateCycles_{0};
    std::atomic<int64_t> quantumFrames_{0};
    std::atomic<int64_t> roundTripFrames_{-1};
    // Steady-clock nanoseconds of the stream's latest cycle.
    std::atomic<int64_t> lastCycleNs_{0};
    // A stream whose teardown hung on a dead server is left to its thread, with its session.
    bool abandoned_ = false;
};

}  // namespace sonavel
