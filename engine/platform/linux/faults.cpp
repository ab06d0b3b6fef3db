// Processor faults while the engine runs arrive as signals, handled on a
// stack of their own so that an exhausted return stack can be reported too.
// A fault is the engine's when the processor raised it on the thread that
// is inside an engine entry; any other (a host's own fault, a signal sent by
// a process) goes to the action the host had for it.
//
// A write into the range PassWrites names is let through by stepping it: the
// range is writable for the one instruction, and the trap that follows it
// makes the range read-only again.
#include <csignal>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/ucontext.h>
#include <unistd.h>

#include "linux.h"

namespace {

const void *fault_resume = nullptr;
const DWORD *fault_engaged = nullptr;
pthread_t engine_thread{};  // the thread that entered the engine last

// The direction flag in EFLAGS, clear whenever the engine runs.
constexpr greg_t direction_flag = 0x400;

// A thread's signal stack: the one it has, or one mapped for it and given
// back when the thread ends (by the C library's thread-specific data, as the
// engine has no language runtime to run a thread's destructors).
constexpr size_t signal_stack_size = 64 * 1024;
thread_local bool signal_stack_ready = false;
pthread_key_t mapped_stack;
pthread_once_t mapped_stack_once = PTHREAD_ONCE_INIT;

void give_back_signal_stack(void *mapped) {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == mapped) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(mapped, signal_stack_size);
}

void make_mapped_stack_key() { pthread_key_create(&mapped_stack, give_back_signal_stack); }

PassedWrites passed{};
thread_local bool stepping = false;  // a passed write is being stepped on this thread

constexpr greg_t trap_flag = 0x100;
constexpr greg_t write_access = 2;  // in the page fault's error code

// A write PassWrites lets through.
bool passes(int signal_number, const siginfo_t *info, const greg_t *r) {
    return signal_number == SIGSEGV && (r[REG_ERR] & write_access) &&
           passed.pass(static_cast<DWORD>(reinterpret_cast<uintptr_t>(info->si_addr)),
                       static_cast<DWORD>(r[REG_EIP]), static_cast<DWORD>(r[REG_ESI]),
                       static_cast<DWORD>(r[REG_EDI]));
}

void begin_step(greg_t *r) {
    VirtualProtect(reinterpret_cast<void *>(uintptr_t{passed.start}), passed.size,
                   PAGE_EXECUTE_READWRITE, nullptr);
    r[REG_EFL] |= trap_flag;
    stepping = true;
}

void end_step(greg_t *r) {
    VirtualProtect(reinterpret_cast<void *>(uintptr_t{passed.start}), passed.size,
                   PAGE_EXECUTE_READ, nullptr);
    r[REG_EFL] &= ~trap_flag;
    stepping = false;
}

// Interrupts: the engine's code, and the cell that tells it an interrupt
// came while something else ran.
uintptr_t engine_code = 0;
DWORD engine_code_size = 0;
DWORD *volatile interrupt_cell = nullptr;

bool engine_entered() { return fault_engaged && *fault_engaged != 0; }

// Resumes the engine at `resume` with `kind` in EAX, `address` in EDX and
// the instruction it stood at in ECX.
void resume_engine(greg_t *r, DWORD kind, uintptr_t address) {
    r[REG_ECX] = r[REG_EIP];
    r[REG_EIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(fault_resume));
    r[REG_EAX] = static_cast<greg_t>(kind);
    r[REG_EDX] = static_cast<greg_t>(address);
    r[REG_EFL] &= ~direction_flag;
}

// The processor's exception vectors that Linux reports as SIGSEGV from the
// kernel itself rather than as a page fault.
constexpr greg_t overflow_trap = 4;      // INTO after an overflow
constexpr greg_t bound_trap = 5;         // BOUND outside its range
constexpr greg_t protection_trap = 13;   // a privileged instruction (HLT, CLI, IN, OUT...)

