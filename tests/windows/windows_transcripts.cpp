// Transcripts that only the Windows build has, through the launcher under
// Wine: foreign calls into kernel32 and the C runtime by their Windows names,
// and processor faults as the platform's exceptions deliver them.  Each row
// is the input bytes, the exact bytes printed and the exit code.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "reports.h"
#include "transcript_table.h"

namespace {

using transcript::Row;

const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        // ---- Foreign calls ---------------------------------------------------
        // MulDiv(6, 7, 2) is 21; the arguments taken the other way round give 2.
        // The word's cell is the only room a binding takes from code space.
        {"Invoke_Kernel32FunctionByName",
         "here \" KERNEL32.DLL\" LoadLibraryAs k32 here swap - . "
         "k32 \" MulDiv\" MapFunctionAs muldiv 99 6 7 2 3 muldiv invoke . . "
         ": t 3 repeat 6 7 2 3 muldiv invoke . until ; t\n",
         "9 21 99 21 21 21 "},
        // _lrotl(1, 4) is 16; the other way round, 8.
        {"Cinvoke_CRuntimeFunctionByName",
         "\" msvcrt.dll\" LoadLibraryAs crt crt \" _lrotl\" MapFunctionAs rotl 99 1 4 2 rotl cinvoke . . "
         "crt \" abs\" MapFunctionAs cabs -5 1 cabs cinvoke .\n",
         "16 99 5 "},
        // The C runtime writing into a header in the read-only first page of
        // header space: its write is let through.
        {"Cinvoke_CRuntimeRenamesAHeader",
         "\" msvcrt.dll\" LoadLibraryAs crt crt \" memset\" MapFunctionAs memset\n"
         ": zz 1 ;\nlast @ 9 + 'y 1 3 memset cinvoke drop yz .\n",
         "1 "},
        // ReadFile into a header's name in the read-only first page of
        // header space: the system writes there, not an instruction that
        // could be stepped, so the page is opened for the call.
        {"Invoke_ReadFileIntoAHeader",
         "\" KERNEL32.DLL\" LoadLibraryAs k32 k32 \" GetStdHandle\" MapFunctionAs gsh "
         "k32 \" ReadFile\" MapFunctionAs rf variable n\n: zz 1 ;\n"
         "-10 1 gsh invoke last @ 9 + 2 n 0 5 rf invoke . n @ .\nyz\nyz .\n",
         "1 2 1 "},
        {"Foreign_MissingLibraryOrFunctionLeavesZero",
         "\" no-such-library.dll\" LoadLibraryAs nl nl @ . "
         "\" KERNEL32.DLL\" LoadLibraryAs k k \" NoSuchFunction\" MapFunctionAs nf nf @ . 0 nf invoke\n5 .\n",
         "0 0 " + report::null_function + "5 "},

        // ---- Faults ----------------------------------------------------------
        // Each exception code the engine takes for its own, and the session
        // going on after each.
        {"Fault_EachKindIsReportedAndTheSessionGoesOn",
         "1 0 / .\n5 .\n-2147483648 -1 / .\n6 .\n0 @ .\n7 .\n9 0 !\n8 .\n: ud [ $0b0f 2, ] ; ud\n9 .\n",
         report::division + "5 " +
         report::division + "6 " +
         report::access + "7 " +
         report::access + "8 " +
         report::illegal_instruction + "9 "},
        // A general-protection fault comes as an access violation at
        // 0xffffffff (int $21, CD 21; a cell read that wraps at -1) or, under
        // Wine, at the selector refused (mov ds, ax with $1234, 8E D8): the
        // instruction decides, as on Linux.  mov ds, [0] (8E 1D 0) is a page
        // fault at an address of its own, and stays no memory.
        {"Fault_GeneralProtectionDecidedByTheInstruction",
         ": i [ $21cd 2, ] ; i\n5 .\n-1 @\n6 .\n: s [ $1234b8 3, 0 2, $d88e 2, ] ; s\n7 .\n"
         ": z [ $1d8e 2, 0 , ] ; z\n8 .\n",
         report::illegal_instruction + "5 " + report::access + "6 " + report::illegal_instruction + "7 " +
         report::access + "8 "},
        // An overflow uses up the stack's guard page: unless it is put back,
        // the next overflow ends the process instead of being reported.
        {"Fault_ReturnStackExhaustedAgainAndAgain", ": d d 1 ; d\n5 .\nd\n6 .\nd\n7 .\n",
         report::stack_exhausted + "5 " +
         report::stack_exhausted + "6 " +
         report::stack_exhausted + "7 "},
        // The page after the arena is reserved and never committed: the
        // address the exception reports tells this from any other.
        {"Fault_LayingPastCodeSpace", ": f 70000 repeat 0 , until ; f\n5 .\n", report::code_space_full + "5 "},
        // Inside a library: the C runtime's strlen does not guard its read,
        // so the fault comes to the engine once no handler of the library's
        // has taken it.  kernel32's lstrlenA guards its own and gives 0.
        {"Fault_InsideALibraryComesToTheEngineUnlessTheLibraryTakesIt",
         "\" msvcrt.dll\" LoadLibraryAs crt crt \" strlen\" MapFunctionAs sl 1 1 sl cinvoke .\n5 .\n"
         "\" KERNEL32.DLL\" LoadLibraryAs k32 k32 \" lstrlenA\" MapFunctionAs lsl 1 1 lsl invoke .\n",
         report::access + "5 0 "},
        // Our choice: with no debugger to take it, a laid breakpoint (CC) is
        // passed over and the word goes on.
        {"Breakpoint_IsPassedOver", ": i3 [ $cc 1, ] 10 . ; i3 11 .\n", "10 11 "},
        // A guard page of the program's own (VirtualAlloc with PAGE_GUARD):
        // the first read is reported, and takes the guard off, as Windows
        // does; the second reads the page's 0.
        {"GuardPage_IsReportedAsNoMemory",
         "\" KERNEL32.DLL\" LoadLibraryAs k32 k32 \" VirtualAlloc\" MapFunctionAs va variable p\n"
         "0 4096 $1000 $104 4 va invoke p !\np @ @ . 5 .\np @ @ . 6 .\n",
         report::access + "0 6 "},
    };
    return table;
}

class WindowsTranscript : public testing::TestWithParam<Row> {};

TEST_P(WindowsTranscript, PrintsExactlyTheExpectedBytes) { transcript::expect_row(CALDERWICK_LAUNCHER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Windows, WindowsTranscript, testing::ValuesIn(rows()), transcript::RowName());

// The example from the design, as written: the handle is the platform's to
// choose, so only its form is checked.
TEST(WorkedExample, GetStdHandleThroughKernel32PrintsAHandle)
{
    transcript::Result result = transcript::run(CALDERWICK_LAUNCHER,
                                                "\" KERNEL32.DLL\" LoadLibraryAs kernel32\n"
                                                "kernel32 \" GetStdHandle\" MapFunctionAs GetStdHandle\n"
                                                "-11 1 GetStdHandle invoke .\n");
    EXPECT_TRUE(result.exited()) << transcript::run_failure(result);
    EXPECT_EQ(transcript::escape(result.errors), "") << "the engine writes nothing to standard error";
    EXPECT_TRUE(std::regex_match(result.output, std::regex("[1-9][0-9]* ")))
        << "output: \"" << transcript::escape(result.output) << "\"";
    EXPECT_EQ(result.exit_code, 0);
}

}  // namespace
