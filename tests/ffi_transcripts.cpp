// Foreign calls through the real launcher: binding words for libraries and
// functions, and calls in both conventions into the C library and into the
// small test library beside this program (callee_lib.c), whose functions
// return values that show the order of their arguments and record what they
// saw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports.h"
#include "transcript_table.h"

namespace {

using transcript::Row;

// Binds the functions the rows call; prints nothing.
const std::string kBind =
    "\" libc.so.6\" LoadLibraryAs libc\n"
    "libc \" strlen\" MapFunctionAs strlen\n"
    "libc \" strtol\" MapFunctionAs strtol\n"
    "libc \" snprintf\" MapFunctionAs snprintf\n"
    "\" " CALDERWICK_CALLEE_LIB "\" LoadLibraryAs callee\n"
    "callee \" record0\" MapFunctionAs record0\n"
    "callee \" record2\" MapFunctionAs record2\n"
    "callee \" record3\" MapFunctionAs record3\n"
    "callee \" reverse3\" MapFunctionAs reverse3\n"
    "callee \" record6\" MapFunctionAs record6\n"
    "callee \" crecord3\" MapFunctionAs crecord3\n"
    "callee \" seen_count\" MapFunctionAs seen_count\n"
    "callee \" seen_arg\" MapFunctionAs seen_arg\n"
    "callee \" misalign0\" MapFunctionAs misalign0\n"
    "callee \" misalign1\" MapFunctionAs misalign1\n"
    "callee \" misalign2\" MapFunctionAs misalign2\n"
    "callee \" misalign3\" MapFunctionAs misalign3\n"
    "callee \" cmisalign\" MapFunctionAs cmisalign\n"
    "callee \" sse_store\" MapFunctionAs sse_store\n";

// ( x -- ) prints Y when x is 0, N otherwise: handles and addresses differ
// from run to run, so rows only tell 0 from the rest.
const std::string kZero = ": zero? 0 =if 89 emit ;; then 78 emit ;\n";

// The old zt-make and zt-free, kept as execution tokens before a row
// redefines them.
const std::string kKeepZt = "' zt-make constant old-make ' zt-free constant old-free\n";

// Every stack misalignment the argument counts can make, in both conventions,
// then an aligned SSE move; each prints 0 (the last 1) when the stack was on
// a 16-byte boundary at the call.
const std::string kAlignmentCalls =
    "0 misalign0 invoke . 1 1 misalign1 invoke . 1 2 2 misalign2 invoke . 1 2 3 3 misalign3 invoke . "
    "0 cmisalign cinvoke . 1 1 cmisalign cinvoke . 1 2 2 cmisalign cinvoke . "
    "1 2 3 3 cmisalign cinvoke . 1 2 3 4 4 cmisalign cinvoke . 1 2 3 4 5 5 cmisalign cinvoke . "
    "0 sse_store cinvoke .";
const std::string kAligned = "0 0 0 0 0 0 0 0 0 0 1 ";

const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        // read() into the name of a header in the read-only first page of
        // header space: the kernel writes there, not an instruction that
        // could be stepped, so the page is opened for the call.
        {"Cinvoke_SystemCallWritesIntoAHeader",
         kBind + "libc \" read\" MapFunctionAs read\n: zz 1 ;\n0 last @ 9 + 2 3 read cinvoke .\nyz\nyz .\n",
         "2 1 "},
        // A function that returns a double leaves it on the x87 stack, which
        // is the caller's to pop: after nine such calls the stack is empty,
        // where eight fill it and every later x87 computation of every
        // library goes wrong.
        {"Cinvoke_X87StackEmptyAfterDoubleResults",
         kBind + "callee \" half\" MapFunctionAs half callee \" x87_in_use\" MapFunctionAs in-use\n"
         ": f 3 1 half cinvoke drop ;\nf f f f f f f f f 0 in-use cinvoke .\n",
         "0 "},
        // The result popped is kept where docs/words.md says: 2.5 is
        // $4004000000000000.
        {"Cinvoke_DoubleResultKeptAsTheFloatResult",
         kBind + "callee \" half\" MapFunctionAs half\n"
         "5 1 half cinvoke drop last 144 + @ . last 148 + @ hex . decimal\n",
         "0 40040000 "},
        // ---- cinvoke on the C library ----------------------------------------
        {"Cinvoke_Strlen",
         "here \" hello\" zt-make swap 1 strlen cinvoke . zt-free here swap - .\n", "5 0 "},
        // strtol(text, end, base): the base is the third argument.
        {"Cinvoke_StrtolTakesItsArgumentsInOrder",
         "\" 7f\" zt-make swap 0 16 3 strtol cinvoke . zt-free "
         "\" 777\" zt-make swap 0 8 3 strtol cinvoke . zt-free\n",
         "127 511 "},
        {"Cinvoke_StrtolStoresThroughItsSecondArgument",
         "variable end \" 12xy\" zt-make swap dup end 10 3 strtol cinvoke . end @ swap - . zt-free\n",
         "12 2 "},
        {"Cinvoke_VariadicFunctionOfFiveArguments",
         "create buf 32 allot \" %d-%d\" zt-make swap buf 32 rot 12 34 5 snprintf cinvoke . "
         "buf 5 type zt-free\n",
         "5 12-34"},
        // A C function writing into a header in the read-only first page of
        // header space: its writes are let through, one at a time.
        {"Cinvoke_FunctionRenamesAHeader",
         ": zz 1 ;\n\" yz\" zt-make swap last @ 9 + 3 rot 3 snprintf cinvoke . zt-free yz .\n", "2 1 "},

