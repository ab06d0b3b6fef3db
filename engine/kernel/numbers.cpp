// Numbers: text to cells (`>number`, `digit`) and cells to text (`.`).
#include "kernel.h"

namespace kernel {

// ( addr len -- n ) carry clear when converted; ( addr len -- addr len ) carry
// set when not.  An optional "-", then an optional prefix "$" "%" "&" "'" that
// sets the low byte of the base for this conversion only, then one digit or
// more; every step is modulo 2^32.  Looks at nothing past the token: a token
// that ends after its sign or prefix, and the empty token, are no numbers.
// The base of the conversion lives in EBX, never in `base`: a fault halfway
// (a token that runs into memory that is not there) leaves `base` as it was.
// Keeps EDI; changes EBX, ECX and EDX.
//   EDI  the next byte      ECX  bytes left      EAX  the accumulator
//   EBX  the base           [esp]  1 when negative
void Kernel::lay_to_number() {
    Xbyak::Label prefix, digits, positive, fail;
    const void *prefix_table = vars_.prefix_table;
    push(edi);
    mov(ebx, base_cell());
    mov(edi, ptr[dsp]);
    mov(ecx, tos);
    xor_(tos, tos);
    push(tos);
    jecxz(fail);
    cmp(byte[edi], '-');
    jne(prefix);
    mov(byte[esp], 1);
    inc(edi);
    dec(ecx);
    jz(fail);

    L(prefix);
    movzx(edx, byte[edi]);
    sub(edx, '$');  // the prefixes are the four bytes from "$" on
    cmp(edx, sizeof prefix_bases - 1);
    ja(digits);
    mov(bl, byte[edx + reinterpret_cast<size_t>(prefix_table)]);
    inc(edi);
    dec(ecx);
    jz(fail);

    L(digits);
    movzx(edx, byte[edi]);
    call(digit_);
    jc(fail);
    inc(edi);
    dec(ecx);
    jnz(digits);

    pop(edx);
    test(edx, edx);
    jz(positive);
    neg(tos);
    L(positive);
    pop(edi);
    lea(dsp, ptr[dsp + 4]);
    clc();
    ret();

    L(fail);  // the token again: what was stepped over plus what is left
    pop(edx);
    mov(tos, edi);
    sub(tos, ptr[dsp]);
    add(tos, ecx);
    pop(edi);
    stc();
    ret();
}

// EDX: one byte (zero-extended); EBX: the base; EAX: the accumulator.
// Accepts the byte with carry clear and EAX = EAX * base + value, or rejects
// it with carry set.  A base whose low byte is character_base takes every
// byte as its character code.
void Kernel::lay_digit() {
    Xbyak::Label figure, judge, accept, reject;
    L(digit_);
    cmp(bl, character_base);
    je(accept);
    cmp(dl, '9');
    jbe(figure);
    and_(dl, 0x5F);  // letters of either case, and the top bit cleared
    cmp(dl, 'A');
    jb(reject);
    sub(dl, 'A' - 10);
    jmp(judge);
    L(figure);
    sub(dl, '0');  // bytes below "0" wrap high and are rejected
    L(judge);
    cmp(dl, bl);
    jae(reject);
    L(accept);
    imul(tos, ebx);
    add(tos, edx);
    clc();
    ret();
    L(reject);
    stc();
    ret();
}

// ( n -- )  Prints n, signed, in the current base with lower-case letters,
// then one blank.  The digits are laid downward below the data stack; the
// cell the next push would write is kept for the magnitude and then for the
// digits' address.  A base of 0 or 1 cannot make digits: it prints in decimal.
// Keeps EBX, ECX, EDX and EDI.
//   ECX  the digits' address    EDX  the remainder, then the digits' count
// The digits are stored through ECX, never EDI: a store at EDI is taken for
// a string move (see PassedWrites), while these belong to the data stack,
// and with the stack popped past its margin they must fault at the header
// guard like the stack's other writes, not be let into header space.
void Kernel::lay_dot() {
    Xbyak::Label magnitude, have_base, divide, store;
    push(ebx);
    push(ecx);
    push(edx);
    test(tos, tos);
    jns(magnitude);
    push_tos('-');
    call(emit_);
    neg(tos);
    L(magnitude);
    mov(ebx, base_cell());
    cmp(ebx, 2);
    jae(have_base);
    mov(ebx, 10);
    L(have_base);
    lea(ecx, ptr[dsp - 4]);
    L(divide);
    xor_(edx, edx);
    div(ebx);
    add(dl, '0');
    cmp(dl, '9');
    jbe(store);
    add(dl, 'a' - '9' - 1);
    L(store);
    dec(ecx);
    mov(ptr[ecx], dl);
    test(tos, tos);
    jnz(divide);

    lea(edx, ptr[dsp - 4]);
    sub(edx, ecx);
    mov(ptr[dsp - 4], ecx);
    sub(dsp, 4);
    mov(tos, edx);
    call(type_);
    push_tos(' ');
    call(emit_);
    pop(edx);
    pop(ecx);
    pop(ebx);
    ret();
}

}  // namespace kernel
