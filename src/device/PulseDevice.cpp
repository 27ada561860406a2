// PulseAudio behind the engine: a record stream whose fragments drive the callback and a playback stream it writes
// into.
//
// Threads: the GUI thread calls the device; libpulse's threaded main loop runs the connection,
// the streams' state events and their data callbacks, all under the loop's lock, which the GUI
// thread takes to talk to the server. OnRead and OnWrite are the audio thread: they only peek,
// copy, forward to AudioCallback::Process and write, and hand over through atomics: no
// allocation of ours, no lock of ours, no logging.
#include "device/PulseDevice.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "audio/AudioTypes.h"
#include "device/BoundedCall.h"
#include "device/ChosenDevice.h"

namespace sonavel {

namespace {

constexpr int kChunkFrames = 1024;
constexpr size_t kFrameBytes = sizeof(float) * AudioDevice::kChannels;
// Below the server's own real-time threads (PulseAudio's default is 5): the server feeds the
// streams first.
constexpr int kRealtimePriority = 4;

struct ThreadedMainloopFree {
    void operator()(pa_threaded_mainloop* loop) const { pa_threaded_mainloop_free(loop); }
};
struct ContextClose {
    void operator()(pa_context* context) const {
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct StreamClose {
    void operator()(pa_stream* stream) const {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(stream, nullptr, nullptr);
        if (pa_stream_get_state(stream) != PA_STREAM_UNCONNECTED) pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
struct ProplistFree {
    void operator()(pa_proplist* list) const { pa_proplist_free(list); }
};
using StreamPtr = std::unique_ptr<pa_stream, StreamClose>;
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;
using Deadline = std::chrono::steady_clock::time_point;

// Holds the loop's lock for a scope.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t FramesToUsec(int64_t frames) { return frames * 1000000 / PulseDevice::kSampleRate; }

int64_t UsecToFrames(pa_usec_t usec, int negative) {
    const auto frames = int64_t((usec * PulseDevice::kSampleRate + 500000) / 1000000);
    return negative != 0 ? -frames : frames;
}

uint32_t FramesToBytes(int frames) { return uint32_t(frames) * uint32_t(kFrameBytes); }

// Wakes the waiting GUI thread every few milliseconds, for what the streams change without a
// signal (the audio thread does not signal) and for the deadline.
void OnTick(pa_mainloop_api* api, pa_time_event* event, const timeval* /*when*/, void* data) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(data), 0);
    timeval next{};
    pa_timeval_add(pa_gettimeofday(&next), 2000);
    api->time_restart(event, &next);
}

// With the loop's lock held: waits until done() or the deadline.
template <typename Done>
bool WaitUntil(pa_threaded_mainloop* loop, Deadline deadline, Done done) {
    if (done()) return true;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
    timeval first{};
    pa_timeval_add(pa_gettimeofday(&first), 2000);
    pa_time_event* tick = api->time_new(api, &first, OnTick, loop);
    bool met = false;
    while (!(met = done()) && std::chrono::steady_clock::now() < deadline) pa_threaded_mainloop_wait(loop);
    api->time_free(tick);
    return met;
}

void RaiseToRealtime(pa_threaded_mainloop* /*loop*/, void* /*data*/) {
    // Where the system grants it, as PulseAudio's own clients get it from rtkit; a desktop that
    // does not keeps the thread as it was.
    sched_param param{};
    param.sched_priority = kRealtimePriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

struct PulseSession {
    std::atomic<bool>* lost = nullptr;
    std::unique_ptr<pa_threaded_mainloop, ThreadedMainloopFree> loop;
    std::unique_ptr<pa_context, ContextClose> context;
    bool started = false;

    ~PulseSession() {
        // The loop's thread stops first; then nothing runs beside the teardown.
        if (started) pa_threaded_mainloop_stop(loop.get());
        context.reset();
    }

    static void OnContextState(pa_context* context, void* data) {
        auto* session = static_cast<PulseSession*>(data);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) session->lost->store(true);
        pa_threaded_mainloop_signal(session->loop.get(), 0);
    }

    // With the loop's lock held: the server has a sink (output) or source (input) of that name
    // ("@DEFAULT_SINK@" and "@DEFAULT_SOURCE@" name the defaults); false also when it does not
    // answer by the deadline.
    bool Has(DeviceDirection direction, const std::string& name, Deadline deadline) {
        struct Answer {
            pa_threaded_mainloop* loop = nullptr;
            bool found = false;
            bool done = false;
        } answer{loop.get()};
        OperationPtr operation(direction == DeviceDirection::kOutput
                                   ? pa_context_get_sink_info_by_name(
                                         context.get(), name.c_str(),
                                         [](pa_context*, const pa_sink_info* info, int eol, void* data) {
                                             auto* a = static_cast<Answer*>(data);
                                             if (eol != 0) {
                                                 a->done = true;
                                                 pa_threaded_mainloop_signal(a->loop, 0);
                                             } else if (info != nullptr) {
                                                 a->found = true;
                                             }
                                         },
                                         &answer)
                                   : pa_context_get_source_info_by_name(
                                         context.get(), name.c_str(),
                                         [](pa_context*, const pa_source_info* info, int eol, void* data) {
                                             auto* a = static_cast<Answer*>(data);
                                             if (eol != 0) {
                                                 a->done = true;
                                                 pa_threaded_mainloop_signal(a->loop, 0);
                                             } else if (info != nullptr) {
                                                 a->found = true;
                                             }
                                         },
                                         &answer));
        if (!operation) return false;
        WaitUntil(loop.get(), deadline, [&] { return answer.done || lost->load(); });
        // Not answered in time: the operation may still call back; it is cancelled first.
        if (!answer.done) pa_operation_cancel(operation.get());
        return answer.found;
    }

    // Starts the loop's thread and connects, up to the deadline; what went wrong, or nullptr.
    const char* Start(const char* threadName, Deadline deadline) {
        loop.reset(pa_threaded_mainloop_new());
        if (!loop) return "made no main loop";
        pa_threaded_mainloop_set_name(loop.get(), threadName);
        std::unique_ptr<pa_proplist, ProplistFree> properties(pa_proplist_new());
        if (!properties) return "made no properties";
        pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Sonavel");
        pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, "org.sonavel.Sonavel");
        context.reset(
            pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop.get()), "Sonavel", properties.get()));
        if (!context) return "made no context";
        pa_context_set_state_callback(context.get(), OnContextState, this);
        // No autospawn: without a server the studio takes another path rather than start one.
        if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return "does not answer";
        if (pa_threaded_mainloop_start(loop.get()) < 0) return "started no thread";
        started = true;
        LoopLock lock(loop.get());
        const bool ready = WaitUntil(loop.get(), deadline, [&] {
            const pa_context_state_t state = pa_context_get_state(context.get());
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!ready || pa_context_get_state(context.get()) != PA_CONTEXT_READY) return "does not answer";
        return nullptr;
    }
};

struct PulseStream {
    pa_threaded_mainloop* loop = nullptr;
    AudioCallback* callback = nullptr;
    bool withInput = false;
    std::atomic<bool>* lost = nullptr;
    std::atomic<int64_t>* dropouts = nullptr;
    std::atomic<int64_t>* overruns = nullptr;
    std::atomic<int64_t>* roundTrip = nullptr;
    std::atomic<int64_t>* lastCallbackNs = nullptr;
    StreamPtr playback;
    StreamPtr record;
    // Set under the loop's lock by the GUI thread once the playback stream holds its start.
    bool running = false;
    // Audio thread; the GUI thread reads them under the loop's lock.
    bool captured = false;
    int64_t callbacks = 0;
    std::array<int64_t, PulseDevice::kSettleSnapshots> outputLatencies{};
    std::array<int64_t, PulseDevice::kSettleSnapshots> roundTrips{};
    int measured = 0;
    float input[PulseDevice::kFragmentFrames * AudioDevice::kChannels] = {};
    int64_t gathered = 0;
    // Frames taken from the record stream and written into the playback stream since they
    // connected, the playback's starting silence included.
    int64_t readFrames = 0;
    int64_t writtenFrames = 0;
    // Wall-clock microseconds of the playback's start and of the snapshots the latest round
    // trip came from.
    int64_t startedUs = 0;
    int64_t playSnapshotUs = 0;
    int64_t recordSnapshotUs = 0;
    int64_t latestRoundTrip = -1;
    bool freshSnapshot = false;
    int64_t latestTransportUs = 0;
    std::array<int64_t, PulseDevice::kSettleSnapshots> transports{};
    float output[kChunkFrames * AudioDevice::kChannels] = {};

