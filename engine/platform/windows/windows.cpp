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
//
// A general-protection fault is decided by its instruction (instruction.h),
// as on Linux; one that would only come again, for ever, ends the process
// with a line (recurrence.h).
//
// A fault is the engine's only on the thread that entered the engine last,
// while an entry runs; every other thread's exceptions go on to the handlers
// the host has, as though the engine were not there.  The handlers keep no
// state of a thread's own but the engine thread's: the engine is entered
// from one thread at a time.
#include "instruction.h"
#include "recurrence.h"
#include "platform.h"

namespace {

const void *fault_resume = nullptr;
const DWORD *fault_engaged = nullptr;  // the innermost rescue frame; 0 outside every entry
const DWORD *bytes_read = nullptr;     // the console bytes the engine has read
recurrence::Watch recurring;
DWORD engine_thread = 0;               // the thread that entered the engine last
bool installed = false;
LPTOP_LEVEL_EXCEPTION_FILTER earlier_filter = nullptr;

// Flags a word may leave set that the engine's own code must not run with:
// the direction of the string moves, the trap after every instruction, and
// the alignment check that would fault on the headers' unaligned cells.
constexpr DWORD trap_flag = 0x100;
constexpr DWORD direction_flag = 0x400;
constexpr DWORD alignment_check = 0x40000;

PassedWrites passed{};  // the header guard's writes, and the arena as the engine's code

bool in_arena(DWORD address) { return address - passed.code_from < passed.code_to - passed.code_from; }

bool engines_own() {
    return fault_engaged && *fault_engaged != 0 && GetCurrentThreadId() == engine_thread;
}

DWORD as_dword(const void *p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

bool inside_a_module(DWORD address) {
    MEMORY_BASIC_INFORMATION region;
    return VirtualQuery(reinterpret_cast<const void *>(static_cast<uintptr_t>(address)), &region,
                        sizeof region) == sizeof region &&
           region.Type == MEM_IMAGE;
}

// The instruction's first bytes, as many as lie in pages that can be read
// (none when the fetch of the instruction is itself what faulted): copied,
// since reading a page that cannot be read here would fault in the handler.
size_t readable_code(DWORD at, uint8_t *code) {
    constexpr DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                               PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    size_t count = 0;
    while (count < instruction::longest) {
        const DWORD from = at + static_cast<DWORD>(count);
        if (from < at) break;  // past the top of the address space
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(from));
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(bytes, &region, sizeof region) != sizeof region || region.State != MEM_COMMIT ||
            (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) || !(region.Protect & readable))
            break;
        const size_t in_region =
            static_cast<size_t>(static_cast<const uint8_t *>(region.BaseAddress) + region.RegionSize - bytes);
        const size_t n = in_region < instruction::longest - count ? in_region : instruction::longest - count;
        __builtin_memcpy(code + count, bytes, n);
        count += n;
    }
    return count;
}

// A general-protection fault comes as an access violation whatever its
// cause, at the address 0xffffffff or at the selector the processor refused:
// a privileged instruction that Windows did not tell apart itself (`int n`),
// a segment register loaded with a selector it refuses, and an access that
// wraps past the top of the address space, which other processors report
// as a page fault at the address.  The instruction decides which it was, as
// on Linux: refused, unless the address reported is one of its own
// accesses (a page fault); a memory access at the address it forms, when
// the address reported is none.
constexpr DWORD protection_fault_address = 0xffffffff;

bool refused_by_processor(const CONTEXT &context, DWORD &address) {
    uint8_t code[instruction::longest];
    const size_t count = readable_code(context.Eip, code);
    if (count == 0) return false;  // the fetch faulted: an access of the instruction's own address
    const instruction::Registers registers = {context.Eax, context.Ecx, context.Edx, context.Ebx,
                                              context.Esp, context.Ebp, context.Esi, context.Edi};
    const instruction::Verdict verdict = instruction::protection_fault(code, count, registers);
    if (!verdict.memory) return !instruction::reaches(code, count, registers, address);
    if (address == protection_fault_address) address = verdict.address;
    return false;
}

