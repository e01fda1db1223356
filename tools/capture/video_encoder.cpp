#include "video_encoder.h"

#include "wav_writer.h"

#include "platform/system/signals.h"

#include <fcntl.h>
#include <poll.h>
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
    // The sound's header says all there is to know, so ffmpeg reads no further into it before it
    // starts (it still looks 64 kB into it for a coded stream in disguise).
    std::vector<std::string> args = {ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size,
                                     "-framerate", std::to_string(settings.frameRate), "-i", "pipe:0",
                                     "-probesize", "32", "-analyzeduration", "0", "-f", "wav", "-i", "pipe:3"};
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
    int ends[2], soundEnds[2];
    if (!encoder->log || ::pipe2(ends, O_CLOEXEC) != 0) {
        error = "cannot start ffmpeg: " + std::string(std::strerror(errno));
        return nullptr;
    }
    TDescriptor input(ends[0]);
    encoder->frames.Reset(ends[1]);
    if (::pipe2(soundEnds, O_CLOEXEC) != 0) {
        error = "cannot start ffmpeg: " + std::string(std::strerror(errno));
        return nullptr;
    }
    TDescriptor soundInput(soundEnds[0]);
    encoder->sound.Reset(soundEnds[1]);
    // Our ends only: the pump writes whichever pipe ffmpeg is reading.
    ::fcntl(encoder->frames.Get(), F_SETFL, O_NONBLOCK);
    ::fcntl(encoder->sound.Get(), F_SETFL, O_NONBLOCK);
    ::fcntl(::fileno(encoder->log.get()), F_SETFD, FD_CLOEXEC);

    encoder->pid = SpawnProcess(FfmpegArguments(ffmpeg, settings, encoder->partial), input.Get(), -1,
                                ::fileno(encoder->log.get()), error, soundInput.Get());
    if (encoder->pid < 0) return nullptr;
    encoder->soundBytes = WavHeader(settings.soundChannels, settings.soundHertz, settings.soundFrames);
    return encoder;
}

TVideoEncoder::~TVideoEncoder()
{
    if (pid > 0) {
        frames.Reset();
        sound.Reset();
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
    return Pump(rgb, false, error);
}

void TVideoEncoder::WriteSound(std::span<const std::int16_t> samples)
{
    AppendPcm16LE(samples, soundBytes);
}

bool TVideoEncoder::Pump(std::span<const unsigned char> rgb, bool allSound, std::string& error)
{
    if (pid < 0) return error = "ffmpeg failed to make \"" + file + "\": it has ended already", false;
    // ffmpeg opens its inputs one after the other, reading into each before the next, and only
    // then reads them side by side; so the frames' pipe and the sound's are both kept writing,
    // neither waiting while ffmpeg reads the other.
    while (!rgb.empty() || (allSound && soundAt < soundBytes.size())) {
        pollfd wanted[2];
        nfds_t count = 0;
        if (!rgb.empty()) wanted[count++] = {frames.Get(), POLLOUT, 0};
        if (soundAt < soundBytes.size()) wanted[count++] = {sound.Get(), POLLOUT, 0};
        int cause = 0;
        if (::poll(wanted, count, -1) < 0) {
            if (errno != EINTR) {
                cause = errno;
            } else if (StopRequested()) {
                // Said by the caller.
                return error.clear(), false;
            }
        }
        for (nfds_t i = 0; i < count && cause == 0; ++i) {
            if (wanted[i].revents == 0) continue;
            const bool isFrames = wanted[i].fd == frames.Get();
            const unsigned char* from = isFrames ? rgb.data() : soundBytes.data() + soundAt;
            const std::size_t size = isFrames ? rgb.size() : soundBytes.size() - soundAt;
            const ssize_t written = ::write(wanted[i].fd, from, size);
            if (written < 0) {
                if (errno != EAGAIN && errno != EINTR) cause = errno;
            } else if (isFrames) {
                rgb = rgb.subspan(std::size_t(written));
            } else if ((soundAt += std::size_t(written)) == soundBytes.size() && soundEnded) {
                sound.Reset();
            }
        }
        if (cause != 0) {
            frames.Reset();
            sound.Reset();
            const int status = Wait();
            error = "ffmpeg failed to make \"" + file + "\": " +
                    (cause == EPIPE ? Reason(status) : std::string(std::strerror(cause)));
            return false;
        }
    }
    if (soundEnded && soundAt == soundBytes.size()) sound.Reset();
    if (soundAt == soundBytes.size() || soundAt > (1 << 20)) {
        soundBytes.erase(soundBytes.begin(), soundBytes.begin() + std::ptrdiff_t(soundAt));
        soundAt = 0;
    }
    return true;
}

bool TVideoEncoder::Finish(std::string& error)
{
    if (!Pump({}, true, error)) return false;
    frames.Reset();
    sound.Reset();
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
