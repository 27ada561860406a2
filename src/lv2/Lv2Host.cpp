// The LV2 host on lilv: one world for the process, the plugins' ports sorted into the chain's buffers, and the
// chain's run, which the audio callback calls.
#include "lv2/Lv2Host.h"

#include <dlfcn.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_map>

namespace sonavel {

namespace {

// Finds which installed plugins can take the voice, builds chains of them and runs those chains.
// Everything hangs on one World: its lock covers lookups, instantiation and freeing, and LayoutOf
// decides whether and how a plugin's ports can be connected. Build connects the ports once, to
// memory the chain owns, and runs a little silence to learn the latencies. From then on Process
// refills that memory and runs the instances without a lock, while control values cross from other
// threads in atomics. A chain takes the World's lock again when it is destroyed, so the shared
// host has to outlive it.
struct NodeFree {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;
struct NodesFree {
    void operator()(LilvNodes* nodes) const { lilv_nodes_free(nodes); }
};
using Nodes = std::unique_ptr<LilvNodes, NodesFree>;
struct WorldFree {
    void operator()(LilvWorld* world) const { lilv_world_free(world); }
};

// Bytes of an atom port's buffer: room for the few events a voice effect's notifications carry.
constexpr size_t kAtomBytes = 8192;

// Copies the text, so the string outlives the node; a null node gives an empty string.
std::string NodeText(const LilvNode* node) { return node != nullptr ? lilv_node_as_string(node) : std::string(); }

}  // namespace

// URIDs are handed out under their own lock: a plugin maps while it is instantiated, which runs under the
// world's lock.
struct Lv2Host::World {
    std::mutex lock;  // every lilv call, instantiation and freeing of instances
    // Declared ahead of the nodes below so that it is destroyed after them: they belong to it and
    // must go first.
    std::unique_ptr<LilvWorld, WorldFree> world;
    const LilvPlugins* plugins = nullptr;
    Node audioPort, controlPort, inputPort, outputPort, atomPort, connectionOptional, reportsLatency, latency, toggled,
        integer;
    // Filled by the first Effects call and handed out as copies from then on.
    std::optional<std::vector<Lv2EffectInfo>> effects;

    std::mutex uridLock;
    std::unordered_map<std::string, LV2_URID> urids;
    std::vector<std::string> uris;  // uris[id - 1]

    LV2_URID_Map map{this, &World::Map};
    LV2_URID_Unmap unmap{this, &World::Unmap};
    // The options point at these two members by address, and the features at the members around
    // them, so a World has to stay where it was made.
    int32_t maxBlock = int32_t(Lv2Chain::kMaxBlockFrames);
    int32_t minBlock = 1;
    LV2_Options_Option options[3] = {};
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, options};
    // Process keeps this promise by cutting its calls into pieces of 1 to kMaxBlockFrames frames.
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    // Work a plugin asks for is refused (the worker interface lets a host say it has no room): the chains send
    // no state or files, the only things the plugins here hand to a worker.
    LV2_Worker_Schedule schedule{
        this, [](LV2_Worker_Schedule_Handle, uint32_t, const void*) { return LV2_WORKER_ERR_NO_SPACE; }};
    LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
    const LV2_Feature* features[6] = {&mapFeature,     &unmapFeature,    &optionsFeature,
                                      &boundedFeature, &scheduleFeature, nullptr};
    // What a plugin may list as required and still be taken; LayoutOf turns away one that requires
    // anything else.
    std::set<std::string> supported{
        LV2_URID__map,        LV2_URID__unmap,  LV2_OPTIONS__options,   LV2_BUF_SIZE__boundedBlockLength,
        LV2_WORKER__schedule, LV2_CORE__isLive, LV2_CORE__hardRTCapable};
    LV2_URID atomSequence = 0, atomChunk = 0;
    // The plugins' libraries, held open for the process's life: several keep what they set up on loading in
    // their globals and do not survive being unloaded and loaded again.
    std::set<std::string> pinned;

