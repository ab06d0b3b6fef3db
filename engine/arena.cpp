// Maps the arena once, when the library is loaded.
#include "arena.h"

#include <cstdlib>

#include "platform.h"

namespace arena {

namespace {
constexpr Cell page = 4096;
constexpr Cell pages = (size + page - 1) / page * page;
}  // namespace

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

// The arena's end is placed on a page boundary with one page reserved and
// never committed after it, so that anything laid past the end of code space
// faults rather than landing in foreign memory.
Layout map() {
    void *range = reserve(pages + page);
    if (!range || !VirtualAlloc(range, pages, MEM_COMMIT, PAGE_EXECUTE_READWRITE)) std::abort();
    Layout layout{};
    layout.base = static_cast<uint8_t *>(range) + (pages - size);
    layout.vars = at<Variables>(layout, variables_at);
    return layout;
}

}  // namespace arena
