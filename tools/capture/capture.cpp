// vornitrax-capture: the demo rendered frame by frame on a clock of its own, so that pictures
// and sound line up exactly, headless by default.
#include "capture_options.h"
#include "music_video.h"
#include "video_encoder.h"
#include "wav_writer.h"

#include "demo/demo.h"
#include "demo/track_credits.h"
#include "platform/audio/audio_sample.h"
#include "platform/system/app.h"
#include "platform/system/options.h"
#include "platform/system/paths.h"
#include "platform/system/process.h"
#include "platform/system/signals.h"
#include "platform/graphics/frame_size.h"
#include "platform/graphics/gl_driver.h"
#include "platform/graphics/gles2_driver.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/image_writer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Rate(long long frames, double seconds)
{
    return seconds > 0 ? frames / seconds : 0.0;
}

// A time as minutes and seconds, "3:07.42".
std::string MinutesAndSeconds(double seconds)
{
    const long long minutes = static_cast<long long>(seconds / 60);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%05.2f", minutes, seconds - 60.0 * minutes);
    return text;
}

// The first frame whose play position lies past the music's first loop.
long long LoopEndFrame(const TAudioSample& music)
{
    return (static_cast<long long>(music.length) * FRAME_RATE + music.hertz - 1) / music.hertz;
}

// The first line of a capture of the music once: how long that is.
void SayLength(const std::string& what, const TAudioSample& music)
{
    const long long frames = LoopEndFrame(music);
    std::fprintf(stderr, "vornitrax-capture: %s lasts %s: %lld frames\n", what.c_str(),
                 MinutesAndSeconds(double(music.length) / music.hertz).c_str(), frames);
}

// How far the frames are: on a terminal one line redrawn in place, otherwise one line per tenth.
class TProgress {
public:
    explicit TProgress(long long total) : total(total), terminal(::isatty(STDERR_FILENO)) {}
    ~TProgress()
    {
        if (terminal) std::fprintf(stderr, "\r%60s\r", "");
    }
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;

    void Done(long long done)
    {
        const auto now = Clock::now();
        if (terminal) {
            if (now - lastShown < std::chrono::milliseconds(250)) return;
            lastShown = now;
        } else {
            const long long tenth = done * 10 / total;
            if (tenth == tenthsShown || done == total) return;
            tenthsShown = tenth;
        }
        const double fps = Rate(done, std::chrono::duration<double>(now - started).count());
        const double left = fps > 0 ? (total - done) / fps : 0.0;
        std::fprintf(stderr, "%s%lld/%lld frames (%s of %s)  %.1f fps  %.0f s left%s", terminal ? "\r" : "", done,
                     total, MinutesAndSeconds(double(done) / FRAME_RATE).c_str(),
                     MinutesAndSeconds(double(total) / FRAME_RATE).c_str(), fps, left,
                     terminal ? "   " : "\n");
        std::fflush(stderr);
    }

private:
    long long total;
    bool terminal;
    Clock::time_point started = Clock::now();
    Clock::time_point lastShown = started;
    long long tenthsShown = 0;
};

// A name in the temporary folder, removed with its owner.
class TTemporaryFile {
public:
    TTemporaryFile() = default;
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;
    ~TTemporaryFile()
    {
        std::error_code ec;
        if (!path.empty()) fs::remove(path, ec);
    }

    bool Make(std::string& error)
    {
        std::error_code ec;
        std::string name = (fs::temp_directory_path(ec) / "vornitrax-capture-XXXXXX").string();
        if (ec || TDescriptor(::mkstemp(name.data())).Get() < 0) {
            error = "cannot make a file in the temporary folder: " +
                    (ec ? ec.message() : std::string(std::strerror(errno)));
            return false;
        }
        path = name;
        return true;
    }

    std::string path;
};

// Renders, writes and encodes the frames; false with error set on a failure, and with error
// empty when interrupted, which has already been said.
bool RenderFrames(TDemo& demo, const TCaptureOptions& options, long long first, long long count,
                  TVideoEncoder* video, std::string& error)
{
    const TAudioSample& music = *demo.musicSample;
    const bool pngs = options.write && !options.outDir.empty();
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    TProgress progress(count);
    for (long long i = 0; i < count; ++i) {
        if (StopRequested()) {
            // Asked for by the user, so no message box.
            std::fputs(video ? "vornitrax-capture: interrupted, so no video was made\n" : "vornitrax-capture: interrupted\n",
                       stderr);
            return false;
        }
        demo.Frame(ClockPlayPosition(first + i, music));
        if (!ReadBackRGB(rgb, width, height)) return error = "cannot read the frame back from OpenGL", false;
        std::string reason;
        if (pngs && !SavePNGRGB(FramePath(options.outDir, i), rgb.data(), width, height, &reason)) {
            return error = "cannot write \"" + FramePath(options.outDir, i) + "\": " + reason, false;
        }
        if (video && (width != FRAME_WIDTH || height != FRAME_HEIGHT)) {
            return error = "the frame read back is " + std::to_string(width) + " x " + std::to_string(height) +
                           ", not " + std::to_string(FRAME_WIDTH) + " x " + std::to_string(FRAME_HEIGHT),
                   false;
        }
        if (video && !video->Write(rgb, error)) return false;
        progress.Done(i + 1);
    }
    return true;
}

