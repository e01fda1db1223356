#pragma once
// Process-level helpers: the one error path of the programs.

#include <string_view>

// Prints the message on stderr and, where a display exists, shows it in a message box.
void ShowError(std::string_view message);
