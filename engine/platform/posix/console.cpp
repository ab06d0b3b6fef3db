// The console's handles and its one-byte transfers.
//
// The engine writes and reads one byte per call.  At a terminal each byte is
// one system call, as a person at the keyboard expects.  Elsewhere nobody is
// watching byte by byte, so the bytes are gathered:
//
// - Output that is not a terminal is kept in a buffer and written in large
//   blocks.  The buffer is written out when it is full, before a read that
//   has to wait for input, when the engine asks (FlushConsole: before a
//   foreign call, after a report, when it returns to its host), when the
//   process exits and when a signal ends it.  A block that cannot be written
//   (a closed pipe, a full disk) is lost, as a failed write loses its byte.
// - Input from a regular file is read ahead in large blocks and handed out a
//   byte at a time.  FlushConsole on the input moves the file offset back
//   to the first byte not handed out, so that whoever reads the file next (a
//   foreign function, the host after `bye`, the next program of a script)
//   starts exactly there.  A pipe or a terminal is read one byte per call: a
//   byte read from a pipe could not be given back.  Which of the two ways
//   serves the input is decided afresh after each FlushConsole, since the
//   host may have put another file on the descriptor since.
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"

using posix_platform::fd_of;
using posix_platform::handle_of;

namespace {

constexpr size_t block_size = 64 * 1024;

// Which way a descriptor is served, decided at its first transfer.
enum class Way : char { direct, gathered };

// The output buffer: bytes [start, length) wait for `fd`; those before
// `start` are out.  A byte is stored before `length` counts it, so that a
// signal handler writing the buffer out never sends a byte not yet printed.
// `writer` claims the buffer for one writer at a time: a thread's mark
// while its write_output runs (see claim_output).
struct Output {
    int fd = -1;
    Way way = Way::direct;
    volatile uintptr_t writer = 0;
    volatile size_t start = 0, length = 0;
    char bytes[block_size];
} output;

// The read-ahead of a regular file: bytes [next, end) are not handed out yet.
struct Input {
    int fd = -1;
    Way way = Way::direct;
    size_t next = 0, end = 0;
    char bytes[block_size];
} input;

// A file left non-blocking (its description shared with a program that set
// it so) is waited on as a blocking one: `events` is POLLIN or POLLOUT.
void wait_until_ready(int fd, short events) {
    pollfd ready = {fd, events, 0};
    poll(&ready, 1, -1);
}

// One write of the engine's own.  A write into a closed pipe fails and
// loses its bytes, whatever the host's action for SIGPIPE, which stays in
// force for the host's own writes: the signal is held off for the write, and
// one the write raised is taken back before it could reach the host.
ssize_t write_once(int fd, const void *bytes, size_t count) {
    sigset_t pipe_signal, before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    const ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EPIPE && !sigismember(&before, SIGPIPE)) {
        const timespec at_once = {0, 0};
        sigtimedwait(&pipe_signal, nullptr, &at_once);
        errno = EPIPE;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return n;
}

// Writes every byte, or loses the rest at the first error (a closed pipe, a
// full disk).
void write_out(int fd, const char *bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write_once(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR && !posix_platform::interrupt_pending()) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            wait_until_ready(fd, POLLOUT);
        } else {
            return;
        }
    }
}

// A mark of the calling thread's own, for Output::writer.
thread_local char this_thread;
uintptr_t thread_mark() { return reinterpret_cast<uintptr_t>(&this_thread); }

// The buffer for the calling thread's writing.  False when this thread has
// it already: a signal handler interrupted the thread's own write, and only
// that write knows how much of its block the file took.  Another thread's
// writer is waited for (a handler's, which does not wait for the file).
bool claim_output() {
    const uintptr_t mine = thread_mark();
    for (;;) {
        const uintptr_t was = __atomic_exchange_n(&output.writer, mine, __ATOMIC_ACQ_REL);
        if (was == 0) return true;
        if (was == mine) return false;
        __atomic_store_n(&output.writer, was, __ATOMIC_RELEASE);
        sched_yield();
    }
}

void release_output() { __atomic_store_n(&output.writer, 0, __ATOMIC_RELEASE); }

void write_output() {
    if (output.length == output.start || !claim_output()) return;
    write_out(output.fd, output.bytes + output.start, output.length - output.start);
    output.start = output.length = 0;
    release_output();
}

// What the file takes without waiting, in pieces a pipe with room for one
// more takes whole.
void write_without_waiting() {
    constexpr size_t piece = 4096;  // PIPE_BUF: a pipe that polls writable takes it whole
    while (output.start < output.length) {
        pollfd ready = {output.fd, POLLOUT, 0};
        if (poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) return;
        const size_t count = output.length - output.start;
        const ssize_t n = write_once(output.fd, output.bytes + output.start,
                                     count < piece ? count : piece);
        if (n <= 0) return;
        output.start = output.start + static_cast<size_t>(n);
    }
}

// Gives the file the bytes read ahead and not handed out.
void give_back_input() {
    if (input.next == input.end) return;
    lseek(input.fd, -static_cast<off_t>(input.end - input.next), SEEK_CUR);
    input.next = input.end = 0;
}

void at_exit() {
    write_output();
    give_back_input();
}

