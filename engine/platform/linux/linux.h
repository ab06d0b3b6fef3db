// What the files of the Linux platform layer share.  Handles stand for file
// descriptors; each file implements one group of the services platform.h
// declares: console.cpp the console transfers, terminal.cpp the terminal's
// mode and title, faults.cpp processor faults and interrupts, system.cpp
// libraries, memory and the process.  signals.cpp keeps the process's other
// signals in order around the engine: held output written and the terminal
// put back before the process ends, the terminal put back while it stops,
// and every signal passed on to the action the host had for it.
#pragma once

#include <csignal>
#include <cstdint>

#include "platform.h"

namespace linux_platform {

// A handle is its file descriptor plus one, so that the handle 0, which
// the engine holds before calderwick_attach, names no file at all: reads
// from it find the input at its end and writes to it are lost.
inline HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }
inline int fd_of(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle) - 1); }

// ---- the console (console.cpp) ----

// Writes out the output held back for a file or pipe; safe in a signal
// handler (a block already on its way is not written twice).
void write_held_output();
// A signal that would end the process while a block is being written: true
// when the block is on its way, and the signal is raised again once the
// whole block is out.  Safe in a signal handler.
bool wait_for_block_on_its_way(int signal_number);

// ---- the terminal (terminal.cpp) ----

// The terminal's settings as they were before the engine changed them.  Safe
// in a signal handler.
void restore_terminal();
// After a stop, or a host's handler that let the process go on: the
// settings as they are now count as the ones to put back, and the engine's
// mode is set again.  Safe in a signal handler.
void resume_terminal();

// The console input is a terminal, in the engine's mode or not.
bool console_on_terminal();
// Whether a byte the terminal gave is its end-of-file key typed at the start
// of a line, which ends the console input as the end of a file does.  Sees
// every byte read from the terminal, to know where lines start.
bool typed_end_of_input(int fd, uint8_t byte);
// An interrupt dropped the line being typed: the next byte starts one.
void typed_line_dropped();

// ---- interrupts (faults.cpp) ----

// SIGINT while the engine runs, after CatchInterrupts: taken (true), or not
// the engine's to take (false).
bool take_interrupt(void *context);
// An interrupt waits for the platform call or foreign function to return.
bool interrupt_pending();

// ---- signals (signals.cpp) ----

using Handler = void (*)(int, siginfo_t *, void *);

// Installs `handler` (on the signal stack, with SA_SIGINFO, `flags` and,
// but for SIGINT, the SA_RESTART of the host's action) and keeps the action
// it replaces for pass_on, unless that is the engine's own: a later handler
// of the engine's replaces an earlier one and the host's action stays kept,
// while a handler the host installed over the engine's since is kept in its
// place.  Nothing happens when the handler is installed already.
void take_signal(int signal_number, Handler handler, int flags);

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

// SIGPIPE, when it has its default action: a write into a closed pipe fails
// and loses its bytes instead of ending the process.
void lose_writes_into_closed_pipes();

// The signals the processor's faults arrive as.
inline constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

inline bool is_fault_signal(int signal_number) {
    for (int fault : fault_signals)
        if (signal_number == fault) return true;
    return false;
}

}  // namespace linux_platform
