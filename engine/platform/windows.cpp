// The platform services for Windows.  Everything the engine calls resolves to
// kernel32 itself through platform.h; this file adds the services of our
// own, FlushConsole, CatchFaults (on the platform's exceptions) and
// CatchInterrupts.  (The library's load-time entry is in entry_stubs.S: it
// returns 1 and does nothing else.)
//
// Faults reach the engine by two ways.  A fault in code that belongs to no
// module image (the engine's laid code, or a jump to nowhere) and an
// exhausted stack are taken by a vectored handler, before anything else sees
// them.  A fault inside a module (kernel32, the C runtime, a library a
// program loaded) is first left to that module's own handlers, since the
// loader and many platform functions guard their work and recover by
// themselves; only if none of them takes it does the process's last-chance
// filter hand it to the engine.
#include "platform.h"

namespace {

const void *fault_resume = nullptr;
const DWORD *fault_engaged = nullptr;
// The stack as the engine's last guarded entry found it.  Everything below it
// is given up once a fault resumes the engine, so the way back from an
// exhausted stack may use it.
uintptr_t entry_stack = 0;
bool installed = false;
LPTOP_LEVEL_EXCEPTION_FILTER earlier_filter = nullptr;

constexpr DWORD direction_flag = 0x400;

bool engaged() { return fault_engaged && *fault_engaged != 0; }

DWORD as_dword(const void *p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

bool inside_a_module(DWORD address) {
    MEMORY_BASIC_INFORMATION region;
    return VirtualQuery(reinterpret_cast<const void *>(static_cast<uintptr_t>(address)), &region,
                        sizeof region) == sizeof region &&
           region.Type == MEM_IMAGE;
}

// The engine's kind of fault for an exception code; false for every other
// exception (the debugger's, the C++ runtime's, a guard page that is not the
// stack's), which is left to whoever else handles it.
bool kind_of(const EXCEPTION_RECORD &record, const CONTEXT &context, DWORD &kind, DWORD &address) {
    address = 0;
    switch (record.ExceptionCode) {
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
            kind = FAULT_DIVIDE;
            return true;
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
        case STATUS_FLOAT_MULTIPLE_FAULTS:
        case STATUS_FLOAT_MULTIPLE_TRAPS:
            kind = FAULT_FLOAT;
            return true;
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            kind = FAULT_BOUND;
            return true;
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
            kind = FAULT_ILLEGAL;
            return true;
        case EXCEPTION_STACK_OVERFLOW:
            kind = FAULT_STACK;
            return true;
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR: {
            address = record.NumberParameters >= 2
                          ? static_cast<DWORD>(record.ExceptionInformation[1])
                          : 0;
            // A touch just below the stack pointer, past what the stack can
            // give, is the return stack running out as surely as the
            // platform's own stack overflow.
            const uintptr_t sp = context.Esp;
            kind = address < sp + 4096 && address + 65536 > sp ? FAULT_STACK : FAULT_ACCESS;
            return true;
        }
        default:
            return false;
    }
}

// The way back from an exhausted stack.  The page the stack overflow used up
// was the stack's guard: without it a second overflow would end the process.
// The guard can only be put back once the stack pointer is well above it, so
// the handler sends the thread here, onto the stack of the last guarded
// entry, with the fault's kind in EAX, its address in EDX and the engine's
// resume address in ECX.
//
// The guard goes back on the stack's lowest usable page, the one whose guard
// the overflow took off: below it the stack's range is only reserved, or
// committed with no access at all.
extern "C" __attribute__((used)) void calderwick_rearm_stack_guard() {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(&region, &region, sizeof region) != sizeof region) return;
    char *page = static_cast<char *>(region.AllocationBase);
    while (VirtualQuery(page, &region, sizeof region) == sizeof region &&
           (region.State != MEM_COMMIT || region.Protect == PAGE_NOACCESS))
        page += region.RegionSize;
    DWORD before;
    VirtualProtect(page, 4096, PAGE_READWRITE | PAGE_GUARD, &before);
}

extern "C" __attribute__((naked, used)) void calderwick_stack_resume() {
    asm("pushl  %ecx\n\t"
        "pushl  %eax\n\t"
        "pushl  %edx\n\t"
        "call   _calderwick_rearm_stack_guard\n\t"
        "popl   %edx\n\t"
        "popl   %eax\n\t"
        "popl   %ecx\n\t"
        "cld\n\t"
        "jmp    *%ecx");
}

// Sends the thread back into the engine, or declines.
LONG resume_engine(EXCEPTION_POINTERS *info) {
    const EXCEPTION_RECORD &record = *info->ExceptionRecord;
    CONTEXT &context = *info->ContextRecord;
    if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
        // A breakpoint with no debugger to take it: the engine goes on after
        // it, as though it were not there.
        context.Eip = as_dword(record.ExceptionAddress) + 1;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    DWORD kind, address;
    if (!kind_of(record, context, kind, address)) return EXCEPTION_CONTINUE_SEARCH;
    context.Eax = kind;
    context.Edx = address;
    context.EFlags &= ~direction_flag;
    if (record.ExceptionCode == EXCEPTION_STACK_OVERFLOW && entry_stack) {
        // Three cells pushed, then the call: 16-byte aligned there.
        context.Esp = static_cast<DWORD>(((entry_stack - 256) & ~uintptr_t{15}) + 12);
        context.Ecx = as_dword(fault_resume);
        context.Eip = as_dword(reinterpret_cast<const void *>(&calderwick_stack_resume));
    } else {
        context.Ecx = context.Eip;
        context.Eip = as_dword(fault_resume);
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Writes PassWrites lets through, wherever the writing instruction lies: the
// range is made writable, the instruction stepped with the trap flag, and the
// single-step exception that follows makes the range read-only again.
PassedWrites passed{};
bool stepping = false;
constexpr DWORD trap_flag = 0x100;

void protect_passed(DWORD protect) {
    DWORD old;
    VirtualProtect(reinterpret_cast<void *>(uintptr_t{passed.start}), passed.size, protect, &old);
}

// A write PassWrites lets through.
bool passes(const EXCEPTION_RECORD &record, const CONTEXT &context) {
    return record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
           record.NumberParameters >= 2 && record.ExceptionInformation[0] == 1 &&
           passed.pass(static_cast<DWORD>(record.ExceptionInformation[1]), context.Eip, context.Esi,
                       context.Edi);
}

// First in line.  An exhausted stack is taken at once: there is little room
// left to search for other handlers on it.
LONG CALLBACK first_look(EXCEPTION_POINTERS *info) {
    const EXCEPTION_RECORD &record = *info->ExceptionRecord;
    CONTEXT &context = *info->ContextRecord;
    if (stepping) {
        protect_passed(PAGE_EXECUTE_READ);
        context.EFlags &= ~trap_flag;
        stepping = false;
        // The trap after the stepped write; any other exception of the
        // stepped instruction goes on as itself.
        if (record.ExceptionCode == EXCEPTION_SINGLE_STEP) return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (!engaged()) return EXCEPTION_CONTINUE_SEARCH;
    if (passes(record, context)) {
        protect_passed(PAGE_EXECUTE_READWRITE);
        context.EFlags |= trap_flag;
        stepping = true;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW &&
        inside_a_module(info->ContextRecord->Eip))
        return EXCEPTION_CONTINUE_SEARCH;
    return resume_engine(info);
}

// Last in line: what no module's own handler took.
LONG WINAPI last_chance(EXCEPTION_POINTERS *info) {
    if (engaged() && resume_engine(info) == EXCEPTION_CONTINUE_EXECUTION)
        return EXCEPTION_CONTINUE_EXECUTION;
    return earlier_filter ? earlier_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// WriteFile hands every byte to the system at once and ReadFile takes no
// byte the engine did not ask for: nothing is held back.
BOOL PLATFORM_CALL FlushConsole(HANDLE) { return TRUE; }

// Called by each guarded entry before it lays its rescue frame, so the frame
// lies above the stack noted here.
// An entry while another thread's runs is refused, on standard error: the
// console's output belongs to the running entry.
BOOL PLATFORM_CALL CatchFaults(const void *resume, const DWORD *engaged_cell) {
    static DWORD engine_thread = 0;
    if (*engaged_cell != 0 && GetCurrentThreadId() != engine_thread) {
        static const char text[] = "engine busy on another thread\r\n";
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
        return 0;
    }
    engine_thread = GetCurrentThreadId();
    fault_resume = resume;
    fault_engaged = engaged_cell;
    entry_stack = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (installed) return 1;
    installed = true;
    AddVectoredExceptionHandler(1, first_look);
    earlier_filter = SetUnhandledExceptionFilter(last_chance);
    return 1;
}

void PLATFORM_CALL PassWrites(const PassedWrites *writes) { passed = *writes; }

// The console's own Ctrl+C handling stays in force: the engine is never
// interrupted, and the cell stays 0.
void PLATFORM_CALL CatchInterrupts(const void *, DWORD, DWORD *) {}