        // ---- invoke and cinvoke on the test library -----------------------------
        {"Foreign_FirstArgumentNearestTheTop",
         "1 2 3 3 record3 invoke . 3 2 1 3 record3 invoke . 7 9 2 record2 invoke . "
         "1 2 3 4 5 6 6 record6 invoke . 3 2 1 3 crecord3 cinvoke .\n",
         "123 321 79 123456 321 "},
        {"Foreign_TheFunctionSawEachArgument",
         "5 6 7 3 record3 invoke drop 0 seen_count cinvoke . "
         "0 1 seen_arg cinvoke . 1 1 seen_arg cinvoke . 2 1 seen_arg cinvoke .\n",
         "3 5 6 7 "},
        // record0 resets the count the earlier call left, so it really ran.
        {"Foreign_NoArguments",
         "1 2 3 3 record3 invoke drop 0 seen_count cinvoke . 0 record0 invoke . 0 seen_count cinvoke .\n",
         "3 42 0 "},
        {"Foreign_ItemsUnderTheArgumentsStay",
         "11 22 1 2 3 3 record3 invoke . . . 11 22 1 2 3 3 crecord3 cinvoke . . . "
         "11 22 0 record0 invoke . . .\n",
         "123 22 11 123 22 11 42 22 11 "},
        {"Foreign_CallsInsideDefinitions",
         ": r3 3 record3 invoke ; : sl zt-make swap 1 strlen cinvoke swap zt-free ; "
         ": t 3 repeat dup 1 2 r3 . until ; "
         "4 5 6 r3 . here \" hello\" sl . here swap - . t\n",
         "456 5 0 312 212 112 "},
        // A compiled call reads the cell when it runs, not when it was compiled.
        {"Foreign_TheCellIsReadAtEachCall",
         ": r3 3 record3 invoke ; 1 2 3 r3 . reverse3 @ record3 ! 1 2 3 r3 . "
         "1 2 3 3 record3 invoke . 0 record3 ! 1 2 3 r3 9 .\n5 .\n",
         "123 321 321 " + report::null_function + "5 "},
        {"Foreign_ACellHoldingZeroIsRefused",
         "\" no-such-library.so\" LoadLibraryAs nl nl \" strlen\" MapFunctionAs nf nf @ . "
         "1 2 2 nf invoke 9 .\n0 nf cinvoke 9 .\n: t 0 nf invoke ; t 9 .\n5 .\n",
         "0 " + report::null_function + report::null_function + report::null_function + "5 "},
        // At the console, then with 4, 8 and 12 more bytes on the return stack.
        {"Foreign_StackAlignedAtEveryCall",
         ": a " + kAlignmentCalls + " ; : d a 0 drop ; : b 9 >r a r> drop ;\n" + kAlignmentCalls +
             " cr a cr d cr b cr\n",
         kAligned + "\n" + kAligned + "\n" + kAligned + "\n" + kAligned + "\n"},
        // Our choice: ESP comes back from a saved register after the call, so a
        // count or a convention that does not match the function still leaves
        // the return stack as it was (here the 77 under the calls).
        {"Foreign_MismatchedCountOrConventionKeepsTheReturnStack",
         ": t 77 >r 1 2 3 3 crecord3 invoke . 1 2 3 3 record3 cinvoke . 2 3 2 record3 invoke drop "
         "1 2 3 4 4 record3 invoke . r> . ; t 5 .\n",
         "123 123 123 77 5 "},

