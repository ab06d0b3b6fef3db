// The standard-Forth library (lib/standard.fs) through the real launcher,
// loaded the way the README has a user load it: its text first on standard
// input, then the row's own lines.  Every row runs twice and must print the
// same bytes both times: with the library compiling plainly (asked for with
// `plain-standard`), and with lib/optimizer.fs loaded before it.  The console's line numbers in the
// reports count from the first line after the library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports.h"
#include "scratch_files.h"
#include "transcript_table.h"

namespace {

using transcript::Row;

// The files the file rows read and write, in a folder of this process's own.
struct Files : ScratchFiles {
    Files() : ScratchFiles("standard")
    {
        write("defs.fs", ": sq ( n -- n*n ) dup * ;\n\\ a comment\n( a comment\n  over two lines ) 3 sq .\n");
        // Line 2 names a word that does not exist: the rest is never read.
        write("bad.fs", ": ok 1 ;\n2 nosuch 3\n: never 4 ;\n");
        write("faults.fs", ": a 1 . ;\na\n1 0 /\n: b 2 . ;\n");
        write("nests.fs", "s\" " + dir + "/defs.fs\" included 4 sq .\n");
        write("crlf.fs", "1 2\r\n+ .\r\n");
    }
    // The file's path as the text of an s" string.
    std::string operator[](const std::string &name) const { return "s\" " + path(name) + "\""; }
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
        // ---- The interpreter ----------------------------------------------------
        {"Load_PrintsNothingAndLeavesAnEmptyStack", "depth . base @ .\n", "0 10 "},
        {"Bye_EndsTheSessionFromInsideAWord", "1 . : t 2 . bye 3 . ; t 4 .\n5 .\n", "1 2 "},
        {"Numbers_PrefixesCharactersAndDoubles",
         "#10 . $10 . %10 . 'A' . -5 . #-7 . 1. d. -12. d. hex ff decimal .\n",
         "10 16 2 65 -5 -7 1 -12 255 "},
        {"Names_FoundWhateverTheirCase", ": SQ DUP * ; 3 sq . 4 Sq .\n", "9 16 "},
        {"Comments_BothKindsAnywhere", "( one ) 1 . \\ two\n: t ( n -- ) . ; 2 t .( three)\n", "1 2 three"},
        {"State_BracketsAndLiteral", ": t [ 2 3 + ] literal ; t . state @ .\n", "5 0 "},
        {"Parsing_SourceInWordParseAndParseName",
         ": rest source nip >in ! ; 1 . rest 2 .\n"
         ": w bl word count type ; w hello char ) parse abc) type parse-name  xyz type\n",
         "1 helloabcxyz"},
        {"Find_ImmediateAndNot", "c\" dup\" find nip . c\" if\" find nip . c\" nosuch\" find nip .\n",
         "-1 1 0 "},
        {"Evaluate_NestsAndReturns", "s\" 2 3 +\" evaluate . : t s\" 4 5 *\" evaluate ; t .\n", "5 20 "},
        {"Immediate_PostponeAndCompileComma",
         ": my-if postpone if ; immediate : t my-if 1 else 2 then ; 0 t . 5 t .\n"
         ": lit7 7 postpone literal ; immediate : u lit7 ; u .\n"
         ": c, ['] dup compile, ; immediate : v c, + ; 4 v .\n",
         "2 1 7 8 "},
        {"Strings_BothStates",
         "s\" abc\" type c\" xy\" count type : t s\" de\" type .\" fg\" ; t\n"
         "s\\\" a\\tb\\x41\" type : u s\\\" \\q\\\\\" type ; u\n",
         "abcxydefga\tbA\"\\"},
        {"Input_AcceptAndKeyReadTheLinesAfter", "pad 80 accept pad swap type key .\nhello\nZ\n", "hello90 "},
        {"Characters_CharAndBracketChar", "char A . : t [char] B . ; t\n", "65 66 "},
        {"Environment_Queries", "s\" MAX-N\" environment? . . s\" nosuch\" environment? .\n",
         "-1 2147483647 0 "},