    void Processed(int64_t outputLatency, int64_t roundTripFrames) {
        ++callbacks;
        if (freshSnapshot) {
            freshSnapshot = false;
            const size_t at = size_t(measured % PulseDevice::kSettleSnapshots);
            outputLatencies[at] = outputLatency;
            roundTrips[at] = roundTripFrames;
            transports[at] = latestTransportUs;
            ++measured;
        }
        roundTrip->store(roundTripFrames, std::memory_order_relaxed);
        lastCallbackNs->store(NowNs(), std::memory_order_relaxed);
    }

    // Without input: frames of the callback's output written.
    void PlayInto(int64_t frames) {
        for (int64_t done = 0; done < frames;) {
            const int64_t n = std::min<int64_t>(kChunkFrames, frames - done);
            callback->Process(nullptr, output, n);
            pa_stream_write(playback.get(), output, size_t(n) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
            done += n;
        }
    }

    static void OnState(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED) self->lost->store(true);
        pa_threaded_mainloop_signal(self->loop, 0);
    }

    // Audio thread: capture as the record stream brings it (in pieces of any size, down to a
    // frame), gathered into blocks of a fragment; each block is processed and its output written
    // at once. The round trip of every frame of a block is the playback stream's latency for what
    // is written now plus the age of the block's first frame: the record stream's latency for
    // what it has not yet given plus the block's length.
    static void OnRead(pa_stream* stream, size_t /*bytes*/, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        constexpr int64_t kBlock = PulseDevice::kFragmentFrames;
        for (;;) {
            const void* bytes = nullptr;
            size_t length = 0;
            if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
            self->captured = true;
            if (!self->running) {
                self->readFrames += int64_t(length / kFrameBytes);
                pa_stream_drop(stream);
                continue;
            }
            const auto* from = static_cast<const uint8_t*>(bytes);
            int64_t frames = int64_t(length / kFrameBytes);
            while (frames > 0) {
                const int64_t n = std::min(frames, kBlock - self->gathered);
                float* to = self->input + self->gathered * AudioDevice::kChannels;
                if (from != nullptr) {
                    std::memcpy(to, from, size_t(n) * kFrameBytes);
                    from += size_t(n) * kFrameBytes;
                } else {
                    std::fill(to, to + n * AudioDevice::kChannels, 0.0f);  // a hole in the capture
                }
                self->gathered += n;
                frames -= n;
                if (self->gathered < kBlock) break;
                // The rest of this piece counts as not yet given.
                self->Run(stream, int64_t(length / kFrameBytes), frames);
                self->gathered = 0;
            }
            self->readFrames += int64_t(length / kFrameBytes);
            pa_stream_drop(stream);
        }
    }

