// The map and the listing of the laid kernel, which the generator writes
// beside the image: what lies where, for a reader and for bench/profile.py.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel.h"

namespace kernel_map {

using arena::Cell;
using Places = std::vector<kernel::Kernel::Place>;

// One line for every place the laying recorded and every variable of the
// data page, in the order of their offsets, under a line that says how full
// the code pages and the data page are.
std::string map(const Places &places);

// The code of every word and routine disassembled by `objdump` (its path),
// the texts and headers between them as data, with the map's names for
// every call and jump target and every arena address a cell holds.
// `image` is the laid range at base 0; `added` lists the cells that hold an
// arena address, `subtracted` those that hold the negative of one.
std::string listing(const Places &places, const std::vector<uint8_t> &image,
                    const std::vector<uint16_t> &added, const std::vector<uint16_t> &subtracted,
                    const std::string &objdump);

}  // namespace kernel_map