        // ---- Core and Core extension -----------------------------------------
        {"Compare_FlagsAreTrueAllBits",
         "1 2 < . 2 1 < . -1 1 u< . 0 0= . -5 0< . 3 0> . 1 1 = . 1 2 <> . true .\n",
         "-1 0 0 -1 -1 -1 -1 -1 -1 "},
        {"Arithmetic_DivisionAndMixed",
         "7 2 /mod . . -7 2 /mod . . -7 s>d 2 fm/mod . . -7 s>d 2 sm/rem . . 7 3 5 */ . 1 2 3 um* . .\n",
         "3 1 -3 -1 -4 1 -3 -1 4 0 6 "},
        {"Loops_DoQuestionDoPlusLoopLeaveJ",
         ": a 3 0 do i . loop ; a : b 0 0 ?do i . loop ; b : c 10 0 do i . 4 +loop ; c\n"
         ": d 0 3 do i . -1 +loop ; d : e 10 0 do i 2 = if leave then i . loop ; e\n"
         ": g 2 0 do 2 0 do j 10 * i + . loop loop ; g\n",
         "0 1 2 0 4 8 3 2 1 0 0 1 0 1 10 11 "},
        {"Loops_BeginUntilWhileRepeatAgain",
         ": a begin dup while 1- repeat ; 3 a . : b 0 begin 1+ dup 3 = until ; b .\n"
         ": c 0 begin 1+ dup 5 = if exit then again ; c .\n"
         ": d begin dup 2 > while dup 5 < while 1+ repeat 1 else 2 then ; 1 d . . 3 d . .\n",
         "0 3 5 2 1 1 5 "},
        {"Case_OfEndofEndcase",
         ": t case 1 of 10 endof 2 of 20 endof 99 swap endcase ; 1 t . 2 t . 3 t .\n", "10 20 99 "},
        {"Defining_CreateDoesConstantValueDefer",
         ": k create , does> @ ; 3 k three three . 5 constant five five .\n"
         "5 value v v . 7 to v v . : t 9 to v ; t v .\n"
         "defer d ' dup is d 3 d . . action-of d ' dup = . ' d defer@ ' dup = .\n"
         "1 2 2constant p p . . 2variable q 4 5 q 2! q 2@ . . 10 buffer: b b 10 erase b 9 + c@ .\n",
         "3 5 5 7 9 3 3 -1 -1 2 1 5 4 0 "},
        {"Definitions_NonameRecurseExit",
         ":noname 6 ; execute . : f dup 2 < if exit then dup 1- recurse * ; 5 f .\n"
         ": g 5 ; : g g 1+ ; g .\n",
         "6 120 6 "},
        {"Stack_PickRollAndTheReturnStack",
         "1 2 3 2 pick . 2 roll . . . : t 1 2 2>r r@ . 2r@ . . 2r> . . 7 >r r> . ; t\n",
         "1 1 3 2 2 2 1 2 1 7 "},
        {"Output_PicturedNumbers",
         "-12 5 .r 255 hex u. decimal 7 0 <# # # #> type 1 2 d. 0 0 <# s\" ab\" holds #> type -3. 4 d.r\n",
         "  -12FF 078589934593 ab  -3"},
        {"Marker_ForgetsWhatFollows", "marker m : x 1 ; x . m : y x ; \n", "1 line 1: undefined word: x\n"},
        // y's header takes the address a's had, and nothing between looks in the
        // forth vocabulary: y is found all the same.
        {"Marker_NewWordsAtTheForgottenAddresses", "marker m : a ;\nm : x ; : y ; y 5 .\n", "5 "},

        // ---- Double-number, String -----------------------------------------------
        {"Double_ArithmeticAndCompare",
         "1. 2 m+ d. 5. 3 7 m*/ d. 3. 4. d< . -1. d2* d. 5. dnegate d. -7. dabs d. 1. 2. dmax d. 1. 1. d= .\n",
         "3 2 -1 -2 -5 7 2 -1 "},
        {"String_CompareSearchTrailingMove",
         "s\" abc\" s\" abd\" compare . s\" ab\" s\" abc\" compare . s\" b\" s\" a\" compare .\n"
         "s\" hello world\" s\" wor\" search . type s\" hello\" s\" xyz\" search . nip .\n"
         "s\" ab  \" -trailing nip . create m s\" abcd\" m swap cmove m m 1+ 3 cmove> m 4 type\n"
         ": t [ s\" xy\" ] sliteral type ; t\n",
         "-1 -1 1 -1 world0 5 2 aabcxy"},