// The engine's kind of fault for an exception code; false for every other
// exception (the debugger's, the C++ runtime's, one a program raised), which
// is left to whoever else handles it.
bool kind_of(const EXCEPTION_RECORD &record, const CONTEXT &context, DWORD &kind, DWORD &address) {
    address = 0;
    switch (record.ExceptionCode) {
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
            kind = FAULT_DIVIDE;
            return true;
        // x87 exceptions come as their own codes, SSE exceptions as the
        // multiple-traps code.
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
        // A guard page that reaches us is not the stack's (the system grows
        // the stack through its own), and a misaligned access comes only
        // with the alignment check a word set: each is an access the engine
        // cannot make, as an unmapped address is.
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_GUARD_PAGE:
        case EXCEPTION_DATATYPE_MISALIGNMENT: {
            address = record.NumberParameters >= 2
                          ? static_cast<DWORD>(record.ExceptionInformation[1])
                          : 0;
            if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && refused_by_processor(context, address)) {
                kind = FAULT_ILLEGAL;
                return true;
            }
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

// A floating-point exception stays pending in the status words until it is
// cleared: the next x87 or SSE instruction of any word would raise it again.
// The control words, which unmasked it, stay as the word set them.
constexpr WORD x87_pending = 0x80ff;     // the exception flags, stack fault, summary and busy
constexpr DWORD sse_pending = 0x3f;      // MXCSR's exception flags
constexpr int fxsave_status_word = 2;    // offsets in the FXSAVE image
constexpr int fxsave_mxcsr = 24;

void clear_float_exceptions(CONTEXT &context) {
    if ((context.ContextFlags & CONTEXT_FLOATING_POINT) == CONTEXT_FLOATING_POINT)
        context.FloatSave.StatusWord &= ~DWORD{x87_pending};
    if ((context.ContextFlags & CONTEXT_EXTENDED_REGISTERS) == CONTEXT_EXTENDED_REGISTERS) {
        BYTE *image = context.ExtendedRegisters;
        WORD status;
        DWORD mxcsr;
        __builtin_memcpy(&status, image + fxsave_status_word, sizeof status);
        __builtin_memcpy(&mxcsr, image + fxsave_mxcsr, sizeof mxcsr);
        status &= static_cast<WORD>(~x87_pending);
        mxcsr &= ~sse_pending;
        __builtin_memcpy(image + fxsave_status_word, &status, sizeof status);
        __builtin_memcpy(image + fxsave_mxcsr, &mxcsr, sizeof mxcsr);
    }
}

// The way back from an exhausted stack.  The page the stack overflow used up
// was the stack's guard: without it a second overflow would end the process.
// The guard can only be put back once the stack pointer is well above it, so
// the handler sends the thread here, onto the stack just below the rescue
// frame, which the fault gives up, with the fault's kind in EAX, its address
// in EDX and the engine's resume address in ECX.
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

// The room the way back from an exhausted stack takes below the rescue
// frame: the three cells, the call and VirtualQuery's and VirtualProtect's
// frames, with some to spare.
constexpr uintptr_t stack_resume_room = 256;

// No sound state is left to go back to (recurrence.h): the line, then the
// end of the process.  Nothing is held back to write out first.
[[noreturn]] void end_session() {
    DWORD written;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), recurrence::ending_line, sizeof recurrence::ending_line - 1,
              &written, nullptr);
    ExitProcess(recurrence::ending_status);
}

