// vornitrax-capture: the demo rendered frame by frame on a clock of its own, so that pictures
// and sound line up exactly, headless by default.
#include "capture_options.h"
#include "wav_writer.h"

#include "demo/demo.h"
#include "platform/audio/audio_sample.h"
#include "platform/system/app.h"
#include "platform/system/paths.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/gles2_driver.h"
#include "platform/graphics/image_writer.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool PrepareOutDir(const std::string& dir, std::string& error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        error = "cannot make the output folder \"" + dir + "\": " + (ec ? ec.message() : "not a folder");
        return false;
    }
    const std::string probe = (fs::path(dir) / ".vornitrax-write-test").string();
    if (!TFileHandle(std::fopen(probe.c_str(), "wb"))) {
        error = "cannot write into the output folder \"" + dir + "\": " + std::strerror(errno);
        return false;
    }
    fs::remove(probe, ec);
    return true;
}

std::string FramePath(const std::string& dir, long long index)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06lld.png", index);
    return (fs::path(dir) / name).string();
}

// The music from position `from` to `to` (frames since the start), wrapping around the loop.
std::vector<std::int16_t> MusicSpan(const TAudioSample& music, long long from, long long to)
{
    const int channels = ChannelsPerFrame(music.format);
    std::vector<std::int16_t> out;
    out.reserve(std::size_t(to - from) * channels);
    for (long long p = from; p < to; ++p) {
        const std::size_t frame = std::size_t(p % music.length);
        for (int c = 0; c < channels; ++c) {
            const std::size_t at = (frame * channels + c) * 2;
            out.push_back(Pcm16LE(&music.samples[at]));
        }
    }
    return out;
}

std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string dirs = path;
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return {};
}

// Runs ffmpeg directly (no shell), so paths with any characters are passed unchanged.
bool MuxVideo(const TCaptureOptions& options, std::string& error)
{
    const std::string ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg.empty()) {
        error = "ffmpeg was not found on PATH, so no video was made; the frames and audio.wav are in \"" +
                options.outDir + "\"";
        return false;
    }
    const std::string frames = (fs::path(options.outDir) / "frame_%06d.png").string();
    const std::string audio = (fs::path(options.outDir) / "audio.wav").string();
    const std::string rate = std::to_string(FRAME_RATE);
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-framerate", rate,
                                     "-i", frames, "-i", audio, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                     "-r", rate, "-c:a", "aac", "-b:a", "192k", "-shortest", options.videoFile};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, ffmpeg.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        error = "cannot run ffmpeg: " + std::string(std::strerror(errno));
        return false;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg failed to make \"" + options.videoFile + "\"";
        return false;
    }
    return true;
}

void ShowProgress(long long done, long long total, double seconds)
{
    const double fps = seconds > 0 ? done / seconds : 0.0;
    const double left = fps > 0 ? (total - done) / fps : 0.0;
    std::fprintf(stderr, "\r%lld/%lld frames  %.1f fps  %.0f s left   ", done, total, fps, left);
    std::fflush(stderr);
}

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Rate(long long frames, double seconds)
{
    return seconds > 0 ? frames / seconds : 0.0;
}

// The first frame whose play position lies past the music's first loop.
long long LoopEndFrame(const TAudioSample& music)
{
    return (static_cast<long long>(music.length) * FRAME_RATE + music.hertz - 1) / music.hertz;
}

bool RenderFrames(TDemo& demo, const TCaptureOptions& options, long long first, long long count)
{
    const TAudioSample& music = *demo.musicSample;
    const bool terminal = ::isatty(STDERR_FILENO);
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    std::string error;
    const auto started = Clock::now();
    auto lastShown = started;
    for (long long i = 0; i < count; ++i) {
        demo.Frame(ClockPlayPosition(first + i, music));
        if (!ReadBackRGB(rgb, width, height)) {
            ShowError("vornitrax-capture: cannot read the frame back from OpenGL");
            return false;
        }
        if (options.write && !SavePNGRGB(FramePath(options.outDir, i), rgb.data(), width, height, &error)) {
            ShowError("vornitrax-capture: cannot write \"" + FramePath(options.outDir, i) + "\": " + error);
            return false;
        }
        const auto now = Clock::now();
        if (terminal && now - lastShown > std::chrono::milliseconds(250)) {
            ShowProgress(i + 1, count, std::chrono::duration<double>(now - started).count());
            lastShown = now;
        }
    }
    if (terminal) std::fprintf(stderr, "\r%60s\r", "");
    return true;
}

int Capture(const TCaptureOptions& options)
{
    std::string error;
    TDemo demo;
    TDemoOptions demoOptions;
    demoOptions.playMusic = false;
    demoOptions.paceWithTimer = false;
    if (options.renderer == "gles2") demoOptions.graphicsDriver = &GLES2Draw2DDriver();
    if (!demo.Startup(demoOptions, error)) {
        ShowError("vornitrax-capture: " + error);
        return 1;
    }

    const TAudioSample& music = *demo.musicSample;
    long long count = options.frames;
    if (options.wholeLoop) {
        const long long loopEnd = LoopEndFrame(music);
        if (options.startFrame >= loopEnd) {
            std::fprintf(stderr, "vornitrax-capture: --frames loop needs a start frame inside the loop, 0 to %lld\n%s",
                         loopEnd - 1, CAPTURE_USAGE);
            return 2;
        }
        count = loopEnd - options.startFrame;
    }
    if (options.write && !PrepareOutDir(options.outDir, error)) {
        ShowError("vornitrax-capture: " + error);
        return 1;
    }

    const auto seekStarted = Clock::now();
    demo.SeekOnClock(options.startFrame);
    const double seekSeconds = SecondsSince(seekStarted);
    const auto renderStarted = Clock::now();
    if (!RenderFrames(demo, options, options.startFrame, count)) return 1;
    const double renderSeconds = SecondsSince(renderStarted);
    std::fprintf(stderr, "seeked %lld frames in %.2f s (%.0f fps); %s %lld frames in %.2f s (%.1f fps)\n",
                 options.startFrame, seekSeconds, Rate(options.startFrame, seekSeconds),
                 options.write ? "wrote" : "rendered", count, renderSeconds, Rate(count, renderSeconds));

    if (!options.write) return 0;
    const long long total = options.startFrame + count;
    const std::vector<std::int16_t> sound =
        MusicSpan(music, ClockPosition(options.startFrame, music.hertz), ClockPosition(total, music.hertz));
    if (!WriteWav16((fs::path(options.outDir) / "audio.wav").string(), sound, ChannelsPerFrame(music.format),
                    music.hertz, error)) {
        ShowError("vornitrax-capture: " + error);
        return 1;
    }
    if (!options.videoFile.empty() && !MuxVideo(options, error)) {
        ShowError("vornitrax-capture: " + error);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto options = ParseCaptureOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "vornitrax-capture: %s\n%s", error.c_str(), CAPTURE_USAGE);
        return 2;
    }
    if (options->help) {
        std::fputs(CAPTURE_USAGE, stdout);
        return 0;
    }
    // Headless unless the caller picked a video driver, such as x11 under a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const int status = Capture(*options);
    CloseGraphics();
    return status;
}