        // ---- Exceptions -------------------------------------------------------------
        {"Exceptions_CatchThrowAndTheStack",
         ": t 1 2 ['] + catch ; t . . : t2 5 throw ; : t3 1 ['] t2 catch . . ; t3\n"
         ": t4 abort\" oops\" ; 1 ' t4 catch . drop 0 ' t4 catch . 0 throw .s\n",
         "0 3 5 1 -2 0 <0> "},
        {"Exceptions_UncaughtReportedWithTheirTexts",
         "-10 throw\n3 throw\n1 abort\" it failed\"\n: t 1 abort\" it failed\" ; t\n-1 throw\n",
         "line 1: division by zero\nline 2: exception 3\n"
         "line 3: interpreting a compile-only word: abort\"\nit failed\n"},
        {"Exceptions_AbortAndQuit", "1 2 abort 3\n.s 4 5 quit 6\n.s\n", "<0> <2> 4 5 "},

        // ---- Errors -------------------------------------------------------------------
        // An error empties the stack, drops the rest of its line and leaves
        // nothing of the definition it interrupted.
        {"Errors_UndefinedWordNamedWithItsLine", "1 2\nfoo 3\n.s\n", "line 2: undefined word: foo\n<0> "},
        {"Errors_UndefinedInsideADefinitionLeavesNothing",
         ": t2 5 ;\n: t2 t2 nosuch ;\nt2 . : t 1 nosuch2 ;\nt\n",
         "line 2: undefined word: nosuch\n5 line 3: undefined word: nosuch2\nline 4: undefined word: t\n"},
        {"Errors_UnbalancedControlFlow", ": t if ;\n: u then ;\n: v begin until until ;\n: w do ;\n",
         "line 1: control structure mismatch\nline 2: control structure mismatch\n"
         "line 3: control structure mismatch\nline 4: control structure mismatch\n"},
        {"Errors_ToOnANonValueAndCompileOnlyInterpreted", ": w ; 5 to w\nif\n",
         "line 1: invalid name argument\nline 2: interpreting a compile-only word: if\n"},
        {"Errors_StackUnderflow", "drop\n7 .\n", "line 1: stack underflow\n7 "},
        // The engine's own reports, and the standard interpreter after them.
        {"Faults_ReportedAndTheStandardInterpreterGoesOn",
         "1 0 /\n: t 0 @ ; t\n: u 1 if 2 then ; u .\n",
         report::division + report::access + "2 "},
        {"Faults_DeepUnderflowAndRunawayRecursion", ": t 600 0 do drop loop ; t\n: r recurse 1 ; r\n3 .\n",
         report::stack_underflow + report::stack_exhausted + "3 "},
        {"Faults_InsideADefinitionBeingCompiled", ": half 7 [ 1 0 / ] ;\n: ok 8 ; ok .\n",
         report::division + "8 "},

