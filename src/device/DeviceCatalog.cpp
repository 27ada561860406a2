// The device catalog: libpulse introspection of the sound server, else PortAudio's device list.
//
// GUI thread (or a tool's main thread); never the audio thread. The server is asked through a
// private main loop of our own, with a deadline, so a server that hangs cannot hang the studio.
#include "device/DeviceCatalog.h"

#include <portaudio.h>

#include <chrono>
#include <memory>
#include <string>

#include "audio/AudioTypes.h"

#ifdef SONAVEL_HAVE_PULSE
#include <pulse/pulseaudio.h>
#endif

namespace sonavel {

namespace {

// The default goes first; the others keep the system's order.
void DefaultFirst(std::vector<DeviceInfo>& devices) {
    // The copy is taken before the erase, which destroys the element it came from. Only the first
    // entry flagged as default moves: A, B (default), C becomes B, A, C. Without a flagged entry
    // the order stays as it is.
    for (size_t i = 0; i < devices.size(); ++i) {
        if (!devices[i].isDefault) continue;
        DeviceInfo chosen = devices[i];
        devices.erase(devices.begin() + std::ptrdiff_t(i));
        devices.insert(devices.begin(), std::move(chosen));
        return;
    }
}

#ifdef SONAVEL_HAVE_PULSE

// One budget for connecting and for the three answers together, not for each step.
constexpr auto kServerDeadline = std::chrono::seconds(2);

struct MainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
// Disconnects before dropping the reference. The context works through the main loop's API, so
// ListSoundServerDevices declares it after the loop, which destroys it first.
struct ContextClose {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};
struct OperationUnref {
    void operator()(pa_operation* operation) const { pa_operation_unref(operation); }
};
struct ProplistFree {
    void operator()(pa_proplist* list) const { pa_proplist_free(list); }
};
using OperationPtr = std::unique_ptr<pa_operation, OperationUnref>;

// The callbacks fill this through their data pointer while RunUntil turns the loop. pending counts
// the requests still unanswered; failed stays set once it is set, and the whole list is then given
// up.
struct ServerAnswer {
    std::string defaultSink;
    std::string defaultSource;
    std::vector<DeviceInfo> sinks;
    std::vector<DeviceInfo> sources;
    int pending = 0;
    bool failed = false;
};

std::string Describe(const char* name, const char* description) {
    return description != nullptr && *description != '\0' ? description : name;
}

void OnServerInfo(pa_context*, const pa_server_info* info, void* data) {
    auto* answer = static_cast<ServerAnswer*>(data);
    if (info != nullptr) {
        if (info->default_sink_name != nullptr) answer->defaultSink = info->default_sink_name;
        if (info->default_source_name != nullptr) answer->defaultSource = info->default_source_name;
    } else {
        answer->failed = true;
    }
    // Counted down on failure too; otherwise the wait for pending to reach 0 would last until the
    // deadline.
    --answer->pending;
}

// A list's end (eol 1, or below 0 when the server failed) answers its request.
bool ListEnded(ServerAnswer* answer, int eol) {
    // With eol 0 the call carries one entry and more calls follow, so the request stays pending.
    if (eol == 0) return false;
    answer->failed = answer->failed || eol < 0;
    --answer->pending;
    return true;
}

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* answer = static_cast<ServerAnswer*>(data);
    if (ListEnded(answer, eol)) return;
    if (info == nullptr || info->name == nullptr) return;
    // The default flag stays false here because the server info that names the default may arrive
    // after this entry. It is set once all three answers are in.
    answer->sinks.push_back({kPulseIdPrefix + std::string(info->name), Describe(info->name, info->description), false});
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* answer = static_cast<ServerAnswer*>(data);
    if (ListEnded(answer, eol)) return;
    // A sink's monitor is what plays, not a microphone; the desktop's settings leave them out too.
    if (info == nullptr || info->name == nullptr || info->monitor_of_sink != PA_INVALID_INDEX) return;
    answer->sources.push_back(
        {kPulseIdPrefix + std::string(info->name), Describe(info->name, info->description), false});
}

// Runs the loop until done() or the deadline; false at the deadline or when the loop fails.
template <typename Done>
bool RunUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, Done done) {
    while (!done()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        const auto leftUs = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
        // One turn waits 100000 microseconds at most: with 1.5 s left it waits up to 0.1 s, with
        // 30 ms left up to 30 ms. The cap also keeps the value within an int.
        if (pa_mainloop_prepare(loop, int(std::min<long long>(leftUs, 100000))) < 0) return false;
        if (pa_mainloop_poll(loop) < 0) return false;
        if (pa_mainloop_dispatch(loop) < 0) return false;
    }
    return true;
}