    // Audio thread: the round trip of the record stream's frame recordIndex, written as the
    // playback stream's frame playIndex, by the latest timing snapshot of each stream (not their
    // interpolation, which wanders by milliseconds between snapshots): the playback frame at the
    // snapshot's read index is heard the sink's latency after the snapshot, the record frame at
    // its write index was captured the source's latency before its snapshot (a monitor's owner's
    // latency earlier). -1 until both streams have a snapshot taken since the playback started.
    int64_t RoundTripOf(pa_stream* stream, int64_t recordIndex, int64_t playIndex) {
        const pa_timing_info* play = pa_stream_get_timing_info(playback.get());
        const pa_timing_info* record = pa_stream_get_timing_info(stream);
        if (play == nullptr || record == nullptr || play->read_index_corrupt != 0 || record->write_index_corrupt != 0) {
            return latestRoundTrip;
        }
        const auto playAtUs = int64_t(pa_timeval_load(&play->timestamp));
        const auto recordAtUs = int64_t(pa_timeval_load(&record->timestamp));
        if (playAtUs == playSnapshotUs && recordAtUs == recordSnapshotUs) return latestRoundTrip;
        if (playAtUs < startedUs || recordAtUs < startedUs || play->playing == 0) return latestRoundTrip;
        playSnapshotUs = playAtUs;
        recordSnapshotUs = recordAtUs;
        // Each snapshot is as the server saw it; what goes between client and server takes the
        // transport's time on top, both ways.
        const int64_t heardAtUs = playAtUs + int64_t(play->sink_usec) + int64_t(play->transport_usec) +
                                  FramesToUsec(playIndex - play->read_index / int64_t(kFrameBytes));
        const int64_t capturedAtUs = recordAtUs - int64_t(record->source_usec) - int64_t(record->transport_usec) +
                                     int64_t(record->sink_usec) +
                                     FramesToUsec(recordIndex - record->write_index / int64_t(kFrameBytes));
        freshSnapshot = true;
        latestTransportUs = int64_t(play->transport_usec + record->transport_usec);
        latestRoundTrip = std::max<int64_t>(
            0, UsecToFrames(pa_usec_t(std::llabs(heardAtUs - capturedAtUs)), heardAtUs < capturedAtUs ? 1 : 0));
        return latestRoundTrip;
    }

