/*
 * Answers both layout queries from one switch, so a format's byte and channel counts stay
 * together.
 */
#include "platform/audio/audio_sample.h"

namespace {

struct TLayout {
    int bytes;
    int channels;
};

TLayout LayoutOf(int format)
{
    switch (format) {
    case SF_MONO8: return {1, 1};
    case SF_MONO16LE:
    case SF_MONO16BE: return {2, 1};
    case SF_STEREO8: return {2, 2};
    case SF_STEREO16LE:
    case SF_STEREO16BE: return {4, 2};
    // Callers must rule out this 0 before dividing by it.
    default: return {0, 0};
    }
}

}  // namespace

int BytesPerFrame(int format)
{
    return LayoutOf(format).bytes;
}

int ChannelsPerFrame(int format)
{
    return LayoutOf(format).channels;
}
