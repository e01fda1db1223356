/*
 * Runs the demo from start-up to the last frame. Startup loads the media, opens the window and
 * starts the sound; then each Iterate takes one play position, analyses the sample there, moves
 * the scrollers and beat clock on, and draws and flips the frame. The beat clock and scrollers
 * build on their previous values, so a frame depends on the ones before it. The music may come
 * from a listened source, the viewer's tracks or the demo itself, and HeardInput can put another
 * sample in front of the analysers.
 */
#include "demo/demo.h"

#include "demo/compositing.h"
#include "platform/audio/sample_loader.h"
#include "platform/audio/track_stream.h"
#include "platform/graphics/graphics.h"
#include "platform/graphics/opengl.h"
#include "platform/system/app.h"
#include "platform/system/input.h"
#include "platform/system/paths.h"

#include <climits>
#include <cstdio>
#include <cmath>
#include <exception>

namespace {

std::string LoadFailure(const char* path, const std::string& reason)
{
    return std::string("cannot load \"") + path + "\": " + reason;
}

// The line the credits scroller shows over the demo's own music: the given one, else the demo's.
std::u16string OwnMusicCredits(const TDemo& demo)
{
    return demo.givenCredits.empty() ? CreditsText() : demo.givenCredits;
}

// Gives the credits scroller the heard track's line when the heard track has changed, unless
// credits were given instead. False once none of the tracks plays.
bool FollowTracks(TDemo& demo, int position)
{
    // The start of the heard track serves as its identity: while it equals the one noted last, the
    // scroller is left alone and its line keeps moving.
    TTrackStream& stream = *demo.trackStream;
    const long long heardStart = stream.Follow(position);
    if (const auto failure = stream.Failure()) return demo.failure = *failure, false;
    if (heardStart == demo.creditedTrackStart) return true;
    const TTrackStream::THeard heard = stream.Heard();
    // Noted even when given credits keep the line as it is, so that later frames return early.
    demo.creditedTrackStart = heard.start;
    if (demo.givenCredits.empty()) demo.creditsScroller.Init(TrackCredits(heard.name, heard.number), 554, CREDITS_SCALE);
    return true;
}

}  // namespace

std::array<int, BAND_COUNT> BuildBandFrequencies()
{
    std::array<int, BAND_COUNT> freqs{};
    // Gives 50, 70, 90 Hz and so on.
    for (int i = 0; i < BAND_COUNT; ++i) freqs[i] = 50 + 20 * i;
    return freqs;
}

// The cube makes loud passages count far more than quiet ones. Peaks of 0.3 and 0.4 give a
// loudness of 0.5 and a step of 12.5, taking the clock from 10 to 22. The fraction is dropped each
// time, so a loudness of 0.2 (a step of 0.8) never moves it.
int AdvanceBeatClock(int beatClock, float left, float right)
{
    const double loudness = std::sqrt(double(left) * left + double(right) * right);
    const double next = std::trunc(beatClock + std::pow(loudness, 3.0) * 100.0);
    // The clock is only ever used as an angle in degrees, so after days of loud music it is
    // brought back by whole turns instead of overflowing its 32 bits.
    if (next > INT_MAX) return static_cast<int>(std::fmod(next, 360.0));
    return static_cast<int>(next);
}

TDemoOptions TDemoOptions::Headless(TDraw2DDriver* driver)
{
    TDemoOptions options;
    options.playMusic = false;
    options.paceWithTimer = false;
    options.graphicsDriver = driver;
    return options;
}

TDemo::TDemo() = default;
TDemo::~TDemo() = default;

