// The man pages as the package installs them: they render without a warning, and each lists the
// options that its program's --help lists, no more and no fewer.
#include "support/child_process.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using namespace vxtest;

// A man page's file name paired with the function that gives its program's path. Holding the
// function rather than a string puts off the lookup until a test calls it.
struct TPage {
    const char* file;
    std::string (*program)();
};

const TPage PAGES[] = {{"vornitrax.1", DemoProgram}, {"vornitrax-capture.1", CaptureProgram}};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of TPage.
// Without it, a failure would show the struct's raw bytes.
void PrintTo(const TPage& page, std::ostream* os)
{
    *os << page.file;
}

fs::path PagePath(const TPage& page)
{
    return SourceDir() / "docs/man" / page.file;
}

// A file that can't be opened gives an empty string, not an error.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The options that the page's OPTIONS section heads its entries with: the line after each .TP.
std::set<std::string> PageOptions(const std::string& roff)
{
    std::set<std::string> options;
    std::istringstream in(roff);
    bool inOptions = false, heading = false;
    // The name must follow the line's start or a character other than a backslash or a small
    // letter, so a hyphen inside a word begins no option.
    const std::regex option(R"((^|[^\\a-z])((\\-){1,2}[a-z][a-z\\-]*))");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0) inOptions = line == ".SH OPTIONS";
        if (!inOptions) continue;
        if (heading) {
            // Roff writes a hyphen as \-, so \-\-frames is stored as --frames, the form that
            // --help prints.
            for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it)
                options.insert(std::regex_replace((*it)[2].str(), std::regex(R"(\\-)"), "-"));
        }
        // Set after the line has been examined, so that only the line directly below .TP counts as
        // a heading and the description after it is passed over.
        heading = line == ".TP";
    }
    return options;
}

// The options that --help prints in its first column: each line that starts, indented, with one.
std::set<std::string> HelpOptions(const std::string& help)
{
    std::set<std::string> options;
    std::istringstream in(help);
    // The column ends at the first run of two blanks: "  --help, -h        this text" yields
    // "--help, -h", from which the second pattern takes both names.
    const std::regex column(R"(^\s+(-\S.*?)(\s{2,}|$))"), option(R"((^|[\s,])(--?[a-z][a-z-]*))");
    for (std::string line; std::getline(in, line);) {
        std::smatch head;
        if (!std::regex_search(line, head, column)) continue;
        const std::string names = head[1].str();
        for (std::sregex_iterator it(names.begin(), names.end(), option), end; it != end; ++it)
            options.insert((*it)[2].str());
    }
    return options;
}

// The set is sorted, so the order in the page or the help doesn't matter, and a mismatch prints as
// two readable lines.
std::string Joined(const std::set<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
    return text;
}

class ManualTest : public ::testing::TestWithParam<TPage> {};

TEST_P(ManualTest, RendersWithoutWarnings)
{
    const std::string page = PagePath(GetParam()).string();
    ASSERT_TRUE(fs::exists(page)) << page;
    bool checked = false;
    if (OnPath("groff")) {
        // -ww: every warning; -z: no output but the warnings.
        EXPECT_EQ(RunCommand("groff -ww -z -man '" + page + "' 2>&1"), "") << page;
        checked = true;
    }
    if (OnPath("mandoc")) {
        EXPECT_EQ(RunCommand("mandoc -Tlint -W warning '" + page + "' 2>&1"), "") << page;
        checked = true;
    }
    if (!checked) GTEST_SKIP() << "neither groff nor mandoc is installed";
}

TEST_P(ManualTest, ListsTheOptionsOfHelp)
{
    const std::string program = GetParam().program();
    ASSERT_TRUE(fs::exists(program)) << program;
    TChild child({program, "--help"}, Environment({"SDL_VIDEODRIVER=offscreen", "VX_NO_MESSAGE_BOX=1"}, {"DISPLAY"}));
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ExitOrKill(20s), 0) << child.output;
    const std::set<std::string> help = HelpOptions(child.output);
    // Two empty lists would compare equal, so help without options must fail here.
    ASSERT_FALSE(help.empty()) << child.output;
    EXPECT_EQ(Joined(PageOptions(ReadText(PagePath(GetParam())))), Joined(help))
        << GetParam().file << " against " << program << " --help:\n"
        << child.output;
}

INSTANTIATE_TEST_SUITE_P(Pages, ManualTest, ::testing::ValuesIn(PAGES), [](const auto& info) {
    std::string name = info.param.file;
    // GoogleTest takes only letters, digits and underscores in these names: vornitrax-capture.1
    // becomes vornitrax_capture_1.
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

// The parsers themselves, on the shapes the pages and the help texts take.
TEST(ManualOptionLists, ReadTheFirstColumnOnly)
{
    // --video stands in a description and --not under another section, so neither may appear.
    EXPECT_EQ(Joined(PageOptions(".SH OPTIONS\n.TP\n.BI \\-\\-frames \" N\"\nSkips like \\-\\-video.\n"
                                 ".TP\n.BR \\-\\-help \", \" \\-h\nPrint.\n.SH KEYS\n.TP\n.B \\-\\-not\n")),
              "--frames --help -h");
    EXPECT_EQ(Joined(HelpOptions("usage: x [options]\n  --music FILE      a track, not --video\n"
                                 "                    more about --scale\n  --help, -h        this text\n")),
              "--help --music -h");
}

}  // namespace
