// Processor faults while the engine runs arrive as signals, handled on a
// stack of their own so that an exhausted return stack can be reported too.
#include <csignal>

#include <sys/mman.h>
#include <sys/ucontext.h>

#include "linux.h"

namespace {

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
        const int fault_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
        for (int signal_number : fault_signals) {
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
