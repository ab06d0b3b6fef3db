// The console's handles and its one-byte transfers.
#include <cerrno>

#include <unistd.h>

#include "linux.h"

using linux_platform::fd_of;
using linux_platform::handle_of;

HANDLE PLATFORM_CALL GetStdHandle(DWORD which) {
    switch (which) {
        case STD_INPUT_HANDLE: return handle_of(STDIN_FILENO);
        case STD_OUTPUT_HANDLE:
            // Runs on each request for the output handle, before the caller can write through it;
            // asking only for the error handle does not reach it.
            linux_platform::lose_writes_into_closed_pipes();
            return handle_of(STDOUT_FILENO);
        case STD_ERROR_HANDLE: return handle_of(STDERR_FILENO);
        default: return reinterpret_cast<HANDLE>(-1);  // no file
    }
}

BOOL PLATFORM_CALL ReadFile(HANDLE file, void *buffer, DWORD count, DWORD *done, void *) {
    ssize_t n;
    // A signal caught before any byte arrives gives -1 with EINTR, so the read is simply repeated.
    do n = read(fd_of(file), buffer, count);
    while (n < 0 && errno == EINTR);
    *done = n > 0 ? static_cast<DWORD>(n) : 0;
    // End of input counts as success with *done 0; only a failed read returns 0.
    return n >= 0;
}

BOOL PLATFORM_CALL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *done, void *) {
    ssize_t n;
    do n = write(fd_of(file), buffer, count);
    while (n < 0 && errno == EINTR);
    *done = n > 0 ? static_cast<DWORD>(n) : 0;
    // A short write succeeds too: 60 of 100 bytes taken gives *done 60, and the caller must send
    // the rest.
    return n >= 0;
}
