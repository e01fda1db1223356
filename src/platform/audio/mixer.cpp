/*
 * Mixes voices in blocks of 512 frames and hands them out in whatever amounts the output asks for.
 * Start fills a free slot and publishes it as PENDING; the next MixBlock turns it PLAYING, and the
 * sample's end or a finished fade returns it to FREE. Render calls MixBlock when the last block is
 * used up, MixBlock adds the voices into a 32-bit accumulator, and the sums are clamped to 16
 * bits. An owner keeps its sample alive after the voice ends, until a later Start or Close drops
 * it.
 */
#include "platform/audio/mixer.h"

#include <algorithm>
#include <climits>

bool PlayableSample(const TAudioSample* sample)
{
    if (!sample) return false;
    const int bytesPerFrame = BytesPerFrame(sample->format);
    // The mixing loops read PCM without bounds checks and rely on this test: 100 frames of 16-bit
    // stereo need at least 400 bytes. A longer buffer is accepted.
    return bytesPerFrame > 0 && sample->length > 0 && sample->hertz > 0 &&
           sample->samples.size() >= static_cast<std::size_t>(sample->length) * bytesPerFrame;
}

void TMixer::Open(int hertz, int channels)
{
    if (hertz <= 0 || channels <= 0) return;
    deviceHertz = hertz;
    deviceChannels = channels;
    accumulator.assign(static_cast<std::size_t>(BLOCK_FRAMES) * channels, 0);
    block.assign(static_cast<std::size_t>(BLOCK_FRAMES) * channels, 0);
    // Marks the block as used up, so that the first Render mixes before it copies.
    blockRead = BLOCK_FRAMES;
}

// Clearing the owners forgets the handles too, so old ones then read position 0. The handle
// counter runs on, which keeps them from matching voices started after a new Open.
void TMixer::Close()
{
    for (std::size_t i = 0; i < voices.size(); ++i) {
        voices[i].state.store(FREE, std::memory_order_release);
        voices[i].position.store(0, std::memory_order_relaxed);
        owners[i] = TOwner{};
    }
    deviceHertz = 0;
    deviceChannels = 0;
}

int TMixer::Start(std::shared_ptr<const TAudioSample> sample, bool loop)
{
    if (!IsOpen() || !PlayableSample(sample.get())) return 0;
    ReleaseFreeOwners();
    for (std::size_t i = 0; i < voices.size(); ++i) {
        TVoice& voice = voices[i];
        if (voice.state.load(std::memory_order_acquire) != FREE) continue;
        voice.sample = sample.get();
        voice.loop = loop;
        // A 22050 Hz sample on a 44100 Hz device gets 2^31, half a sample frame per device frame.
        voice.step = (static_cast<std::uint64_t>(sample->hertz) << 32) / static_cast<std::uint64_t>(deviceHertz);
        voice.position.store(0, std::memory_order_relaxed);
        const int handle = nextHandle;
        // Wraps to 1, not 0, because 0 reports failure and FindVoice rejects it.
        nextHandle = nextHandle == INT_MAX ? 1 : nextHandle + 1;
        owners[i] = TOwner{std::move(sample), handle};
        // Must come last: once the audio thread sees PENDING it reads the fields set above.
        voice.state.store(PENDING, std::memory_order_release);
        return handle;
    }
    return 0;
}

void TMixer::ReleaseFreeOwners()
{
    // The audio thread never reads a free slot, so its sample can go; the handle stays for
    // position queries until the slot is reused.
    for (std::size_t i = 0; i < voices.size(); ++i) {
        if (voices[i].state.load(std::memory_order_acquire) == FREE) owners[i].keepAlive.reset();
    }
}

int TMixer::FindVoice(int handle) const
{
    // Slots that were never used hold handle 0, which must not match.
    if (handle <= 0) return -1;
    for (std::size_t i = 0; i < owners.size(); ++i) {
        if (owners[i].handle == handle) return static_cast<int>(i);
    }
    return -1;
}

namespace {

// The sum of 64 full-scale voices is about 2.1 million, far inside 32 bits, so clamping once at
// the end is enough: 40000 becomes 32767.
std::int16_t Saturate(std::int32_t value)
{
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, INT16_MIN, INT16_MAX));
}

int S8(std::uint8_t b)
{
    // Widens to the 16-bit range: byte 0x7F gives 32512 and 0xFF gives -256.
    return static_cast<std::int8_t>(b) * 256;
}

