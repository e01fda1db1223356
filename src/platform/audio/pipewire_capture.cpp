// Capture through PipeWire itself, with or without its PulseAudio server: libpipewire loaded at
// run time, its main loop turned by the one thread that uses the backend. A sink's monitor is
// the sink captured with stream.capture.sink, listed as "<sink>.monitor" as PulseAudio names it.
#include "platform/audio/capture_backend.h"
#include "platform/audio/dynamic_library.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/json.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

namespace {

using namespace std::chrono_literals;

// Limits each wait, not a whole call: Connect makes two round trips and can so block for about 6
// s.
constexpr auto ANSWER_LIMIT = 3s;
constexpr std::string_view MONITOR_SUFFIX = ".monitor";

// One list drives both the declarations and the binding, so a function added here gets both. Calls
// such as pw_core_sync are not listed because the headers expand them to calls through the
// object's own method table, with no symbol to load.
#define VX_PIPEWIRE_FUNCTIONS(X)                                                                   \
    X(pw_init) X(pw_main_loop_new) X(pw_main_loop_get_loop) X(pw_main_loop_destroy) X(pw_context_new) \
    X(pw_context_connect) X(pw_context_destroy) X(pw_core_disconnect) X(pw_properties_new)          \
    X(pw_stream_new) X(pw_stream_add_listener) X(pw_stream_connect) X(pw_stream_destroy)            \
    X(pw_stream_dequeue_buffer) X(pw_stream_queue_buffer) X(pw_proxy_destroy)

struct TPipeWire {
// The leading :: takes the type from the header's declaration, since the member being declared has
// the same name.
#define VX_DECLARE(f) decltype(&::f) f = nullptr;
    VX_PIPEWIRE_FUNCTIONS(VX_DECLARE)
#undef VX_DECLARE
    TDynamicLibrary library{"libpipewire-0.3.so.0"};

    TPipeWire()
    {
// Looks each function up by the same name as its pointer, so pw.pw_stream_new holds the library's
// pw_stream_new.
#define VX_BIND(f) library.Bind(f, #f);
        VX_PIPEWIRE_FUNCTIONS(VX_BIND)
#undef VX_BIND
        if (library.Loaded()) pw_init(nullptr, nullptr);
    }
};

struct TNode {
    std::string name;
    std::string description;
    bool sink = false;
};

// The "name" of a default.audio.sink value such as {"name":"vxnull"}.
std::string NameInJson(const char* value)
{
    spa_json outer, object;
    spa_json_init(&outer, value, std::strlen(value));
    if (spa_json_enter_object(&outer, &object) <= 0) return {};
    char key[64];
    // Keys and values alternate, so the value of any other key must be skipped before the next key
    // is read. In {"a":1,"name":"vxnull"} the 1 is passed over, then "name" matches and its value
    // is returned.
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0) {
            char name[512];
            return spa_json_get_string(&object, name, sizeof name) > 0 ? name : "";
        }
        const char* skipped = nullptr;
        if (spa_json_next(&object, &skipped) <= 0) break;
    }
    return {};
}

