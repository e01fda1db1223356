#pragma once
// The program's command line as the options parser reads it. One file per system.

#include <string>
#include <vector>

// The arguments after the program's name, in UTF-8 (Windows hands main them in its code page,
// which cannot hold every file name).
std::vector<std::string> ProgramArguments(int argc, char** argv);
