#pragma once
// A source to listen to, as a sound server lists it.

#include <string>

struct TSoundSource {
    std::string name;
    std::string description;
    bool isDefault = false;  // the default output's monitor: what listening takes unless told
};
