// The dictionary: headers, the two chains, searching and making headers.
//
// A header is packed as arena.h draws it (arena::header).  `current` holds
// the address of the head cell (`forth-head` or `macro-head`) that new
// headers join.
#include "kernel.h"

#include <cstring>

#include "seam.h"

namespace kernel {

namespace header = arena::header;

// ( -- a )  The run time of every created word: the call at its xt left the
// address of its data field on the return stack, which becomes the TOS, and
// the return then goes to the created word's caller.
//
// Two calls led here, the caller's and the created word's, so two returns
// leave: the first into a tail of (var)'s own, which pops the data field, the
// second from there to the caller.  The processor foresees each return by the
// calls it has seen; with one return for two calls it would foresee every
// return above the caller one frame off, each wrongly.  This way only the
// first is, into the data field, whose bytes the processor then runs as code
// for a few cycles: the TOS is cleared meanwhile, so that the stores they make
// (a zero cell is `add [eax],al`) cannot reach a line of code, where a store
// clears the pipeline.  The tail stands in front of (var), so that its address
// is known when the push is laid.
void Kernel::lay_var() {
    const Cell tail = arena::address(getCurr());
    pop(tos);
    ret();
    L(var_);
    push_tos();
    xor_(tos, tos);
    push(tail);
    ret();
}

// ( -- a )  here: the next free byte of code space.
void Kernel::lay_h0() { lay_kernel_variable(arena::h0_word_at, arena_base_ + arena::code_space_at); }

// ( -- a )  The number base, 10 at start.
void Kernel::lay_base() { lay_kernel_variable(arena::base_word_at, 10); }

// A word made as `create` makes one, a call of (var) and its cell, in the
// kernel's data page at word_at rather than at the code generator's place.
void Kernel::lay_kernel_variable(Cell word_at, Cell value) {
    static_assert(arena::var_call_size == op::call_size, "the cell follows a call");
    uint8_t *const word = arena_.base + word_at;
    const Cell rel32 = arena::address(var_.getAddress()) - (arena_base_ + word_at + op::call_size);
    word[0] = op::call;
    std::memcpy(word + op::rel32_at, &rel32, sizeof rel32);
    std::memcpy(word + op::call_size, &value, sizeof value);
}

// ( addr len -- xt ) carry clear when found in the forth vocabulary;
// ( addr len -- addr len ) carry set when not.  Both searches keep every
// register but EAX, ESI and the flags.
void Kernel::lay_find() {
    push(ebx);
    mov(ebx, cell(&arena::Variables::forth_head));
    jmp(search_, T_NEAR);
}

// ( addr len -- xt ) carry clear, or ( addr len -- addr len ) carry set: as
// `find`, in the macro vocabulary.
void Kernel::lay_mfind() {
    push(ebx);
    mov(ebx, cell(&arena::Variables::macro_head));
    jmp(search_, T_NEAR);
}

// The linear walk, newest header first, with EBX on the header.  Each visit
// waits for the load of the next link, so a visit costs what that load costs;
// the test beside it should let as few wrong headers through as possible.  A
// token of three bytes or more is known by one cell: its count byte and its
// first three bytes, which is what the cell at a header's count field holds
// when the names match.  Only on a match are the bytes after the third compared.
// A shorter token is known by its count byte alone.
void Kernel::lay_search() {
    Xbyak::Label long_walk, long_next, long_candidate, long_differs;
    Xbyak::Label short_walk, short_candidate, short_match, short_next, found, missing;
    L(search_);
    push(ecx);
    push(edx);
    push(edi);
    mov(edi, ptr[dsp]);  // the token
    test(ebx, ebx);
    jz(missing, T_NEAR);
    cmp(tos, 3);
    jb(short_walk, T_NEAR);

    // EDX: the cell a header of this name has at its count field.  The token's
    // bytes are read only within its length.
    movzx(edx, word[edi + 1]);
    shl(edx, 16);
    mov(dh, byte[edi]);
    mov(dl, al);
    L(long_walk);
    cmp(ptr[ebx + header::count], edx);
    je(long_candidate);
    L(long_next);
    mov(ebx, ptr[ebx + header::link]);
    test(ebx, ebx);
    jnz(long_walk);
    jmp(missing, T_NEAR);

    L(long_candidate);
    push(edx);  // the key cell waits on the return stack; `found` drops it
    mov(ecx, 3);
    compare_name_bytes(dl, found, long_differs);
    L(long_differs);
    pop(edx);
    jmp(long_next);

    // Up to two bytes: DL holds the count byte to match, DH takes the name's
    // bytes.  The key cell slot is pushed too, so both paths end alike.
    L(short_walk);
    push(edx);
    mov(edx, tos);
    L(short_candidate);
    cmp(byte[ebx + header::count], dl);
    jne(short_next);
    L(short_match);
    xor_(ecx, ecx);
    compare_name_bytes(dh, found, short_next);
    L(short_next);
    mov(ebx, ptr[ebx + header::link]);
    test(ebx, ebx);
    jnz(short_candidate);
    pop(edx);
    jmp(missing);

    L(found);
    add(esp, 4);
    mov(tos, ptr[ebx + header::xt]);
    lea(dsp, ptr[dsp + 4]);
    pop(edi);
    pop(edx);
    pop(ecx);
    pop(ebx);
    clc();
    ret();

    L(missing);
    pop(edi);
    pop(edx);
    pop(ecx);
    pop(ebx);
    stc();
    ret();

    // Each walk's head runs once a header visited, each candidate once a
    // count that matched: where a profile counts them.
    place_label("search: long walk", long_walk);
    place_label("search: long candidate", long_candidate);
    place_label("search: short walk", short_candidate);
    place_label("search: short candidate", short_match);
}

// EDI: the token, EAX: its length, EBX: the header, ECX: the first byte
// still to compare.  Goes to found when the name's bytes from ECX up to the
// token's length match, else to differs.  Changes ECX and `scratch`.
void Kernel::compare_name_bytes(const Xbyak::Reg8 &scratch, Xbyak::Label &found,
                                Xbyak::Label &differs) {
    Xbyak::Label compare;
    L(compare);
    cmp(ecx, tos);
    je(found);
    mov(scratch, byte[edi + ecx]);
    cmp(scratch, byte[ebx + ecx + header::name]);
    jne(differs);
    inc(ecx);
    jmp(compare);
}

// ( -- ), parses a name.  Never reads a new line: at the end of the line the
// name is empty.
void Kernel::lay_create() {
    push_tos(' ');
    call(parse_);
    jmp(paren_create_, T_NEAR);
}

// ( addr len -- )  Lays the header at header-ptr and the call to (var) at
// here, then links the header into the current chain (so a definition can
// call itself).  The header is linked and header-ptr advanced only once
// everything is in place: a fault on the way (a name that cannot be read,
// code space full) leaves the dictionary as it was.  laid-raw is left at -1:
// the call is the header's own, and a `;` right after it must not turn it
// into a jump.  A header that would not fit in header space, which ends at
// headers-end (the arena's, or the room's once a program moved header-ptr
// there), is refused with a report.  A header in the header guard is written
// with the guard open.
//   EBX  the new header      EDI  the end of its name
void Kernel::lay_paren_create() {
    Xbyak::Label full, unguarded, closed;
    mov(ebx, cell(&arena::Variables::header_ptr));
    cmp(tos, arena::header_space_size);
    ja(full, T_NEAR);
    lea(ecx, ptr[ebx + tos + header::name]);
    cmp(ecx, cell(&arena::Variables::headers_end));
    ja(full, T_NEAR);
    cmp(ebx, cell(&arena::Variables::guarded_below));
    jae(unguarded);
    call(open_header_guard_);
    L(unguarded);
    mov(ecx, cell(&arena::Variables::current));
    mov(ecx, ptr[ecx]);
    mov(ptr[ebx + header::link], ecx);
    mov(ecx, here_cell());
    mov(ptr[ebx + header::xt], ecx);
    mov(byte[ebx + header::count], al);
    lea(edi, ptr[ebx + header::name]);
    mov(ecx, tos);
    mov(edx, dsp);
    mov(dsp, ptr[dsp]);
    L(create_copy_);
    rep();
    movsb();
    cmp(ebx, cell(&arena::Variables::guarded_below));
    jae(closed);
    call(close_header_guard_);
    L(closed);
    lea(dsp, ptr[edx + 4]);
    mov(tos, var_);
    call(compile_);
    mov(cell(&arena::Variables::header_ptr), edi);
    mov(ecx, cell(&arena::Variables::current));
    mov(ptr[ecx], ebx);
    mov(cell(&arena::Variables::laid_raw), -1);
    ret();
    L(full);
    abandon_with(header_space_full);
}

// The header guard writable, and read-only again: around `(create)` writing a
// header there, around start-up, which makes some ninety headers there (two
// protection changes for each would add a third to the start-up time), and on
// the way back after a fault, which may have come while it was open.  Each
// keeps every register.
void Kernel::lay_open_header_guard() {
    L(open_header_guard_);
    protect_header_guard(seam::page_execute_readwrite);
}

void Kernel::lay_close_header_guard() {
    L(close_header_guard_);
    mov(cell(&arena::Variables::guarded_below), header_guard_end());
    protect_header_guard(seam::page_execute_read);
}

void Kernel::protect_header_guard(uint32_t protection) {
    call_service(service(Service::VirtualProtect),
                 {Arg::imm(arena_base_ + arena::header_guard_at), Arg::imm(arena::header_guard_size),
                  Arg::imm(protection), Arg::imm(address_of(&arena::Variables::old_protect))});
    ret();
}

// ( -- )  New headers join the forth vocabulary.
void Kernel::lay_forth() {
    mov(cell(&arena::Variables::current), address_of(&arena::Variables::forth_head));
    ret();
}

// ( -- )  New headers join the macro vocabulary.
void Kernel::lay_macro() {
    mov(cell(&arena::Variables::current), address_of(&arena::Variables::macro_head));
    ret();
}

// ( -- a )  The content of `current`: `last @` is the newest header.
void Kernel::lay_last() {
    push_tos();
    mov(tos, cell(&arena::Variables::current));
    ret();
}

}  // namespace kernel
