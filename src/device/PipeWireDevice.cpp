// PipeWire behind the engine: a filter node with two input and two output ports, linked to the chosen sink and source.
//
// Threads: the GUI thread calls the device; PipeWire's thread loop runs the connection (registry,
// metadata, filter state and latency events), and everything it touches is guarded by the loop's
// lock. The data thread runs OnProcess, which only copies between the ports and fixed buffers and
// forwards to AudioCallback::Process: no allocation, no lock, no logging.
#include "device/PipeWireDevice.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/latency-utils.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "audio/AudioTypes.h"
#include "device/BoundedCall.h"
#include "device/ChosenDevice.h"

namespace sonavel {

namespace {

// The most frames handed to AudioCallback::Process at once. It sizes the stream's two fixed
// buffers, so OnProcess can serve a longer graph cycle in several pieces without allocating.
constexpr int kChunkFrames = 1024;

// Both the constructor and ServerAnswers call this, as either may be the first to use PipeWire.
// call_once makes a second caller wait until pw_init has finished.
void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

struct ThreadLoopDestroy {
    void operator()(pw_thread_loop* loop) const { pw_thread_loop_destroy(loop); }
};
struct ContextDestroy {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
struct CoreDisconnect {
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
// Takes a void pointer so that one deleter fits the registry, the metadata and the links, which
// the client holds as proxies under different pointer types.
struct ProxyDestroy {
    void operator()(void* proxy) const { pw_proxy_destroy(static_cast<pw_proxy*>(proxy)); }
};
struct FilterDestroy {
    void operator()(pw_filter* filter) const { pw_filter_destroy(filter); }
};
// Frees properties that were not handed over. Calls that take ownership get them through
// release(), so they are not freed twice.
struct PropertiesFree {
    void operator()(pw_properties* properties) const { pw_properties_free(properties); }
};
using Properties = std::unique_ptr<pw_properties, PropertiesFree>;

// Holds the thread loop's lock for a scope.
class LoopLock {
public:
    // The destructor unlocks on every way out, exceptions included. Where a lock and a session
    // live in nested or equal scopes, the lock must be the one destroyed first, because the
    // session's destructor joins the loop thread.
    explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~LoopLock() { pw_thread_loop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pw_thread_loop* loop_;
};

using Deadline = std::chrono::steady_clock::time_point;

// With the loop's lock held: waits for the loop's signals until done() or the deadline. done() is
// also looked at every few milliseconds, for what the data thread changes without a signal.
template <typename Done>
bool WaitUntil(pw_thread_loop* loop, Deadline deadline, Done done) {
    constexpr auto kLookAgain = std::chrono::milliseconds(2);
    // done() is looked at before the clock, so a condition that already holds succeeds even when
    // the deadline has passed. The timed wait gives up the loop's lock while it sleeps, which lets
    // the loop thread run the events being waited for; done() itself runs with the lock held.
    while (!done()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        timespec until{};
        pw_thread_loop_get_time(loop, &until,
                                std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::min<std::chrono::steady_clock::duration>(left, kLookAgain))
                                    .count());
        pw_thread_loop_timed_wait_full(loop, &until);
    }
    return true;
}

// Gives an empty string for a key that is not there or a null dictionary, so callers can compare
// or copy the result without a null check.
const char* Lookup(const spa_dict* props, const char* key) {
    const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
    return value != nullptr ? value : "";
}

bool PlaysInto(const std::string& mediaClass) { return mediaClass == "Audio/Sink" || mediaClass == "Audio/Duplex"; }
bool RecordsFrom(const std::string& mediaClass) {
    return mediaClass == "Audio/Source" || mediaClass == "Audio/Source/Virtual" || mediaClass == "Audio/Duplex";
}
// Whether a node of mediaClass is a device of direction: one we play into or record from.
bool Serves(DeviceDirection direction, const std::string& mediaClass) {
    return direction == DeviceDirection::kOutput ? PlaysInto(mediaClass) : RecordsFrom(mediaClass);
}

// Our filter's ports of each side, left first, as the graph names them.
constexpr const char* kChannelNames[2] = {"FL", "FR"};
// StartStream gives the ports these names and then looks for the same names in the registry to
// find their ids. Both uses go through OurPortNames and have to agree.
constexpr const char* kOutputPortNames[2] = {"output_FL", "output_FR"};
constexpr const char* kInputPortNames[2] = {"input_FL", "input_FR"};
const char* const* OurPortNames(DeviceDirection direction) {
    return direction == DeviceDirection::kOutput ? kOutputPortNames : kInputPortNames;
}

// The node name in a default's metadata value, {"name":"..."}.
std::string NameInJson(const char* json) {
    if (json == nullptr) return {};
    const std::string text(json);
    const size_t key = text.find("\"name\"");
    if (key == std::string::npos) return {};
    // For {"name":"abc"} the key starts at 1, the colon is at 7, the opening quote at 8 and the
    // closing one at 12, so the 3 characters from 9 on are returned. Without a colon or a quote
    // the searches give npos and the result is empty.
    const size_t open = text.find('"', text.find(':', key));
    const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    return close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
}

using device::StartsWith;

// A hook that was never added has no list to leave.
void RemoveHook(spa_hook& hook) {
    // Clearing the hook afterwards makes a second call do nothing. Open's error path relies on the
    // null check when StartStream threw before the listener was added.
    if (hook.link.next != nullptr) spa_hook_remove(&hook);
    hook = spa_hook{};
}

}  // namespace

// One connection to the daemon and a picture of its graph. The registry and metadata events keep
// nodes, ports and default names up to date on the loop thread; the device reads them under the
// lock to resolve choices and link ports. It has to outlive any stream made on its core.
struct PipeWireSession {
    struct Node {
        std::string name;
        std::string description;
        std::string mediaClass;
    };
    struct Port {
        uint32_t node = SPA_ID_INVALID;
        bool output = false;
        bool monitor = false;
        std::string channel;
        std::string name;
    };