// On false, members set before the failure keep their values. Exceptions, such as the analysers'
// refusal of an empty sample, also end up as text in error.
bool TDemo::Startup(const TDemoOptions& options, std::string& error)
{
    std::string reason;
    try {
        const TMediaFolder media(MediaPlaces(), MEDIA_FILES);
        if (!media.Found()) return error = LoadFailure(media.MissingFile().c_str(), media.Missing()), false;

        TTileMap::tileImage = LoadImageFile(media.Locate(TILE_IMAGE_PATH), -1, &reason);
        if (!TTileMap::tileImage) return error = LoadFailure(TILE_IMAGE_PATH, reason), false;

        SetAppTitle("Vornitrax");
        TDraw2DDriver& driver = options.graphicsDriver ? *options.graphicsDriver : DefaultGLDriver();
        SetGraphicsDriver(driver, GRAPHICS_DEFAULT_FLAGS);
        listening = options.listening;
        // Without playMusic the sound is still loaded and played below, on whatever audio driver
        // is already set.
        if (options.playMusic && !listening) SetAudioDriver("Mixer Device");
        // The viewer's first track opens before the window does: one that cannot play ends the
        // start-up without a window.
        if (!options.tracks.empty()) {
            trackStream = TTrackStream::Open(options.tracks, error);
            if (!trackStream) return false;
        }
        if (!OpenGraphics(FRAME_WIDTH, FRAME_HEIGHT, 0, 60, 0, &reason)) {
            const std::string size = std::to_string(FRAME_WIDTH) + " x " + std::to_string(FRAME_HEIGHT);
            return error = "cannot open the " + size + " OpenGL window: " + reason, false;
        }
        if (options.paceWithTimer) {
            frameTimer = TTimer::Create(FRAME_RATE);
            if (!frameTimer) return error = "cannot start the " + std::to_string(FRAME_RATE) + " Hz frame timer", false;
        }

        // The first source present wins: listening, then the viewer's tracks, then a sample given
        // in the options, then the demo's own music.
        if (listening) musicSample = listening->Sample();
        else if (trackStream) musicSample = trackStream->Sample();
        else musicSample = options.music ? options.music : LoadAudioSample(media.Locate(MUSIC_PATH), &reason);
        if (!musicSample) return error = LoadFailure(MUSIC_PATH, reason), false;
        if (!listening) musicSound = LoadSound(musicSample, SOUND_LOOP);

        // The tile map is handed both amps arrays, so the bands are set up before it.
        InitBands(*this);
        tileMap.Init(media.Locate(MAP_PATH), leftBands.amps, rightBands.amps);

        waveformImage = LoadImageFile(media.Locate(WAVEFORM_IMAGE_PATH), -1, &reason);
        if (!waveformImage) return error = LoadFailure(WAVEFORM_IMAGE_PATH, reason), false;

        maskScroller.Init(u"KYX#81*CRACKED*", 0, 10);
        maskScroller.DefineMovement(0.02f, 2.0f, 1.0f, 10);
        // Must come before OwnMusicCredits, which reads it.
        givenCredits = options.credits;
        creditsScroller.Init(OwnMusicCredits(*this), 554, CREDITS_SCALE);
        creditsScroller.DefineMovement(0.2f, 1.0f, 2.0f, 10);
        // Puts the first track's line in before any frame is drawn. The result can be dropped,
        // because Iterate asks again before its first frame.
        if (trackStream) FollowTracks(*this, 0);

        tileBackgroundImage = LoadImageFile(media.Locate(BACKGROUND_IMAGE_PATH), -1, &reason);
        if (!tileBackgroundImage) return error = LoadFailure(BACKGROUND_IMAGE_PATH, reason), false;

        beatClock = 0;
        // Started only after every image has loaded, so a failed load does not leave music
        // playing.
        if (musicSound) musicChannel = musicSound->Play();
        // The compositing sets stencil functions and operations but relies on the test being
        // enabled here, once the window is open.
        GL().Enable(GL_STENCIL_TEST);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

// With no mixer channel the position stays 0, so the analysis keeps to the start of the sample.
int TDemo::PlayPosition() const
{
    if (listening) return listening->WindowStart(ANALYSIS_WINDOW);
    if (const auto* channel = dynamic_cast<const TMixerChannel*>(musicChannel.get())) {
        return MixerChannelPosition(channel->mixHandle);
    }
    return 0;
}

int TDemo::HeardPosition()
{
    const THeardInput input = HeardInput();
    // The serial changes with the input, so the analysers and the credits line are set up again
    // only then, also when the input goes away and the music returns.
    if (input.serial != heardSerial) {
        heardSerial = input.serial;
        const std::shared_ptr<const TAudioSample> source = input.sample ? input.sample : musicSample;
        leftBands.Init(source, 0, bandFrequencies, ANALYSIS_WINDOW);
        rightBands.Init(source, 1, bandFrequencies, ANALYSIS_WINDOW);
        // Another line is read from its start.
        creditsScroller.offset = 0;
        creditsScroller.foffset = 0.0f;
        creditsScroller.Init(input.credits.empty() ? OwnMusicCredits(*this) : input.credits, creditsScroller.y,
                             creditsScroller.scale);
    }
    // The input's position marks the window's end, so its start lies ANALYSIS_WINDOW frames back,
    // wrapped into the sample. With length 1000, position 100 and a window of 300, that is (100 +
    // 1000 - 300) % 1000 = 800. The inner remainder keeps the sum from going negative when the
    // window is longer than the sample.
    if (!input.sample) return PlayPosition();
    const int length = input.sample->length;
    return (input.position + length - ANALYSIS_WINDOW % length) % length;
}

void InitBands(TDemo& demo)
{
    demo.bandFrequencies = BuildBandFrequencies();
    demo.leftBands.Init(demo.musicSample, 0, demo.bandFrequencies, ANALYSIS_WINDOW);
    demo.rightBands.Init(demo.musicSample, 1, demo.bandFrequencies, ANALYSIS_WINDOW);
}

// Both channels are updated first, so that the clock advances by the peaks of this window and not
// the previous one.
void AnalyseAt(TDemo& demo, int position)
{
    demo.leftBands.Update(position);
    demo.rightBands.Update(position);
    demo.beatClock = AdvanceBeatClock(demo.beatClock, demo.leftBands.peakamp, demo.rightBands.peakamp);
}

// The scene only borrows from demo and dereferences both images, so Startup must have succeeded
// and demo must outlive it.
TFrameScene SceneOf(TDemo& demo, TFrameCache* cache)
{
    return TFrameScene{
        demo.maskScroller, demo.creditsScroller, demo.tileMap, *demo.waveformImage,
        *demo.tileBackgroundImage, demo.leftBands.sdata, demo.rightBands.sdata, demo.beatClock,
        cache};
}

void ComposeFrame(TDemo& demo)
{
    ComposeFrame(SceneOf(demo, &demo.frameCache));
}

// Holds all that changes from frame to frame without drawing, which lets SeekOnClock replay frames
// cheaply.
void TDemo::Step(int position)
{
    AnalyseAt(*this, position);
    maskScroller.Update();
    creditsScroller.Update();
}

void TDemo::Frame(int position)
{
    Step(position);
    ComposeFrame(*this);
}

bool TDemo::Iterate()
{
    if (KeyDown(KEY_ESCAPE) || AppTerminate()) {
        if (musicChannel) musicChannel->Stop();
        return false;
    }
    // Read once, so that the trace, the credits and the analysis agree on one position.
    const int position = HeardPosition();
    positionTrace.Note(position);
    // Runs before the frame is drawn, so a new track's line shows in the same frame.
    if (trackStream && !FollowTracks(*this, position)) {
        if (musicChannel) musicChannel->Stop();
        return false;
    }
    Frame(position);
    if (frameTimer) {
        // A software renderer only starts on a frame when it is flushed: hand it over now, so
        // that it draws while this thread waits instead of after, in the flip.
        SubmitGraphics();
        frameTimer->Wait();
    }
    CurrentGraphicsDriver().Flip(0);
    return true;
}

void TDemo::Run()
{
    while (Iterate()) {
    }
}

void TDemo::NextTrack()
{
    if (trackStream) trackStream->Next();
}

void TDemo::PlayNext(std::vector<std::filesystem::path> tracks)
{
    if (tracks.empty()) return;
    if (trackStream) return trackStream->PlayNext(std::move(tracks));
    // The demo's own music gives way to the tracks; the analysers keep their arrays in place.
    std::string error;
    // Opened into a local first: if it fails, the current music plays on untouched.
    auto stream = TTrackStream::Open(std::move(tracks), error);
    if (!stream) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return;
    }
    trackStream = std::move(stream);
    if (musicChannel) musicChannel->Stop();
    musicSample = trackStream->Sample();
    InitBands(*this);
    musicSound = LoadSound(musicSample, SOUND_LOOP);
    musicChannel = musicSound ? musicSound->Play() : nullptr;
    // Clears the mark left by an earlier track, so that FollowTracks gives the first new one its
    // line.
    creditedTrackStart = -1;
    FollowTracks(*this, 0);
}

// Replays frames 0 to n - 1 one by one, since the clock and scrollers cannot jump ahead; the cost
// grows with n.
void TDemo::SeekOnClock(long long n)
{
    for (long long i = 0; i < n; ++i) Step(ClockPlayPosition(i, *musicSample));
}

long long ClockPosition(long long n, int hertz)
{
    // Multiplying before dividing, and from n each time, keeps rounding from adding up: at 22050
    // Hz and 60 frames a second, frame 1 is at 367 and frame 2 at 735.
    return n * hertz / FRAME_RATE;
}

int ClockPlayPosition(long long n, const TAudioSample& music)
{
    // Wraps as looped music does, which also makes the result fit an int. The length must not be
    // 0.
    return static_cast<int>(ClockPosition(n, music.hertz) % music.length);
}
