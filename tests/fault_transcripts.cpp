// Faults and limits through the real launcher.  A mistake never ends the
// session: every row shows the one-line report, then that the session goes
// on, and the launcher exits with code 0 at the end of its input.
//
// The rows of the first table also show what the fault leaves behind: the
// data stack empty (measured through the data stack pointer, since the TOS
// register keeps whatever it held), a definition made before the fault still
// working, `words` printing exactly what a clean run of the same definitions
// prints, and a new definition compiling and running.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "reports.h"
#include "transcript_table.h"

namespace {

using transcript::repeated;
using transcript::Row;
using transcript::run_failure;

// Words every row starts with.  `sp@` is `dup` followed by lea eax, [esi+4]:
// it pushes the data stack pointer as it was before the call, so `depth`
// counts the items from the stack's empty position, whatever the TOS holds.
const std::string kPrologue =
    ": sp@ dup [ $04468d 3, ] ;\n"
    "sp@ constant e0\n"
    ": depth sp@ e0 swap - 4 / ;\n"
    ": sq dup * ;\n";

// After the fault: the stack is empty, `base` is 10, `sq` works, the
// dictionary is whole, and the compiler makes and runs a new word.
const std::string kCheck = "depth . base @ . 5 sq . words\n: later 3 sq ; later .\n";

// What `words` prints after the prologue and `setup`, in a session without
// any fault.
std::string clean_words(const std::string &setup)
{
    transcript::Result clean = transcript::run(CALDERWICK_LAUNCHER, kPrologue + setup + "words\n");
    EXPECT_TRUE(clean.exited() && clean.exit_code == 0) << "the clean run: " << run_failure(clean);
    return clean.output;
}

// ---- Faults that leave the session as it was ---------------------------------

struct Fault {
    const char *name;
    std::string setup;    // definitions made before the fault; they print nothing
    std::string trigger;  // the line(s) that fault; run with 11 22 33 on the stack
    std::string report;   // every byte the trigger prints
};

const std::vector<Fault> &faults()
{
    static const std::vector<Fault> table = {
        // ---- Processor faults ------------------------------------------------
        {"Divide_ByZero", "", "1 0 /\n", report::division},
        {"Divide_ModByZero", "", "7 0 mod\n", report::division},
        {"Divide_MostNegativeByMinusOne", "", "-2147483648 -1 /\n", report::division},
        {"Access_ReadAtZero", "", "0 @\n", report::access},
        {"Access_StoreAtZero", "", "5 0 !\n", report::access},
        {"Access_TypeFromZero", "", "0 5 type\n", report::access},
        {"Access_ExecuteZero", "", "0 execute\n", report::access},
        // E9 and a displacement that lands on address 0.
        {"Access_LaidJumpToZero", ": j [ $e9 1, 0 here 4 + - , ] ;\n", "j\n", report::access},
        // A library handle that is no handle: the fault is inside the loader.
        {"Access_InsideAPlatformCall", "variable bogus 12345 bogus !\n",
         "bogus \" abs\" MapFunctionAs nothing\n", report::access},
        // 0F 0B is ud2.
        {"Illegal_Ud2", ": ill [ $0b0f 2, ] ;\n", "ill\n", report::illegal_instruction},
        // Privileged instructions are illegal here, whatever vector the
        // processor raises for them: F4 hlt, FA cli, EC in al,dx, EE out dx,al.
        {"Illegal_Hlt", ": w [ $f4 1, ] ;\n", "w\n", report::illegal_instruction},
        {"Illegal_Cli", ": w [ $fa 1, ] ;\n", "w\n", report::illegal_instruction},
        {"Illegal_In", ": w [ $ec 1, ] ;\n", "w\n", report::illegal_instruction},
        {"Illegal_Out", ": w [ $ee 1, ] ;\n", "w\n", report::illegal_instruction},
        // CD 21 is int $21, a vector user code may not raise.  B8 imm32, 8E
        // D8: mov eax, $1234; mov ds, ax, a selector the processor refuses.
        // Both are one exception with an access that wraps (below): they are
        // told apart by the instruction.
        {"Illegal_IntN", ": w [ $21cd 2, ] ;\n", "w\n", report::illegal_instruction},
        {"Illegal_SegmentLoadRefused", ": w [ $1234b8 3, 0 2, $d88e 2, ] ;\n", "w\n", report::illegal_instruction},
        // 8E 1D 0: mov ds, [0], a segment load whose selector cannot be read.
        {"Access_SegmentLoadFromAddressZero", ": w [ $1d8e 2, 0 , ] ;\n", "w\n", report::access},
        // 0F 28 00 is movaps xmm0, [eax]: an SSE operand not aligned to 16
        // bytes raises the same exception with no address.
        {"Access_MisalignedSseOperand", ": w [ $00280f 3, ] ;\n", "1 w\n", report::access},
        // 31 C0, 8E D8, 8B 01: DS loaded with the null selector, then a read
        // through it.  The fault path gets DS back, or it would fault at its
        // own first access without end.
        {"Access_ThroughANullDataSegment", ": w [ $c031 2, $d88e 2, $018b 2, ] ;\n", "w\n", report::access},
        // B8 imm32, 83 C0 01, CE: mov eax,$7fffffff; add eax,1; into.
        {"Divide_IntoAfterAnOverflow", ": w [ $b8 1, $7fffffff , $01c083 3, $ce 1, ] ;\n", "w\n", report::division},
        // B8 imm32, 62 06: bound eax,[esi] with 5 below the bounds 22 and 11.
        {"Bound_OutsideItsRange", ": w [ $b8 1, 5 , $0662 2, ] ;\n", "w\n", report::bound_exceeded},
        // The x87 unit's zero-divide exception unmasked (fldcw of $37b),
        // then 1/0 and fwait: an x87 fault, which division is not.
        {"Float_X87DivideUnmasked",
         ": w [ $04ec83 3, $2404c7 3, $37b , $242cd9 3, $e8d9 2, $eed9 2, $f9de 2, $9b 1, $04c483 3, ] ;\n",
         "w\n", report::floating_point},
        // The SSE unit's zero-divide exception unmasked (MXCSR's bit 9
        // cleared through the stack), then 1.0 / 0.0 in xmm1.
        {"Float_SseDivideUnmasked",
         ": w [ $04ec83 3, $241cae0f , $242481 3, $fffffdff , $2414ae0f , $c0570f 3, "
         "$b8 1, 1 , $c82a0ff3 , $c85e0ff3 , $04c483 3, ] ;\n",
         "w\n", report::floating_point},
        // ---- Accesses that run past the top of the address space ----------------
        // Some processors raise a protection fault with no address for an
        // access whose last byte wraps round to 0, others a page fault at its
        // address: either way it is an access with no memory.  `c@` reads
        // the whole cell.  `+!` is laid raw here: 8B 16, 01 10 is mov edx,
        // [esi]; add [eax], edx.  8B 40 FC is mov eax, [eax-4]; 62 00 bound
        // eax, [eax], a pair of cells.
        {"Wrap_CellReadAtMinusOne", "", "-1 @\n", report::access},
        {"Wrap_CellReadAtMinusThree", "", "-3 @\n", report::access},
        {"Wrap_ByteReadAtMinusOne", "", "-1 c@\n", report::access},
        {"Wrap_StoreAtMinusOne", "", "5 -1 !\n", report::access},
        {"Wrap_AddToACellAtMinusOne", ": +! [ $168b 2, $1001 2, ] drop drop ;\n", "5 -1 +!\n", report::access},
        {"Wrap_RawMovWithADisplacement", ": w [ $fc408b 3, ] ;\n", "2 w\n", report::access},
        {"Wrap_BoundPairAtTheTop", ": w [ $0062 2, ] ;\n", "-5 w\n", report::access},
        {"Wrap_CmoveNearTheTop", "", "-3 here 4 cmove\n", report::access},
        // The last whole cell, and a byte store, wrap nothing.
        {"Wrap_CellReadAtMinusFour", "", "-4 @\n", report::access},
        {"Wrap_ByteStoreAtMinusTwo", "", "5 -2 c!\n", report::access},
        // BC imm32 is mov esp, imm32: a push (50) at 2, a pop (58) at -2.
        {"Stack_PushWithEspWrapped", ": w [ $02bc 3, 0 2, $50 1, ] ;\n", "w\n", report::access},
        {"Stack_PopWithEspWrapped", ": w [ $bc 1, -2 , $58 1, ] ;\n", "w\n", report::access},
        // A cell read across the arena's end, whose first bytes are there.
        {"Access_CellAcrossTheArenaEnd", "", "' swap 262144 + 2 - @\n", report::access},

        // The call to itself is not the last one, so it stays a call.
        {"Stack_RunawayRecursion", ": rec rec 1 ;\n", "rec\n", report::stack_exhausted},
        // 81 C4 imm32 is add esp, imm32, and A1 0 a read of address 0: the
        // fault comes with the stack pointer at the entry's rescue frame (8
        // bytes up), above it, and above the host's frames beyond it.
        // Windows writes the exception's record just below the stack
        // pointer, over whatever lies there.
        {"Stack_PointerMovedUp8ThenAFault", ": w [ $c481 2, 8 , $a1 1, 0 , ] ;\n", "w\n", report::access},
        {"Stack_PointerMovedUp16ThenAFault", ": w [ $c481 2, 16 , $a1 1, 0 , ] ;\n", "w\n", report::access},
        {"Stack_PointerMovedUp64ThenAFault", ": w [ $c481 2, 64 , $a1 1, 0 , ] ;\n", "w\n", report::access},
        {"Stack_PointerMovedUp1024ThenAFault", ": w [ $c481 2, 1024 , $a1 1, 0 , ] ;\n", "w\n", report::access},
        // The same, then a jump to 0 (E9 and a displacement): the fault lies
        // outside the arena, but the stack pointer in the entry's cushion.
        {"Stack_PointerMovedUp1024ThenAJumpToZero", ": w [ $c481 2, 1024 , $e9 1, 0 here 4 + - , ] ;\n", "w\n",
         report::access},
        // BC 10 00 00 00 is mov esp, 16: the return that follows has no stack.
        {"Stack_PointerWrecked", ": wr [ $10bc 3, 0 2, ] ;\n", "wr\n", report::stack_exhausted},
        // BE 10 00 00 00 is mov esi, 16: the push that follows has no stack.
        {"Access_DataStackPointerWrecked", ": ws [ $10be 3, 0 2, ] dup ;\n", "ws\n", report::access},
        // FD is std: the engine must clear the direction flag again, or the
        // string moves of `(create)` and `cmove` would run backwards.
        {"Access_WithTheDirectionFlagSet", ": sd [ $fd 1, ] 0 @ ;\n", "sd\n", report::access},
        // A read of the guard page after the arena, away from here and from
        // the data stack: `cmove` from a source running off the arena's end
        // (its ESI is the source, not a stack), a library reading there.
        {"Access_CmoveReadingOffTheArenaEnd", "", "' swap 262144 + 4 - here 8 cmove\n", report::access},
        {"Access_LibraryReadingPastTheArenaEnd",
         "\" libc.so.6\" LoadLibraryAs lc lc \" strlen\" MapFunctionAs strlen\n",
         "' swap 262144 + 1 strlen cinvoke\n", report::access},
        // A prefix sets the base for one conversion: a fault halfway through
        // the token leaves `base` as it was.
        {"Number_CharacterLiteralOfHugeLength", "", "\" 'a\" drop 100000000 >number\n", report::access},
        {"Number_HexTokenRunningIntoTheGuardPage", "' swap 262144 + constant end\n",
         "'$ end 1 - c! end 1 - 5 >number\n", report::access},
        // The name's bytes are read from address 33: nothing is linked.
        {"Access_CreateWithAnUnreadableName", "", "5 (create)\n", report::access},

        // ---- The kernel's code is read-only -----------------------------------
        // A store, a fill over the whole kernel (its first store faults), a
        // library writing there, and a rename of a kernel word's header: the
        // code, texts and headers stay as they were (the check runs them).
        {"Kernel_StoreIntoItsCode", "", "5 ' emit !\n", report::kernel_write},
        {"Kernel_FillOverIt", "", "' bye 4096 0 fill\n", report::kernel_write},
        {"Kernel_LibraryWritingIntoIt",
         "\" libc.so.6\" LoadLibraryAs lc lc \" memset\" MapFunctionAs memset\n",
         "' emit 0 16 3 memset cinvoke\n", report::kernel_write},
        {"Kernel_HeaderRenamed", "", "'x ' bye 3 - c!\n", report::kernel_write},

        // ---- Foreign calls through an empty function cell ---------------------
        {"Invoke_FunctionCellHoldsZero", "variable f\n", "0 f invoke\n", report::null_function},
        {"Cinvoke_FunctionCellHoldsZero", "variable f\n", "7 1 f cinvoke\n", report::null_function},
        {"Cinvoke_FunctionNotFound",
         "\" libc.so.6\" LoadLibraryAs lc lc \" no_such_function\" MapFunctionAs nf\n", "7 1 nf cinvoke\n",
         report::null_function},

        // ---- Evaluations in progress are all abandoned ------------------------
        // Neither string goes on, nor either word after its eval, nor the line.
        {"Eval_FaultInNestedStrings",
         ": inner s\" 1 0 / 8 .\" eval 9 . ;\n: outer s\" inner 10 .\" eval 12 . ;\n", "outer 7 .\n", report::division},

        // ---- The data stack run past its ends inside one word ------------------
        // Stopped by the guard pages, before the kernel or header space is
        // written: the loop leaves one item per pass, the tail calls push for
        // ever, the recursion pushes as it nests.  Popping and only reading,
        // the stack runs through header and code space to the arena's end.
        {"Overflow_LoopInOneWord", ": squares 3000 repeat dup dup * swap until ;\n", "squares\n",
         report::stack_overflow},
        {"Overflow_TailCallPushingALiteral", ": f 1 f ;\n", "f\n", report::stack_overflow},
        {"Overflow_TailCallDuplicating", ": f dup f ;\n", "f\n", report::stack_overflow},
        {"Overflow_RecursionPushing", ": f 1 f drop ;\n", "f\n", report::stack_overflow},
        {"Underflow_PoppingOffTheArenaEnd", ": g drop g ;\n", "g\n", report::stack_underflow},
        // `nip` writes the cell it pops to: the first write past the margin
        // lands in the read-only first page of header space.
        {"Underflow_TailCallPoppingAndWriting", ": g nip g ;\n", "1 g\n", report::stack_underflow},
        {"Underflow_LoopInOneWord", ": g 3000 repeat >r nip r> until ;\n", "g\n", report::stack_underflow},
        // A fault while `(create)` has that page writable: it is read-only
        // again afterwards.
        {"Underflow_AfterAFaultInsideCreate", ": g nip g ;\n", "5 (create)\n1 g\n", report::access + report::stack_underflow},
        // `.` lays its digits below the data stack.  Run with the stack
        // pointer 8 bytes into header space (89 C6 is mov esi, eax), inside
        // one word, its first digit would land in the first header's link
        // cell: it faults there instead, as the stack's other writes do.
        {"Underflow_PrintingWithTheStackInHeaderSpace", ": sp-to [ $c689 2, ] ;\n: probe sp-to . ;\n",
         "e0 2048 + 8 + probe\n", report::stack_underflow},

        // ---- Data stack bounds, checked between tokens -------------------------
        {"Underflow_PastTheMargin", "", repeated("drop ", 540) + "7 .\n", report::stack_underflow},
        {"Underflow_AcrossLines", "", repeated(repeated("drop ", 200) + "\n", 3), report::stack_underflow},
        // 603 cells after six lines; the seventh, 400 bytes long, leaves room
        // for 652.
        {"Overflow_AcrossLines", "", repeated(repeated("1 ", 100) + "\n", 6) + repeated("1 ", 200) + "\n",
         report::stack_overflow},
        // A line of 2,809 bytes leaves room for some 50 cells.
        {"Overflow_IntoTheLineItself", "", repeated("1 ", 1400) + "\n", report::stack_overflow},
    };
    return table;
}

void PrintTo(const Fault &row, std::ostream *out) { *out << row.name; }

class FaultTranscript : public testing::TestWithParam<Fault> {};

TEST_P(FaultTranscript, ReportsAndLeavesTheSessionAsItWas)
{
    const Fault &row = GetParam();
    const std::string input = kPrologue + row.setup + "11 22 33 " + row.trigger + kCheck;
    const std::string expected = row.report + "0 10 25 " + clean_words(row.setup) + "9 ";
    transcript::expect_row(CALDERWICK_LAUNCHER, {row.name, input, expected});
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTranscript, testing::ValuesIn(faults()), transcript::RowName());

// ---- Limits and the outer interpreter's open cases ------------------------------

// Pushes 1 to 600 in six lines, and a word that prints and pops 600 items.
const std::string kSixHundred = [] {
    std::string lines = ": p600 600 repeat >r . r> until ;\n";
    for (int line = 0; line < 6; ++line) {
        for (int k = 1; k <= 100; ++k)
            lines += std::to_string(line * 100 + k) + " ";
        lines += "\n";
    }
    return lines;
}();

const std::string kSixHundredDown = [] {
    std::string printed;
    for (int k = 600; k >= 1; --k)
        printed += std::to_string(k) + " ";
    return printed;
}();

const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        // ---- Console lines --------------------------------------------------------
        {"Line_JustInsideTheRoom", std::string(2900, ' ') + "9 .\n", "9 "},
        {"Line_TooLongIsDroppedAndTheStackKept", "5 6\n" + std::string(3100, 'x') + "\n. . 7 .\n",
         report::line_too_long + "6 5 7 "},
        {"Line_TooLongRunsNoneOfItsTokens", "1 . " + std::string(3100, ' ') + "2 .\n3 .\n", report::line_too_long + "3 "},
        // 600 cells leave some 600 bytes for the line: a line of 700 bytes is
        // dropped before it reaches a single cell of the stack.
        {"Line_TheRoomShrinksAsTheStackGrows", kSixHundred + std::string(700, 'y') + "\np600\n",
         report::line_too_long + kSixHundredDown},
        // A stack left just short of a one-byte line's floor would leave no
        // room for any line after it, `reset` included: it overflows instead,
        // and at its deepest it still leaves room for a line of 80 bytes.
        {"Line_ADeepStackCannotShutOutTheNextLine", ": f 750 repeat dup until ;\nf\nreset\n5 .\n",
         report::stack_overflow + "5 "},
        {"Line_TheDeepestStackLeavesRoomFor80Bytes",
         ": f 730 repeat dup until ;\nf\nreset" + std::string(72, ' ') + "5 .\n", "5 "},