    // Points to a flag owned by whoever made the session, and must be set before ConnectCore,
    // since OnCoreError and OnFilterState write through it.
    std::atomic<bool>* lost = nullptr;
    std::unique_ptr<pw_thread_loop, ThreadLoopDestroy> loop;
    std::unique_ptr<pw_context, ContextDestroy> context;
    std::unique_ptr<pw_core, CoreDisconnect> core;
    std::unique_ptr<pw_registry, ProxyDestroy> registry;
    std::unique_ptr<pw_metadata, ProxyDestroy> metadata;
    spa_hook coreHook{};
    spa_hook registryHook{};
    spa_hook metadataHook{};
    // True once the loop's thread runs. A session whose StartLoop failed is destroyed without
    // trying to stop a thread that does not exist.
    bool started = false;
    // Under the loop's lock from here on.
    std::map<uint32_t, Node> nodes;
    std::map<uint32_t, Port> ports;
    std::string defaultSink;
    std::string defaultSource;
    // The number of the latest sync. OnCoreDone compares against it, so the answer to an older
    // sync that ran into its deadline does not end a newer wait.
    int pendingSeq = -1;
    bool synced = false;

    ~PipeWireSession() {
        // The loop thread stops first; then nothing runs beside the teardown.
        if (started) pw_thread_loop_stop(loop.get());
        // From the dependent to its base: the proxies belong to the core, the core to the context,
        // and the context runs on the loop, which goes last as a member. The caller must not hold
        // the loop's lock, as stopping joins a thread that may need it.
        metadata.reset();
        registry.reset();
        core.reset();
        context.reset();
    }

    // Starts the loop's thread on a new context; what went wrong, or nullptr.
    const char* StartLoop(const char* threadName, Properties contextProps);
    // With the lock held: connects to the daemon and hears its done and error events.
    bool ConnectCore(Properties props);

    // With the lock held: the default node's name of a direction.
    const std::string& DefaultOf(DeviceDirection direction) const {
        return direction == DeviceDirection::kOutput ? defaultSink : defaultSource;
    }

    // With the lock held: everything the server sent before now has arrived.
    bool Roundtrip(Deadline deadline) {
        if (!core) return false;
        // Reset before the sync is sent. The lock is held until WaitUntil sleeps, so the loop
        // thread cannot handle the answer before pendingSeq is stored. A lost connection ends the
        // wait early, and the final check of synced turns that into false.
        synced = false;
        pendingSeq = pw_core_sync(core.get(), PW_ID_CORE, 0);
        return WaitUntil(loop.get(), deadline, [&] { return synced || lost->load(); }) && synced;
    }

    // With the lock held: the node a choice names, or the default; SPA_ID_INVALID when there is none.
    uint32_t Resolve(DeviceDirection direction, const std::string& chosenId, std::vector<DeviceNotice>& notices) const {
        const auto fits = [&](const Node& node) { return Serves(direction, node.mediaClass); };
        if (!chosenId.empty()) {
            // "pulse:speakers" gives "speakers", which is compared with the node names. An id with
            // another prefix, such as "portaudio:", gives no name, matches no node and ends in the
            // notice and the default.
            const std::string name =
                StartsWith(chosenId, kPulseIdPrefix) ? chosenId.substr(std::strlen(kPulseIdPrefix)) : std::string();
            for (const auto& [id, node] : nodes) {
                if (!name.empty() && node.name == name && fits(node)) return id;
            }
            notices.push_back(device::ChosenDeviceNotice(direction, chosenId, "is gone"));
        }
        const std::string& wanted = DefaultOf(direction);
        uint32_t first = SPA_ID_INVALID;
        for (const auto& [id, node] : nodes) {
            if (!fits(node)) continue;
            if (node.name == wanted) return id;
            // Kept for when no node bears the default's name, for instance because no default was
            // announced. The map is ordered by id, so this is the suitable node with the lowest
            // id.
            if (first == SPA_ID_INVALID) first = id;
        }
        return first;
    }

