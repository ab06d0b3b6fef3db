// Console transcripts through the real launcher: each row is the input bytes,
// the exact bytes the session prints and the launcher's exit code.  The
// launcher boots the bootstrap text first, so rows may use its words (`@`,
// `c@`, `here`, `'` ...) to read back what the kernel laid.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transcript_table.h"

namespace {

using transcript::print_bytes;
using transcript::Row;

// Forth that lays `text` into code space one byte at a time and leaves
// ( addr len ) of it: the way to give `eval` a string with line ends in it.
std::string laid(const std::string &text)
{
    std::string forth = "here";
    for (unsigned char c : text)
        forth += " " + std::to_string(c) + " 1,";
    return forth + " here over -";
}

// ( a -- target ) of the call or jump laid at a.
const std::string kTarget = ": tgt dup 1 + @ + 5 + ;\n";

// Words that print Y or N by the carry flag that find, mfind and >number
// leave; the flag is tested inside a definition because the interpreter's
// own look-up of the next token would change it.
const std::string kFlags =
    ": yn ?if 89 emit ;; then 78 emit ; : f? find yn ; : m? mfind yn ; : n? >number yn ;\n";

// Raw code for the foreign-call rows: ( a b -- a-b ) as a function that takes
// its two arguments from the processor stack, first argument nearest the top.
//   8B 44 24 04   mov eax, [esp+4]
//   2B 44 24 08   sub eax, [esp+8]
const std::string kSubtractBody = "here $0424448b , $0824442b , ";

const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        // ---- The console session ------------------------------------------
        {"Dot_PrintsTheNumberAndOneBlank", "5 .\n", "5 "},
        {"Session_PrintsNothingOfItsOwn", "", ""},
        {"Session_ByeOnTheFirstLine", "bye\n5 .\n", ""},
        {"Session_EmptyAndBlankLinesPrintNothing", "\n   \n\n5 .\n", "5 "},
        {"Session_CrCrLfAndLfEndConsoleLines", "7 1\r2 . .\r\n.\n", "2 1 7 "},
        {"Session_BadTokenDropsTheRestOfTheLine", "7 1 foo 2\n. .\n", "foo?\n1 7 "},
        {"Session_TabJoinsDigitsIntoOneToken", "1\t2 .\n", "1\t2?\n"},
        {"Session_BackspaceIsStoredLikeAnyByte", "12\b3 .\n", "12\b3?\n"},
        {"Session_MacrosAreUnknownOutsideDefinitions", ";\n[\n;;\nliteral\ndoes>\n",
         ";?\n[?\n;;?\nliteral?\ndoes>?\n"},
        {"Session_WordHidesTheNumberItSpells", "1 : 1 2 ; 1 . .\n", "2 1 "},

        // ---- bye ----------------------------------------------------------
        {"Bye_TokensAfterItAreNeverRead", "5 . bye 6 .\n7 .\n", "5 "},
        {"Bye_TopOfStackIsNotTheExitCode", "42 bye\n", ""},
        {"Bye_LastInADefinitionEndsTheSession", "5 . : quit bye ;\nquit 6 .\n7 .\n", "5 "},
        {"Bye_InsideADefinitionLeavesOnlyIt", "1 : q bye 5 ;\nq 7 . .\n", "7 1 "},

        // ---- End of input -------------------------------------------------
        {"EndOfInput_LastLineRunsWithoutALineEnd", "5 .", "5 "},
        {"EndOfInput_AfterSeveralLines", "5 .\n6 .", "5 6 "},
        {"EndOfInput_AfterABadToken", "foo", "foo?\n"},
        {"EndOfInput_InsideADefinition", ": t 5 .\n", ""},
        {"EndOfInput_InsideADefinitionWithoutALineEnd", ": t 5 .", ""},

