#include "platform/system/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include <memory>

namespace {

struct TLocalFree {
    void operator()(LPWSTR* p) const { LocalFree(p); }
};

std::string Utf8(const wchar_t* wide)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string text(std::size_t(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace

// The wide command line, split as the C runtime splits it for main; argv in the code page only
// where that cannot be had.
std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    const std::unique_ptr<LPWSTR, TLocalFree> wide(CommandLineToArgvW(GetCommandLineW(), &count));
    if (!wide || count != argc) return std::vector<std::string>(argv + 1, argv + argc);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(Utf8(wide.get()[i]));
    return args;
}