// Decodes the track of --music for the demo, and unless --credits gives the line, names it in the
// credits; all before anything is made or drawn. False with error set when it cannot be decoded.
bool UseTrack(const TCaptureOptions& options, TDemoOptions& demoOptions, std::string& error)
{
    TTrack track;
    if (!LoadTrack(options.musicFile, ANALYSIS_WINDOW, track, error)) return false;
    demoOptions.music = track.sample;
    if (options.wholeLoop) SayLength("\"" + options.musicFile + "\"", *track.sample);
    if (!options.credits.empty()) return true;
    demoOptions.credits = TrackCredits(track.name, 1);
    std::fprintf(stderr, "vornitrax-capture: the credits name the music \"%s\"\n", track.name.c_str());
    return true;
}

// The capture's exit status: 0 done; 1 failed, with error saying why (empty when that has been
// said already); 2 a usage error, with error saying which.
int Capture(const TCaptureOptions& options, std::string& error)
{
    const bool makeVideo = !options.videoFile.empty();
    const bool pngs = options.write && !options.outDir.empty();
    const std::string ffmpeg = makeVideo ? FindOnPath("ffmpeg") : std::string();
    if (makeVideo && ffmpeg.empty()) {
        error = "ffmpeg is not on PATH, so no video can be made (scripts/install-deps installs it)";
        return 1;
    }
    // A capture stopped half-way still ends ffmpeg and removes the partial files: the signal is
    // noted before the next frame and ends the process once all is cleaned up. SDL's own handlers
    // would only queue a quit event, which a capture never reads. A pipe whose reader has gone
    // fails the write instead of ending the process.
    CatchStopSignals();

    TDemoOptions demoOptions = TDemoOptions::Headless(options.renderer == "gles2" ? &GLES2Draw2DDriver() : nullptr);
    const bool track = !options.musicFile.empty();
    if (track && !UseTrack(options, demoOptions, error)) return 1;
    if (!options.credits.empty()) demoOptions.credits = GivenCredits(options.credits);

    TDemo demo;
    if (!demo.Startup(demoOptions, error)) return 1;

    const TAudioSample& music = *demo.musicSample;
    if (options.wholeLoop && !track) SayLength("the demo's music", music);
    long long count = options.frames;
    if (options.wholeLoop) {
        const long long loopEnd = LoopEndFrame(music);
        if (options.startFrame >= loopEnd) {
            error = "--frames loop needs a start frame inside the music, 0 to " + std::to_string(loopEnd - 1);
            return 2;
        }
        count = loopEnd - options.startFrame;
    }
    if (pngs && !PrepareOutDir(options.outDir, error)) return 1;

    // The sound is known before any frame is drawn, so it is written first, for ffmpeg to read
    // beside the frames.
    TTemporaryFile soundForVideo;
    std::string soundFile;
    if (pngs) {
        soundFile = (fs::path(options.outDir) / "audio.wav").string();
    } else if (makeVideo) {
        if (!soundForVideo.Make(error)) return 1;
        soundFile = soundForVideo.path;
    }
    if (!soundFile.empty()) {
        // The demo's music goes on into its next loop; a track played once ends with its last sample.
        long long soundEnd = ClockPosition(options.startFrame + count, music.hertz);
        if (track && options.wholeLoop) soundEnd = std::min(soundEnd, static_cast<long long>(music.length));
        const std::vector<std::int16_t> sound =
            MusicSpan(music, ClockPosition(options.startFrame, music.hertz), soundEnd);
        if (!WriteWav16(soundFile, sound, ChannelsPerFrame(music.format), music.hertz, error)) return 1;
    }
    std::unique_ptr<TVideoEncoder> video;
    if (makeVideo) {
        video = TVideoEncoder::Start(
            ffmpeg, {options.videoFile, soundFile, FRAME_WIDTH, FRAME_HEIGHT, FRAME_RATE, options.videoScale},
            error);
        if (!video) return 1;
    }

    const auto seekStarted = Clock::now();
    demo.SeekOnClock(options.startFrame);
    const double seekSeconds = SecondsSince(seekStarted);
    const auto renderStarted = Clock::now();
    if (!RenderFrames(demo, options, options.startFrame, count, video.get(), error)) return 1;
    if (video && !video->Finish(error)) return 1;
    const double renderSeconds = SecondsSince(renderStarted);
    std::fprintf(stderr, "seeked %lld frames in %.2f s (%.0f fps); %s %lld frames in %.2f s (%.1f fps)\n",
                 options.startFrame, seekSeconds, Rate(options.startFrame, seekSeconds),
                 makeVideo ? "encoded" : options.write ? "wrote" : "rendered", count, renderSeconds,
                 Rate(count, renderSeconds));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    SetUpProcess();
    std::string error;
    const auto options = ParseCaptureOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    int status = 2;
    if (options && (options->help || options->version)) {
        std::fputs(options->help ? CAPTURE_USAGE : (VersionLine("vornitrax-capture") + "\n").c_str(), stdout);
        return 0;
    }
    if (options && options->printEncoding) {
        for (const std::string& arg : VideoEncodingArguments(options->videoScale)) std::puts(arg.c_str());
        return 0;
    }
    if (options) {
        // Headless unless the caller picked a video driver, such as x11 under a display.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        status = Capture(*options, error);
        CloseGraphics();
    }
    if (status == 2) {
        std::fprintf(stderr, "vornitrax-capture: %s\n%s", error.c_str(), CAPTURE_USAGE);
    } else if (status != 0 && !error.empty()) {
        ShowError("vornitrax-capture: " + error);
    }
    if (StopRequested()) {
        std::signal(StopSignal(), SIG_DFL);
        std::raise(StopSignal());
    }
    return status;
}