    // Opens the library on top of lilv's own loading. With RTLD_NODELETE it stays mapped when lilv
    // closes it after the last instance, so the handle need not be kept. The set stops later
    // builds from opening the same path again; the caller holds the lock that guards it.
    void Pin(const LilvPlugin* plugin) {
        char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr);
        if (path == nullptr) return;
        if (pinned.insert(path).second) dlopen(path, RTLD_NOW | RTLD_NODELETE);
        lilv_free(path);
    }

    // Loads the descriptions of the installed bundles, then makes the nodes that ports are
    // compared with. The options are filled in here, before any plugin can be given them.
    World() : world(lilv_world_new()) {
        lilv_world_load_all(world.get());
        plugins = lilv_world_get_all_plugins(world.get());
        LilvWorld* w = world.get();
        audioPort.reset(lilv_new_uri(w, LV2_CORE__AudioPort));
        controlPort.reset(lilv_new_uri(w, LV2_CORE__ControlPort));
        inputPort.reset(lilv_new_uri(w, LV2_CORE__InputPort));
        outputPort.reset(lilv_new_uri(w, LV2_CORE__OutputPort));
        atomPort.reset(lilv_new_uri(w, LV2_ATOM__AtomPort));
        connectionOptional.reset(lilv_new_uri(w, LV2_CORE__connectionOptional));
        reportsLatency.reset(lilv_new_uri(w, LV2_CORE__reportsLatency));
        latency.reset(lilv_new_uri(w, LV2_CORE__latency));
        toggled.reset(lilv_new_uri(w, LV2_CORE__toggled));
        integer.reset(lilv_new_uri(w, LV2_CORE__integer));
        const LV2_URID intType = Id(LV2_ATOM__Int);
        options[0] = {LV2_OPTIONS_INSTANCE, 0, Id(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &maxBlock};
        options[1] = {LV2_OPTIONS_INSTANCE, 0, Id(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &minBlock};
        // A zero key and a null value end the array, which carries no length.
        options[2] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        // Mapped once here so that Build can copy the ids into each stage and Process can write
        // them without touching the map's lock.
        atomSequence = Id(LV2_ATOM__Sequence);
        atomChunk = Id(LV2_ATOM__Chunk);
    }

    // Gives a URI its number on first sight and the same one after that. Ids start at 1, as LV2
    // keeps 0 for no id: the constructor's first call, for LV2_ATOM__Int, yields 1 and stores the
    // text in uris[0]. Both containers have to grow together, or the next number would not match
    // its place.
    LV2_URID Id(const char* uri) {
        std::lock_guard guard(uridLock);
        const auto [at, added] = urids.try_emplace(uri, LV2_URID(uris.size() + 1));
        if (added) uris.emplace_back(uri);
        return at->second;
    }
    static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<World*>(handle)->Id(uri); }
    static const char* Unmap(LV2_URID_Unmap_Handle handle, LV2_URID id) {
        World* self = static_cast<World*>(handle);
        std::lock_guard guard(self->uridLock);
        return id >= 1 && id <= self->uris.size() ? self->uris[id - 1].c_str() : nullptr;
    }

    // The caller holds the world's lock. The plugin returned belongs to the world and is not to be
    // freed.
    const LilvPlugin* Plugin(const std::string& uri) {
        // lilv complains on stderr of a string that is no URI: such a name is simply not a plugin.
        const bool looksLikeUri = uri.find(':') != std::string::npos &&
                                  std::all_of(uri.begin(), uri.end(), [](char c) { return c > ' ' && c < 127; });
        if (!looksLikeUri) return nullptr;
        Node node(lilv_new_uri(world.get(), uri.c_str()));
        return node != nullptr ? lilv_plugins_get_by_uri(plugins, node.get()) : nullptr;
    }

    // How the host would connect each port; an empty reason when the plugin can go on the voice.
    struct Layout {
        // The plugin's own port numbers, in rising order.
        std::vector<uint32_t> audioIn, audioOut, controlIn, controlOut, atomIn, atomOut, unconnected;
        // A port number too, or -1 when no control output is marked as the latency.
        int latencyPort = -1;
        std::string reason;
    };
    // Sorts the ports by class and direction, and sets a reason when something cannot be met. A
    // later reason overwrites an earlier one, so the text names one obstacle even where there are
    // several.
    Layout LayoutOf(const LilvPlugin* plugin) {
        Layout layout;
        Nodes required(lilv_plugin_get_required_features(plugin));
        LILV_FOREACH(nodes, i, required.get()) {
            const std::string feature = NodeText(lilv_nodes_get(required.get(), i));
            if (!supported.contains(feature)) layout.reason = "it needs " + feature;
        }
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        for (uint32_t p = 0; p < ports; ++p) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            const bool in = lilv_port_is_a(plugin, port, inputPort.get());
            const bool out = lilv_port_is_a(plugin, port, outputPort.get());
            if (lilv_port_is_a(plugin, port, audioPort.get()) && (in || out)) {
                (in ? layout.audioIn : layout.audioOut).push_back(p);
            } else if (lilv_port_is_a(plugin, port, controlPort.get()) && (in || out)) {
                (in ? layout.controlIn : layout.controlOut).push_back(p);
                if (out && (lilv_port_has_property(plugin, port, reportsLatency.get()) ||
                            lilv_port_has_property(plugin, port, latency.get()))) {
                    layout.latencyPort = int(p);
                }
            } else if (lilv_port_is_a(plugin, port, atomPort.get()) && (in || out)) {
                (in ? layout.atomIn : layout.atomOut).push_back(p);
            } else if (lilv_port_has_property(plugin, port, connectionOptional.get())) {
                // An optional port of the audio, control or atom kind was taken above and gets
                // real memory; what arrives here is of another kind, and Build connects it to
                // null.
                layout.unconnected.push_back(p);
            } else {
                layout.reason = "port " + NodeText(lilv_port_get_symbol(plugin, port)) + " is of a kind the host lacks";
            }
        }
        // An instrument with no audio input and two outputs ends here, with "it has 0 audio inputs
        // and 2 outputs, not one or two".
        if (layout.audioIn.empty() || layout.audioIn.size() > 2 || layout.audioOut.empty() ||
            layout.audioOut.size() > 2) {
            layout.reason = "it has " + std::to_string(layout.audioIn.size()) + " audio inputs and " +
                            std::to_string(layout.audioOut.size()) + " outputs, not one or two";
        }
        return layout;
    }