    // With the lock held: the node's ports of one side, left channel first.
    std::vector<uint32_t> PortsOf(uint32_t node, bool output) const {
        std::vector<std::pair<int, uint32_t>> found;
        // Found in a pass of its own because a monitor port may come before a plain one in the
        // map, and the choice between them needs to know about all the node's ports on that side.
        bool anyPlain = false;
        for (const auto& [id, port] : ports) {
            if (port.node == node && port.output == output && !port.monitor) anyPlain = true;
        }
        for (const auto& [id, port] : ports) {
            if (port.node != node || port.output != output) continue;
            // A duplex node's monitor is its capture; elsewhere monitors are what plays.
            if (port.monitor && anyPlain) continue;
            // Left or mono sorts as 0, right as 1 and any other channel as 2, with ties going by
            // port id. Ports 40 (FR), 41 (FL) and 42 (LFE) come out as 41, 40, 42, so the first
            // two are the stereo pair.
            const int order = port.channel == "FL" || port.channel == "MONO" ? 0 : port.channel == "FR" ? 1 : 2;
            found.emplace_back(order, id);
        }
        std::sort(found.begin(), found.end());
        std::vector<uint32_t> ids;
        ids.reserve(found.size());
        for (const auto& [order, id] : found) ids.push_back(id);
        return ids;
    }