        // ---- The underflow margin ---------------------------------------------------
        {"Underflow_InsideTheMarginReadsZeros", ". . .\n", "0 0 0 "},
        {"Underflow_500PopsAreInsideTheMargin", repeated("drop ", 500) + "5 .\n", "5 "},
        {"Underflow_513PopsAreReported", repeated("drop ", 513) + "5 .\n6 .\n", report::stack_underflow + "6 "},

        // ---- The cells of room beyond the arena ------------------------------------------
        // At start: the room empty at the arena's end, code space and header
        // space ending where the arena's do (`' swap` begins code space).
        {"RoomCells_TheArenasOwnAtStart",
         "last 152 + @ ' swap 262144 + - . last 156 + @ ' swap 262144 + - . last 160 + @ ' swap - .\n",
         "0 0 0 "},
        // header-ptr is `last 28 -`: header space ended 20 bytes past it,
        // a header of 25 bytes is refused and one of 12 made.
        {"RoomCells_HeaderSpaceEndsWhereAProgramPutsItsEnd",
         "last 28 - @ 20 + last 160 + ! create abcdefghijklmnop\n5 . create abc abc here - .\n",
         report::header_space_full + "5 0 "},

        // ---- Headers edited on purpose ------------------------------------------------
        // The first page of header space is read-only outside `(create)`;
        // a program's own writes there are let through one at a time.
        {"Headers_EditedOnPurposeAreWritten", ": five 5 ;\n' five alias v v .\n: zz 1 ;\n'y last @ 9 + c! yz .\n",
         "5 1 "},
        // `cmove` within a name: source and destination a byte apart.
        {"Headers_NameShiftedByCmove", ": yz 1 ;\nlast @ 9 + dup 1 + 1 cmove yy .\n", "1 "},
        // Stores in every form the handler does itself (a byte, a cell, a
        // displacement of 8 and of 32 bits) and one it steps (`inc byte`).
        {"Headers_EditedByEveryStoreForm",
         ": at8 [ $c289 2, ] drop [ $014288 3, ] drop ; : at32 [ $c289 2, ] drop [ $8289 2, $100 , ] drop ;\n"
         ": bump [ $c289 2, ] drop [ $02fe 2, ] ;\n"
         ": wxyz 1 ; $7a7a7979 last @ 9 + ! yyzz .\n: pq 2 ; 'q last @ 8 + at8 qq .\n"
         ": rstu 3 ; $75757272 last @ 9 + $100 - at32 rruu .\n: ab 4 ; last @ 9 + bump bb .\n",
         "1 2 3 4 "},
        // A trap flag left set (pushf, or [esp] with TF, popf) is cleared at
        // its first trap: the session goes on.
        {"Flags_TrapFlagLeftSet", ": w [ $9c 1, $00240c81 , $000001 3, $9d 1, $90 1, ] 5 . ; w\n6 .\n7 .\n",
         "5 6 7 "},