    // Walks layout.controlIn in order, so controls[c] describes port controlIn[c]; Build pairs the
    // two by that index.
    Lv2EffectInfo InfoOf(const LilvPlugin* plugin, const Layout& layout) {
        Lv2EffectInfo info;
        info.uri = NodeText(lilv_plugin_get_uri(plugin));
        // lilv hands the caller a name's node to free, hence the Node around it here and for each
        // port's name. The URI, symbol and class label stay lilv's own.
        Node name(lilv_plugin_get_name(plugin));
        info.name = NodeText(name.get());
        const LilvPluginClass* kind = lilv_plugin_get_class(plugin);
        info.kind = kind != nullptr ? NodeText(lilv_plugin_class_get_label(kind)) : std::string();
        info.audioInputs = int(layout.audioIn.size());
        info.audioOutputs = int(layout.audioOut.size());
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> minimum(ports), maximum(ports), defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
        for (const uint32_t p : layout.controlIn) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
            Lv2ControlInfo control;
            control.symbol = NodeText(lilv_port_get_symbol(plugin, port));
            Node portName(lilv_port_get_name(plugin, port));
            control.name = NodeText(portName.get());
            control.toggled = lilv_port_has_property(plugin, port, toggled.get());
            control.integer = lilv_port_has_property(plugin, port, integer.get());
            control.minimum = std::isfinite(minimum[p]) ? minimum[p] : 0.0f;
            control.maximum = std::isfinite(maximum[p]) ? maximum[p] : std::max(1.0f, control.minimum);
            control.defaultValue = std::isfinite(defaults[p]) ? defaults[p] : control.minimum;
            control.defaultValue = std::clamp(control.defaultValue, control.minimum, control.maximum);
            info.controls.push_back(std::move(control));
        }
        return info;
    }
};

