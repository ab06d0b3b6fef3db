// The bootstrap text in-process: the bytes the engine evaluates at start-up
// are exactly engine/bootstrap/bootstrap.fs, and start-up leaves the data
// stack empty and header and code space filled from their first bytes.
//
// The engine boots once per process; every test reads what that one
// calderwick_init left, recorded before any test changes anything.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "calderwick.h"
#include "in_process.h"

namespace {

using namespace in_process;

// Where the regions lie from the data stack's empty position, which is what
// calderwick_init returns.
const uint32_t kLineBufferBelowEmpty = arena::stack_empty_at - arena::line_buffer_at;
const uint32_t kHeaderSpaceAboveEmpty = arena::header_space_at - arena::stack_empty_at;
const uint32_t kCodeSpaceAboveEmpty = arena::code_space_at - arena::stack_empty_at;

std::string file_text()
{
    std::ifstream in(CALDERWICK_BOOTSTRAP_FILE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Boot {
    uint32_t empty;        // the data stack pointer calderwick_init returned
    uint32_t forth_head;   // the cell holding the newest forth header
    uint32_t newest;       // the newest forth header after start-up
    uint32_t here;
    uint32_t swap_xt;
};

// Boots the engine the first time it is asked.  Nothing is printed, so the
// console handles are never needed and calderwick_attach is not called.
const Boot &booted()
{
    static const Boot state = [] {
        Boot b{};
        uint32_t cells[4];
        calderwick_machine m;
        calderwick_stack_init(&m, cells, 4);
        calderwick_call(calderwick_init, &m);
        b.empty = m.sp;
        b.forth_head = eval_top("last");
        b.newest = at<uint32_t>(b.forth_head);
        b.here = eval_top("here");
        b.swap_xt = eval_top("' swap");
        return b;
    }();
    return state;
}

TEST(BootstrapText, FileHasItsNinetyTwoLines)
{
    const std::string text = file_text();
    ASSERT_EQ(text.size(), arena::bootstrap_size) << CALDERWICK_BOOTSTRAP_FILE;
    size_t lines = 0, line_start = 0;
    size_t ends[3] = {};  // the byte after line 22, 42 and 92
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == '\n') {
            ++lines;
            if (lines == 22) ends[0] = k + 1;
            if (lines == 42) ends[1] = k + 1;
            if (lines == 92) ends[2] = k + 1;
            line_start = k + 1;
        } else {
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "byte " << k << " is " << int(c);
        }
    }
    EXPECT_EQ(lines, 92u);
    EXPECT_EQ(line_start, text.size()) << "the last line ends with a line feed";
    // The primitives, the macros and the library words.
    EXPECT_EQ(ends[0], 504u);
    EXPECT_EQ(ends[1] - ends[0], 640u);
    EXPECT_EQ(ends[2] - ends[1], 1271u);
}

// The engine keeps the text directly below the line buffer, which starts
// 3,072 bytes below the data stack's empty position.
TEST(BootstrapText, EngineEvaluatesExactlyTheFile)
{
    const std::string text = file_text();
    ASSERT_EQ(text.size(), arena::bootstrap_size);
    const uint32_t line_buffer = booted().empty - kLineBufferBelowEmpty;
    const std::string carried = bytes_at(line_buffer - arena::bootstrap_size, arena::bootstrap_size);
    EXPECT_TRUE(carried == text) << "the first differing byte is at offset "
                                 << std::mismatch(carried.begin(), carried.end(), text.begin()).first -
                                        carried.begin();
}

TEST(StartUp, HeaderSpaceFilledFromItsFirstByte)
{
    const Boot &b = booted();
    const uint32_t header_space = b.empty + kHeaderSpaceAboveEmpty;
    // swap's header is the first in header space and links to the kernel's
    // newest header.  Header space begins 2,048 bytes above the empty
    // position, so this also shows that start-up left the data stack empty.
    uint32_t swap_header = b.newest;
    while (swap_header != 0 && name_of(swap_header) != "swap")
        swap_header = link_of(swap_header);
    ASSERT_NE(swap_header, 0u);
    EXPECT_EQ(swap_header, header_space);
    EXPECT_EQ(name_of(link_of(swap_header)), "base");

    // The newest header is .version's; the next header made follows it
    // directly, so its end is where the next free byte of header space was.
    ASSERT_EQ(name_of(b.newest), ".version");
    const uint32_t end = b.newest + header::name + 8;
    EXPECT_EQ(end - swap_header, 1068u);
    eval_top("create zz");
    EXPECT_EQ(at<uint32_t>(b.forth_head), end);
}

TEST(StartUp, CodeSpaceFilledFromItsFirstByte)
{
    const Boot &b = booted();
    const uint32_t code_space = b.empty + kCodeSpaceAboveEmpty;
    EXPECT_EQ(b.swap_xt, code_space);
    EXPECT_EQ(b.here - code_space, 6062u);
}

}  // namespace
