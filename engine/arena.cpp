// Maps the arena once, when the library is loaded.
#include "arena.h"

#include <cstdlib>

#include "platform.h"

namespace arena {

// Every address in the arena is a positive cell: programs compare and divide
// addresses as signed numbers (`align` takes here mod 4), so the arena is
// placed in the lower half of the address space, at the first free place of
// a few tried in turn.
void *reserve(Cell bytes) {
    constexpr Cell step = 0x01000000, first = 0x20000000, limit = 0x80000000;
    for (Cell at = first; at + bytes <= limit; at += step)
        if (void *range = VirtualAlloc(reinterpret_cast<void *>(at), bytes, MEM_RESERVE, PAGE_NOACCESS))
            return range;
    for (Cell at = first - step; at >= step; at -= step)
        if (void *range = VirtualAlloc(reinterpret_cast<void *>(at), bytes, MEM_RESERVE, PAGE_NOACCESS))
            return range;
    return nullptr;
}

namespace {
bool commit(uint8_t *base, Cell from, Cell to) {
    return VirtualAlloc(base + from, to - from, MEM_COMMIT, PAGE_EXECUTE_READWRITE) != nullptr;
}
}  // namespace

// The stack guard and one page after the arena are reserved and never
// committed: the data stack pushed past its room faults before it reaches the
// kernel, and anything laid past the end of code space faults rather than
// landing in foreign memory.
Layout map() {
    uint8_t *base = static_cast<uint8_t *>(reserve(size + page));
    if (!base || !commit(base, kernel_at, stack_guard_at) || !commit(base, run_off_at, size))
        std::abort();
    Layout layout{};
    layout.base = base;
    layout.vars = at<Variables>(layout, variables_at);
    return layout;
}

}  // namespace arena