// One plugin of the chain with the memory its ports are connected to. The ports hold raw
// addresses, so that memory must not move while the instance lives.
struct Lv2Chain::Stage {
    struct Control {
        uint32_t port = 0;
        std::string symbol;
        float minimum = 0, maximum = 1;
        // Written by any thread. Process copies it into value before a run, so the plugin does not
        // see it change midway.
        std::atomic<float> target{0};
        float value = 0;  // the port's own cell, which the plugin reads
    };
    struct AtomBuffer {
        // Words of 64 bits give the 8-byte alignment atoms need. The storage is on the heap, so
        // when the atoms vector grows in Build this pointer moves but the memory a port is
        // connected to does not.
        std::unique_ptr<uint64_t[]> storage{new uint64_t[kAtomBytes / sizeof(uint64_t)]()};
        bool input = true;
        LV2_Atom* Atom() const { return reinterpret_cast<LV2_Atom*>(storage.get()); }
    };
    struct InstanceFree {
        // Undoes the activation in Build first, as LV2 asks before an instance is cleaned up. Runs
        // under the world's lock.
        void operator()(LilvInstance* instance) const {
            lilv_instance_deactivate(instance);
            lilv_instance_free(instance);
        }
    };

    std::string uri;
    std::unique_ptr<LilvInstance, InstanceFree> instance;
    int inputs = 1, outputs = 1;
    // An array of fixed length: atomics cannot be moved, and the ports point at each value.
    std::unique_ptr<Control[]> controls;
    size_t controlCount = 0;
    std::unique_ptr<float[]> outputValues;  // control outputs: meters, latency
    // An index into outputValues, not a port number; -1 when the plugin reports no latency.
    int latencyOutput = -1;
    int64_t latencyFrames = 0;
    std::vector<AtomBuffer> atoms;
    LV2_URID sequenceType = 0, chunkType = 0;

    // Compares exact symbols one by one and allocates nothing. The symbols do not change after
    // Build, so any thread may search while the audio runs.
    Control* Find(std::string_view symbol) const {
        for (size_t c = 0; c < controlCount; ++c) {
            if (controls[c].symbol == symbol) return &controls[c];
        }
        return nullptr;
    }
};

// The first call loads the world; threads that arrive meanwhile wait for it, as C++ guarantees for
// a local static.
Lv2Host& Lv2Host::Shared() {
    // Never destroyed: instances made from its world may be freed as the process ends.
    static Lv2Host* host = new Lv2Host;
    return *host;
}

Lv2Host::Lv2Host() : world_(std::make_unique<World>()) {}

