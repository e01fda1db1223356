// The live demo's command line: the options it takes, the tracks that paths stand for, and the
// program's answers (help, version, usage errors, a folder without audio) before any window.
#include "demo/command_line.h"

#include "support/child_process.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace vxtest;

TEST(DemoCommandLine, TakesTheSharedOptions)
{
    struct TCase {
        std::vector<std::string> args;
        std::string error;  // empty: parsed
        std::vector<std::string> music = {};
        std::string credits = {};
    };
    const std::vector<TCase> cases = {
        {{}, ""},
        {{"--music", "a.mp3", "album", "--credits", "HELLO * "}, "", {"a.mp3", "album"}, "HELLO * "},
        {{"--credits", "Bj\xC3\xB6rk"}, "", {}, "Bj\xC3\xB6rk"},
        {{"--credits", "\xE2\x98\x83"}, "--credits holds nothing that the font can draw"},
        {{"--music"}, "--music needs a path"},
        {{"--frames", "3"}, "unknown option: --frames"},
        {{"a.mp3"}, "unexpected operand: a.mp3"},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto line = ParseDemoCommandLine(c.args, error);
        EXPECT_EQ(error, c.error) << testing::PrintToString(c.args);
        if (!line) continue;
        EXPECT_EQ(line->shared.music, c.music);
        EXPECT_EQ(line->shared.credits, c.credits);
    }
}

class TrackPathsTest : public testing::Test {
protected:
    std::string dir = ScratchDir("track_paths");

    void Touch(const std::string& name) { ASSERT_TRUE(WriteBytes(dir + "/" + name, std::vector<std::uint8_t>{0})); }
};

// A folder gives its audio files by name, one level deep, hidden ones and other files left out;
// a file stays as it is given, whatever it holds or whether it is there.
TEST_F(TrackPathsTest, AFolderGivesItsAudioFilesInNameOrder)
{
    fs::create_directories(dir + "/album/disc 2");
    for (const char* name : {"album/02 b.FLAC", "album/01 a.mp3", "album/10 c.opus", "album/cover.jpg",
                             "album/._01 a.mp3", "album/notes.txt", "album/disc 2/01 d.wav", "album/03 e.Ogg",
                             "album/04 f.oga", "album/05 g.wav"}) {
        Touch(name);
    }
    fs::create_directories(dir + "/album/06 h.mp3");
    std::vector<fs::path> tracks;
    std::string error;
    const std::vector<std::string> paths = {dir + "/single.txt", dir + "/album", dir + "/missing.mp3"};
    ASSERT_TRUE(ExpandTrackPaths(paths, tracks, error)) << error;
    std::vector<std::string> names;
    for (const fs::path& track : tracks) names.push_back(fs::relative(track, dir).generic_string());
    EXPECT_EQ(names, (std::vector<std::string>{"single.txt", "album/01 a.mp3", "album/02 b.FLAC", "album/03 e.Ogg",
                                               "album/04 f.oga", "album/05 g.wav", "album/10 c.opus",
                                               "missing.mp3"}));
}

TEST_F(TrackPathsTest, AFolderWithoutAudioIsNamed)
{
    fs::create_directories(dir + "/empty/sub");
    Touch("empty/cover.jpg");
    Touch("empty/sub/track.mp3");
    std::vector<fs::path> tracks;
    std::string error;
    const std::vector<std::string> paths = {dir + "/empty"};
    EXPECT_FALSE(ExpandTrackPaths(paths, tracks, error));
    EXPECT_EQ(error, "the folder \"" + dir + "/empty\" holds no audio files (WAV, FLAC, OGG, Opus, MP3)");
}

// The program itself, without a display: each answer's exit code, stream and text.
TEST(DemoProgram, AnswersItsCommandLineBeforeAnyWindow)
{
    const std::string dir = ScratchDir("demo_program");
    fs::create_directories(dir + "/no audio");
    struct TCase {
        std::vector<std::string> args;
        int exit;
        std::string out, err;  // found in stdout alone, in stderr
    };
    const std::vector<TCase> cases = {
        {{"--help"}, 0, "  --music PATH...   play these tracks in turn", ""},
        {{"--version"}, 0, "vornitrax " VX_PROJECT_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "vornitrax: unknown option: --bogus\nusage: vornitrax [OPTION]..."},
        {{"--music"}, 2, "", "vornitrax: --music needs a path\nusage: vornitrax"},
        {{"--credits"}, 2, "", "--credits needs a text\nusage: vornitrax"},
        {{"--music", dir + "/no audio"}, 1, "", "Vornitrax: the folder \"" + dir + "/no audio\" holds no audio"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> args = {DemoProgram()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // No display: a window opened by mistake fails instead of showing.
        TChild run(args, Environment({"VX_NO_MESSAGE_BOX=1", "SDL_VIDEODRIVER=dummy"}, {"DISPLAY", "WAYLAND_DISPLAY"}));
        ASSERT_TRUE(run.Started());
        EXPECT_EQ(run.Exit(20s), c.exit) << run.output;
        EXPECT_NE(run.errors.find(c.err), std::string::npos) << run.errors;
        if (!c.out.empty()) {
            EXPECT_NE(run.output.find(c.out), std::string::npos) << run.output;
            EXPECT_EQ(run.errors, "");
        }
        if (c.exit == 2) {
            EXPECT_EQ(run.output, run.errors);
        }
    }
}

}  // namespace
