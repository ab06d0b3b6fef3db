// The kernel: native code, headers and variables laid into the arena's
// kernel region.
//
// Every word is a native subroutine under one contract:
//   EAX (tos)  the top item of the data stack
//   ESI (dsp)  the address of the second item; the stack grows downward
//   ESP        the return stack: return addresses and values moved by >r
//   EBX ECX EDX EDI  scratch, unless a word says it keeps them
//   EBP        never used; the direction flag is always clear
// `parse` reports an empty token with the zero flag; `find`, `mfind` and
// `>number` report success with the carry flag clear.
//
// The member functions that lay the words are grouped by concern, one file
// each: machine.cpp, dictionary.cpp, interpreter.cpp, numbers.cpp,
// console.cpp, compiler.cpp, foreign.cpp, faults.cpp (reports and the way
// back after a fault), entry.cpp (entry points and start-up).  words.h lists
// the kernel words; kernel.cpp makes their catalogue and lays everything in
// order; arena.h is the layout they all address.
//
// The kernel is laid when the project is built, by the image generator
// (generator.cpp; map.cpp writes the map and listing beside the image), never
// at run time: this folder's code runs only there.  The laid region becomes
// data in the engine library, which engine/placement.cpp copies into the
// arena.  So the laid code reaches nothing outside the arena: it calls the
// platform through the service table, cells of the arena that placing fills.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include <xbyak/xbyak.h>

#include "arena.h"
#include "entry_points.h"
#include "reports.h"
#include "words.h"

namespace kernel {

using arena::Cell;

enum class Vocabulary { forth, macro };

// The forms the compiler lays, and that the words which patch laid code
// recognise.  A call or jump is its opcode and a rel32: the target minus the
// address just past the form.
namespace op {
constexpr uint8_t call = 0xE8;         // E8 rel32
constexpr uint8_t jump = 0xE9;         // E9 rel32
constexpr uint8_t ret = 0xC3;          // C3
constexpr int call_size = 5;           // the size of a call, and of a jump
constexpr int rel32_at = 1;            // where a call's rel32 starts
}  // namespace op

class Kernel : public Xbyak::CodeGenerator {
public:
    explicit Kernel(arena::Layout &arena);

    // Lays the whole kernel and links its two chains.
    void lay();

    // Addresses of the routines the exported stubs enter, in the order of
    // entry_points.h.
    using Entries = std::array<Cell, CALDERWICK_ENTRY_COUNT>;
    Entries entries() const;

    // What lies where in the laid kernel, for the generator's map and
    // listing: the offset from the arena's first byte and the size of every
    // text, header, word and routine, and the entries and named places
    // inside routines (size 0).  The map adds the variables and the arena's
    // regions.
    struct Place {
        enum Kind { text, header, word, routine, label, variable, region };
        Kind kind;
        std::string name;
        Cell offset, size;
    };
    const std::vector<Place> &places() const { return places_; }

    // The one-line reports of faults and limits, as reports.h lists them.
#define CALDERWICK_REPORT_NAME(name, text) name,
    enum Report { CALDERWICK_REPORTS(CALDERWICK_REPORT_NAME) report_count };
#undef CALDERWICK_REPORT_NAME

    // One row of the catalogue: a row of words.h.
    struct Word {
        const char *name;
        Vocabulary vocabulary;
        void (Kernel::*lay)();
        Xbyak::Label Kernel::*label;  // bound at the code after the header
        Cell placed_at;  // a variable's offset in the arena; 0 for a word
    };

private:
    // ---- registers by role ----
    const Xbyak::Reg32 &tos = eax;
    const Xbyak::Reg32 &dsp = esi;

    // ---- the arena ----
    arena::Layout &arena_;
    arena::Variables &vars_;
    Cell line_buffer_;       // the first byte of the line buffer
    Cell stack_empty_;       // the data stack's empty position
    Cell arena_base_;        // the arena's first byte
    Cell arena_end_;         // one past its last byte: the end of code space

    // Bytes kept free between the console line and the data stack, for the
    // scratch that words use below the stack pointer (`.` needs 36).  The
    // stack's floor is the line's end plus this room.
    static constexpr Cell stack_scratch = 64;
    static constexpr Cell floor_above(Cell line_end) { return line_end + stack_scratch; }
    // However deep the stack, a console line of kept_line bytes still fits,
    // so that a stack left just short of the last line's floor cannot shut
    // out every line after it (`reset` and `.` included): the floor never
    // lies below the one such a line needs.  refill stores a byte only with
    // 8 bytes more than the scratch room between it and the stack (the cell
    // it holds the byte in, and that cell's own room), so a line of n bytes
    // needs its floor n + 7 bytes above the line's start.
    static constexpr Cell kept_line = 80;
    Cell lowest_floor() const { return floor_above(line_buffer_ + kept_line + 7); }
    void raise_stack_floor();        // the floor above the line just read
    // How far past here a laying word writes: a created word's call and cell.
    static constexpr Cell laying_reach = op::call_size + 4;

