#include "video_encoder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The slowest x264 preset that, beside the renderer on two cores, still exports faster than the
// music plays.
constexpr const char* PRESET = "veryfast";
// Keeps the letters' and tiles' hard edges free of ringing without bloating flat areas.
constexpr const char* QUALITY = "18";

// Sites assume BT.709 for HD sizes and BT.601 below unless told, so the matrix is chosen and
// written into the file. The box filter makes each chroma sample the mean of the pixels it covers.
std::string VideoFilter(int scale)
{
    const std::string convert = "scale=out_color_matrix=bt709:out_range=tv:flags=area";
    if (scale == 1) return convert;
    const std::string factor = std::to_string(scale);
    return "scale=iw*" + factor + ":ih*" + factor + ":flags=neighbor," + convert;
}

std::vector<std::string> FfmpegArguments(const std::string& ffmpeg, const TVideoSettings& settings,
                                         const std::string& partial)
{
    const std::string size = std::to_string(settings.width) + "x" + std::to_string(settings.height);
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size,
                                     "-framerate", std::to_string(settings.frameRate), "-i", "pipe:0",
                                     "-f", "wav", "-i", settings.sound};
    for (std::string& arg : VideoEncodingArguments(settings.scale)) args.push_back(std::move(arg));
    args.push_back(partial);
    return args;
}

}  // namespace

std::vector<std::string> VideoEncodingArguments(int scale)
{
    return {"-vf", VideoFilter(scale),
            "-c:v", "libx264", "-preset", PRESET, "-crf", QUALITY, "-pix_fmt", "yuv420p",
            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
            "-c:a", "aac", "-b:a", "192k", "-ar", "44100", "-ac", "2",
            "-movflags", "+faststart", "-f", "mp4"};
}

std::unique_ptr<TVideoEncoder> TVideoEncoder::Start(const std::string& ffmpeg, const TVideoSettings& settings,
                                                    std::string& error)
{
    std::unique_ptr<TVideoEncoder> encoder(new TVideoEncoder);
    encoder->file = settings.file;
    encoder->partial = settings.file + ".partial";
    // Made here, so that a folder that takes no file is named before anything is rendered.
    if (!TFileHandle(std::fopen(encoder->partial.c_str(), "wb"))) {
        error = "cannot write the video \"" + settings.file + "\": " + std::strerror(errno);
        return nullptr;
    }
    encoder->log.reset(std::tmpfile());
    int ends[2];
    if (!encoder->log || ::pipe2(ends, O_CLOEXEC) != 0) {
        error = "cannot start ffmpeg: " + std::string(std::strerror(errno));
        return nullptr;
    }
    TDescriptor input(ends[0]);
    encoder->frames.Reset(ends[1]);
    ::fcntl(::fileno(encoder->log.get()), F_SETFD, FD_CLOEXEC);

    encoder->pid = SpawnProcess(FfmpegArguments(ffmpeg, settings, encoder->partial), input.Get(), -1,
                                ::fileno(encoder->log.get()), error);
    if (encoder->pid < 0) return nullptr;
    return encoder;
}

TVideoEncoder::~TVideoEncoder()
{
    if (pid > 0) {
        frames.Reset();
        ::kill(pid, SIGTERM);
        Wait();
    }
    if (!named) {
        std::error_code ec;
        fs::remove(partial, ec);
    }
}

int TVideoEncoder::Wait()
{
    const int status = WaitForProcess(pid);
    pid = -1;
    return status;
}

std::string TVideoEncoder::Reason(int status) const
{
    if (std::string line = LastLineOf(log.get()); !line.empty()) return line;
    if (WIFSIGNALED(status)) return std::string("ffmpeg was ended by signal ") + strsignal(WTERMSIG(status));
    if (WEXITSTATUS(status) == 0) return "ffmpeg ended before it had all the frames";
    return "ffmpeg ended with exit code " + std::to_string(WEXITSTATUS(status));
}

bool TVideoEncoder::Write(std::span<const unsigned char> rgb, std::string& error)
{
    while (!rgb.empty()) {
        const ssize_t written = ::write(frames.Get(), rgb.data(), rgb.size());
        if (written >= 0) {
            rgb = rgb.subspan(std::size_t(written));
        } else if (errno != EINTR) {
            const int cause = errno;
            frames.Reset();
            const int status = Wait();
            error = "ffmpeg failed to make \"" + file + "\": " +
                    (cause == EPIPE ? Reason(status) : std::string(std::strerror(cause)));
            return false;
        }
    }
    return true;
}

bool TVideoEncoder::Finish(std::string& error)
{
    frames.Reset();
    const int status = Wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg failed to make \"" + file + "\": " + Reason(status);
        return false;
    }
    std::error_code ec;
    fs::rename(partial, file, ec);
    if (ec) {
        error = "cannot name the video \"" + file + "\": " + ec.message();
        return false;
    }
    named = true;
    return true;
}