    // The id of the node's port with exactly this name, or SPA_ID_INVALID. StartStream uses the
    // latter to tell that the registry has not shown our own port yet.
    uint32_t PortNamed(uint32_t node, const char* name) const {
        for (const auto& [id, port] : ports) {
            if (port.node == node && port.name == name) return id;
        }
        return SPA_ID_INVALID;
    }
};

// What one open stream needs, shared by three threads. Its address is the data pointer of the
// filter's events, so it must stay in place and alive until the filter is destroyed; moving the
// unique_ptr that holds it does not change that address.
struct PipeWireStream {
    PipeWireSession* session = nullptr;
    AudioCallback* callback = nullptr;
    // These three point to atomics of the device, through which the data thread reports without a
    // lock. The values therefore outlive the stream.
    std::atomic<int64_t>* lateCycles = nullptr;
    std::atomic<int64_t>* lastCycleNs = nullptr;
    std::atomic<int64_t>* quantum = nullptr;
    std::unique_ptr<pw_filter, FilterDestroy> filter;
    spa_hook hook{};
    void* out[2] = {};
    void* in[2] = {};
    std::vector<std::unique_ptr<void, ProxyDestroy>> links;
    // Loop thread, under its lock.
    pw_filter_state state = PW_FILTER_STATE_UNCONNECTED;
    // While a latency has not been reported it counts as 0 frames in StartStream, so the flags
    // keep an unset structure out of the sum.
    bool playbackLatencyKnown = false;
    bool captureLatencyKnown = false;
    spa_latency_info playback{};
    spa_latency_info capture{};
    // Data thread.
    std::atomic<int64_t> cycles{0};
    uint64_t nextPosition = 0;
    // Interleaved stereo for one chunk: 1024 frames of 2 channels make 2048 floats. They sit in
    // the stream object, so the data thread has them without allocating.
    float input[kChunkFrames * AudioDevice::kChannels] = {};
    float output[kChunkFrames * AudioDevice::kChannels] = {};
};

namespace {

// ---- Connection events (loop thread) ----

void OnCoreDone(void* data, uint32_t id, int seq) {
    auto* session = static_cast<PipeWireSession*>(data);
    // Wakes Roundtrip. The server answers a sync after the events it sent earlier, so by now those
    // have gone through the handlers on this same thread.
    if (id == PW_ID_CORE && seq == session->pendingSeq) {
        session->synced = true;
        pw_thread_loop_signal(session->loop.get(), false);
    }
}

void OnCoreError(void* data, uint32_t id, int /*seq*/, int res, const char* /*message*/) {
    auto* session = static_cast<PipeWireSession*>(data);
    // A broken pipe on the core: the daemon is gone.
    if (id == PW_ID_CORE && res == -EPIPE) {
        // Stays set until Connect starts a new session. Errors with another id or code do not mark
        // the connection as lost. The signal lets a waiting Roundtrip give up at once instead of
        // at its deadline.
        session->lost->store(true);
        pw_thread_loop_signal(session->loop.get(), false);
    }
}

const pw_core_events& CoreEvents() {
    // Static because the listener keeps a pointer to the table rather than a copy. Entries left
    // null are events that are not listened to.
    static const pw_core_events kEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = OnCoreDone;
        events.error = OnCoreError;
        return events;
    }();
    return kEvents;
}

}  // namespace

// A failure text completes Connect's sentence after "PipeWire ". The context takes over the
// properties, hence release(). Once this succeeds the loop thread is running, and further work on
// the connection needs the lock.
const char* PipeWireSession::StartLoop(const char* threadName, Properties contextProps) {
    loop.reset(pw_thread_loop_new(threadName, nullptr));
    if (!loop) return "did not start a thread";
    context.reset(pw_context_new(pw_thread_loop_get_loop(loop.get()), contextProps.release(), 0));
    if (!context || pw_thread_loop_start(loop.get()) < 0) return "did not start";
    started = true;
    return nullptr;
}

// The connect call takes over the properties even when it fails. The session is the listener's
// data, so it must not move while it is connected; its owners keep it on the heap or in one scope.
bool PipeWireSession::ConnectCore(Properties props) {
    core.reset(pw_context_connect(context.get(), props.release(), 0));
    if (!core) return false;
    pw_core_add_listener(core.get(), &coreHook, &CoreEvents(), this);
    return true;
}

namespace {

int OnMetadataProperty(void* data, uint32_t subject, const char* key, const char* /*type*/, const char* value) {
    auto* session = static_cast<PipeWireSession*>(data);
    if (subject != PW_ID_CORE) return 0;
    // A null key means that all properties of the subject were removed. A null value for one key
    // removes just that one, which NameInJson turns into an empty name.
    if (key == nullptr) {
        session->defaultSink.clear();
        session->defaultSource.clear();
    } else if (std::strcmp(key, "default.audio.sink") == 0) {
        session->defaultSink = NameInJson(value);
    } else if (std::strcmp(key, "default.audio.source") == 0) {
        session->defaultSource = NameInJson(value);
    }
    return 0;
}

void OnGlobal(void* data, uint32_t id, uint32_t /*permissions*/, const char* type, uint32_t /*version*/,
              const spa_dict* props) {
    auto* session = static_cast<PipeWireSession*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        const std::string mediaClass = Lookup(props, PW_KEY_MEDIA_CLASS);
        std::string description = Lookup(props, PW_KEY_NODE_DESCRIPTION);
        // The text shown to people falls back from the description to the nick and then to the
        // node's name, so a device without a description still has a label in ListDevices.
        if (description.empty()) description = Lookup(props, PW_KEY_NODE_NICK);
        const std::string name = Lookup(props, PW_KEY_NODE_NAME);
        if (description.empty()) description = name;
        session->nodes[id] = {name, description, mediaClass};
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
        PipeWireSession::Port port;
        const char* node = Lookup(props, PW_KEY_NODE_ID);
        // The registry gives ids as decimal text: "52" becomes 52. A port without a node id gets
        // SPA_ID_INVALID. PortsOf and PortNamed match ports to nodes by this number.
        port.node = *node != '\0' ? uint32_t(std::strtoul(node, nullptr, 10)) : SPA_ID_INVALID;
        port.output = std::strcmp(Lookup(props, PW_KEY_PORT_DIRECTION), "out") == 0;
        port.monitor = std::strcmp(Lookup(props, PW_KEY_PORT_MONITOR), "true") == 0;
        port.channel = Lookup(props, PW_KEY_AUDIO_CHANNEL);
        port.name = Lookup(props, PW_KEY_PORT_NAME);
        session->ports[id] = std::move(port);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 && !session->metadata &&
               std::strcmp(Lookup(props, PW_KEY_METADATA_NAME), "default") == 0) {
        static const pw_metadata_events kEvents = [] {
            pw_metadata_events events{};
            events.version = PW_VERSION_METADATA_EVENTS;
            events.property = OnMetadataProperty;
            return events;
        }();
        // Only the first metadata object named "default" is bound. Its properties arrive after the
        // listener is added, which takes another exchange with the server; Connect makes a second
        // round trip for them.
        session->metadata.reset(static_cast<pw_metadata*>(
            pw_registry_bind(session->registry.get(), id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0)));
        if (session->metadata) {
            pw_metadata_add_listener(session->metadata.get(), &session->metadataHook, &kEvents, session);
        }
    }
}

void OnGlobalRemove(void* data, uint32_t id) {
    auto* session = static_cast<PipeWireSession*>(data);
    // Ids are unique among all globals, so the handler need not know which kind went away: erasing
    // an id that a map does not hold does nothing.
    session->nodes.erase(id);
    session->ports.erase(id);
}

// ---- Stream events ----

void OnFilterState(void* data, pw_filter_state /*old*/, pw_filter_state state, const char* /*error*/) {
    auto* stream = static_cast<PipeWireStream*>(data);
    stream->state = state;
    // A failed filter is treated like a lost daemon: StreamFailed reports it, and the next Connect
    // replaces the session instead of using it again.
    if (state == PW_FILTER_STATE_ERROR) stream->session->lost->store(true);
    pw_thread_loop_signal(stream->session->loop.get(), false);
}

void OnFilterParam(void* data, void* port, uint32_t id, const spa_pod* param) {
    auto* stream = static_cast<PipeWireStream*>(data);
    // Parameters of the filter as a whole come with a null port and are skipped, as are other
    // kinds and cleared values. A latency that does not parse leaves the one known before in
    // place.
    if (port == nullptr || id != SPA_PARAM_Latency || param == nullptr) return;
    spa_latency_info info{};
    if (spa_latency_parse(param, &info) < 0) return;
    // What our input ports hear took the capture side's latency to get here; what our output
    // ports give takes the playback side's latency to be heard.
    const bool ours = port == stream->in[0] || port == stream->in[1];
    if (ours && info.direction == SPA_DIRECTION_INPUT) {
        stream->capture = info;
        stream->captureLatencyKnown = true;
    } else if (!ours && info.direction == SPA_DIRECTION_OUTPUT) {
        stream->playback = info;
        stream->playbackLatencyKnown = true;
    }
    pw_thread_loop_signal(stream->session->loop.get(), false);
}

// Data thread: one graph cycle.
void OnProcess(void* data, spa_io_position* position) {
    auto* stream = static_cast<PipeWireStream*>(data);
    if (position == nullptr) return;
    // The length the graph really runs at, which may differ from the quantum asked for in
    // StartStream. It is published on each cycle, and the latencies are worked out from it.
    const auto frames = uint32_t(position->clock.duration);
    // Called after the driver already began the next cycle: we are late, and the sink played
    // without us for a cycle (the next call then sees the same position again).
    if (stream->nextPosition != 0 && position->clock.position > stream->nextPosition) {
        stream->lateCycles->fetch_add(1, std::memory_order_relaxed);
    }
    stream->nextPosition = std::max<uint64_t>(stream->nextPosition, position->clock.position) + frames;
    stream->quantum->store(int64_t(frames), std::memory_order_relaxed);
    float* out[2] = {static_cast<float*>(pw_filter_get_dsp_buffer(stream->out[0], frames)),
                     static_cast<float*>(pw_filter_get_dsp_buffer(stream->out[1], frames))};
    const float* in[2] = {
        stream->in[0] != nullptr ? static_cast<const float*>(pw_filter_get_dsp_buffer(stream->in[0], frames)) : nullptr,
        stream->in[1] != nullptr ? static_cast<const float*>(pw_filter_get_dsp_buffer(stream->in[1], frames))
                                 : nullptr};
    // A mono source feeds both sides.
    if (in[1] == nullptr) in[1] = in[0];
    // Together with the line before, this covers one missing buffer on either side. When both are
    // missing the callback hears zeros, but it still gets an input pointer.
    if (in[0] == nullptr) in[0] = in[1];
    const bool withInput = stream->in[0] != nullptr;
    for (uint32_t done = 0; done < frames;) {
        // A cycle of 1500 frames takes two turns, 1024 and then 476; one of 256 takes a single
        // turn. done is the offset into the ports' buffers, while the interleaved buffers start
        // from 0 on each turn.
        const uint32_t n = std::min<uint32_t>(kChunkFrames, frames - done);
        if (withInput) {
            for (size_t f = 0; f < n; ++f) {
                stream->input[2 * f] = in[0] != nullptr ? in[0][done + f] : 0.0f;
                stream->input[2 * f + 1] = in[1] != nullptr ? in[1][done + f] : 0.0f;
            }
        }
        // Runs even when an output port has no buffer, so the engine still advances by the cycle's
        // full number of frames; only the copy for that side is skipped.
        stream->callback->Process(withInput ? stream->input : nullptr, stream->output, int64_t(n));
        for (int side = 0; side < 2; ++side) {
            if (out[side] == nullptr) continue;
            for (uint32_t f = 0; f < n; ++f) out[side][done + f] = stream->output[2 * f + side];
        }
        done += n;
    }
    // The sign of life that StreamFailed measures against, taken from the same steady clock.
    stream->lastCycleNs->store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count(),
        std::memory_order_relaxed);
    // Must come last. The release here pairs with the acquire in StartStream: whoever sees a count
    // above 0 also sees the quantum and the cycle time stored with relaxed order before it.
    stream->cycles.fetch_add(1, std::memory_order_release);
}

// Adds up the three units in which a latency is reported: parts of the quantum, frames and
// nanoseconds. With a min_quantum of 1, a min_rate of 0 and a min_ns of 1000000, a quantum of 256
// at rate 48000 gives 256 + 0 + 48 = 304 frames. The lower bounds are used, not the upper ones.
int64_t LatencyFrames(const spa_latency_info& info, int64_t quantum, int rate) {
    return std::llround(double(info.min_quantum) * double(quantum) + double(info.min_rate) +
                        double(info.min_ns) * rate / 1e9);
}

}  // namespace