// Plugins that cannot go on the voice are left out without a word; Build is where the reason is
// told.
std::vector<Lv2EffectInfo> Lv2Host::Effects() {
    std::lock_guard guard(world_->lock);
    if (!world_->effects) {
        std::vector<Lv2EffectInfo> effects;
        LILV_FOREACH(plugins, i, world_->plugins) {
            const LilvPlugin* plugin = lilv_plugins_get(world_->plugins, i);
            const World::Layout layout = world_->LayoutOf(plugin);
            if (layout.reason.empty()) effects.push_back(world_->InfoOf(plugin, layout));
        }
        // Compares bytes, so names in capitals come before those in small letters.
        std::sort(effects.begin(), effects.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        world_->effects = std::move(effects);
    }
    return *world_->effects;
}

// Nullopt covers both a plugin that is absent and one whose ports or features do not fit;
// Installed tells the two apart.
std::optional<Lv2EffectInfo> Lv2Host::Find(const std::string& uri) {
    std::lock_guard guard(world_->lock);
    const LilvPlugin* plugin = world_->Plugin(uri);
    if (plugin == nullptr) return std::nullopt;
    const World::Layout layout = world_->LayoutOf(plugin);
    if (!layout.reason.empty()) return std::nullopt;
    return world_->InfoOf(plugin, layout);
}

bool Lv2Host::Installed(const std::string& uri) {
    std::lock_guard guard(world_->lock);
    return world_->Plugin(uri) != nullptr;
}

// Returns a chain ready to run, or null with the fault moved into *error if the caller gave one.
// On success *error is left as it was.
std::unique_ptr<Lv2Chain> Lv2Host::Build(const ChainSpec& spec, int sampleRate, Lv2BuildError* error) {
    Lv2BuildError fault;
    // Declared outside the locked block: on an early return the guard lets go first, and only then
    // does the chain's destructor take the same lock. The other way round the thread would wait on
    // itself.
    std::unique_ptr<Lv2Chain> chain(new Lv2Chain);
    {
        std::lock_guard guard(world_->lock);
        std::vector<const LilvPlugin*> plugins;
        // The whole list is looked up before anything is instantiated, so missingUris names every
        // absent plugin at once. The nulls pushed for them never reach the loop below.
        for (const PluginSetting& setting : spec.plugins) {
            const LilvPlugin* plugin = world_->Plugin(setting.uri);
            if (plugin == nullptr) fault.missingUris.push_back(setting.uri);
            plugins.push_back(plugin);
        }
        if (!fault.missingUris.empty()) {
            fault.uri = fault.missingUris.front();
            fault.message = "not installed: " + fault.uri;
            if (error != nullptr) *error = std::move(fault);
            return nullptr;
        }
        // Two sets of two sides, 4 * 1024 floats, so Buffer(1, 0) starts at 2048. It has to exist
        // before the loop, which gives its addresses to the ports.
        chain->buffers_.reset(new float[4 * Lv2Chain::kMaxBlockFrames]());
        for (size_t k = 0; k < plugins.size(); ++k) {
            const LilvPlugin* plugin = plugins[k];
            const World::Layout layout = world_->LayoutOf(plugin);
            fault.uri = spec.plugins[k].uri;
            if (!layout.reason.empty()) {
                fault.message = spec.plugins[k].uri + " cannot go on the voice: " + layout.reason;
                break;
            }
            const Lv2EffectInfo info = world_->InfoOf(plugin, layout);
            auto stage = std::make_unique<Lv2Chain::Stage>();
            stage->uri = spec.plugins[k].uri;
            stage->sequenceType = world_->atomSequence;
            stage->chunkType = world_->atomChunk;
            world_->Pin(plugin);
            stage->instance.reset(lilv_plugin_instantiate(plugin, double(sampleRate), world_->features));
            if (stage->instance == nullptr) {
                fault.message = spec.plugins[k].uri + " could not be instantiated";
                break;
            }
            LilvInstance* instance = stage->instance.get();
            stage->inputs = int(layout.audioIn.size());
            stage->outputs = int(layout.audioOut.size());
            // Plugins 0, 2, 4 read set 0 and write set 1, the others the reverse. Process flips
            // its set in the same way after each stage, and the audio ports are connected just
            // this once, so the two must agree.
            const int set = int(k % 2);
            for (size_t c = 0; c < layout.audioIn.size(); ++c)
                lilv_instance_connect_port(instance, layout.audioIn[c], chain->Buffer(set, int(c)));
            for (size_t c = 0; c < layout.audioOut.size(); ++c)
                lilv_instance_connect_port(instance, layout.audioOut[c], chain->Buffer(1 - set, int(c)));
            stage->controlCount = layout.controlIn.size();
            stage->controls.reset(new Lv2Chain::Stage::Control[stage->controlCount]);
            for (size_t c = 0; c < stage->controlCount; ++c) {
                Lv2Chain::Stage::Control& control = stage->controls[c];
                const Lv2ControlInfo& described = info.controls[c];
                control.port = layout.controlIn[c];
                control.symbol = described.symbol;
                control.minimum = described.minimum;
                control.maximum = described.maximum;
                control.value = described.defaultValue;
                // A control named twice takes the last value, one not named keeps its default, and
                // a symbol the plugin lacks is passed over without an error.
                for (const auto& [symbol, value] : spec.plugins[k].controls) {
                    if (symbol == described.symbol) control.value = std::clamp(value, control.minimum, control.maximum);
                }
                control.target.store(control.value, std::memory_order_relaxed);
                lilv_instance_connect_port(instance, control.port, &control.value);
            }
            stage->outputValues.reset(new float[layout.controlOut.size() + 1]());
            for (size_t c = 0; c < layout.controlOut.size(); ++c) {
                lilv_instance_connect_port(instance, layout.controlOut[c], &stage->outputValues[c]);
                // Turns the port number into a place in outputValues: with control outputs at
                // ports 7 and 9 and the latency at 9, latencyOutput is 1.
                if (int(layout.controlOut[c]) == layout.latencyPort) stage->latencyOutput = int(c);
            }
            for (const auto& [ports, input] : {std::pair{&layout.atomIn, true}, std::pair{&layout.atomOut, false}}) {
                for (const uint32_t p : *ports) {
                    Lv2Chain::Stage::AtomBuffer& atom = stage->atoms.emplace_back();
                    atom.input = input;
                    lilv_instance_connect_port(instance, p, atom.Atom());
                }
            }
            for (const uint32_t p : layout.unconnected) lilv_instance_connect_port(instance, p, nullptr);
            lilv_instance_activate(instance);
            chain->stages_.push_back(std::move(stage));
        }
        if (fault.message.empty()) fault.uri.clear();
        if (!fault.message.empty()) {
            // The instances made so far are freed under the lock they need.
            chain->stages_.clear();
            if (error != nullptr) *error = std::move(fault);
            return nullptr;
        }
    }
    // One short run of silence: a plugin reports its latency on its first run. Every chain built from the same
    // words has had it, so a live chain and an offline one start alike.
    constexpr int64_t kSettleFrames = 64;
    float silence[kSettleFrames] = {};
    float out[2 * kSettleFrames];
    // Needs no lock: no other thread has the chain yet.
    chain->Process(silence, out, kSettleFrames);
    // Read once, so a latency that changes later is not taken up. A report of 127.6 becomes 128
    // frames; a negative, infinite or NaN one becomes 0.
    for (auto& stage : chain->stages_) {
        if (stage->latencyOutput >= 0) {
            const float reported = stage->outputValues[size_t(stage->latencyOutput)];
            stage->latencyFrames = std::isfinite(reported) ? std::max<int64_t>(0, std::lround(reported)) : 0;
        }
    }
    return chain;
}

Lv2Chain::Lv2Chain() = default;

Lv2Chain::~Lv2Chain() {
    // Freeing an instance closes its library in the world's table.
    std::lock_guard guard(Lv2Host::Shared().world_->lock);
    // Cleared inside the body on purpose of order: left to the members' own destruction, the
    // instances would go after the guard had let go, and after buffers_, which their ports point
    // into.
    stages_.clear();
}

// Runs the whole chain on one piece before starting the next: 2500 frames go through as 1024, 1024
// and 452.
void Lv2Chain::Process(const float* mono, float* stereoOut, int64_t frames) noexcept {
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(kMaxBlockFrames, frames - done);
        // The ports are tied to the chain's own buffers, so the voice is copied in rather than
        // handed over.
        std::memcpy(Buffer(0, 0), mono + done, size_t(n) * sizeof(float));
        int set = 0;
        // How many sides of the current set hold sound, which decides whether the next stage needs
        // a copy or a mean.
        int channels = 1;
        for (const auto& stage : stages_) {
            float* left = Buffer(set, 0);
            float* right = Buffer(set, 1);
            if (stage->inputs == 2 && channels == 1) {
                std::memcpy(right, left, size_t(n) * sizeof(float));
            } else if (stage->inputs == 1 && channels == 2) {
                // The mean goes into the left side, the one a mono plugin's input is connected to:
                // 0.4 and 0.2 become 0.3.
                for (int64_t f = 0; f < n; ++f) left[f] = 0.5f * (left[f] + right[f]);
            }
            for (size_t c = 0; c < stage->controlCount; ++c)
                stage->controls[c].value = stage->controls[c].target.load(std::memory_order_relaxed);
            // The headers are written anew before each run, because a plugin replaces an output's
            // header with that of what it produced.
            for (const auto& atom : stage->atoms) {
                LV2_Atom* header = atom.Atom();
                if (atom.input) {
                    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(header);
                    // A body with no events after it: the plugin reads an empty sequence.
                    header->size = sizeof(LV2_Atom_Sequence_Body);
                    header->type = stage->sequenceType;
                    sequence->body.unit = 0;
                    sequence->body.pad = 0;
                } else {
                    // On an output the size tells the plugin how much room follows the header:
                    // 8192 - 8 = 8184 bytes.
                    header->size = uint32_t(kAtomBytes - sizeof(LV2_Atom));
                    header->type = stage->chunkType;
                }
            }
            lilv_instance_run(stage->instance.get(), uint32_t(n));
            // The set just written becomes the next stage's input or, after the last stage, the
            // chain's output.
            set = 1 - set;
            channels = stage->outputs;
        }
        // With no plugins this is still set 0 with one channel, so the voice comes out unchanged
        // on both sides.
        const float* left = Buffer(set, 0);
        const float* right = channels == 2 ? Buffer(set, 1) : left;
        float* out = stereoOut + 2 * done;
        for (int64_t f = 0; f < n; ++f) {
            out[2 * f] = left[f];
            out[2 * f + 1] = right[f];
        }
        done += n;
    }
}