    // Audio thread: a whole block of input gathered, pendingFrames of the peeked piece of
    // pieceFrames behind it.
    void Run(pa_stream* stream, int64_t pieceFrames, int64_t pendingFrames) {
        const int64_t firstRead = readFrames + pieceFrames - pendingFrames - gathered;
        const int64_t roundTripFrames = RoundTripOf(stream, firstRead, writtenFrames);
        pa_usec_t outUs = 0;
        int outNegative = 0;
        const int64_t outFrames = pa_stream_get_latency(playback.get(), &outUs, &outNegative) == 0
                                      ? std::clamp<int64_t>(UsecToFrames(outUs, outNegative), 0, roundTripFrames)
                                      : -1;
        callback->Process(input, output, gathered);
        pa_stream_write(playback.get(), output, size_t(gathered) * kFrameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        writtenFrames += gathered;
        Processed(roundTripFrames >= 0 ? outFrames : -1, roundTripFrames);
    }

    // Audio thread, without input only: the playback stream asks for more.
    static void OnWrite(pa_stream* /*stream*/, size_t bytes, void* data) {
        auto* self = static_cast<PulseStream*>(data);
        if (self->withInput || !self->running) return;
        self->PlayInto(int64_t(bytes / kFrameBytes));
        self->Processed(-1, -1);
    }

    static void OnUnderflow(pa_stream* /*stream*/, void* data) {
        static_cast<PulseStream*>(data)->dropouts->fetch_add(1, std::memory_order_relaxed);
    }
    static void OnOverflow(pa_stream* /*stream*/, void* data) {
        static_cast<PulseStream*>(data)->overruns->fetch_add(1, std::memory_order_relaxed);
    }

    // GUI thread, with the loop's lock held: both streams gone.
    void TearDown() {
        playback.reset();
        record.reset();
    }
};

bool PulseDevice::ServerAnswers(std::chrono::milliseconds deadline) {
    std::atomic<bool> lost{false};
    PulseSession session;
    session.lost = &lost;
    return session.Start("sonavel-pa-check", std::chrono::steady_clock::now() + deadline) == nullptr;
}

PulseDevice::PulseDevice() = default;

PulseDevice::~PulseDevice() {
    Close();
    Disconnect();
}

void PulseDevice::Connect() {
    if (session_ && !lost_.load()) return;
    Disconnect();
    lost_.store(false);
    auto session = std::make_unique<PulseSession>();
    session->lost = &lost_;
    if (const char* failure = session->Start("sonavel-pa", std::chrono::steady_clock::now() + kServerDeadline)) {
        Disconnect();
        throw AudioError(std::string("Cannot use the sound server: PulseAudio ") + failure + ".");
    }
    {
        LoopLock lock(session->loop.get());
        pa_threaded_mainloop_once_unlocked(session->loop.get(), RaiseToRealtime, nullptr);
    }
    session_ = std::move(session);
}

void PulseDevice::Disconnect() {
    if (!session_) return;
    // Stopping the loop joins its thread: bounded like a stream's teardown.
    PulseSession* session = session_.release();
    CallWithin([session] { delete session; }, kCloseLimit);
}

void PulseDevice::Prepare() { Connect(); }

bool PulseDevice::IsOpen() const { return stream_ != nullptr; }

bool PulseDevice::ServerLost() const noexcept { return lost_.load(); }

int64_t PulseDevice::CurrentRoundTripFrames() const noexcept {
    return roundTripFrames_.load(std::memory_order_relaxed);
}

AudioDevice::StreamCounters PulseDevice::Counters() const noexcept {
    return {0, overruns_.load(std::memory_order_relaxed)};
}

int64_t PulseDevice::Dropouts() const noexcept { return dropouts_.load(std::memory_order_relaxed); }

std::vector<DeviceInfo> PulseDevice::ListDevices(DeviceDirection direction) const {
    DeviceList list;
    if (!ListSoundServerDevices(list)) return {};
    return list.Of(direction);
}

bool PulseDevice::HasInput() const { return !ListDevices(DeviceDirection::kInput).empty(); }

void PulseDevice::Open(AudioCallback* callback, bool withInput) {
    Close();
    Connect();
    PulseSession& session = *session_;
    auto stream = std::make_unique<PulseStream>();
    stream->loop = session.loop.get();
    stream->callback = callback;
    stream->withInput = withInput;
    stream->lost = &lost_;
    stream->dropouts = &dropouts_;
    stream->overruns = &overruns_;
    stream->roundTrip = &roundTripFrames_;
    stream->lastCallbackNs = &lastCallbackNs_;
    roundTripFrames_.store(-1, std::memory_order_relaxed);
    lastCallbackNs_.store(NowNs(), std::memory_order_relaxed);
    const Deadline deadline = std::chrono::steady_clock::now() + kServerDeadline;
    LoopLock lock(session.loop.get());
    // The devices as they are now: a device plugged in since the last look counts.
    std::string names[2];
    for (const DeviceDirection direction : {DeviceDirection::kOutput, DeviceDirection::kInput}) {
        if (direction == DeviceDirection::kInput && !withInput) continue;
        const std::string& chosen = ChosenDevice(direction);
        if (!chosen.empty()) {
            const std::string name =
                device::StartsWith(chosen, kPulseIdPrefix) ? chosen.substr(std::strlen(kPulseIdPrefix)) : std::string();
            if (!name.empty() && session.Has(direction, name, deadline)) {
                names[int(direction)] = name;
            } else {
                Notices().push_back(device::ChosenDeviceNotice(direction, chosen, "is gone"));
            }
        }
        if (names[int(direction)].empty() &&
            !session.Has(direction, direction == DeviceDirection::kOutput ? "@DEFAULT_SINK@" : "@DEFAULT_SOURCE@",
                         deadline)) {
            throw AudioError(direction == DeviceDirection::kOutput ? "Cannot play sound: no sound card was found."
                                                                   : "Cannot record: no recording device.");
        }
    }
    try {
        StartStreams(*stream, names[0].empty() ? nullptr : names[0].c_str(),
                     names[1].empty() ? nullptr : names[1].c_str(), deadline);
    } catch (...) {
        // Torn down under the lock, as the loop's thread may touch it until then.
        stream->TearDown();
        throw;
    }
    stream_ = std::move(stream);
    NoteOpened(withInput);
}

void PulseDevice::StartStreams(PulseStream& streamRef, const char* sink, const char* source, Deadline deadline) {
    PulseSession& session = *session_;
    PulseStream* stream = &streamRef;
    const bool withInput = stream->withInput;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, uint32_t(kSampleRate), uint8_t(kChannels)};
    pa_channel_map map{};
    pa_channel_map_init_stereo(&map);
    const auto fail = [withInput](const char* what) {
        throw AudioError(std::string(withInput ? "Cannot record: " : "Cannot play sound: ") + what);
    };
    const auto timing =
        pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);

