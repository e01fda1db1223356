/*
 * Opens a music file as a TTrack, a name and a reader that delivers 16-bit stereo samples. The
 * file is first checked for being readable, then offered to TTrackDecoder, and only if that
 * refuses it to ffmpeg, with ffprobe asked beforehand for the tags and an audio stream. Both ways
 * end in a TTrackReader, so the caller reads, rewinds and asks for errors alike. The track is
 * filled in only on success; on failure error holds one sentence for the user.
 */
#include "music_video.h"

#include "process.h"

#include "platform/audio/audio_sample.h"
#include "platform/audio/track_decoder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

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
    // Has to match the name exactly as FfmpegInput passed it: for song.mp3, "file:song.mp3:
    // Invalid data" becomes "Invalid data". A reason that starts otherwise is kept whole.
    const std::string named = FfmpegInput(file) + ": ";
    if (reason.starts_with(named)) reason.erase(0, named.size());
    return reason;
}

// The order of the checks matters: the file is opened only once it is known to be a regular file,
// as opening a named pipe for reading would itself wait for a writer.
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
    } else if (fs::file_size(file, ec) == 0 && !ec) {
        // Said here, before a decoder names the formats that it is not.
        error = "the music \"" + file + "\" is an empty file";
        return false;
    }
    if (reason.empty()) return true;
    error = "cannot read the music \"" + file + "\": " + reason;
    return false;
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
    // RunProcess failing means that ffprobe could not be run; this is the other case, where it ran
    // and rejected the file.
    if (!result.Succeeded()) {
        error = "the music \"" + file + "\" is not sound that ffmpeg can read: " + ReasonAbout(file, result);
        return false;
    }
    std::istringstream lines(std::string(result.output.begin(), result.output.end()));
    // Index 0 holds the container's tags, index 1 those of the first audio stream.
    std::string section, artist[2], title[2];
    bool audioStream = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "[STREAM]" || line == "[FORMAT]") {
            section = line;
            audioStream = false;
        } else if (section == "[STREAM]" && line == "codec_type=audio") {
            // True only for the first audio stream, since probe.audio is already set when a second
            // one comes. The tags of cover pictures and later streams are thus passed over. It
            // relies on codec_type being printed before the stream's tags.
            audioStream = !probe.audio;
            probe.audio = true;
        } else if (line.starts_with("TAG:") && (section == "[FORMAT]" || audioStream)) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            // In "TAG:ARTIST=Foo" the equals sign is at 10, so the key is the 6 characters from 4
            // on. Keys are compared in lower case, as their case differs between formats. The
            // value starts after the first equals sign, so a title may contain more of them.
            std::string key = line.substr(4, eq - 4);
            for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
            const int from = section == "[FORMAT]" ? 0 : 1;
            if (key == "artist") artist[from] = line.substr(eq + 1);
            if (key == "title") title[from] = line.substr(eq + 1);
        }
    }
    // Artist and title are chosen separately, so one may come from the container and the other
    // from the stream.
    probe.artist = artist[0].empty() ? artist[1] : artist[0];
    probe.title = title[0].empty() ? title[1] : title[0];
    return true;
}

// Passes the reader's calls on to a TTrackDecoder that it owns, adding only a message for a failed
// rewind, which Error then gives in place of the decoder's own.
class TDecodedTrack final : public TTrackReader {
public:
    TDecodedTrack(std::unique_ptr<TTrackDecoder> decoder, std::string file)
        : decoder(std::move(decoder)), file(std::move(file))
    {
    }
    long long Read(std::int16_t* stereo, long long frames) override { return decoder->Read(stereo, frames); }
    bool Rewind() override
    {
        if (decoder->Seek(0)) return true;
        error = "cannot go back to the start of the music \"" + file + "\"";
        return false;
    }
    long long Length() const override { return decoder->Length(); }
    std::string Error() const override { return error.empty() ? decoder->Error() : error; }

private:
    std::unique_ptr<TTrackDecoder> decoder;
    std::string file;
    std::string error;
};

// ffmpeg's decode, brought to 44100 Hz stereo by ffmpeg and read through a pipe as it comes; back
// at the start by decoding again.
class TFfmpegTrack final : public TTrackReader {
public:
    TFfmpegTrack(std::string ffmpeg, std::string file) : ffmpeg(std::move(ffmpeg)), file(std::move(file)) {}