        // ---- Numbers --------------------------------------------------------
        {"Number_ZeroAndMinusZero", "0 . -0 .\n", "0 0 "},
        {"Number_HexDigitsInEitherCase", "$ff . $FF . $Ff .\n", "255 255 255 "},
        {"Number_EveryPrefix", "%101 . &777 . 'A . '' . -'A .\n", "5 511 65 39 -65 "},
        {"Number_SignComesBeforeThePrefix", "-$10 . -%11 . -&10 .\n", "-16 -3 -8 "},
        {"Number_MalformedTokensAreReported", "$-10\n+5\n1+2\n--5\n(5\n12a\n",
         "$-10?\n+5?\n1+2?\n--5?\n(5?\n12a?\n"},
        // A lone "-" is the subtraction word; it is tested with >number below.
        {"Number_SignOrPrefixAloneIsNoNumber", "$\n-$\n%\n&\n", "$?\n-$?\n%?\n&?\n"},
        // The byte after each token is the digit 7 (the delimiter given to
        // parse): a conversion that reads past its token would accept it.
        {"Number_ConversionNeverReadsPastItsToken",
         "55 parse -7 >number . 55 parse $7 >number . 55 parse -$7 >number . 55 parse '7 >number .\n",
         "1 1 2 1 "},
        // Address 5 is not readable: an empty token must not be looked at.
        {"Number_EmptyStringIsNoNumber", "9 5 0 >number . . .\n", "0 5 9 "},
        {"Number_LettersAndHighBytesFoldToDigits", "hex 12a \xc1 \xe1 decimal . . .\n\xc1\n",
         "10 10 298 \xc1?\n"},
        {"Number_TwoCharacterLiteral", "'ab .\n", "24833 "},
        {"Number_ArithmeticWrapsModulo2To32",
         "4294967295 . 4294967296 . -2147483648 . 2147483648 .\n", "-1 0 -2147483648 -2147483648 "},
        {"Number_PrefixChangesTheBaseForOneConversion", "$10 . 10 .\n$xyz\n10 . base @ .\n",
         "16 10 $xyz?\n10 10 "},
        {"Number_CharacterModeBelongsToTheBase", "255 base ! ab decimal .\n", "24833 "},
        {"Number_DefinitionsUseTheBaseOfTheirCompilation", "hex : t 10 ; decimal t . : u $10 10 ; u . .\n",
         "16 10 16 "},

        // ---- . ---------------------------------------------------------------
        {"Dot_Base16LowerCaseAndSigned", "255 hex . $ff . -1 . 255 . decimal 255 .\n", "ff ff -1 255 255 "},
        {"Dot_Base36", "35 36 base ! . Z z decimal . .\n", "z 35 35 "},
        {"Dot_ThirtyTwoBinaryDigitsKeepTheItemsBelow", "1 2 -2147483648 binary . decimal . .\n",
         "-10000000000000000000000000000000 2 1 "},
        // Our choice: with a base of 0 or 1, `.` prints in decimal.
        {"Dot_BaseZeroOrOnePrintsDecimal", "-45 1 123 0 base ! . base ! . decimal 7 .\n", "123 -45 7 "},

        // ---- emit, type, key -----------------------------------------------
        {"Emit_WritesTheLowByte", "65 emit 321 emit 10 emit\n", "AA\n"},
        // Address 5 is not readable: a length of 0 reads nothing.
        {"Type_PrintsTheStringAndNothingForLengthZero", "32 parse hello type 7 5 0 type .\n", "hello7 "},
        {"Key_ReadsTheNextConsoleBytes", "key . key .\nxy\n", "120 121 "},
        {"Key_YieldsOneByteWhateverEmitLeft", "$0687 emit key .\n\xff\n",
         "\x87"
         "255 "},

        // ---- reset, cmove ----------------------------------------------------
        // The first pop past the empty position reads the first cell of the
        // underflow margin, which nothing has written.
        {"Reset_EmptiesTheStackButKeepsTheTopRegister", "1 2 3 reset . . reset 4 5 . .\n", "3 0 5 4 "},
        {"Reset_OnAnEmptyStackChangesNothing", "reset reset 5 6 . .\n", "6 5 "},
        {"Cmove_UpwardOverlapRepeatsTheFirstByte",
         "here 1 1, 2 1, 3 1, 4 1, 0 1, dup dup 1 + 4 cmove" + print_bytes(5) + "\n", "1 1 1 1 1 "},
        {"Cmove_DownwardOverlapCopiesExactly",
         "here 1 1, 2 1, 3 1, 4 1, dup 1 + over 3 cmove" + print_bytes(4) + "\n", "2 3 4 4 "},
        {"Cmove_CountZeroCopiesNothingAndTakesThreeItems", "9 here 7 1, dup dup 1 + 0 cmove c@ . .\n", "7 9 "},

