// The platform services for Linux, with the shapes of the Windows kernel
// library: handles are file descriptors, the console is the terminal the
// process was started from, libraries come from the dynamic loader.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/ucontext.h>
#include <termios.h>
#include <unistd.h>

#include "platform.h"

namespace {

int fd_of(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

// The terminal's settings as they were before the first change, put back on
// every way out: a normal exit, and the signals that end the process.
struct Terminal {
    int fd = -1;
    termios before{};
} terminal;

void restore_terminal() {
    if (terminal.fd >= 0) tcsetattr(terminal.fd, TCSANOW, &terminal.before);
}

void restore_and_die(int signal_number) {
    restore_terminal();
    // The handler was reset on entry; the signal re-raised here is delivered
    // with its default action once the handler returns.
    raise(signal_number);
}

void keep_terminal_settings(int fd) {
    if (tcgetattr(fd, &terminal.before) != 0) return;
    terminal.fd = fd;
    std::atexit(restore_terminal);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old_action {};
        sigaction(signal_number, nullptr, &old_action);
        if (old_action.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = restore_and_die;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        sigaction(signal_number, &action, nullptr);
    }
}

// Processor faults arrive as signals, handled on a stack of their own so that
// an exhausted return stack can be reported too.
const void *fault_resume = nullptr;
const DWORD *fault_engaged = nullptr;
thread_local bool fault_stack_ready = false;

void on_fault(int signal_number, siginfo_t *info, void *context) {
    if (!fault_engaged || *fault_engaged == 0) {
        // Not the engine's: the instruction faults again, on the default course.
        signal(signal_number, SIG_DFL);
        return;
    }
    // A breakpoint laid in the engine's code, with no debugger to stop at it,
    // is passed over: the instruction pointer already stands after it.
    if (signal_number == SIGTRAP) return;
    greg_t *r = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t sp = static_cast<uintptr_t>(r[REG_ESP]);
    DWORD kind = FAULT_ACCESS;
    if (signal_number == SIGFPE) kind = FAULT_DIVIDE;
    else if (signal_number == SIGILL) kind = FAULT_ILLEGAL;
    else if (address < sp + 4096 && address + 65536 > sp) kind = FAULT_STACK;
    r[REG_EIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(fault_resume));
    r[REG_EAX] = static_cast<greg_t>(kind);
    r[REG_EDX] = static_cast<greg_t>(address);
    r[REG_EFL] &= ~static_cast<greg_t>(0x400);  // the direction flag
}

void install_fault_handlers() {
    constexpr size_t size = 64 * 1024;
    void *stack = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = size;
    if (sigaltstack(&alternate, nullptr) != 0) return;
    static const bool handlers = [] {
        for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP}) {
            struct sigaction action {};
            action.sa_sigaction = on_fault;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            sigaction(signal_number, &action, nullptr);
        }
        return true;
    }();
    (void)handlers;
    fault_stack_ready = true;
}

}  // namespace

void PLATFORM_CALL CatchFaults(const void *resume, const DWORD *engaged) {
    if (!fault_stack_ready) install_fault_handlers();
    fault_resume = resume;
    fault_engaged = engaged;
}

HANDLE PLATFORM_CALL GetStdHandle(DWORD which) {
    switch (which) {
        case STD_INPUT_HANDLE: return reinterpret_cast<HANDLE>(STDIN_FILENO);
        case STD_OUTPUT_HANDLE: return reinterpret_cast<HANDLE>(STDOUT_FILENO);
        case static_cast<DWORD>(-12): return reinterpret_cast<HANDLE>(STDERR_FILENO);
        default: return reinterpret_cast<HANDLE>(-1);
    }
}

// On a terminal: line input (2) off turns off canonical mode, so that a read
// returns each byte as it is typed; echo (4) and processed input (1), which
// brings the signal keys, follow their bits.  Anything else is no console and
// is left alone.
BOOL PLATFORM_CALL SetConsoleMode(HANDLE console, DWORD mode) {
    const int fd = fd_of(console);
    if (!isatty(fd)) return 0;
    if (terminal.fd < 0) keep_terminal_settings(fd);
    if (terminal.fd != fd) return 0;
    termios settings = terminal.before;
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    if (mode & 2) settings.c_lflag |= ICANON;
    if (mode & 4) settings.c_lflag |= ECHO;
    if (mode & 1) settings.c_lflag |= ISIG;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// The terminal's title escape sequence, only when standard output is a
// terminal: piped output holds only what the words print.
BOOL PLATFORM_CALL SetConsoleTitleA(const char *title) {
    if (!isatty(STDOUT_FILENO)) return 0;
    const char open[] = "\033]0;", close[] = "\007";
    return write(STDOUT_FILENO, open, sizeof open - 1) > 0 &&
           write(STDOUT_FILENO, title, std::strlen(title)) >= 0 &&
           write(STDOUT_FILENO, close, sizeof close - 1) > 0;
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

// A file name the loader searches for, or a path.
HMODULE PLATFORM_CALL LoadLibraryA(const char *name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

// A null module is no library: nothing is found in it.
FARPROC PLATFORM_CALL GetProcAddress(HMODULE module, const char *name) {
    return module ? dlsym(module, name) : nullptr;
}

// Reserving maps the range inaccessible, at the address asked for or not at
// all (as the Windows call does); committing part of it gives that part the
// protection asked for.
void *PLATFORM_CALL VirtualAlloc(void *address, SIZE_T size, DWORD type, DWORD protect) {
    const int prot = protect == PAGE_EXECUTE_READWRITE ? PROT_READ | PROT_WRITE | PROT_EXEC
                                                       : PROT_NONE;
    if (type & MEM_RESERVE) {
        void *range = mmap(address, size, (type & MEM_COMMIT) ? prot : PROT_NONE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) return nullptr;
        if (address && range != address) {
            munmap(range, size);
            return nullptr;
        }
        return range;
    }
    return mprotect(address, size, prot) == 0 ? address : nullptr;
}

// The launcher runs in the terminal it was started from.
BOOL PLATFORM_CALL AllocConsole() { return 1; }

// Ends the process; the exit handlers put the terminal back.
void PLATFORM_CALL ExitProcess(UINT code) { std::exit(static_cast<int>(code)); }
