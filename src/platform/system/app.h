#pragma once
// Process-level helpers: the application's title and the one error path of the programs.

#include <string>
#include <string_view>

// Application title: the caption of windows opened afterwards and of error boxes.
void SetAppTitle(std::string title);
const std::string& AppTitle();

// Prints the message on stderr and, where a desktop exists, shows it in a message box.
void ShowError(std::string_view message);
