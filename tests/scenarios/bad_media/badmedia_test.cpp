// The capture tool over media with one file replaced: it either runs or ends within seconds with
// exit code 1 and one message naming the file as the program opened it; it never crashes or hangs.
#include "support/capture_run.h"
#include "support/folders.h"
#include "support/ogg_encoder.h"
#include "support/png_encode.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace vxtest;

constexpr const char* TILE = "media/tile.png";
constexpr const char* MUSIC = "media/Quillfen - kyx81.ogg";
constexpr const char* MAP = "media/TARNWELL.txt";
constexpr const char* WAVEFORM = "media/waveform.png";
constexpr const char* BACKGROUND = "media/tile_bg.png";

// The name in the message: the path exactly as the demo opens it, backslashes and all.
std::string OpenedAs(const std::string& file)
{
    if (file == TILE) return file;
    std::string opened = file;
    opened[5] = '\\';
    return opened;
}

enum class TOutcome { Runs, Refused, Either };

using TBytes = std::vector<std::uint8_t>;

struct TCase {
    std::string name;
    std::string file;
    TOutcome outcome;
    // Makes the replacement in the case's media folder, given the good file's bytes.
    std::function<void(const fs::path& target, const TBytes& good)> replace;
    // When refused, a part of the reason that the message must give.
    std::string says = {};
};

void Write(const fs::path& target, const TBytes& bytes)
{
    WriteBytes(target.string(), bytes);
}

TBytes Text(const std::string& text)
{
    return TBytes(text.begin(), text.end());
}

TBytes Music(int channels, int hertz, int frames)
{
    std::vector<double> freqs;
    for (int c = 0; c < channels; ++c) freqs.push_back(220.0 + 110.0 * c);
    return EncodeOggVorbis(channels, hertz, Tones(hertz, frames, freqs, 0.6));
}

TBytes WithByteFlipped(TBytes bytes, const char chunk[4], std::size_t intoData)
{
    const std::size_t at = FindChunk(bytes, chunk);
    if (at != std::string::npos && at + 8 + intoData < bytes.size()) bytes[at + 8 + intoData] ^= 0x40;
    return bytes;
}

// Only the stored CRC of the chunk is wrong; its data decodes.
TBytes WithCrcBroken(TBytes bytes, const char chunk[4])
{
    const std::size_t at = FindChunk(bytes, chunk);
    if (at == std::string::npos) return bytes;
    const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                               (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
    bytes[at + 8 + length + 3] ^= 0x01;
    return bytes;
}

// A well-formed IHDR (its CRC right) whose fields no PNG may have: bit depth 7, colour type 5.
TBytes ImpossibleHeader()
{
    TBytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    AppendChunk(png, "IHDR", {0, 0, 0, 4, 0, 0, 0, 4, 7, 5, 0, 0, 0});
    AppendChunk(png, "IEND", {});
    return png;
}

TBytes RandomBytes(std::size_t size)
{
    std::mt19937_64 random(81);
    TBytes bytes(size);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        for (int b = 0; b < 8; ++b) bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    return bytes;
}

// The bytes are made when the case runs, not when the tests are listed.
auto Bytes(std::function<TBytes()> make)
{
    return [make](const fs::path& target, const TBytes&) { Write(target, make()); };
}

auto Missing()
{
    return [](const fs::path& target, const TBytes&) { fs::remove(target); };
}

auto Folder()
{
    return [](const fs::path& target, const TBytes&) {
        fs::remove(target);
        fs::create_directory(target);
    };
}

// Nobody writes the pipe, so a program that opened it would wait forever.
auto NamedPipe()
{
    return [](const fs::path& target, const TBytes&) {
        fs::remove(target);
        ASSERT_EQ(mkfifo(target.c_str(), 0600), 0) << target;
    };
}

// A device that never ends: read to its end, it would hang and fill the memory.
auto EndlessDevice()
{
    return [](const fs::path& target, const TBytes&) {
        fs::remove(target);
        fs::create_symlink("/dev/zero", target);
    };
}

auto LinkToTheGoodFile()
{
    return [](const fs::path& target, const TBytes&) {
        const fs::path kept = target.string() + ".kept";
        fs::rename(target, kept);
        fs::create_symlink(kept.filename(), target);
    };
}

auto Truncated()
{
    return [](const fs::path& target, const TBytes& good) {
        Write(target, TBytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)));
    };
}