std::string Property(const spa_dict* props, const char* key)
{
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

class TPipeWireCapture final : public TCaptureBackend {
public:
    TPipeWireCapture()
    {
        coreEvents.version = PW_VERSION_CORE_EVENTS;
        coreEvents.done = [](void* self, std::uint32_t id, int seq) {
            // Answers to Sync arrive here; storing the number ends the wait for the request that
            // carried it.
            if (id == PW_ID_CORE) static_cast<TPipeWireCapture*>(self)->synced = seq;
        };
        coreEvents.error = [](void* self, std::uint32_t id, int, int res, const char*) {
            // A broken pipe on the core means that the connection itself is gone. Errors of single
            // objects do not end the session.
            if (id == PW_ID_CORE && res == -EPIPE) static_cast<TPipeWireCapture*>(self)->lost = true;
        };
        registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
        registryEvents.global = [](void* self, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
                                   const spa_dict* props) { static_cast<TPipeWireCapture*>(self)->Global(id, type, props); };
        registryEvents.global_remove = [](void* self, std::uint32_t id) {
            auto& capture = *static_cast<TPipeWireCapture*>(self);
            capture.nodes.erase(id);
            // Only the removal of the node being captured ends the reading; other nodes just leave
            // the list.
            if (id == capture.target) capture.removed = true;
        };
        metadataEvents.version = PW_VERSION_METADATA_EVENTS;
        metadataEvents.property = [](void* self, std::uint32_t subject, const char* key, const char*,
                                     const char* value) {
            // Subject 0, the core, carries the settings for the whole session. A null value
            // withdraws the default, and then no monitor is marked as such.
            if (subject == PW_ID_CORE && key && std::strcmp(key, "default.audio.sink") == 0) {
                static_cast<TPipeWireCapture*>(self)->defaultSink = value ? NameInJson(value) : "";
            }
            return 0;
        };
        streamEvents.version = PW_VERSION_STREAM_EVENTS;
        streamEvents.state_changed = [](void* self, pw_stream_state, pw_stream_state state, const char*) {
            static_cast<TPipeWireCapture*>(self)->state = state;
        };
        streamEvents.param_changed = [](void* self, std::uint32_t id, const spa_pod* param) {
            auto& capture = *static_cast<TPipeWireCapture*>(self);
            spa_audio_info_raw raw{};
            // A null param means that the format was cleared; the last known one stays.
            if (id != SPA_PARAM_Format || !param || spa_format_audio_raw_parse(param, &raw) < 0) return;
            // Open waits for this: a rate above 0 tells it that the stream has been negotiated.
            capture.format = {static_cast<int>(raw.rate), static_cast<int>(raw.channels)};
        };
        streamEvents.process = [](void* self) { static_cast<TPipeWireCapture*>(self)->Process(); };
    }
    ~TPipeWireCapture() override { Disconnect(); }

    std::string_view Name() const override { return "pipewire"; }

    bool Connect() override
    {
        // Connecting again starts afresh, so no node or proxy of an earlier session is left over.
        Disconnect();
        if (!pw.library.Loaded()) return false;
        mainLoop = pw.pw_main_loop_new(nullptr);
        if (!mainLoop) return false;
        loop = pw.pw_main_loop_get_loop(mainLoop);
        context = pw.pw_context_new(loop, nullptr, 0);
        core = context ? pw.pw_context_connect(context, nullptr, 0) : nullptr;
        if (!core) {
            Disconnect();
            return false;
        }
        lost = false;
        // The listeners must be in place before the loop first turns, or the first events would be
        // missed.
        pw_core_add_listener(core, &coreListener, &coreEvents, this);
        registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
        // The first round trip brings the objects, the second what the metadata holds.
        if (!Sync() || !Sync()) {
            Disconnect();
            return false;
        }
        return true;
    }

    void Disconnect() override
    {
        // Teardown runs from the dependent objects to their owners: stream, proxies, core,
        // context, loop. Every step tests its own pointer, so this also cleans up after a Connect
        // that stopped halfway, and a second call does nothing.
        Close();
        if (metadata) {
            spa_hook_remove(&metadataListener);
            pw.pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata));
            metadata = nullptr;
        }
        if (registry) {
            spa_hook_remove(&registryListener);
            pw.pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            registry = nullptr;
        }
        if (core) {
            spa_hook_remove(&coreListener);
            pw.pw_core_disconnect(core);
            core = nullptr;
        }
        if (context) {
            pw.pw_context_destroy(context);
            context = nullptr;
        }
        if (mainLoop) {
            pw.pw_main_loop_destroy(mainLoop);
            mainLoop = nullptr;
            loop = nullptr;
        }
        nodes.clear();
        defaultSink.clear();
    }

    std::vector<TSoundSource> Sources() override
    {
        std::vector<TSoundSource> sources;
        // The list comes from events already handled. This call does not turn the loop, so a
        // device plugged in meanwhile appears only after something else, such as Read, has turned
        // it.
        if (!core || lost) return sources;
        for (const auto& [id, node] : nodes) {
            if (node.sink) {
                sources.push_back({node.name + std::string(MONITOR_SUFFIX), "Monitor of " + node.description,
                                   node.name == defaultSink});
            } else {
                sources.push_back({node.name, node.description, false});
            }
        }
        return sources;
    }

    bool Open(const std::string& name, TCaptureFormat& opened) override
    {
        Close();
        if (!core || lost) return false;
        const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const auto& entry) {
            const TNode& n = entry.second;
            // The same name rule as in Sources, so that a listed name finds its node again: a sink
            // "out" is opened as "out.monitor" and never as "out".
            return n.sink ? n.name + std::string(MONITOR_SUFFIX) == name : n.name == name;
        });
        if (node == nodes.end()) return false;
        target = node->first;
        // What the callbacks write is reset before the stream exists, so that the wait below
        // cannot end on values from an earlier stream.
        removed = false;
        format = {};
        state = PW_STREAM_STATE_UNCONNECTED;
        // The target is named by the node's own name, without the monitor suffix; for a sink the
        // capture property selects its output instead. The stream takes ownership of these
        // properties, so they are not freed here.
        pw_properties* props = pw.pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE, "Music",
            PW_KEY_APP_NAME, "Vornitrax", PW_KEY_TARGET_OBJECT, node->second.name.c_str(),
            PW_KEY_STREAM_CAPTURE_SINK, node->second.sink ? "true" : "false",
            // Left unlinked when the source goes: the listening thread tells of that and chooses.
            PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_LATENCY, "441/44100", nullptr);
        stream = pw.pw_stream_new(core, "Vornitrax listening", props);
        if (!stream) return false;
        pw.pw_stream_add_listener(stream, &streamListener, &streamEvents, this);
        // Floats, at the rate and channel count the source has: the server converts nothing.
        std::uint8_t buffer[512];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw raw{};
        raw.format = SPA_AUDIO_FORMAT_F32;
        // Rate and channels left at 0 are omitted from the offer, which leaves them open;
        // param_changed then brings the values chosen. The result points into buffer, which must
        // live until the connect call returns.
        const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &raw)};
        // Mapping the buffers gives Process a readable pointer. Without the real-time flag,
        // process runs on the main loop and so in the thread that calls Read, which is why pending
        // needs no lock.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
        // The wait also ends on a stream error, with the format still 0, so the tests after it
        // tell success from failure.
        if (pw.pw_stream_connect(stream, SPA_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0 ||
            !Turn([&] { return format.hertz == 0 && state != PW_STREAM_STATE_ERROR; }) || format.hertz <= 0 ||
            format.channels <= 0) {
            Close();
            return false;
        }
        opened = format;
        return true;
    }

    bool Read(std::vector<float>& frames) override
    {
        if (!stream) return false;
        // Process appends to the caller's vector only during this one turn; frames that arrive
        // while Open still waits are discarded. The pointer is cleared afterwards because the
        // vector may be gone by the next turn.
        pending = &frames;
        Iterate(CAPTURE_BLOCK_MS);
        pending = nullptr;
        // True with nothing added is normal: the turn may time out or handle some other event.
        // False means that the source or the server is gone.
        return !lost && !removed && state != PW_STREAM_STATE_ERROR && state != PW_STREAM_STATE_UNCONNECTED;
    }

    void Close() override
    {
        if (!stream) return;
        // Unhooked first, so that state changes during the destruction do not reach this object.
        spa_hook_remove(&streamListener);
        pw.pw_stream_destroy(stream);
        stream = nullptr;
        // No node has this id, so later removals no longer match.
        target = SPA_ID_INVALID;
    }

