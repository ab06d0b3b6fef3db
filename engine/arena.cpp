// Maps the arena once, when the library is loaded.
#include "arena.h"

#include <cstdlib>

#include "platform.h"

namespace arena {

namespace {
constexpr Cell page = 4096;
constexpr Cell pages = (size + page - 1) / page * page;
}  // namespace

// The arena's end is placed on a page boundary with one page reserved and
// never committed after it, so that anything laid past the end of code space
// faults rather than landing in foreign memory.
Layout map() {
    void *range = VirtualAlloc(nullptr, pages + page, MEM_RESERVE, PAGE_NOACCESS);
    if (!range || !VirtualAlloc(range, pages, MEM_COMMIT, PAGE_EXECUTE_READWRITE)) std::abort();
    Layout layout{};
    layout.base = static_cast<uint8_t *>(range) + (pages - size);
    layout.vars = at<Variables>(layout, variables_at);
    return layout;
}

}  // namespace arena
