// Where a program's own files are read from: layouts of the working folder, an unpacked archive
// and an installed program, each with what it holds.

#include "platform/system/paths.h"

#include "support/folders.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

using namespace vxtest;

constexpr const char* TILE = "media/tile.png";
constexpr const char* MAP = "media\\TARNWELL.txt";
constexpr const char* FILES[] = {TILE, MAP};

enum TPlace { WORKING, BESIDE, SHARED, NONE };

// Laid out as an installed program started from a home folder: root/home, root/bin/program,
// root/share/vornitrax/media.
struct TLayout {
    const char* name;
    std::vector<std::string> working, beside, shared;  // files present in each place's media/
    TPlace expected;
};

const TLayout LAYOUTS[] = {
    {"working_folder_first",
     {"tile.png", "TARNWELL.txt"},
     {"tile.png", "TARNWELL.txt"},
     {"tile.png", "TARNWELL.txt"},
     WORKING},
    {"unpacked_archive", {}, {"tile.png", "TARNWELL.txt"}, {"tile.png", "TARNWELL.txt"}, BESIDE},
    {"installed", {}, {}, {"tile.png", "TARNWELL.txt"}, SHARED},
    // The system's /media, for a program started from /: drives, no demo.
    {"someone_elses_media_folder", {"usb", "cdrom"}, {}, {"tile.png", "TARNWELL.txt"}, SHARED},
    // One file short: all come from the next place, never the rest from here.
    {"incomplete_places_are_passed_over",
     {"tile.png"},
     {"TARNWELL.txt"},
     {"tile.png", "TARNWELL.txt"},
     SHARED},
    // Anything by the name is held; the loader says what is wrong with it.
    {"a_folder_by_the_name_counts", {"tile.png/", "TARNWELL.txt"}, {"tile.png", "TARNWELL.txt"}, {}, WORKING},
    {"nowhere", {}, {}, {}, NONE},
};

class MediaFolderTest : public ::testing::TestWithParam<TLayout> {
protected:
    void Lay(const fs::path& media, const std::vector<std::string>& files)
    {
        for (const std::string& file : files) {
            fs::create_directories(media);
            if (file.back() == '/') fs::create_directory(media / file.substr(0, file.size() - 1));
            else std::ofstream(media / file) << "x";
        }
    }
};

TEST_P(MediaFolderTest, TheFirstPlaceHoldingEveryFileIsUsedForAll)
{
    const TLayout& layout = GetParam();
    const fs::path root = ScratchDir(std::string("media-") + layout.name);
    Lay(root / "home/media", layout.working);
    Lay(root / "bin/media", layout.beside);
    Lay(root / "share/vornitrax/media", layout.shared);
    fs::create_directories(root / "home");
    fs::create_directories(root / "bin");

    const std::vector<TMediaPlace> places = MediaPlaces(root / "home", (root / "bin").string() + "/");
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[2].folder, root / "share/vornitrax");
    const TMediaFolder media(places, FILES);

    ASSERT_EQ(media.Found(), layout.expected != NONE);
    if (layout.expected == WORKING) {
        // As given, so that messages name the files as the program asked for them.
        EXPECT_EQ(media.Locate(TILE), TILE);
        EXPECT_EQ(media.Locate(MAP), MAP);
    } else if (layout.expected != NONE) {
        const fs::path folder = places[layout.expected].folder;
        EXPECT_EQ(media.Locate(TILE), (folder / "media/tile.png").string());
        EXPECT_EQ(media.Locate(MAP), (folder / "media/TARNWELL.txt").string());
    } else {
        EXPECT_EQ(media.MissingFile(), TILE);
        EXPECT_EQ(media.Missing(), "not found in the working folder (" +
                                       (root / "home/media/tile.png").string() + "), beside the program (" +
                                       (root / "bin/media/tile.png").string() + ") nor in " +
                                       (root / "share/vornitrax/media/tile.png").string());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MediaFolderTest, ::testing::ValuesIn(LAYOUTS),
                         [](const auto& info) { return std::string(info.param.name); });

// Each place names the file that it lacks, so that the message holds true for every one.
TEST(MediaFolderMessage, NamesWhatEachPlaceLacks)
{
    const fs::path root = ScratchDir("media-message");
    fs::create_directories(root / "home/media");
    std::ofstream(root / "home/media/TARNWELL.txt") << "x";
    fs::create_directories(root / "bin/media");
    std::ofstream(root / "bin/media/tile.png") << "x";

    const TMediaFolder media(MediaPlaces(root / "home", (root / "bin").string() + "/"), FILES);
    ASSERT_FALSE(media.Found());
    EXPECT_EQ(media.MissingFile(), TILE);
    EXPECT_EQ(media.Missing(), "not found in the working folder (" + (root / "home/media/tile.png").string() +
                                   "), beside the program (" + (root / "bin/media/TARNWELL.txt").string() +
                                   ") nor in " + (root / "share/vornitrax/media/tile.png").string());
}

TEST(MediaPlaces, EachPlaceOnceAndOnlyTheWorkingFolderWhenTheProgramsIsUnknown)
{
    const fs::path root = ScratchDir("media-places");
    fs::create_directories(root / "bin");
    // Started in its own folder, as ./vornitrax in the archive's.
    const std::vector<TMediaPlace> own = MediaPlaces(root / "bin", (root / "bin").string() + "/");
    ASSERT_EQ(own.size(), 2u);
    EXPECT_TRUE(own[0].asGiven);
    EXPECT_EQ(own[1].folder, root / "share/vornitrax");

    const std::vector<TMediaPlace> unknown = MediaPlaces(root / "bin", "");
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(unknown[0].where, "in the working folder");

    const TMediaFolder alone(unknown, FILES);
    EXPECT_EQ(alone.Missing(),
              "not found in the working folder (" + (root / "bin/media/tile.png").string() + ")");
}

}  // namespace
