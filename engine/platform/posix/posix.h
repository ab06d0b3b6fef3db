// What the files of the POSIX platform layer share.  Handles stand for file
// descriptors; each file implements one group of the services platform.h
// declares: console.cpp the console transfers, terminal.cpp the terminal's
// mode and title, system.cpp libraries, memory and the process.  Processor
// faults and interrupts are the system's own file, linux/faults.cpp: it
// reads and sets the signal context's registers by their Linux names, and
// writes through /proc/self/mem.
// signals.cpp keeps the process's other signals in order around the engine:
// held output written and the terminal put back before the process ends,
// the terminal put back while it stops, and every signal passed on to the
// action the host had for it.
//
// The files form layers, and each uses only the ones below it:
//
//   linux/faults.cpp     faults and interrupts
//   console.cpp          the console transfers and the held output
//   terminal.cpp         the terminal's mode
//   signals.cpp          the signal handlers, the host's actions
//
// (system.cpp stands apart: it uses none of them.)  What a signal handler
// must do for a layer above it (put the terminal back, write the held output
// out, take an interrupt) is a step that layer sets in `steps` below.
//
// The engine reaches the C library only through these files.  Every service
// and every handler keeps errno as it found it (KeptErrno), so that a
// program reading errno after a foreign call sees the call's, whatever the
// engine did in between.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform.h"

namespace posix_platform {

// errno as it was, back when the scope ends.
class KeptErrno {
public:
    KeptErrno() : saved_(errno) {}
    ~KeptErrno() { errno = saved_; }
    KeptErrno(const KeptErrno &) = delete;
    KeptErrno &operator=(const KeptErrno &) = delete;

private:
    int saved_;
};

// A handle is its file descriptor plus one, so that the handle 0, which
// the engine holds before calderwick_attach, names no file at all: reads
// from it find the input at its end and writes to it are lost.
inline HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }
inline int fd_of(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }

// ---- the console (console.cpp) ----

// Writes out the output held back for a file or pipe; safe in a signal
// handler.  A block already on its way (the handler interrupted its write)
// is left to that write: how much of it the file took is not known here.
void write_held_output();
// The same, for a signal that ends the process: what the file takes without
// waiting goes out, the rest is given up, so that a stalled reader cannot
// keep the process alive.  What the file got is always a prefix of what the
// program printed.
void give_up_held_output();

// ---- the terminal (terminal.cpp) ----

// The terminal's settings as they were before the engine changed them.  Safe
// in a signal handler.
void restore_terminal();
// After a stop, or a host's handler that let the process go on, while the
// engine holds the terminal: the settings as they are now count as the ones
// to put back, and the engine's mode is set again.  Safe in a signal
// handler.
void resume_terminal();
// The engine's console input is done with the terminal for now (FlushConsole
// on it: a foreign call, a report, the return to the host): the host's
// settings go back, until the engine reads from it again.
void release_terminal(int fd);
// Before a read from the terminal: the engine's mode, if it was released.
void take_terminal(int fd);

// The console input is a terminal, in the engine's mode or not.
bool console_on_terminal();
// Whether a byte the terminal gave is its end-of-file key typed at the start
// of a line, which ends the console input as the end of a file does.  Sees
// every byte read from the terminal, to know where lines start.
bool typed_end_of_input(int fd, uint8_t byte);
// An interrupt dropped the line being typed: the next byte starts one.
void typed_line_dropped();

// ---- signals (signals.cpp) ----

// The steps the handlers take for the layers above, set by each layer once
// it has something to do at a signal: terminal.cpp's when it takes the
// terminal, console.cpp's when it first holds output back, the faults' when
// interrupts are caught.  A step not set is skipped.  Each is safe in a
// signal handler.
struct Steps {
    void (*restore_terminal)();      // the terminal's settings put back
    void (*resume_terminal)();       // and the engine's mode again
    void (*write_held_output)();     // the held output written out
    void (*give_up_held_output)();   // what the file takes without waiting
    // SIGINT while the engine runs, after CatchInterrupts: taken (true), or
    // not the engine's to take (false).
    bool (*take_interrupt)(void *context);
};
extern Steps steps;

// The engine's cell that an interrupt waits in while a platform call or a
// foreign function finishes (CatchInterrupts), or null.
void keep_interrupt_cell(DWORD *cell);
DWORD *interrupt_cell();
// An interrupt waits for the platform call or foreign function to return.
bool interrupt_pending();

// GS as the C library set it, for the handlers to load again (GS reloaded
// below).  Kept from a call of the engine's own, when it takes a signal.
void keep_thread_selector();

using Handler = void (*)(int, siginfo_t *, void *);

// Installs `handler` (on the signal stack, with SA_SIGINFO, `flags` and,
// but for SIGINT, the SA_RESTART of the host's action) and keeps the action
// it replaces for pass_on, unless that is the engine's own: a later handler
// of the engine's replaces an earlier one and the host's action stays kept,
// while a handler the host installed over the engine's since is kept in its
// place.  Nothing happens when the handler is installed already.  With
// `hold_others`, every signal but the faults waits while the handler runs.
void take_signal(int signal_number, Handler handler, int flags, bool hold_others = false);

// The host's action for the signal is a handler of its own.
bool host_handles(int signal_number);

// Hands a signal to the action kept by take_signal, as if the engine's
// handler were not there: the host's handler is called; the default action
// puts the terminal back and is taken when the engine's handler returns.
// True when the process goes on.
bool pass_on(int signal_number, siginfo_t *info, void *context);

// The signals whose default ends the process: held output is written out
// and the terminal put back first.
void watch_ending_signals();

// Those, and job control: the engine's mode is set again after a stop.
void watch_signals_for_terminal();

// The signals the processor's faults arrive as.
inline constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

inline bool is_fault_signal(int signal_number) {
    for (int fault : fault_signals)
        if (signal_number == fault) return true;
    return false;
}

}  // namespace posix_platform

// A signal handler's entry that loads GS with the C library's thread pointer
// (posix_platform::keep_thread_selector) before it goes on into `handler`:
// raw code may have loaded GS with something else, and the kernel hands a
// handler the segment registers as they were, while the C++ behind it
// reaches errno and all thread-local data through GS.  EAX is free: the
// interrupted registers are in the context.
extern "C" __attribute__((visibility("hidden"))) uint16_t calderwick_thread_selector;

#define CALDERWICK_GS_RELOADED(entry, handler)                                \
    asm(".text\n"                                                              \
        ".p2align 4\n"                                                         \
        ".globl " #entry "\n"                                                  \
        ".hidden " #entry "\n"                                                 \
        ".type " #entry ", @function\n" #entry ":\n"                           \
        "    call 1f\n"                                                        \
        "1:  popl %eax\n"                                                      \
        "    addl $_GLOBAL_OFFSET_TABLE_ + (. - 1b), %eax\n"                   \
        "    movw calderwick_thread_selector@GOTOFF(%eax), %ax\n"              \
        "    movw %ax, %gs\n"                                                  \
        "    jmp " #handler "\n"                                               \
        ".size " #entry ", . - " #entry "\n");