    // Needed before the first Read, and used again by Rewind, so it drops the bytes left from an
    // earlier run; otherwise old samples would come before the new start.
    bool Start(std::string& why)
    {
        pending.clear();
        pendingAt = 0;
        ended = false;
        // Maps the first audio stream, the one whose tags Probe reads, and leaves out cover
        // pictures. The output is raw samples with no header, so Read can count frames from the
        // very first byte.
        child = TChildOutput::Start({ffmpeg, "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-i",
                                     FfmpegInput(file), "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le", "-ar",
                                     std::to_string(TRACK_HERTZ), "-ac", "2", "pipe:1"},
                                    why);
        return child != nullptr;
    }

    // Blocks until all the frames asked for are there; fewer mean the end of the track, and 0
    // follows on later calls. A failure gives -1, even if some frames had already been copied.
    long long Read(std::int16_t* stereo, long long frames) override
    {
        if (!child) return -1;
        long long done = 0;
        while (done < frames) {
            // A frame is 4 bytes, two channels of 16 bits. A pipe may split one: of 10 bytes 2
            // frames are ready, and the last 2 bytes wait for the next chunk.
            const long long ready = static_cast<long long>((pending.size() - pendingAt) / 4);
            if (ready > 0) {
                const long long n = std::min(ready, frames - done);
                for (long long i = 0; i < 2 * n; ++i, pendingAt += 2) stereo[2 * done + i] = Pcm16LE(&pending[pendingAt]);
                done += n;
                continue;
            }
            if (ended) break;
            // Fewer than 4 unread bytes remain at this point, so little is moved, and the buffer
            // does not grow with the length of the track.
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(pendingAt));
            pendingAt = 0;
            std::uint8_t chunk[1 << 16];
            const long long got = child->Read(chunk, sizeof chunk);
            if (got > 0) {
                pending.insert(pending.end(), chunk, chunk + got);
            } else if (got < 0) {
                return Fail(std::strerror(errno));
            } else {
                // The pipe also closes when ffmpeg breaks off, so its exit status decides whether
                // this is the end of the music or an error.
                TProcessResult result;
                child->Finish(result);
                if (!result.Succeeded()) return Fail(ReasonAbout(file, result));
                ended = true;
            }
        }
        return done;
    }

    bool Rewind() override
    {
        // Without a child, Read answers -1, so a restart that fails leaves the track broken rather
        // than half-way through the old run.
        child.reset();
        return Start(error);
    }
    // How long the track is shows only once the pipe runs dry, so no length can be given ahead.
    long long Length() const override { return -1; }
    std::string Error() const override { return error; }

private:
    // Returns -1 for Read to pass straight on. Dropping the child makes later reads fail as well,
    // until a Rewind succeeds.
    long long Fail(const std::string& why)
    {
        child.reset();
        error = "cannot decode the music \"" + file + "\": " + why;
        return -1;
    }

    std::string ffmpeg;
    std::string file;
    std::unique_ptr<TChildOutput> child;  // none once the track broke
    std::vector<std::uint8_t> pending;    // read from the pipe, not yet from the track
    std::size_t pendingAt = 0;
    bool ended = false;
    std::string error;
};

}  // namespace

bool OpenTrack(const std::string& file, TTrack& track, std::string& error)
{
    if (!Readable(file, error)) return false;
    std::string decoderError;
    if (std::unique_ptr<TTrackDecoder> decoder = TTrackDecoder::Open(file, decoderError)) {
        // Taken before the decoder is moved into the reader.
        track.name = decoder->Name();
        track.reader = std::make_unique<TDecodedTrack>(std::move(decoder), file);
        return true;
    }
    // For the decoder's own formats its word is the one that counts; ffmpeg may still read the
    // file (an MP3 of another layer, say), and reads every other format.
    const bool decoderFormat = IsTrackFileName(file);
    const std::string ffmpeg = FindOnPath("ffmpeg");
    if (ffmpeg.empty()) {
        error = decoderError;
        if (!decoderFormat) {
            error += "; ffmpeg, which decodes other formats, is not on PATH "
                     "(the package ffmpeg installs it: sudo apt install ffmpeg)";
        }
        return false;
    }
    const std::string ffprobe = FindOnPath("ffprobe");
    TProbe probe;
    // ffprobe is optional: without it the tags stay empty, and a file with no audio shows up only
    // when ffmpeg's output is read.
    if (!ffprobe.empty()) {
        if (!Probe(ffprobe, file, probe, error)) {
            if (decoderFormat) error = decoderError;
            return false;
        }
        if (!probe.audio) return error = "the music \"" + file + "\" holds no audio stream", false;
    }
    auto reader = std::make_unique<TFfmpegTrack>(ffmpeg, file);
    // Tells only whether ffmpeg could be started; trouble with the sound itself comes out of Read.
    if (!reader->Start(error)) return false;
    track.reader = std::move(reader);
    track.name = TrackNameOf(probe.artist, probe.title, fs::path(file).stem().string());
    return true;
}