template <int FORMAT>
void ReadAs(const std::uint8_t* p, int& left, int& right)
{
    if constexpr (FORMAT == SF_MONO8) left = right = S8(p[0]);
    else if constexpr (FORMAT == SF_MONO16LE) left = right = Pcm16LE(p);
    else if constexpr (FORMAT == SF_MONO16BE) left = right = Pcm16BE(p);
    else if constexpr (FORMAT == SF_STEREO8) left = S8(p[0]), right = S8(p[1]);
    else if constexpr (FORMAT == SF_STEREO16LE) left = Pcm16LE(p), right = Pcm16LE(p + 2);
    else left = Pcm16BE(p), right = Pcm16BE(p + 2);
}

void Accumulate(std::int32_t* acc, int channels, int left, int right)
{
    // A mono device gets the average of both sides. With more than two channels, those past the
    // second keep the zeros MixBlock filled in.
    if (channels == 1) {
        acc[0] += (left + right) / 2;
    } else {
        acc[0] += left;
        acc[1] += right;
    }
}

// Consecutive frames of one layout into the accumulator, one per device frame.
template <int FORMAT>
void AccumulateRun(const std::uint8_t* p, int frames, int channels, std::int32_t* acc)
{
    const int bytesPerFrame = BytesPerFrame(FORMAT);
    for (int n = 0; n < frames; ++n, p += bytesPerFrame, acc += channels) {
        int left = 0;
        int right = 0;
        ReadAs<FORMAT>(p, left, right);
        Accumulate(acc, channels, left, right);
    }
}

// Picks the layout once per run, so that the loop over the frames has no format branch. The
// default case relies on PlayableSample having turned unknown formats away.
void AccumulateRun(int format, const std::uint8_t* p, int frames, int channels, std::int32_t* acc)
{
    switch (format) {
    case SF_MONO8: return AccumulateRun<SF_MONO8>(p, frames, channels, acc);
    case SF_MONO16LE: return AccumulateRun<SF_MONO16LE>(p, frames, channels, acc);
    case SF_MONO16BE: return AccumulateRun<SF_MONO16BE>(p, frames, channels, acc);
    case SF_STEREO8: return AccumulateRun<SF_STEREO8>(p, frames, channels, acc);
    case SF_STEREO16LE: return AccumulateRun<SF_STEREO16LE>(p, frames, channels, acc);
    default: return AccumulateRun<SF_STEREO16BE>(p, frames, channels, acc);
    }
}

}  // namespace

void TMixer::RequestStop(TVoice& voice)
{
    // A voice not yet taken in is freed at once; a playing one is left to the audio thread to fade.
    int seen = voice.state.load(std::memory_order_acquire);
    // A failed exchange reloads seen, so a voice that the audio thread takes in meanwhile goes
    // from the PENDING branch to the PLAYING one on the next turn. FREE and STOPPING need nothing
    // more.
    for (;;) {
        if (seen == PENDING) {
            if (voice.state.compare_exchange_weak(seen, FREE, std::memory_order_acq_rel)) return;
        } else if (seen == PLAYING) {
            if (voice.state.compare_exchange_weak(seen, STOPPING, std::memory_order_acq_rel)) return;
        } else {
            return;
        }
    }
}

void TMixer::Stop(int handle)
{
    const int i = FindVoice(handle);
    if (i >= 0) RequestStop(voices[static_cast<std::size_t>(i)]);
}

void TMixer::StopAll()
{
    for (TVoice& voice : voices) RequestStop(voice);
}

int TMixer::Position(int handle) const
{
    const int i = FindVoice(handle);
    // An ended voice still reports its last position until its slot is reused.
    return i < 0 ? 0 : voices[static_cast<std::size_t>(i)].position.load(std::memory_order_relaxed);
}

int TMixer::PositionBehind(int handle, std::int64_t framesBack) const
{
    const int i = FindVoice(handle);
    if (i < 0) return 0;
    const TVoice& voice = voices[static_cast<std::size_t>(i)];
    const std::int64_t position = voice.position.load(std::memory_order_relaxed);
    if (framesBack <= 0) return static_cast<int>(position);
    // The step is the main thread's own, written by Start; a lead of seconds keeps the product
    // far inside 64 bits.
    const auto back = static_cast<std::int64_t>((static_cast<std::uint64_t>(framesBack) * voice.step) >> 32);
    return static_cast<int>(std::max<std::int64_t>(position - back, 0));
}

