#pragma once
// The fixture of the tests that run the real program under Xvfb against a sound server of their
// own: a case names the server and the SDL_AUDIODRIVER the program gets.

#include "support/sound_server.h"
#include "support/xvfb_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vxtest {

struct TServerCase {
    const char* name;
    TServer server;
    const char* driver;  // SDL_AUDIODRIVER, empty for SDL's and the demo's own choice
};

inline void PrintTo(const TServerCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundServerTest : public XvfbTest, public ::testing::WithParamInterface<TServerCase> {
protected:
    void SetUp() override
    {
        const std::string missing = TSoundServer::Missing(GetParam().server);
        if (!missing.empty()) GTEST_SKIP() << missing << " is not installed";
        XvfbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sound = std::make_unique<TSoundServer>(GetParam().server);
        ASSERT_TRUE(sound->Start()) << sound->Log();
    }

    // The server's variables and the case's driver, for the program.
    std::vector<std::string> Env() const
    {
        std::vector<std::string> env = sound->Env();
        env.push_back(std::string("SDL_AUDIODRIVER=") + GetParam().driver);
        return env;
    }

    std::unique_ptr<TSoundServer> sound;
};

}  // namespace vxtest
