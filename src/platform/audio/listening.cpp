#include "platform/audio/listening.h"

#include "platform/audio/capture_backend.h"
#include "platform/audio/resampler.h"
#include "platform/audio/ring_sample.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr auto RETRY_INTERVAL = 1s;
// A source that sends nothing for this long, as a suspended sink's monitor does, counts as silent
// from then on, so that the logo comes to rest instead of standing on the last sound heard.
constexpr auto QUIET_LIMIT = 100ms;

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

std::string SourceList(const std::vector<TSoundSource>& sources)
{
    if (sources.empty()) return "there are none";
    std::string list = "there are:";
    for (const TSoundSource& source : sources) list += "\n  " + source.name + "  " + source.description;
    return list;
}

const TSoundSource* Find(const std::vector<TSoundSource>& sources, const std::string& name)
{
    const auto found = std::find_if(sources.begin(), sources.end(), [&](const TSoundSource& s) {
        return name.empty() ? s.isDefault : s.name == name;
    });
    return found == sources.end() ? nullptr : &*found;
}

// The first backend that answers with a default output's monitor, else the first that answers
// at all; SDL_AUDIODRIVER, when it names one of them, leaves only that one. None: error names
// those asked.
std::unique_ptr<TCaptureBackend> ConnectBackend(std::vector<TSoundSource>& sources, std::string& error)
{
    const char* named = std::getenv("SDL_AUDIODRIVER");
    const std::string_view only = named ? named : "";
    std::unique_ptr<TCaptureBackend> fallback;
    std::vector<TSoundSource> fallbackSources;
    std::string asked;
    for (std::unique_ptr<TCaptureBackend>& backend : MakeCaptureBackends()) {
        if (!only.empty() && backend->Name() != only) continue;
        asked += (asked.empty() ? "" : ", ") + std::string(backend->Name());
        if (!backend->Connect()) continue;
        std::vector<TSoundSource> listed = backend->Sources();
        if (Find(listed, {})) {
            sources = std::move(listed);
            return std::move(backend);
        }
        if (!fallback && !listed.empty()) {
            fallback = std::move(backend);
            fallbackSources = std::move(listed);
        }
    }
    sources = std::move(fallbackSources);
    if (!fallback) error = "no sound server to listen to answers (asked: " + (asked.empty() ? "none" : asked) + ")";
    return fallback;
}

}  // namespace

// Brings captured frames to the ring's form, 44100 Hz stereo 16-bit, and writes them on.
// Listening thread only.
class TListenWriter {
public:
    TRingSample ring{TListening::RING_FRAMES};
    long long frames = 0;  // stream frames written

    void Format(const TCaptureFormat& format)
    {
        channels = format.channels;
        resampler = std::make_unique<TResampler>(2, format.hertz, TRingSample::HERTZ);
    }

    void Write(std::span<const float> captured)
    {
        ToStereo(captured, channels, stereo);
        resampled.clear();
        resampler->Process(stereo, resampled);
        pcm.resize(resampled.size());
        std::transform(resampled.begin(), resampled.end(), pcm.begin(), [](float value) {
            return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
        });
        ring.Write(frames, pcm);
        frames += static_cast<long long>(pcm.size() / 2);
    }

    // Silence in real time from since on, past what has been written of it already.
    void SilenceSince(TClock::time_point since, long long& done)
    {
        const auto due = static_cast<long long>(std::chrono::duration<double>(TClock::now() - since).count() *
                                                TRingSample::HERTZ);
        // Past a whole ring, more silence changes nothing.
        const long long count = std::min<long long>(due - done, ring.Length());
        if (count <= 0) return;
        ring.Silence(frames, count);
        frames += count;
        done = due;
    }

private:
    int channels = 2;
    std::unique_ptr<TResampler> resampler;
    std::vector<float> stereo;
    std::vector<float> resampled;
    std::vector<std::int16_t> pcm;
};

std::vector<TSoundSource> ListSoundSources(std::string& error)
{
    std::vector<TSoundSource> sources;
    ConnectBackend(sources, error);
    return sources;
}

