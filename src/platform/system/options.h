#pragma once
// The command-line parser of both programs: long options, each with the operands its rule takes,
// and the options that the programs share (--music, --credits, --help, --version).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// How many operands an option takes: none; exactly one, the next argument whatever it holds; an
// optional one, the next argument unless it is an option; or one or more, up to the next option.
enum class TOperands { None, One, Optional, Many };

struct TOptionRule {
    std::string_view name;  // "--music"
    TOperands operands = TOperands::None;
    std::string_view needs;  // what the operand is, for the message: "a path" gives "--music needs a path"
};

struct TOption {
    std::string name;
    std::vector<std::string> operands;
};

// The options of args (without the program's name), in their order. "--name=VALUE" gives VALUE as
// the first operand. nullopt with error set on an unknown option, a missing or empty operand, or
// an operand given to an option that takes none.
std::optional<std::vector<TOption>> SplitOptions(std::span<const std::string> args,
                                                 std::span<const TOptionRule> rules, std::string& error);

struct TSharedOptions {
    std::vector<std::string> music;  // --music's operands, as given
    std::string credits;             // --credits, UTF-8 as given; empty: the program's own line
    bool help = false;
    bool version = false;
};

// The rules of the shared options; music: One for a program that plays one track, Many for a list.
std::vector<TOptionRule> SharedOptionRules(TOperands music);
// Takes option into shared when it is one of the shared ones: true; any other: false.
bool TakeSharedOption(const TOption& option, TSharedOptions& shared);

// "vornitrax 1.1.0": a program's name and the project's version, for --version.
std::string VersionLine(std::string_view program);