// Asks through a session of its own, so it needs no device and leaves an existing connection
// alone. The flag is declared before the session and therefore outlives it, as the session writes
// to it.
bool PipeWireDevice::ServerAnswers(std::chrono::milliseconds deadline) {
    InitOnce();
    std::atomic<bool> lost{false};
    PipeWireSession session;
    session.lost = &lost;
    if (session.StartLoop("sonavel-pw-check", nullptr) != nullptr) return false;
    LoopLock lock(session.loop.get());
    if (!session.ConnectCore(nullptr)) return false;
    const bool answered = session.Roundtrip(std::chrono::steady_clock::now() + deadline);
    // The session's teardown stops the loop, which needs the lock released first.
    pw_thread_loop_unlock(session.loop.get());
    session.core.reset();
    pw_thread_loop_lock(session.loop.get());
    return answered;
}

PipeWireDevice::PipeWireDevice() { InitOnce(); }

// The order matters: the stream's filter lives on the session's core, so the stream has to be
// closed before the session goes.
PipeWireDevice::~PipeWireDevice() {
    Close();
    Disconnect();
}

// Keeps a working session and replaces one that was lost. It is const because HasInput and
// ListDevices connect when first asked. The flag is cleared after Disconnect, since the old
// session's loop writes to the same one. No stream may be open when a session is replaced.
void PipeWireDevice::Connect() const {
    if (session_ && !lost_.load()) return;
    Disconnect();
    lost_.store(false);
    auto session = std::make_unique<PipeWireSession>();
    session->lost = &lost_;
    if (const char* failure = session->StartLoop(
            "sonavel-pw", Properties(pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr)))) {
        throw AudioError(std::string("Cannot use the sound server: PipeWire ") + failure + ".");
    }
    {
        // The lock has a scope inside the session's lifetime. When something below throws, it is
        // released before the session is destroyed, and the destructor can then stop the loop
        // thread.
        LoopLock lock(session->loop.get());
        if (!session->ConnectCore(Properties(
                pw_properties_new(PW_KEY_APP_NAME, "Sonavel", PW_KEY_APP_ID, "org.sonavel.Sonavel", nullptr)))) {
            throw AudioError("Cannot use the sound server: PipeWire does not answer.");
        }
        static const pw_registry_events kRegistryEvents = [] {
            pw_registry_events events{};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = OnGlobal;
            events.global_remove = OnGlobalRemove;
            return events;
        }();
        session->registry.reset(pw_core_get_registry(session->core.get(), PW_VERSION_REGISTRY, 0));
        if (!session->registry) throw AudioError("Cannot use the sound server: PipeWire gave no registry.");
        // Still under the lock taken before connecting, so the loop thread cannot handle the first
        // globals until the listener is in place. Otherwise devices that are already there could
        // be overlooked.
        pw_registry_add_listener(session->registry.get(), &session->registryHook, &kRegistryEvents, session.get());
        // The second round trip brings the defaults of the metadata bound during the first.
        const Deadline deadline = std::chrono::steady_clock::now() + kServerDeadline;
        // Both trips share one deadline, so a slow server holds the caller for kServerDeadline in
        // total rather than twice that.
        if (!session->Roundtrip(deadline) || !session->Roundtrip(deadline)) {
            throw AudioError("Cannot use the sound server: PipeWire does not answer.");
        }
    }
    // Stored only after the graph has arrived. A Connect that threw leaves session_ null, and the
    // next call starts from the beginning.
    session_ = std::move(session);
}

