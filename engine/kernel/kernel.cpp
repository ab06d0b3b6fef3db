// The catalogue of the kernel words and the driver that lays them.
#include "kernel.h"

#include <cstring>

namespace kernel {

using V = arena::Variables;

// Every kernel word, in the order of words.h: the chain order.
#define CALDERWICK_WORD_ROW(name, vocabulary, routine, effect) \
    {name, Vocabulary::vocabulary, &Kernel::lay_##routine, &Kernel::routine##_, 0},
// A variable's row has no label to bind, since its code does not follow its header. lay_header()
// takes a nonzero placed_at as the sign of a variable.
#define CALDERWICK_VARIABLE_ROW(name, vocabulary, routine, placed_at, effect) \
    {name, Vocabulary::vocabulary, &Kernel::lay_##routine, nullptr, placed_at},
const Kernel::Word Kernel::catalogue[] = {
    CALDERWICK_KERNEL_WORDS(CALDERWICK_WORD_ROW, CALDERWICK_VARIABLE_ROW)};
#undef CALDERWICK_WORD_ROW
#undef CALDERWICK_VARIABLE_ROW
const size_t Kernel::catalogue_size = sizeof(catalogue) / sizeof(catalogue[0]);

// Xbyak writes straight into the arena's memory, so label addresses are already addresses within
// it. The arena must outlive the Kernel, which keeps references to it and to its variables.
// Members are set in the order kernel.h declares them: arena_end_ is computed from arena_base_ and
// has to stay below it there.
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

// EAX keeps its value, so this alone duplicates the top item, and the caller then loads the new
// one. The sub changes the flags, so a word that reports through carry or zero must set them after
// its last push.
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

// Loads EAX from [ESI] and adds 4 to ESI, which holds only while the direction flag is clear. The
// flags stay as they were, unlike after push_tos().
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

// Stores max(line_end, line_buffer_ + 87) + 64, where 87 is kept_line + 7. A line of 10 bytes
// gives a floor at line_buffer_ + 151, and one of 200 bytes gives line_buffer_ + 264. Changes ECX
// and the flags; the comparison is unsigned because these are addresses.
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
    // The eight registers saved here come back in leave_platform(), which finds them through EBX.
    // The two must therefore be laid as a pair, with EBX left alone between them.
    pushad();
    mov(ebx, esp);  // the platform keeps EBX; it brings ESP back afterwards
    cld();
    restore_thread_pointers();
}

const void *Kernel::service(Service operation) const {
    return &vars_.services[static_cast<unsigned>(operation)];
}

// Lays one call between enter_platform() and leave_platform(). A register argument is read as it
// stands at its push: EBX already holds the kept stack pointer, and after an earlier platform call
// EAX, ECX and EDX are whatever that call left.
void Kernel::platform_call(const void *service, std::initializer_list<Arg> args) {
    // The padding goes in before the arguments, so that ESP is a multiple of 16 once they are all
    // pushed. Three arguments take 12 bytes and need 4 more, five take 20 and need 12, and none or
    // four need nothing.
    const int pad = (16 - static_cast<int>(args.size()) * 4 % 16) % 16;
    // Starting again from EBX drops what an earlier call left on the stack, whichever side removes
    // the arguments, so several calls may follow one enter_platform().
    mov(esp, ebx);
    and_(esp, -16);
    if (pad) sub(esp, pad);
    // Pushed last to first, so that the first argument ends at the lowest address, where 32-bit C
    // code looks for it.
    for (auto a = args.end(); a != args.begin();) {
        --a;
        switch (a->kind) {
            case Arg::immediate: push(a->value); break;
            // The cell is read when the laid code runs, not while it is being laid.
            case Arg::memory: push(dword[reinterpret_cast<void *>(a->value)]); break;
            case Arg::reg: push(*a->r); break;
        }
    }
    call(dword[service]);
}

// popad brings back EAX too, so a platform function's result is lost here unless the laid code has
// stored it in a cell first.
void Kernel::leave_platform() {
    mov(esp, ebx);
    popad();
}

void Kernel::call_service(const void *service, std::initializer_list<Arg> args) {
    enter_platform();
    platform_call(service, args);
    leave_platform();
}

// The returned length leaves the zero out, but the size recorded for the map counts it:
// "Calderwick" with Terminator::zero returns length 10 and records 11 bytes.
Kernel::Text Kernel::lay_text(const char *text, Terminator terminator) {
    const Cell at = arena::address(getCurr());
    const Cell length = static_cast<Cell>(std::strlen(text));
    for (Cell i = 0; i < length; ++i) db(static_cast<uint8_t>(text[i]));
    if (terminator == Terminator::zero) db(0);
    std::string name;  // a report's line end, written as \n
    for (const char *c = text; *c; ++c) name += *c == '\n' ? std::string("\\n") : std::string(1, *c);
    places_.push_back({Place::text, name, at - arena_base_, arena::address(getCurr()) - at});
    return {at, length};
}

// ---- the driver ----

// A kernel header stands directly in front of its word's code, so its xt is
// the address just past its name, where the word's label is bound before its
// routine lays the code; but a variable lies in the data page.  Links are
// filled in by link_chains().
void Kernel::lay_header(const Word &word) {
    // Lays the link, the xt, a count byte and the name, in that order: 4 + 4 + 1 bytes and then
    // the letters, so the code of a three-letter word starts 12 bytes after its header. The count
    // is a single byte, which limits a name to 255 characters.
    const size_t length = std::strlen(word.name);
    const Cell header = arena::address(getCurr());
    // The row's index comes from its position in the array, so word must be an element of
    // catalogue itself and not a copy.
    header_of_[&word - catalogue] = header;
    dd(0);
    dd(word.placed_at ? arena_base_ + word.placed_at
                      : header + arena::header::name + static_cast<Cell>(length));
    db(static_cast<uint8_t>(length));
    for (size_t i = 0; i < length; ++i) db(static_cast<uint8_t>(word.name[i]));
    places_.push_back({Place::header, word.name, header - arena_base_, offset_here() - (header - arena_base_)});
    const Cell code = offset_here();
    if (word.label) L(this->*word.label);
    (this->*word.lay)();
    if (word.placed_at)
        places_.push_back({Place::word, word.name, word.placed_at, arena::var_call_size + 4});
    else
        places_.push_back({Place::word, word.name, code, offset_here() - code});
}

// A routine without a header.  Its entry may lie past its first byte, as
// (var)'s does: the map then names the entry too.
void Kernel::lay_routine(const char *name, void (Kernel::*lay)(), const Xbyak::Label &entry) {
    const Cell start = offset_here();
    (this->*lay)();
    places_.push_back({Place::routine, name, start, offset_here() - start});
    if (arena::address(entry.getAddress()) - arena_base_ != start) place_label(name, entry);
}

// The label must already be bound, because its address is read at once; lay() therefore names
// these places after laying the routines that hold them.
void Kernel::place_label(const char *name, const Xbyak::Label &label) {
    places_.push_back({Place::label, name, arena::address(label.getAddress()) - arena_base_, 0});
}

// Walks the rows in order, keeping the newest header of each vocabulary. With rows A (forth), B
// (macro) and C (forth), A and B get link 0, C links to A, and the heads become C and B. A search
// from a head thus meets later rows first, and link 0 ends the chain.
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

// The order matters. The variables are reset first, as later steps write into them; the texts come
// before the code because their addresses are plain numbers, not labels that can be filled in
// afterwards.
void Kernel::lay() {
    // Initial values of the variables without words.
    vars_ = arena::Variables{};
    vars_.header_ptr = arena_base_ + arena::header_space_at;
    vars_.line_end = line_buffer_;
    static_assert(sizeof vars_.prefix_table == sizeof prefix_bases, "one base per prefix");
    std::memcpy(vars_.prefix_table, prefix_bases, sizeof prefix_bases);
    // This is the address of the cell that holds the chain's head, not the head itself, so it can
    // be set before link_chains() fills that cell.
    vars_.current = address_of(&arena::Variables::forth_head);
    vars_.stack_floor = lowest_floor();
    vars_.guarded_below = header_guard_end();
    vars_.room_at = arena_end_;
    vars_.code_end = arena_end_;
    vars_.headers_end = arena_base_ + arena::header_space_at + arena::header_space_size;

    zt_make_text_ = lay_text("zt-make", Terminator::none);
    zt_free_text_ = lay_text("zt-free", Terminator::none);
    title_text_ = lay_text("Calderwick", Terminator::zero);
    lay_report_texts();

    // The run time of created words comes first, for `h0` and `base` to call.
    lay_routine("(var)", &Kernel::lay_var, var_);
    for (const Word &word : catalogue) lay_header(word);

    // Routines without headers.
    lay_routine("abandon", &Kernel::lay_abandon, abandon_);
    lay_routine("underflow", &Kernel::lay_underflow, underflow_);
    lay_routine("fill-cushion", &Kernel::lay_fill_cushion, fill_cushion_);
    lay_routine("fault", &Kernel::lay_fault, fault_);
    lay_routine("arm-faults", &Kernel::lay_arm_faults, arm_faults_);
    lay_routine("restore-bootstrap", &Kernel::lay_restore_bootstrap, restore_bootstrap_);
    lay_routine("open-header-guard", &Kernel::lay_open_header_guard, open_header_guard_);
    lay_routine("close-header-guard", &Kernel::lay_close_header_guard, close_header_guard_);
    lay_routine("(lit)", &Kernel::lay_lit, lit_);
    lay_routine("(does)", &Kernel::lay_does, does_);
    lay_routine("(dodoes)", &Kernel::lay_dodoes, dodoes_);
    lay_routine("interpret", &Kernel::lay_interpret, interpret_);
    lay_routine("refill", &Kernel::lay_refill, refill_);
    lay_routine("unknown-word", &Kernel::lay_unknown_word, unknown_word_);
    lay_routine("digit", &Kernel::lay_digit, digit_);
    lay_routine("read-key", &Kernel::lay_read_key, read_key_);
    lay_routine("flush-console", &Kernel::lay_flush_console, flush_console_);
    lay_routine("search", &Kernel::lay_search, search_);
    lay_routine("end-session", &Kernel::lay_end_session, end_session_);
    lay_routine("boot", &Kernel::lay_boot, boot_);
    lay_routine("attach", &Kernel::lay_attach, attach_);
    lay_routine("init", &Kernel::lay_init, init_);
    lay_routine("interpreter", &Kernel::lay_interpreter, interpreter_);
    lay_routine("host-eval", &Kernel::lay_host_eval, host_eval_);

    // Places inside routines that other code reaches by name.
    place_label("interpret: landing pad", landing_pad_);
    place_label("interpret: a word's return", interpret_called_);
    place_label("]: back from refill", compiler_refilled_);
    place_label("host-eval: the string done", host_string_done_);
    place_label("abandon: interrupted", interrupted_);
    place_label("refill: line interrupted", line_interrupted_);
    place_label("cmove: the copy", cmove_copy_);
    place_label("(create): the name's copy", create_copy_);

    // Needs the header address of every row, and so comes after the loop over the catalogue.
    link_chains();
}

// Valid only after lay() has bound the labels. The addresses are absolute ones in the arena the
// kernel was laid into.
Kernel::Entries Kernel::entries() const {
#define CALDERWICK_ENTRY_ADDRESS(index, name, routine) arena::address(routine.getAddress()),
    return {CALDERWICK_ENTRY_POINTS(CALDERWICK_ENTRY_ADDRESS)};
#undef CALDERWICK_ENTRY_ADDRESS
}

}  // namespace kernel