        // ---- The binding words ------------------------------------------------------
        {"Bind_EachBindingWordTakesNineBytes",
         "here \" libc.so.6\" LoadLibraryAs lc here swap - . here lc \" strlen\" MapFunctionAs sl here swap - . "
         "here \" no-such-library.so\" LoadLibraryAs nl here swap - . "
         "here lc \" no_such_function\" MapFunctionAs nf here swap - .\n",
         "9 9 9 9 "},
        // The new word is a created word laid where the name's copy lay: its
        // call to (var) at the old here, its cell 5 bytes on.
        {"Bind_TheWordIsACreatedWordOverTheCopy",
         kZero + "\" libc.so.6\" LoadLibraryAs lc here lc \" strlen\" MapFunctionAs sl ' sl swap - . "
                 "' sl c@ . sl ' sl - . lc @ zero? sl @ zero? \" libc.so.6\" LoadLibraryAs l2 l2 @ lc @ - .\n",
         "0 232 5 NN0 "},
        // A null handle finds nothing, not even a function that is loaded
        // (strlen), however the loader treats a null handle.
        {"Bind_WhatIsNotFoundLeavesZero",
         kZero + "\" no-such-library.so\" LoadLibraryAs nl nl @ . \" /no/such/dir/libc.so.6\" LoadLibraryAs np "
                 "np @ . nl \" strlen\" MapFunctionAs ns ns @ . "
                 "\" " CALDERWICK_CALLEE_LIB "\" LoadLibraryAs cl cl @ zero? "
                 "cl \" no_such_function\" MapFunctionAs nf nf @ .\n",
         "0 0 0 N0 "},
        // The name is the token after the binding word: none at the end of a
        // line, so the word's name is empty, and `here 0 find` finds it.
        {"Bind_LastOnItsLineMakesAWordWithAnEmptyName",
         kZero + "\" libc.so.6\" LoadLibraryAs\n"
                 "here 0 find execute @ zero? last @ 8 + c@ .\n"
                 "here here 0 find execute \" strlen\" MapFunctionAs\n"
                 "here swap - . last @ 8 + c@ . \" hello\" zt-make swap 1 here 0 find execute cinvoke . zt-free\n",
         "N0 9 0 5 "},
        // Both binding words run the newest zt-make and zt-free, before the
        // word is made: the copy lies where the word then goes.
        {"Bind_RedefinedZtWordsRunAroundThePlatformCall",
         "\" libc.so.6\" LoadLibraryAs lc variable at " + kKeepZt +
             ": zt-make 90 emit here at ! old-make execute ; : zt-free 70 emit old-free execute ;\n"
             "here \" libc.so.6\" LoadLibraryAs l2 here swap - . ' l2 at @ - . l2 @ lc @ - .\n"
             "here lc \" strlen\" MapFunctionAs sl here swap - . ' sl at @ - . "
             "\" hi\" old-make execute swap 1 sl cinvoke . old-free execute\n",
         "ZF9 0 0 ZF9 0 2 "},
        {"Bind_RedefinedZtMakeChoosesTheName",
         "\" libc.so.6\" LoadLibraryAs lc " + kKeepZt +
             ": zt-make 2drop s\" strlen\" old-make execute ;\n"
             "lc \" anything\" MapFunctionAs w \" abc\" old-make execute swap 1 w cinvoke . old-free execute\n",
         "3 "},
        // A zt-free that gives nothing back leaves the 10-byte copy of the
        // name in code space, and the word is made after it.
        {"Bind_RedefinedZtFreeGivesTheCopyBack",
         ": zt-free drop ; here dup \" libc.so.6\" LoadLibraryAs lc ' lc swap - . here swap - .\n",
         "10 19 "},
        // errno after a failed call is the call's: the engine's own output
        // (the first one looks at the file with isatty) leaves it alone.
        {"Errno_KeptAcrossTheEnginesOutput",
         "libc \" close\" MapFunctionAs close libc \" __errno_location\" MapFunctionAs errno-at\n"
         "9999 1 close cinvoke . 0 errno-at cinvoke @ .\n",
         "-1 9 "},
    };
    return table;
}

class Foreign : public testing::TestWithParam<Row> {};

// Every row runs after kBind.
TEST_P(Foreign, PrintsExactlyTheExpectedBytes)
{
    const Row &row = GetParam();
    transcript::expect_row(CALDERWICK_LAUNCHER, row, kBind + row.input);
}

INSTANTIATE_TEST_SUITE_P(Ffi, Foreign, testing::ValuesIn(rows()), transcript::RowName());

}  // namespace
