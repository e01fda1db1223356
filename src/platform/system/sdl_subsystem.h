#pragma once
// SDL subsystems held for as long as a guard lives. SDL counts the starts of each subsystem, so a
// guard stops only what it started and leaves the starts of others in place.

#include <cstdint>

class TSdlSubsystem {
public:
    // flags: SDL_INIT_* bits.
    explicit TSdlSubsystem(std::uint32_t flags);
    ~TSdlSubsystem();
    TSdlSubsystem(const TSdlSubsystem&) = delete;
    TSdlSubsystem& operator=(const TSdlSubsystem&) = delete;

    bool Started() const { return started; }

private:
    std::uint32_t flags;
    bool started;
};
