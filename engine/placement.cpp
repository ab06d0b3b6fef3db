// Placing the kernel: the arena is mapped, the kernel image and the bootstrap
// text are copied in, the image's arena addresses are moved to the arena's
// base, the service table is filled with this platform's operations, the
// kernel's code pages are made read-only, and the entry table is pointed at
// the kernel's routines.
//
// It runs on the first call of any entry point (the first-call stubs of
// entry_stubs.S call it), not when the library is loaded: the library's
// load-time entry, where the platform has one, does nothing, and whichever
// entry point comes first, `calderwick_eval` included, finds the arena in
// place.  No heap and no language runtime: what runs here is a few loops
// and the platform's own calls.
#include "arena.h"
#include "image.h"
#include "platform.h"
#include "services.h"

extern "C" {
// The bootstrap text, embedded byte for byte from bootstrap/bootstrap.fs:
// arena::bootstrap_size bytes, which embed.S checks as it assembles.
extern const uint8_t calderwick_bootstrap_text[];
// Where the exported stubs go; entry_stubs.S holds it.
extern const void *calderwick_entry_table[CALDERWICK_ENTRY_COUNT];
void calderwick_place();
}

namespace {

using arena::Cell;

// A cell at a time (a fixed-size copy the compiler makes one load and one
// store, never a library call), then the last bytes.
void copy(uint8_t *to, const uint8_t *from, Cell count) {
    Cell i = 0;
    for (; i + 4 <= count; i += 4) __builtin_memcpy(to + i, from + i, 4);
    for (; i < count; ++i) to[i] = from[i];
}

Cell &cell_at(uint8_t *address) { return *reinterpret_cast<Cell *>(address); }

// Without its arena the engine cannot run at all, and no entry point has a
// way to say so: the process ends, with a line on standard error.
[[noreturn]] void no_arena() {
    static const char text[] = "calderwick: no room for the arena in the lower half of memory\n";
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, nullptr);
    ExitProcess(1);
    for (;;) {
    }
}

}  // namespace

// Called by the first-call stub with the processor stack aligned to 16 bytes.
void calderwick_place() {
    uint8_t *const base = arena::map();
    if (!base) no_arena();
    copy(base + arena::kernel_code_at, image::code, image::code_size);
    copy(base + arena::kernel_data_at, image::data, image::data_size);
    copy(base + arena::bootstrap_at, calderwick_bootstrap_text, arena::bootstrap_size);

    const Cell at = arena::address(base);
    for (Cell i = 0; i < image::added_count; ++i) cell_at(base + image::added[i]) += at;
    for (Cell i = 0; i < image::subtracted_count; ++i) cell_at(base + image::subtracted[i]) -= at;

    arena::Variables &vars = *reinterpret_cast<arena::Variables *>(base + arena::variables_at);
    vars.bootstrap_copy = arena::address(calderwick_bootstrap_text);
    Cell *slot = vars.services;
#define CALDERWICK_FILL_SLOT(name) *slot++ = arena::address(reinterpret_cast<const void *>(&name));
    CALDERWICK_SERVICES(CALDERWICK_FILL_SLOT)
#undef CALDERWICK_FILL_SLOT

    // Nothing writes the kernel's code from here on; a store there is a
    // program's mistake, reported as a fault.  (Should the platform refuse,
    // the kernel runs as well on writable pages.)
    DWORD before;
    VirtualProtect(base + arena::kernel_code_at, arena::kernel_code_size, PAGE_EXECUTE_READ, &before);

    for (Cell i = 0; i < CALDERWICK_ENTRY_COUNT; ++i)
        calderwick_entry_table[i] = base + image::entries[i];
}
