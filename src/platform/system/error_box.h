#pragma once
// Where the error that ShowError prints is shown beside stderr: a desktop's message box, or the
// page around a browser's canvas. One file per platform.

#include <string>

// title: the box's caption.
void ShowErrorBox(const std::string& title, const std::string& text);
