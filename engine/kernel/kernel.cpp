// The catalogue of the kernel words and the driver that lays them.
#include "kernel.h"

#include <cstring>

namespace kernel {

using V = arena::Variables;

// Every kernel word, in the order of words.h: the chain order.
#define CALDERWICK_WORD_ROW(name, vocabulary, routine, effect) \
    {name, Vocabulary::vocabulary, &Kernel::lay_##routine, &Kernel::routine##_, 0},
#define CALDERWICK_VARIABLE_ROW(name, vocabulary, routine, placed_at, effect) \
    {name, Vocabulary::vocabulary, &Kernel::lay_##routine, nullptr, placed_at},
const Kernel::Word Kernel::catalogue[] = {
    CALDERWICK_KERNEL_WORDS(CALDERWICK_WORD_ROW, CALDERWICK_VARIABLE_ROW)};
#undef CALDERWICK_WORD_ROW
#undef CALDERWICK_VARIABLE_ROW
const size_t Kernel::catalogue_size = sizeof(catalogue) / sizeof(catalogue[0]);

Kernel::Kernel(arena::Layout &arena)
    : Xbyak::CodeGenerator(arena::kernel_code_size, arena.base + arena::kernel_code_at),
      arena_(arena),
      vars_(*arena.vars),
      line_buffer_(arena::address(arena.base) + arena::line_buffer_at),
      stack_empty_(arena::address(arena.base) + arena::stack_empty_at),
      arena_base_(arena::address(arena.base)),
      arena_end_(arena_base_ + arena::size),
      header_of_(catalogue_size, 0) {}

// ---- operands and patterns ----

Cell Kernel::address_of(Cell arena::Variables::*field) const {
    return arena::address(&(vars_.*field));
}

Xbyak::Address Kernel::cell(Cell arena::Variables::*field) const {
    return dword[reinterpret_cast<void *>(address_of(field))];
}

Xbyak::Address Kernel::here_cell() const {
    return dword[reinterpret_cast<void *>(arena_base_ + arena::h0_cell_at)];
}
Xbyak::Address Kernel::base_cell() const {
    return dword[reinterpret_cast<void *>(arena_base_ + arena::base_cell_at)];
}

void Kernel::push_tos() {
    sub(dsp, 4);
    mov(ptr[dsp], tos);
}

void Kernel::push_tos(uint32_t value) {
    push_tos();
    mov(tos, value);
}

void Kernel::push_tos(const Xbyak::Label &address) {
    push_tos();
    mov(tos, address);
}

void Kernel::pop_tos() { lodsd(); }

void Kernel::drop2() {
    lodsd();
    lodsd();
}

void Kernel::comma_return() {
    push_tos(op::ret);
    call(comma1_);
}

void Kernel::save_machine() {
    mov(cell(&V::saved_tos), tos);
    mov(cell(&V::saved_sp), dsp);
}

void Kernel::raise_stack_floor() {
    Xbyak::Label above;
    mov(ecx, cell(&V::line_end));
    cmp(ecx, lowest_floor() - stack_scratch);
    jae(above);
    mov(ecx, lowest_floor() - stack_scratch);
    L(above);
    add(ecx, stack_scratch);
    mov(cell(&V::stack_floor), ecx);
}

// The platform's code relies on the direction flag clear and on its thread
// pointer, which a word's raw code may have changed.
void Kernel::enter_platform() {
    pushad();
    mov(ebx, esp);  // the platform keeps EBX; it brings ESP back afterwards
    cld();
    restore_thread_pointers();
}

const void *Kernel::service(Service operation) const {
    return &vars_.services[static_cast<unsigned>(operation)];
}

void Kernel::platform_call(const void *service, std::initializer_list<Arg> args) {
    const int pad = (16 - static_cast<int>(args.size()) * 4 % 16) % 16;
    mov(esp, ebx);
    and_(esp, -16);
    if (pad) sub(esp, pad);
    for (auto a = args.end(); a != args.begin();) {
        --a;
        switch (a->kind) {
            case Arg::immediate: push(a->value); break;
            case Arg::memory: push(dword[reinterpret_cast<void *>(a->value)]); break;
            case Arg::reg: push(*a->r); break;
        }
    }
    call(dword[service]);
}

void Kernel::leave_platform() {
    mov(esp, ebx);
    popad();
}

void Kernel::call_service(const void *service, std::initializer_list<Arg> args) {
    enter_platform();
    platform_call(service, args);
    leave_platform();
}

Kernel::Text Kernel::lay_text(const char *text, Terminator terminator) {
    const Cell at = arena::address(getCurr());
    const Cell length = static_cast<Cell>(std::strlen(text));
    for (Cell i = 0; i < length; ++i) db(static_cast<uint8_t>(text[i]));
    if (terminator == Terminator::zero) db(0);
    return {at, length};
}

// ---- the driver ----

// A kernel header stands directly in front of its word's code, so its xt is
// the address just past its name, where the word's label is bound before its
// routine lays the code; but a variable lies in the data page.  Links are
// filled in by link_chains().
void Kernel::lay_header(const Word &word) {
    const size_t length = std::strlen(word.name);
    const Cell header = arena::address(getCurr());
    header_of_[&word - catalogue] = header;
    dd(0);
    dd(word.placed_at ? arena_base_ + word.placed_at
                      : header + arena::header::name + static_cast<Cell>(length));
    db(static_cast<uint8_t>(length));
    for (size_t i = 0; i < length; ++i) db(static_cast<uint8_t>(word.name[i]));
    if (word.label) L(this->*word.label);
    (this->*word.lay)();
}

void Kernel::link_chains() {
    Cell forth_newest = 0, macro_newest = 0;
    for (size_t i = 0; i < catalogue_size; ++i) {
        Cell &newest = catalogue[i].vocabulary == Vocabulary::forth ? forth_newest : macro_newest;
        *reinterpret_cast<Cell *>(static_cast<uintptr_t>(header_of_[i])) = newest;
        newest = header_of_[i];
    }
    vars_.forth_head = forth_newest;
    vars_.macro_head = macro_newest;
}

void Kernel::lay() {
    // Initial values of the variables without words.
    vars_ = arena::Variables{};
    vars_.header_ptr = arena_base_ + arena::header_space_at;
    vars_.line_end = line_buffer_;
    static_assert(sizeof vars_.prefix_table == sizeof prefix_bases, "one base per prefix");
    std::memcpy(vars_.prefix_table, prefix_bases, sizeof prefix_bases);
    vars_.current = address_of(&arena::Variables::forth_head);
    vars_.stack_floor = lowest_floor();
    vars_.guarded_below = header_guard_end();

    zt_make_text_ = lay_text("zt-make", Terminator::none);
    zt_free_text_ = lay_text("zt-free", Terminator::none);
    title_text_ = lay_text("Calderwick", Terminator::zero);
    lay_report_texts();

    // The run time of created words comes first, for `h0` and `base` to call.
    lay_var();
    for (const Word &word : catalogue) lay_header(word);

    // Routines without headers.
    lay_abandon();
    lay_underflow();
    lay_fill_cushion();
    lay_fault();
    lay_arm_faults();
    lay_restore_bootstrap();
    lay_open_header_guard();
    lay_close_header_guard();
    lay_lit();
    lay_does();
    lay_dodoes();
    lay_interpret();
    lay_refill();
    lay_unknown_word();
    lay_digit();
    lay_read_key();
    lay_flush_console();
    lay_search();
    lay_end_session();
    lay_boot();
    lay_attach();
    lay_init();
    lay_interpreter();
    lay_host_eval();

    link_chains();
}

Kernel::Entries Kernel::entries() const {
#define CALDERWICK_ENTRY_ADDRESS(index, name, routine) arena::address(routine.getAddress()),
    return {CALDERWICK_ENTRY_POINTS(CALDERWICK_ENTRY_ADDRESS)};
#undef CALDERWICK_ENTRY_ADDRESS
}

}  // namespace kernel
