#include "platform/system/arguments.h"

// The system's own bytes, UTF-8 on every desktop of today but Windows.
std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}
