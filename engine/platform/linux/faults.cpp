// Processor faults while the engine runs arrive as signals, handled on a
// stack of their own so that an exhausted return stack can be reported too.
// The one file of the platform layer that is Linux's own: the registers of
// the signal context go by their Linux names, and the handler writes through
// the process's memory file.  The rest of the layer is POSIX (posix/).
// A fault is the engine's when the processor raised it on the thread that
// is inside an engine entry, and either below that entry's rescue frame or
// in the engine's own code: a host that left an entry by longjmp and then
// faults in its own frames gets its fault.  Any other (a host's own fault, a
// signal sent by a process) goes to the action the host had for it.
//
// While a fault handler runs, every other signal but the faults is held
// off: Ctrl+C that arrives then is taken once the handler has returned to
// the engine's code, so that a loop whose time goes to the handler (stepped
// header writes, a laid breakpoint) is still interrupted.
//
// A fault that comes without an address (a general-protection or stack
// fault) is decided by its instruction (instruction.h); one that would only
// come again, for ever, ends the process with a line (recurrence.h).
//
// A write into the range PassWrites names is let through.  The engine's
// plain stores (`c!` and `!` are one `mov` each) are done by the handler
// itself, through the process's memory file, which ignores the page's
// protection; any other instruction is stepped: the range is writable for
// the one instruction, and the trap that follows it makes the range
// read-only again.
#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/ucontext.h>
#include <sys/uio.h>
#include <unistd.h>

#include "instruction.h"
#include "recurrence.h"
#include "posix.h"

extern "C" {
__attribute__((visibility("hidden"))) void calderwick_on_fault(int, siginfo_t *, void *);
__attribute__((visibility("hidden"))) void calderwick_on_fault_gs(int, siginfo_t *, void *);
}

CALDERWICK_GS_RELOADED(calderwick_on_fault_gs, calderwick_on_fault)

namespace {

const void *fault_resume = nullptr;
const DWORD *fault_engaged = nullptr;
const DWORD *bytes_read = nullptr;
recurrence::Watch recurring;
pthread_t engine_thread{};  // the thread that entered the engine last

constexpr greg_t direction_flag = 0x400;
constexpr greg_t trap_flag = 0x100;
constexpr greg_t write_access = 2;  // in the page fault's error code

// A thread's signal stack: the one it has, or one mapped for it and given
// back when the thread ends (by the C library's thread-specific data, as the
// engine has no language runtime to run a thread's destructors).
constexpr size_t signal_stack_size = 64 * 1024;
thread_local bool thread_ready = false;  // the thread's first entry is done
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

// The engine's code: the arena and the room beyond it, as PassWrites names
// them.
bool in_engine_code(greg_t eip) { return passed.in_code(static_cast<DWORD>(eip)); }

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

// ---- Stores done by the handler ----

// The process's memory file, opened by the process that uses it: a child
// of a fork holds its parent's, and a host may have closed it and opened
// something else in its place.
struct MemoryFile {
    int fd = -1;
    pid_t pid = 0;
    dev_t device = 0;
    ino_t inode = 0;
} memory_file;

bool memory_file_open() {
    const pid_t pid = getpid();
    struct stat file;
    if (memory_file.fd >= 0 && memory_file.pid == pid && fstat(memory_file.fd, &file) == 0 &&
        file.st_dev == memory_file.device && file.st_ino == memory_file.inode)
        return true;
    if (memory_file.fd >= 0 && memory_file.pid == pid) close(memory_file.fd);
    memory_file.fd = open("/proc/self/mem", O_RDWR | O_CLOEXEC);
    if (memory_file.fd < 0 || fstat(memory_file.fd, &file) != 0) return false;
    memory_file = {memory_file.fd, pid, file.st_dev, file.st_ino};
    return true;
}

// A `mov [base + displacement], register` of a byte (0x88) or a cell
// (0x89), with no prefix and no index register: the kernel's `c!` and `!`,
// and what most laid code stores with.  Its operand and its length.
struct Store {
    uint32_t address, value;
    uint32_t size, length;
};

bool decode_store(const greg_t *r, Store &store) {
    static constexpr int register_of[8] = {REG_EAX, REG_ECX, REG_EDX, REG_EBX,
                                           REG_ESP, REG_EBP, REG_ESI, REG_EDI};
    const uint8_t *code = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(r[REG_EIP]));
    const uint8_t opcode = code[0], modrm = code[1];
    const int mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
    if ((opcode != 0x88 && opcode != 0x89) || mod == 3 || rm == 4 || (mod == 0 && rm == 5))
        return false;
    uint32_t displacement = 0;
    store.length = 2;
    if (mod == 1) {
        displacement = static_cast<uint32_t>(static_cast<int8_t>(code[2]));
        store.length = 3;
    } else if (mod == 2) {
        displacement = static_cast<uint32_t>(code[2] | code[3] << 8 | code[4] << 16) |
                       static_cast<uint32_t>(code[5]) << 24;
        store.length = 6;
    }
    store.address = static_cast<uint32_t>(r[register_of[rm]]) + displacement;
    if (opcode == 0x89) {
        store.size = 4;
        store.value = static_cast<uint32_t>(r[register_of[reg]]);
    } else {  // AL, CL, DL, BL, then AH, CH, DH, BH
        store.size = 1;
        store.value = static_cast<uint32_t>(r[register_of[reg & 3]]) >> (reg & 4 ? 8 : 0);
    }
    return true;
}

