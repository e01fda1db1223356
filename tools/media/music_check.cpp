// Reports how the encoded music will behave in the demo: vx_music_check <music.ogg>
// Length, peak, the loop seam, and per section how often the animation clock would move.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "band_meter.h"
#include "ogg_decode.h"
#include "song.h"
#include "tool_main.h"

namespace {

double PeakDbfs(const media::DecodedAudio& audio)
{
    double peak = 0.0;
    for (const auto& c : audio.channels)
        for (float v : c) peak = std::max(peak, static_cast<double>(std::abs(v)));
    return 20.0 * std::log10(peak);
}

// The range first ... first + count must lie inside the channel and count must not be zero, since
// it divides the sum.
double Rms(const std::vector<float>& c, std::size_t first, std::size_t count)
{
    double sum = 0.0;
    for (std::size_t i = first; i < first + count; ++i) sum += static_cast<double>(c[i]) * c[i];
    return std::sqrt(sum / static_cast<double>(count));
}

// Playback jumps from the last sample back to the first. That step is printed beside the steps
// found inside the music, because a much larger one would be heard as a click.
void ReportSeam(const media::DecodedAudio& audio)
{
    const std::size_t n = audio.Frames();
    // A twentieth of a second, 2205 frames at 44100 Hz.
    const std::size_t edge = static_cast<std::size_t>(audio.hertz) / 20;
    for (std::size_t ch = 0; ch < audio.channels.size(); ++ch) {
        const auto& c = audio.channels[ch];
        // There is one step fewer than samples, so n must be at least 1; main checks the length
        // before calling.
        std::vector<float> steps(n - 1);
        for (std::size_t i = 1; i < n; ++i) steps[i - 1] = std::abs(c[i] - c[i - 1]);
        // Only one rank is needed, so a partial ordering replaces a full sort. With 10000 steps
        // the index is 9990, leaving nine steps ranked above it.
        std::nth_element(steps.begin(),
                         steps.begin() + static_cast<std::ptrdiff_t>(steps.size() * 999 / 1000), steps.end());
        std::printf(
            "channel %zu: seam step %.4f (99.9th percentile inside %.4f), RMS last/first 50 ms %.4f / %.4f\n",
            ch, std::abs(c[0] - c[n - 1]), steps[steps.size() * 999 / 1000], Rms(c, n - edge, edge),
            Rms(c, 0, edge));
    }
}

void ReportClock(const media::DecodedAudio& audio)
{
    // Fifty readings a second, 882 frames apart at 44100 Hz.
    const std::size_t step = static_cast<std::size_t>(audio.hertz) / 50;
    const std::vector<double> drive =
        media::ClockDrive(audio.channels[0], audio.channels[1], audio.hertz, step);
    for (const media::Section& s : media::SongSections()) {
        // Bars become indices into drive, rounded down. endBar is exclusive, so a section that
        // starts where another ends shares no reading with it.
        const std::size_t first = static_cast<std::size_t>(s.firstBar) * media::FRAMES_PER_BAR / step;
        const std::size_t end =
            std::min(drive.size(), static_cast<std::size_t>(s.endBar) * media::FRAMES_PER_BAR / step);
        // A copy, because the sort below would otherwise disturb the time order that later
        // sections rely on. It must not be empty, as back() and the division by its size need an
        // entry.
        std::vector<double> part(drive.begin() + static_cast<std::ptrdiff_t>(first),
                                 drive.begin() + static_cast<std::ptrdiff_t>(end));
        const auto above =
            std::count_if(part.begin(), part.end(), [](double d) { return d > media::CLOCK_THRESHOLD; });
        // Sorted values give the median and 90th percentile by index: of 200 readings, entries 100
        // and 180.
        std::sort(part.begin(), part.end());
        std::printf(
            "%-10s bars %2d-%2d: clock moves %5.1f%% of frames; drive median %.3f, 90th %.3f, max %.3f\n",
            std::string(s.name).c_str(), s.firstBar, s.endBar, 100.0 * above / part.size(),
            part[part.size() / 2], part[part.size() * 9 / 10], part.back());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    return media::RunTool(argc, argv, 1, "<music.ogg>", [](char** args) {
        const media::DecodedAudio audio = media::DecodeVorbisFile(args[0]);
        const double peak = PeakDbfs(audio);
        std::printf("%s: %zu frames, %d Hz, %zu channels, %.2f s, %.3f bars, peak %.2f dBFS\n", args[0],
                    audio.Frames(), audio.hertz, audio.channels.size(),
                    static_cast<double>(audio.Frames()) / audio.hertz,
                    static_cast<double>(audio.Frames()) / media::FRAMES_PER_BAR, peak);
        // This has to come before the reports: ReportClock reads channels 0 and 1 and cuts the
        // drive by the song's own bars.
        if (audio.channels.size() != 2 || audio.Frames() != static_cast<std::size_t>(media::SONG_FRAMES)) {
            std::fprintf(stderr, "vx_music_check: expected 2 channels of %d frames\n", media::SONG_FRAMES);
            return 1;
        }
        ReportSeam(audio);
        ReportClock(audio);
        // Checked last, so that the seam and clock figures are printed even when the peak, about
        // 0.944 of full scale at this limit, makes the tool return 1.
        if (peak > -0.5) {
            std::fprintf(stderr, "vx_music_check: decoded peak %.2f dBFS is above -0.5 dBFS\n", peak);
            return 1;
        }
        return 0;
    });
}
