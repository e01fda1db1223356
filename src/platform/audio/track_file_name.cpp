// The track decoder's file names, apart from the decoder itself: a web build, whose browser
// decodes the page's tracks, has the names but no decoder.
#include "platform/audio/track_decoder.h"

#include <algorithm>
#include <cctype>
#include <string>

bool IsTrackFileName(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* known : {".wav", ".flac", ".ogg", ".oga", ".opus", ".mp3"})
        if (extension == known) return true;
    return false;
}

std::string TrackNameOf(const std::string& artist, const std::string& title, const std::string& stem)
{
    if (!artist.empty() && !title.empty()) return artist + " - " + title;
    if (!artist.empty() || !title.empty()) return artist + title;
    return stem;
}
