// The terminal: its input mode, its title, and its settings put back on every
// way out, while the process is stopped, and whenever the engine is done with
// the terminal for now (a foreign call, a report, the return to the host):
// the engine's mode is in force only from the engine's next read of it.
#include <cstdlib>
#include <cstring>

#include <termios.h>
#include <unistd.h>

#include "posix.h"

using posix_platform::fd_of;

namespace {

// The terminal's settings as they were before the engine's change, put back
// on every way out: a normal exit, and the signals that end the process.
struct Terminal {
    int fd = -1;
    termios before{};
    DWORD mode = 0;              // the console mode the engine asked for
    volatile sig_atomic_t engine_mode = 0;  // that mode is in force
    volatile sig_atomic_t held = 0;  // the engine holds the terminal: a stop gives it back for a while
    bool at_line_start = true;   // the next byte read starts a line
} terminal;

// The engine's settings: `before` with the console mode's bits.
termios settings_for(DWORD mode) {
    termios settings = terminal.before;
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    if (mode & CONSOLE_LINE_INPUT) settings.c_lflag |= ICANON;
    if (mode & CONSOLE_ECHO_INPUT) settings.c_lflag |= ECHO;
    if (mode & CONSOLE_PROCESSED_INPUT) settings.c_lflag |= ISIG;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return settings;
}

void restore_at_exit() { posix_platform::restore_terminal(); }

void keep_terminal_settings(int fd) {
    if (tcgetattr(fd, &terminal.before) != 0) return;
    terminal.fd = fd;
    std::atexit(restore_at_exit);
    posix_platform::steps.restore_terminal = posix_platform::restore_terminal;
    posix_platform::steps.resume_terminal = posix_platform::resume_terminal;
    posix_platform::watch_signals_for_terminal();
}

}  // namespace

namespace posix_platform {

void restore_terminal() {
    if (terminal.fd < 0 || !terminal.engine_mode) return;
    terminal.engine_mode = 0;
    tcsetattr(terminal.fd, TCSANOW, &terminal.before);
}

void resume_terminal() {
    if (terminal.fd < 0 || !terminal.held || terminal.engine_mode || terminal.mode == 0) return;
    if (tcgetattr(terminal.fd, &terminal.before) != 0) return;
    const termios settings = settings_for(terminal.mode);
    if (tcsetattr(terminal.fd, TCSANOW, &settings) == 0) terminal.engine_mode = 1;
}

void release_terminal(int fd) {
    if (fd != terminal.fd) return;
    terminal.held = 0;
    restore_terminal();
}

void take_terminal(int fd) {
    if (fd != terminal.fd || terminal.held) return;
    terminal.held = 1;
    resume_terminal();
}

bool console_on_terminal() { return terminal.fd >= 0; }

bool typed_end_of_input(int fd, uint8_t byte) {
    if (fd != terminal.fd || !terminal.engine_mode) return false;
    const bool at_start = terminal.at_line_start;
    terminal.at_line_start = byte == '\r' || byte == '\n';
    return at_start && byte == terminal.before.c_cc[VEOF];
}

void typed_line_dropped() { terminal.at_line_start = true; }

}  // namespace posix_platform

// On a terminal: line input off turns off canonical mode, so that a read
// returns each byte as it is typed; echo and processed input, which brings
// the signal keys, follow their bits.  Anything else is no console and
// is left alone.
// The settings put back later are the ones the terminal has when the engine
// takes it, as the host may have changed them since the last time.
BOOL PLATFORM_CALL SetConsoleMode(HANDLE console, DWORD mode) {
    const posix_platform::KeptErrno kept;
    const int fd = fd_of(console);
    if (!isatty(fd)) return 0;
    if (terminal.fd < 0) keep_terminal_settings(fd);
    if (terminal.fd != fd) return 0;
    if (!terminal.engine_mode && tcgetattr(fd, &terminal.before) != 0) return 0;
    const termios settings = settings_for(mode);
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return 0;
    terminal.mode = mode;
    terminal.held = 1;
    terminal.engine_mode = 1;
    return 1;
}

// The terminal's title escape sequence, only when standard output is a
// terminal: piped output holds only what the words print.
// The sequence goes out in one write, so that no reader ever sees half of
// it; a title too long for that is cut.
BOOL PLATFORM_CALL SetConsoleTitleA(const char *title) {
    const posix_platform::KeptErrno kept;
    if (!isatty(STDOUT_FILENO)) return 0;
    const char open[] = "\033]0;", close = '\007';
    char sequence[256];
    size_t length = sizeof open - 1;
    std::memcpy(sequence, open, length);
    for (const char *c = title; *c && length < sizeof sequence - 1; ++c) sequence[length++] = *c;
    sequence[length++] = close;
    return write(STDOUT_FILENO, sequence, length) == static_cast<ssize_t>(length);
}