        // ---- What a fault abandons -----------------------------------------------
        {"Compile_FaultWhileCompilingLeavesTheDefinition", ": half [ 1 0 / ] 5 ;\n7 .\n", report::division + "7 "},
        {"Compile_FaultInADefinitionAcrossLines", ": t 1\n[ 0 @ ]\n2 .\n", report::access + "2 "},
        // The cut-off definition gets a return byte: it does not run on into
        // the next one.
        {"Compile_CutOffDefinitionEndsWithAReturn", ": half 7 [ 0 @ ]\n: nine 9 ;\n1 half . . 8 .\n",
         report::access + "7 1 8 "},
        {"Compile_CutOffByALimitEndsWithAReturn",
         ": half 7 [ " + repeated("drop ", 540) + "]\n: nine 9 ;\n1 half . . 8 .\n",
         report::stack_underflow + "7 1 8 "},
        {"Fault_VariablesKeepTheirValues", "hex 1 0 /\n$ff . decimal 10 .\n", report::division + "ff 10 "},
        {"Fault_OneAfterAnother", "1 0 /\n0 @\n: rec rec 1 ; rec\nrec\n-2147483648 -1 mod\n7 .\n",
         report::division + report::access + report::stack_exhausted + report::stack_exhausted + report::division + "7 "},

