// Tables of console transcripts: each row is the input bytes, the exact bytes
// the session prints and the exit code, checked by running the launcher on
// pipes (transcript.h).  A table is a parameterized test over its rows, each
// test named after its row.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "transcript.h"

namespace transcript {

// Words a library's table puts before every row, so that its rows can show
// what a word left: `depth`, the items below the TOS counted from where the
// prologue found the stack (`sp@` is `dup` and lea eax, [esi+4]), and `stc`
// and `clc`, which set or clear the carry flag and return with it (a
// literal's push would change it).
inline const std::string depth_and_carry_words =
    ": sp@ dup [ $04468d 3, ] ;\n"
    "sp@ constant e0\n"
    ": depth sp@ e0 swap - 4 / ;\n"
    ": stc [ $f9 1, ] ; : clc [ $f8 1, ] ;\n";

struct Row {
    const char *name;
    std::string input;
    std::string expected;
    int exit_code = 0;
};

// Test messages name the row rather than dumping its bytes.
void PrintTo(const Row &row, std::ostream *out);

// Names a table's tests after their rows (any row type with a `name`).
struct RowName {
    template <typename T>
    std::string operator()(const testing::TestParamInfo<T> &info) const
    {
        return info.param.name;
    }
};

// Runs `program` on `input` and checks it against the row: the program exits
// by itself with the row's exit code, having printed exactly the expected
// bytes and nothing on standard error.  The input is the row's own unless
// given (a table may put words of its own before every row's input).
void expect_row(const std::string &program, const Row &row, const std::string &input);
inline void expect_row(const std::string &program, const Row &row) { expect_row(program, row, row.input); }

// ---- Forth for the rows ----------------------------------------------------------

// `text`, `times` times over.
std::string repeated(const std::string &text, int times);

// Forth that prints the `count` bytes from the address on the stack, then drops it.
std::string print_bytes(int count);

}  // namespace transcript
