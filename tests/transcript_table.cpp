/*
 * Runs one transcript row and compares output, exit code and standard error, escaping the bytes so
 * that mismatches are readable; two helpers build repetitive text.
 */
#include "transcript_table.h"

namespace transcript {

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

void expect_row(const std::string &program, const Row &row, const std::string &input)
{
    SCOPED_TRACE("input: \"" + escape(row.input) + "\"");
    Result result = run(program, input);
    ASSERT_TRUE(result.exited()) << run_failure(result);
    EXPECT_EQ(escape(result.output), escape(row.expected));
    EXPECT_EQ(result.exit_code, row.exit_code);
    EXPECT_EQ(escape(result.errors), "") << "the engine writes nothing to standard error";
}

std::string repeated(const std::string &text, int times)
{
    std::string all;
    for (int k = 0; k < times; ++k)
        all += text;
    return all;
}

// For a count of 2 this gives " dup 0 + c@ . dup 1 + c@ . drop"; the address must already be on
// the stack.
std::string print_bytes(int count)
{
    std::string forth;
    for (int k = 0; k < count; ++k)
        forth += " dup " + std::to_string(k) + " + c@ .";
    return forth + " drop";
}

}  // namespace transcript
