// The main of every test program: tests find the source tree and the built programs through
// VX_SOURCE_DIR and VX_BINARY_DIR, set here unless the caller has set them.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    setenv("VX_SOURCE_DIR", VX_SOURCE_DIR_PATH, 0);
    setenv("VX_BINARY_DIR", VX_BINARY_DIR_PATH, 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
