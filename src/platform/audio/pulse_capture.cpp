// Capture through a PulseAudio server, or PipeWire's: libpulse loaded at run time, its mainloop
// turned by the one thread that uses the backend.
#include "platform/audio/capture_backend.h"
#include "platform/audio/dynamic_library.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <map>

namespace {

using namespace std::chrono_literals;

// Records from a PulseAudio source by making an asynchronous API look synchronous: a request is
// sent, then Turn runs the loop until the answer, a failure or this limit. Connect builds the loop
// and the context, Sources lists what can be recorded and keeps each format, Open uses those
// formats to start a stream, and Read turns the loop once and empties the stream's buffer. The
// server's answers reach the callbacks while the loop is turned, so the callbacks and their
// callers share plain variables without a lock.
constexpr auto ANSWER_LIMIT = 3s;

// The list is expanded twice, to declare the pointers and to bind them, so the two cannot drift
// apart. A further libpulse call needs its name here.
#define VX_PULSE_FUNCTIONS(X)                                                                           \
    X(pa_mainloop_new) X(pa_mainloop_free) X(pa_mainloop_get_api)                \
    X(pa_mainloop_prepare) X(pa_mainloop_poll) X(pa_mainloop_dispatch) X(pa_context_new)                \
    X(pa_context_unref) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_get_state)          \
    X(pa_context_get_server_info) X(pa_context_get_sink_info_by_name) X(pa_context_get_source_info_list) \
    X(pa_operation_get_state) X(pa_operation_unref) X(pa_stream_new) X(pa_stream_unref)                 \
    X(pa_stream_connect_record) X(pa_stream_disconnect) X(pa_stream_get_state) X(pa_stream_peek)        \
    X(pa_stream_drop) X(pa_usec_to_bytes)

struct TPulse {
// The type comes from the header's own declaration; the leading :: is needed because the member
// has the same name.
#define VX_DECLARE(f) decltype(&::f) f = nullptr;
    VX_PULSE_FUNCTIONS(VX_DECLARE)
#undef VX_DECLARE
    TDynamicLibrary library{"libpulse.so.0"};

    TPulse()
    {
#define VX_BIND(f) library.Bind(f, #f);
        VX_PULSE_FUNCTIONS(VX_BIND)
#undef VX_BIND
    }
};

class TPulseCapture final : public TCaptureBackend {
public:
    // The body runs before the members are destroyed, so the function pointers in pa still exist
    // here.
    ~TPulseCapture() override { Disconnect(); }

    std::string_view Name() const override { return "pulseaudio"; }

    bool Connect() override
    {
        Disconnect();
        if (!pa.library.Loaded()) return false;
        loop = pa.pa_mainloop_new();
        context = pa.pa_context_new(pa.pa_mainloop_get_api(loop), "Vornitrax");
        // NOAUTOSPAWN makes the attempt fail when no server runs, instead of starting one.
        if (!context || pa.pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            Disconnect();
            return false;
        }
        // Connecting has only begun at this point. Turn gives up as soon as the context fails, so
        // a refusal need not take the whole limit.
        if (!Turn([&] { return pa.pa_context_get_state(context) != PA_CONTEXT_READY; }) ||
            pa.pa_context_get_state(context) != PA_CONTEXT_READY) {
            Disconnect();
            return false;
        }
        return true;
    }

    // Takes things down in the reverse of the order they were built: stream, context, loop. The
    // null checks let it run after a half-finished Connect, or twice.
    void Disconnect() override
    {
        Close();
        if (context) {
            pa.pa_context_disconnect(context);
            pa.pa_context_unref(context);
            context = nullptr;
        }
        if (loop) {
            pa.pa_mainloop_free(loop);
            loop = nullptr;
        }
    }

