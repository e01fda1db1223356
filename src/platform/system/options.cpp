/*
 * Splits a command line by a table of rules and collects the shared settings. SplitOptions checks
 * every argument against rules such as those from SharedOptionRules, and TakeSharedOption then
 * reads a resulting option, relying on the operand counts checked here. The first bad argument
 * ends the split, and no partial list is returned.
 */
#include "platform/system/options.h"

#include <algorithm>

namespace {

// "-" alone is an operand (a file of that name), as is anything that does not start with "-".
bool IsOption(std::string_view arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

std::string NeedsOperand(const TOptionRule& rule)
{
    return std::string(rule.name) + " needs " + std::string(rule.needs);
}

}  // namespace

std::optional<std::vector<TOption>> SplitOptions(std::span<const std::string> args,
                                                 std::span<const TOptionRule> rules, std::string& error)
{
    std::vector<TOption> options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string> attached;
        // Splits at the first '=' only: "--music=a=b.ogg" gives the name "--music" and the operand
        // "a=b.ogg". A name with a single dash is looked up whole.
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string_view::npos) {
            attached = std::string(name.substr(eq + 1));
            name = name.substr(0, eq);
        }
        const auto rule = std::find_if(rules.begin(), rules.end(), [&](const TOptionRule& r) { return r.name == name; });
        if (rule == rules.end()) {
            error = IsOption(name) ? "unknown option: " + std::string(name) : "unexpected operand: " + args[i];
            return std::nullopt;
        }
        TOption option{std::string(name), {}};
        if (attached) {
            // The comma sets error first; what is returned is nullopt.
            if (rule->operands == TOperands::None) return error = option.name + " takes no operand", std::nullopt;
            option.operands.push_back(*attached);
        }
        const bool hasNext = i + 1 < args.size();
        switch (rule->operands) {
        case TOperands::None:
            break;
        case TOperands::One:
            // Not tested with IsOption: "--credits --help" takes "--help" as the text.
            if (!attached && hasNext) option.operands.push_back(args[++i]);
            break;
        case TOperands::Optional:
            if (!attached && hasNext && !IsOption(args[i + 1])) option.operands.push_back(args[++i]);
            break;
        // Adds to an attached value: "--music=a b" gives a and b.
        case TOperands::Many:
            while (i + 1 < args.size() && !IsOption(args[i + 1])) option.operands.push_back(args[++i]);
            break;
        }
        const bool needed = rule->operands == TOperands::One || rule->operands == TOperands::Many;
        // An Optional option may go without an operand, but an empty one, as in "--name=", fails
        // under every rule that takes operands.
        if ((needed && option.operands.empty()) ||
            std::any_of(option.operands.begin(), option.operands.end(), [](const std::string& o) { return o.empty(); })) {
            error = NeedsOperand(*rule);
            return std::nullopt;
        }
        options.push_back(std::move(option));
    }
    return options;
}

std::vector<TOptionRule> SharedOptionRules(TOperands music)
{
    return {
        {"--music", music, "a path"},
        {"--credits", TOperands::One, "a text"},
        {"--help", TOperands::None, ""},
        {"--version", TOperands::None, ""},
    };
}

bool TakeSharedOption(const TOption& option, TSharedOptions& shared)
{
    if (option.name == "--music") {
        // Repeated options add up: "--music a --music b" leaves a and b, even under the rule One.
        shared.music.insert(shared.music.end(), option.operands.begin(), option.operands.end());
    } else if (option.name == "--credits") {
        // front() needs an operand, which the rule One guarantees after SplitOptions; the last
        // --credits wins.
        shared.credits = option.operands.front();
    } else if (option.name == "--help") {
        shared.help = true;
    } else if (option.name == "--version") {
        shared.version = true;
    } else {
        return false;
    }
    return true;
}

std::string VersionLine(std::string_view program)
{
    // VX_VERSION must be a string literal, as it is joined to the " " before it at compile time.
    return std::string(program) + " " VX_VERSION;
}
