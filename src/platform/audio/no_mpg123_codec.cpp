#include "platform/audio/track_codec.h"

// A browser's page decodes its tracks itself; this build's libsndfile reads no MP3 to hand over.
std::unique_ptr<TTrackCodec> OpenMpegCodec(TTrackSource&, std::string& why)
{
    return why = "MP3 is not read in this build", nullptr;
}
