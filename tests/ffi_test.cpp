// The binding words in-process, through calderwick_eval before
// calderwick_init: zt-make and zt-free do not exist yet, so the binding word
// reports the missing name as a bad token, makes no platform call and still
// makes its word, with 0 in the cell and 9 bytes of code space taken.
//
// Each case runs in a child process of its own with a fresh engine (see
// in_process.h).  The child records what it sees as one fact, the Seen
// below as it lies in memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

#include "calderwick.h"
#include "in_process.h"

namespace {

using namespace in_process;

// What the child saw.
struct Seen {
    char output[128];          // printed by the binding word's evaluation
    int32_t depth;             // items on the host stack afterwards
    uint32_t tos;
    uint32_t here_moved;       // bytes of code space the evaluation took
    uint32_t xt_minus_here;    // the new word's code against the old here
    uint32_t opcode;           // the first byte at its xt
    uint32_t cell;             // its cell
    uint32_t cell_minus_xt;    // where it pushes, against its xt
    bool linked_to_old_head;   // the chain behind it is intact
    char name[32];
    char after_init[32];       // start-up run afterwards, then "5 dup + ."
    bool bound_after_init;     // LoadLibraryAs works once start-up has run
};

void copy_text(char *to, size_t room, const std::string &text)
{
    std::snprintf(to, room, "%s", text.c_str());
}

struct Case {
    const char *name;
    const char *prelude;       // evaluated first, or null
    bool function;             // MapFunctionAs: a library cell goes under the name
    const char *text;          // the evaluation under test
    const char *report;        // and what it prints
    const char *word;          // the name of the word it makes
};

// The child's side: the binding word under test, on a host stack holding a
// sentinel under its items.
void run_case(const Case &c, Child &child)
{
    Seen seen{};
    attach();
    if (c.prelude)
        eval_top(c.prelude);
    const uint32_t h0 = eval_top("h0");
    const uint32_t forth_head = eval_top("last");
    const uint32_t here_before = at<uint32_t>(h0);
    const uint32_t old_head = at<uint32_t>(forth_head);
    child.output();

    // A real library and name: a platform call, had one been made, would
    // leave a handle or an address in the cell.
    static uint32_t library_cell = address_of(dlopen("libc.so.6", RTLD_NOW));
    static const char library[] = "libc.so.6";
    static const char function[] = "strlen";
    uint32_t cells[64];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 64);
    calderwick_push(&m, 77);
    if (c.function) {
        calderwick_push(&m, address_of(&library_cell));
        calderwick_push(&m, address_of(function));
        calderwick_push(&m, std::strlen(function));
    } else {
        calderwick_push(&m, address_of(library));
        calderwick_push(&m, std::strlen(library));
    }
    calderwick_eval_string(&m, c.text, std::strlen(c.text));
    copy_text(seen.output, sizeof seen.output, child.output());
    seen.depth = calderwick_depth(&m);
    seen.tos = m.tos;

    const uint32_t header = at<uint32_t>(forth_head);
    const uint32_t xt = xt_of(header);
    seen.here_moved = at<uint32_t>(h0) - here_before;
    seen.xt_minus_here = xt - here_before;
    seen.opcode = at<uint8_t>(xt);
    seen.cell = at<uint32_t>(xt + 5);
    seen.linked_to_old_head = link_of(header) == old_head;
    copy_text(seen.name, sizeof seen.name, name_of(header));
    if (*c.word)
        seen.cell_minus_xt = eval_top(c.word) - xt;

    uint32_t boot_cells[4];
    calderwick_machine boot;
    calderwick_stack_init(&boot, boot_cells, 4);
    calderwick_call(calderwick_init, &boot);
    eval_top("5 dup + .");
    copy_text(seen.after_init, sizeof seen.after_init, child.output());
    seen.bound_after_init = at<uint32_t>(eval_top("\" libc.so.6\" LoadLibraryAs lc lc")) != 0;
    child.note("seen", std::string(reinterpret_cast<const char *>(&seen), sizeof seen));
}

// Runs the case in a fresh child; the empty string when it ran to its end.
std::string in_fresh_engine(const Case &c, Seen &result)
{
    const Outcome o = in_process::in_fresh_engine("", [&c](Child &child) { run_case(c, child); });
    const std::string seen = o.fact("seen");
    if (o.ending.empty() && seen.size() == sizeof result)
        std::memcpy(&result, seen.data(), sizeof result);
    return o.ending;
}

const Case kCases[] = {
    // The binding word reports and goes on: the rest of the string runs.
    {"LibraryWithoutZtMake", nullptr, false, "LoadLibraryAs lib 5 .", "zt-make?\n5 ", "lib"},
    {"FunctionWithoutZtMake", nullptr, true, "MapFunctionAs fn 5 .", "zt-make?\n5 ", "fn"},
    // Both names are looked for before either runs: a zt-make alone is not run.
    {"LibraryWithoutZtFree", "create zt-make", false, "LoadLibraryAs lib", "zt-free?\n", "lib"},
    {"FunctionWithoutZtFree", "create zt-make", true, "MapFunctionAs fn", "zt-free?\n", "fn"},
    // The name is still parsed: none at the end of the string.
    {"LibraryLastInTheString", nullptr, false, "LoadLibraryAs", "zt-make?\n", ""},
};

class BeforeStartUp : public testing::TestWithParam<Case> {};

TEST_P(BeforeStartUp, ReportsTheMissingWordAndMakesAnEmptyBinding)
{
    const Case &c = GetParam();
    Seen seen{};
    ASSERT_EQ(in_fresh_engine(c, seen), "");
    EXPECT_EQ(std::string(seen.output), c.report);
    EXPECT_EQ(seen.depth, 1) << "the binding word takes its items and no more";
    EXPECT_EQ(seen.tos, 77u);
    EXPECT_EQ(seen.here_moved, 9u) << "the 5-byte call and the cell, nothing else";
    EXPECT_EQ(std::string(seen.name), c.word);
    EXPECT_TRUE(seen.linked_to_old_head);
    EXPECT_EQ(seen.xt_minus_here, 0u);
    EXPECT_EQ(seen.opcode, 0xe8u);
    EXPECT_EQ(seen.cell, 0u) << "no platform call was made";
    if (*c.word)
        EXPECT_EQ(seen.cell_minus_xt, 5u) << "the word pushes its cell";
    EXPECT_EQ(std::string(seen.after_init), "10 ") << "start-up still runs on this dictionary";
    EXPECT_TRUE(seen.bound_after_init);
}

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Ffi, BeforeStartUp, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