// Does the store of the faulting instruction and steps over it: one system
// call where stepping takes a trap and two protection changes.  False when
// it cannot: the instruction is another, or the memory file is not there.
bool store_for(const siginfo_t *info, greg_t *r) {
    Store store;
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info->si_addr));
    if (!decode_store(r, store) || store.address != address ||
        address + store.size - passed.start > passed.size || !memory_file_open())
        return false;
    // The arena lies below 2 GB: its addresses are offsets a 32-bit off_t holds.
    if (pwrite(memory_file.fd, &store.value, store.size, static_cast<off_t>(address)) !=
        static_cast<ssize_t>(store.size))
        return false;
    r[REG_EIP] += store.length;
    return true;
}

// Interrupts: the engine's code.  The cell that tells it an interrupt came
// while something else ran is kept by signals.cpp, where the console's waits
// look at it too.
uintptr_t engine_code = 0;
DWORD engine_code_size = 0;

bool engine_entered() { return fault_engaged && *fault_engaged != 0; }

// A fault of the running entry: raised by the processor on its thread,
// with the stack pointer on the entry's own stack (up to the top of its
// rescue frame, which the engine's `engaged` cell names) or in the engine's
// code.
bool engines_fault(const siginfo_t *info, const greg_t *r) {
    const DWORD sp = static_cast<DWORD>(r[REG_ESP]);
    return info->si_code > 0 && engine_entered() && pthread_equal(pthread_self(), engine_thread) &&
           (sp <= *fault_engaged || sp - *fault_engaged <= rescue_frame_reach || in_engine_code(r[REG_EIP]));
}

// A host that handed its console to the engine (the console session's entry
// caught interrupts for it) runs no code of a user's: the launcher.
bool console_host = false;

// A fault on the engine's thread after a landing in the tail of an entry
// routine popped a frame it never pushed, and with it the cell that names
// the running entry's rescue frame: the engine's own code faults with no
// entry running, or the cell names a frame inside the arena, where no
// thread's stack lies.  Or the entry returned into the host's frames, or
// wrote over them, and the host's own code faults: in a console host that
// can only be such a landing, as its code is not a user's.  Nothing is left
// to go back to; unless the host handles the signal itself, the process
// ends with the line rather than by the signal.
bool entry_lost(int signal_number, const siginfo_t *info, const greg_t *r) {
    if (info->si_code <= 0 || signal_number == SIGTRAP || !fault_engaged ||
        !pthread_equal(pthread_self(), engine_thread) || posix_platform::host_handles(signal_number))
        return false;
    if (console_host) return true;
    return engine_entered() ? in_engine_code(*fault_engaged) : in_engine_code(r[REG_EIP]);
}

// A trace trap with the trap flag set in the context: the flag was left set
// (by `popf`, or by flags pushed while a write was being stepped), not asked
// for by the engine.
bool stray_trace(int signal_number, const siginfo_t *info, const greg_t *r) {
    return signal_number == SIGTRAP && (info->si_code == TRAP_TRACE || info->si_code == TRAP_BRKPT) &&
           (r[REG_EFL] & trap_flag);
}

// Resumes the engine at `resume` with `kind` in EAX, `address` in EDX and
// the instruction it stood at in ECX; the direction and trap flags clear, GS
// the C library's again, and DS, ES and SS the flat segments the handler
// itself was given: a word that loaded one of them with the null selector
// would otherwise fault again at the fault path's first access, without end.
void resume_engine(greg_t *r, DWORD kind, uintptr_t address) {
    uint16_t data, stack;
    asm("movw %%ds, %0" : "=r"(data));
    asm("movw %%ss, %0" : "=r"(stack));
    r[REG_DS] = r[REG_ES] = data;
    r[REG_SS] = stack;
    if (stepping) end_step(r);  // an interrupt that came as a write was stepped
    r[REG_ECX] = r[REG_EIP];
    r[REG_EIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(fault_resume));
    r[REG_EAX] = static_cast<greg_t>(kind);
    r[REG_EDX] = static_cast<greg_t>(address);
    r[REG_EFL] &= ~(direction_flag | trap_flag);
    r[REG_GS] = calderwick_thread_selector;
}

