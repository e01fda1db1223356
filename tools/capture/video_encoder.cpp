#include "video_encoder.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

extern char** environ;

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

void TDescriptor::Reset(int to)
{
    if (fd >= 0) ::close(fd);
    fd = to;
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(encoder->log.get()), STDERR_FILENO);
    // ffmpeg gets the signals' usual handling, whatever this process does with them, in a process
    // group of its own: an interrupt from the terminal reaches this process, which ends ffmpeg.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, usual;
    sigemptyset(&none);
    sigemptyset(&usual);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&usual, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &usual);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> args = FfmpegArguments(ffmpeg, settings, encoder->partial);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int failed = posix_spawn(&encoder->pid, ffmpeg.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        encoder->pid = -1;
        error = "cannot run " + ffmpeg + ": " + std::strerror(failed);
        return nullptr;
    }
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
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
}

std::string TVideoEncoder::Reason(int status) const
{
    std::string text;
    std::rewind(log.get());
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, log.get())) > 0;) text.append(chunk, got);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (!text.empty()) return text.substr(text.find_last_of("\r\n") + 1);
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
