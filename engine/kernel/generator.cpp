// The kernel image generator, run on the build machine when the project is
// built.  It runs the kernel's own laying code three times, into pretend
// arenas at three different bases, and compares the kernel's code pages:
//
//   - a cell that differs between the first two layings by exactly the
//     distance between their bases holds an arena address, and goes on the
//     relocation list; any other difference stops the build (laid code that
//     reaches outside the arena could not be placed anywhere else);
//   - the first laying with the base taken out of every listed cell is the
//     image, and the image placed at the third base must give the third
//     laying byte for byte.
//
// Each laying runs in a process of its own (the generator started again), so
// that an address outside the arena laid by mistake (a string or a function
// of the generator's own) differs between the layings too, wherever the
// system places a program at random, and stops the build like any other
// difference.
//
// It writes the image as a C++ source (definitions of image.h): the bytes of
// the kernel's code pages and of its data page, the relocation list and the
// offsets of the routines the entry stubs enter.  Beside it, for readers, the
// map of the laid kernel and its listing, disassembled by objdump (map.h).
//
//   generator IMAGE.cpp MAP LISTING OBJDUMP
//   generator --lay N      (one laying, at the N-th base, to standard output)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel.h"
#include "map.h"

namespace {

using arena::Cell;
using Bytes = std::vector<uint8_t>;

// Bases in the lower half, on page boundaries as the arena's is, far apart,
// with distances of three non-zero bytes.
constexpr Cell bases[3] = {0x10000000, 0x2a5a5000, 0x47b3c000};

// The kernel's code pages and its data page, which laying fills.
constexpr Cell laid_at = arena::kernel_code_at;
constexpr Cell laid_size = arena::kernel_code_size + arena::kernel_data_size;
static_assert(laid_at == 0 && arena::kernel_data_at == laid_at + arena::kernel_code_size,
              "one laid range, from the arena's first byte: its offsets are the arena's");

struct Laying {
    Bytes region;   // the laid range
    kernel::Kernel::Entries entries;
    kernel_map::Places places;
};

// Lays the kernel as though the arena began at `base`.  Laying writes only
// into the laid range, so only it is mapped.
Laying lay_at(Cell base) {
    const Cell length = laid_size;
    void *pages = mmap(reinterpret_cast<void *>(static_cast<uintptr_t>(base)), length,
                       PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                       -1, 0);
    if (pages != reinterpret_cast<void *>(static_cast<uintptr_t>(base)))
        throw std::runtime_error("the pretend arena at " + std::to_string(base) + " is taken");
    arena::Layout layout{};
    layout.base = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(base));
    layout.vars = arena::at<arena::Variables>(layout, arena::variables_at);
    Laying laying;
    {
        kernel::Kernel kernel(layout);
        kernel.lay();
        if (kernel.hasUndefinedLabel())
            throw std::runtime_error("a label of the kernel is used but never bound");
        laying.entries = kernel.entries();
        laying.places = kernel.places();
    }
    laying.region.assign(layout.base + laid_at, layout.base + laid_at + laid_size);
    munmap(pages, length);
    return laying;
}

// This program's file, quoted for the shell.
std::string this_program() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof path))
        throw std::runtime_error("cannot find the generator's own file");
    std::string quoted = "'";
    for (char c : std::string(path, static_cast<size_t>(length)))
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The laying at the i-th base, made by the generator started again.
Laying lay_in_own_process(int i) {
    const std::string command = this_program() + " --lay " + std::to_string(i);
    FILE *child = popen(command.c_str(), "r");
    if (!child) throw std::runtime_error("cannot start " + command);
    Laying laying;
    laying.region.resize(laid_size);
    const bool whole = std::fread(laying.region.data(), 1, laying.region.size(), child) ==
                           laying.region.size() &&
                       std::fread(laying.entries.data(), sizeof(Cell), laying.entries.size(),
                                  child) == laying.entries.size();
    // Then the places, one a line: kind, offset, size, name.
    char line[256];
    while (std::fgets(line, sizeof line, child)) {
        int kind, used = 0;
        Cell offset, size;
        if (std::sscanf(line, "%d %u %u %n", &kind, &offset, &size, &used) != 3 || !used) break;
        std::string name = line + used;
        if (!name.empty() && name.back() == '\n') name.pop_back();
        laying.places.push_back({static_cast<kernel::Kernel::Place::Kind>(kind), name, offset, size});
    }
    if (pclose(child) != 0 || !whole)
        throw std::runtime_error("the laying at base " + std::to_string(bases[i]) + " failed");
    return laying;
}

void write_laying(const Laying &laying) {
    bool whole = std::fwrite(laying.region.data(), 1, laying.region.size(), stdout) ==
                     laying.region.size() &&
                 std::fwrite(laying.entries.data(), sizeof(Cell), laying.entries.size(), stdout) ==
                     laying.entries.size();
    for (const auto &p : laying.places)
        whole = whole && std::printf("%d %u %u %s\n", p.kind, p.offset, p.size, p.name.c_str()) > 0;
    if (!whole || std::fflush(stdout) != 0) throw std::runtime_error("cannot hand the laying over");
}

