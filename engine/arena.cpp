// Maps the arena, once, when the kernel is placed.
#include "arena.h"

#include "platform.h"

namespace arena {

// Every address in the arena is a positive cell: programs compare and divide
// addresses as signed numbers (`align` takes here mod 4), so the arena is
// placed in the lower half of the address space, at the first free place of
// a few tried in turn.
static void *reserve(Cell bytes) {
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
bool commit(uint8_t *base, Cell from, Cell to, DWORD protect) {
    return VirtualAlloc(base + from, to - from, MEM_COMMIT, protect) != nullptr;
}
}  // namespace

// The stack guard and one page after the arena are reserved and never
// committed: the data stack pushed past its room faults before it reaches the
// kernel, and anything laid past the end of code space faults rather than
// landing in foreign memory.  The header guard is committed read-only, and
// the platform lets through the writes into it that are not the data stack's.
// The kernel's code pages are committed writable for placing to copy the
// image in; placing then makes them read-only.
uint8_t *map() {
    uint8_t *base = static_cast<uint8_t *>(reserve(size + page));
    if (!base || !commit(base, kernel_at, stack_guard_at, PAGE_EXECUTE_READWRITE) ||
        !commit(base, run_off_at, header_guard_at, PAGE_EXECUTE_READWRITE) ||
        !commit(base, header_guard_at, header_guard_at + header_guard_size, PAGE_EXECUTE_READ) ||
        !commit(base, header_guard_at + header_guard_size, size, PAGE_EXECUTE_READWRITE))
        return nullptr;
    const PassedWrites header_edits = {address(base) + header_guard_at, header_guard_size,
                                       address(base), address(base) + size,
                                       address(base) + pop_limit_at + 1, address(base) + size,
                                       stack_reach,
                                       reinterpret_cast<const DWORD *>(
                                           base + variables_at + offsetof(Variables, room_at))};
    PassWrites(&header_edits);
    return base;
}

}  // namespace arena
