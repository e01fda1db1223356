#pragma once
// The failure path of the calls that say why they failed through an optional reason.

#include <string>
#include <string_view>

// Converts to the failed value of whatever the caller returns: false, nullptr, an empty handle.
struct TFailure {
    template <class T>
    operator T() const
    {
        return T{};
    }
};

// Stores why in *reason when the caller asked for one: `return Fail(reason, "empty file");`.
inline TFailure Fail(std::string* reason, std::string_view why)
{
    if (reason) {
        *reason = why;
    }
    return {};
}