// The stages run one after another, so their delays add up: 64 and 128 frames make 192.
int64_t Lv2Chain::LatencyFrames() const noexcept {
    int64_t frames = 0;
    for (const auto& stage : stages_) frames += stage->latencyFrames;
    return frames;
}

int Lv2Chain::PluginCount() const { return int(stages_.size()); }

// A bad index throws std::out_of_range here, where SetControl answers false and Control NaN.
const std::string& Lv2Chain::PluginUri(int plugin) const { return stages_.at(size_t(plugin))->uri; }

// Stores the target alone; the plugin gets it when Process starts its next piece. In a range of 0
// to 1 a value of 1.5 is kept as 1. Relaxed order is enough because each value stands on its own,
// but two controls set together may reach the plugin in different blocks.
bool Lv2Chain::SetControl(int plugin, std::string_view symbol, float value) noexcept {
    if (plugin < 0 || size_t(plugin) >= stages_.size()) return false;
    Stage::Control* control = stages_[size_t(plugin)]->Find(symbol);
    if (control == nullptr) return false;
    control->target.store(std::clamp(value, control->minimum, control->maximum), std::memory_order_relaxed);
    return true;
}

// Reads the target, not the cell Process writes, so it neither races the audio thread nor lags
// behind a value just set. NaN stands for an unknown plugin or symbol.
float Lv2Chain::Control(int plugin, std::string_view symbol) const noexcept {
    if (plugin < 0 || size_t(plugin) >= stages_.size()) return NAN;
    const Stage::Control* control = stages_[size_t(plugin)]->Find(symbol);
    return control != nullptr ? control->target.load(std::memory_order_relaxed) : NAN;
}

// Lists controls left at their defaults too, and values as they were clamped, so the result can
// hold more than the words the chain was built from.
ChainSpec Lv2Chain::Spec() const {
    ChainSpec spec;
    for (const auto& stage : stages_) {
        PluginSetting& setting = spec.plugins.emplace_back();
        setting.uri = stage->uri;
        for (size_t c = 0; c < stage->controlCount; ++c)
            setting.controls.emplace_back(stage->controls[c].symbol,
                                          stage->controls[c].target.load(std::memory_order_relaxed));
    }
    return spec;
}

}  // namespace sonavel