        // ---- A string that ends inside a definition ---------------------------------
        // The definition gets a return byte; `eval` returns to its caller.
        {"Unfinished_DefinitionEndsWithTheString", ": u s\" 7 : half dup\" eval ; u . 5 .\n3 half . .\n",
         report::unfinished_definition + "7 5 3 3 "},
        {"Unfinished_EvalReturnsToItsCaller", ": u s\" : half dup\" eval 8 . ; u 9 .\n",
         report::unfinished_definition + "8 9 "},
        {"Unfinished_StringGivenAtTheConsole", "124 parse : h2 dup| eval 4 .\n2 h2 . .\n",
         report::unfinished_definition + "4 2 2 "},

        // ---- bye in a string ends the session -------------------------------------------
        {"Bye_InAString", ": e s\" 5 . bye 6 .\" eval 7 . ;\ne 8 .\n9 .\n", "5 "},
        {"Bye_InNestedStrings", ": e s\" 5 . bye 6 .\" eval 7 . ;\n: e2 s\" e 10 .\" eval 11 . ;\ne2 8 .\n9 .\n",
         "5 "},
        {"Bye_InAStringGivenAtTheConsole", "124 parse 5 . bye 6 .| eval 7 .\n8 .\n", "5 "},

        // ---- Code laid over by mistake ---------------------------------------------------
        // The string space the start-up text sets aside for literals (4,096
        // bytes) is not tested: 45 literals of 100 bytes run past it over the
        // code laid after it, the first definition's own, which then runs
        // the text's bytes as code.  6F is outsd, refused on both platforms
        // wherever the run starts.
        {"Strings_SpaceOverflowedIntoCodeThenRun",
         [] {
             std::string definitions;
             for (int k = 0; k < 45; ++k)
                 definitions += ": s" + std::to_string(k) + " .\" " + std::string(100, 'o') + "\" ;\n";
             return definitions + "s0 cr\n5 .\n";
         }(),
         report::illegal_instruction + "5 "},

