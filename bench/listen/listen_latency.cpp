// How late listening hears: a click train played into a private PulseAudio's null sink, the time
// each click reaches the sink (its monitor read by parec at a 1 ms latency) against the time the
// analysis, reading the newest window as the demo does, first finds it. The demo draws within a
// frame of that, 20 ms at 50 Hz.
//
//   listen_latency [CLICKS]   (default 20; skips with a line when PulseAudio is not installed)
#include "analysis/freq_amps.h"
#include "platform/audio/listening.h"
#include "support/sound_server.h"
#include "support/track_files.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <stdio.h>

namespace {

using namespace vxtest;

constexpr double CLICK_SECONDS = 0.02;
constexpr double PERIOD_SECONDS = 0.5;
constexpr int WINDOW = 1024;
// Far above the analysis of silence (0) and far below a click's.
constexpr float HEARD = 0.02f;

}  // namespace

int main(int argc, char** argv)
{
    const int clicks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    if (const std::string missing = TSoundServer::Missing(TServer::PULSEAUDIO); !missing.empty()) {
        std::printf("listen_latency: skipped, %s is not installed\n", missing.c_str());
        return 0;
    }
    TSoundServer sound(TServer::PULSEAUDIO);
    if (!sound.Start()) {
        std::fprintf(stderr, "listen_latency: the sound server did not start\n%s", sound.Log().c_str());
        return 1;
    }
    // This process and parec reach the private server alone.
    for (const std::string& variable : sound.Env()) {
        const std::size_t equals = variable.find('=');
        setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
    }
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);

    std::string error;
    const std::unique_ptr<TListening> listening = TListening::Start("", error);
    if (!listening) {
        std::fprintf(stderr, "listen_latency: %s\n", error.c_str());
        return 1;
    }
    std::vector<int> bands;
    for (int i = 0; i < 44; ++i) bands.push_back(50 + 20 * i);
    TFreqAmps analyser;
    analyser.Init(listening->Sample(), 0, bands, WINDOW);

    // The reference: when each click reached the sink.
    std::mutex mutex;
    std::vector<TClock::time_point> reached;
    std::atomic<bool> done{false};
    std::thread reference([&] {
        FILE* pipe = popen("parec -d vxnull.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=1",
                           "r");
        if (!pipe) return;
        std::int16_t frame[2];
        auto last = TClock::now() - 1s;
        while (!done && std::fread(frame, sizeof frame, 1, pipe) == 1) {
            if (std::abs(frame[0]) < 3000) continue;
            const auto now = TClock::now();
            if (now - last > 200ms) {
                const std::lock_guard lock(mutex);
                reached.push_back(now);
            }
            last = now;
        }
        pclose(pipe);
    });

    const std::string track = ScratchDir("listen_latency") + "/clicks.wav";
    const TSignal tone = Sine(450.0, 0.6);
    WriteTrack(track, {TTrackFormat::WAV, 44100, 2, clicks * PERIOD_SECONDS + 0.5}, [&](int channel, double t) {
        return t >= 0.25 && std::fmod(t - 0.25, PERIOD_SECONDS) < CLICK_SECONDS ? tone(channel, t) : 0.0;
    });
    const std::unique_ptr<TChild> player = sound.Play(track);

    std::vector<TClock::time_point> heard;
    auto last = TClock::now() - 1s;
    for (const auto end = TClock::now() + std::chrono::duration<double>(clicks * PERIOD_SECONDS + 2.0);
         TClock::now() < end;) {
        analyser.Update(listening->WindowStart(WINDOW));
        const auto now = TClock::now();
        if (analyser.peakamp > HEARD) {
            if (now - last > 200ms) heard.push_back(now);
            last = now;
        }
        std::this_thread::sleep_for(1ms);
    }
    done = true;
    player->ExitOrKill(1s);
    sound.Kill();
    reference.join();

    // Each click heard, against the nearest time a click reached the sink: under load the
    // reference itself may be read late, which shows as a latency below zero.
    std::vector<double> latencies;
    for (const auto& h : heard) {
        double nearest = 1e9;
        for (const auto& r : reached) {
            const double ms = std::chrono::duration<double, std::milli>(h - r).count();
            if (std::abs(ms) < std::abs(nearest)) nearest = ms;
        }
        if (std::abs(nearest) < PERIOD_SECONDS * 500) latencies.push_back(nearest);
    }
    if (latencies.empty()) {
        std::fprintf(stderr, "listen_latency: no click heard (%zu reached the sink)\n", reached.size());
        return 1;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("clicks: %zu reached the sink, %zu heard\n", reached.size(), heard.size());
    std::printf("sink to analysis: median %.1f ms, max %.1f ms; with a frame at 50 Hz at most %.1f ms\n",
                latencies[latencies.size() / 2], latencies.back(), latencies.back() + 20.0);
    return 0;
}
