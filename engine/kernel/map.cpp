// The map and the listing of the laid kernel.
#include "map.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace kernel_map {

namespace {

using Place = kernel::Kernel::Place;

// The variables of the data page, in arena.h's order.  The map names each
// by its field, written as the design writes it (header-ptr); the check
// below stops the build when a field is added to arena.h and not here.
struct Variable {
    const char *field;
    // The offset counts from the start of arena::Variables; everything() adds variables_at to make
    // it an arena offset.
    Cell offset, size;
};
#define CALDERWICK_VARIABLE(field) \
    {#field, offsetof(arena::Variables, field), sizeof(arena::Variables::field)}
constexpr Variable variables[] = {
    CALDERWICK_VARIABLE(header_ptr),      CALDERWICK_VARIABLE(laid_raw),
    CALDERWICK_VARIABLE(source_end),      CALDERWICK_VARIABLE(in_ptr),
    CALDERWICK_VARIABLE(line_end),        CALDERWICK_VARIABLE(prefix_table),
    CALDERWICK_VARIABLE(current),         CALDERWICK_VARIABLE(forth_head),
    CALDERWICK_VARIABLE(macro_head),      CALDERWICK_VARIABLE(stdin_handle),
    CALDERWICK_VARIABLE(stdout_handle),   CALDERWICK_VARIABLE(char_cell),
    CALDERWICK_VARIABLE(io_count),        CALDERWICK_VARIABLE(saved_tos),
    CALDERWICK_VARIABLE(saved_sp),        CALDERWICK_VARIABLE(fn_cell),
    CALDERWICK_VARIABLE(ffi_tmp),         CALDERWICK_VARIABLE(session_rp),
    CALDERWICK_VARIABLE(input_ended),     CALDERWICK_VARIABLE(rescue_rp),
    CALDERWICK_VARIABLE(stack_floor),     CALDERWICK_VARIABLE(binding_here),
    CALDERWICK_VARIABLE(definition_open), CALDERWICK_VARIABLE(old_protect),
    CALDERWICK_VARIABLE(interrupted),     CALDERWICK_VARIABLE(bootstrap_copy),
    CALDERWICK_VARIABLE(services),        CALDERWICK_VARIABLE(guarded_below),
    CALDERWICK_VARIABLE(rescue_resume),   CALDERWICK_VARIABLE(entry_fpu_control),
    CALDERWICK_VARIABLE(entry_mxcsr),     CALDERWICK_VARIABLE(entry_fs),
    CALDERWICK_VARIABLE(entry_gs),        CALDERWICK_VARIABLE(float_result),
    CALDERWICK_VARIABLE(float_result_high), CALDERWICK_VARIABLE(room_at),
    CALDERWICK_VARIABLE(code_end),        CALDERWICK_VARIABLE(headers_end),
    CALDERWICK_VARIABLE(bytes_read),
};
#undef CALDERWICK_VARIABLE

// Each field must start exactly where the one before it ends, so a missing field, a swapped pair
// or padding between fields stops the build. prefix_table takes four bytes, for example, so
// current passes only if it starts four bytes after it.
constexpr bool every_variable_in_order() {
    Cell at = 0;
    for (const Variable &v : variables) {
        if (v.offset != at) return false;
        at += v.size;
    }
    // Catches a field missing from the end of the table, which the loop cannot notice.
    return at == sizeof(arena::Variables);
}
static_assert(every_variable_in_order(), "the map names every variable of arena.h, in its order");

// The arena's regions past the kernel, which laid code addresses too.
const Place regions[] = {
    {Place::region, "stack-guard", arena::stack_guard_at, arena::stack_guard_size},
    {Place::region, "run-off", arena::run_off_at, arena::run_off_size},
    {Place::region, "bootstrap", arena::bootstrap_at, arena::bootstrap_size},
    {Place::region, "line-buffer", arena::line_buffer_at, arena::line_and_stack_size},
    {Place::region, "stack-empty", arena::stack_empty_at, 0},
    {Place::region, "margin", arena::margin_at, arena::margin_size},
    {Place::region, "header-space", arena::header_space_at, arena::header_space_size},
    {Place::region, "code-space", arena::code_space_at, arena::code_space_size},
    {Place::region, "arena-end", arena::size, 0},
};

// The map prints these names in a column eight characters wide, the length of "variable"; a longer
// name would push its row out of line.
const char *kind_name(Place::Kind kind) {
    switch (kind) {
        case Place::text: return "text";
        case Place::header: return "header";
        case Place::word: return "word";
        case Place::routine: return "routine";
        case Place::label: return "label";
        case Place::variable: return "variable";
        case Place::region: return "region";
    }
    return "?";
}

std::string dashed(const char *field) {
    std::string name = field;
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

// Everything the map names, by offset; at one offset the widest first, so
// a routine comes before a label at its first byte.
Places everything(const Places &laid) {
    Places all = laid;
    for (const Variable &v : variables)
        all.push_back({Place::variable, dashed(v.field), arena::variables_at + v.offset, v.size});
    // Each slot of the service table by its operation.
    Cell slot = arena::variables_at + offsetof(arena::Variables, services);
// The slots are four bytes apart and take their names in the order of CALDERWICK_SERVICES. The
// table as a whole is listed too, under the field's own name.
#define CALDERWICK_SERVICE_SLOT(name) all.push_back({Place::variable, "services: " #name, slot, 4}), slot += 4;
    CALDERWICK_SERVICES(CALDERWICK_SERVICE_SLOT)
#undef CALDERWICK_SERVICE_SLOT
    all.insert(all.end(), std::begin(regions), std::end(regions));
    // Places equal in both offset and size keep the order they were added in: laid places,
    // variables, service slots, regions. name_of() depends on this order, since it returns the
    // first place that starts at an offset.
    std::stable_sort(all.begin(), all.end(), [](const Place &a, const Place &b) {
        return a.offset != b.offset ? a.offset < b.offset : a.size > b.size;
    });
    return all;
}

// The furthest end of the places that start in [from, to). With none there it returns from, so the
// map then counts zero bytes laid; labels have size 0 and do not move the end.
Cell end_of(const Places &places, Cell from, Cell to) {
    Cell end = from;
    for (const Place &p : places)
        if (p.offset >= from && p.offset < to) end = std::max(end, p.offset + p.size);
    return end;
}

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
// The result is held in 512 bytes, so longer text is cut to 511 characters.
std::string format(const char *pattern, ...) {
    char line[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

// The name of an arena offset: the place that starts there, or the
// innermost place that holds it, plus the distance into it.
std::string name_of(const Places &all, Cell offset) {
    // Take a routine "refill" at 0x100 of 32 bytes, with a label at 0x110. 0x100 gives "refill"
    // and 0x10a gives "refill+10", the distance being decimal. 0x110 gives the label's name, but
    // 0x112 gives "refill+18", because a label of size 0 holds no bytes.
    const Place *best = nullptr;
    for (const Place &p : all) {
        // An exact start wins even after an enclosing place has been found, so the loop keeps
        // going. Headers are left out here: an offset where only a header starts becomes the
        // word's name with "+0", which tells it from the word's code.
        if (p.offset == offset && p.kind != Place::header) return p.name;
        if (p.offset <= offset && offset < p.offset + p.size && p.kind != Place::region &&
            (!best || p.size < best->size))
            best = &p;
    }
    // Regions are tried only when nothing smaller holds the offset.
    if (!best)
        for (const Place &p : all)
            if (p.kind == Place::region && p.offset <= offset && offset < p.offset + p.size) best = &p;
    // An offset outside everything gets no name, and the listing then prints no note for it.
    if (!best) return "";
    return best->name + format("+%u", offset - best->offset);
}

}  // namespace

std::string map(const Places &laid) {
    const Places all = everything(laid);
    const Cell code_end = end_of(all, arena::kernel_code_at, arena::kernel_data_at);
    const Cell data_end = end_of(all, arena::kernel_data_at, arena::stack_guard_at);
    std::string s =
        "# The laid kernel: every text, header, word and routine, the places inside\n"
        "# routines that other code names, the variables and the arena's regions.\n"
        "# Offsets from the arena's first byte, sizes in bytes.\n";
    // The percentage multiplies before it divides, since the integer division would otherwise give
    // 0 until the pages were full; it is rounded down.
    s += format("# code pages: %u of %u bytes laid (%u%%), %u free\n", code_end - arena::kernel_code_at,
                arena::kernel_code_size, 100 * (code_end - arena::kernel_code_at) / arena::kernel_code_size,
                arena::kernel_data_at - code_end);
    s += format("# data page: %u of %u bytes laid\n", data_end - arena::kernel_data_at,
                arena::kernel_data_size);
    s += "# offset   size  kind      name\n";
    for (const Place &p : all) s += format("0x%05x %6u  %-8s  %s\n", p.offset, p.size, kind_name(p.kind), p.name.c_str());
    return s;
}

namespace {

// objdump's lines for bytes [from, to) of the file: address, bytes, text.
struct Instruction {
    Cell at, size;
    std::string text;
};

// The file starts at the arena's first byte, so the addresses objdump prints are arena offsets as
// they stand. -D with -b binary decodes raw bytes without any object file headers, and 16 bytes a
// line keep the longest x86 instruction, 15 bytes, from running on to a second line.
std::vector<Instruction> disassemble(const std::string &objdump, const std::string &file, Cell from,
                                     Cell to) {
    const std::string command = objdump + " -D -b binary -m i386 -M intel --insn-width=16" +
                                format(" --start-address=0x%x --stop-address=0x%x ", from, to) +
                                file;
    FILE *out = popen(command.c_str(), "r");
    if (!out) throw std::runtime_error("cannot run " + command);
    std::vector<Instruction> code;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        unsigned at;
        int used = 0;
        // %n does not count towards sscanf's result, so a result of 1 only says that a number was
        // read. used is still 0 when the colon after it is missing, which is how objdump's heading
        // lines are passed over.
        if (std::sscanf(line, " %x:\t%n", &at, &used) != 1 || used == 0) continue;
        const char *bytes = line + used;
        const char *tab = std::strchr(bytes, '\t');
        if (!tab) continue;
        // Counts hex digits, two to a byte: "e8 01 02 03 04" has 10 digits and gives a size of 5.
        Cell size = 0;
        for (const char *c = bytes; c < tab; ++c)
            if (*c != ' ' && *c != '\n') ++size;
        std::string text = tab + 1;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        code.push_back({at, size / 2, text});
    }
    // A nonzero status throws, so that output broken off halfway is not taken for a whole routine.
    if (pclose(out) != 0) throw std::runtime_error("objdump failed: " + command);
    return code;
}

// memcpy because a cell inside an instruction can lie at any alignment. The four bytes from at
// must lie within the image.
Cell cell_at(const std::vector<uint8_t> &image, Cell at) {
    Cell value;
    std::memcpy(&value, image.data() + at, sizeof value);
    return value;
}

}  // namespace

// added and subtracted give the offsets of cells in the image that depend on where the arena lies.
// A cell in added holds an arena offset, and one in subtracted holds the negative of one.
std::string listing(const Places &laid, const std::vector<uint8_t> &image,
                    const std::vector<uint16_t> &added, const std::vector<uint16_t> &subtracted,
                    const std::string &objdump) {
    const Places all = everything(laid);
    // mkstemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char file[] = "/tmp/calderwick-kernel-XXXXXX";
    const int fd = mkstemp(file);
    if (fd < 0) throw std::runtime_error("cannot make a file for objdump");
    const bool written = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    close(fd);
    if (!written) throw std::runtime_error("cannot write the image for objdump");

    std::string s =
        "; The laid kernel, disassembled: offsets from the arena's first byte, each\n"
        "; call and jump target and each arena address a cell holds named from the map.\n";
    try {
        // The code pages, then `h0` and `base` in the data page.
        for (const Place &p : all) {
            // Past the code pages only places of kind word go on; texts and variables there are
            // left to the map.
            if (p.offset >= arena::kernel_data_at && p.kind != Place::word) continue;
            switch (p.kind) {
                case Place::text:
                    s += format("\n%05x  text \"%s\"\n", p.offset, p.name.c_str());
                    break;
                case Place::header:
                    s += format("\n%05x  header of %s: link %05x, xt %05x, count %u\n", p.offset,
                                p.name.c_str(), cell_at(image, p.offset + arena::header::link),
                                cell_at(image, p.offset + arena::header::xt),
                                image[p.offset + arena::header::count]);
                    break;
                case Place::word:
                case Place::routine: {
                    // A variable's code is a call of (var) and its cell.
                    const bool variable = p.offset >= arena::kernel_data_at;
                    // For a variable, decoding stops after the call, since the cell behind it is
                    // data and would come out as meaningless instructions.
                    const Cell code_end = p.offset + (variable ? arena::var_call_size : p.size);
                    // A word follows its header's line, which has already left a blank line; a
                    // routine has no header and brings its own.
                    s += format("%s%s:\n", p.kind == Place::routine ? "\n" : "", p.name.c_str());
                    // objdump runs afresh for each word or routine, starting at its first byte, so
                    // header and text bytes in between cannot throw the decoding out of step.
                    for (const Instruction &i : disassemble(objdump, file, p.offset, code_end)) {
                        // A label at the very start is not repeated, since the heading has just
                        // named that place.
                        for (const Place &l : all)
                            if (l.kind == Place::label && l.offset == i.at && i.at != p.offset)
                                s += format("  %s:\n", l.name.c_str());
                        std::string text = i.text, note;
                        // A call or jump to an offset: objdump gives it as 0x...
                        const size_t hex = text.find(" 0x");
                        // The leading j takes in the conditional jumps as well. A bracket means
                        // the operand is in memory, so the number there is not the target.
                        if ((text[0] == 'j' || text.compare(0, 4, "call") == 0) && hex != std::string::npos &&
                            text.find('[') == std::string::npos)
                            note = name_of(all, static_cast<Cell>(std::stoul(text.substr(hex + 1), nullptr, 16)));
                        // Finds cells that start within the instruction's bytes: one of 5 bytes at
                        // 0x200 takes in a cell at 0x201, such as the immediate of a mov.
                        for (uint16_t at : added)
                            if (at >= i.at && at < i.at + i.size)
                                note += (note.empty() ? "" : ", ") + name_of(all, cell_at(image, at));
                        // Negating the unsigned cell wraps round to the offset, so 0xfffffff0
                        // gives 0x10. The minus sign in the note marks such a cell.
                        for (uint16_t at : subtracted)
                            if (at >= i.at && at < i.at + i.size)
                                note += (note.empty() ? "-" : ", -") + name_of(all, -cell_at(image, at));
                        s += note.empty() ? format("%05x    %s\n", i.at, text.c_str())
                                          : format("%05x    %-44s; %s\n", i.at, text.c_str(), note.c_str());
                    }
                    if (variable) {
                        const Cell value = cell_at(image, code_end);
                        // The variable's value is named as a place only when added lists its cell;
                        // any other value is a plain number, even if it happens to equal an
                        // offset.
                        const bool address =
                            std::find(added.begin(), added.end(), code_end) != added.end();
                        const std::string cell = format("dd 0x%x", value);
                        s += address ? format("%05x    %-44s; %s\n", code_end, cell.c_str(),
                                              name_of(all, value).c_str())
                                     : format("%05x    %s\n", code_end, cell.c_str());
                    }
                    break;
                }
                default:
                    break;
            }
        }
    } catch (...) {
        // The temporary file is removed on this path too, before the exception goes on to the
        // caller.
        unlink(file);
        throw;
    }
    unlink(file);
    return s;
}

}  // namespace kernel_map