void PipeWireDevice::Disconnect() const {
    if (!session_) return;
    // Stopping the loop joins its thread: bounded like a stream's teardown.
    PipeWireSession* session = session_.release();
    // session_ has already let go of the object, so nothing else here can reach it. If the call
    // runs over its limit, the worker thread keeps the session and this thread goes on.
    CallWithin([session] { delete session; }, kCloseLimit);
}

void PipeWireDevice::Prepare() { Connect(); }

bool PipeWireDevice::IsOpen() const { return stream_ != nullptr; }

// Set by the loop thread on a broken core connection or a failed filter, and cleared when Connect
// starts anew.
bool PipeWireDevice::ServerLost() const noexcept { return lost_.load(); }

int64_t PipeWireDevice::QuantumFrames() const noexcept { return quantumFrames_.load(std::memory_order_relaxed); }

int64_t PipeWireDevice::CurrentRoundTripFrames() const noexcept {
    return roundTripFrames_.load(std::memory_order_relaxed);
}

int64_t PipeWireDevice::LateCycles() const noexcept { return lateCycles_.load(std::memory_order_relaxed); }

bool PipeWireDevice::HasInput() const {
    try {
        // With a stream open the present session is used even if it is lost. Connecting again
        // would delete the session that the stream still points to.
        if (!stream_) Connect();
    } catch (const AudioError&) {
        return false;
    }
    if (!session_) return false;
    LoopLock lock(session_->loop.get());
    return std::any_of(session_->nodes.begin(), session_->nodes.end(),
                       [](const auto& entry) { return RecordsFrom(entry.second.mediaClass); });
}

std::vector<DeviceInfo> PipeWireDevice::ListDevices(DeviceDirection direction) const {
    try {
        if (!stream_) Connect();
    } catch (const AudioError&) {
        return {};
    }
    if (!session_) return {};
    std::vector<DeviceInfo> list;
    LoopLock lock(session_->loop.get());
    const std::string& wanted = session_->DefaultOf(direction);
    for (const auto& [id, node] : session_->nodes) {
        if (!Serves(direction, node.mediaClass)) continue;
        // The id has the "pulse:" form that Resolve takes apart again, so an entry can be handed
        // to ChooseDevice as it stands. Only the default is put at the front; the others follow in
        // the order of their ids.
        DeviceInfo info{kPulseIdPrefix + node.name, node.description, node.name == wanted};
        if (info.isDefault) {
            list.insert(list.begin(), std::move(info));
        } else {
            list.push_back(std::move(info));
        }
    }
    return list;
}

// Closes first, so that no stream hangs on the session when Connect replaces it. The loop's lock
// is then held through StartStream, which gives it up only while waiting. On an exception stream_
// stays null and the device counts as closed.
void PipeWireDevice::Open(AudioCallback* callback, bool withInput) {
    Close();
    Connect();
    PipeWireSession& session = *session_;
    const Deadline deadline = std::chrono::steady_clock::now() + kServerDeadline;
    auto stream = std::make_unique<PipeWireStream>();
    stream->session = &session;
    stream->callback = callback;
    stream->lateCycles = &lateCycles_;
    stream->lastCycleNs = &lastCycleNs_;
    stream->quantum = &quantumFrames_;
    LoopLock lock(session.loop.get());
    try {
        StartStream(*stream, withInput, deadline);
    } catch (...) {
        // Torn down under the lock, as the loop thread may touch it until then.
        RemoveHook(stream->hook);
        // Done by hand because the lock is declared after the stream and is thus released before
        // the stream's own destructor runs. By then the filter and links must already be gone.
        stream->filter.reset();
        stream->links.clear();
        throw;
    }
    stream_ = std::move(stream);
    NoteOpened(withInput);
}

