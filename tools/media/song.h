#pragma once
// "kyx81" by Quillfen: the demo's music, composed and synthesised in code.

#include <string_view>
#include <vector>

#include "synth.h"

namespace media {

inline constexpr int SONG_BPM = 126;
inline constexpr int FRAMES_PER_BAR = SAMPLE_RATE * 60 * 4 / SONG_BPM;  // 84000, exact at 126 BPM
inline constexpr int FRAMES_PER_STEP = FRAMES_PER_BAR / 16;             // one sixteenth
inline constexpr int SONG_BARS = 56;
inline constexpr int SONG_FRAMES = SONG_BARS * FRAMES_PER_BAR;

struct Section {
    std::string_view name;
    int firstBar;
    int endBar;        // exclusive
    bool drivesClock;  // loud enough to move the demo's animation clock
};

const std::vector<Section>& SongSections();

// Renders the whole loop, tails folded onto the start, limited to about -1.5 dBFS.
StereoBuffer RenderSong();

}  // namespace media
