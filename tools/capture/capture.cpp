// vornitrax-capture: the demo rendered frame by frame on a clock of its own, so that pictures
// and sound line up exactly, headless by default.
#include "capture_options.h"
#include "wav_writer.h"

#include "demo/demo.h"
#include "platform/system/app.h"
#include "platform/graphics/gl_driver.h"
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

// The play position of frame n: floor(n * hertz / 50), brought into the music (the analysers
// read it modulo the length anyway) so that long captures never overflow 32 bits.
long long FramePosition(long long n, int hertz)
{
    return n * hertz / FRAME_RATE;
}

int PositionInMusic(long long position, int length)
{
    return static_cast<int>(position % length);
}

bool PrepareOutDir(const std::string& dir, std::string& error)
{
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        error = "cannot make the output folder \"" + dir + "\": " + (ec ? ec.message() : "not a folder");
        return false;
    }
    const std::string probe = (fs::path(dir) / ".vornitrax-write-test").string();
    std::FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) {
        error = "cannot write into the output folder \"" + dir + "\": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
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
            out.push_back(std::int16_t(music.samples[at] | (music.samples[at + 1] << 8)));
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
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-loglevel", "error", "-y", "-framerate", "50",
                                     "-i", frames, "-i", audio, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                     "-r", "50", "-c:a", "aac", "-b:a", "192k", "-shortest", options.videoFile};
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

int Capture(const TCaptureOptions& options)
{
    std::string error;
    if (options.write && !PrepareOutDir(options.outDir, error)) {
        ShowError("vornitrax-capture: " + error);
        return 1;
    }

    TDemo demo;
    TDemoOptions demoOptions;
    demoOptions.playMusic = false;
    demoOptions.paceWithTimer = false;
    if (!demo.Startup(demoOptions, error)) {
        ShowError("vornitrax-capture: " + error);
        return 1;
    }

    const TAudioSample& music = *demo.musicSample;
    const long long total = options.startFrame + options.frames;
    const bool terminal = ::isatty(STDERR_FILENO);
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    const auto started = Clock::now();
    auto lastShown = started;

    for (long long n = 0; n < total; ++n) {
        demo.Frame(PositionInMusic(FramePosition(n, music.hertz), music.length));
        if (n < options.startFrame) continue;
        if (!ReadBackRGB(rgb, width, height)) {
            ShowError("vornitrax-capture: cannot read the frame back from OpenGL");
            return 1;
        }
        if (options.write && !SavePNGRGB(FramePath(options.outDir, n - options.startFrame), rgb.data(), width,
                                         height, &error)) {
            ShowError("vornitrax-capture: cannot write \"" + FramePath(options.outDir, n - options.startFrame) +
                      "\": " + error);
            return 1;
        }
        const auto now = Clock::now();
        if (terminal && now - lastShown > std::chrono::milliseconds(250)) {
            ShowProgress(n + 1, total, std::chrono::duration<double>(now - started).count());
            lastShown = now;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (terminal) std::fprintf(stderr, "\r%60s\r", "");
    std::fprintf(stderr, "%lld frames in %.2f s (%.1f fps)\n", total, seconds, seconds > 0 ? total / seconds : 0.0);

    if (!options.write) return 0;
    const std::vector<std::int16_t> sound =
        MusicSpan(music, FramePosition(options.startFrame, music.hertz), FramePosition(total, music.hertz));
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
