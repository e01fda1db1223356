#include "music_video.h"

#include "process.h"

#include "platform/audio/sample_loader.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A file name that ffmpeg reads as a plain file whatever it holds, even "a:b.mp3" or "-".
std::string FfmpegInput(const std::string& file)
{
    return "file:" + file;
}

// Why ffmpeg or ffprobe failed on file, without the name that it puts first.
std::string ReasonAbout(const std::string& file, const TProcessResult& result)
{
    std::string reason = result.Reason();
    const std::string named = FfmpegInput(file) + ": ";
    if (reason.starts_with(named)) reason.erase(0, named.size());
    return reason;
}

bool Readable(const std::string& file, std::string& error)
{
    std::error_code ec;
    const fs::file_status status = fs::status(file, ec);
    std::string reason;
    if (ec) {
        reason = ec.message();
    } else if (fs::is_directory(status)) {
        reason = "it is a folder";
    } else if (!fs::is_regular_file(status)) {
        // A named pipe or a device would keep ffmpeg waiting.
        reason = "it is not a regular file";
    } else if (!TFileHandle(std::fopen(file.c_str(), "rb"))) {
        reason = std::strerror(errno);
    }
    if (reason.empty()) return true;
    error = "cannot read the music \"" + file + "\": " + reason;
    return false;
}

bool StartsWithOgg(const std::string& file)
{
    char magic[4] = {};
    TFileHandle in(std::fopen(file.c_str(), "rb"));
    return in && std::fread(magic, 1, 4, in.get()) == 4 && std::memcmp(magic, "OggS", 4) == 0;
}

struct TProbe {
    bool audio = false;
    std::string artist, title;
};

// What ffprobe finds in the file: whether it has an audio stream, and the artist and title from
// the container's tags or else from the first audio stream's (where OGG and Opus keep them).
bool Probe(const std::string& ffprobe, const std::string& file, TProbe& probe, std::string& error)
{
    TProcessResult result;
    if (!RunProcess({ffprobe, "-v", "error", "-show_entries", "stream=codec_type:stream_tags:format_tags", "-of",
                     "default", FfmpegInput(file)},
                    result, error)) {
        return false;
    }
    if (!result.Succeeded()) {
        error = "the music \"" + file + "\" is not sound that ffmpeg can read: " + ReasonAbout(file, result);
        return false;
    }
    std::istringstream lines(std::string(result.output.begin(), result.output.end()));
    std::string section, artist[2], title[2];
    bool audioStream = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "[STREAM]" || line == "[FORMAT]") {
            section = line;
            audioStream = false;
        } else if (section == "[STREAM]" && line == "codec_type=audio") {
            audioStream = !probe.audio;
            probe.audio = true;
        } else if (line.starts_with("TAG:") && (section == "[FORMAT]" || audioStream)) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(4, eq - 4);
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            const int from = section == "[FORMAT]" ? 0 : 1;
            if (key == "artist") artist[from] = line.substr(eq + 1);
            if (key == "title") title[from] = line.substr(eq + 1);
        }
    }
    probe.artist = artist[0].empty() ? artist[1] : artist[0];
    probe.title = title[0].empty() ? title[1] : title[0];
    return true;
}

std::shared_ptr<TAudioSample> Decode(const std::string& ffmpeg, const std::string& file, std::string& error)
{
    TProcessResult result;
    if (!RunProcess({ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-i", FfmpegInput(file),
                     "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le", "-ar", std::to_string(TRACK_HERTZ), "-ac",
                     "2", "pipe:1"},
                    result, error)) {
        return nullptr;
    }
    if (!result.Succeeded()) {
        error = "cannot decode the music \"" + file + "\": " + ReasonAbout(file, result);
        return nullptr;
    }
    if (result.output.size() / 4 > std::size_t(INT_MAX)) {
        error = "the music \"" + file + "\" is too long";
        return nullptr;
    }
    auto sample = std::make_shared<TAudioSample>();
    sample->length = int(result.output.size() / 4);
    sample->hertz = TRACK_HERTZ;
    sample->format = SF_STEREO16LE;
    result.output.resize(std::size_t(sample->length) * 4);
    sample->samples = std::move(result.output);
    return sample;
}

std::string TrackName(const std::string& file, const TProbe& probe)
{
    const std::string stem = fs::path(file).stem().string();
    if (!probe.artist.empty()) return probe.artist + " - " + (probe.title.empty() ? stem : probe.title);
    return probe.title.empty() ? stem : probe.title;
}

}  // namespace

bool LoadTrack(const std::string& file, int minFrames, TTrack& track, std::string& error)
{
    if (!Readable(file, error)) return false;
    const std::string ffprobe = FindOnPath("ffprobe");
    TProbe probe;
    if (!ffprobe.empty()) {
        if (!Probe(ffprobe, file, probe, error)) return false;
        if (!probe.audio) return error = "the music \"" + file + "\" holds no audio stream", false;
    }
    // The demo's own decoder, where it gives the rate and the channels wanted, so that the
    // demo's music makes the demo's own frames.
    if (StartsWithOgg(file) && file.find('\\') == std::string::npos) {
        auto sample = LoadAudioSample(file);
        if (sample && sample->hertz == TRACK_HERTZ && sample->format == SF_STEREO16LE) track.sample = sample;
    }
    if (!track.sample) {
        const std::string ffmpeg = FindOnPath("ffmpeg");
        if (ffmpeg.empty()) {
            return error = "ffmpeg is not on PATH, so the music \"" + file +
                           "\" cannot be decoded (scripts/install-deps installs it)",
                   false;
        }
        track.sample = Decode(ffmpeg, file, error);
        if (!track.sample) return false;
    }
    if (track.sample->length < minFrames) {
        error = "the music \"" + file + "\" is too short: " + std::to_string(track.sample->length) +
                " frames at 44100 Hz, and the analysis needs " + std::to_string(minFrames);
        return false;
    }
    track.name = TrackName(file, probe);
    return true;
}