// Sends the engine thread back into the engine, or declines.
LONG resume_engine(EXCEPTION_POINTERS *info) {
    const EXCEPTION_RECORD &record = *info->ExceptionRecord;
    CONTEXT &context = *info->ContextRecord;
    switch (record.ExceptionCode) {
        case EXCEPTION_BREAKPOINT:
            // A breakpoint with no debugger to take it: the engine goes on
            // after it, as though it were not there.
            context.Eip = as_dword(record.ExceptionAddress) + 1;
            return EXCEPTION_CONTINUE_EXECUTION;
        case EXCEPTION_SINGLE_STEP:
            // icebp (F1), or the trap after the instruction that follows a
            // word's own setting of the trap flag: passed over as a
            // breakpoint is, the instruction pointer already after it, and
            // the flag cleared so that the engine does not trap again.
            context.EFlags &= ~trap_flag;
            return EXCEPTION_CONTINUE_EXECUTION;
        default:
            break;
    }
    DWORD kind, address;
    if (!kind_of(record, context, kind, address)) return EXCEPTION_CONTINUE_SEARCH;
    // A rescue frame in the arena is none (entry_lost, below): the fault
    // path would take the arena for its stack.
    if (in_arena(*fault_engaged) || recurring.again(*fault_engaged, *bytes_read)) end_session();
    context.Eax = kind;
    context.Edx = address;
    context.EFlags &= ~(trap_flag | direction_flag | alignment_check);
    // DS, ES and SS the flat segments this handler runs with: a word that
    // loaded one with the null selector would fault again at the fault
    // path's first access.
    WORD data, stack;
    asm("movw %%ds, %0" : "=r"(data));
    asm("movw %%ss, %0" : "=r"(stack));
    context.SegDs = context.SegEs = data;
    context.SegSs = stack;
    if (kind == FAULT_FLOAT) clear_float_exceptions(context);
    if (record.ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        // Three cells pushed, then the call: 16-byte aligned there.
        const uintptr_t frame = *fault_engaged;
        context.Esp = static_cast<DWORD>(((frame - stack_resume_room) & ~uintptr_t{15}) + 12);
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
// single-step exception that follows makes the range read-only again.  The
// step is the stepping thread's: another thread's single step is its own.
DWORD stepping_thread = 0;  // the thread whose write is being stepped, or 0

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
    if (stepping_thread != 0 && stepping_thread == GetCurrentThreadId()) {
        protect_passed(PAGE_EXECUTE_READ);
        context.EFlags &= ~trap_flag;
        stepping_thread = 0;
        // The trap after the stepped write; any other exception of the
        // stepped instruction goes on as itself.
        if (record.ExceptionCode == EXCEPTION_SINGLE_STEP) return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (!engines_own()) return EXCEPTION_CONTINUE_SEARCH;
    if (passes(record, context)) {
        protect_passed(PAGE_EXECUTE_READWRITE);
        context.EFlags |= trap_flag;
        stepping_thread = engine_thread;
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record.ExceptionCode != EXCEPTION_STACK_OVERFLOW && inside_a_module(context.Eip))
        return EXCEPTION_CONTINUE_SEARCH;
    return resume_engine(info);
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
// to go back to.  The room a program took beyond the arena counts as the
// arena does: code laid there is the engine's, and no stack lies there either.
bool entry_lost(const CONTEXT &context) {
    if (!fault_engaged || GetCurrentThreadId() != engine_thread) return false;
    if (console_host) return true;
    return passed.in_code(*fault_engaged != 0 ? *fault_engaged : context.Eip);
}

// Last in line: what no module's own handler took.  An engine whose entry
// was lost ends the process with the line, unless the host has a filter of
// its own.
LONG WINAPI last_chance(EXCEPTION_POINTERS *info) {
    if (engines_own() && resume_engine(info) == EXCEPTION_CONTINUE_EXECUTION)
        return EXCEPTION_CONTINUE_EXECUTION;
    if (earlier_filter) return earlier_filter(info);
    if (entry_lost(*info->ContextRecord)) end_session();
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

// WriteFile hands every byte to the system at once and ReadFile takes no
// byte the engine did not ask for: nothing is held back.
BOOL PLATFORM_CALL FlushConsole(HANDLE) { return TRUE; }

// Called by each guarded entry: the calling thread is the engine's from now
// on, until its entry returns.  An entry while another thread's runs is
// refused, on standard error: the console's output belongs to the running
// entry.
BOOL PLATFORM_CALL CatchFaults(const void *resume, const DWORD *engaged_cell, const DWORD *read) {
    if (*engaged_cell != 0 && GetCurrentThreadId() != engine_thread) {
        static const char text[] = "engine busy on another thread\r\n";
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
        return 0;
    }
    fault_resume = resume;
    fault_engaged = engaged_cell;
    bytes_read = read;
    engine_thread = GetCurrentThreadId();
    recurring.entered();
    if (installed) return 1;
    installed = true;
    AddVectoredExceptionHandler(1, first_look);
    earlier_filter = SetUnhandledExceptionFilter(last_chance);
    return 1;
}

void PLATFORM_CALL PassWrites(const PassedWrites *writes) { passed = *writes; }

// The console's own Ctrl+C handling stays in force: the engine is never
// interrupted, and the cell stays 0.  The console session's call, with the
// engine's code, makes the host a console host for the rest of the process
// (entry_lost).
void PLATFORM_CALL CatchInterrupts(const void *code, DWORD, DWORD *) {
    if (code) console_host = true;
}