        // ---- The way back from a fault broken --------------------------------------------
        // `last` is the forth vocabulary's head cell; 48 bytes on lies the
        // innermost entry's rescue frame, 72 bytes on the address of the
        // library's copy of the bootstrap text, 124 bytes on the resume
        // routine.  A rescue frame in the kernel's read-only code makes the
        // fault path fault at its first push, a copy at address 16 when it
        // copies the text back: each time in the same frame with no input
        // read, which ends the session with the platform's line, not a loop.
        // A resume routine at address 16 faults once the report is out.
        {"Recurring_FaultPathFaultsItself", "16 last 72 + ! 0 @\n5 .\n", report::session_ended,
         report::session_ended_status},
        {"Recurring_RescueFrameInTheKernelsCode", "' bye last 48 + ! 0 @\n5 .\n", report::session_ended,
         report::session_ended_status},
        {"Recurring_WayBackFaultsAfterTheReport", "16 last 124 + ! 0 @\n5 .\n",
         report::access + report::session_ended, report::session_ended_status},
        // A rescue frame of 0 says no entry runs: the engine's own code then
        // faults with its entry lost, which ends the session the same way.
        {"Recurring_EngineFaultsWithItsEntryLost", "0 last 48 + ! 0 @\n5 .\n", report::session_ended,
         report::session_ended_status},
        // The same fault on line after line is each time a fault of its own.
        {"Recurring_SameFaultOnEveryLineIsReportedEachTime", "0 @\n0 @\n0 @\n5 .\n",
         report::access + report::access + report::access + "5 "},

        // ---- Debug traps with no debugger ---------------------------------------------
        // F1 is icebp: passed over as a laid breakpoint is.
        {"Icebp_IsPassedOver", ": w [ $f1 1, ] 5 . ; w 6 .\n", "5 6 "},

        // ---- 0; run by the interpreter itself --------------------------------------------
        {"ZeroSemi_ByTheInterpreterGoesOn", "0 0;\n5 .\n0 0; 6 .\n7 0; . 8 .\n", "5 6 7 8 "},
        {"ZeroSemi_InAStringGivenAtTheConsole", "124 parse 0 0; 6 .| eval 7 .\n8 .\n", "6 7 8 "},
        {"ZeroSemi_InAStringOfADefinition", ": e s\" 0 0; 6 .\" eval 7 . ; e 8 .\n", "6 7 8 "},
    };
    return table;
}

class LimitTranscript : public testing::TestWithParam<Row> {};