// Whatever is held back is seen to when the process exits, once anything is.
void see_to_exit() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    std::atexit(at_exit);
}

// Held output is written out on the way out, a signal's way included.
Way way_for_output(int fd) {
    if (isatty(fd)) return Way::direct;
    see_to_exit();
    posix_platform::steps.write_held_output = posix_platform::write_held_output;
    posix_platform::steps.give_up_held_output = posix_platform::give_up_held_output;
    posix_platform::watch_ending_signals();
    return Way::gathered;
}

Way way_for_input(int fd) {
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) return Way::direct;
    see_to_exit();
    return Way::gathered;
}

// A byte read together with an interrupt.  The terminal drops what was typed
// before the interrupt key, so the byte was typed after it: it is the first
// of the next read.
int held_byte = -1;

BOOL interrupted_read(DWORD *done) {
    posix_platform::typed_line_dropped();
    *done = 0;
    return 1;
}

// An interrupt ends the wait with nothing read; the terminal's end-of-file
// key typed at the start of a line is the end of the input.
BOOL read_direct(int fd, void *buffer, DWORD count, DWORD *done) {
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    ssize_t n;
    if (held_byte >= 0 && count > 0) {
        bytes[0] = static_cast<uint8_t>(held_byte);
        held_byte = -1;
        n = 1;
    } else {
        for (;;) {
            if (posix_platform::interrupt_pending()) return interrupted_read(done);
            n = read(fd, buffer, count);
            if (n >= 0 || (errno != EINTR && errno != EAGAIN)) break;
            if (errno == EAGAIN) wait_until_ready(fd, POLLIN);
        }
        if (n == 1 && posix_platform::interrupt_pending()) {
            held_byte = bytes[0];
            return interrupted_read(done);
        }
    }
    if (n == 1 && posix_platform::typed_end_of_input(fd, bytes[0])) n = 0;
    *done = n > 0 ? static_cast<DWORD>(n) : 0;
    return n >= 0;
}

}  // namespace

void posix_platform::write_held_output() { write_output(); }

void posix_platform::give_up_held_output() {
    if (output.length == output.start || !claim_output()) return;
    write_without_waiting();
    output.start = output.length = 0;
    release_output();
}

HANDLE PLATFORM_CALL GetStdHandle(DWORD which) {
    const posix_platform::KeptErrno kept;
    switch (which) {
        case STD_INPUT_HANDLE: return handle_of(STDIN_FILENO);
        case STD_OUTPUT_HANDLE: return handle_of(STDOUT_FILENO);
        case STD_ERROR_HANDLE: return handle_of(STDERR_FILENO);
        default: return reinterpret_cast<HANDLE>(-1);  // no file
    }
}

BOOL PLATFORM_CALL ReadFile(HANDLE file, void *buffer, DWORD count, DWORD *done, void *) {
    const posix_platform::KeptErrno kept;
    const int fd = fd_of(file);
    if (fd != input.fd) {
        give_back_input();
        input.fd = fd;
        input.way = way_for_input(fd);
    }
    if (input.way == Way::direct || count == 0) {
        write_output();  // the reader may be waiting for what was printed
        posix_platform::take_terminal(fd);
        return read_direct(fd, buffer, count, done);
    }
    if (input.next == input.end) {
        DWORD got;
        const BOOL read_well = read_direct(fd, input.bytes, block_size, &got);
        input.next = 0;
        input.end = got;
        if (got == 0) {
            *done = 0;
            return read_well;
        }
    }
    DWORD n = 0;
    char *to = static_cast<char *>(buffer);
    while (n < count && input.next < input.end) to[n++] = input.bytes[input.next++];
    *done = n;
    return 1;
}

BOOL PLATFORM_CALL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *done, void *) {
    const posix_platform::KeptErrno kept;
    const int fd = fd_of(file);
    if (fd != output.fd) {
        write_output();
        output.fd = fd;
        output.way = way_for_output(fd);
    }
    const char *from = static_cast<const char *>(buffer);
    if (output.way == Way::direct) {  // a terminal: at once, as before
        ssize_t n;
        do n = write(fd, from, count);
        while (n < 0 && errno == EINTR && !posix_platform::interrupt_pending());
        *done = n > 0 ? static_cast<DWORD>(n) : 0;
        return n >= 0;
    }
    *done = count;
    if (count > block_size) {
        write_output();
        write_out(fd, from, count);
        return 1;
    }
    if (output.length + count > block_size) write_output();
    for (DWORD i = 0; i < count; ++i) {
        const size_t at = output.length;
        output.bytes[at] = from[i];
        __atomic_signal_fence(__ATOMIC_RELEASE);  // stored, then counted
        output.length = at + 1;
    }
    return 1;
}

// What is held back for the file goes out; what was read ahead of it goes
// back; a terminal gets the host's settings until the engine reads it again.
BOOL PLATFORM_CALL FlushConsole(HANDLE file) {
    const posix_platform::KeptErrno kept;
    const int fd = fd_of(file);
    if (fd == output.fd) write_output();
    if (fd == input.fd) {
        give_back_input();
        input.fd = -1;  // the next read looks again: the host may put another file there
    }
    posix_platform::release_terminal(fd);
    return 1;
}
