#pragma once
// The demo driver: every scene object, created once at start-up and kept until the process ends.

#include "analysis/freq_amps.h"
#include "demo/compositing.h"
#include "demo/position_trace.h"
#include "demo/track_credits.h"
#include "platform/audio/audio.h"
#include "platform/audio/listening.h"
#include "platform/graphics/image.h"
#include "platform/system/timer.h"
#include "scroller/wavy_scrolling_text.h"
#include "tilelogo/tile_map.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int BAND_COUNT = 44;
inline constexpr int ANALYSIS_WINDOW = 1024;
inline constexpr int FRAME_RATE = 50;

inline constexpr const char* TILE_IMAGE_PATH = "media/tile.png";
inline constexpr const char* MUSIC_PATH = "media\\Quillfen - kyx81.ogg";
inline constexpr const char* MAP_PATH = "media\\TARNWELL.txt";
inline constexpr const char* WAVEFORM_IMAGE_PATH = "media\\waveform.png";
inline constexpr const char* BACKGROUND_IMAGE_PATH = "media\\tile_bg.png";
// The demo's own media: a folder is the demo's only when it holds all of them.
inline constexpr const char* MEDIA_FILES[] = {TILE_IMAGE_PATH, MUSIC_PATH, MAP_PATH, WAVEFORM_IMAGE_PATH,
                                              BACKGROUND_IMAGE_PATH};

class TDraw2DDriver;
class TTrackStream;

struct TDemoOptions {
    // A source listened to in place of the music: the demo plays nothing then.
    std::shared_ptr<TListening> listening;
    // The live demo plays through "Mixer Device" and paces itself with the 50 Hz timer, unless
    // the display's frames pace it (a browser's); a headless capture keeps the silent output and
    // runs on a clock of its own.
    bool playMusic = true;
    bool paceWithTimer = true;
    // The OpenGL driver to draw with; none: the platform's own (DefaultGLDriver).
    TDraw2DDriver* graphicsDriver = nullptr;
    // Another music, decoded already (none: the demo loads its own), and another credits line
    // (empty: the demo's own).
    std::shared_ptr<TAudioSample> music;
    std::u16string credits;
    std::vector<std::filesystem::path> tracks;  // the viewer's own tracks, files only; empty: the demo's own music

    // Silent and on a clock of its own, drawing with driver: how the capture tool, the browser
    // check, the tests and the benchmarks start the demo.
    static TDemoOptions Headless(TDraw2DDriver* driver = nullptr);
};

class TDemo {
public:
    TDemo();
    ~TDemo();

    std::unique_ptr<TTimer> frameTimer;
    // While the demo listens: the source, whose ring the analysers read as the music.
    std::shared_ptr<TListening> listening;
    std::shared_ptr<const TAudioSample> musicSample;
    std::shared_ptr<TSound> musicSound;
    std::array<int, BAND_COUNT> bandFrequencies{};
    TFreqAmps leftBands;
    TFreqAmps rightBands;
    TTileMap tileMap;
    std::shared_ptr<TImage> waveformImage;
    TWavyScrollingText maskScroller;
    TWavyScrollingText creditsScroller;
    std::shared_ptr<TImage> tileBackgroundImage;
    int beatClock = 0;
    std::shared_ptr<TChannel> musicChannel;
    TFrameCache frameCache;
    // The viewer's tracks, streamed in place of the demo's own music (none: the demo's own plays),
    // the first frame of the one whose credits the scroller shows, and the credits given instead.
    std::unique_ptr<TTrackStream> trackStream;
    long long creditedTrackStart = -1;
    std::u16string givenCredits;
    // Why the live loop ended by itself: none of the tracks plays any more. Empty otherwise.
    std::string failure;
    TPositionTrace positionTrace;
    // The serial of the platform's heard input (HeardInput) that the analysers and the credits
    // follow.
    int heardSerial = 0;

    // Runs the start-up steps in order, checking each; on failure error names the file or cause.
    bool Startup(const TDemoOptions& options, std::string& error);
    // Where the analysers read: the mixer's position of musicChannel (0 when it is not a mixer
    // channel), or while listening the newest window of frames that have arrived.
    int PlayPosition() const;
    // The position to analyse in the live loop: PlayPosition, or where the platform hears a
    // source of its own in place of the music (a page's tracks, a microphone), the window of it
    // just heard. Whenever such a source starts, changes or ends, the analysers and the credits
    // move over to it, or back to the music.
    int HeardPosition();
    // One frame's work at a play position: Step, then the compositing.
    void Frame(int position);
    // The part of a frame that later frames depend on: analysis, clock, scrollers. Run alone, it
    // moves the scene one frame on without drawing, which is how a capture skips ahead.
    void Step(int position);
    // One iteration of the live loop: the end test, then, unless it ended the loop, a frame at the
    // play position, the wait for the timer's tick (when it paces) and the flip. False once the
    // loop has ended and the music stopped.
    bool Iterate();
    // The live loop, iteration after iteration, until Escape is held or the window is asked to close.
    void Run();
    // Skips to the track after the one heard (no tracks: nothing happens).
    void NextTrack();
    // Plays these tracks next, straight away; the list goes on after them. Over the demo's own
    // music they become the list; when none of them plays, stderr says so and the music plays on.
    void PlayNext(std::vector<std::filesystem::path> tracks);
    // Moves the scene to frame n of the demo's own clock without drawing: frames 0 ... n - 1 are
    // stepped at their positions on it, so that the next frame drawn is the one a run from the
    // start would draw there.
    void SeekOnClock(long long n);
};

// The demo's own clock, on which a capture runs it: frame n is floor(n * hertz / FRAME_RATE)
// frames of the music from its start.
long long ClockPosition(long long n, int hertz);
// The play position of frame n on that clock, brought into the music (the analysers read it
// modulo the length anyway) so that long runs never overflow 32 bits.
int ClockPlayPosition(long long n, const TAudioSample& music);

// The 44 band centre frequencies 50, 70, ..., 910 Hz.
std::array<int, BAND_COUNT> BuildBandFrequencies();
// Both band analysers on the demo's music.
void InitBands(TDemo& demo);
// The music's share of a Step: both analysers at the play position, then the beat clock.
void AnalyseAt(TDemo& demo, int position);
// The demo's own scene objects as the compositing draws them, with that cache (nullptr: none).
TFrameScene SceneOf(TDemo& demo, TFrameCache* cache);
// The frame compositing over the demo's own scene objects.
void ComposeFrame(TDemo& demo);
// beatClock plus the whole part of (sqrt(L^2 + R^2))^3 * 100.
int AdvanceBeatClock(int beatClock, float left, float right);
