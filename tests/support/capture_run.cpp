/*
 * Runs the capture program as a child process and returns what it printed and how it ended, and
 * gives a test its own media folder whose music is known tones.
 */
#include "support/capture_run.h"

#include "platform/audio/sample_loader.h"
#include "support/child_process.h"
#include "support/folders.h"
#include "support/ogg_encoder.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace vxtest {

TCaptureRun RunCaptureTool(const std::vector<std::string>& args, const std::string& workingDir,
                           const std::vector<std::string>& env, std::chrono::milliseconds timeout,
                           const std::string& program)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These come first so that an entry of the same name in the caller's env wins, as Environment
    // keeps the last override.
    std::vector<std::string> extra{"SDL_VIDEODRIVER=offscreen", "VX_NO_MESSAGE_BOX=1"};
    extra.insert(extra.end(), env.begin(), env.end());
    TChild child(argv, Environment(extra, {"SDL_VIDEODRIVER", "DISPLAY"}), workingDir);
    if (!child.Started()) return {};
    TCaptureRun run;
    run.started = true;
    // This call reads the pipes while it waits, so both strings are copied only after it.
    run.exit = child.ExitOrKill(timeout);
    run.output = child.output;
    run.errors = child.errors;
    return run;
}

void TMediaCopyTest::CopyMediaWithTones(int frames, const std::vector<double>& frequencies, double amplitude)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = ScratchDir(std::string(test->test_suite_name()) + "-" + test->name());
    fs::copy(SourceDir() / "media", fs::path(dir) / "media", fs::copy_options::recursive);
    const std::string musicFile = dir + "/media/Quillfen - kyx81.ogg";
    WriteBytes(musicFile, EncodeOggVorbis(int(frequencies.size()), RATE, Tones(RATE, frames, frequencies, amplitude)));
    std::string reason;
    // Vorbis is lossy, so music holds the decoded samples rather than the tones computed above.
    music = LoadAudioSample(musicFile, &reason);
    // A failed assertion leaves only this function; the calling test runs on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(music) << reason;
    ASSERT_EQ(music->length, frames);
}

}  // namespace vxtest
