// The kernel image: the kernel region as the generator laid it for an arena
// at address 0, and what placing it needs.  Made when the project is built
// (kernel/generator.cpp writes the definitions); placement.cpp puts it in place.
#pragma once

#include <cstdint>

#include "arena.h"
#include "entry_points.h"

namespace image {

using arena::Cell;

// The first `code_size` bytes of the kernel's code pages and the first
// `data_size` bytes of its data page; the rest of them start as zero.
extern const uint8_t code[], data[];
extern const Cell code_size, data_size;

// The offsets from the arena's first byte of the cells that move with it.  A cell of `added`
// holds an arena address as its offset from the arena's first byte, and
// placing adds the base; a cell of `subtracted` holds the negative of one
// (the displacement of an operand such as [edx - address]), and placing
// subtracts the base.
extern const uint16_t added[], subtracted[];
extern const Cell added_count, subtracted_count;

// The offsets of the routines the entry stubs enter, in the order of
// entry_points.h.
extern const Cell entries[CALDERWICK_ENTRY_COUNT];

static_assert(arena::kernel_data_at + arena::kernel_data_size <= 0x10000,
              "a relocation's offset fits 16 bits");

}  // namespace image
