// The code generator and the compiler loop.
//
// Laid forms (the `op` set in kernel.h): call, jump, return, and a literal,
// which is a call of (lit) followed by the cell.  laid-raw tells `;;`
// whether the last item laid is a call that `compile` laid (0), which may
// become a tail jump, or raw bytes (-1).
#include "kernel.h"

namespace kernel {

using V = arena::Variables;

// ( x -- )  , 1, 2, 3,: store the whole cell x at here, then advance here by
// the word's width.  The bytes past the new here are free space.  One body
// at four widths; the driver binds each word's label.
void Kernel::lay_comma() { lay_comma_of(4); }
void Kernel::lay_comma1() { lay_comma_of(1); }
void Kernel::lay_comma2() { lay_comma_of(2); }
void Kernel::lay_comma3() { lay_comma_of(3); }

void Kernel::lay_comma_of(int width) {
    mov(ecx, here_cell());
    mov(ptr[ecx], tos);
    add(ecx, width);
    mov(here_cell(), ecx);
    mov(cell(&V::laid_raw), -1);
    pop_tos();
    ret();
}

// ( a -- )  Lays a call of address a: exactly five bytes change.
void Kernel::lay_compile() {
    mov(ecx, here_cell());
    mov(byte[ecx], op::call);
    sub(tos, ecx);
    sub(tos, op::call_size);
    mov(ptr[ecx + op::rel32_at], tos);
    add(ecx, op::call_size);
    mov(here_cell(), ecx);
    mov(cell(&V::laid_raw), 0);
    pop_tos();
    ret();
}

// ( -- )  The compiler loop.  Each token is tried as a macro (run now), as a
// forth word (a call is laid), as a number (a literal is laid); a bad token
// is reported and a return laid in its place.  The loop keeps nothing on the
// return stack, so `[` leaves it by dropping one return address.  From here
// until `;` a definition is open (`[` leaves the loop, not the definition).
void Kernel::lay_rbracket() {
    Xbyak::Label token, not_macro, not_word, bad, empty;
    mov(cell(&V::definition_open), -1);
    L(token);
    lay_stack_check();
    push_tos(' ');
    call(parse_);
    jz(empty);
    call(mfind_);
    jc(not_macro);
    mov(ecx, tos);
    pop_tos();
    call(ecx);
    jmp(token);
    L(not_macro);
    call(find_);
    jc(not_word);
    call(compile_);
    jmp(token);
    L(not_word);
    call(to_number_);
    jc(bad);
    call(literal_);
    jmp(token);
    L(bad);
    call(unknown_word_);
    comma_return();
    jmp(token);
    L(empty);
    drop2();
    call(refill_);
    L(compiler_refilled_);
    jmp(token);
}

// Laid into `refill` where the string under evaluation is used up.  Called
// from the compiler loop, a definition is still open: it gets a return byte,
// the report is printed, and the loop is left as `;` leaves it, so that
// `interpret` finds the end itself.  Any other caller goes on at otherwise.
// Changes EDX.
void Kernel::end_of_string_in_definition(Xbyak::Label &otherwise) {
    mov(edx, compiler_refilled_);
    cmp(ptr[esp], edx);
    jne(otherwise);
    comma_return();
    mov(cell(&V::definition_open), 0);
    type_report(unfinished_definition);
    add(esp, 4);
    ret();
}

// A definition still open when a fault abandons it (`: half 7 [ 0 @ ]`) ends
// with a return byte, as one cut off by the end of a string does, so that
// calling it runs only what it laid.  With here at the very end of code
// space there is no room for the byte, and the definition runs into the
// guard page.  Changes EDX and EDI.
void Kernel::end_open_definition() {
    Xbyak::Label closed;
    cmp(cell(&V::definition_open), 0);
    je(closed);
    mov(cell(&V::definition_open), 0);  // first, in case here is no address
    mov(edx, here_cell());
    mov(edi, edx);
    sub(edi, arena_base_ + arena::code_space_at);
    cmp(edi, arena::code_space_size);
    jae(closed);
    mov(byte[edx], op::ret);
    inc(edx);
    mov(here_cell(), edx);
    mov(cell(&V::laid_raw), -1);
    L(closed);
}

// ( -- ), parses a name.  A header whose xt is here; the (var) call that
// `create` laid is taken back, and the compiler loop is entered by a jump so
// that `;` returns straight to the caller of `:`.
void Kernel::lay_colon() {
    call(create_);
    sub(here_cell(), op::call_size);
    jmp(rbracket_, T_NEAR);
}

// Macro ( -- ): leaves the compiler loop by dropping its return address.
void Kernel::lay_lbracket() {
    add(esp, 4);
    ret();
}

// Macro ( -- ): ends a code path.  A call that `compile` laid last becomes a jump to
// the same target; anything else gets a return byte.  After a return byte
// laid-raw is -1, so a further `;;` lays another rather than patching the
// jump's displacement.
void Kernel::lay_semis() {
    Xbyak::Label return_byte;
    mov(ecx, here_cell());
    cmp(byte[ecx - op::call_size], op::call);
    jne(return_byte);
    cmp(cell(&V::laid_raw), 0);
    jne(return_byte);
    mov(byte[ecx - op::call_size], op::jump);
    ret();
    L(return_byte);
    mov(byte[ecx], op::ret);
    inc(ecx);
    mov(here_cell(), ecx);
    mov(cell(&V::laid_raw), -1);
    ret();
}

// Macro ( -- ): `;;` then `[`; the definition is ended.
void Kernel::lay_semicolon() {
    call(semis_);
    mov(cell(&V::definition_open), 0);
    add(esp, 4);
    ret();
}

// Macro ( x -- ): lays code that pushes x.
void Kernel::lay_literal() {
    push_tos(lit_);
    call(compile_);
    jmp(comma_, T_NEAR);
}

// Macro ( -- ): lays the does entry, a call of (does) and a call of (dodoes).  The
// call of (dodoes) must stay a call, so laid-raw ends at -1: an empty does
// part becomes a return byte.
void Kernel::lay_does_macro() {
    push_tos(does_);
    call(compile_);
    push_tos(dodoes_);
    call(compile_);
    mov(cell(&V::laid_raw), -1);
    ret();
}

// ( -- n )  Pushes the cell laid after the call and returns past it.  Changes
// nothing but EAX, ESI and the flags.
void Kernel::lay_lit() {
    L(lit_);
    push_tos();
    pop(tos);
    add(tos, 4);
    push(tos);
    mov(tos, ptr[tos - 4]);
    ret();
}

// Run when a defining word has made its word: re-targets the call at the
// newest header's xt to the call of (dodoes) that follows this call, and
// returns to the defining word's caller.
void Kernel::lay_does() {
    L(does_);
    mov(ecx, cell(&V::current));
    mov(ecx, ptr[ecx]);
    mov(ecx, ptr[ecx + arena::header::xt]);
    pop(edx);
    sub(edx, ecx);
    sub(edx, op::call_size);
    mov(ptr[ecx + op::rel32_at], edx);
    ret();
}

// ( -- a )  Entered from a defined word's xt through the call of (dodoes): the
// data field address becomes the TOS and the does part runs.
//
// Three calls led here (the caller's, the defined word's and the defining
// word's), and the does part's return answers the first.  The processor
// foresees each return by the calls it has seen, so the other two are
// answered here, by two returns through return bytes of (dodoes)'s own:
// both are foreseen wrongly, but every return after them rightly, where one
// return to the does part would leave the foresight one frame off for every
// return above the caller.  The does part is then reached by a jump.  As in
// (var), the TOS is cleared while the returns run (the second is foreseen
// into the data field).  Changes ECX.
void Kernel::lay_dodoes() {
    const Cell first_return = arena::address(getCurr());
    ret();
    const Cell to_does_part = arena::address(getCurr());
    pop(tos);  // the data field
    jmp(ecx);
    L(dodoes_);
    push_tos();
    pop(ecx);  // the does part
    xor_(tos, tos);
    push(to_does_part);
    push(first_return);
    ret();
}

}  // namespace kernel
