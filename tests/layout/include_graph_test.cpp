// The source tree's dependency graph: no circles between units, and each folder depends only on
// the folders below it.
#include <gtest/gtest.h>

#include "support/folders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The text of every .h and .cpp by its path under src/: "platform/audio/mixer.cpp".
using TFiles = std::map<std::string, std::string>;
// A unit is named by its path under src/ without the extension: "platform/audio/mixer" for the
// pair mixer.h and mixer.cpp, and a header or a source without its pair is a unit of its own.
using TGraph = std::map<std::string, std::set<std::string>>;

TFiles ReadSources(const fs::path& src)
{
    TFiles files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        files[fs::relative(entry.path(), src).generic_string()] = text.str();
    }
    return files;
}

std::string UnitOf(const std::string& file)
{
    const fs::path path(file);
    return (path.parent_path() / path.stem()).generic_string();
}

std::vector<std::string> Includes(const std::string& text)
{
    static const std::regex include(R"(^\s*#\s*include\s+"([^"]+\.h)\")");
    std::vector<std::string> found;
    std::istringstream in(text);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, m, include)) found.push_back(m[1]);
    }
    return found;
}

// The code alone: no comments, no preprocessor lines, string and character literals emptied.
std::string CodeOf(const std::string& text)
{
    std::string code;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (lineStart && c == '#') {
            while (i < text.size() && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
            code += '\n';
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
            code += '\n';
            lineStart = true;
            continue;
        }
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i = std::min(text.find("*/", i + 2), text.size()) + 1;
            code += ' ';
            continue;
        }
        if (c == '"' || c == '\'') {
            for (++i; i < text.size() && text[i] != c; ++i) i += text[i] == '\\';
            code += c;
            code += c;
            continue;
        }
        if (c != ' ' && c != '\t') lineStart = c == '\n';
        code += c;
    }
    return code;
}

// The name of a function that a statement declares or whose body it opens ("Wait" of "int
// TTimer::Wait()"), with qualifiers dropped; empty when it is anything else.
std::string FunctionNamed(const std::string& statement)
{
    // A return type, the name with any qualifiers, the parameters (one level of parentheses
    // inside) and the qualifiers that may follow them.
    static const std::regex head(R"(^([\w:<>,*&\s\[\]]*[\w>*&])\s+[*&]*((?:\w+::)*)(\w+)\s*)"
                                 R"(\(([^()]|\([^()]*\))*\)\s*((const|noexcept|override|final)\s*)*$)");
    static const std::regex ends(R"(^\s+|\s+$)");
    std::smatch m;
    const std::string trimmed = std::regex_replace(statement, ends, "");
    if (!std::regex_match(trimmed, m, head)) return {};
    static const std::set<std::string> notTypes = {"return", "using", "typedef", "friend", "else", "new", "delete"};
    std::istringstream words(m[1].str());
    for (std::string word; words >> word;) {
        if (notTypes.count(word)) return {};
    }
    return m[3];
}

// Walks the statements at namespace scope: each one that ends in ";" and each that opens a block,
// which is then skipped unless it is a namespace.
void ForEachStatement(const std::string& code,
                      const std::function<void(const std::string&, bool opensBody)>& visit)
{
    static const std::regex namespaceHead(R"((^|\s)namespace\b|extern\s*""\s*$)");
    std::vector<bool> scopes;  // true: a namespace, whose statements are at namespace scope too
    std::string statement;
    const auto atNamespaceScope = [&] { return std::find(scopes.begin(), scopes.end(), false) == scopes.end(); };
    for (const char c : code) {
        if (c == '{') {
            const bool isNamespace = std::regex_search(statement, namespaceHead);
            if (atNamespaceScope() && !isNamespace) visit(statement, true);
            scopes.push_back(isNamespace);
            statement.clear();
        } else if (c == '}') {
            if (!scopes.empty()) scopes.pop_back();
            statement.clear();
        } else if (c == ';') {
            if (atNamespaceScope()) visit(statement, false);
            statement.clear();
        } else {
            statement += c;
        }
    }
}

// The functions a header declares at namespace scope without defining them.
std::set<std::string> DeclaredFunctions(const std::string& header)
{
    std::set<std::string> names;
    ForEachStatement(CodeOf(header), [&](const std::string& statement, bool opensBody) {
        if (opensBody) return;
        if (std::string name = FunctionNamed(statement); !name.empty()) names.insert(name);
    });
    return names;
}

std::set<std::string> DefinedFunctions(const std::string& source)
{
    std::set<std::string> names;
    ForEachStatement(CodeOf(source), [&](const std::string& statement, bool opensBody) {
        if (!opensBody) return;
        if (std::string name = FunctionNamed(statement); !name.empty()) names.insert(name);
    });
    return names;
}

