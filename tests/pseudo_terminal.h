// Whether a pseudo-terminal can be opened here.  A root without /dev/pts (a
// bare chroot, a small container) has none, and the tests that play a user
// at a terminal are skipped there with that reason rather than failed.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// Why no pseudo-terminal can be opened, or "" when one can.
inline std::string pseudo_terminal_missing()
{
    int master, slave;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return std::string("no pseudo-terminal can be opened here (openpty: ") + std::strerror(errno) + ")";
    close(master);
    close(slave);
    return "";
}

#define SKIP_WITHOUT_A_PSEUDO_TERMINAL()                         \
    do {                                                         \
        const std::string why_skipped = pseudo_terminal_missing(); \
        if (!why_skipped.empty())                                \
            GTEST_SKIP() << why_skipped;                         \
    } while (0)