        // ---- parse -----------------------------------------------------------
        {"Parse_AbsentDelimiterTakesTheRestOfTheLine", ": rest 126 parse type ;\nrest   abc def\n", "  abc def"},
        {"Parse_SkipsLeadingDelimitersAndUsesTheLowByte",
         ": w 32 parse type ; : w2 288 parse type ;\nw    xyz w2 hi 5 .\n", "xyzhi5 "},
        // At the end of a line: length 0 at line-end (21 bytes from the start
        // of the line, 12 past "abc"), and the same again on the next call.
        {"Parse_AtTheEndOfALine", ": pe2 32 parse 2drop 32 parse ;\n32 parse abc drop pe2\n. - .\n", "0 -12 "},

        // ---- eval --------------------------------------------------------------
        {"Eval_TextOfTheConsoleLine", "124 parse 5 6| eval . .\n", "6 5 "},
        {"Eval_GoesOnAfterABadToken", "124 parse 1 foo 2| eval . .\n", "foo?\n2 1 "},
        {"Eval_EmptyOrBackwardStringDoesNothing", "7 here 0 eval here -3 eval .\n", "7 "},
        {"Eval_LineFeedsOnly", "7 " + laid("\n\n\n") + " eval .\n", "7 "},
        {"Eval_SeveralLines", laid("5 6\n8") + " eval . . .\n", "8 6 5 "},
        {"Eval_CrLfLinesAsLfLines", laid("1\r\n2\r\n3") + " eval . . .\n", "3 2 1 "},
        {"Eval_LoneCrBelongsToTheToken", laid("1\r2\n3") + " eval .\n", "1\r2?\n3 "},
        {"Eval_NestsAndResumesTheOuterString", laid("124 parse 5 6| eval 7\n8") + " eval . . . .\n",
         "8 7 6 5 "},
        {"Eval_BadTokenInANestedString", laid("124 parse 1 bad 2| eval 3\n4") + " eval . . . .\n",
         "bad?\n4 3 2 1 "},
        {"Eval_ConsoleLineGoesOnAfterTheString", "1 " + laid("2 bad 3\n4") + " eval 5 . . . . .\n",
         "bad?\n5 4 3 2 1 "},
        {"Eval_DefinitionAcrossLinesOfAString", laid(": t\n5 .\n;") + " eval t t\n", "5 5 "},

        // ---- find, mfind and the carry flag ----------------------------------
        {"Find_SearchesItsOwnVocabularyExactly",
         kFlags + "32 parse ; f? 32 parse ; m? 32 parse dup f? 32 parse DUP f? 32 parse : f? 32 parse : m?\n",
         "NYYNYY"},
        {"Find_FailureLeavesTheToken", kFlags + "32 parse nosuch f? type\n", "Nnosuch"},
        {"Find_ReturnsARunnableXt", "32 parse base find execute @ .\n", "10 "},
        {"ToNumber_ClearsCarryOnlyWhenConverted", kFlags + "32 parse 12 n? . 32 parse 1x n? type\n", "Y12 N1x"},
        {"Find_NewestDefinitionWinsOlderCallsStay", ": d2 dup ;\n: dup 7 ;\n1 5 d2 . . dup . .\n", "5 5 7 1 "},

