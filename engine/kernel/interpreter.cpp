// The outer interpreter and its sources.
//
// The source is the console or the string under evaluation: `source-end` is 0
// for the console, else one past the string's last byte.  The current line
// runs up to `line-end`, and `in-ptr` is where `parse` looks next.  `eval`
// keeps the outer source's three cells on the return stack (the eval frame),
// and `refill` takes them off again when the string is used up.
#include "kernel.h"

namespace kernel {

using V = arena::Variables;

// ( -- )  The loop: take a token, run the forth word it names or push the
// number it spells, report anything else and drop the rest of the line.
// Entered from `eval` by a jump, so that the return address of each call of
// `refill` lies directly on the eval frame.  Under each word it runs lies the
// address of a landing pad: a word that leaves its caller (`0;` typed at the
// console, say) lands there, and the loop goes on with the next token.
// Under the landing pad lie the underflow catchers: a word that pops two to
// five cells it never pushed returns into the report `return stack
// underflow` rather than into what lies beyond, an eval frame's cells among
// it.
void Kernel::lay_interpret() {
    Xbyak::Label line, token, not_word, empty;
    L(landing_pad_);
    add(esp, 4 * underflow_catchers);
    jmp(token, T_NEAR);
    L(interpret_);
    L(line);
    call(refill_);
    L(token);
    lay_stack_check();
    push_tos(' ');
    call(parse_);
    jz(empty);
    call(find_);
    jc(not_word);
    mov(ecx, tos);  // the word sees the stack as it was before the token
    pop_tos();
    mov(edx, underflow_);
    for (int k = 0; k < underflow_catchers; ++k) push(edx);
    push(arena::address(landing_pad_.getAddress()));
    call(ecx);
    L(interpret_called_);
    add(esp, 4 + 4 * underflow_catchers);
    jmp(token);
    L(not_word);
    call(to_number_);
    jnc(token);
    call(unknown_word_);
    jmp(line);
    L(empty);
    drop2();
    jmp(line);
}

namespace {
constexpr uint8_t carriage_return = 13, line_feed = 10;
}

// Laid into a word that acts differently when `interpret` runs it: goes on
// when the return address on top is where `interpret` called the running
// word, else goes to otherwise.  Changes ECX.
void Kernel::unless_run_by_interpret(Xbyak::Label &otherwise) {
    mov(ecx, interpret_called_);
    cmp(ptr[esp], ecx);
    jne(otherwise);
}

// ( -- )  Makes the next line of the source current.  At the end of a string
// it drops its own return address and pops the eval frame, which returns to
// the caller of `eval`.
void Kernel::lay_refill() {
    Xbyak::Label string, too_long, used_up;
    L(refill_);
    mov(ecx, cell(&V::source_end));
    test(ecx, ecx);
    jnz(string, T_NEAR);
    read_console_line(too_long);
    L(too_long);
    drop_long_line();
    L(string);
    next_string_line(used_up);
    L(used_up);
    leave_used_up_string();
}

// The console: gather bytes up to a carriage return or a line feed, neither
// of which is stored.  When the input ends, the bytes gathered still make a
// last line; the refill after it ends the session.  A line that would reach
// into the scratch room below the engine's own data stack goes to too_long
// with its last byte as the TOS.  An interrupt while the line is typed drops
// it, and the line is read again from its start; the stack is kept.
void Kernel::read_console_line(Xbyak::Label &too_long) {
    Xbyak::Label next_byte, store, line_done, input_over;
    cmp(cell(&V::input_ended), 0);
    jne(end_session_, T_NEAR);
    mov(edi, line_buffer_);
    mov(cell(&V::line_end), edi);
    mov(cell(&V::in_ptr), edi);
    L(next_byte);
    call(read_key_);
    jc(input_over, T_NEAR);
    cmp(al, carriage_return);
    je(line_done);
    cmp(al, line_feed);
    je(line_done);
    // Only the engine's own data stack is checked; a host's lies elsewhere.
    mov(edi, cell(&V::line_end));
    mov(ecx, dsp);
    sub(ecx, line_buffer_);
    cmp(ecx, arena::line_and_stack_size + arena::margin_size);
    ja(store);
    mov(ecx, dsp);
    sub(ecx, edi);
    cmp(ecx, stack_scratch + 4);
    jl(too_long);
    L(store);
    mov(ptr[edi], al);
    inc(edi);
    mov(cell(&V::line_end), edi);
    pop_tos();
    jmp(next_byte);
    L(line_done);
    pop_tos();
    raise_stack_floor();
    ret();
    L(input_over);
    cmp(cell(&V::interrupted), 0);
    jne(line_interrupted_);
    mov(cell(&V::input_ended), -1);
    cmp(cell(&V::line_end), line_buffer_);
    jne(line_done);
    pop_tos();
    jmp(end_session_, T_NEAR);
    L(line_interrupted_);            // the terminal showed the key: a new line
    pop_tos();
    mov(cell(&V::interrupted), 0);
    push_tos(line_feed);
    call(emit_);
    jmp(refill_, T_NEAR);
}

// A console line too long to keep is dropped whole, up to its end, and
// reported; then the next line is read.
void Kernel::drop_long_line() {
    Xbyak::Label drain, drained, drained_at_end;
    L(drain);
    pop_tos();
    call(read_key_);
    jc(drained_at_end);
    cmp(al, carriage_return);
    je(drained);
    cmp(al, line_feed);
    jne(drain);
    L(drained);
    pop_tos();
    type_report(line_too_long);
    jmp(refill_, T_NEAR);
    L(drained_at_end);
    cmp(cell(&V::interrupted), 0);
    jne(line_interrupted_, T_NEAR);
    mov(cell(&V::input_ended), -1);
    jmp(drained);
}

// ECX: source-end.  A string: skip the line feed that ended the line before,
// then find the next one.  A carriage return right before it is no part of
// the line.  Goes to used_up when nothing is left.
void Kernel::next_string_line(Xbyak::Label &used_up) {
    Xbyak::Label search, next, set_end, store_end;
    mov(edi, cell(&V::in_ptr));
    cmp(edi, ecx);
    jae(used_up);
    cmp(byte[edi], line_feed);
    jne(search);
    inc(edi);
    mov(cell(&V::in_ptr), edi);
    cmp(edi, ecx);
    jae(used_up);
    L(search);
    mov(edx, edi);
    L(next);
    cmp(byte[edx], line_feed);
    je(set_end);
    inc(edx);
    cmp(edx, ecx);
    jb(next);
    mov(cell(&V::line_end), ecx);
    ret();
    L(set_end);
    cmp(edx, edi);
    jbe(store_end);
    cmp(byte[edx - 1], carriage_return);
    jne(store_end);
    dec(edx);
    L(store_end);
    mov(cell(&V::line_end), edx);
    ret();
}

// The string is used up.  The compiler loop deals with its own case first (a
// definition left open); otherwise `refill` drops its return address and
// returns through the eval frame to the caller of `eval`.  A host's string
// has no eval frame: `interpret` runs on the entry's rescue frame.
void Kernel::leave_used_up_string() {
    Xbyak::Label pop_frame;
    end_of_string_in_definition(pop_frame);
    L(pop_frame);
    add(esp, 4);
    cmp(esp, cell(&V::rescue_rp));
    je(host_string_done_, T_NEAR);
    pop_source();
    ret();
}

void Kernel::push_source() {
    push(cell(&V::source_end));
    push(cell(&V::in_ptr));
    push(cell(&V::line_end));
}

void Kernel::pop_source() {
    pop(cell(&V::line_end));
    pop(cell(&V::in_ptr));
    pop(cell(&V::source_end));
}

void Kernel::string_bounds(Xbyak::Label &used_up) {
    mov(ecx, ptr[dsp]);
    add(tos, ecx);
    cmp(tos, ecx);
    jbe(used_up, T_NEAR);
}

void Kernel::make_string_source() {
    mov(cell(&V::source_end), tos);
    mov(cell(&V::in_ptr), ecx);
    lea(dsp, ptr[dsp + 4]);
    pop_tos();
}

// ( addr len -- )  Makes the string the source and interprets it; returns
// when it is used up.  The eval frame holds source-end, in-ptr and line-end of
// the outer source, line-end on top.  A string whose end lies at or before
// its start is used up at once, whatever its address: (0, 0) too, whose end
// would otherwise read as the console's 0.
void Kernel::lay_eval() {
    Xbyak::Label used_up;
    string_bounds(used_up);
    push_source();
    make_string_source();
    jmp(interpret_, T_NEAR);
    L(used_up);
    drop2();
    ret();
}

// ( char -- addr len ) zero flag set when len is 0.  Skips leading delimiters,
// takes the bytes up to the next delimiter or the end of the line, and steps
// in-ptr one past the delimiter that ended the token.  Changes ECX and EDI.
void Kernel::lay_parse() {
    Xbyak::Label skip, empty, start, scan, end;
    mov(edi, cell(&V::in_ptr));
    mov(ecx, cell(&V::line_end));
    L(skip);
    cmp(edi, ecx);
    jae(empty);
    cmp(byte[edi], al);
    jne(start);
    inc(edi);
    jmp(skip);

    L(empty);  // the line is used up: an empty token at line-end
    mov(ptr[dsp - 4], ecx);
    sub(dsp, 4);
    inc(ecx);
    mov(cell(&V::in_ptr), ecx);
    xor_(tos, tos);
    ret();

    L(start);
    mov(ptr[dsp - 4], edi);
    sub(dsp, 4);
    L(scan);
    inc(edi);
    cmp(edi, ecx);
    jae(end);
    cmp(byte[edi], al);
    jne(scan);
    L(end);
    lea(ecx, ptr[edi + 1]);
    mov(cell(&V::in_ptr), ecx);
    mov(tos, edi);
    sub(tos, ptr[dsp]);  // never 0 here, so the zero flag is clear
    ret();
}

// ( addr len -- )  The report of a bad token: its bytes, "?" and a line feed.
void Kernel::lay_unknown_word() {
    L(unknown_word_);
    call(type_);
    push_tos('?');
    call(emit_);
    push_tos(line_feed);
    jmp(emit_, T_NEAR);
}

}  // namespace kernel
