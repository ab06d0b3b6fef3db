// Console I/O: one platform transfer of one byte per `emit` and per `key`,
// and the moments when the console's files must hold exactly what the engine
// has written and read.
#include "kernel.h"

namespace kernel {

using V = arena::Variables;

// ( char -- )  Writes the low byte of char.  Keeps every other register.  The
// outcome of the write is not examined: a failed write loses its byte.
void Kernel::lay_emit() {
    mov(cell(&V::char_cell), tos);
    call_service(service(Service::WriteFile),
                 {Arg::at(address_of(&V::stdout_handle)), Arg::imm(address_of(&V::char_cell)),
                  Arg::imm(1), Arg::imm(address_of(&V::io_count)), Arg::imm(0)});
    take_interrupt();
    pop_tos();
    ret();
}

// ( -- char ) carry set when the console input has ended or an interrupt
// ended the wait (`interrupted` then holds 1).  One platform read of one byte
// into char-cell, waiting for it, and counted in bytes-read.  Keeps every
// other register.
void Kernel::lay_read_key() {
    L(read_key_);
    push_tos();
    mov(cell(&V::io_count), 0);
    call_service(service(Service::ReadFile),
                 {Arg::at(address_of(&V::stdin_handle)), Arg::imm(address_of(&V::char_cell)),
                  Arg::imm(1), Arg::imm(address_of(&V::io_count)), Arg::imm(0)});
    mov(tos, cell(&V::io_count));
    add(cell(&V::bytes_read), tos);
    movzx(tos, byte[&vars_.char_cell]);
    cmp(cell(&V::io_count), 1);  // below 1: nothing came, the input is over
    ret();
}

// ( -- char )  The next byte from the console, 0 to 255.  When the input has
// ended, a console session ends as `bye` would end it; outside a session
// (a host's own evaluation) `key` gives -1.  An interrupt while it waits
// stops the running word.
void Kernel::lay_key() {
    Xbyak::Label over, no_session;
    call(read_key_);
    jc(over);
    ret();
    L(over);
    take_interrupt();
    cmp(cell(&V::session_rp), 0);
    je(no_session);
    pop_tos();
    jmp(end_session_, T_NEAR);
    L(no_session);
    or_(tos, -1);
    ret();
}

// ( addr len -- )  emit for each of the len bytes.  Keeps EBX, ECX, EDX, EDI.
void Kernel::lay_type() {
    Xbyak::Label each, done;
    push(ebx);
    push(ecx);
    mov(ecx, tos);
    mov(ebx, ptr[dsp]);
    mov(tos, ptr[dsp + 4]);
    add(dsp, 8);
    jecxz(done);
    L(each);
    push_tos();
    movzx(tos, byte[ebx]);
    call(emit_);
    inc(ebx);
    dec(ecx);
    jnz(each);
    L(done);
    pop(ecx);
    pop(ebx);
    ret();
}

// The platform may hold output back and read input ahead, when the console is
// a file or a pipe.  Before anything else may use the same files (a foreign
// function, the host when the engine returns to it) and after a report, the
// output goes out and the input read ahead is given back.  Keeps every
// register.
void Kernel::lay_flush_console() {
    L(flush_console_);
    enter_platform();
    platform_call(service(Service::FlushConsole), {Arg::at(address_of(&V::stdout_handle))});
    platform_call(service(Service::FlushConsole), {Arg::at(address_of(&V::stdin_handle))});
    leave_platform();
    ret();
}

}  // namespace kernel