        // ---- create, (create), vocabularies, h0, base --------------------------
        {"Create_LaysACallAndPushesTheDataField",
         "here create x here swap - . x here - . last @ 4 + @ 5 + here - .\n", "5 0 0 "},
        {"Create_EveryCreatedWordCallsTheSameRuntime",
         kTarget + "create x ' x c@ . ' x tgt ' base tgt - . ' h0 tgt ' base tgt - .\n", "232 0 0 "},
        {"Create_KernelVariablesAreCreatedWords", "base ' base 5 + - . h0 ' h0 5 + - . base @ . h0 @ here - .\n",
         "0 0 10 0 "},
        {"Create_ParenCreateTakesTheNameAsAString", "32 parse foo (create) 9 , foo @ .\n", "9 "},
        {"Create_HeaderRecordAndChain",
         "create aa last @ create bbb last @ swap - . last @ dup 8 + c@ . dup 9 + 3 type @ dup 8 + c@ . 9 + 2 type\n",
         "11 3 bbb2 aa"},
        {"Create_AtTheEndOfALineMakesAnEmptyName", kFlags + "create\nhere 0 f? execute here - .\n", "Y0 "},
        {"Vocabulary_NewHeadersJoinTheCurrentOne",
         "macro create mm forth create ff macro last @ 9 + 2 type forth last @ 9 + 2 type\n", "mmff"},
        {"Vocabulary_MacrosRunOnlyWhileCompiling", "macro : inc $40 1, ; forth : t 5 inc . ; t 5 inc .\n",
         "6 inc?\n"},
        {"Vocabulary_MacroHidesTheNumberItSpells", "macro : 7 $40 1, ; forth : t 5 7 . ; t\n", "6 "},

        // ---- The compiler: laid bytes read back ------------------------------
        {"Compile_CallThenTailJump",
         kTarget + ": sq dup * ; ' sq c@ . ' sq tgt ' dup - . ' sq 5 + c@ . ' sq 5 + tgt ' * - . here ' sq - . 5 sq .\n",
         "232 0 233 0 10 25 "},
        {"Compile_LiteralThenReturn",
         kTarget + ": five 5 ; : six 6 ; ' five c@ . ' five 5 + @ . ' five 9 + c@ . ' six ' five - . "
                   "' five tgt ' six tgt - . five six + .\n",
         "232 5 195 10 0 11 "},
        {"Compile_RawBytesThenReturn",
         ": sw [ $0687 2, ] ; ' sw c@ . ' sw 1 + c@ . ' sw 2 + c@ . here ' sw - . 1 2 sw . .\n",
         "135 6 195 3 1 2 "},
        {"Compile_LayingWordsLayTheirWidth",
         "here $0687 2, 9 1, dup c@ . dup 1 + c@ . dup 2 + c@ . here swap - .\n"
         "here $12345678 , dup c@ . dup 3 + c@ . here swap - .\n"
         "here $fc4689 3, dup c@ . dup 1 + c@ . dup 2 + c@ . here swap - .\n",
         "135 6 9 3 120 18 4 137 70 252 3 "},
        {"Compile_CellThenReturn", ": t [ 0 , ] ; ' t 4 + c@ . here ' t - .\n", "195 5 "},
        {"Compile_RawE8IsNeverMadeAJump", ": t [ $e8 1, 0 , ] ; ' t c@ . ' t 5 + c@ . here ' t - .\n",
         "232 195 6 "},
        // `here` is moved so that the jump's displacement starts with the byte
        // E8: the third exit in a row must lay C3 and leave that byte alone.
        {"Compile_ExitsInARowSpareTheJump",
         kTarget + "' dup here - 237 - 255 and allot : t dup ;; ;; ; "
                   "' t c@ . ' t 1 + c@ . ' t 5 + c@ . ' t 6 + c@ . here ' t - . ' t tgt ' dup - .\n",
         "233 232 195 195 7 0 "},
        // The cell of `a` starts with E8: the empty definition after it must
        // not touch it.
        {"Compile_EmptyDefinitionIsOneReturn", ": a 232 ; : e ; a . ' e c@ . here ' e - . e 5 .\n",
         "232 195 1 5 "},
        {"Compile_EmptySecondEntryPointKeepsTheCallBefore",
         ": t 7 . : u ; t ' u 5 - c@ . ' u c@ . here ' u - .\n", "7 232 195 1 "},
        {"Compile_EmptyDoesPartPushesTheDataField", ": mk create 5 , does> ; mk w w @ . ' w 5 + w - .\n", "5 0 "},
        {"Compile_DoesLayoutAndRetargetedWord",
         kTarget + ": con create , does> @ ; here ' con - . ' con c@ . ' con tgt ' create - . "
                   "' con 5 + tgt ' , - . ' con 10 + c@ . ' con 15 + c@ . ' con 20 + c@ . "
                   "' con 20 + tgt ' @ - . 5 con fv fv . ' fv tgt ' con 15 + - . ' fv 5 + @ . 9 ' fv 5 + ! fv .\n",
         "25 232 0 0 232 232 233 0 5 0 5 9 "},
        {"Compile_LiteralMacroLaysTheSameFormAsANumber",
         kTarget + ": t [ 42 ] literal ; : u 42 ; t . ' u ' t - . ' t c@ . ' t 5 + @ . ' t 9 + c@ . "
                   "' t tgt ' u tgt - .\n",
         "42 10 232 42 195 0 "},
        {"Compile_CompileLaysACall", kTarget + "here ' dup compile dup c@ . dup tgt ' dup - . here swap - .\n",
         "232 0 5 "},
        {"Compile_CallLaidAfterRawBytesBecomesTheTailJump",
         ": t [ 5 1, ' dup compile ] ; ' t 1 + c@ . here ' t - .\n", "233 6 "},
        {"Compile_BracketsAtTheConsole", kTarget + "here ] dup [ dup c@ . tgt ' dup - .\n", "232 0 "},
        {"Compile_DefinitionSpansConsoleLines", ": t\n5\n.\n;\nt\n", "5 "},
        {"Compile_ColonAtTheEndOfALine", kFlags + ":\n7 . ;\nhere 0 f? execute\n", "Y7 "},
        {"Compile_BadTokenLaysAReturnAndGoesOn",
         ": t dup foo dup ; 5 t . .\n: u foo ; ' u c@ . ' u 1 + c@ . here ' u - .\n",
         "foo?\n5 5 foo?\n195 195 2 "},
        {"Compile_SelfCallLastBecomesAJumpToTheStart", kTarget + ": t t ; ' t c@ . ' t tgt ' t - .\n", "233 0 "},
        {"Compile_Recursion", ": cd dup . 1 - dup 0 <>if cd then ; 3 cd .\n", "3 2 1 0 "},