void PipeWireDevice::StartStream(PipeWireStream& streamRef, bool withInput,
                                 std::chrono::steady_clock::time_point deadline) {
    PipeWireSession& session = *session_;
    PipeWireStream* stream = &streamRef;
    // The nodes as they are now: a device plugged in since the last look counts.
    session.Roundtrip(deadline);
    // A chosen device that is gone adds a notice and gives the default instead. Only when no
    // suitable node exists at all does this fail.
    const uint32_t sink = session.Resolve(DeviceDirection::kOutput, ChosenDevice(DeviceDirection::kOutput), Notices());
    if (sink == SPA_ID_INVALID) throw AudioError("Cannot play sound: no sound card was found.");
    const uint32_t source =
        withInput ? session.Resolve(DeviceDirection::kInput, ChosenDevice(DeviceDirection::kInput), Notices())
                  : SPA_ID_INVALID;
    if (withInput && source == SPA_ID_INVALID) throw AudioError("Cannot record: no recording device.");

    char latency[32];
    // A fraction of a second as text: 256 frames at 48000 would read "256/48000". It is a wish to
    // the graph, so the quantum that is really used is read from the cycles later.
    std::snprintf(latency, sizeof latency, "%d/%d", kQuantumFrames, kSampleRate);
    char rate[32];
    std::snprintf(rate, sizeof rate, "1/%d", kSampleRate);
    Properties props(pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Duplex", PW_KEY_MEDIA_ROLE,
                                       "Production", PW_KEY_NODE_NAME, "sonavel", PW_KEY_NODE_DESCRIPTION, "Sonavel",
                                       PW_KEY_NODE_LATENCY, latency, PW_KEY_NODE_RATE, rate, PW_KEY_NODE_ALWAYS_PROCESS,
                                       "true", nullptr));
    stream->filter.reset(pw_filter_new(session.core.get(), "Sonavel", props.release()));
    if (!stream->filter) throw AudioError("Cannot play sound: PipeWire made no stream.");
    static const pw_filter_events kEvents = [] {
        pw_filter_events events{};
        events.version = PW_VERSION_FILTER_EVENTS;
        events.state_changed = OnFilterState;
        events.param_changed = OnFilterParam;
        events.process = OnProcess;
        return events;
    }();
    // Added before the filter connects, so that no state or latency event is missed. The stream
    // itself is the data that the three handlers get back.
    pw_filter_add_listener(stream->filter.get(), &stream->hook, &kEvents, stream);
    // Our ports of one side: the output side plays, the input side records; whether both came.
    const auto addPorts = [&](DeviceDirection side, void*(&ports)[2]) {
        const pw_direction direction = side == DeviceDirection::kOutput ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT;
        for (int i = 0; i < 2; ++i) {
            ports[i] = pw_filter_add_port(
                stream->filter.get(), direction, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                pw_properties_new(PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME, OurPortNames(side)[i],
                                  PW_KEY_AUDIO_CHANNEL, kChannelNames[i], nullptr),
                nullptr, 0);
        }
        // A port that could not be made is null. Both are required, which is why OnProcess can
        // tell from the left input port alone whether the stream records.
        return ports[0] != nullptr && ports[1] != nullptr;
    };
    const bool outputPorts = addPorts(DeviceDirection::kOutput, stream->out);
    const bool inputPorts = !withInput || addPorts(DeviceDirection::kInput, stream->in);
    if (!outputPorts || !inputPorts) throw AudioError("Cannot play sound: PipeWire gave the stream no ports.");
    // With this flag OnProcess runs directly on the realtime data thread and not on the loop's
    // thread. It may therefore run as soon as this call connects the filter, before any link
    // exists.
    if (pw_filter_connect(stream->filter.get(), PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) {
        throw AudioError("Cannot play sound: the PipeWire stream did not connect.");
    }
    const auto failed = [&] { return lost_.load() || stream->state == PW_FILTER_STATE_ERROR; };
    // Our node and its ports, as the registry shows them.
    uint32_t node = SPA_ID_INVALID;
    const auto sideShown = [&](DeviceDirection side) {
        return session.PortNamed(node, OurPortNames(side)[0]) != SPA_ID_INVALID &&
               session.PortNamed(node, OurPortNames(side)[1]) != SPA_ID_INVALID;
    };
    const auto portsShown = [&] {
        // The id is asked for on each try, because the server assigns it some time after the
        // connect. node is shared with linkSide below and is valid once this lambda has returned
        // true.
        node = pw_filter_get_node_id(stream->filter.get());
        if (node == SPA_ID_INVALID) return false;
        return sideShown(DeviceDirection::kOutput) && (!withInput || sideShown(DeviceDirection::kInput));
    };
    while (!portsShown() && !failed() && std::chrono::steady_clock::now() < deadline) session.Roundtrip(deadline);
    if (!portsShown()) throw AudioError("Cannot play sound: the PipeWire stream did not start in time.");

    const auto link = [&](uint32_t outNode, uint32_t outPort, uint32_t inNode, uint32_t inPort) {
        // Without linger a link does not outlive the client that made it, so a studio that ends
        // abruptly leaves none behind.
        Properties linkProps(pw_properties_new(PW_KEY_OBJECT_LINGER, "false", nullptr));
        pw_properties_setf(linkProps.get(), PW_KEY_LINK_OUTPUT_NODE, "%u", outNode);
        pw_properties_setf(linkProps.get(), PW_KEY_LINK_OUTPUT_PORT, "%u", outPort);
        pw_properties_setf(linkProps.get(), PW_KEY_LINK_INPUT_NODE, "%u", inNode);
        pw_properties_setf(linkProps.get(), PW_KEY_LINK_INPUT_PORT, "%u", inPort);
        void* proxy = pw_core_create_object(session.core.get(), "link-factory", PW_TYPE_INTERFACE_Link, PW_VERSION_LINK,
                                            &linkProps->dict, 0);
        if (proxy == nullptr) throw AudioError("Cannot play sound: PipeWire did not link the stream.");
        stream->links.emplace_back(proxy);
    };
    // Our ports of one side with the device's, left with left; a mono device serves both.
    const auto linkSide = [&](DeviceDirection side, uint32_t device, const char* noPorts) {
        const bool plays = side == DeviceDirection::kOutput;
        const std::vector<uint32_t> devicePorts = session.PortsOf(device, !plays);
        if (devicePorts.empty()) throw AudioError(noPorts);
        for (size_t i = 0; i < 2; ++i) {
            const uint32_t ours = session.PortNamed(node, OurPortNames(side)[i]);
            // With a stereo device i picks ports 0 and 1. With a single port both turns pick index
            // 0, so left and right meet in it, or are both fed from it. Ports after the second are
            // not linked.
            const uint32_t theirs = devicePorts[std::min(i, devicePorts.size() - 1)];
            if (plays) {
                link(node, ours, device, theirs);
            } else {
                link(device, theirs, node, ours);
            }
        }
    };
    linkSide(DeviceDirection::kOutput, sink, "Cannot play sound: the sound card has no inputs.");
    if (withInput) linkSide(DeviceDirection::kInput, source, "Cannot record: the recording device has no outputs.");
    // Running; the latencies the links brought have arrived once the server answered after that.
    WaitUntil(session.loop.get(), deadline,
              [&] { return stream->cycles.load(std::memory_order_acquire) > 0 || failed(); });
    session.Roundtrip(deadline);
    // Checked after the wait because that ends on a cycle, a failure or the deadline alike. The
    // round trip before it also brings in an error that the server has already sent.
    if (stream->cycles.load(std::memory_order_acquire) == 0 || failed()) {
        throw AudioError(withInput ? "Cannot record: the PipeWire stream did not start."
                                   : "Cannot play sound: the PipeWire stream did not start.");
    }
    // Valid although it is read with relaxed order: the acquire on cycles above has already made
    // the first cycle's value visible. If that was 256 and the sink reported 48 frames, the output
    // latency becomes 304.
    const int64_t quantum = quantumFrames_.load(std::memory_order_relaxed);
    // What a cycle writes is taken by the sink at the start of the next cycle; then the sink's
    // own latency. What a cycle reads was captured before the source's latency.
    outputLatencyFrames_ =
        quantum + (stream->playbackLatencyKnown ? LatencyFrames(stream->playback, quantum, kSampleRate) : 0);
    inputLatencyFrames_ =
        withInput && stream->captureLatencyKnown ? LatencyFrames(stream->capture, quantum, kSampleRate) : 0;
    // Without input there is no round trip, and -1 is what AudioDevice uses for one that cannot be
    // told.
    roundTripFrames_.store(withInput ? outputLatencyFrames_ + inputLatencyFrames_ : -1, std::memory_order_relaxed);
}

