#pragma once
// A music track of any common format (WAV, FLAC, OGG Vorbis, Opus, MP3), decoded a piece at a
// time through libsndfile (MP3 through libmpg123) and brought to 44100 Hz stereo 16-bit: memory
// does not grow with the track's length. Owned and used by one thread at a time, with its codec
// and its file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

inline constexpr int TRACK_HERTZ = 44100;

class TTrackDecoder {
public:
    // The track in the file, its header read (an MP3 read through once, for its exact length);
    // nullptr when it cannot be opened or is no audio that we read, with error naming the file
    // and saying why.
    static std::unique_ptr<TTrackDecoder> Open(const std::filesystem::path& path, std::string& error);
    // The same over bytes in memory, which must outlive the decoder; name stands for the file.
    static std::unique_ptr<TTrackDecoder> OpenMemory(std::span<const std::uint8_t> bytes, const std::string& name,
                                                     std::string& error);
    ~TTrackDecoder();
    TTrackDecoder(const TTrackDecoder&) = delete;
    TTrackDecoder& operator=(const TTrackDecoder&) = delete;

    // Up to frames stereo frames (left, right, ...) at 44100 Hz into stereo: the frames read,
    // fewer only at the end; 0 at the end; -1 when the file breaks (Error() says how), after
    // which it stays broken.
    long long Read(std::int16_t* stereo, long long frames);
    // Moves to 44100 Hz frame (clamped to the track); false when the file cannot seek there.
    bool Seek(long long frame);
    // The track's length in 44100 Hz frames, -1 when the file does not say.
    long long Length() const;
    // "ARTIST - TITLE" from the tags, as much as they hold, else the file name without its
    // extension; UTF-8.
    std::string Name() const;
    const std::string& Error() const { return error; }

    // The file's own rate and channels.
    int SourceHertz() const;
    int SourceChannels() const;

private:
    struct TState;
    explicit TTrackDecoder(std::unique_ptr<TState> state);
    // The decoder over the state's source, once its codec has read the header.
    static std::unique_ptr<TTrackDecoder> Start(std::unique_ptr<TState> state, std::string& error);
    bool Fill();
    long long Fail(const std::string& why);

    std::unique_ptr<TState> state;
    std::string error;
};

// True for the file names of the formats above: .wav .flac .ogg .oga .opus .mp3, in any case.
bool IsTrackFileName(const std::filesystem::path& path);
// A track's name from its tags: "ARTIST - TITLE", as much of that as they hold, else the file's
// name without its extension.
std::string TrackNameOf(const std::string& artist, const std::string& title, const std::string& stem);