TEST_P(LimitTranscript, PrintsExactlyTheExpectedBytes) { transcript::expect_row(CALDERWICK_LAUNCHER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Limits, LimitTranscript, testing::ValuesIn(rows()), transcript::RowName());

// ---- Mistakes that leave the processor or the return stack disturbed ----------------

// Each row's trigger, then a foreign call and a fault of another kind: both
// still work, and the session goes on to its end.
struct Disturbance {
    const char *name;
    std::string setup;    // definitions; they print nothing
    std::string trigger;  // the line(s) of the mistake
    std::string printed;  // every byte the trigger prints
};

// sse_store (callee_lib.c) makes an aligned SSE store and gives 1.
const std::string kCalleeBound =
    "\" " CALDERWICK_CALLEE_LIB "\" LoadLibraryAs callee callee \" sse_store\" MapFunctionAs sse_store\n";
const std::string kAfterwards = "0 sse_store cinvoke .\n1 0 /\n7 .\n";

const std::vector<Disturbance> &disturbances()
{
    // 81 C4 and a count is add esp: the word's return address and the
    // count less 4 bytes of what lies above it go.
    static const std::vector<Disturbance> table = {
        // ---- The return stack popped past what a word pushed ----------------------
        // One cell is the word leaving its caller, as `0;` does; more reach
        // the session's own frame, which reports them.
        {"ReturnStack_OnePopLeavesTheCaller", ": p r> drop ;\n", "1 . p 2 .\n", "1 2 "},
        {"ReturnStack_TwoPops", ": p r> drop r> drop ;\n", "1 . p 2 .\n", "1 " + report::return_underflow},
        {"ReturnStack_ThreePops", ": p r> drop r> drop r> drop ;\n", "1 . p 2 .\n", "1 " + report::return_underflow},
        {"ReturnStack_TwoRawPopsOfEbp", ": p [ $5d5d 2, ] ;\n", "1 . p 2 .\n", "1 " + report::return_underflow},
        {"ReturnStack_64Bytes", ": p [ $c481 2, 64 , ] ;\n", "1 . p 2 .\n", "1 " + report::return_underflow},
        {"ReturnStack_2048Bytes", ": p [ $c481 2, 2048 , ] ;\n", "1 . p 2 .\n", "1 " + report::return_underflow},
        // Inside a string given to `eval`, up to five cells past the word's
        // own return address: the eval frame's cells, addresses of the
        // string, are never returned into.
        {"ReturnStack_TwoPopsInAString", ": p r> drop r> drop ;\n: e s\" 1 . p 2 .\" eval 3 . ;\n", "e 4 .\n",
         "1 return stack underflow\n"},
        {"ReturnStack_FiveCellsInAString", ": p [ $c481 2, 20 , ] ;\n: e s\" 1 . p 2 .\" eval 3 . ;\n", "e 4 .\n",
         "1 return stack underflow\n"},
        // Popped, then pushed over the cells popped: the next underflow is
        // still reported.
        {"ReturnStack_PoppedThenCalled", ": p r> drop r> drop r> drop 4 . ;\n", "p\np\n",
         "4 " + report::return_underflow + "4 " + report::return_underflow},

        // ---- Processor state a word leaves behind ------------------------------------
        // FD is std: the platform's C code would run its string moves
        // backwards, and the engine's `lodsd` pops would push.
        {"State_DirectionFlagLeftSet", ": std [ $fd 1, ] ;\n: t std 2 . ;\n", "std 1 .\nt 3 .\n", "1 2 3 "},
        // The x87 zero-divide exception unmasked, then a fault: the next x87
        // division by zero is masked again and raises nothing.
        {"State_X87ControlWordPutBackAfterAFault",
         ": w [ $04ec83 3, $2404c7 3, $37b , $242cd9 3, $e8d9 2, $eed9 2, $f9de 2, $9b 1, $04c483 3, ] ;\n"
         ": d0 [ $e8d9 2, $eed9 2, $f9de 2, $9b 1, $d8dd 2, ] ;\n",
         "w\nd0 8 .\n", report::floating_point + "8 "},
        // 8C D8 8E E8 is mov ax,ds; mov gs,ax: the C library's thread pointer
        // lost, for the platform calls of `.` and for the host after `bye`.
        {"State_ThreadPointerLoadedByAWord", ": w [ $e88ed88c , ] 5 . ;\n", "w 6 .\n", "5 6 "},
        // 31 C0 8E C0 is xor eax,eax; mov es,ax: the string moves of the
        // platform calls of `.` would fault for want of their segment.
        {"State_NullEsLoadedByAWord", ": w [ $c08ec031 , ] 5 . ;\n", "w 6 .\n", "5 6 "},
        // 31 ED is xor ebp,ebp.
        {"State_EbpClobbered", ": w [ $ed31 2, ] ;\n", "w 6 .\n", "6 "},
        // 9C, 81 0C 24 imm32, 9D: pushfd; or dword [esp], $100; popfd sets the
        // trap flag.  The trap after the next instruction is passed over and
        // the flag cleared; a fault that comes first has it cleared too.
        {"State_TrapFlagSetByAWord", ": w [ $9c 1, $00240c81 , $000001 3, $9d 1, $90 1, ] 5 . ;\n", "w 6 .\n",
         "5 6 "},
        {"State_TrapFlagSetByAWordThatFaults", ": w [ $9c 1, $00240c81 , $000001 3, $9d 1, $a1 1, 0 , ] ;\n",
         "w\n6 .\n", report::access + "6 "},

        // ---- Strings whose end lies at or before their start --------------------------
        {"Eval_ZeroAddressAndLength", "", "0 0 eval 5 .\n6 .\n", "5 6 "},
        {"Eval_NegativeLength", "", "here -5 eval 5 .\n6 .\n", "5 6 "},
    };
    return table;
}

void PrintTo(const Disturbance &row, std::ostream *out) { *out << row.name; }

class DisturbanceTranscript : public testing::TestWithParam<Disturbance> {};

TEST_P(DisturbanceTranscript, ForeignCallsAndFaultsWorkAfterwards)
{
    const Disturbance &row = GetParam();
    transcript::expect_row(CALDERWICK_LAUNCHER, {row.name, kCalleeBound + row.setup + row.trigger + kAfterwards,
                                                 row.printed + "1 " + report::division + "7 "});
}

INSTANTIATE_TEST_SUITE_P(Disturbances, DisturbanceTranscript, testing::ValuesIn(disturbances()),
                         transcript::RowName());

// ---- Full header space and code space ------------------------------------------------

// Definitions whose headers are 249 bytes each (9 bytes and a 240-byte name)
// until header space is full: `(create)` refuses the first that does not fit
// and every one after it, and changes nothing.
TEST(HeaderSpace, FullRefusesNewHeadersAndKeepsTheOld)
{
    const int made_at_most = 600;  // 600 * 249 bytes is more than header space holds
    std::vector<std::string> names;
    std::string definitions;
    for (int k = 0; k < made_at_most; ++k) {
        char number[8];
        std::snprintf(number, sizeof number, "h%03d", k);
        names.push_back(number + std::string(236, 'x'));
        definitions += ": " + names.back() + " ;\n";
    }
    // First the room left between the newest header's end and code space,
    // where the code of `swap` begins.
    const std::string input = kPrologue + definitions + "' swap last @ - 249 - .\n" +
                              "depth . 5 sq . ' swap c@ . words\n";
    transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, input);
    ASSERT_TRUE(result.exited()) << run_failure(result);
    EXPECT_EQ(result.exit_code, 0);

    const std::string &refusal = report::header_space_full;
    const std::string &out = result.output;
    size_t refused = 0, at = 0;
    while (out.compare(at, refusal.size(), refusal) == 0) {
        ++refused;
        at += refusal.size();
    }
    ASSERT_GT(refused, 0u) << "header space never ran full";
    ASSERT_LT(refused, static_cast<size_t>(made_at_most));
    const size_t made = made_at_most - refused;

    std::string room;
    for (size_t k = at; k < out.size() && out[k] != ' '; ++k)
        room += out[k];
    ASSERT_FALSE(room.empty()) << transcript::escape(out.substr(at));
    EXPECT_GE(std::atoi(room.c_str()), 0) << "headers ran into code space";
    EXPECT_LT(std::atoi(room.c_str()), 249) << "a header that fitted was refused";
    std::string expected = room + " 0 25 135 ";
    for (size_t k = made; k-- > 0;)
        expected += names[k] + " ";
    expected += clean_words("");
    EXPECT_EQ(transcript::escape(out.substr(at)), transcript::escape(expected));
}