        // ---- Foreign calls -------------------------------------------------
        // C2 08 00 is ret 8: the function removes its two arguments.
        {"Invoke_CalleeRemovesTheArguments",
         kSubtractBody + "$0008c2 3, variable fsub fsub ! 99 10 3 2 fsub invoke . . "
                         ": t 3 repeat 10 3 2 fsub invoke . until ; t\n",
         "7 99 7 7 7 "},
        {"Cinvoke_CallerRemovesTheArguments",
         kSubtractBody + "$c3 1, variable fs fs ! 99 10 3 2 fs cinvoke . . "
                         ": t 3 repeat 10 3 2 fs cinvoke . until ; t\n",
         "7 99 7 7 7 "},
        // B8 2A 00 00 00 C3 is mov eax, 42; ret.
        {"Invoke_NoArguments", "here $2ab8 , 0 1, $c3 1, variable f0 f0 ! 5 0 f0 invoke . 0 f0 cinvoke . .\n",
         "42 42 5 "},
        {"Foreign_BindsLibraryFunctions",
         "here \" libc.so.6\" LoadLibraryAs libc here swap - . "
         "libc \" getpagesize\" MapFunctionAs gps 0 gps invoke . "
         "libc \" abs\" MapFunctionAs fabs -5 1 fabs cinvoke .\n",
         "9 4096 5 "},
        {"Foreign_MissingLibraryOrFunctionLeavesZero",
         "\" no-such-library.so\" LoadLibraryAs nl nl @ . here \" libc.so.6\" LoadLibraryAs lc "
         "lc \" no_such_function\" MapFunctionAs nf nf @ . here swap - .\n",
         "0 0 18 "},
    };
    return table;
}

class Transcript : public testing::TestWithParam<Row> {};

TEST_P(Transcript, PrintsExactlyTheExpectedBytes) { transcript::expect_row(CALDERWICK_LAUNCHER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Kernel, Transcript, testing::ValuesIn(rows()), transcript::RowName());

}  // namespace
