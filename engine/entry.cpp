// Entry points and start-up: what a host calls, `boot`, `bye`, and the laying
// of the whole kernel when the library is loaded.
#include <cstring>

#include "kernel.h"
#include "platform.h"

extern "C" {
// The bootstrap text, embedded byte for byte from bootstrap/bootstrap.fs.
extern const char calderwick_bootstrap_text[];
extern const char calderwick_bootstrap_end[];
// Where the exported entry stubs jump: attach, init, interpreter, eval.
__attribute__((visibility("hidden"))) const void *calderwick_entry_table[4];
}

namespace kernel {

using V = arena::Variables;

// ( -- )  Keeps the TOS and the data stack pointer for the host and leaves the
// word that called it: from `interpret` on the console, that returns to the
// host.
void Kernel::lay_bye() {
    L(bye_);
    mov(cell(&V::saved_tos), tos);
    mov(cell(&V::saved_sp), dsp);
    add(esp, 4);
    ret();
}

// The console input has ended: the session ends as `bye` at the console ends
// it, from wherever the engine is, by returning from the session's
// `interpret` to calderwick_interpreter.
void Kernel::lay_end_session() {
    L(end_session_);
    mov(cell(&V::saved_tos), tos);
    mov(cell(&V::saved_sp), dsp);
    mov(esp, cell(&V::session_rp));
    ret();
}

// Empties the data stack and evaluates the bootstrap text as one string.
void Kernel::lay_boot() {
    L(boot_);
    mov(dsp, stack_empty_);
    push_tos(static_cast<Cell>(reinterpret_cast<uintptr_t>(arena_.base)) + arena::bootstrap_at);
    push_tos(arena::bootstrap_size);
    jmp(eval_, T_NEAR);
}

// Console set-up.  Keeps every general register.
void Kernel::lay_attach() {
    L(attach_);
    enter_platform();
    platform_call(reinterpret_cast<const void *>(&GetStdHandle), {Arg::imm(STD_INPUT_HANDLE)});
    mov(cell(&V::stdin_handle), eax);
    platform_call(reinterpret_cast<const void *>(&SetConsoleMode),
                  {Arg::at(address_of(&V::stdin_handle)), Arg::imm(CONSOLE_MODE_BYTEWISE)});
    platform_call(reinterpret_cast<const void *>(&GetStdHandle), {Arg::imm(STD_OUTPUT_HANDLE)});
    mov(cell(&V::stdout_handle), eax);
    platform_call(reinterpret_cast<const void *>(&SetConsoleTitleA), {Arg::imm(title_text_)});
    leave_platform();
    ret();
}

// Boots, then keeps the TOS and the data stack pointer for the console.
void Kernel::lay_init() {
    L(init_);
    call(boot_);
    mov(cell(&V::saved_tos), tos);
    mov(cell(&V::saved_sp), dsp);
    ret();
}

// Runs the console until `bye` (or the end of the input).  The session's entry
// is recorded: the cell where `interpret` keeps its return address.  Before
// any calderwick_init the saved stack pointer is 0; the console then starts
// on an empty stack with the kernel words alone.
void Kernel::lay_interpreter() {
    Xbyak::Label have_stack;
    L(interpreter_);
    call(attach_);
    mov(tos, cell(&V::saved_tos));
    mov(dsp, cell(&V::saved_sp));
    test(dsp, dsp);
    jnz(have_stack);
    mov(dsp, stack_empty_);
    L(have_stack);
    lea(ecx, ptr[esp - 4]);
    mov(cell(&V::session_rp), ecx);
    call(interpret_);
    mov(cell(&V::session_rp), 0);
    ret();
}

}  // namespace kernel

namespace {

// Lays the kernel into the arena when the library is loaded, so that it is in
// place before the first entry point runs.
struct Engine {
    Engine() {
        static arena::Layout layout = arena::map();
        std::memcpy(layout.base + arena::bootstrap_at, calderwick_bootstrap_text,
                    arena::bootstrap_size);
        kernel::Kernel kernel(layout);
        kernel.lay();
        const kernel::Kernel::Entries e = kernel.entries();
        calderwick_entry_table[0] = e.attach;
        calderwick_entry_table[1] = e.init;
        calderwick_entry_table[2] = e.interpreter;
        calderwick_entry_table[3] = e.eval;
    }
};
const Engine engine;

static_assert(sizeof(calderwick_entry_table) == 16, "four entry points");

}  // namespace
