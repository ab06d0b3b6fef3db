// The tools library (lib/tools.fs) through the real launcher, loaded the way
// the README has a user load it: its text first on standard input, then the
// row's own lines, as `cat lib/tools.fs - | calderwick` gives them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports.h"
#include "scratch_files.h"
#include "transcript_table.h"

namespace {

using transcript::Row;

std::string tools_text() { return file_text(CALDERWICK_TOOLS_FILE); }

// The files the include rows read.
struct Files : ScratchFiles {
    Files() : ScratchFiles("tools")
    {
        write("defs.fs", ": sq dup * ;\n: cube dup sq * ;\n| a comment line\n3 cube .\n");
        // Defines `a`, runs it, faults, and never gets to `b`.
        write("faults.fs", ": a 1 . ;\na\n1 0 /\n: b 2 . ;\n");
        write("nests.fs", "\" " + dir + "/defs.fs\" include 4 sq .\n");
        write("crlf.fs", "1 2\r\n+ .\r\n");
        write("empty.fs", "");
        write("gforth.fs", "\\ gforth-style comments\n( a stack comment ) : five ( -- n ) 5 ; \\ to the end\nfive .\n");
    }
    // The file's path as the text of a " string.
    std::string operator[](const std::string &name) const { return "\" " + path(name) + "\""; }
};

const Files &files()
{
    static const Files made;
    return made;
}

const std::vector<Row> &rows()
{
    const Files &f = files();
    static const std::vector<Row> table = {
        // ---- Loading ----------------------------------------------------------
        {"Load_PrintsNothingAndLeavesAnEmptyStack", "depth . base @ .\n", "0 10 "},

        // ---- depth and .s -------------------------------------------------------
        {"Depth_CountsTheItemsBelowItsOwn", "depth 7 8 depth . . . .\n", "3 8 7 0 "},
        {"DotS_EmptyStack", ".s depth .\n", "<0> 0 "},
        {"DotS_OneItemLeftInPlace", "42 .s .\n", "<1> 42 42 "},
        {"DotS_ManyItemsBottomFirstAndUnchanged",
         "1 2 3 4 5 6 7 8 9 10 11 12 .s cr depth . + + + + + + + + + + + .\n",
         "<12> 1 2 3 4 5 6 7 8 9 10 11 12 \n12 78 "},
        {"DotS_ItemsInTheCurrentBaseTheCountInDecimal",
         "hex 1 2 3 4 5 6 7 8 9 a b ff -1 .s decimal depth .\n",
         "<13> 1 2 3 4 5 6 7 8 9 a b ff -1 13 "},
        // One item popped past the empty stack, which the engine allows (the
        // first `.` prints the margin's 0).
        {"DotS_PoppedPastTheEmptyStack", ". .s\n", "0 <-1> "},

        // ---- see ----------------------------------------------------------------
        // A literal (the call of (lit) and its cell), a call, a raw byte and
        // the tail jump `;` makes of the last call.
        {"See_ColonDefinition", ": t 5 dup [ $90 1, ] . ;\n7 see t\n.s\n",
         ": t\n  0 literal 5 \n  9 call dup\n  14 bytes $90\n  15 jump .\n<1> 7 "},
        // Raw bytes, eight to a line, the return byte `;` lays after them.
        {"See_RawBytesAndReturn", ": r [ 1 1, 2 1, 3 1, 4 1, 5 1, 6 1, 7 1, 8 1, 9 1, ] ;\nsee r\n",
         ": r\n  0 bytes $01 $02 $03 $04 $05 $06 $07 $08\n  8 bytes $09\n  9 return\n"},
        // A definition ends where the next begins: `a` runs on into `b`.
        {"See_EndsAtTheNextEntryPoint", ": a 1 . : b 2 ; see a\n",
         ": a\n  0 literal 1 \n  9 call .\n"},
        // The conditional's compare, pops and branch are raw bytes; the call
        // before `then`'s no-op stays a call.
        {"See_Conditional", ": c 0 <if 1+ then ; see c\n",
         ": c\n  0 literal 0 \n  9 bytes $3b $06 $ad $ad $7e $01 $40 $90\n  17 return\n"},
        {"See_NamesTheRunTimesWithoutHeaders", "variable v see v 5 constant k see constant\n",
         ": v\n  0 call (var)\n  5 bytes $00 $00 $00 $00\n"
         ": constant\n  0 call create\n  5 call ,\n  10 call (does)\n  15 call (dodoes)\n  20 jump @\n"},
        {"See_MacroWhenNoForthWord", "7 see 1+\n.s\n", "macro : 1+\n  0 literal 64 \n  9 jump 1,\n<1> 7 "},
        {"See_UnknownName", "7 see nosuch\n.s\n", "nosuch?\n<1> 7 "},

        // ---- include --------------------------------------------------------------
        {"Include_DefinitionsThenKeepTyping", f["defs.fs"] + " include 5 cube .\n", "27 125 "},
        {"Include_CrLfLineEnds", f["crlf.fs"] + " include\n", "3 "},
        {"Include_EmptyFile", f["empty.fs"] + " include depth .\n", "0 "},
        {"Include_Nested", f["nests.fs"] + " include .s\n", "27 16 <0> "},
        {"Include_MissingFile", "7 " + f["nosuch.fs"] + " include .\n",
         "cannot open " + f.dir + "/nosuch.fs: No such file or directory\n7 "},
        {"Include_Folder", "7 \" " + f.dir + "\" include .\n",
         "cannot read " + f.dir + ": Is a directory\n7 "},
        // The fault abandons the file: what it defined before stays, the rest
        // of it never runs, and the console goes on.
        {"Include_FaultHalfWay", "9 " + f["faults.fs"] + " include 8 .\n.s a b\n",
         "1 " + report::division + "<0> 1 b?\n"},
        // The abandoned file's block is given back by the next include.
        {"Include_AbandonedBlockGivenBackByTheNext",
         ": held (blocks) @ 0 <>if .\" held \" then ;\n" + f["faults.fs"] + " include\nheld " +
             f["empty.fs"] + " include held 5 .\n",
         "1 " + report::division + "held 5 "},

        // ---- Comments ---------------------------------------------------------------
        {"Comments_GforthStyleFile", f["gforth.fs"] + " include\n", "5 "},
        {"Comments_BackslashToTheEndOfTheLine", "1 \\ 2 3 .\n: t 4 \\ 5 .\n; t . .\n", "4 1 "},
    };
    return table;
}

class Tools : public testing::TestWithParam<Row> {};

TEST_P(Tools, PrintsExactlyTheExpectedBytes)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(), tools_text() + GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(ToolsLibrary, Tools, testing::ValuesIn(rows()), transcript::RowName());

// `dump` of a known string: the address column is the string's own, which
// the session prints first with `.` in hex.
TEST(Dump, HexAndCharactersSixteenToALine)
{
    const std::string input = tools_text() +
                              "create s \" Hello, world!\" here swap dup allot cmove 9 1, 127 1,\n"
                              "s hex . decimal cr s 15 dump s 16 + 1 dump 0 s 0 dump .\n";
    transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, input);
    ASSERT_TRUE(result.exited()) << transcript::run_failure(result);
    const size_t line_end = result.output.find(" \n");
    ASSERT_NE(line_end, std::string::npos) << transcript::escape(result.output);
    std::string address = result.output.substr(0, line_end);
    ASSERT_EQ(address.size(), 8u) << "the arena lies above 0x10000000";
    // The next line's address: 16 more (the string does not start on a
    // boundary of 16, nor need it).
    char next[9];
    std::snprintf(next, sizeof next, "%08lx", std::stoul(address, nullptr, 16) + 16);
    EXPECT_EQ(transcript::escape(result.output.substr(line_end + 2)),
              transcript::escape(address + "  48 65 6c 6c 6f 2c 20 77 6f 72 6c 64 21 09 7f     Hello, world!..\n" +
                                 next + "  00" + std::string(45, ' ') + "  .\n0 "));
}

// Loading the library keeps the base the session had: its own numbers are
// read in decimal whatever that base is.
TEST(Load, KeepsTheSessionsBase)
{
    transcript::Result result =
        transcript::run(CALDERWICK_LAUNCHER, "hex\n" + tools_text() + "base @ decimal . ff .s\n");
    ASSERT_TRUE(result.exited()) << transcript::run_failure(result);
    EXPECT_EQ(transcript::escape(result.output), transcript::escape("16 ff?\n"));
}

}  // namespace
