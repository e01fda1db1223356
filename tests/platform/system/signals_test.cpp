// The stop signals as a program catches them, in this process: what a write meets once its
// reader has gone.

#include "platform/system/signals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The test program's own handlers come back afterwards.
class SignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(SIGNALS[i], nullptr, &saved[i]);
    }
    void TearDown() override
    {
        for (int i = 0; i < SIGNAL_COUNT; ++i) sigaction(SIGNALS[i], &saved[i], nullptr);
    }

    static constexpr int SIGNAL_COUNT = 4;
    static constexpr int SIGNALS[SIGNAL_COUNT] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    struct sigaction saved[SIGNAL_COUNT] {};
};

// A dead X server under the window's socket, or an ffmpeg that has quit: the writer is told,
// and the process is not ended without a word.
TEST_F(SignalsTest, AWriteWhoseReaderHasGoneFailsInsteadOfEndingTheProcess)
{
    CatchStopSignals();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const char byte = 0;
    errno = 0;
    EXPECT_EQ(write(ends[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(ends[1]);
    EXPECT_FALSE(StopRequested());
}

}  // namespace