    // A variable's cell as an operand: cell(&Variables::in_ptr).
    Xbyak::Address cell(Cell arena::Variables::*field) const;
    Cell address_of(Cell arena::Variables::*field) const;
    Xbyak::Address here_cell() const;
    Xbyak::Address base_cell() const;

    // ---- recurring instruction patterns ----
    void push_tos();                 // make room: the TOS goes to the stack
    void push_tos(uint32_t value);   // push an immediate
    void push_tos(const Xbyak::Label &address);  // push a routine's address
    void pop_tos();                  // lodsd
    void drop2();                    // two pops
    void comma_return();             // lays a return byte at here, through `1,`
    void save_machine();             // the TOS and the stack pointer, for the host

    // A call into the platform layer, through the operation's cell in the
    // service table.  The registers of the engine are saved around it and
    // the processor stack is aligned to 16 bytes at the call, as compiled C
    // and C++ may rely on.
    struct Arg {
        enum Kind { immediate, memory, reg } kind;
        uint32_t value;
        const Xbyak::Reg32 *r;
        static Arg imm(uint32_t v) { return {immediate, v, nullptr}; }
        static Arg at(Cell address) { return {memory, address, nullptr}; }
        static Arg of(const Xbyak::Reg32 &r) { return {reg, 0, &r}; }
    };
    const void *service(Service operation) const;  // its cell
    void enter_platform();           // save every general register
    void platform_call(const void *service, std::initializer_list<Arg> args);
    void leave_platform();           // restore them
    void call_service(const void *service, std::initializer_list<Arg> args);

    // A text laid among the kernel's data.
    struct Text {
        Cell address, length;    // the length leaves out a terminating zero
    };
    enum class Terminator { none, zero };
    Text lay_text(const char *text, Terminator terminator);

    // ---- laying driver ----
    // Each records what it laid in places_, named for the map.
    Cell offset_here() const { return arena::address(getCurr()) - arena_base_; }
    void lay_header(const Word &word);
    void lay_routine(const char *name, void (Kernel::*lay)(), const Xbyak::Label &entry);
    void place_label(const char *name, const Xbyak::Label &label);  // a place inside a routine
    void link_chains();

    // ---- the kernel words ----
    // lay_<routine> for every row of words.h, in its concern's file below.
#define CALDERWICK_WORD_ROUTINE(name, vocabulary, routine, ...) void lay_##routine();
    CALDERWICK_KERNEL_WORDS(CALDERWICK_WORD_ROUTINE, CALDERWICK_WORD_ROUTINE)
#undef CALDERWICK_WORD_ROUTINE

    // ---- dictionary (dictionary.cpp) ----
    void lay_var();
    void lay_kernel_variable(Cell word_at, Cell value);
    void lay_search();
    void compare_name_bytes(const Xbyak::Reg8 &scratch, Xbyak::Label &found,
                            Xbyak::Label &differs);
    void lay_open_header_guard();
    void lay_close_header_guard();
    void protect_header_guard(uint32_t protection);
    Cell header_guard_end() const { return arena_base_ + arena::header_guard_at + arena::header_guard_size; }

    // ---- outer interpreter and sources (interpreter.cpp) ----
    void lay_interpret();
    void unless_run_by_interpret(Xbyak::Label &otherwise);  // laid into bye
    void lay_refill();
    void read_console_line(Xbyak::Label &too_long);
    void drop_long_line();
    void next_string_line(Xbyak::Label &used_up);
    void leave_used_up_string();
    void lay_unknown_word();
    // The eval frame: the current source's three cells on the return stack,
    // source-end deepest and line-end on top.
    void push_source();
    void pop_source();
    // ( addr len ): EAX the string's end, ECX its start; to used_up when the
    // end lies at or before the start.
    void string_bounds(Xbyak::Label &used_up);
    void make_string_source();           // ( addr len -- ) after string_bounds

    // ---- numbers (numbers.cpp) ----
    // A base whose low byte is this takes every byte as its character code.
    static constexpr uint8_t character_base = 0xFF;
    // The bases the prefixes $ % & ' set, in that order: the prefix table's
    // values at start.
    static constexpr uint8_t prefix_bases[4] = {16, 2, 8, character_base};
    void lay_digit();

