// The platform services for Windows.  Everything the engine calls resolves to
// kernel32 itself through platform.h; this file adds the one service of our
// own, CatchFaults, on the platform's vectored exceptions, and the library's
// load-time entry.
#include <malloc.h>

#include "platform.h"

namespace {

const void *fault_resume = nullptr;
const DWORD *fault_engaged = nullptr;
// The stack as the engine's last guarded entry found it.  Everything below it
// is given up once a fault resumes the engine, so the way back from an
// exhausted stack may use it.
uintptr_t entry_stack = 0;
PVOID handler = nullptr;

constexpr DWORD direction_flag = 0x400;

// Processor faults of the engine's own making; every other exception (the
// debugger's, the C++ runtime's, a guard page that is not the stack's) is
// left to whoever else handles it.
bool kind_of(const EXCEPTION_RECORD &record, const CONTEXT &context, DWORD &kind, DWORD &address) {
    address = 0;
    switch (record.ExceptionCode) {
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
            kind = FAULT_DIVIDE;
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
extern "C" __attribute__((used)) void calderwick_rearm_stack_guard() { _resetstkoflw(); }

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

LONG CALLBACK on_exception(EXCEPTION_POINTERS *info) {
    if (!fault_engaged || *fault_engaged == 0) return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT &context = *info->ContextRecord;
    DWORD kind, address;
    if (!kind_of(*info->ExceptionRecord, context, kind, address)) return EXCEPTION_CONTINUE_SEARCH;
    context.Eax = kind;
    context.Edx = address;
    context.EFlags &= ~direction_flag;
    const DWORD resume = static_cast<DWORD>(reinterpret_cast<uintptr_t>(fault_resume));
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW && entry_stack) {
        // Three cells pushed, then the call: 16-byte aligned there.
        context.Esp = static_cast<DWORD>(((entry_stack - 256) & ~uintptr_t{15}) + 12);
        context.Ecx = resume;
        context.Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&calderwick_stack_resume));
    } else {
        context.Eip = resume;
    }
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

// Called by each guarded entry before it lays its rescue frame, so the frame
// lies above the stack noted here.  The handler is first in line: a fault in
// the engine's code is the engine's to report.
void PLATFORM_CALL CatchFaults(const void *resume, const DWORD *engaged) {
    fault_resume = resume;
    fault_engaged = engaged;
    entry_stack = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (!handler) handler = AddVectoredExceptionHandler(1, on_exception);
}

// The library's load-time entry.  The kernel is laid by a static constructor,
// which the runtime has run before this is called; nothing is left to do.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