auto Transformed(std::function<TBytes(const TBytes&)> change)
{
    return [change](const fs::path& target, const TBytes& good) { Write(target, change(good)); };
}

std::vector<TCase> Cases()
{
    const auto png = [] { return ReadBytes((SourceDir() / TILE).string()); };
    const auto text = [] { return Text("####  ##\n ##  #  #\n"); };
    std::vector<TCase> cases;
    // Every file: absent, empty, a folder, cut in half, or of another format.
    for (const char* file : {TILE, MUSIC, MAP, WAVEFORM, BACKGROUND}) {
        const bool isMap = std::string(file) == MAP;
        const bool isMusic = std::string(file) == MUSIC;
        const std::string stem = fs::path(file).stem().string().substr(0, 8);
        auto add = [&](const std::string& how, TOutcome outcome, auto replace, std::string says = {}) {
            std::string name = stem + "_" + how;
            for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
            cases.push_back({name, file, outcome, replace, says});
        };
        // A folder short of a file is not the demo's: all five come from beside the program.
        add("missing", TOutcome::Runs, Missing());
        add("folder", TOutcome::Refused, Folder(), "directory");
        add("named_pipe", TOutcome::Refused, NamedPipe(), "named pipe");
        add("endless_device", TOutcome::Refused, EndlessDevice(), "device");
        // Any bytes are a logo map: an empty one draws no tiles, and half a map is a smaller logo.
        add("empty", isMap ? TOutcome::Runs : TOutcome::Refused, Bytes([] { return TBytes{}; }));
        // The first half of an OGG may still decode into a shorter piece.
        add("truncated", isMap ? TOutcome::Runs : isMusic ? TOutcome::Either : TOutcome::Refused, Truncated());
        add("wrong_format", isMap ? TOutcome::Runs : TOutcome::Refused, Bytes(isMusic || isMap ? std::function<TBytes()>(png) : text));
    }
    // Only what a link names is looked at.
    cases.push_back({"tile_link_to_the_file", TILE, TOutcome::Runs, LinkToTheGoodFile()});
    // Music that decodes but is not what the demo was made with.
    cases.push_back({"music_mono", MUSIC, TOutcome::Runs, Bytes([] { return Music(1, 44100, 44100); })});
    cases.push_back({"music_six_channels", MUSIC, TOutcome::Runs, Bytes([] { return Music(6, 44100, 44100); })});
    cases.push_back({"music_8kHz", MUSIC, TOutcome::Runs, Bytes([] { return Music(2, 8000, 8000); })});
    cases.push_back({"music_96kHz", MUSIC, TOutcome::Runs, Bytes([] { return Music(2, 96000, 96000); })});
    cases.push_back({"music_shorter_than_window", MUSIC, TOutcome::Runs, Bytes([] { return Music(2, 44100, 700); })});
    // Damaged PNGs, for each of the three images.
    for (const char* file : {TILE, WAVEFORM, BACKGROUND}) {
        const std::string stem = fs::path(file).stem().string();
        cases.push_back({stem + "_bad_checksum", file, TOutcome::Refused,
                         Transformed([](const TBytes& good) { return WithCrcBroken(good, "IDAT"); })});
        cases.push_back({stem + "_header_crc_broken", file, TOutcome::Refused,
                         Transformed([](const TBytes& good) { return WithByteFlipped(good, "IHDR", 9); })});
        cases.push_back({stem + "_impossible_header", file, TOutcome::Refused, Bytes(ImpossibleHeader)});
        cases.push_back({stem + "_claims_100000_squared", file, TOutcome::Refused, Bytes([] { return HeaderOnlyPng(100000, 100000); })});
        cases.push_back({stem + "_claims_16384_by_4096", file, TOutcome::Refused, Bytes([] { return CutShortPng(16384, 4096); }),
                         "Not enough image data"});
    }
    cases.push_back({"map_50MB_random", MAP, TOutcome::Runs, Bytes([] { return RandomBytes(50u << 20); })});
    cases.push_back({"map_of_NULs", MAP, TOutcome::Runs, Bytes([] { return TBytes(4096, 0); })});
    return cases;
}