// The processor's exception vectors that Linux reports as SIGSEGV from the
// kernel itself rather than as a page fault.
constexpr greg_t overflow_trap = 4;  // INTO after an overflow
constexpr greg_t bound_trap = 5;     // BOUND outside its range

// A fault that came without an address: a general-protection or stack
// fault, or a misaligned access with the alignment check on.  The processor
// raises the first for a privileged instruction as well as, on some
// processors, for an access that wraps past the top of the address space.
bool without_address(int signal_number, const siginfo_t *info) {
    return (signal_number == SIGSEGV || signal_number == SIGBUS) &&
           (info->si_code == SI_KERNEL || (signal_number == SIGBUS && info->si_code == BUS_ADRALN));
}

// Decides such a fault by the instruction: its bytes are copied by the
// kernel, which stops at the first page that cannot be read, rather than
// read here, where a bad instruction pointer would fault in the handler.
instruction::Verdict decided_by_instruction(const greg_t *r) {
    uint8_t code[instruction::longest];
    const uintptr_t at = static_cast<uintptr_t>(r[REG_EIP]);
    // One part for each page, so that a page that cannot be read ends the
    // copy there and the bytes before it still come.
    const size_t first = std::min(sizeof code, 4096 - (at & 4095));
    const iovec local = {code, sizeof code};
    const iovec remote[2] = {{reinterpret_cast<void *>(at), first},
                             {reinterpret_cast<void *>(at + first), sizeof code - first}};
    const ssize_t n = process_vm_readv(getpid(), &local, 1, remote, first < sizeof code ? 2 : 1, 0);
    const size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    const instruction::Registers registers = {
        static_cast<uint32_t>(r[REG_EAX]), static_cast<uint32_t>(r[REG_ECX]),
        static_cast<uint32_t>(r[REG_EDX]), static_cast<uint32_t>(r[REG_EBX]),
        static_cast<uint32_t>(r[REG_ESP]), static_cast<uint32_t>(r[REG_EBP]),
        static_cast<uint32_t>(r[REG_ESI]), static_cast<uint32_t>(r[REG_EDI])};
    return instruction::protection_fault(code, count, registers);
}

// The engine's kind of fault for a signal the processor raised, and the
// address it could not reach: the same kind for the same mistake as the
// Windows build gives, whichever exception the processor chose.
DWORD kind_of(int signal_number, const siginfo_t *info, const greg_t *r, uintptr_t &address) {
    address = reinterpret_cast<uintptr_t>(info->si_addr);
    switch (signal_number) {
        case SIGFPE:
            return info->si_code == FPE_INTDIV || info->si_code == FPE_INTOVF ? FAULT_DIVIDE
                                                                               : FAULT_FLOAT;
        case SIGILL:
            return FAULT_ILLEGAL;
        default:
            break;
    }
    if (signal_number == SIGSEGV && info->si_code == SI_KERNEL && r[REG_TRAPNO] == overflow_trap)
        return FAULT_DIVIDE;
    if (signal_number == SIGSEGV && info->si_code == SI_KERNEL && r[REG_TRAPNO] == bound_trap)
        return FAULT_BOUND;
    if (without_address(signal_number, info)) {
        const instruction::Verdict verdict = decided_by_instruction(r);
        if (!verdict.memory) return FAULT_ILLEGAL;
        address = verdict.address;
    }
    const uintptr_t sp = static_cast<uintptr_t>(r[REG_ESP]);
    return address < sp + 4096 && address + 65536 > sp ? FAULT_STACK : FAULT_ACCESS;
}

// No sound state is left to go back to (recurrence.h): what the console
// holds goes out, then the line, and the terminal is put back before the
// process ends.
[[noreturn]] void end_session() {
    posix_platform::write_held_output();
    ssize_t written = write(STDOUT_FILENO, recurrence::ending_line, sizeof recurrence::ending_line - 1);
    (void)written;
    posix_platform::restore_terminal();
    _exit(recurrence::ending_status);
}

