#pragma once
// Running vornitrax-capture headless from a test, in a working folder of the test's own.

#include "support/child_process.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace vxtest {

struct TCaptureRun {
    std::optional<int> exit;
    std::string output;
};

inline TCaptureRun RunCaptureTool(const std::vector<std::string>& args, const std::string& workingDir)
{
    std::vector<std::string> argv{std::string(std::getenv("VX_BINARY_DIR")) + "/vornitrax-capture"};
    argv.insert(argv.end(), args.begin(), args.end());
    TChild child(argv, Environment({"SDL_VIDEODRIVER=offscreen", "VX_NO_MESSAGE_BOX=1"}, {"SDL_VIDEODRIVER", "DISPLAY"}),
                 workingDir);
    if (!child.Started()) return {};
    TCaptureRun run;
    run.exit = child.Exit(120s);
    run.output = child.output;
    return run;
}

}  // namespace vxtest
