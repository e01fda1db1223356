// The source tree's include graph: no circles between file pairs, and each folder includes only
// the folders below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file pair is named by its path under src/ without the extension: "platform/audio/mixer".
using TGraph = std::map<std::string, std::set<std::string>>;

std::string PairOf(const fs::path& relative)
{
    return (relative.parent_path() / relative.stem()).generic_string();
}

TGraph IncludeGraph(const fs::path& src)
{
    static const std::regex include(R"(^\s*#\s*include\s+"([^"]+)\.h")");
    TGraph graph;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string from = PairOf(fs::relative(entry.path(), src));
        graph[from];
        std::ifstream in(entry.path());
        std::smatch m;
        for (std::string line; std::getline(in, line);) {
            if (!std::regex_search(line, m, include)) continue;
            const std::string to = m[1];
            if (to != from && fs::exists(src / (to + ".h"))) graph[from].insert(to);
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

std::string FolderOf(const std::string& pair)
{
    return fs::path(pair).parent_path().generic_string();
}

fs::path SourceDir()
{
    return fs::path(std::getenv("VX_SOURCE_DIR")) / "src";
}

}  // namespace

TEST(IncludeGraph, NoCirclesBetweenFilePairs)
{
    const TGraph graph = IncludeGraph(SourceDir());
    ASSERT_GT(graph.size(), 20u);
    EXPECT_EQ(FindCircle(graph), "");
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
    for (const auto& [from, edges] : IncludeGraph(SourceDir())) {
        const std::string folder = FolderOf(from);
        ASSERT_TRUE(allowed.count(folder)) << "a folder with no place in the layering: " << folder;
        for (const std::string& to : edges) {
            const std::string target = FolderOf(to);
            EXPECT_TRUE(target == folder || allowed.at(folder).count(target)) << from << " includes " << to;
        }
    }
}
