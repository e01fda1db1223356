/*
 * Keeps the application's title and reports errors on stderr, then in a box under that title.
 */
#include "platform/system/app.h"

#include "platform/system/error_box.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Main thread.
std::string appTitle;

}  // namespace

void SetAppTitle(std::string title)
{
    appTitle = std::move(title);
}

const std::string& AppTitle()
{
    return appTitle;
}

void ShowError(std::string_view message)
{
    const std::string text(message);
    std::fprintf(stderr, "%s\n", text.c_str());
    // Flushed first, so the text is out before a box can wait for the user.
    std::fflush(stderr);
    // Any value of the variable, even 0, suppresses the box.
    if (!std::getenv("VX_NO_MESSAGE_BOX")) {
        ShowErrorBox(AppTitle().empty() ? std::string("Vornitrax") : AppTitle(), text);
    }
}