void handle_fault(int signal_number, siginfo_t *info, void *context) {
    greg_t *r = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
    if (stepping) {
        end_step(r);
        // The trap after the stepped write; any other fault of the stepped
        // instruction goes on as a fault.
        if (signal_number == SIGTRAP) return;
    }
    if (!engines_fault(info, r)) {
        // A trap flag the engine left set outside an entry, on its thread,
        // would end the process unless the host traps on purpose.
        if (stray_trace(signal_number, info, r) && pthread_equal(pthread_self(), engine_thread) &&
            !posix_platform::host_handles(SIGTRAP)) {
            r[REG_EFL] &= ~trap_flag;
            return;
        }
        if (entry_lost(signal_number, info, r)) end_session();
        posix_platform::pass_on(signal_number, info, context);
        return;
    }
    if (signal_number == SIGTRAP) {
        // A trap flag left set is cleared; a breakpoint laid in the engine's
        // code, with no debugger to stop at it, is passed over: the
        // instruction pointer already stands after it.
        if (stray_trace(signal_number, info, r)) r[REG_EFL] &= ~trap_flag;
        return;
    }
    if (passes(signal_number, info, r)) {
        if (!store_for(info, r)) begin_step(r);
        return;
    }
    uintptr_t address;
    const DWORD kind = kind_of(signal_number, info, r, address);
    // A rescue frame in the arena is none (entry_lost): the fault path would
    // take the arena for its stack.
    if (in_engine_code(*fault_engaged) || recurring.again(*fault_engaged, *bytes_read)) end_session();
    resume_engine(r, kind, address);
}

// A signal stack of 16 KB or more that the thread has is enough.
void ensure_signal_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= 16 * 1024)
        return;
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
}

// A thread's first entry: its signal stack, and the fault signals let
// through (a worker thread that blocks every signal would die of the first
// fault or header edit: a blocked fault ends the process).
void ready_thread() {
    ensure_signal_stack();
    sigset_t faults;
    sigemptyset(&faults);
    for (int signal_number : posix_platform::fault_signals) sigaddset(&faults, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    thread_ready = true;
}

// The refusal of an entry on a second thread, on standard error: the
// console's output belongs to the running entry.
void report_busy() {
    static const char text[] = "engine busy on another thread\n";
    ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
}

}  // namespace

void calderwick_on_fault(int signal_number, siginfo_t *info, void *context) {
    const posix_platform::KeptErrno kept;
    handle_fault(signal_number, info, context);
}

namespace {

// In the engine's code the interrupt is taken at once, as a fault is; a
// platform call or a foreign function is left to finish first, so that no
// library is abandoned half-way for it.  An interrupt that reached another
// thread is sent on to the engine's.  (SIGINT's handler, in signals.cpp,
// takes this step.)
bool take_interrupt(void *context) {
    DWORD *const cell = posix_platform::interrupt_cell();
    if (!cell || !engine_entered()) return false;
    if (!pthread_equal(pthread_self(), engine_thread)) {
        pthread_kill(engine_thread, SIGINT);
        return true;
    }
    greg_t *r = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
    const uintptr_t at = static_cast<uintptr_t>(r[REG_EIP]);
    if (at - engine_code < engine_code_size || passed.in_room(static_cast<DWORD>(at)))
        resume_engine(r, FAULT_INTERRUPT, at);
    else
        *cell = 1;
    return true;
}

}  // namespace

// Only a console on a terminal is interrupted; elsewhere SIGINT keeps its
// effect.  The console session's call, with the engine's code, makes the
// host a console host for the rest of the process (entry_lost).
void PLATFORM_CALL CatchInterrupts(const void *code, DWORD size, DWORD *interrupted) {
    const posix_platform::KeptErrno kept;
    engine_code = reinterpret_cast<uintptr_t>(code);
    engine_code_size = size;
    if (code) console_host = true;
    posix_platform::steps.take_interrupt = take_interrupt;
    posix_platform::keep_interrupt_cell(posix_platform::console_on_terminal() ? interrupted : nullptr);
}

// The first entry takes the fault signals over and keeps the host's actions
// for what is not the engine's; a thread's first entry readies the thread.
// (Checking again on every entry would cost a host's small evaluation nine
// times its time: five system calls; one, the signal mask, half its time
// again.)  An entry while another thread's runs is refused.
BOOL PLATFORM_CALL CatchFaults(const void *resume, const DWORD *engaged, const DWORD *read) {
    const posix_platform::KeptErrno kept;
    if (*engaged != 0 && !pthread_equal(pthread_self(), engine_thread)) {
        report_busy();
        return 0;
    }
    if (!thread_ready) ready_thread();
    static bool taken = false;
    if (!taken) {
        taken = true;
        for (int signal_number : posix_platform::fault_signals)
            posix_platform::take_signal(signal_number, calderwick_on_fault_gs, 0, true);
    }
    engine_thread = pthread_self();
    fault_resume = resume;
    fault_engaged = engaged;
    bytes_read = read;
    recurring.entered();
    return 1;
}

void PLATFORM_CALL PassWrites(const PassedWrites *writes) {
    const posix_platform::KeptErrno kept;
    passed = *writes;
}
