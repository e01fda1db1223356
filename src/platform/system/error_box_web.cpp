#include "platform/system/error_box.h"

#include <emscripten/emscripten.h>

// A page has no message box of its own: the page around the canvas shows the message.
void ShowErrorBox(const std::string&, const std::string& text)
{
    EM_ASM({ if (Module.showError) Module.showError(UTF8ToString($0)); }, text.c_str());
}
