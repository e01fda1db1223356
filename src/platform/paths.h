#pragma once
#include <string>
#include <string_view>

// The media paths use backslashes; here every "\" becomes "/" and nothing else is interpreted.
std::string NativePath(std::string_view path);