Cell cell_at(const Bytes &bytes, size_t offset) {
    Cell value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

void put_cell(Bytes &bytes, size_t offset, Cell value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// The cells of the first laying that move with the arena: those that hold
// an arena address, and those that hold one's negative (the displacement of
// an operand such as [edx - address]).
struct Relocations {
    std::vector<uint16_t> added, subtracted;
};

Relocations relocations(const Bytes &first, const Bytes &second) {
    const Cell distance = bases[1] - bases[0];
    Relocations list;
    auto inside = [](Cell offset, size_t at) {
        if (offset > arena::size)
            throw std::runtime_error("the cell at offset " + std::to_string(at) +
                                     " moves with the arena but points outside it");
    };
    for (size_t at = 0; at < first.size();) {
        const Cell moved = at + 4 <= first.size() ? cell_at(second, at) - cell_at(first, at) : 0;
        if (moved == distance) {
            inside(cell_at(first, at) - bases[0], at);
            list.added.push_back(static_cast<uint16_t>(at));
            at += 4;
        } else if (moved == -distance) {
            inside(-cell_at(first, at) - bases[0], at);
            list.subtracted.push_back(static_cast<uint16_t>(at));
            at += 4;
        } else if (first[at] != second[at]) {
            throw std::runtime_error("the layings differ by more than arena addresses at offset " +
                                     std::to_string(at) +
                                     " (an address outside the arena, or a call or jump to one?)");
        } else {
            ++at;
        }
    }
    return list;
}

// The laying as placed at `base`, from the one placed at `from`.
Bytes moved_to(Bytes laid, const Relocations &list, Cell from, Cell base) {
    for (uint16_t at : list.added) put_cell(laid, at, cell_at(laid, at) - from + base);
    for (uint16_t at : list.subtracted) put_cell(laid, at, cell_at(laid, at) + from - base);
    return laid;
}

std::string cells(const std::vector<uint16_t> &list) {
    std::string s;
    char number[16];
    for (size_t i = 0; i < list.size(); ++i) {
        std::snprintf(number, sizeof number, "%s%u,", i % 12 ? " " : "\n    ", list[i]);
        s += number;
    }
    return s;
}

// The definitions of one range of the image: its bytes up to the last that is
// not zero.
std::string range_source(const char *name, const Bytes &image, Cell from, Cell size) {
    Cell used = size;
    while (used > 0 && image[from + used - 1] == 0) --used;
    std::string s = std::string("const uint8_t ") + name + "[] = {";
    char number[16];
    for (Cell i = 0; i < used; ++i) {
        std::snprintf(number, sizeof number, "%s0x%02x,", i % 16 ? " " : "\n    ", image[from + i]);
        s += number;
    }
    // An empty range still needs one element to be an array.
    s += std::string(used ? "" : "0") + "\n};\nconst Cell " + name + "_size = " +
         std::to_string(used) + ";\n\n";
    return s;
}

std::string image_source(const Bytes &image, const Relocations &list,
                         const kernel::Kernel::Entries &entries) {
    std::string s =
        "// The kernel image, made by the generator from the kernel's laying code.\n"
        "#include \"image.h\"\n\nnamespace image {\n\n";
    s += range_source("code", image, arena::kernel_code_at - laid_at, arena::kernel_code_size);
    s += range_source("data", image, arena::kernel_data_at - laid_at, arena::kernel_data_size);
    // An empty list still needs one element to be an array.
    s += "const uint16_t added[] = {" + cells(list.added) + "0};\n";
    s += "const Cell added_count = " + std::to_string(list.added.size()) + ";\n";
    s += "const uint16_t subtracted[] = {" + cells(list.subtracted) + "0};\n";
    s += "const Cell subtracted_count = " + std::to_string(list.subtracted.size()) + ";\n\n";
    s += "const Cell entries[CALDERWICK_ENTRY_COUNT] = {";
    for (Cell entry : entries) s += std::to_string(entry - bases[0]) + ", ";
    s += "};\n\n}  // namespace image\n";
    return s;
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char **argv) {
    const bool one_laying = argc == 3 && std::strcmp(argv[1], "--lay") == 0;
    if (argc != 5 && !one_laying) {
        std::fprintf(stderr, "usage: %s IMAGE.cpp MAP LISTING OBJDUMP\n", argv[0]);
        return 2;
    }
    try {
        if (one_laying) {
            const int i = std::atoi(argv[2]);
            if (i < 0 || i >= 3) throw std::runtime_error("no such base");
            write_laying(lay_at(bases[i]));
            return 0;
        }
        Laying layings[3];
        for (int i = 0; i < 3; ++i) layings[i] = lay_in_own_process(i);
        const Relocations list = relocations(layings[0].region, layings[1].region);
        const Bytes image = moved_to(layings[0].region, list, bases[0], 0);
        for (int i = 0; i < 3; ++i)
            if (moved_to(image, list, 0, bases[i]) != layings[i].region)
                throw std::runtime_error("the relocation list does not explain the layings");
        write_file(argv[1], image_source(image, list, layings[0].entries));
        write_file(argv[2], kernel_map::map(layings[0].places));
        write_file(argv[3], kernel_map::listing(layings[0].places, image, list.added,
                                                list.subtracted, argv[4]));
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "kernel image generator: %s\n", failure.what());
        return 1;
    }
    return 0;
}