// A word that cannot be laid makes no header: neither a definition, nor a
// binding word whose call fits but whose cell does not.  A definition cut
// off by the full code space ends with a return byte where there is room
// for one; where there is none, it runs into the guard page.
TEST(CodeSpace, FullIsReportedAndHereCanBeMovedBack)
{
    const std::string setup =
        ": lay 1000000 repeat 0 , until ; here constant mark\n"
        "' swap 262144 + constant end : bind-x s\" x\" LoadLibraryAs ;\n";
    const std::string input = kPrologue + setup + "11 22 33 lay\n" + kCheck + "words\n" +
                              // here stops less than a cell before the end of the arena
                              "end here - .\n"
                              // pad lies past the end: the copy runs into the guard page
                              "\" abc\" type\n"
                              // room for the (var) call, not for the cell after it
                              "end 7 - h0 ! bind-x lib\nwords\n"
                              // room for a literal and 3 bytes
                              "end 12 - h0 ! : x 1 2 3 ;\nx .\n"
                              // room for a literal and no byte more: `y` runs
                              // into the guard page
                              "end 9 - h0 ! : y 1 2 ;\ny\n"
                              "mark here - allot : anew 4 sq ; anew .\n";
    transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, input);
    ASSERT_TRUE(result.exited()) << run_failure(result);
    EXPECT_EQ(result.exit_code, 0);

    const std::string &full = report::code_space_full;
    const std::string words = clean_words(setup);
    // `later` cannot be laid while code space is full.
    const std::string before = full + "0 10 25 " + words + full + words;
    const std::string &out = result.output;
    ASSERT_EQ(transcript::escape(out.substr(0, before.size())), transcript::escape(before));
    const std::string room = out.substr(before.size(), 2);
    EXPECT_TRUE(room == "0 " || room == "1 " || room == "2 " || room == "3 ")
        << "here is \"" << transcript::escape(room) << "\" bytes from the end";
    EXPECT_EQ(transcript::escape(out.substr(before.size() + room.size())),
              transcript::escape(report::access + full + words + full + "1 " + full + report::access + "16 "));
}

// ---- Faults found by these tests ---------------------------------------------------------