void PrintTo(const TCase& c, std::ostream* os)
{
    *os << c.name;
}

// The build's own media lie beside the program too, so a refusal also shows that the media
// folder in the working folder wins over them.
class BadMedia : public ::testing::TestWithParam<TCase> {};

TEST_P(BadMedia, RunsOrNamesTheFileAndExitsWithOne)
{
    const TCase& c = GetParam();
    const fs::path source = SourceDir();
    ASSERT_TRUE(fs::exists(CaptureProgram())) << CaptureProgram();

    const std::string dir = ScratchDir("badmedia-" + c.name);
    fs::copy(source / "media", fs::path(dir) / "media", fs::copy_options::recursive);
    const fs::path target = fs::path(dir) / c.file;
    c.replace(target, ReadBytes((source / c.file).string()));

    const auto started = std::chrono::steady_clock::now();
    const TCaptureRun run = RunCaptureTool({"--frames", "3", "--no-write"}, dir, {"SDL_AUDIODRIVER=dummy"}, 20s);
    ASSERT_TRUE(run.started);
    const std::optional<int> code = run.exit;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const std::string& err = run.errors;
    ASSERT_TRUE(code.has_value()) << "still running after 20 s; stderr:\n" << err;
    EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
    EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
    ASSERT_TRUE(*code == 0 || *code == 1) << "exit code " << *code << "; stderr:\n" << err;
    if (c.outcome != TOutcome::Either) {
        EXPECT_EQ(*code, c.outcome == TOutcome::Runs ? 0 : 1) << err;
    }
    if (*code == 0) {
        EXPECT_NE(err.find("3 frames in"), std::string::npos) << err;
    } else {
        EXPECT_NE(err.find("\"" + OpenedAs(c.file) + "\""), std::string::npos) << "message names no file:\n" << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << "message without \"" << c.says << "\":\n" << err;
        std::size_t messages = 0;
        for (std::size_t at = 0; (at = err.find("vornitrax-capture: ", at)) != std::string::npos; ++at) ++messages;
        EXPECT_EQ(messages, 1u) << "one message:\n" << err;
        EXPECT_LT(seconds, 10.0) << "the refusal took " << seconds << " s";
    }
}

INSTANTIATE_TEST_SUITE_P(Capture, BadMedia, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Started from a folder without media, as a launcher or a shell elsewhere starts it: the media
// beside the program are read (the build links the repository's there), and when there are none
// there either, nor in ../share/vornitrax, the one message names the file in every place.
TEST(MediaLookup, FindsTheMediaBesideTheProgramAndNamesEveryPlaceWhenNoneHasThem)
{
    const std::string elsewhere = ScratchDir("lookup-elsewhere");
    const TCaptureRun found = RunCaptureTool({"--frames", "1", "--no-write"}, elsewhere, {"SDL_AUDIODRIVER=dummy"}, 60s);
    ASSERT_TRUE(found.started);
    EXPECT_EQ(found.exit, 0) << found.errors;

    const std::string alone = ScratchDir("lookup-program-alone");
    const std::string program = CopyProgramWithoutMedia(CaptureProgram(), alone);
    const TCaptureRun refused =
        RunCaptureTool({"--frames", "1", "--no-write"}, elsewhere, {"SDL_AUDIODRIVER=dummy"}, 20s, program);
    ASSERT_TRUE(refused.started);
    EXPECT_EQ(refused.exit, 1) << refused.errors;
    std::string says = "cannot load \"";
    says += TILE;
    says += "\": not found in the working folder (" + (fs::canonical(elsewhere) / TILE).string() +
            "), beside the program (" + (fs::canonical(alone) / TILE).string() + ") nor in " +
            (fs::canonical(alone).parent_path() / "share/vornitrax" / TILE).string();
    EXPECT_NE(refused.errors.find(says), std::string::npos) << refused.errors;
}

}  // namespace
