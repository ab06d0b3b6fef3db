// The arena: the one block of memory that holds everything the engine has
// except the return stack.  This table is the whole layout: every region's
// offset and size, and every variable's cell.
//
//   kernel      its code pages: the native code, headers and texts of the
//               kernel, read-only once placed; its data page: the variables
//               and the words `h0` and `base`, whose data fields are the
//               cells of here and the number base; then the stack guard, a
//               page never accessible, and the run-off, which holds nothing
//   bootstrap   the start-up source, byte for byte
//   line/stack  the console line fills upward from the start, the data stack
//               grows downward from the end (its empty position)
//   margin      what more pops than pushes run into
//   headers     dictionary headers made at run time; the first page is the
//               header guard, read-only but while `(create)` writes into it
//   code        compiled code and data; ends where the arena ends
//
// A program may give itself room beyond the arena (lib/standard.fs maps a
// region and moves here and header-ptr into it): the room's cells below tell
// the engine where it lies, so that its code faults, its code space runs full
// and Ctrl+C stops it as in the arena.
//
// The arena starts and ends on page boundaries, and one page after its end is
// never accessible either.  Everything else is readable, writable and
// executable, but for the kernel's code pages and the header guard, which are
// readable and executable: a wild write into the kernel faults before it
// changes an instruction.
//
// The data stack pushed past its room inside one word's run is stopped by
// the processor before it writes anything that matters: it runs down over
// the bootstrap text and the run-off into the stack guard, and the fault path
// copies the text back from the library's own copy.  (The run-off is what is
// left of the page below the bootstrap text, which starts where it does so
// that the end of the arena falls on a page boundary.)  Popped past the
// margin, the stack's first write lands in the header guard and faults, before
// any header is changed.  Writes there that are not the stack's own (a
// program editing a header on purpose) are let through, one instruction at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "services.h"

