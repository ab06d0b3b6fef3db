// Calls into platform libraries: binding words for libraries and functions,
// and the two calling conventions.
#include "kernel.h"

namespace kernel {

using V = arena::Variables;

// ( addr len -- ), parses a name: a created word whose cell holds the module
// handle of the library named by the string, or 0.
void Kernel::lay_load_library_as() {
    lay_bind(service(Service::LoadLibraryA), Binding::library);
}

// ( libvar addr len -- ), parses a name: a created word whose cell holds the
// address of the function named by the string in that library, or 0.
void Kernel::lay_map_function_as() {
    lay_bind(service(Service::GetProcAddress), Binding::function);
}

// The platform wants a zero-terminated name: "zt-make" makes the copy at here
// and "zt-free" gives its room back, both run by evaluating their names, so
// the newest definitions serve.  The platform call comes before `create`, so
// the new word's name is the token after the binding word.  When either word
// does not exist (before the start-up text has run) the missing name is
// reported as a bad token, no platform call is made, and the new word's cell
// holds 0.
void Kernel::lay_bind(const void *service, Binding binding) {
    Xbyak::Label make, missing;
    const bool function = binding == Binding::function;  // libvar lies under the name
    auto find_text = [&](const Text &text) {
        push_tos(text.address);
        push_tos(text.length);
        call(find_);
        jc(missing, T_NEAR);
        pop_tos();
    };
    auto eval_text = [&](const Text &text) {
        push_tos(text.address);
        push_tos(text.length);
        call(eval_);
    };
    find_text(zt_make_text_);
    find_text(zt_free_text_);

    call(flush_console_);            // the loader may run code that prints
    mov(ecx, here_cell());           // a fault before "zt-free" gives the copy back
    mov(cell(&V::binding_here), ecx);
    eval_text(zt_make_text_);        // ( [libvar] zaddr n )
    push(tos);                       // n waits on the return stack
    pop_tos();                       // EAX: zaddr
    enter_platform();
    if (function) {
        mov(ecx, tos);
        mov(tos, ptr[dsp]);          // libvar
        mov(tos, ptr[tos]);          // the module handle, 0 included
        platform_call(service, {Arg::of(tos), Arg::of(ecx)});
    } else {
        platform_call(service, {Arg::of(tos)});
    }
    mov(cell(&V::ffi_tmp), eax);
    leave_platform();
    take_interrupt();
    if (function) pop_tos();         // libvar goes; zaddr is replaced below
    mov(tos, cell(&V::ffi_tmp));     // ( handle )
    push_tos();
    pop(tos);                        // ( handle n )
    eval_text(zt_free_text_);
    mov(cell(&V::binding_here), 0);
    // The cell goes in before the header is made, so that a code space too
    // full for it refuses the word whole.
    L(make);
    mov(ecx, here_cell());
    mov(ptr[ecx + op::call_size], tos);
    call(create_);
    add(here_cell(), 4);
    pop_tos();
    ret();

    L(missing);                      // ( [libvar] addr len text length )
    call(unknown_word_);
    drop2();
    if (function) pop_tos();
    push_tos(0);
    jmp(make);
}

// Laid into the way back after a fault: a binding word's name copy, when the
// fault came before its room was given back, is given back here, so that
// code space stays as it was.  Changes EDX.
void Kernel::give_back_binding_copy() {
    Xbyak::Label no_copy;
    mov(edx, cell(&V::binding_here));
    test(edx, edx);
    jz(no_copy);
    mov(here_cell(), edx);
    mov(cell(&V::binding_here), 0);
    L(no_copy);
}

// ( a1 ... an n fnvar -- result )  The function removes its arguments.
void Kernel::lay_invoke() {
    lay_foreign_call(Cleanup::callee);
}

// ( a1 ... an n fnvar -- result )  The caller removes the arguments.
void Kernel::lay_cinvoke() {
    lay_foreign_call(Cleanup::caller);
}

// The arguments move to the processor stack, an first and a1 last, so that a1
// lies nearest the top.  The stack is aligned to 16 bytes at the call, as the
// platform's C code expects, and EBX (which every platform function keeps)
// brings ESP back afterwards: what the function removed or left no longer
// matters.  The function cell is read at the moment of the call; one that
// holds 0 is refused with a report before anything moves.  The function may
// use the console's files itself, so they are brought up to date first.
//
// An argument that points into the header guard opens it for the span of
// the call: a system call the function makes cannot be stepped through as
// an instruction's write is, and would fail with the page read-only.  EDI
// counts those arguments; the function keeps it, as it keeps EBX.
//
// The convention leaves the x87 stack empty at every call and makes a
// floating-point result the caller's to pop: it goes to float-result, so the
// unit never fills up over a program's calls.
void Kernel::lay_foreign_call(Cleanup cleanup) {
    Xbyak::Label move, enter, guard_kept, called, no_float, null;
    const Cell guard = arena_base_ + arena::header_guard_at;
    cmp(dword[tos], 0);
    je(null, T_NEAR);
    call(flush_console_);
    mov(cell(&V::fn_cell), tos);
    pop_tos();
    mov(ecx, tos);                   // n
    lea(edx, ptr[ecx * 4]);
    // While a caller-cleanup function runs, ffi-tmp holds the byte count of
    // its arguments, as the arena's variables record it.  Nothing reads it
    // back: removing the arguments is EBX bringing ESP back, which serves both
    // conventions, and this store is all that tells the two words apart.
    if (cleanup == Cleanup::caller) mov(cell(&V::ffi_tmp), edx);
    mov(ebx, esp);
    mov(edi, esp);
    sub(edi, edx);
    and_(edi, -16);
    add(edi, edx);
    mov(esp, edi);
    xor_(edi, edi);
    pop_tos();
    jecxz(enter);
    L(move);
    push(tos);
    lea(edx, ptr[tos - guard]);
    cmp(edx, arena::header_guard_size);
    adc(edi, 0);                     // carry: the argument lies in the guard
    pop_tos();
    dec(ecx);
    jnz(move);
    L(enter);
    push_tos();                      // what lay under a1 stays under the result
    test(edi, edi);
    jz(guard_kept);
    cmp(cell(&V::guarded_below), header_guard_end());
    jne(guard_kept);                 // open already: start-up holds it so
    call(open_header_guard_);
    L(guard_kept);
    mov(ecx, cell(&V::fn_cell));
    cld();
    call(dword[ecx]);
    mov(esp, ebx);
    test(edi, edi);
    jz(called);
    cmp(cell(&V::guarded_below), header_guard_end());
    jne(called);
    call(close_header_guard_);
    L(called);
    mov(ecx, tos);
    fnstsw(ax);
    test(ah, 0x38);                  // the stack's top: 0 when it is empty
    mov(tos, ecx);
    jz(no_float);
    fstp(qword[reinterpret_cast<void *>(address_of(&V::float_result))]);
    L(no_float);
    take_interrupt();
    ret();
    L(null);
    abandon_with(null_function);
}

}  // namespace kernel
