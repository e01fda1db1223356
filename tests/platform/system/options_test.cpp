// The options parser of both programs: operands by each option's rule, the shared options, and
// the faults of a command line named.
#include "platform/system/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs command lines through SplitOptions against a small rule table and compares the outcome,
// options or error, with the expected text. The table has one option for each kind of operand
// rule, and its third field is the wording that ends an error such as "--music needs a path". A
// second test takes its rules from SharedOptionRules and passes each split option to
// TakeSharedOption, which fills one struct.
const std::vector<TOptionRule> RULES = {
    {"--music", TOperands::Many, "a path"},
    {"--credits", TOperands::One, "a text"},
    {"--listen", TOperands::Optional, "a name"},
    {"--help", TOperands::None, ""},
};

// Options as "name=operand,operand;" for a compact table.
std::string Written(const std::vector<TOption>& options)
{
    std::string text;
    for (const TOption& option : options) {
        text += option.name;
        // An option without operands gets no "=", so a bare --listen is written as "--listen;",
        // while --music with a and b becomes "--music=a,b;".
        for (std::size_t i = 0; i < option.operands.size(); ++i) text += (i == 0 ? "=" : ",") + option.operands[i];
        text += ";";
    }
    return text;
}

TEST(Options, SplitsEachOptionWithTheOperandsItsRuleTakes)
{
    struct TCase {
        std::vector<std::string> args;
        std::string options;  // or the error
    };
    // Many runs on to the next option and takes a lone "-" as an operand. Optional leaves a
    // following option alone and takes one operand at most, so b is stray in "--listen a b". Only
    // the first "=" splits, and an empty operand counts as a missing one, even after a good one.
    const std::vector<TCase> cases = {
        {{}, ""},
        {{"--music", "a.mp3"}, "--music=a.mp3;"},
        {{"--music", "a.mp3", "b dir", "-", "--help"}, "--music=a.mp3,b dir,-;--help;"},
        {{"--music", "a.mp3", "--music", "c.ogg"}, "--music=a.mp3;--music=c.ogg;"},
        {{"--music=a.mp3", "b.mp3"}, "--music=a.mp3,b.mp3;"},
        // One takes the next argument whatever it holds.
        {{"--credits", "-- THE END --"}, "--credits=-- THE END --;"},
        {{"--credits=a=b"}, "--credits=a=b;"},
        {{"--listen"}, "--listen;"},
        {{"--listen", "--help"}, "--listen;--help;"},
        {{"--listen", "Monitor of Speakers"}, "--listen=Monitor of Speakers;"},
        {{"--bogus"}, "unknown option: --bogus"},
        {{"-x"}, "unknown option: -x"},
        {{"--bogus=1"}, "unknown option: --bogus"},
        {{"stray"}, "unexpected operand: stray"},
        {{"--help", "stray"}, "unexpected operand: stray"},
        {{"--listen", "a", "b"}, "unexpected operand: b"},
        {{"--music"}, "--music needs a path"},
        {{"--music", "--help"}, "--music needs a path"},
        {{"--music", "a.mp3", ""}, "--music needs a path"},
        {{"--music="}, "--music needs a path"},
        {{"--credits"}, "--credits needs a text"},
        {{"--credits", ""}, "--credits needs a text"},
        {{"--help=yes"}, "--help takes no operand"},
    };
    for (const TCase& c : cases) {
        std::string error;
        const auto options = SplitOptions(c.args, RULES, error);
        // One column serves both outcomes, so a line that should fail but splits shows its options
        // against the expected message.
        EXPECT_EQ(options ? Written(*options) : error, c.options) << testing::PrintToString(c.args);
    }
}

TEST(Options, TheSharedOnesGatherIntoTheirStruct)
{
    const std::vector<std::string> args = {"--music", "a.flac", "b", "--credits", "X * ", "--music", "c.opus",
                                           "--version", "--help"};
    const std::vector<TOptionRule> rules = SharedOptionRules(TOperands::Many);
    std::string error;
    const auto options = SplitOptions(args, rules, error);
    ASSERT_TRUE(options) << error;
    TSharedOptions shared;
    for (const TOption& option : *options) EXPECT_TRUE(TakeSharedOption(option, shared)) << option.name;
    // Operands of both --music options gather in the order given; the trailing space of the
    // credits must survive too.
    EXPECT_EQ(shared.music, (std::vector<std::string>{"a.flac", "b", "c.opus"}));
    EXPECT_EQ(shared.credits, "X * ");
    EXPECT_TRUE(shared.help);
    EXPECT_TRUE(shared.version);
    // False tells the caller that the option is not one of the shared ones.
    EXPECT_FALSE(TakeSharedOption({"--frames", {"3"}}, shared));

    // A program of one track takes one operand.
    const std::vector<TOptionRule> one = SharedOptionRules(TOperands::One);
    const std::vector<std::string> two = {"--music", "a.flac", "b.flac"};
    EXPECT_FALSE(SplitOptions(two, one, error));
    // The one leftover operand fails the whole split: no options come back, not even the good
    // --music a.flac.
    EXPECT_EQ(error, "unexpected operand: b.flac");
}

TEST(Options, TheVersionIsTheProjects)
{
    // The compiler joins the two adjacent literals, so VX_PROJECT_VERSION must itself be a string
    // literal.
    EXPECT_EQ(VersionLine("vornitrax"), "vornitrax " VX_PROJECT_VERSION);
}

}  // namespace