void PipeWireDevice::Close() {
    if (!stream_) return;
    PipeWireStream* stream = stream_.get();
    PipeWireSession* session = session_.get();
    // The node's ports go with it, and the links with its ports. On a server that died this
    // still returns at once; should it ever hang, the stream and its session stay to its thread.
    const bool closed = CallWithin(
        [stream, session] {
            // Takes the lock on the worker thread, since the loop thread may be handling events of
            // this stream. The caller must not hold it, or the worker would wait until the limit
            // ran out.
            LoopLock lock(session->loop.get());
            RemoveHook(stream->hook);
            stream->filter.reset();
            stream->links.clear();
        },
        kCloseLimit);
    if (closed) {
        // The filter and the links are already gone, so this frees only plain memory and needs no
        // lock. The session stays connected for the next Open.
        stream_.reset();
        return;
    }
    // Released without being deleted, as the detached thread still uses both. With the two
    // pointers null IsOpen is false, and the next Connect builds a new session.
    static_cast<void>(stream_.release());
    static_cast<void>(session_.release());
    abandoned_ = true;
}

bool PipeWireDevice::StreamFailed() const noexcept {
    if (!stream_) return false;
    if (lost_.load()) return true;
    const int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // A server that hangs sends no error, so silence is the second sign: no cycle has finished for
    // longer than kSilentLimit. Open returns only after a first cycle, so the time compared here
    // belongs to this stream from the start.
    return now - lastCycleNs_.load(std::memory_order_relaxed) >
           std::chrono::duration_cast<std::chrono::nanoseconds>(kSilentLimit).count();
}

}  // namespace sonavel
