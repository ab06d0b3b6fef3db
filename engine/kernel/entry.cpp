// Entry points and start-up: the routines a host enters (through the stubs of
// entry_stubs.S), `boot` and `bye`.
#include "kernel.h"
#include "seam.h"

namespace kernel {

using V = arena::Variables;

// ( -- )  Keeps the TOS and the data stack pointer for the host and leaves the
// word that called it.  Run by `interpret` itself (typed, or as the last word
// of a definition), it ends the whole entry: every string under evaluation is
// left, and the innermost entry returns to its host.
void Kernel::lay_bye() {
    Xbyak::Label leave_word;
    save_machine();
    unless_run_by_interpret(leave_word);
    set_resume_reason(Resume::left);
    resume_entry();
    L(leave_word);
    add(esp, 4);
    ret();
}

// The console input has ended: the session ends as `bye` at the console ends
// it, from wherever the engine is, and a definition still open gets its
// return byte.  Outside a console session (a host's evaluation reading the
// console), and in a host's evaluation that a C function called from the
// session makes, the innermost entry returns instead, as `bye` leaves it:
// the session's frame lies beyond the C function's own.
void Kernel::lay_end_session() {
    Xbyak::Label leave;
    L(end_session_);
    save_machine();
    mov(ecx, cell(&V::session_rp));
    jecxz(leave);
    add(ecx, 4);                     // the session's rescue frame
    cmp(ecx, cell(&V::rescue_rp));
    jne(leave);
    end_open_definition();           // as the end of a string ends one
    L(leave);
    set_resume_reason(Resume::left);
    resume_entry();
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
    keep_thread_pointers();
    enter_platform();
    platform_call(service(Service::GetStdHandle), {Arg::imm(seam::std_input_handle)});
    mov(cell(&V::stdin_handle), eax);
    platform_call(service(Service::SetConsoleMode),
                  {Arg::at(address_of(&V::stdin_handle)), Arg::imm(CONSOLE_MODE_BYTEWISE)});
    platform_call(service(Service::GetStdHandle), {Arg::imm(seam::std_output_handle)});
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

// Every entry's frame, from its rescue frame up:
//   the cushion | the outer entry's rescue-resume, rescue-rp | the host's EBP | ... | the host's return
// rescue-rp points at the cushion's lowest cell; the resume routine, in
// rescue-resume, is entered by a jump with ESP there.  The cushion is room
// that nothing of the engine's keeps: a word that pops more of the return
// stack than it pushed returns into one of its cells, each the address of
// the underflow report, and a fault taken with the stack pointer moved up
// into it (where Windows writes its exception record, below ESP) still
// leaves the outer cells whole.  It is filled again at every resume.
//
// An entry whose stack pointer lies above the innermost rescue frame is
// not nested in it: that frame was left without its entry returning (a host
// that jumped out of a C function with longjmp), and is forgotten.
void Kernel::forget_left_frames() {
    Xbyak::Label nested;
    mov(ecx, cell(&V::rescue_rp));
    jecxz(nested);
    cmp(ecx, esp);
    ja(nested);
    mov(cell(&V::rescue_rp), 0);
    mov(cell(&V::session_rp), 0);
    mov(cell(&V::source_end), 0);
    L(nested);
}

void Kernel::push_rescue_frame(const Xbyak::Label &resume) {
    static_assert(cushion_size + 3 * 4 == rescue_frame_reach,
                  "the platform knows the entry's own stack above its frame");
    push(ebp);                       // the host's, whatever a word does to it
    push(cell(&V::rescue_rp));
    push(cell(&V::rescue_resume));
    sub(esp, cushion_size);
    mov(cell(&V::rescue_rp), esp);
    mov(ecx, resume);
    mov(cell(&V::rescue_resume), ecx);
    call(fill_cushion_);
}

void Kernel::pop_rescue_frame() {
    add(esp, cushion_size);
    pop(cell(&V::rescue_resume));
    pop(cell(&V::rescue_rp));
    pop(ebp);
}

// Runs the console until `bye` (or the end of the input).  Before any
// calderwick_init the saved stack pointer is 0; the console then starts on an
// empty stack with the kernel words alone.
//
// Above the entry's frame lies the outer session-rp.  session-rp marks the
// cell below the rescue frame, where `interpret` keeps its return address;
// a word can reach it only by popping its own return address and the
// landing pad.  After a fault the session starts again on an empty stack and
// a new console line.
void Kernel::lay_interpreter() {
    Xbyak::Label have_stack, session, ended, resume;
    L(interpreter_);
    call(arm_faults_);  // first: a refused entry changes nothing
    call(attach_);
    catch_interrupts(true);
    forget_left_frames();
    mov(tos, cell(&V::saved_tos));
    mov(dsp, cell(&V::saved_sp));
    test(dsp, dsp);
    jnz(have_stack);
    mov(dsp, stack_empty_);
    L(have_stack);
    mov(cell(&V::input_ended), 0);  // an end of input ended an earlier session only
    push(cell(&V::session_rp));
    push_rescue_frame(resume);
    L(session);
    lea(ecx, ptr[esp - 4]);
    mov(cell(&V::session_rp), ecx);
    call(interpret_);
    jmp(underflow_, T_NEAR);        // `interpret` never returns

    L(resume);                      // ESP: the rescue frame
    jecxz(ended);                   // Resume::left
    mov(dsp, stack_empty_);
    mov(cell(&V::source_end), 0);
    mov(cell(&V::line_end), line_buffer_);
    mov(cell(&V::in_ptr), line_buffer_);
    mov(cell(&V::stack_floor), lowest_floor());
    call(fill_cushion_);
    jmp(session);
    L(ended);
    restore_thread_pointers();
    call(flush_console_);          // the host and what runs after it see it all
    mov(cell(&V::source_end), 0);  // strings that `bye` left are done with
    pop_rescue_frame();
    pop(cell(&V::session_rp));
    ret();
}

// calderwick_eval: the string interpreted as `eval` interprets it, inside a
// rescue frame.  Returns with the carry flag clear when the string was used
// up (or `bye` left it), set when a fault abandoned it: the string's two
// items are then consumed and the host's stack below them is handed back.
//
// Above the entry's frame lie the outer source and the entry's ESI.  The
// string is made the source right there, with no eval frame of its own:
// `interpret` runs on the rescue frame, so that a word that pops more than
// it pushed finds the cushion, and `refill` comes back at the string's end
// as it would to an eval frame (host-string-done).
namespace {
// The host's data stack at entry, from the entry's ESI: the string's address,
// then the item below the string.
namespace entry_stack {
constexpr int under_string = 4;
constexpr int past_string = 8;
}  // namespace entry_stack
}  // namespace

void Kernel::lay_host_eval() {
    Xbyak::Label resume, left, in_session, empty;
    L(host_eval_);
    call(arm_faults_);
    forget_left_frames();
    // A C function the console session called may evaluate a string of its
    // own: Ctrl+C stays the session's, during it and after it.
    cmp(cell(&V::session_rp), 0);
    jne(in_session);
    catch_interrupts(false);
    L(in_session);
    push(dsp);
    push_source();
    push_rescue_frame(resume);
    string_bounds(empty);
    make_string_source();
    jmp(interpret_, T_NEAR);
    L(empty);
    drop2();

    L(host_string_done_);           // ESP: the rescue frame
    set_resume_reason(Resume::left);
    L(resume);                      // a report was flushed; `bye` was not
    restore_thread_pointers();
    call(flush_console_);           // the host sees what the string printed
    pop_rescue_frame();
    pop_source();
    pop(edx);                       // the entry's ESI
    jecxz(left);                    // Resume::left
    lea(dsp, ptr[edx + entry_stack::past_string]);
    mov(tos, ptr[edx + entry_stack::under_string]);
    stc();
    ret();
    L(left);
    clc();
    ret();
}

}  // namespace kernel