    stream->playback.reset(pa_stream_new(session.context.get(), "Sonavel playback", &spec, &map));
    if (!stream->playback) fail("PulseAudio made no stream.");
    pa_stream_set_state_callback(stream->playback.get(), PulseStream::OnState, stream);
    pa_stream_set_write_callback(stream->playback.get(), PulseStream::OnWrite, stream);
    pa_stream_set_underflow_callback(stream->playback.get(), PulseStream::OnUnderflow, stream);
    // No prebuffering: the stream starts when it is uncorked and never stops on an underrun,
    // so what is written later keeps its place in time and the round trip stays as measured.
    pa_buffer_attr playAttr{};
    playAttr.maxlength = uint32_t(-1);
    playAttr.tlength = FramesToBytes(kTargetFrames);
    playAttr.prebuf = 0;
    playAttr.minreq = FramesToBytes(kFragmentFrames);
    playAttr.fragsize = uint32_t(-1);
    if (pa_stream_connect_playback(stream->playback.get(), sink, &playAttr,
                                   pa_stream_flags_t(timing | PA_STREAM_START_CORKED), nullptr, nullptr) < 0) {
        fail("the PulseAudio stream did not connect.");
    }
    if (withInput) {
        stream->record.reset(pa_stream_new(session.context.get(), "Sonavel recording", &spec, &map));
        if (!stream->record) fail("PulseAudio made no stream.");
        pa_stream_set_state_callback(stream->record.get(), PulseStream::OnState, stream);
        pa_stream_set_read_callback(stream->record.get(), PulseStream::OnRead, stream);
        pa_stream_set_overflow_callback(stream->record.get(), PulseStream::OnOverflow, stream);
        pa_buffer_attr recordAttr{};
        recordAttr.maxlength = uint32_t(-1);
        recordAttr.fragsize = FramesToBytes(kFragmentFrames);
        if (pa_stream_connect_record(stream->record.get(), source, &recordAttr, timing) < 0) {
            fail("the PulseAudio stream did not connect.");
        }
    }
    const auto failed = [&] { return lost_.load(); };
    const auto ready = [](const StreamPtr& s) { return !s || pa_stream_get_state(s.get()) == PA_STREAM_READY; };
    WaitUntil(session.loop.get(), deadline,
              [&] { return failed() || (ready(stream->playback) && ready(stream->record)); });
    if (failed() || !ready(stream->playback) || !ready(stream->record)) {
        fail("the PulseAudio stream did not start in time.");
    }
    // The playback starts with the silence it keeps ahead of the sink once the capture flows:
    // started earlier, it would run dry waiting for the first fragment.
    if (withInput) {
        WaitUntil(session.loop.get(), deadline, [&] { return failed() || stream->captured; });
        if (!stream->captured) fail("the microphone gave no sound in time.");
    }
    static const std::array<float, size_t(kTargetFrames) * kChannels> kSilence{};
    pa_stream_write(stream->playback.get(), kSilence.data(), sizeof kSilence, nullptr, 0, PA_SEEK_RELATIVE);
    stream->writtenFrames = kTargetFrames;
    stream->running = true;
    timeval now{};
    stream->startedUs = int64_t(pa_timeval_load(pa_gettimeofday(&now)));
    OperationPtr uncork(pa_stream_cork(stream->playback.get(), 0, nullptr, nullptr));
    if (!uncork) fail("the PulseAudio stream did not start.");
    // Fresh timing from both streams, taken once the playback runs, gives the first round trip.
    for (const StreamPtr* s : {&stream->playback, &stream->record}) {
        if (*s) OperationPtr(pa_stream_update_timing_info(s->get(), nullptr, nullptr));
    }
    if (!withInput) {
        outputLatencyFrames_ = kTargetFrames;
        inputLatencyFrames_ = 0;
        WaitUntil(session.loop.get(), deadline, [&] { return failed() || stream->callbacks > 0; });
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream->playback.get(), &usec, &negative) == 0) {
            outputLatencyFrames_ = UsecToFrames(usec, negative);
        }
        return;
    }
    // The round trip as the streams' timing tells it, from a few pairs of snapshots asked for
    // now (the round trip itself holds; each snapshot is off by up to a millisecond or two).
    while (stream->measured < kSettleSnapshots && !failed() && std::chrono::steady_clock::now() < deadline) {
        const int before = stream->measured;
        for (const StreamPtr* s : {&stream->playback, &stream->record}) {
            OperationPtr(pa_stream_update_timing_info(s->get(), nullptr, nullptr));
        }
        WaitUntil(session.loop.get(), std::min(deadline, std::chrono::steady_clock::now() + kSnapshotWait),
                  [&] { return failed() || stream->measured > before; });
    }
    if (failed() || stream->measured < kSettleSnapshots) fail("the PulseAudio stream did not start.");
    // A snapshot whose answer took long (the loop's thread busy with the callback) is less sure
    // of its time: the quicker half is kept. Among those, a record snapshot sees a source that
    // delivers in blocks a little late, never early (its write index stands still between
    // blocks while time goes on): the capture looks later and the round trip shorter by up to
    // a block. The truth is at the top of the spread; the second highest is taken, so that
    // one odd snapshot cannot decide.
    std::array<int, kSettleSnapshots> order{};
    for (int i = 0; i < kSettleSnapshots; ++i) order[size_t(i)] = i;
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return stream->transports[size_t(a)] < stream->transports[size_t(b)]; });
    constexpr int kQuick = kSettleSnapshots / 2 + 1;
    std::array<int, kQuick> quick{};
    std::copy_n(order.begin(), kQuick, quick.begin());
    std::sort(quick.begin(), quick.end(),
              [&](int a, int b) { return stream->roundTrips[size_t(a)] < stream->roundTrips[size_t(b)]; });
    const auto chosen = size_t(quick[kQuick - 2]);
    const int64_t roundTrip = stream->roundTrips[chosen];
    outputLatencyFrames_ = std::clamp<int64_t>(stream->outputLatencies[chosen], 0, roundTrip);
    inputLatencyFrames_ = roundTrip - outputLatencyFrames_;
}

void PulseDevice::Close() {
    if (!stream_) return;
    PulseStream* stream = stream_.get();
    PulseSession* session = session_.get();
    // On a server that died this returns at once; should it ever hang, the stream and its
    // session stay to its thread.
    const bool closed = CallWithin(
        [stream, session] {
            LoopLock lock(session->loop.get());
            stream->TearDown();
        },
        kCloseLimit);
    if (closed) {
        stream_.reset();
        return;
    }
    static_cast<void>(stream_.release());
    static_cast<void>(session_.release());
    abandoned_ = true;
}

bool PulseDevice::StreamFailed() const noexcept {
    if (!stream_) return false;
    if (lost_.load()) return true;
    return NowNs() - lastCallbackNs_.load(std::memory_order_relaxed) >
           std::chrono::duration_cast<std::chrono::nanoseconds>(kSilentLimit).count();
}

}  // namespace sonavel