    // ---- console (console.cpp) ----
    void lay_read_key();
    void lay_flush_console();

    // ---- compiler (compiler.cpp) ----
    void lay_comma_of(int width);
    void lay_lit();
    void lay_does();
    void lay_dodoes();
    void end_of_string_in_definition(Xbyak::Label &otherwise);  // laid into refill
    void end_open_definition();          // laid into the way back after a fault, and at the input's end

    // ---- foreign functions (foreign.cpp) ----
    enum class Binding { library, function };   // what a binding word looks up
    void lay_bind(const void *service, Binding binding);
    enum class Cleanup { callee, caller };       // who removes a call's arguments
    void lay_foreign_call(Cleanup cleanup);
    void give_back_binding_copy();       // laid into the way back after a fault

    // ---- faults and limits (faults.cpp) ----
    void lay_report_texts();
    Cell report_address(Report report) const;
    Cell report_length(Report report) const;
    void type_report(Report report);    // prints the report; goes on
    void abandon_with(Report report);   // jumps: prints the report, resumes
    void lay_abandon();
    void resume_entry();                 // jumps: into the innermost entry's resume routine
    void restore_processor_state();      // inline, on the way back from a fault
    void keep_thread_pointers();         // inline, at an entry's first step: FS and GS as the host has them
    void restore_thread_pointers();      // inline: FS and GS as the entry found them
    void lay_underflow();
    void lay_fill_cushion();
    void lay_fault();
    void lay_arm_faults();
    void catch_interrupts(bool on);      // inline, on entry: a console session's or not
    void take_interrupt();               // inline, after a platform or foreign call
    void lay_stack_check();              // inline, between tokens
    // Why a rescue frame's resume routine is entered: its ECX.  The routines
    // test for `left` with jecxz.
    enum class Resume : uint32_t { left = 0, fault = 1 };
    void set_resume_reason(Resume reason);
    void lay_restore_bootstrap();

    // ---- entry points and start-up (entry.cpp) ----
    void lay_end_session();
    void lay_boot();
    void lay_attach();
    void lay_init();
    void lay_interpreter();
    void lay_host_eval();
    // An entry's rescue frame: below the outer entry's rescue-resume and
    // rescue-rp, the cushion, room for the stack pointer a word moved up
    // before it faulted, every cell a return into the underflow report.
    static constexpr Cell cushion_size = 2048;
    void forget_left_frames();           // inline, on entry
    void push_rescue_frame(const Xbyak::Label &resume);
    void pop_rescue_frame();

    // ---- routines, by name ----
    // <routine>_ for every word of words.h whose code follows its header.
#define CALDERWICK_WORD_LABEL(name, vocabulary, routine, effect) Xbyak::Label routine##_;
#define CALDERWICK_NO_LABEL(...)
    CALDERWICK_KERNEL_WORDS(CALDERWICK_WORD_LABEL, CALDERWICK_NO_LABEL)
#undef CALDERWICK_WORD_LABEL
#undef CALDERWICK_NO_LABEL
    Xbyak::Label var_, lit_, does_, dodoes_;                       // run times
    Xbyak::Label interpret_, refill_, unknown_word_, digit_, read_key_, flush_console_;
    Xbyak::Label boot_, end_session_, attach_, init_, interpreter_;
    Xbyak::Label search_, open_header_guard_, close_header_guard_;
    Xbyak::Label cmove_copy_, create_copy_;  // string moves: their ESI is no stack pointer
    Xbyak::Label abandon_, fault_, arm_faults_, restore_bootstrap_, host_eval_;
    Xbyak::Label underflow_, fill_cushion_;
    Xbyak::Label host_string_done_;      // where `refill` ends a host's string
    Xbyak::Label interrupted_;           // abandons with the report "interrupted"
    Xbyak::Label line_interrupted_;      // drops the console line being typed

    Xbyak::Label landing_pad_;           // where a word that leaves `interpret` lands
    // Under the landing pad, the cells a word that pops more returns into:
    // each the address of the underflow report, so that a string given to
    // `eval` is not left for its eval frame's cells, which hold addresses of
    // the string, to be run as code.
    static constexpr int underflow_catchers = 4;
    Xbyak::Label interpret_called_;      // return address of a word `interpret` runs
    Xbyak::Label compiler_refilled_;     // return address of the compiler loop's refill

    // texts laid in the kernel region
    Text zt_make_text_ = {}, zt_free_text_ = {}, title_text_ = {};
    Text reports_[report_count] = {};

    static const Word catalogue[];
    static const size_t catalogue_size;
    std::vector<Cell> header_of_;    // header address of each catalogue row
    std::vector<Place> places_;
};

}  // namespace kernel