bool TMixer::Active() const
{
    return std::any_of(voices.begin(), voices.end(),
                       [](const TVoice& v) { return v.state.load(std::memory_order_acquire) != FREE; });
}

// What a request leaves of a block serves the next one: a first request for 700 frames mixes two
// blocks, takes 512 and 188, and leaves 324.
void TMixer::Render(std::int16_t* out, int frames)
{
    const int channels = deviceChannels;
    while (frames > 0) {
        if (blockRead == BLOCK_FRAMES) MixBlock();
        const int n = std::min(frames, BLOCK_FRAMES - blockRead);
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(blockRead) * channels, n * channels, out);
        out += n * channels;
        frames -= n;
        blockRead += n;
    }
}

void TMixer::MixBlock()
{
    std::fill(accumulator.begin(), accumulator.end(), 0);
    for (TVoice& voice : voices) {
        int state = voice.state.load(std::memory_order_acquire);
        if (state == FREE) continue;
        if (state == PENDING) {
            // Fails when RequestStop has just freed the voice, which is then skipped. The cursors
            // are reset here and not in Start because they belong to the audio thread.
            if (!voice.state.compare_exchange_strong(state, PLAYING, std::memory_order_acq_rel)) continue;
            voice.frame = 0;
            voice.fraction = 0;
            voice.consumed = 0;
            state = PLAYING;
        }
        const bool fadeOut = state == STOPPING;
        const bool more = MixVoice(voice, fadeOut);
        // Must precede the store of FREE: after that Start may reuse the slot, and this count
        // would overwrite its fresh 0.
        voice.position.store(static_cast<std::int32_t>(voice.consumed), std::memory_order_relaxed);
        if (fadeOut) {
            // A plain store is enough, since neither Start nor RequestStop changes a slot that is
            // STOPPING.
            voice.state.store(FREE, std::memory_order_release);
        } else if (!more) {
            int expected = PLAYING;
            if (!voice.state.compare_exchange_strong(expected, FREE, std::memory_order_acq_rel)) {
                voice.state.store(FREE, std::memory_order_release);  // a stop arrived meanwhile
            }
        }
    }
    std::transform(accumulator.begin(), accumulator.end(), block.begin(), Saturate);
    blockRead = 0;
    // Raised after the positions are stored, so whoever sees the new count also sees positions at
    // least that recent.
    blocksMixed.fetch_add(1, std::memory_order_release);
}

void TMixer::ReadFrame(const TVoice& voice, int frame, int& left, int& right) const
{
    const TAudioSample& s = *voice.sample;
    const std::uint8_t* p = s.samples.data() + static_cast<std::size_t>(frame) * BytesPerFrame(s.format);
    switch (s.format) {
    case SF_MONO8: return ReadAs<SF_MONO8>(p, left, right);
    case SF_MONO16LE: return ReadAs<SF_MONO16LE>(p, left, right);
    case SF_MONO16BE: return ReadAs<SF_MONO16BE>(p, left, right);
    case SF_STEREO8: return ReadAs<SF_STEREO8>(p, left, right);
    case SF_STEREO16LE: return ReadAs<SF_STEREO16LE>(p, left, right);
    default: return ReadAs<SF_STEREO16BE>(p, left, right);
    }
}

void TMixer::Count(TVoice& voice, std::uint64_t frames)
{
    // The published count must stay within 31 bits for the whole run: a looping voice's count
    // drops by whole sample lengths, so it keeps step with the frames played modulo the length,
    // and a single shot's stops at its length.
    const auto length = static_cast<std::uint64_t>(voice.sample->length);
    std::uint64_t count = voice.consumed + frames;
    // A loop of 1000 frames whose count reaches 2147483648 goes on from 648.
    if (!voice.loop) count = std::min(count, length);
    else if (count > static_cast<std::uint64_t>(INT32_MAX)) count %= length;
    voice.consumed = static_cast<std::uint32_t>(count);
}

void TMixer::Advance(TVoice& voice)
{
    // Only the low halves are added, and their carry joins the whole frames: a step of 1.5 from
    // fraction 0.5 moves 2 frames and leaves fraction 0.
    const std::uint64_t sum = std::uint64_t{voice.fraction} + (voice.step & 0xFFFFFFFFu);
    const std::uint64_t whole = (voice.step >> 32) + (sum >> 32);
    voice.fraction = static_cast<std::uint32_t>(sum);
    Count(voice, whole);
    const auto length = static_cast<std::uint64_t>(voice.sample->length);
    std::uint64_t next = static_cast<std::uint64_t>(voice.frame) + whole;
    // The remainder is needed because one step can pass a very short loop more than once. A single
    // shot parks at length, which the mixing loops take as its end.
    if (next >= length) next = voice.loop ? next % length : length;
    voice.frame = static_cast<int>(next);
}