// A unit depends on every unit whose header it includes, and a header on each source of another
// unit that defines what it declares: including the header makes its includer depend on that
// source, which pairing files by name alone would not see. Such a source includes the header to
// implement it, which is no dependency of its own.
TGraph DependencyGraph(const TFiles& files)
{
    TGraph graph;
    for (const auto& [file, text] : files) {
        const std::string from = UnitOf(file);
        graph[from];
        for (const std::string& header : Includes(text)) {
            const std::string to = UnitOf(header);
            if (to != from && files.count(header)) graph[from].insert(to);
        }
    }
    for (const auto& [header, text] : files) {
        if (fs::path(header).extension() != ".h") continue;
        const std::string unit = UnitOf(header);
        std::set<std::string> declared = DeclaredFunctions(text);
        // Overloads are told apart by name alone: a name that the unit's own source defines is
        // taken to be built there.
        if (const auto home = files.find(unit + ".cpp"); home != files.end()) {
            for (const std::string& name : DefinedFunctions(home->second)) declared.erase(name);
        }
        for (const auto& [source, code] : files) {
            const std::string definer = UnitOf(source);
            if (fs::path(source).extension() != ".cpp" || definer == unit) continue;
            const std::vector<std::string> included = Includes(code);
            if (std::find(included.begin(), included.end(), header) == included.end()) continue;
            const std::set<std::string> defined = DefinedFunctions(code);
            const auto definedHere = [&](const std::string& name) { return defined.count(name) > 0; };
            if (std::none_of(declared.begin(), declared.end(), definedHere)) continue;
            graph[unit].insert(definer);
            graph[definer].erase(unit);
        }
    }
    return graph;
}

// One circle as "a -> b -> a", or empty when there is none.
std::string FindCircle(const TGraph& graph)
{
    std::map<std::string, int> state;  // 1 on the current path, 2 done
    std::vector<std::string> path;
    std::string circle;
    std::function<bool(const std::string&)> visit = [&](const std::string& node) {
        state[node] = 1;
        path.push_back(node);
        for (const std::string& next : graph.at(node)) {
            if (state[next] == 1) {
                for (auto it = std::find(path.begin(), path.end(), next); it != path.end(); ++it) circle += *it + " -> ";
                circle += next;
                return true;
            }
            if (state[next] == 0 && graph.count(next) && visit(next)) return true;
        }
        path.pop_back();
        state[node] = 2;
        return false;
    };
    for (const auto& [node, edges] : graph) {
        if (state[node] == 0 && visit(node)) break;
    }
    return circle;
}

std::string FolderOf(const std::string& unit)
{
    return fs::path(unit).parent_path().generic_string();
}

fs::path SourceTree()
{
    return vxtest::SourceDir() / "src";
}

}  // namespace

TEST(IncludeGraph, NoCirclesBetweenFilePairs)
{
    const TGraph graph = DependencyGraph(ReadSources(SourceTree()));
    ASSERT_GT(graph.size(), 20u);
    EXPECT_EQ(FindCircle(graph), "");
}

// A header that one unit includes and another unit's source implements: the circle runs through
// the header, although no two file pairs include each other.
TEST(IncludeGraph, SeesACircleThroughAHeaderImplementedElsewhere)
{
    const TFiles files = {
        {"system/events.h", "#pragma once\n// Ticks reach the pump.\nvoid CountTick(int id);\n"},
        {"system/input.h", "#pragma once\nvoid Poll();\n"},
        {"system/input.cpp", "#include \"system/input.h\"\n#include \"system/events.h\"\n"
                             "void Poll()\n{\n    CountTick(1);\n}\n"},
        {"system/timer.h", "#pragma once\nclass TTimer {\npublic:\n    int Wait();\n};\n"},
        {"system/timer.cpp", "#include \"system/timer.h\"\n#include \"system/input.h\"\n"
                             "#include \"system/events.h\"\n\nnamespace {\nint ticks = 0;\n}\n\n"
                             "void CountTick(int id)\n{\n    ticks += id;\n}\n\n"
                             "int TTimer::Wait()\n{\n    Poll();\n    return ticks;\n}\n"},
    };
    EXPECT_EQ(FindCircle(DependencyGraph(files)), "system/events -> system/timer -> system/input -> system/events");

    // Inline helpers in a header of their own are no one's implementation.
    TFiles inlineOnly = files;
    inlineOnly["system/events.h"] = "#pragma once\ninline int CountTick(int id) { return id; }\n";
    EXPECT_EQ(FindCircle(DependencyGraph(inlineOnly)), "");
}

TEST(IncludeGraph, EachFolderIncludesOnlyTheFoldersBelowIt)
{
    const std::map<std::string, std::set<std::string>> allowed = {
        {"platform/system", {}},
        {"platform/graphics", {"platform/system"}},
        {"platform/audio", {"platform/system"}},
        {"analysis", {"platform/audio", "platform/system"}},
        {"scroller", {"platform/graphics", "platform/system"}},
        {"tilelogo", {"platform/graphics", "platform/system"}},
        {"demo", {"analysis", "scroller", "tilelogo", "platform/graphics", "platform/audio", "platform/system"}},
    };
    for (const auto& [from, edges] : DependencyGraph(ReadSources(SourceTree()))) {
        const std::string folder = FolderOf(from);
        ASSERT_TRUE(allowed.count(folder)) << "a folder with no place in the layering: " << folder;
        for (const std::string& to : edges) {
            const std::string target = FolderOf(to);
            EXPECT_TRUE(target == folder || allowed.at(folder).count(target)) << from << " depends on " << to;
        }
    }
}