private:
    void Global(std::uint32_t id, const char* type, const spa_dict* props)
    {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
            // Other metadata objects hold other settings; only the first one named "default" is
            // bound. Its properties arrive on a later turn of the loop, hence the second Sync in
            // Connect.
            if (metadata || Property(props, PW_KEY_METADATA_NAME) != "default") return;
            metadata = static_cast<pw_metadata*>(pw_registry_bind(registry, id, type, PW_VERSION_METADATA, 0));
            if (metadata) pw_metadata_add_listener(metadata, &metadataListener, &metadataEvents, this);
            return;
        }
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
        const std::string media = Property(props, PW_KEY_MEDIA_CLASS);
        const bool sink = media == "Audio/Sink";
        // Sinks must match exactly, while the prefix also admits kinds of source such as
        // "Audio/Source/Virtual".
        if (!sink && !media.starts_with("Audio/Source")) return;
        TNode node{Property(props, PW_KEY_NODE_NAME), Property(props, PW_KEY_NODE_DESCRIPTION), sink};
        // A node without a name could be neither listed nor targeted.
        if (node.name.empty()) return;
        if (node.description.empty()) node.description = node.name;
        nodes[id] = std::move(node);
    }

    // Process callback, on the main loop while Read turns it.
    void Process()
    {
        pw_buffer* buffer = pw.pw_stream_dequeue_buffer(stream);
        if (!buffer) return;
        // The format asked for is interleaved, so all channels are in the first data block.
        const spa_data& data = buffer->buffer->datas[0];
        if (data.data && data.chunk && pending && format.channels > 0) {
            // Offset and size come from the other side of shared memory and are clamped to the
            // mapped block: with maxsize 8192, offset 8000 and size 1000, only 192 bytes are read.
            const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
            const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
            const auto* samples = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(data.data) + offset);
            // Rounds down to whole frames, so that channels never slip: 4100 bytes are 1025
            // floats, of which stereo takes 1024.
            const std::size_t values = size / sizeof(float) / format.channels * format.channels;
            pending->insert(pending->end(), samples, samples + values);
        }
        // Returned even when its data was skipped, or the stream would run out of buffers to fill.
        pw.pw_stream_queue_buffer(stream, buffer);
    }

    // One turn of the loop, from whichever thread uses the backend now.
    void Iterate(int milliseconds)
    {
        // Entering makes the calling thread the loop's owner until it leaves. Threads may
        // therefore take turns with the backend, but must not use it at once.
        pw_loop_enter(loop);
        pw_loop_iterate(loop, milliseconds);
        pw_loop_leave(loop);
    }

    bool Sync()
    {
        // The server answers in order, so once this number comes back, the events caused by
        // earlier requests have been handled.
        const int seq = pw_core_sync(core, PW_ID_CORE, 0);
        return Turn([&] { return synced != seq; });
    }

    // Turns the loop while busy() holds, for at most ANSWER_LIMIT; false when the server is gone.
    template <class TBusy>
    bool Turn(TBusy busy)
    {
        const auto end = std::chrono::steady_clock::now() + ANSWER_LIMIT;
        while (busy()) {
            if (lost || std::chrono::steady_clock::now() > end) return false;
            // Short turns let the loss of the server and the time limit be checked about every 50
            // ms, even when no event arrives.
            Iterate(50);
        }
        return !lost;
    }

    // Declared first and so destroyed last: the library stays loaded while the other members are
    // destroyed.
    TPipeWire pw;
    pw_main_loop* mainLoop = nullptr;
    pw_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_metadata* metadata = nullptr;
    pw_stream* stream = nullptr;
    pw_core_events coreEvents{};
    pw_registry_events registryEvents{};
    pw_metadata_events metadataEvents{};
    pw_stream_events streamEvents{};
    // While hooked, these are links in lists that the library's objects hold, and the callbacks
    // carry this object's address, so it must not move while connected.
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook metadataListener{};
    spa_hook streamListener{};
    std::map<std::uint32_t, TNode> nodes;  // the audio sinks and sources, by id
    std::string defaultSink;
    int synced = -1;
    bool lost = false;
    bool removed = false;
    std::uint32_t target = SPA_ID_INVALID;
    pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
    TCaptureFormat format;
    // The vector of the Read in progress, not owned; null outside Read.
    std::vector<float>* pending = nullptr;
};

}  // namespace

std::unique_ptr<TCaptureBackend> MakePipeWireCapture()
{
    return std::make_unique<TPipeWireCapture>();
}
