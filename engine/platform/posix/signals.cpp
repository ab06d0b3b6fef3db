// The process's signals while the engine is a guest in it.  The signals whose
// default ends the process write out what held output they can and put the
// terminal back first; job control gives the terminal back while the process
// is stopped and takes it again when it continues; Ctrl+C stops what the
// engine runs.  Whatever action the host had for a signal stays the host's:
// the engine's handler does its part, then passes the signal on to that
// action.
//
// The lowest file of the layer: it uses none of the others.  What a handler
// does for the terminal, the held output or the running engine is a step
// that terminal.cpp, console.cpp and the system's faults.cpp set in `steps`
// when they first have something to do at a signal.
#include <csignal>

#include "posix.h"

extern "C" {
__attribute__((visibility("hidden"))) uint16_t calderwick_thread_selector = 0;
__attribute__((visibility("hidden"))) void calderwick_on_ending_signal(int, siginfo_t *, void *);
__attribute__((visibility("hidden"))) void calderwick_on_ending_signal_gs(int, siginfo_t *, void *);
}

// Ctrl+C may come while raw code that loaded GS runs.
CALDERWICK_GS_RELOADED(calderwick_on_ending_signal_gs, calderwick_on_ending_signal)

namespace posix_platform {

Steps steps{};

namespace {

// The action each signal had when the engine took it over, and the
// engine's handler in place since.
struct sigaction host_actions[_NSIG];
Handler installed[_NSIG];

// A step of a layer above, when that layer has set it.
void take(void (*step)()) {
    if (step) step();
}

bool ends_by_default(int signal_number) {
    switch (signal_number) {
        case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:
        case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
            return false;
        default:
            return true;
    }
}

// The host's handler runs with the mask the kernel would have given it: the
// one at the signal, with the handler's own mask and the signal added.
void call_host_handler(int signal_number, siginfo_t *info, void *context) {
    const struct sigaction &host = host_actions[signal_number];
    sigset_t mask, before;
    if (context)
        mask = static_cast<ucontext_t *>(context)->uc_sigmask;
    else
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    for (int s = 1; s < _NSIG; ++s)
        if (sigismember(&host.sa_mask, s) == 1) sigaddset(&mask, s);
    if (!(host.sa_flags & SA_NODEFER)) sigaddset(&mask, signal_number);
    pthread_sigmask(SIG_SETMASK, &mask, &before);
    if (host.sa_flags & SA_SIGINFO)
        host.sa_sigaction(signal_number, info, context);
    else
        host.sa_handler(signal_number);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The terminal's two signals that end the process by default and are the
// user's own way to stop it, and the two that end the session around it.
bool is_ending_key(int signal_number) {
    return signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP ||
           signal_number == SIGQUIT;
}

}  // namespace
}  // namespace posix_platform

void calderwick_on_ending_signal(int signal_number, siginfo_t *info, void *context) {
    using namespace posix_platform;
    const KeptErrno kept;
    // Ctrl+C at the terminal stops what the engine runs, not the process.
    if (signal_number == SIGINT && steps.take_interrupt && steps.take_interrupt(context)) return;
    take(steps.restore_terminal);
    // A host's handler may end the process by _exit: the held output goes
    // out first, as it would at an exit.  Otherwise the signal ends the
    // process, and the output gets one try that does not wait.
    take(host_handles(signal_number) ? steps.write_held_output : steps.give_up_held_output);
    // When the host's handler lets the process go on, so does the session.
    if (pass_on(signal_number, info, context)) take(steps.resume_terminal);
}

namespace posix_platform {
namespace {

// Stopped with the terminal as it was before the engine; on the way on, the
// engine's mode again.
void on_stop(int signal_number, siginfo_t *, void *) {
    const KeptErrno kept;
    take(steps.restore_terminal);
    signal(signal_number, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, signal_number);
    raise(signal_number);
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here
    take_signal(signal_number, on_stop, SA_RESTART);
    take(steps.resume_terminal);
}

void on_continue(int signal_number, siginfo_t *info, void *context) {
    const KeptErrno kept;
    take(steps.resume_terminal);
    pass_on(signal_number, info, context);
}

struct sigaction action_of(int signal_number) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    return current;
}

bool is_default(const struct sigaction &action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL;
}

bool is_ignore(const struct sigaction &action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

// take_signal, with the action the signal has now already read: the engine
// takes some dozens of signals at once, and reading each action once
// rather than twice saves a system call apiece.
void take_signal_from(int signal_number, const struct sigaction &current, Handler handler,
                      int flags, bool hold_others = false) {
    const bool engines = installed[signal_number] && (current.sa_flags & SA_SIGINFO) &&
                         current.sa_sigaction == installed[signal_number];
    if (engines && installed[signal_number] == handler) return;
    // Any action but the engine's own is the host's, one it installed after
    // the engine took the signal included.
    if (!engines) host_actions[signal_number] = current;
    installed[signal_number] = handler;
    // The host's calls go on after a signal as they did with its own action;
    // SIGINT alone always ends a wait, so that the console read sees Ctrl+C.
    if (signal_number != SIGINT) flags |= host_actions[signal_number].sa_flags & SA_RESTART;
    keep_thread_selector();
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | flags;
    sigemptyset(&action.sa_mask);
    if (hold_others) {
        sigfillset(&action.sa_mask);
        for (int fault : fault_signals) sigdelset(&action.sa_mask, fault);
    }
    sigaction(signal_number, &action, nullptr);
}

// Takes the signal when its action is the default one.
void take_signal_left_default(int signal_number, Handler handler, int flags) {
    const struct sigaction current = action_of(signal_number);
    if (is_default(current)) take_signal_from(signal_number, current, handler, flags);
}

}  // namespace

void take_signal(int signal_number, Handler handler, int flags, bool hold_others) {
    take_signal_from(signal_number, action_of(signal_number), handler, flags, hold_others);
}

bool host_handles(int signal_number) {
    const struct sigaction &host = host_actions[signal_number];
    return (host.sa_flags & SA_SIGINFO) || (host.sa_handler != SIG_DFL && host.sa_handler != SIG_IGN);
}

bool pass_on(int signal_number, siginfo_t *info, void *context) {
    const struct sigaction &host = host_actions[signal_number];
    const bool sent = info && info->si_code <= 0;  // by a process, not by the kernel
    if (host_handles(signal_number)) {
        call_host_handler(signal_number, info, context);
        return true;
    }
    // A processor fault cannot be ignored: the instruction would only fault
    // again, so it ends the process as it would without the engine.
    if (host.sa_handler == SIG_IGN && (sent || !is_fault_signal(signal_number))) return true;
    if (!ends_by_default(signal_number)) return true;
    // The default action, taken once this handler returns: a fault comes
    // back with its instruction, a signal sent is sent again.
    take(steps.restore_terminal);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return false;
}

namespace {
DWORD *volatile kept_interrupt_cell = nullptr;
}  // namespace

void keep_interrupt_cell(DWORD *cell) { kept_interrupt_cell = cell; }

DWORD *interrupt_cell() { return kept_interrupt_cell; }

bool interrupt_pending() {
    DWORD *cell = kept_interrupt_cell;
    return cell && *static_cast<volatile DWORD *>(cell) != 0;
}

void keep_thread_selector() {
    uint16_t selector;
    asm("movw %%gs, %0" : "=r"(selector));
    calderwick_thread_selector = selector;
}

void watch_ending_signals() {
    for (int signal_number = 1; signal_number < _NSIG; ++signal_number) {
        if (signal_number == SIGKILL || signal_number == SIGSTOP || is_fault_signal(signal_number) ||
            signal_number == SIGPIPE || !ends_by_default(signal_number))
            continue;
        // glibc keeps the first real-time signals for itself.
        if (signal_number >= 32 && signal_number < SIGRTMIN) continue;
        const struct sigaction current = action_of(signal_number);
        if (is_ending_key(signal_number) ? !is_ignore(current) : is_default(current))
            take_signal_from(signal_number, current, calderwick_on_ending_signal_gs, 0);
    }
}

void watch_signals_for_terminal() {
    watch_ending_signals();
    // Until the first entry takes the fault signals over, a fault signal
    // still ends the process with the terminal put back.
    for (int signal_number : fault_signals)
        take_signal_left_default(signal_number, calderwick_on_ending_signal_gs, 0);
    take_signal_left_default(SIGTSTP, on_stop, SA_RESTART);
    const struct sigaction on_continuing = action_of(SIGCONT);
    if (!is_ignore(on_continuing)) take_signal_from(SIGCONT, on_continuing, on_continue, SA_RESTART);
}

}  // namespace posix_platform
