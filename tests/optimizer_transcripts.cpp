// The optimizing compiler (lib/optimizer.fs) through the real launcher.  The
// rows of the first table run twice, with the start-up compiler and with the
// library loaded first, and must print the same bytes both times: the edges
// of each fusion (literals 0, -1 and $80000000, counts out of a shift's
// range, compares on their boundary), the carry flag that `?if` tests after
// each kind of laid form, faults inside inlined code, and what the index
// must answer as the linear search does.  The second table runs with the
// library only: what it does that plain compiling has no counterpart for.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "reports.h"
#include "scratch_files.h"
#include "transcript_table.h"

namespace {

using transcript::Row;

const std::string &kPrologue = transcript::depth_and_carry_words;

const std::vector<Row> &same_rows()
{
    static const std::vector<Row> table = {
        // ---- Literals and their fusions -------------------------------------
        {"Literals_EveryWidth",
         ": t 0 -1 127 128 -129 $7fffffff $80000000 ; t . . . . . . . depth .\n",
         "-2147483648 2147483647 -129 128 127 -1 0 0 "},
        {"Literal_Arithmetic",
         ": t 10 2 - 10 4 + 10 0 - 10 -1 + 10 $80000000 + ; t . . . . . depth .\n",
         "-2147483638 9 10 14 8 0 "},
        {"Literal_Bits",
         ": t $1234 255 and $1234 0 or $1234 -1 xor 3 7 * $ff00 8 >> ; t . . . . . depth .\n",
         "255 21 -4661 4660 52 0 "},
        {"Literal_Shifts_OutOfRange",
         ": t 1 8 << 1 31 << 1 32 << 1 33 << 5 0 >> ; t . . . . . depth .\n",
         "5 0 0 -2147483648 256 0 "},
        // `cells +` becomes a shift and an add, but not across a branch's target.
        {"Cells_Plus",
         ": t 1000 3 cells + 1000 -1 cells + 7 cell+ ; t . . . depth .\n"
         ": u 0 =if 5 cells then + ;  100 0 u . 100 7 1 u . : w cells 8 + ; 3 w . depth .\n",
         "11 996 1012 0 120 107 20 0 "},
        {"Literal_UnderStackWords",
         ": t 1 2 swap 3 4 over 5 6 nip 7 8 tuck 9 drop ; t . . . . . . . . . depth .\n",
         "8 7 8 6 3 4 3 1 2 0 "},
        {"PendingDup_AndDrop", ": t 5 dup dup drop 6 drop dup + ; t . . depth .\n", "10 5 0 "},

        // ---- The item under the top kept in EBX ------------------------------------
        // Straight runs of stack words between register forms, a compare of
        // two cached items, the carry after each cached form, and faults in
        // a store and a fetch whose operands were cached.
        {"Cache_StraightRuns",
         ": t 1 2 over + 3 swap - 4 over over * nip 5 dup and 6 over xor 7 over 2dup + ; t . . . . . . . . depth .\n"
         ": u 3 5 over over <if 1 . then over + swap 8 * over - nip dup 9 + swap over 4 xor or ; 2 u . . . depth .\n",
         "10 3 7 3 5 0 0 1 0 1 29 25 2 0 "},
        {"Cache_Carry",
         ": a 0 -1 1 over + ?if 1 . then 2drop drop ;  : b stc 1 2 3 over nip swap ?if 2 . then 2drop drop ;\n"
         ": c stc 1 2 dup swap nip ?if 3 . then 2drop ;  : d 1 2 3 over - ?if 4 . then 2drop drop ;\n"
         ": e 5 1 -1 over drop + ?if 5 . then 2drop ;  : g stc 4 5 swap over drop ?if 6 . then 2drop ;\n"
         "a b c d e g depth .\n",
         "2 3 6 0 "},
        {"Cache_FaultInARegisterForm",
         ": f 7 over ! ;  : h 1 2 over c! ;  : k 3 over 1+ @ ;\n0 f\n-1 f\nh\n0 k\n8 . depth .\n",
         report::access + report::access + report::access + report::access + "8 0 "},

        // ---- Compares fused into their branch ----------------------------------
        {"CompareWithLiteral_Boundaries",
         ": c dup 5 <if 1 . then dup 5 >if 2 . then dup 5 =if 3 . then dup 5 <>if 4 . then drop ;\n"
         "4 c 5 c 6 c depth .\n",
         "1 4 3 2 4 0 "},
        {"CompareWithLiteral_SignedEnds",
         ": c dup $80000000 >if 1 . then dup -1 <if 2 . then dup 0 =if 3 . then drop ;\n"
         "$80000000 c -1 c 0 c $7fffffff c depth .\n",
         "2 1 1 3 1 0 "},
        {"Compare_OfTwoItems", ": c 2dup <if 1 . then 2dup =if 2 . then >if 3 . then ;\n1 2 c 2 2 c 3 2 c depth .\n",
         "1 2 3 0 "},

        // ---- The carry flag that ?if tests ----------------------------------------
        // Plain code leaves it clear after a literal, `over`, `rot` and a
        // loop's end; an add's carry out; the stack words that keep it.
        {"Carry_AfterEachForm",
         ": a stc 5 ?if 1 . then drop ;  : b stc 1 2 over ?if 2 . then 2drop drop ;\n"
         ": c 1 2 stc swap nip dup 2drop ?if 3 . then ;  : d -1 1 + ?if 4 . then drop ;\n"
         ": e 5 3 - ?if 5 . then drop ;  : f 5 0 - ?if 6 . then drop ;  : g stc 3 repeat until ?if 7 . then ;\n"
         ": h stc 1 2 3 rot ?if 8 . then 2drop drop ;  : i stc 1 8 << ?if 9 . then drop ;\n"
         "a b c d e f g h i depth .\n",
         "1 2 6 7 8 9 0 "},
        {"Carry_FromACall_AndAWordEndingInALiteral",
         ": five stc 5 ;  : t five ?if 1 . then drop ;  : u stc ['] dup ?if 2 . then drop ;\n"
         ": w s\" nosuchword\" find ?if 3 . then 2drop ;\nt u w depth .\n",
         "1 2 0 "},

        {"Carry_ThroughInlinedWordsOfYourOwn",
         ": sw swap ;  : five 5 ;  : t 1 2 stc sw ?if 1 . then 2drop ;  : u stc five ?if 2 . then drop ;\n"
         ": v clc 1 2 stc sw ?if 3 . then 2drop ;  t u v depth .\n",
         "2 0 "},

        // ---- Memory operands -------------------------------------------------------
        {"Variable_FetchStoreBytes",
         "variable v\n: t $04030201 v ! v @ v c@ 511 v c! v @ v 3 + c@ ; t . . . . depth .\n",
         "4 67306239 1 67305985 0 "},
        {"Constant_ReadEachTime", "7 constant k  : t k 1 + ;  t .  9 ' k 5 + !  t . depth .\n", "8 10 0 "},
        {"HerePadAllot", ": t here pad swap - here 12 allot here swap - -12 allot ; t . . depth .\n", "12 1024 0 "},
        {"Fill_AndDivision", "create b 8 allot  : t b 8 7 fill b c@ b 7 + c@ -7 2 / -7 2 mod 7 -2 /mod ; t . . . . . . depth .\n",
         "1 -3 -1 -3 7 7 0 "},

        // ---- Faults inside inlined code ------------------------------------------------
        {"Fault_InInlinedCode_SessionGoesOn",
         ": t 1 2 0 @ ;  t depth .\n: d 7 0 / ;  5 d depth .\n: u 4 4 + ; u .\n",
         report::access + report::division + "8 "},
        {"Fault_KeepsWhatWasStored", "variable v  : w 5 v ! 1 0 / ;  w\nv @ .\n", report::division + "5 "},

        // ---- Calls, exits, tail calls, loops --------------------------------------------
        {"TailCall_IsAJump", ": down dup 0 =if ;; then 1- down ;  1000000 down . depth .\n", "0 0 "},
        {"ZeroSemicolon_LeavesTheCaller",
         ": f 0; 9 ;  : g 1 f 2 ;  : h 0 f 3 ;  g . . h . depth .\n", "2 9 3 1 "},
        {"SemiSemi_InsideBranches", ": s dup 0 <if drop -1 ;; then 0 =if 0 ;; then 1 ;  -5 s . 0 s . 7 s . depth .\n",
         "-1 0 1 0 "},
        {"Loops_CountDownAndEndless",
         ": t 0 5 repeat swap over + swap until ;  : e 0 repeat 1+ dup 7 =if ;; then again ;  t . e . depth .\n",
         "15 7 0 "},
        {"Loop_ParkedCount", ": t 0 4 repeat >r r + r> until ;  : u 10 3 repeat >r 1+ r> until ; t . u . depth .\n",
         "10 13 0 "},
        {"CallInsideBranch_ThenSemicolon", ": one 1 ;  : t 0 =if one then ;  0 t . 5 t depth .\n", "1 0 "},

        // ---- Macros, raw code, created words --------------------------------------------
        {"Macros_OfYourOwn",
         "macro : 2+ $02c083 3, ; : twice m: 1+ m: 1+ ; forth\n: t 5 2+ twice ;  t . depth .\n", "9 0 "},
        {"FColon_AndMColon", ": t 3 f: dup * ;  t .  : u 5 [ 1 ] literal + ; u . depth .\n", "9 6 0 "},
        {"RawCode_SeesThePlainConvention", ": t 1 2 [ $0603 2, $04768d 3, ] 3 ;  t . . depth .\n", "3 3 0 "},
        {"DefiningWord_AndItsChildren",
         ": pair create , , does> dup 4 + @ swap @ ;  1 2 pair p  : a p + 10 ;  a . . depth .\n", "10 3 0 "},
        // The foreign-call words from an optimized definition: a library
        // not found leaves 0, and a call through it is refused.
        {"ForeignCall_ThroughACellHolding0",
         "\" no-such-library.so\" LoadLibraryAs nl  nl \" f\" MapFunctionAs nf\n"
         ": t 1 2 2 nf cinvoke ;  : u nl @ nf @ ;  t\nu . . depth .\n",
         report::null_function + "0 0 0 "},
        // Return-stack depth and recursion: exhausted as the plain word is.
        // Runaway recursion and pushing: the reports of the plain words.
        {"Runaways_ReportedAsPlain", ": deep 1+ deep 0 ;  0 deep\n: s dup 1+ s ;  0 s\n5 . depth .\n",
         report::stack_exhausted + report::stack_overflow + "5 0 "},
        // A word whose first word is itself, with a literal pending or not.
        {"Recursion_FirstWordIsItself", ": rr rr 1 ;  rr\n: qq 5 qq ;  qq\n6 . depth .\n",
         report::stack_exhausted + report::stack_overflow + "6 0 "},
        {"Strings_AndOutput", ": t s\" ab\" type .\" cd\" 3 . cr ;  t\n", "abcd3 \n"},

        // ---- Names: the index answers as the linear search ----------------------------
        {"Names_RedefinedAfterUse", ": a 1 ;  : b a ;  : a 2 ;  : c a ;  b . c . a . depth .\n", "1 2 2 0 "},
        {"Names_Forgotten", ": x 5 ;  : y 6 ;  last @ @ last !  : z y 7 ;  z depth .  : w x ; w . depth .\n", "y?\n0 5 0 "},
        {"Names_ForgottenNewest", ": x 5 ;  last @ @ last !  : w x 1 ;  w depth .  : x 6 ; : v x ; v . depth .\n", "x?\n0 6 0 "},
        {"Names_AliasAndHeaderXt", "' dup alias copy  : t 4 copy * ;  t . depth .\n", "16 0 "},
        {"Names_UnknownInsideADefinition", ": t 1 foo 2 ;  t . depth .\n", "foo?\n1 0 "},

        // ---- Inlined words of your own --------------------------------------------------
        {"OwnWords_InlinedKeepMeaning",
         ": sq dup * ;  : q sq sq ;  : inc 1+ ;  : nothing ;  : t 3 q inc nothing ;  t . depth .\n", "82 0 "},
        // A body ending in a call: the copy lays the call, which leaves the
        // word using it as the plain tail jump leaves the word it ends.
        {"OwnWords_EndingInACall",
         ": p 1+ . ;  : q 1 p 2 p ;  : ex? 0; ;  : t 5 ex? 6 ;  : u 0 ex? 6 ;  : v ex? ;\n"
         "q t . . u depth . 3 v . 0 v depth .\n",
         "2 3 6 5 0 3 0 "},
        {"OwnWords_RedefinedLater", ": k 1 ;  : t k ;  : k 2 ;  t . k . depth .\n", "1 2 0 "},

        // ---- Definitions cut short ------------------------------------------------------
        {"HalfDefinition_AtTheEndOfAString", "\" : h 7\" eval  h . depth .\n",
         report::unfinished_definition + "7 0 "},
        {"FaultWhileCompiling_EndsTheDefinition", ": half 7 [ 0 @ ]\nhalf . depth .\n", report::access + "7 0 "},
        // `then` with no branch to close stores where the plain one stores.
        {"FaultWhileCompiling_ThenWithoutABranch", ": t 1 if 2 then ;\n5 . depth .\n",
         "if?\n" + report::access + "5 0 "},
        {"Definition_OverSeveralLines", ": t 1\n2 +\n3 * ;\nt . depth .\n", "9 0 "},
    };
    return table;
}

// What only the library does.
const std::vector<Row> &library_rows()
{
    static const std::vector<Row> table = {
        // A literal is laid inline: the definition no longer starts with a call.
        {"On_ALiteralIsNoCall", ": t 5 ;  : c ['] t c@ $e8 <>if 1 . then ;  c t . depth .\n", "1 5 0 "},
        // Off, definitions are plain again, and on again optimized.
        {"OffAndOn", "opt-off : t 5 ;  opt-on : u 5 ;  ' t c@ .  : c ['] u c@ $e8 <>if 1 . then ;  c t u + . depth .\n",
         "232 1 10 0 "},
        // A second load reports nothing, and every word stays.
        {"LoadedTwice", ": keep 42 ;  LIBRARY  keep . : t 2 3 + ; t . depth .\n", "42 5 0 "},
        // The generator's interface, as another compiler calls it.
        {"Interface_LiteralsCompileFlush",
         "macro : 5+ 5 opt-literal ['] + opt-compile, ; : raw opt-flush $40 1, ; forth\n"
         ": t 1 5+ raw ;  t . depth .\n",
         "7 0 "},
        // A compiler of its own: a header, then the generator's words, then
        // its end; the word it made is short and straight, so it is inlined.
        {"Interface_StartAndEnd",
         ": add5: create -5 allot opt-start 5 opt-literal ['] + opt-compile,"
         " s\" >r\" mfind opt-compile, s\" r>\" mfind opt-compile, opt-end ;\n"
         "add5: p  10 p .  : q 1 p p ;  q . depth .\n",
         "15 11 0 "},
        {"Interface_BranchesAndLoops",
         "macro : if opt-if ; : ahead opt-ahead ; : fi opt-then ; : begin opt-begin ; : until? opt-until ;"
         " : again! opt-again ; forth\n"
         ": t if 1 ;; fi 2 ;  0 t . 7 t .\n"
         ": c 0 begin 1+ dup 4 and until? ;  c .\n"
         ": e 0 begin 1+ dup 9 =if ;; then again! ;  e .\n"
         ": a ahead 3 . fi 4 . ;  a depth .\n",
         "2 1 4 9 4 0 "},
        {"Interface_CompareForms",
         ": lt 0 ;  ' lt $c opt-compare-form drop  : z 0 ;  ' z 4 opt-zero-form drop\n"
         "macro : if opt-if ; forth\n"
         ": t lt if 1 . ;; then 2 . ;  3 5 t 5 3 t 5 5 t\n"
         ": u 3 5 lt . 5 3 lt . 0 z . 4 z . 2 lt . ;  1 u depth .\n",
         "1 2 2 -1 0 -1 0 -1 0 "},
        // A body longer than the plain conditional's 127 bytes, which plain
        // compiling jumps wrongly out of: branches take 32 bits here.
        {"LongBody", ": t 0 =if 1 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15 + 16 + . then ; 0 t 1 t depth .\n",
         "136 0 "},
        // `see` (lib/tools.fs) names what the optimizer lays in place of calls
        // (here tools.fs itself is compiled by the optimizer).
        {"See_AnOptimizedDefinition", "TOOLS  : t 10 repeat dup . until ;  see t\n",
         ": t\n  0 literal 10 \n  11 clc\n  12 dup\n  18 call .\n  23 1-\n"
         "  24 branch jne to 12 \n  30 drop\n  35 clc\n  36 return\n"},
        {"See_InlinedWordsByName", "TOOLS  : u 2 - swap tuck c! ;  see u\n",
         ": u\n  0 add eax, -2 \n  5 swap\n  11 tuck\n  21 c!\n  31 clc\n  32 return\n"},
        {"Interface_Find",
         ": f s\" dup\" opt-find ?if ['] dup =if 1 . then ;; then 2drop ;\n"
         ": g s\" nosuch\" opt-find ?if drop 2 . ;; then type ;  f g depth .\n",
         "1 nosuch0 "},
    };
    return table;
}

std::string library()
{
    std::string text = file_text(CALDERWICK_OPTIMIZER_LIBRARY);
    EXPECT_FALSE(text.empty()) << "no library at " << CALDERWICK_OPTIMIZER_LIBRARY;
    return text;
}

std::string tools() { return file_text(CALDERWICK_TOOLS_FILE); }

// The row's input with a library's text in place of its marker: LIBRARY
// (loaded a second time) and TOOLS.
std::string with_library(std::string input)
{
    for (const auto &[marker, text] : {std::pair<std::string, std::string>{"LIBRARY", library()},
                                        std::pair<std::string, std::string>{"TOOLS", tools()}}) {
        const size_t at = input.find(marker);
        if (at != std::string::npos)
            input.replace(at, marker.size(), "\n" + text + "\n");
    }
    return input;
}

class PlainCompiler : public testing::TestWithParam<Row> {};
class Optimizer : public testing::TestWithParam<Row> {};
class OptimizerOnly : public testing::TestWithParam<Row> {};

TEST_P(PlainCompiler, PrintsExactlyTheExpectedBytes)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(), kPrologue + GetParam().input);
}

TEST_P(Optimizer, PrintsWhatThePlainCompilerPrints)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(), library() + kPrologue + GetParam().input);
}

TEST_P(OptimizerOnly, PrintsExactlyTheExpectedBytes)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(),
                           library() + kPrologue + with_library(GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(Plain, PlainCompiler, testing::ValuesIn(same_rows()), transcript::RowName());
INSTANTIATE_TEST_SUITE_P(Loaded, Optimizer, testing::ValuesIn(same_rows()), transcript::RowName());
INSTANTIATE_TEST_SUITE_P(Loaded, OptimizerOnly, testing::ValuesIn(library_rows()), transcript::RowName());

}  // namespace