bool TMixer::MixSameRate(TVoice& voice)
{
    const TAudioSample& s = *voice.sample;
    const int bytesPerFrame = BytesPerFrame(s.format);
    const int channels = deviceChannels;
    int n = 0;
    while (n < BLOCK_FRAMES && voice.frame < s.length) {
        // Runs stop at the sample's end: a loop of 200 frames fills a block with 200, 200 and 112.
        const int run = std::min(BLOCK_FRAMES - n, s.length - voice.frame);
        AccumulateRun(s.format, s.samples.data() + static_cast<std::size_t>(voice.frame) * bytesPerFrame, run,
                      channels, accumulator.data() + static_cast<std::ptrdiff_t>(n) * channels);
        n += run;
        Count(voice, static_cast<std::uint64_t>(run));
        voice.frame += run;
        if (voice.frame == s.length && voice.loop) voice.frame = 0;
    }
    return voice.frame < s.length;
}

bool TMixer::MixVoice(TVoice& voice, bool fadeOut)
{
    // A step of exactly one never gains a fraction, so whole runs can be added unscaled. A fade
    // needs a gain per frame and takes the loop below even at the device's rate.
    if (!fadeOut && voice.step == SAME_RATE_STEP && voice.fraction == 0) return MixSameRate(voice);
    const int length = voice.sample->length;
    const int channels = deviceChannels;
    std::int32_t* acc = accumulator.data();
    for (int n = 0; n < BLOCK_FRAMES; ++n, acc += channels) {
        // Reached only by a single shot, since Advance wraps loops. The rest of the block gets
        // nothing from this voice.
        if (voice.frame >= length) return false;
        int left = 0;
        int right = 0;
        ReadFrame(voice, voice.frame, left, right);
        if (voice.fraction != 0) {
            // Linear interpolation towards the next frame; after the last one a loop goes on
            // with frame 0 and a single shot with silence.
            int nextLeft = 0;
            int nextRight = 0;
            const int next = voice.frame + 1 < length ? voice.frame + 1 : (voice.loop ? 0 : -1);
            if (next >= 0) ReadFrame(voice, next, nextLeft, nextRight);
            // The fraction counts in units of 1/2^32, so the products need 64 bits. Halfway from
            // 100 to 200 it is 2^31, which adds 50.
            const auto t = static_cast<std::int64_t>(voice.fraction);
            left += static_cast<int>((static_cast<std::int64_t>(nextLeft - left) * t) >> 32);
            right += static_cast<int>((static_cast<std::int64_t>(nextRight - right) * t) >> 32);
        }
        if (fadeOut) {
            // Falls from 511 to 0 over the block, so the voice is silent by its last frame and can
            // be freed without a click.
            const int gain = BLOCK_FRAMES - 1 - n;
            left = left * gain / BLOCK_FRAMES;
            right = right * gain / BLOCK_FRAMES;
        }
        Accumulate(acc, channels, left, right);
        Advance(voice);
    }
    // A single shot that ends exactly with the block is reported now, not one block later.
    return voice.frame < length;
}

// The scratch block is sized here, so the mixer must already be open and keep its channel count
// while the clock is in use.
TMixerClock::TMixerClock(TMixer& m, TClock::time_point from)
    : mixer(m), since(from), scratch(static_cast<std::size_t>(TMixer::BLOCK_FRAMES) * m.Channels())
{
}

void TMixerClock::Advance(TClock::time_point now)
{
    if (now <= since) return;
    // In whole seconds and the rest, so that the product with the rate fits however long it runs.
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - since);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const std::int64_t hertz = mixer.Hertz();
    // At 44100 Hz, 2.5 s gives 88200 + 22050 = 110250 frames. Counting from the start each time
    // keeps rounding from adding up.
    const std::int64_t due = seconds.count() * hertz + (elapsed - seconds).count() * hertz / 1'000'000'000;
    // A late call catches up in pieces no larger than the scratch block, whose sound is discarded.
    while (framesRendered < due) {
        const auto frames =
            static_cast<int>(std::min<std::int64_t>(due - framesRendered, TMixer::BLOCK_FRAMES));
        mixer.Render(scratch.data(), frames);
        framesRendered += frames;
    }
}
