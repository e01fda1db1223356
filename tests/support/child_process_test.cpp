// The child-process helper: the environment a started program really sees.
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace vxtest;

// The definitions of name in the environment of a child started with env, in their order.
std::vector<std::string> SeenByChild(const std::vector<std::string>& env, const std::string& name)
{
    TChild child({VX_ENV_PROBE}, env);
    EXPECT_TRUE(child.Started());
    EXPECT_EQ(child.Exit(), 0) << child.output;
    std::vector<std::string> found;
    std::istringstream lines(child.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + "=", 0) == 0) found.push_back(line.substr(name.size() + 1));
    }
    return found;
}

TEST(ChildEnvironment, AnOverrideReplacesTheInheritedVariable)
{
    ASSERT_NE(std::getenv("PATH"), nullptr);
    EXPECT_EQ(SeenByChild(Environment({"PATH=/vx/empty"}, {}), "PATH"), std::vector<std::string>{"/vx/empty"});
    EXPECT_EQ(SeenByChild(Environment({"VX_TWICE=1", "VX_TWICE=2"}, {}), "VX_TWICE"), std::vector<std::string>{"2"});
    // A value holding '=' is still one variable of the name before the first '='.
    EXPECT_EQ(SeenByChild(Environment({"PATH=a=b"}, {"PATH"}), "PATH"), std::vector<std::string>{"a=b"});
}

TEST(ChildEnvironment, DroppedNamesAreGoneAndTheRestIsInherited)
{
    setenv("VX_KEPT", "kept value", 1);
    setenv("VX_DROPPED", "x", 1);
    const std::vector<std::string> env = Environment({}, {"VX_DROPPED"});
    EXPECT_EQ(SeenByChild(env, "VX_KEPT"), std::vector<std::string>{"kept value"});
    EXPECT_TRUE(SeenByChild(env, "VX_DROPPED").empty());
    // The prefix of a dropped name is another variable.
    setenv("VX_DROPPED_NOT", "y", 1);
    EXPECT_EQ(SeenByChild(Environment({}, {"VX_DROPPED"}), "VX_DROPPED_NOT"), std::vector<std::string>{"y"});
}

}  // namespace