        // ---- Room beyond the arena ------------------------------------------------------
        // A program lays its words in the room from its first line: three
        // 200 by 200 matrices of cells (480 KB, more than the arena's code
        // space), multiplied there, their data aligned.
        {"Room_ThreeMatricesMultipliedThere",
         ": in-room ( a -- f ) (room) @ (room-end) @ within ;\n"
         "200 constant n  : matrix ( \"name\" -- ) create n n * cells allot ;  matrix a  matrix b  matrix c\n"
         ": fill ( m x -- ) swap n n * 0 do 2dup i cells + ! loop 2drop ;\n"
         ": at ( m i j -- a ) swap n * + cells + ;\n"
         ": dot ( i j -- x ) 0 n 0 do a 3 pick i at @ b i 4 pick at @ * + loop nip nip ;\n"
         ": mul ( -- ) n 0 do n 0 do j i dot c j i at ! loop loop ;\n"
         "a 1 fill b 2 fill mul c 0 0 at @ . c 199 199 at @ .\n"
         "a in-room c 199 199 at in-room and . a 3 and c 3 and or . ' mul in-room .\n",
         "400 400 -1 0 -1 "},
        // here never moves under a program: an address taken before an allot
        // is the start of what it reserved; unused counts to the room's end.
        {"Room_HereBeforeAnAllotIsItsStart", "here 600000 allot here swap - . unused 1000 allot unused - .\n",
         "600000 1000 "},
        {"Room_GrowsForAnAllotPastItsEnd",
         "create huge 100000000 allot 7 huge 99999996 + ! huge 99999996 + @ . unused 0> . : t 5 ; t .\n",
         "7 -1 5 "},
        // 2 GB more than the room: the memory after it is taken on both
        // platforms (the program's own mappings on Linux, the end of the
        // user half under Wine).  Said once; allot throws and reserves nothing.
        {"Room_AllotPastWhatCodeSpaceCanGiveThrows",
         ": big 2000000000 allot ; here ' big catch . here = .\nbig\n3 .\n",
         "the room cannot grow: the memory after it is taken\n-8 -1 line 2: dictionary overflow\n3 "},

        // ---- Files ---------------------------------------------------------------------
        {"Include_DefinitionsAndCommentsOverLines", f["defs.fs"] + " included 5 sq .\n", "9 25 "},
        {"Include_NestedAndCrLf", f["nests.fs"] + " included include " + f.dir + "/crlf.fs\n", "9 16 3 "},
        {"Include_ErrorNamesTheFileAndLine", f["bad.fs"] + " included\n7 .\nok . never\n",
         f.dir + "/bad.fs:2: undefined word: nosuch\n7 1 line 3: undefined word: never\n"},
        {"Include_MissingFile", f["nosuch.fs"] + " included\n7 .\n",
         "line 1: non-existent file: " + f.dir + "/nosuch.fs\n7 "},
        {"Include_FaultHalfWay", f["faults.fs"] + " included\n.s a b\n",
         "1 " + report::division + "<0> 1 line 2: undefined word: b\n"},
        {"Files_WriteReadLineAndSize",
         f["out.txt"] + " w/o create-file . value fd\n" +
             "s\" first\" fd write-line . s\" second line\" fd write-line . fd close-file .\n" + f["out.txt"] +
             " r/o open-file . to fd fd file-size . . .\ncreate buf 80 allot\n"
             ": rl buf 80 fd read-line . . buf swap type space ; rl rl rl fd close-file .\n" +
             f["out.txt"] + " delete-file . " + f["out.txt"] + " r/o open-file nip 0= .\n",
         "0 0 0 0 0 0 0 18 0 -1 first 0 -1 second line 0 0  0 0 0 "},

        // ---- Tools ------------------------------------------------------------------------
        {"Tools_DotSQuestionAndConditionals",
         "1 2 .s 2drop variable x 7 x ! x ?\n"
         "0 [if] 1 . [else] 2 . [then] 1 [IF] 3 . [ELSE] 4 . [THEN]\n"
         "0 [if] [if] 5 . [then]\n6 . [else] 7 . [then] [defined] dup . [undefined] nosuch .\n",
         "<2> 1 2 7 2 3 7 -1 -1 "},

        // ---- Word lists ------------------------------------------------------------------------
        {"WordLists_OrderCurrentAndSearch",
         "wordlist constant w  w set-current : hidden 42 ; forth-wordlist set-current\nhidden\n"
         "get-order w swap 1+ set-order hidden . s\" hidden\" w search-wordlist . execute .\n"
         "also definitions : more 7 ; previous more .\nonly forth more\n"
         "get-order . forth-wordlist = . get-current w = .\n",
         "line 2: undefined word: hidden\n42 -1 42 7 line 5: undefined word: more\n1 -1 -1 "},
        // A throw a catch took leaves no place behind for the next error.
        {"Errors_PlaceOfTheErrorItself", "s\" nosuch\" ' evaluate catch . 2drop xyz\n",
         "-13 line 1: undefined word: xyz\n"},