std::unique_ptr<TListening> TListening::Start(const std::string& name, std::string& error)
{
    std::unique_ptr<TListening> listening(new TListening);
    std::vector<TSoundSource> sources;
    listening->backend = ConnectBackend(sources, error);
    if (!listening->backend) return nullptr;
    const TSoundSource* source = Find(sources, name);
    if (!source) {
        error = name.empty() ? "the sound server has no default output to listen to; " + SourceList(sources)
                             : "no sound source " + Quoted(name) + "; " + SourceList(sources);
        return nullptr;
    }
    TCaptureFormat format;
    if (!listening->backend->Open(source->name, format)) {
        return error = "cannot listen to " + Quoted(source->name) + " (" + source->description + ")", nullptr;
    }
    listening->writer = std::make_unique<TListenWriter>();
    listening->writer->Format(format);
    listening->wanted = name;
    listening->source = source->name;
    listening->description = source->description;
    listening->thread = std::thread([raw = listening.get()] { raw->Run(); });
    return listening;
}

TListening::~TListening()
{
    stopping.store(true, std::memory_order_release);
    if (thread.joinable()) thread.join();
}

std::shared_ptr<const TAudioSample> TListening::Sample() const
{
    return writer->ring.Sample();
}

int TListening::WindowStart(int frames) const
{
    return writer->ring.Slot(Newest() - frames);
}

void TListening::Run()
{
    bool open = true;
    std::vector<float> captured;
    // Since when silence stands in for sound, and how much of it has been written.
    std::optional<TClock::time_point> silentSince;
    long long silenceDone = 0;
    auto lastHeard = TClock::now();
    auto nextAttempt = TClock::now();
    const auto beSilent = [&] {
        if (!silentSince) {
            silentSince = TClock::now();
            silenceDone = 0;
        }
        writer->SilenceSince(*silentSince, silenceDone);
        written.store(writer->frames, std::memory_order_release);
    };
    // Opens the source wanted, else the default output's monitor, telling when that stands in
    // for the one listened to before: true once it listens.
    const auto listen = [&](const std::vector<TSoundSource>& sources) {
        const TSoundSource* chosen = Find(sources, wanted);
        if (!chosen && !wanted.empty()) chosen = Find(sources, {});
        TCaptureFormat format;
        if (!chosen || !backend->Open(chosen->name, format)) return false;
        if (chosen->name != source) {
            std::fprintf(stderr, "Listening: %s is gone; listening to the default output's monitor, %s\n",
                         Quoted(source).c_str(), Quoted(chosen->name).c_str());
        }
        if (chosen->name != wanted) wanted.clear();
        writer->Format(format);
        source = chosen->name;
        lastHeard = TClock::now();
        return true;
    };

    while (!stopping.load(std::memory_order_acquire)) {
        if (!open) {
            beSilent();
            if (TClock::now() < nextAttempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(CAPTURE_BLOCK_MS));
                continue;
            }
            nextAttempt = TClock::now() + RETRY_INTERVAL;
            if (!backend->Connect() || !listen(backend->Sources())) {
                backend->Disconnect();
                continue;
            }
            open = true;
            std::fprintf(stderr, "Listening: the sound server is back; listening to %s\n", Quoted(source).c_str());
            continue;
        }
        captured.clear();
        if (!backend->Read(captured)) {
            backend->Close();
            // While the server still answers, only the source has gone.
            if (listen(backend->Sources())) continue;
            std::fputs("Listening: the sound server is gone; the logo rests until it is back\n", stderr);
            backend->Disconnect();
            open = false;
            silentSince.reset();
            nextAttempt = TClock::now() + RETRY_INTERVAL;
            continue;
        }
        if (!captured.empty()) {
            writer->Write(captured);
            written.store(writer->frames, std::memory_order_release);
            lastHeard = TClock::now();
            silentSince.reset();
        } else if (TClock::now() - lastHeard > QUIET_LIMIT) {
            beSilent();
        }
    }
    // The connection ends on the thread that used it last.
    backend->Disconnect();
}
