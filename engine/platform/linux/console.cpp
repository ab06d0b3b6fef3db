// The console's handles and its one-byte transfers.
#include <cerrno>

#include <unistd.h>

#include "linux.h"

using linux_platform::fd_of;

HANDLE PLATFORM_CALL GetStdHandle(DWORD which) {
    switch (which) {
        case STD_INPUT_HANDLE: return reinterpret_cast<HANDLE>(STDIN_FILENO);
        case STD_OUTPUT_HANDLE:
            linux_platform::lose_writes_into_closed_pipes();
            return reinterpret_cast<HANDLE>(STDOUT_FILENO);
        case static_cast<DWORD>(-12): return reinterpret_cast<HANDLE>(STDERR_FILENO);
        default: return reinterpret_cast<HANDLE>(-1);
    }
}

BOOL PLATFORM_CALL ReadFile(HANDLE file, void *buffer, DWORD count, DWORD *done, void *) {
    ssize_t n;
    do n = read(fd_of(file), buffer, count);
    while (n < 0 && errno == EINTR);
    *done = n > 0 ? static_cast<DWORD>(n) : 0;
    return n >= 0;
}

BOOL PLATFORM_CALL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *done, void *) {
    ssize_t n;
    do n = write(fd_of(file), buffer, count);
    while (n < 0 && errno == EINTR);
    *done = n > 0 ? static_cast<DWORD>(n) : 0;
    return n >= 0;
}