        // ---- The two dialects ---------------------------------------------------------------
        {"Dialects_EachCallsTheOther",
         "native\n: sq dup * ; 3 sq .\nstandard\n5 sq .\n: cube dup dup * * ;\nnative\n"
         "3 cube . : t 1 2 <if 7 . then ; t\nstandard\n: u 1 if 8 then ; u .\n",
         "9 25 27 7 8 "},
        {"Dialects_NativeWordsThatParseReadTheStandardSource",
         "s\" libc.so.6\" LoadLibraryAs libc libc s\" abs\" MapFunctionAs cabs -5 1 cabs cinvoke .\n"
         "s\\\" s\\\" libc.so.6\\\" LoadLibraryAs lc 11\" evaluate . 12 . lc @ 0<> .\n",
         "5 11 12 -1 "},
        // A library word redefined by a program is the program's from then on.
        {"Dialects_RedefiningALibraryWord", ": max drop ; 1 2 max .\n", "1 "},
        // Many standard definitions made between two native ones: the
        // optimizer's index takes them all in at the next native look-up.
        {"Dialects_ManyStandardWordsThenNative",
         ": many 0 do s\" : w 1 ;\" evaluate loop ;  2000 many w .\nnative\n: sq dup * ; 3 sq . w .\n",
         "1 9 1 "},
        // A fault while the native interpreter runs returns to it.
        {"Dialects_FaultUnderTheNativeInterpreter", "native\n1 0 /\n: t 2 3 <if 4 . then ; t\n",
         report::division + "4 "},
    };
    return table;
}

const std::string &library() { static const std::string text = file_text(CALDERWICK_STANDARD_LIBRARY); return text; }
const std::string &optimizer() { static const std::string text = file_text(CALDERWICK_OPTIMIZER_LIBRARY); return text; }
// A native word of this name, defined before the library, keeps it from
// loading the optimizer.
const std::string plain = ": plain-standard ;\n";

class Plain : public testing::TestWithParam<Row> {};
class Optimized : public testing::TestWithParam<Row> {};

TEST_P(Plain, PrintsExactlyTheExpectedBytes)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(), plain + library() + GetParam().input);
}

TEST_P(Optimized, PrintsWhatThePlainLibraryPrints)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(), optimizer() + library() + GetParam().input);
}

// see prints what was laid, which the optimizer lays otherwise: the plain
// forms only.
TEST(StandardSee, NamesCallsJumpsAndLiterals)
{
    transcript::expect_row(CALDERWICK_LAUNCHER,
                           {"See", ": sq dup * ; see sq : t 5 sq ; see t\n",
                            ": sq\n  0 call dup\n  5 jump *\n: t\n  0 literal 5 \n  9 jump sq\n"},
                           plain + library() + ": sq dup * ; see sq : t 5 sq ; see t\n");
}

// The library alone finds the optimizer beside the launcher, in the build
// tree's lib/, and lays through it (dup and * inline: the copy in EBX, then
// mul ebx); a session that loaded it first keeps that one, and
// `plain-standard` keeps it out.
TEST(StandardOptimizer, FoundBesideTheProgramUnlessAskedOtherwise)
{
    const std::string input = "optimized? . : sq dup * ; see sq\n";
    const std::string optimized = "-1 : sq\n  0 bytes $8B $D8 $F7 $E3\n  4 return\n";
    transcript::expect_row(CALDERWICK_LAUNCHER, {"Alone", input, optimized}, library() + input);
    transcript::expect_row(CALDERWICK_LAUNCHER, {"LoadedFirst", input, optimized}, optimizer() + library() + input);
    // The search reads its numbers in decimal whatever base the session had.
    transcript::expect_row(CALDERWICK_LAUNCHER, {"AfterHex", input, optimized}, "hex\n" + library() + input);
    transcript::expect_row(CALDERWICK_LAUNCHER, {"Plain", input, "0 : sq\n  0 call dup\n  5 jump *\n"},
                           plain + library() + input);
}

INSTANTIATE_TEST_SUITE_P(StandardLibrary, Plain, testing::ValuesIn(rows()), transcript::RowName());
INSTANTIATE_TEST_SUITE_P(StandardLibrary, Optimized, testing::ValuesIn(rows()), transcript::RowName());

}  // namespace