// Inside the margin the pops report nothing, but a word also reads and
// writes the items below the TOS: after 512 pops the second item's cell is
// the first cell of header space, after 511 the third item's, after 510 the
// fourth item's.  That cell is the link of the first header made at run time,
// so a write there cuts the forth chain and the kernel's words are lost.
// Whether the engine reports the underflow or not, the dictionary must stay
// whole.
TEST(Underflow, NoHeaderIsWrittenAtTheEndOfTheMargin)
{
    const std::string intact = "25 " + clean_words("");
    const struct {
        int pops;
        const char *word;
    } cases[] = {{512, "swap"}, {511, "rot"}, {510, "2swap"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.pops) + " pops, then " + c.word);
        const std::string input = kPrologue + repeated("drop ", c.pops) + c.word + "\n5 sq . words\n";
        transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, input);
        ASSERT_TRUE(result.exited()) << run_failure(result);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(result.output == intact || result.output == report::stack_underflow + intact)
            << "output: \"" << transcript::escape(result.output) << "\"";
    }
}

// A fault inside a binding word's platform call comes while the name's
// zero-terminated copy is laid at here: the copy is given back all the same.
TEST(Access, InsideABindingLeavesCodeSpaceAsItWas)
{
    transcript::Result result = transcript::run(
        CALDERWICK_LAUNCHER,
        "variable bogus 12345 bogus ! variable mark here mark !\n"
        "bogus \" abs\" MapFunctionAs nothing\n"
        "here mark @ - .\n");
    ASSERT_TRUE(result.exited()) << run_failure(result);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(transcript::escape(result.output), transcript::escape(report::access + "0 "));
}

// CC is int3, a breakpoint: laid by mistake it must not end the session.
TEST(Breakpoint, LaidInt3DoesNotEndTheSession)
{
    transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, ": i3 [ $cc 1, ] ; i3\n7 .\n");
    ASSERT_TRUE(result.exited()) << run_failure(result);
    EXPECT_EQ(result.exit_code, 0);
    const std::string &out = result.output;
    EXPECT_TRUE(out.size() >= 2 && out.compare(out.size() - 2, 2, "7 ") == 0)
        << "output: \"" << transcript::escape(out) << "\"";
}

// Raw code that loads GS with a null selector: the C library's thread
// pointer is gone until the engine loads it again.  Whatever the engine's
// next platform call meets, the session goes on.
TEST(SegmentRegisters, NullGsDoesNotEndTheSession)
{
    transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, ": w [ $c031 2, $e88e 2, ] ; w\n7 .\n");
    ASSERT_TRUE(result.exited()) << run_failure(result);
    EXPECT_EQ(result.exit_code, 0);
    const std::string &out = result.output;
    EXPECT_TRUE(out.size() >= 2 && out.compare(out.size() - 2, 2, "7 ") == 0)
        << "output: \"" << transcript::escape(out) << "\"";
}

// ---- Landings that wreck the host's own frames ---------------------------------------

// An `execute` into the kernel, by the name and offset of the place in the
// kernel's map (which the build writes beside the launcher), then `1 2 + .`.
// Each landing below returns from the console's entry into the launcher's
// frames with no entry left running, or writes over them, and the launcher's
// own code then faults: the session ends with the line and its status, not
// by the signal.
struct Landing {
    const char *name;
    const char *kind;   // the map's kind of the place: routine, header
    const char *place;  // its name in the map
    int offset;         // bytes into it
    std::string printed;
};

void PrintTo(const Landing &landing, std::ostream *out) { *out << landing.name; }

// The map's offset of a place, or -1.
long map_offset(const std::string &kind, const std::string &name)
{
    std::string map = CALDERWICK_LAUNCHER;
    map = map.substr(0, map.find_last_of('/') + 1) + "kernel.map";
    FILE *file = std::fopen(map.c_str(), "r");
    if (!file) return -1;
    char line[512], row_kind[32], row_name[400];
    long offset = -1, row_offset, size;
    while (offset < 0 && std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "%lx %ld %31s %399[^\n]", &row_offset, &size, row_kind, row_name) == 4 &&
            kind == row_kind && name == row_name)
            offset = row_offset;
    std::fclose(file);
    return offset;
}

class LandingTranscript : public testing::TestWithParam<Landing> {};

TEST_P(LandingTranscript, EndsWithTheLineNotTheSignal)
{
    const Landing &landing = GetParam();
    const long bye = map_offset("word", "bye"), place = map_offset(landing.kind, landing.place);
    ASSERT_GE(bye, 0) << "bye is not in the kernel's map";
    ASSERT_GE(place, 0) << landing.kind << " " << landing.place << " is not in the kernel's map";
    char input[128];
    std::snprintf(input, sizeof input, "' bye $%lx - $%lx + execute\n1 2 + .\n", bye,
                  place + landing.offset);
    transcript::expect_row(CALDERWICK_LAUNCHER, {landing.name, input, landing.printed + report::session_ended,
                                                 report::session_ended_status});
}

// Inside the two guarded entries, `interpreter` and `host-eval`, and in the
// end-of-input path of `refill`, the landing pops cells it never pushed and
// returns into the launcher with its stack pointer misplaced (in
// `interpreter` once `1 2 + .` has run in a frame that is none); the header
// of `]` decodes as a bad instruction (reported), then pops, stores and a
// return that wrote over the launcher's frames.
INSTANTIATE_TEST_SUITE_P(
    Landings, LandingTranscript,
    testing::Values(Landing{"Interpreter", "routine", "interpreter", 109, "3 "},
                    Landing{"HostEval", "routine", "host-eval", 14, ""},
                    Landing{"RefillAtTheEndOfInput", "routine", "refill", 164, ""},
                    Landing{"HeaderOfCloseBracket", "header", "]", 8, report::illegal_instruction + "3 "}),
    transcript::RowName());

}  // namespace