#endif  // SONAVEL_HAVE_PULSE

}  // namespace

// The caller's list is written only after every answer has arrived, so a false return leaves it as
// it was and ListSystemDevices can go on to PortAudio.
bool ListSoundServerDevices(DeviceList& list) {
#ifdef SONAVEL_HAVE_PULSE
    const auto deadline = std::chrono::steady_clock::now() + kServerDeadline;
    std::unique_ptr<pa_mainloop, MainloopFree> loop(pa_mainloop_new());
    if (!loop) return false;
    std::unique_ptr<pa_proplist, ProplistFree> properties(pa_proplist_new());
    if (!properties) return false;
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_NAME, "Sonavel");
    pa_proplist_sets(properties.get(), PA_PROP_APPLICATION_ID, "org.sonavel.Sonavel");
    std::unique_ptr<pa_context, ContextClose> context(
        pa_context_new_with_proplist(pa_mainloop_get_api(loop.get()), "Sonavel", properties.get()));
    if (!context) return false;
    // No autospawn: a machine without a sound server gets ALSA's list, not a new server.
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    pa_context_state_t state = PA_CONTEXT_UNCONNECTED;
    const bool settled = RunUntil(loop.get(), deadline, [&] {
        state = pa_context_get_state(context.get());
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled || state != PA_CONTEXT_READY) return false;

    ServerAnswer answer;
    // One for each request below: server info, sinks, sources. The callbacks run inside RunUntil
    // on this same thread, so the answer needs no lock, but it must outlive the waiting.
    answer.pending = 3;
    OperationPtr server(pa_context_get_server_info(context.get(), OnServerInfo, &answer));
    OperationPtr sinks(pa_context_get_sink_info_list(context.get(), OnSinkInfo, &answer));
    OperationPtr sources(pa_context_get_source_info_list(context.get(), OnSourceInfo, &answer));
    if (!server || !sinks || !sources) return false;
    if (!RunUntil(loop.get(), deadline, [&] { return answer.pending == 0; }) || answer.failed) return false;

    for (DeviceInfo& sink : answer.sinks) sink.isDefault = sink.id == kPulseIdPrefix + answer.defaultSink;
    // When the default source is a sink's monitor, OnSourceInfo has left it out. No input is
    // flagged then, and DefaultFirst keeps the server's order.
    for (DeviceInfo& source : answer.sources) source.isDefault = source.id == kPulseIdPrefix + answer.defaultSource;
    DefaultFirst(answer.sinks);
    DefaultFirst(answer.sources);
    list.system = "PulseAudio";
    list.fromSoundServer = true;
    list.outputs = std::move(answer.sinks);
    list.inputs = std::move(answer.sources);
    return true;
#else
    (void)list;
    return false;
#endif
}

DeviceList ListPortAudioDevices() {
    DeviceList list;
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    const PaHostApiInfo* apiInfo = api >= 0 ? Pa_GetHostApiInfo(api) : nullptr;
    if (apiInfo == nullptr) return list;
    list.system = apiInfo->name != nullptr ? apiInfo->name : "PortAudio";
    for (int i = 0; i < apiInfo->deviceCount; ++i) {
        // i counts within this host API, while Pa_GetDeviceInfo and the API's default devices use
        // PortAudio's global index, hence the conversion. A negative result is an error code and
        // the entry is skipped.
        const PaDeviceIndex index = Pa_HostApiDeviceIndexToDeviceIndex(api, i);
        const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
        if (info == nullptr || info->name == nullptr) continue;
        // Built from the name because an index can change when devices come and go. A device with
        // channels both ways appears in both lists under the same id.
        const std::string id = kPortAudioIdPrefix + std::string(info->name);
        if (info->maxOutputChannels > 0)
            list.outputs.push_back({id, info->name, index == apiInfo->defaultOutputDevice});
        if (info->maxInputChannels > 0) list.inputs.push_back({id, info->name, index == apiInfo->defaultInputDevice});
    }
    DefaultFirst(list.outputs);
    DefaultFirst(list.inputs);
    return list;
}

DeviceList ListSystemDevices() {
    DeviceList list;
    if (ListSoundServerDevices(list)) return list;
    // Pa_Initialize counts its callers: this pair leaves an open stream's PortAudio alone.
    const PaError error = Pa_Initialize();
    if (error != paNoError) {
        throw AudioError(std::string("Cannot list the sound devices: ") + Pa_GetErrorText(error) + ".");
    }
    list = ListPortAudioDevices();
    // Comes after the listing because PortAudio owns the names it returns; the list holds its own
    // copies by now. A failed Pa_Initialize must not be paired with this call, and the throw above
    // skips it.
    Pa_Terminate();
    return list;
}

}  // namespace sonavel