namespace arena {

using Cell = uint32_t;

constexpr Cell page = 4096;

// The processor's cache line.  A store into a line whose instructions it is
// running, or has just run, clears its pipeline: no cell that the engine
// writes shares a line with code that runs.
constexpr Cell line = 64;

// Region sizes.  The kernel's size is chosen so that the arena's end falls on
// a page boundary: the line buffer then lies 3,072 bytes into a page, and the
// bootstrap text (2,415 bytes) 657 bytes into the page after the stack guard.
constexpr Cell kernel_code_size = 2 * page;   // code, headers and texts
constexpr Cell kernel_data_size = page;       // variables, `h0` and `base`
constexpr Cell stack_guard_size = page;
constexpr Cell run_off_size = 657;
constexpr Cell kernel_size = kernel_code_size + kernel_data_size + stack_guard_size + run_off_size;
constexpr Cell bootstrap_size = 2415;
constexpr Cell line_and_stack_size = 3072;
constexpr Cell margin_size = 2048;
constexpr Cell header_space_size = 131072;
constexpr Cell header_guard_size = page;
constexpr Cell code_space_size = 262144;

// Region offsets from the arena's first byte.
constexpr Cell kernel_at = 0;
constexpr Cell kernel_code_at = kernel_at;
constexpr Cell kernel_data_at = kernel_code_at + kernel_code_size;
constexpr Cell stack_guard_at = kernel_data_at + kernel_data_size;
constexpr Cell run_off_at = stack_guard_at + stack_guard_size;
constexpr Cell bootstrap_at = kernel_at + kernel_size;
constexpr Cell line_buffer_at = bootstrap_at + bootstrap_size;
constexpr Cell stack_empty_at = line_buffer_at + line_and_stack_size;
constexpr Cell margin_at = stack_empty_at;
constexpr Cell header_space_at = margin_at + margin_size;
constexpr Cell header_guard_at = header_space_at;
constexpr Cell code_space_at = header_space_at + header_space_size;
constexpr Cell size = code_space_at + code_space_size;

static_assert(line_buffer_at % 16 == 0, "the line buffer starts aligned");
static_assert(stack_empty_at - line_buffer_at == 3072, "the empty position is 3,072 bytes up");
static_assert(header_space_at - line_buffer_at == 5120, "header space is 5,120 bytes up");
static_assert(size - line_buffer_at == 398336, "398,336 bytes from the line buffer on");
static_assert(run_off_at + run_off_size == bootstrap_at, "the run-off fills the rest of the kernel");
static_assert(stack_guard_at % page == 0 && header_guard_at % page == 0 && size % page == 0,
              "the guards and the end lie on page boundaries");
static_assert(kernel_code_at % page == 0 && kernel_data_at % page == 0,
              "the kernel's code and its data are protected apart, a page at a time");

// The underflow margin's last bytes count as underflow: with the stack
// pointer at most this far short of header space, words that touch up to five
// items (`2swap` touches four) still write only margin cells.  A stack
// pointer past that, up to the end of the arena, is a stack popped past its
// end.
constexpr Cell margin_reserve = 16;
constexpr Cell pop_limit_at = header_space_at - margin_reserve;
// How far from the data stack pointer a word reaches the stack's cells: an
// access that near a stack pointer popped past its end is the stack's own.
constexpr Cell stack_reach = margin_reserve;

// The variables without a word of their own, in the first bytes of the
// kernel's data page.  (`h0` and `base` keep their cells in their words' data
// fields, after them.)
struct Variables {
    Cell header_ptr;     // next free byte of header space
    Cell laid_raw;       // -1: bytes were laid last; 0: `compile` laid a call
    Cell source_end;     // one past the string under evaluation; 0: the console
    Cell in_ptr;         // the parse position in the current line
    Cell line_end;       // the end of the current line
    uint8_t prefix_table[4];  // bases of the prefixes $ % & '
    Cell current;        // the head cell that new headers join
    Cell forth_head;     // newest header of the forth vocabulary
    Cell macro_head;     // newest header of the macro vocabulary
    Cell stdin_handle;
    Cell stdout_handle;
    Cell char_cell;      // the byte that `emit` and `key` pass
    Cell io_count;       // byte count of each console transfer
    Cell saved_tos;      // the TOS between host calls
    Cell saved_sp;       // the data stack pointer between host calls
    Cell fn_cell;        // the function variable while `invoke` runs
    Cell ffi_tmp;        // a handle or address on its way; `cinvoke`'s byte count
    Cell session_rp;     // where the running console session's `interpret`
                         // keeps its return address; 0 outside a session
    Cell input_ended;    // -1 once the console input has ended
    Cell rescue_rp;      // the innermost entry's rescue frame; 0 outside
    Cell stack_floor;    // the data stack may not grow below this: the end
                         // of the console line, and room for scratch
    Cell binding_here;   // here before a binding word's name copy, while
                         // the copy exists; 0 otherwise
    Cell definition_open;  // -1 from `]` until `;` ends the definition;
                           // a fault then ends it with a return byte
    Cell old_protect;    // what each change of the header guard's protection
                         // hands back
    Cell interrupted;    // 1: the user interrupted a platform call or a
                         // foreign function, taken once it returns
    Cell bootstrap_copy; // the library's own copy of the bootstrap text
    Cell services[service_count];  // the platform's operations, in the order
                                   // of services.h
    // (bootstrap_copy and services are filled when the kernel is placed)
    Cell guarded_below;  // `(create)` opens the header guard for a header
                         // that starts below this: the guard's end, or the
                         // start of header space while start-up holds the
                         // guard open
    Cell rescue_resume;  // the innermost entry's resume routine
    // The processor state a fault puts back, as the innermost entry found it.
    Cell entry_fpu_control;  // the x87 control word
    Cell entry_mxcsr;        // the SSE control and status
    Cell entry_fs;           // the thread pointers: the C library's is one
    Cell entry_gs;           // of the two
    // The floating-point result of the newest foreign function that left
    // one on the x87 stack, as a double: low cell, then high cell.
    Cell float_result;
    Cell float_result_high;
    // Room beyond the arena: a region a program maps and hands the engine
    // (lib/standard.fs does).  Code laid in [room_at, code_end) is the
    // engine's own, as the arena's is: its faults are reported the same way
    // and Ctrl+C stops it.  Code space ends at code_end, where a page that
    // nothing may touch begins: laying into it is `code space full`.  Header
    // space ends at headers_end: `(create)` refuses a header past it.  At
    // start the room is empty and both ends are the arena's.
    Cell room_at;
    Cell code_end;
    Cell headers_end;
    Cell bytes_read;     // console bytes read so far: after a fault, the sign
                         // that the session has moved on (CatchFaults)
};
constexpr Cell variables_at = kernel_data_at;

// Programs find float-result from the forth vocabulary's head cell, whose
// address `last` gives while new headers join that vocabulary: docs/words.md
// gives it as `last 144 +`.
constexpr Cell float_result_past_forth_head = 144;
static_assert(offsetof(Variables, float_result) - offsetof(Variables, forth_head) ==
                  float_result_past_forth_head,
              "float-result lies where docs/words.md says");

// The room's cells the same way: room-at, code-end and headers-end are the
// three cells from `last 152 +` on.  The platform reads the first two
// together (PassedWrites::room).
constexpr Cell room_past_forth_head = 152;
static_assert(offsetof(Variables, room_at) - offsetof(Variables, forth_head) == room_past_forth_head &&
                  offsetof(Variables, code_end) == offsetof(Variables, room_at) + 4 &&
                  offsetof(Variables, headers_end) == offsetof(Variables, code_end) + 4,
              "the room's cells lie where docs/words.md says");

// `h0` and `base` are laid as created words are, a call of (var) and the
// cell: code and a cell that the laying words store into on every use.  Each
// has a line of its own after the variables, which nothing else runs and
// no other store reaches.  The variables may grow by any number of cells
// that leaves the two lines in the data page.
constexpr Cell lines_from(Cell offset) { return (offset + line - 1) / line * line; }
constexpr Cell h0_word_at = lines_from(variables_at + sizeof(Variables));
constexpr Cell base_word_at = h0_word_at + line;
constexpr Cell var_call_size = 5;   // the call of (var) in front of the cell
constexpr Cell h0_cell_at = h0_word_at + var_call_size;
constexpr Cell base_cell_at = base_word_at + var_call_size;
static_assert(variables_at % line == 0, "the variables start a line");
static_assert(base_word_at + line <= kernel_data_at + kernel_data_size,
              "the variables, h0 and base fit in the kernel's data page");

// A dictionary header, packed, in the kernel region or in header space:
//   +0 link | +4 xt | +8 count | +9 name
// link is the next older header of its chain (0 ends the chain), xt the
// address of the word's code, count the name's length in bytes.
namespace header {
constexpr Cell link = 0;
constexpr Cell xt = 4;
constexpr Cell count = 8;
constexpr Cell name = 9;
}  // namespace header

// The arena as the kernel lays into it.
struct Layout {
    uint8_t *base;       // the arena's first byte
    Variables *vars;
};

// Maps the arena and returns its first byte, or null when no room is left
// for it in the lower half of the address space.
uint8_t *map();

// A pointer as the 32-bit address a cell holds.
inline Cell address(const void *p) { return static_cast<Cell>(reinterpret_cast<uintptr_t>(p)); }

template <typename T = uint8_t>
inline T *at(const Layout &a, Cell offset) { return reinterpret_cast<T *>(a.base + offset); }

}  // namespace arena
