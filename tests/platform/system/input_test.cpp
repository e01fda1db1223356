// The track keys and dropped files, through the event pump as the window's events come.
#include "platform/system/input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Pushes made-up SDL events into the queue, lets PollSystem drain it and checks what the handlers
// were called with. The handlers are plain functions that record into the two globals here, so
// SetUp clears both for each test. SetUp registers them only after SDL's events are up, and
// TearDown removes them before SDL quits.
int nextCalls = 0;
std::vector<std::string> dropped;

void CountNext()
{
    ++nextCalls;
}

void KeepDropped(const std::string& utf8Path)
{
    dropped.emplace_back(utf8Path);
}

class InputTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        nextCalls = 0;
        dropped.clear();
        SetTrackHandlers(CountNext, KeepDropped);
    }
    void TearDown() override
    {
        SetTrackHandlers({}, {});
        SDL_Quit();
    }

    static void PushKey(SDL_Keycode key, bool repeat = false, Uint32 type = SDL_KEYDOWN)
    {
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = key;
        event.key.repeat = repeat ? 1 : 0;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    static void PushDrop(Uint32 type, const char* text)
    {
        SDL_Event event{};
        event.type = type;
        // The receiver of an SDL drop event releases its string with SDL_free, so the text has to
        // come from SDL's allocator; a literal's pointer could not be freed.
        event.drop.file = text ? SDL_strdup(text) : nullptr;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
};

TEST_F(InputTest, NAndTheRightArrowCallNextOncePerPress)
{
    PushKey(SDLK_n);
    PushKey(SDLK_n, true);
    PushKey(SDLK_n, false, SDL_KEYUP);
    PushKey(SDLK_RIGHT);
    PushKey(SDLK_LEFT);
    PushKey(SDLK_m);
    PollSystem();
    // Six events make two calls: the first N and the right arrow count, while the repeat, the
    // release, the left arrow and M add nothing.
    EXPECT_EQ(nextCalls, 2);

    // Without a handler the keys are only held keys.
    SetTrackHandlers({}, {});
    PushKey(SDLK_RIGHT);
    PollSystem();
    EXPECT_EQ(nextCalls, 2);
    EXPECT_EQ(KeyDown(SDLK_RIGHT), 1);
}

TEST_F(InputTest, EachDroppedPathIsHandedOnAsUtf8)
{
    const std::string folder = "/music/Bj\xC3\xB6rk/Homogenic";
    PushDrop(SDL_DROPBEGIN, nullptr);
    PushDrop(SDL_DROPFILE, "/music/a track.flac");
    PushDrop(SDL_DROPTEXT, "some text");
    PushDrop(SDL_DROPFILE, folder.c_str());
    PushDrop(SDL_DROPCOMPLETE, nullptr);
    PollSystem();
    // The order of the drops is kept, and the dropped text between the two paths is not taken for
    // a file.
    EXPECT_EQ(dropped, (std::vector<std::string>{"/music/a track.flac", folder}));
    EXPECT_EQ(nextCalls, 0);
}

TEST_F(InputTest, WithoutADropHandlerTheWindowTakesNoDrops)
{
    EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_ENABLE);
    SetTrackHandlers(CountNext, {});
    EXPECT_EQ(SDL_EventState(SDL_DROPFILE, SDL_QUERY), SDL_DISABLE);
}

}  // namespace
