// Faults and limits.  A mistake never ends the session: processor faults
// (caught by the platform layer) and the limits that would corrupt memory are
// reported in one line, every evaluation in progress is abandoned, and the
// innermost entry point picks up again: the console with an empty data stack
// and a fresh line, a host's evaluation by returning to the host.
//
// Each guarded entry keeps a rescue frame on the return stack; `rescue-rp`
// points at it and `rescue-resume` holds the entry's resume routine, which
// is entered by a jump, with ESP at the frame and the reason in ECX:
// Resume::fault after a fault, Resume::left when `bye` leaves every string.
// Both live in the arena, not in the frame: a word may have moved the stack
// pointer anywhere before it faulted.

#include "kernel.h"

#include "seam.h"

namespace kernel {

using V = arena::Variables;

namespace {
// Each report's text, in the order of Report: both are made from one list.
#define CALDERWICK_REPORT_TEXT(name, text) text "\n",
const char *const report_texts[] = {CALDERWICK_REPORTS(CALDERWICK_REPORT_TEXT)};
#undef CALDERWICK_REPORT_TEXT
}  // namespace

void Kernel::lay_report_texts() {
    for (int i = 0; i < report_count; ++i) {
        reports_[i] = lay_text(report_texts[i], Terminator::none);
    }
}

Cell Kernel::report_address(Report report) const { return reports_[report].address; }
Cell Kernel::report_length(Report report) const { return reports_[report].length; }

void Kernel::type_report(Report report) {
    push_tos(report_address(report));
    push_tos(report_length(report));
    call(type_);
}

void Kernel::abandon_with(Report report) {
    mov(ebx, report_address(report));
    mov(ecx, report_length(report));
    jmp(abandon_, T_NEAR);
}

// EBX, ECX: the report's text.  Back to the innermost rescue frame, the report
// printed, then into the entry's resume routine with the data stack pointer
// at the empty position.
// What the fault cut short is put in order first: the binding words get back
// the room of a name copy the fault left behind, a definition still open gets
// its return byte, the bootstrap text, which a stack pushed past its room
// runs over, is copied back, and the header guard, which `(create)` may have
// left open, is closed.
void Kernel::lay_abandon() {
    L(interrupted_);
    mov(ebx, report_address(interrupted));
    mov(ecx, report_length(interrupted));
    L(abandon_);
    mov(esp, cell(&V::rescue_rp));
    restore_processor_state();
    mov(cell(&V::interrupted), 0);  // whatever stopped the run, it is over
    give_back_binding_copy();
    end_open_definition();
    call(restore_bootstrap_);
    call(close_header_guard_);
    mov(dsp, stack_empty_);
    // One write of the whole text, on no data stack: the engine's own may
    // hold a console session's items (kept by `bye` for the next session, or
    // under the foreign call whose function evaluates the string).
    mov(edx, ebx);
    call_service(service(Service::WriteFile),
                 {Arg::at(address_of(&V::stdout_handle)), Arg::of(edx), Arg::of(ecx),
                  Arg::imm(address_of(&V::io_count)), Arg::imm(0)});
    take_interrupt();
    call(flush_console_);            // the report is out before anything else
    set_resume_reason(Resume::fault);
    resume_entry();
}

// Back into the innermost entry's resume routine, with ESP at its rescue
// frame and the reason already in ECX.
void Kernel::resume_entry() {
    mov(esp, cell(&V::rescue_rp));
    jmp(cell(&V::rescue_resume));
}

// What the cut-short word may have left in the processor is put back as the
// entry found it: the direction, trap and alignment-check flags clear, the
// x87 unit empty with no exception pending, its control word and MXCSR as
// they were, and the segment registers that hold the thread pointers.
// Changes the flags.
void Kernel::restore_processor_state() {
    constexpr uint32_t trap_flag = 0x100, direction_flag = 0x400, alignment_check = 0x40000;
    pushfd();
    and_(dword[esp], ~(trap_flag | direction_flag | alignment_check));
    popfd();
    fninit();
    fldcw(cell(&V::entry_fpu_control));
    ldmxcsr(cell(&V::entry_mxcsr));
    restore_thread_pointers();
}

// Raw code may have loaded FS or GS, one of which the platform's C library
// reaches its thread's data through: every entry keeps both as the host had
// them, before its first platform call, and gives them back on its way out.
// ES, the segment of every string move's destination, is given back too,
// as the flat segment DS names: the engine's own code never loads DS, and a
// word that loads it with a selector that is none faults at its next access,
// after which the platform makes both flat again.  ES loaded so faults only
// at the next string move, inside a platform call, where under Wine the
// fault never reached the engine and the process hung.  Both keep every
// register.
void Kernel::keep_thread_pointers() {
    mov(cell(&V::entry_fs), fs);
    mov(cell(&V::entry_gs), gs);
}

// Reading a segment register is cheap and loading one is not, so each is
// loaded only when it differs from the entry's.
void Kernel::restore_thread_pointers() {
    push(ecx);
    for (const Xbyak::Segment *segment : {&fs, &gs}) {
        Xbyak::Label same;
        const Cell kept = address_of(segment == &fs ? &V::entry_fs : &V::entry_gs);
        mov(ecx, *segment);
        cmp(cx, word[reinterpret_cast<void *>(kept)]);
        je(same);
        mov(*segment, word[reinterpret_cast<void *>(kept)]);
        L(same);
    }
    Xbyak::Label flat;
    push(ds);
    mov(ecx, es);
    cmp(cx, word[esp]);
    je(flat);
    mov(es, word[esp]);
    L(flat);
    add(esp, 4);
    pop(ecx);
}

// Fills the cushion above the caller's return address with the address of
// the underflow report.  Keeps EAX; changes ECX, EDI and the flags.
void Kernel::lay_fill_cushion() {
    L(fill_cushion_);
    push(tos);
    lea(edi, ptr[esp + 8]);
    mov(tos, underflow_);
    mov(ecx, cushion_size / 4);
    cld();
    rep();
    stosd();
    pop(tos);
    ret();
}

// Where a word that popped more of the return stack than it pushed returns.
void Kernel::lay_underflow() {
    L(underflow_);
    abandon_with(return_underflow);
}

void Kernel::set_resume_reason(Resume reason) {
    if (reason == Resume::left)
        xor_(ecx, ecx);
    else
        mov(ecx, static_cast<uint32_t>(reason));
}

// The bootstrap text as the library carries it, copied back into its region.
// Changes nothing but the flags.
void Kernel::lay_restore_bootstrap() {
    L(restore_bootstrap_);
    push(ecx);
    push(esi);
    push(edi);
    mov(esi, cell(&V::bootstrap_copy));
    mov(edi, arena_base_ + arena::bootstrap_at);
    mov(ecx, arena::bootstrap_size);
    rep();
    movsb();
    pop(edi);
    pop(esi);
    pop(ecx);
    ret();
}

// Where the platform resumes a faulting thread: EAX the kind, EDX the address
// for an access fault, ECX the faulting instruction, ESI as it was; EBX and
// EDI are free.  An access to the stack guard is the data stack pushed past its
// room; one to the kernel's code pages, which are readable and executable, a
// write there.  An access by the engine's code (the arena's, or the room's
// beyond it) next to a stack pointer that lies past the margin's reserve (up
// to the end of the arena) is the stack popped past its end; a foreign
// function, and the string moves of `cmove` and `(create)`, which use ESI as a
// string pointer, are never taken for the stack.  Code space has run full when
// laying at here ran into the page at code-end, after the arena or after the
// room: the laying words are the kernel's, and write at most a call and a cell
// (nine bytes) from here on.  Any other access of that page (`pad` past it, a
// library reading there, a definition cut off at the very end running into it)
// is an address with no memory like any other.  An interrupt resumes here too,
// when it came while the engine's own code ran.
void Kernel::lay_fault() {
    Xbyak::Label overflow, into_kernel, engines_code, not_popped, underflow, code_full, no_memory;
    const Cell stack_guard = arena_base_ + arena::stack_guard_at;
    const Cell pop_limit = arena_base_ + arena::pop_limit_at;
    // The kinds that are each a report of their own.
    static constexpr struct {
        FaultKind kind;
        Report report;
    } reported_as[] = {{FAULT_DIVIDE, division},           {FAULT_ILLEGAL, illegal_instruction},
                       {FAULT_FLOAT, floating_point},      {FAULT_BOUND, bound_exceeded},
                       {FAULT_STACK, stack_exhausted},     {FAULT_INTERRUPT, interrupted}};
    L(fault_);
    for (const auto &each : reported_as) {
        Xbyak::Label other;
        cmp(eax, each.kind);
        jne(other);
        abandon_with(each.report);
        L(other);
    }
    lea(ebx, ptr[edx - stack_guard]);
    cmp(ebx, arena::stack_guard_size);
    jb(overflow, T_NEAR);
    lea(ebx, ptr[edx - (arena_base_ + arena::kernel_code_at)]);
    cmp(ebx, arena::kernel_code_size);
    jb(into_kernel, T_NEAR);
    sub(ecx, arena_base_);
    cmp(ecx, arena::size);
    jb(engines_code);
    lea(ebx, ptr[ecx + arena_base_]);  // the room's code is the engine's too
    sub(ebx, cell(&V::room_at));
    mov(edi, cell(&V::code_end));
    sub(edi, cell(&V::room_at));
    cmp(ebx, edi);
    jae(not_popped);
    L(engines_code);
    for (const Xbyak::Label *copy : {&cmove_copy_, &create_copy_}) {
        cmp(ecx, arena::address(copy->getAddress()) - arena_base_);
        je(not_popped);
    }
    lea(ebx, ptr[dsp - (pop_limit + 1)]);
    cmp(ebx, arena_end_ - pop_limit);
    jae(not_popped);
    lea(ebx, ptr[edx + arena::stack_reach]);
    sub(ebx, dsp);
    cmp(ebx, 2 * arena::stack_reach);
    jb(underflow, T_NEAR);
    L(not_popped);  // ECX: the faulting instruction's offset in the arena
    cmp(ecx, arena::kernel_size);
    jae(no_memory);
    mov(ecx, edx);
    sub(ecx, cell(&V::code_end));
    cmp(ecx, arena::page);
    jae(no_memory);
    sub(edx, here_cell());
    cmp(edx, laying_reach);
    jb(code_full, T_NEAR);
    L(no_memory);
    abandon_with(access);
    L(overflow);
    abandon_with(stack_overflow);
    L(into_kernel);
    abandon_with(kernel_write);
    L(underflow);
    abandon_with(stack_underflow);
    L(code_full);
    abandon_with(code_space_full);
}

// Tells the platform where faults resume, on every entry, and keeps the
// processor state that a fault puts back and the thread pointers.  An interrupt that came while the
// last entry was returning is forgotten.  Keeps every register.  An entry
// while another thread's runs is refused (the platform reports it): the
// entry that called here, as its first step, returns to its host at once
// with the carry flag set and nothing changed.
void Kernel::lay_arm_faults() {
    Xbyak::Label refused;
    L(arm_faults_);
    keep_thread_pointers();  // before the platform call, which loads them
    enter_platform();
    platform_call(service(Service::CatchFaults),
                  {Arg::imm(arena::address(fault_.getAddress())),
                   Arg::imm(address_of(&V::rescue_rp)), Arg::imm(address_of(&V::bytes_read))});
    test(eax, eax);
    leave_platform();  // keeps the flags
    jz(refused);
    fnstcw(cell(&V::entry_fpu_control));
    stmxcsr(cell(&V::entry_mxcsr));
    mov(cell(&V::interrupted), 0);
    ret();
    L(refused);
    add(esp, 4);       // back past the entry, to its host
    stc();
    ret();
}

// Ctrl+C belongs to the console session: it stops the running word there.
// A host's own evaluation, start-up included, leaves SIGINT to the host.
// Keeps every register.
void Kernel::catch_interrupts(bool on) {
    if (on)
        call_service(service(Service::CatchInterrupts),
                     {Arg::imm(arena_base_), Arg::imm(arena::size), Arg::imm(address_of(&V::interrupted))});
    else
        call_service(service(Service::CatchInterrupts), {Arg::imm(0), Arg::imm(0), Arg::imm(0)});
}

// An interrupt that came while a platform call or a foreign function ran is
// taken once it has returned, as a fault there would be.  Changes nothing but
// the flags.
void Kernel::take_interrupt() {
    cmp(cell(&V::interrupted), 0);
    jne(interrupted_, T_NEAR);
}

// Between tokens of the interpreter and of the compiler loop: the engine's
// own data stack may neither grow into the console line nor shrink past the
// underflow margin into header space.  The margin's last four cells are kept
// in reserve, because a word reaches items below the TOS: with the stack
// pointer at most 16 bytes short of header space, words that touch up to
// five items (`2swap` touches four) still write only margin cells.  A host's
// stack elsewhere is its own.  Changes nothing but the flags (the direction
// flag is cleared).
void Kernel::lay_stack_check() {
    Xbyak::Label not_low, fine, overflow, underflow;
    cld();  // a word that left the direction flag set misleads no later word
    cmp(dsp, cell(&V::stack_floor));
    jae(not_low);
    cmp(dsp, arena_base_);
    jae(overflow);
    L(not_low);
    cmp(dsp, arena_base_ + arena::pop_limit_at);
    jbe(fine);
    cmp(dsp, arena_end_);
    jbe(underflow);
    jmp(fine);
    L(overflow);
    abandon_with(stack_overflow);
    L(underflow);
    abandon_with(stack_underflow);
    L(fine);
}

}  // namespace kernel