// The engine's kind of fault for a signal the processor raised: the same
// kind for the same mistake as the Windows build's exception codes give.
DWORD kind_of(int signal_number, const siginfo_t *info, const greg_t *r) {
    switch (signal_number) {
        case SIGFPE:
            return info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF ? FAULT_DIVIDE
                                                                               : FAULT_FLOAT;
        case SIGILL:
            return FAULT_ILLEGAL;
        case SIGSEGV:
            if (info->si_code == SI_KERNEL) {
                switch (r[REG_TRAPNO]) {
                    case overflow_trap: return FAULT_DIVIDE;
                    case bound_trap: return FAULT_BOUND;
                    case protection_trap: return FAULT_ILLEGAL;
                    default: break;
                }
            }
            break;
        default:
            break;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t sp = static_cast<uintptr_t>(r[REG_ESP]);
    return address < sp + 4096 && address + 65536 > sp ? FAULT_STACK : FAULT_ACCESS;
}

void on_fault(int signal_number, siginfo_t *info, void *context) {
    greg_t *r = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
    if (stepping) {
        end_step(r);
        // The trap after the stepped write; any other fault of the stepped
        // instruction goes on as a fault.
        if (signal_number == SIGTRAP) return;
    }
    if (info->si_code <= 0 || !engine_entered() || !pthread_equal(pthread_self(), engine_thread)) {
        linux_platform::pass_on(signal_number, info, context);
        return;
    }
    // A breakpoint laid in the engine's code, with no debugger to stop at it,
    // is passed over: the instruction pointer already stands after it.
    if (signal_number == SIGTRAP) return;
    if (passes(signal_number, info, r)) {
        begin_step(r);
        return;
    }
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    resume_engine(r, kind_of(signal_number, info, r), address);
}

// A signal stack of 16 KB or more that the thread has is enough.
void ensure_signal_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= 16 * 1024) {
        signal_stack_ready = true;
        return;
    }
    void *stack = mmap(nullptr, signal_stack_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = signal_stack_size;
    if (sigaltstack(&alternate, nullptr) != 0) {
        munmap(stack, signal_stack_size);
        return;
    }
    pthread_once(&mapped_stack_once, make_mapped_stack_key);
    pthread_setspecific(mapped_stack, stack);
    signal_stack_ready = true;
}

}  // namespace

namespace linux_platform {

// In the engine's code the interrupt is taken at once, as a fault is; a
// platform call or a foreign function is left to finish first, so that no
// library is abandoned half-way for it.  An interrupt that reached another
// thread is sent on to the engine's.
bool take_interrupt(void *context) {
    if (!interrupt_cell || !engine_entered()) return false;
    if (!pthread_equal(pthread_self(), engine_thread)) {
        pthread_kill(engine_thread, SIGINT);
        return true;
    }
    greg_t *r = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
    const uintptr_t at = static_cast<uintptr_t>(r[REG_EIP]);
    if (at - engine_code < engine_code_size)
        resume_engine(r, FAULT_INTERRUPT, at);
    else
        *interrupt_cell = 1;
    return true;
}

bool interrupt_pending() {
    DWORD *cell = interrupt_cell;
    return cell && *static_cast<volatile DWORD *>(cell) != 0;
}

}  // namespace linux_platform

// Only a console on a terminal is interrupted; elsewhere SIGINT keeps its
// effect.
void PLATFORM_CALL CatchInterrupts(const void *code, DWORD size, DWORD *interrupted) {
    engine_code = reinterpret_cast<uintptr_t>(code);
    engine_code_size = size;
    interrupt_cell = linux_platform::console_on_terminal() ? interrupted : nullptr;
}

// The first entry takes the fault signals over and keeps the host's actions
// for what is not the engine's.  (Checking again on every entry would cost
// a host's small evaluation nine times its time: five system calls.)
void PLATFORM_CALL CatchFaults(const void *resume, const DWORD *engaged) {
    if (!signal_stack_ready) ensure_signal_stack();
    static bool taken = false;
    if (!taken) {
        taken = true;
        for (int signal_number : linux_platform::fault_signals)
            linux_platform::take_signal(signal_number, on_fault, 0);
    }
    engine_thread = pthread_self();
    fault_resume = resume;
    fault_engaged = engaged;
}

void PLATFORM_CALL PassWrites(const PassedWrites *writes) { passed = *writes; }
