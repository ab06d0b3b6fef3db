// Entry points and start-up: the routines a host enters (through the stubs of
// entry_stubs.S), `boot` and `bye`.
#include "kernel.h"
#include "platform.h"

namespace kernel {

using V = arena::Variables;

// ( -- )  Keeps the TOS and the data stack pointer for the host and leaves the
// word that called it.  Run by `interpret` itself (typed, or as the last word
// of a definition), it ends the whole entry: every string under evaluation is
// left, and the innermost entry returns to its host.
void Kernel::lay_bye() {
    Xbyak::Label leave_word;
    L(bye_);
    save_machine();
    unless_run_by_interpret(leave_word);
    set_resume_reason(Resume::left);
    mov(esp, cell(&V::rescue_rp));
    ret();
    L(leave_word);
    add(esp, 4);
    ret();
}

// The console input has ended: the session ends as `bye` at the console ends
// it, from wherever the engine is, and a definition still open gets its
// return byte.  Outside a console session (a host's
// evaluation reading the console), and in a host's evaluation that a C
// function called from the session makes, the innermost entry returns
// instead, as `bye` leaves it: the session's frame lies beyond the C
// function's own.
void Kernel::lay_end_session() {
    Xbyak::Label no_session, nested;
    L(end_session_);
    save_machine();
    mov(ecx, cell(&V::session_rp));
    jecxz(no_session);
    lea(edx, ptr[ecx + 4]);          // the session's rescue frame
    cmp(edx, cell(&V::rescue_rp));
    jne(nested);
    end_open_definition();           // as the end of a string ends one
    mov(esp, ecx);
    ret();
    L(nested);
    set_resume_reason(Resume::left);
    L(no_session);
    mov(esp, cell(&V::rescue_rp));
    ret();
}

// Empties the data stack and evaluates the bootstrap text as one string,
// guarded as a host's evaluation is.  The text is copied afresh from the
// library first: a stack pushed deep enough runs over it.
void Kernel::lay_boot() {
    L(boot_);
    call(restore_bootstrap_);
    mov(dsp, stack_empty_);
    push_tos(arena_base_ + arena::bootstrap_at);
    push_tos(arena::bootstrap_size);
    jmp(host_eval_, T_NEAR);
}

// Console set-up.  Keeps every general register.
void Kernel::lay_attach() {
    L(attach_);
    enter_platform();
    platform_call(service(Service::GetStdHandle), {Arg::imm(STD_INPUT_HANDLE)});
    mov(cell(&V::stdin_handle), eax);
    platform_call(service(Service::SetConsoleMode),
                  {Arg::at(address_of(&V::stdin_handle)), Arg::imm(CONSOLE_MODE_BYTEWISE)});
    platform_call(service(Service::GetStdHandle), {Arg::imm(STD_OUTPUT_HANDLE)});
    mov(cell(&V::stdout_handle), eax);
    platform_call(service(Service::SetConsoleTitleA), {Arg::imm(title_text_.address)});
    leave_platform();
    ret();
}

// Boots, with the header guard held open for the start-up text's headers,
// then keeps the TOS and the data stack pointer for the console.
void Kernel::lay_init() {
    L(init_);
    call(arm_faults_);  // first: a refused entry changes nothing
    call(open_header_guard_);
    mov(cell(&V::guarded_below), arena_base_ + arena::header_space_at);
    call(boot_);
    pushfd();
    call(close_header_guard_);
    popfd();
    save_machine();
    ret();
}

// Runs the console until `bye` (or the end of the input).  Before any
// calderwick_init the saved stack pointer is 0; the console then starts on an
// empty stack with the kernel words alone.
//
// Rescue frame, from ESP up:
//   +0 resume | +4 outer rescue-rp | +8 outer session-rp
// session-rp marks the cell below it, where `interpret` keeps its return
// address.  After a fault the session starts again on an empty stack and a
// new console line.
void Kernel::lay_interpreter() {
    Xbyak::Label have_stack, session, ended, resume;
    L(interpreter_);
    call(arm_faults_);  // first: a refused entry changes nothing
    call(attach_);
    catch_interrupts(true);
    mov(tos, cell(&V::saved_tos));
    mov(dsp, cell(&V::saved_sp));
    test(dsp, dsp);
    jnz(have_stack);
    mov(dsp, stack_empty_);
    L(have_stack);
    mov(cell(&V::input_ended), 0);  // an end of input ended an earlier session only
    push(cell(&V::session_rp));
    push(cell(&V::rescue_rp));
    L(session);
    mov(ecx, resume);
    push(ecx);
    mov(cell(&V::rescue_rp), esp);
    lea(ecx, ptr[esp - 4]);
    mov(cell(&V::session_rp), ecx);
    call(interpret_);
    add(esp, 4);
    L(ended);
    call(flush_console_);          // the host and what runs after it see it all
    mov(cell(&V::source_end), 0);  // strings that `bye` left are done with
    pop(cell(&V::rescue_rp));
    pop(cell(&V::session_rp));
    ret();

    L(resume);
    jecxz(ended);  // Resume::left
    mov(dsp, stack_empty_);
    mov(cell(&V::source_end), 0);
    mov(cell(&V::line_end), line_buffer_);
    mov(cell(&V::in_ptr), line_buffer_);
    mov(cell(&V::stack_floor), lowest_floor());
    jmp(session);
}

// calderwick_eval: `eval` inside a rescue frame.  Returns with the carry flag
// clear when the string was used up (or `bye` left it), set when a fault
// abandoned it: the string's two items are then consumed and the host's stack
// below them is handed back.
//
// Rescue frame, from ESP up:
//   +0 resume | +4 outer rescue-rp | +8 outer source (an eval frame) | +20 entry ESI
// The string's own eval frame gives the outer source back when the string is
// used up; the copy here is for a fault, which leaves `eval` without it.
namespace {
namespace host_frame {
constexpr int outer_source = 8;
constexpr int entry_sp = 20;
constexpr int size = 24;
static_assert(outer_source + 3 * 4 == entry_sp && entry_sp + 4 == size, "the frame as drawn");
}  // namespace host_frame
// The host's data stack at entry, from the entry's ESI: the string's address,
// then the item below the string.
namespace entry_stack {
constexpr int under_string = 4;
constexpr int past_string = 8;
}  // namespace entry_stack
}  // namespace

void Kernel::lay_host_eval() {
    Xbyak::Label resume, left, in_session;
    L(host_eval_);
    call(arm_faults_);
    // A C function the console session called may evaluate a string of its
    // own: Ctrl+C stays the session's, during it and after it.
    cmp(cell(&V::session_rp), 0);
    jne(in_session);
    catch_interrupts(false);
    L(in_session);
    push(dsp);
    push_source();
    push(cell(&V::rescue_rp));
    mov(ecx, resume);
    push(ecx);
    mov(cell(&V::rescue_rp), esp);
    call(eval_);
    call(flush_console_);  // the host sees what the string printed
    add(esp, 4);
    pop(cell(&V::rescue_rp));
    add(esp, host_frame::size - host_frame::outer_source);
    clc();
    ret();

    L(resume);             // a report was flushed; `bye` was not
    call(flush_console_);
    pop(cell(&V::rescue_rp));
    pop_source();
    pop(edx);                        // the entry's ESI
    jecxz(left);                     // Resume::left
    lea(dsp, ptr[edx + entry_stack::past_string]);
    mov(tos, ptr[edx + entry_stack::under_string]);
    stc();
    ret();
    L(left);
    clc();
    ret();
}

}  // namespace kernel