    // Asks three things in turn: the default sink's name, that sink's monitor, and all sources. If
    // one of the first two goes unanswered, monitor stays empty and the list is still made.
    std::vector<TSoundSource> Sources() override
    {
        std::vector<TSoundSource> sources;
        formats.clear();
        if (!Alive()) return sources;
        // The default output's monitor, by the output's name: "@DEFAULT_MONITOR@" is the default
        // source itself, a microphone, on PipeWire's server.
        std::string sink;
        Wait(pa.pa_context_get_server_info(
            context,
            [](pa_context*, const pa_server_info* info, void* userdata) {
                // The info belongs to libpulse and lasts only for the callback, hence the copy.
                if (info && info->default_sink_name) *static_cast<std::string*>(userdata) = info->default_sink_name;
            },
            &sink));
        std::string monitor;
        if (!sink.empty()) {
            Wait(pa.pa_context_get_sink_info_by_name(
                context, sink.c_str(),
                [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
                    // A list callback runs once per entry with eol 0, then once more with a
                    // nonzero eol and no entry, for the end or an error.
                    if (eol == 0 && info && info->monitor_source_name) {
                        *static_cast<std::string*>(userdata) = info->monitor_source_name;
                    }
                },
                &monitor));
        }
        // A lambda that captures nothing can serve as a C callback, so both targets travel through
        // userdata.
        struct TListed {
            TPulseCapture* self;
            std::vector<TSoundSource>* sources;
        } listed{this, &sources};
        Wait(pa.pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                if (eol != 0 || !info || !info->name) return;
                auto& [self, list] = *static_cast<TListed*>(userdata);
                list->push_back({info->name, info->description ? info->description : info->name, false});
                self->formats[info->name] = {static_cast<int>(info->sample_spec.rate), info->sample_spec.channels};
            },
            &listed));
        for (TSoundSource& source : sources) source.isDefault = source.name == monitor;
        return sources;
    }

    // Accepts only names from the last listing, and makes one itself if there is none. format is
    // written on success alone.
    bool Open(const std::string& name, TCaptureFormat& format) override
    {
        Close();
        if (formats.empty()) Sources();
        const auto found = formats.find(name);
        if (!Alive() || found == formats.end()) return false;
        // Floats at the source's own rate and channel count: the server converts nothing.
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(found->second.hertz),
                                  static_cast<std::uint8_t>(found->second.channels)};
        stream = pa.pa_stream_new(context, "Vornitrax listening", &spec, nullptr);
        if (!stream) return false;
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        // The fragment size sets how much sound the server gathers before sending: 10 ms of stereo
        // at 48000 Hz would be 480 frames of 8 bytes, 3840 bytes.
        attr.fragsize = static_cast<std::uint32_t>(pa.pa_usec_to_bytes(CAPTURE_BLOCK_MS * 1000, &spec));
        // Not moved elsewhere when the source goes: the listening thread tells of that and chooses.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // A refused stream also leaves the CREATING state, and Turn then returns true, so READY
        // has to be checked separately.
        if (pa.pa_stream_connect_record(stream, name.c_str(), &attr, flags) < 0 ||
            !Turn([&] { return pa.pa_stream_get_state(stream) == PA_STREAM_CREATING; }) ||
            pa.pa_stream_get_state(stream) != PA_STREAM_READY) {
            Close();
            return false;
        }
        channels = found->second.channels;
        format = {found->second.hertz, channels};
        return true;
    }

    // Appends to frames without clearing it. True with nothing added means no sound came in time;
    // false means the stream or the connection is gone.
    bool Read(std::vector<float>& frames) override
    {
        if (!stream || !Alive()) return false;
        if (!Iterate(CAPTURE_BLOCK_MS * 1000)) return false;
        if (!Alive() || pa.pa_stream_get_state(stream) != PA_STREAM_READY) return false;
        const void* data = nullptr;
        std::size_t bytes = 0;
        // Peek leaves the fragment in the buffer until it is dropped. Zero bytes means an empty
        // buffer, which must not be dropped.
        while (pa.pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            // Rounds down to whole frames: 20 bytes of stereo are 5 floats, of which 4 are kept.
            const std::size_t values = bytes / sizeof(float) / channels * channels;
            // A hole in the stream is silence.
            if (data) {
                const auto* samples = static_cast<const float*>(data);
                frames.insert(frames.end(), samples, samples + values);
            } else {
                frames.insert(frames.end(), values, 0.0f);
            }
            pa.pa_stream_drop(stream);
        }
        return true;
    }

    void Close() override
    {
        if (!stream) return;
        pa.pa_stream_disconnect(stream);
        pa.pa_stream_unref(stream);
        stream = nullptr;
    }

private:
    bool Alive() const { return context && pa.pa_context_get_state(context) == PA_CONTEXT_READY; }

    // One turn of the loop, waiting at most that many microseconds for an event.
    bool Iterate(int microseconds)
    {
        // libpulse requires these three steps in this order; a negative result from one skips the
        // rest.
        return pa.pa_mainloop_prepare(loop, microseconds) >= 0 && pa.pa_mainloop_poll(loop) >= 0 &&
               pa.pa_mainloop_dispatch(loop) >= 0;
    }

    // Turns the loop while busy() holds, for at most ANSWER_LIMIT; false when the server fails.
    template <class TBusy>
    bool Turn(TBusy busy)
    {
        const auto end = std::chrono::steady_clock::now() + ANSWER_LIMIT;
        while (busy()) {
            const pa_context_state_t state = pa.pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
            if (std::chrono::steady_clock::now() > end) return false;
            // The short wait brings the deadline check round again even when no event arrives.
            if (!Iterate(50'000)) return false;
        }
        return true;
    }

    // Reports no outcome: callers look at what the callback left behind. A null operation means
    // the request was not sent.
    void Wait(pa_operation* operation)
    {
        if (!operation) return;
        Turn([&] { return pa.pa_operation_get_state(operation) == PA_OPERATION_RUNNING; });
        pa.pa_operation_unref(operation);
    }

    TPulse pa;
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // Read divides by this; it is set before Open returns true.
    int channels = 0;
    std::map<std::string, TCaptureFormat> formats;  // of the sources listed last
};

}  // namespace

std::unique_ptr<TCaptureBackend> MakePulseCapture()
{
    return std::make_unique<TPulseCapture>();
}
