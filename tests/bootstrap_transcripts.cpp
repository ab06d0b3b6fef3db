// The bootstrap word set through the real launcher.  Two kinds of test:
//
//  - transcripts: console input, the exact bytes the session prints and the
//    exit code, for the state after start-up and the behaviour of the words;
//  - laid code: every definition of the bootstrap text read back byte by byte
//    from its xt with `c@` and `@`, its size taken from the xt of the
//    definition after it (each one starts where the one before it ended), and
//    a few compiled forms that the macros lay into user definitions.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "transcript_table.h"

namespace {

// ---- Transcripts ------------------------------------------------------------

using transcript::print_bytes;
using transcript::repeated;
using transcript::Row;

const char kForthWords[] =
    ".version version# $, .\" \" st0 | zt-free zt-make words >pad clear del tab space cr << 0; "
    "fill alias execute ' 2swap 2over cells cell+ align allot pad /mod octal binary decimal hex "
    "2drop 2dup over tuck -rot rot constant variable, variable here mod / - negate * + c! c@ ! @ "
    "not >> xor or and nip dup drop swap base h0 last cmove reset parse type . macro forth : "
    "compile ] (create) create 3, 2, 1, , eval >number find mfind cinvoke invoke MapFunctionAs "
    "LoadLibraryAs key emit bye ";

const char kMacroWords[] =
    ".\" s\" 1- 1+ | ( then ?if >if <if =if <>if r r> >r ['] m: f: until again repeat : literal "
    "; ;; [ does> ";

// Many rows put 99 on the stack first and print it last: a word that leaves
// an item too many or too few shows up as a wrong last number.
const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        // ---- After start-up ---------------------------------------------------
        {"StartUp_ForthVocabularyNewestFirst", "words\n", kForthWords},
        {"StartUp_MacroVocabularyNewestFirst", "99 macro words forth .\n", std::string(kMacroWords) + "99 "},
        {"StartUp_VersionWritesItsTwentyTwoBytes", ".version\n", "Calderwick 7 \b.6 \b.0 \n"},
        {"StartUp_VersionNumbers", "version# . . .\n", "0 6 7 "},
        // The code of `swap` is the first byte of code space; the string
        // space holds the banner and nothing else.
        {"StartUp_CodeAndStringSpace",
         "here ' swap - . st0 @ ' swap - . st0 @ 11 - 11 type ' version# st0 @ - .\n",
         "6062 1853 Calderwick 4085 "},
        // Nothing is left on the data stack: the first `.` pops into the
        // untouched underflow margin.
        {"StartUp_BaseIsTenAndTheStackEmpty", "base @ . .\n", "10 0 "},
        {"StartUp_BootPrintsNothing", "", ""},

        // ---- Stack words --------------------------------------------------------
        {"Stack_SwapDropDupNip", "99 1 2 swap . . 1 2 nip . 1 2 drop . 3 dup . . .\n", "1 2 2 1 3 3 99 "},
        {"Stack_RotAndMinusRot", "99 1 2 3 rot . . . 1 2 3 -rot . . . .\n", "1 3 2 2 1 3 99 "},
        {"Stack_TuckOverTwoDup", "99 1 2 tuck . . . 1 2 over . . . 1 2 2dup . . . . .\n",
         "2 1 2 1 2 1 2 1 2 1 99 "},
        {"Stack_TwoOverTwoSwapTwoDrop",
         "99 1 2 3 4 2over . . . . . . 1 2 3 4 2swap . . . . 1 2 3 2drop . .\n",
         "2 1 4 3 2 1 2 1 4 3 1 99 "},
        // swap, drop, dup and nip keep the carry flag that `'` leaves for ?if.
        {"Stack_PrimitivesKeepTheCarryFlag",
         ": t ' dup swap swap nip dup drop ?if 1 . then 2 . ; t swap ' swap - . t nosuch type\n",
         "1 2 0 2 nosuch"},

        // ---- Bitwise and arithmetic ---------------------------------------------
        {"Bits_NotAndOrXor", "5 not . 0 not . 12 10 and . 12 10 or . 12 10 xor .\n", "-6 -1 8 14 6 "},
        {"Arith_MultiplyNegateSubtract", "-3 4 * . 65536 65536 * . -5 negate . 10 3 - . 3 10 - . 2 3 + .\n",
         "-12 0 5 7 -7 5 "},
        {"Arith_DivisionTruncatesTowardZero", "-7 2 / . 7 -2 / . -7 -2 / . 7 2 / .\n", "-3 -3 3 3 "},
        {"Arith_RemainderHasTheSignOfTheDividend", "-7 2 mod . 7 -2 mod . -7 -2 mod . 7 2 mod . 6 3 mod .\n",
         "-1 1 -1 1 0 "},
        {"Arith_DivModPair", "99 7 2 /mod . . -7 2 /mod . . .\n", "1 3 -1 -3 99 "},
        {"Shift_RightIsLogicalAndTakesTheCountModulo32",
         "256 4 >> . -1 1 >> . -1 31 >> . 1 32 >> . 5 0 >> .\n", "16 2147483647 1 1 5 "},
        {"Shift_LeftDoublesNTimes", "99 1 1 << . 1 4 << . 1 31 << . 1 32 << . 3 33 << . .\n",
         "2 16 -2147483648 0 0 99 "},

        // ---- Memory -------------------------------------------------------------
        {"Memory_StoreFetchAndBytes",
         "variable v $12345678 v ! v c@ . $41 v c! v @ hex . decimal v 1 + c@ .\n", "120 12345641 86 "},
        // Only the byte at the address changes, though `c!` is given a cell.
        {"Memory_ByteStoreLeavesItsNeighbours",
         "here 1 1, 2 1, 3 1, 4 1, dup $ff05 swap 1 + c! dup" + print_bytes(4) + " drop\n", "1 5 3 4 "},
        {"Memory_HereIsTheCellOfH0", "here h0 @ - . pad here - .\n", "0 1024 "},
        {"Memory_AllotBothWays", "here 10 allot here swap - . here -10 allot here - .\n", "10 10 "},
        {"Memory_CellWords", "5 cell+ . 3 cells . -1 cells .\n", "9 12 -4 "},
        // From each residue of here mod 4: how far `align` moves `here`, the 0
        // it leaves, and the residue after it.
        {"Memory_AlignFromEachResidue",
         ": res here 4 mod negate allot allot ; : al here align here rot - . . here 4 mod . ;\n"
         "0 res al 1 res al 2 res al 3 res al\n",
         "0 0 0 1 0 2 2 0 0 3 0 2 "},
        {"Memory_FillStoresTheLowByte",
         "99 pad 5 46 fill pad 4 65 fill pad 5 type pad 1 322 fill pad 5 type pad 3 67 fill pad 5 type .\n",
         "AAAA.BAAA.CCCA.99 "},

        // ---- Variables and constants --------------------------------------------
        {"Variable_StartsAtZeroAndStores", "variable x x @ . 42 x ! x @ . ' x 5 + x - .\n", "0 42 0 "},
        {"Variable_CommaTakesTheValue", "99 5 variable, y y @ . .\n", "5 99 "},
        {"Constant_ReadsItsDataFieldEachTime", "10 constant ten ten . 99 constant k 5 ' k 5 + ! k . ten .\n",
         "10 5 10 "},
        // Each number is converted in the base in force when it is read.
        {"Base_Words", "255 hex . ff decimal . 5 binary . decimal 8 octal . 10 decimal . 255 .\n",
         "ff 255 101 10 8 255 "},

        // ---- Execution tokens ---------------------------------------------------
        {"Tick_UnknownNameLeavesTheToken", "99 ' nosuch dup . type .\n", "6 nosuch99 "},
        {"Tick_WithQuestionIf", ": t ' ?if 1 . then 2 . ; t swap ' swap - . t nosuch dup . type\n",
         "1 2 0 2 6 nosuch"},
        {"Alias_SecondNameLaysNothing",
         "here ' dup alias copy here swap - . ' copy ' dup - . 5 copy . . : t 7 copy ; t . .\n",
         "0 0 5 5 7 7 "},
        {"Execute_RunsTheXt", "99 2 3 ' + execute . : t ['] dup execute . . ; 4 t .\n", "5 4 4 99 "},

        // ---- Conditionals ---------------------------------------------------------
        // Each word answers 1 when its body ran and 0 when it was skipped.
        {"If_ComparisonsWithBothSigns",
         "99 : eq =if 1 ;; then 0 ; : ne <>if 1 ;; then 0 ; : lt <if 1 ;; then 0 ; : gt >if 1 ;; then 0 ;\n"
         "5 5 eq . 5 6 eq . 5 5 ne . 5 6 ne . cr\n"
         "3 5 lt . 5 3 lt . 5 5 lt . -1 1 lt . 1 -1 lt . cr\n"
         "3 5 gt . 5 3 gt . 5 5 gt . -1 1 gt . 1 -1 gt . .\n",
         "1 0 0 1 \n1 0 0 1 0 \n0 1 0 0 1 99 "},
        {"If_BodyThenTheRest", "99 : t 5 3 <if 1 . then 2 . ; t : u 3 5 <if 1 . then 2 . ; u .\n", "2 1 2 99 "},
        {"If_EqualsTakesBothItems", "99 : t 1 =if 2 . then ; 1 t 2 t .\n", "2 99 "},
        // 14 literals and `1+`: a body of 127 bytes, the largest displacement.
        // Skipped, t leaves the 99 below alone; run, it leaves 13 ones and a 2.
        {"If_BodyOf127BytesIsStillSkipped",
         ": t =if" + repeated(" 1", 14) + " 1+ then ;\n' t 5 + c@ . here ' t - . 99 5 6 t . 5 5 t" +
             repeated(" .", 14) + "\n",
         "127 135 99 2" + repeated(" 1", 13) + " "},

        // ---- 0; -----------------------------------------------------------------
        {"ZeroExit_InsideADefinition", "99 : t 0; 1 . ; 0 t 5 t . : u 0 0; 99 . ; u 7 . .\n", "1 5 7 99 "},
        // Last in a definition it is a jump, so the exit reaches the caller's caller.
        {"ZeroExit_AtTheEndLeavesTheCaller", "99 : z 0; ; : v z 2 . ; 0 v 3 . 4 v . . : t 5 0; ; t .\n",
         "3 2 4 99 5 "},

        // ---- Loops and return-stack moves ---------------------------------------
        {"Loop_BodyRunsCountTimes", "99 : t repeat dup . until ; 3 t 1 t : u 3 repeat 1 . until ; u .\n",
         "3 2 1 1 1 1 1 99 "},
        {"Loop_ReturnStackMoves", ": t 7 >r r . r> . ; t : u 5 1+ . 5 1- . ; u\n", "7 7 6 4 "},
        {"Loop_EndlessUntilZeroExit", ": t repeat dup . 1 - 0; again ; 3 t 9 .\n", "3 2 1 9 "},

        // ---- Second entry points and comments -----------------------------------
        {"Colon_SecondEntryPoint", ": a 1 . : b 2 . ; a b\n", "1 2 2 "},
        {"Comment_ParenAndBar", ": t ( a comment ) 5 . | 6 . ;\n7 . ;\nt 8 . | 9 .\n10 .\n", "5 7 8 10 "},
        // `( )` skips its own `)`: the comment takes the rest of the line and
        // the definition goes on on the next one.
        {"Comment_EmptyParenTakesTheLine", ": t ( ) 5 . ; 7 .\n8 . ;\nt\n", "8 "},

        // ---- Console output -----------------------------------------------------
        {"Console_SingleByteWords", "cr space tab del\n", "\n \t\b"},
        {"Console_ClearWritesTwentyFiveLineFeeds", "clear\n", std::string(25, '\n')},

        // ---- Strings ------------------------------------------------------------
        {"String_QuoteToPad", "\" abc def\" type \" \"\"abc\" type \"   x\" type \" q\" drop pad - .\n",
         "abc defabc  x0 "},
        {"String_QuoteWithoutCloseTakesTheLine", "\" abc \ntype\n", "abc "},
        {"String_ToPadKeepsTheLength", "32 parse hello >pad over pad - . type\n", "0 hello"},
        {"String_DotQuoteAtTheConsole", ".\" hello\" cr 5 .\n", "hello\n5 "},
        {"String_DotQuoteCompiled", ": hi .\" hello\" ; hi hi\n", "hellohello"},
        {"String_SQuoteCompiled",
         "st0 @ : t s\" abc\" ; st0 @ swap - . t type t . st0 @ 3 - - . t drop t drop - .\n", "3 abc3 0 0 "},
        {"String_SQuoteAtTheConsoleIsABadToken", "s\" abc\" 5 .\n6 .\n", "s\"?\n6 "},
        {"String_MacrosAreBadTokensAtTheConsole", "5 1+ .\nthen\n", "1+?\nthen?\n"},
        {"String_ZeroTerminatedCopy",
         "here \" abc\" zt-make . over - . dup" + print_bytes(4) + " here over - . 4 zt-free here - .\n",
         "4 0 97 98 99 0 4 0 "},
    };
    return table;
}

class Transcript : public testing::TestWithParam<Row> {};

TEST_P(Transcript, PrintsExactlyTheExpectedBytes) { transcript::expect_row(CALDERWICK_LAUNCHER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Bootstrap, Transcript, testing::ValuesIn(rows()), transcript::RowName());

// ---- Laid code --------------------------------------------------------------
//
// A definition's code is described as the run of items the compiler lays.
// Each item is read back at its offset from the xt by a few words of Forth,
// each printing one number, so a row's expected output follows from the items:
//
//   raw bytes      each byte                           e.g. "135 6 "
//   call/jump      E8 or E9, then target - the expected address: "232 0 "
//   literal n      E8, target - (lit), then n:          "232 0 n "
//   literal of     E8, target - (lit), cell - the expected value: "232 0 0 "
//   loop end       48 09 C0 0F 85, start - the loop start, AD
//   return         C3
//   field          address - what the word pushes: "0 "
//   skipped        n bytes not read

struct Item {
    enum Kind { Raw, Call, Jump, Literal, LiteralOf, LoopEnd, Return, Field, Skipped } kind;
    std::vector<int> bytes;  // Raw
    std::string expected;    // Forth pushing the target, value or address expected
    int32_t value = 0;       // Literal: the cell; LoopEnd: the loop start's offset; Skipped: the size
};

Item raw(std::vector<int> bytes) { return {Item::Raw, std::move(bytes), "", 0}; }
Item call_to(std::string target) { return {Item::Call, {}, std::move(target), 0}; }
Item jump_to(std::string target) { return {Item::Jump, {}, std::move(target), 0}; }
Item call(const std::string &word) { return call_to("' " + word); }
Item jump(const std::string &word) { return jump_to("' " + word); }
Item call_macro(const std::string &word) { return call_to("32 parse " + word + " mfind"); }
Item jump_macro(const std::string &word) { return jump_to("32 parse " + word + " mfind"); }
Item lit(int32_t n) { return {Item::Literal, {}, "", n}; }
Item lit_of(std::string value) { return {Item::LiteralOf, {}, std::move(value), 0}; }
Item loop_end(int32_t start) { return {Item::LoopEnd, {}, "", start}; }
Item ret() { return {Item::Return, {}, "", 0}; }
Item field(std::string address) { return {Item::Field, {}, std::move(address), 0}; }
Item skipped(int32_t size) { return {Item::Skipped, {}, "", size}; }

const std::vector<int> kToR = {0x50, 0xad};                           // push eax; lodsd
const std::vector<int> kFromR = {0x83, 0xee, 0x04, 0x89, 0x06, 0x58};  // sub esi,4; mov [esi],eax; pop eax

struct Laid {
    std::string name;        // for messages
    std::string xt;          // Forth pushing the definition's xt
    std::vector<Item> code;
};

Laid forth_word(const std::string &name, std::vector<Item> code) { return {name, "' " + name, std::move(code)}; }
Laid macro_word(const std::string &name, std::vector<Item> code)
{
    return {name + " (macro)", "32 parse " + name + " mfind", std::move(code)};
}

// Words the reading session defines first.  `w` holds the xt being read; each
// word takes an offset from it.  lit, var, does and dodoes are the kernel's
// run-time routines, which have no names: they are read from the targets of
// the calls in a literal, a created word and a defining word.
const char kReader[] =
    "variable w : at w @ + ; : b. at c@ . ; : to at dup 1 + @ + 5 + ; : v. at @ . ;\n"
    ": k 0 ; ' k w ! 0 to constant lit ' base w ! 0 to constant var\n"
    ": dd create does> @ ; ' dd w ! 5 to constant does 10 to constant dodoes\n";

// The size the items add up to.
int32_t size_of(const std::vector<Item> &code)
{
    int32_t size = 0;
    for (const Item &item : code) {
        switch (item.kind) {
        case Item::Raw: size += static_cast<int32_t>(item.bytes.size()); break;
        case Item::Call:
        case Item::Jump: size += 5; break;
        case Item::Literal:
        case Item::LiteralOf: size += 9; break;
        case Item::LoopEnd: size += 10; break;
        case Item::Return: size += 1; break;
        case Item::Field: size += 4; break;
        case Item::Skipped: size += item.value; break;
        }
    }
    return size;
}

// Appends the Forth that reads `code` from the xt in `w`, and the output it must print.
void read_back(const std::vector<Item> &code, std::string &forth, std::string &expected)
{
    int32_t at = 0;
    auto byte = [&](int32_t offset, int value) {
        forth += " " + std::to_string(offset) + " b.";
        expected += std::to_string(value) + " ";
    };
    for (const Item &item : code) {
        const std::string o = std::to_string(at);
        const std::string cell = std::to_string(at + 5);
        switch (item.kind) {
        case Item::Raw:
            for (size_t k = 0; k < item.bytes.size(); ++k)
                byte(at + static_cast<int32_t>(k), item.bytes[k]);
            break;
        case Item::Call:
        case Item::Jump:
            byte(at, item.kind == Item::Call ? 0xe8 : 0xe9);
            forth += " " + o + " to " + item.expected + " - .";
            expected += "0 ";
            break;
        case Item::Literal:
            byte(at, 0xe8);
            forth += " " + o + " to lit - . " + cell + " v.";
            expected += "0 " + std::to_string(item.value) + " ";
            break;
        case Item::LiteralOf:
            byte(at, 0xe8);
            forth += " " + o + " to lit - . " + cell + " at @ " + item.expected + " - .";
            expected += "0 0 ";
            break;
        case Item::LoopEnd: {
            int k = 0;
            for (int b : {0x48, 0x09, 0xc0, 0x0f, 0x85})
                byte(at + k++, b);
            forth += " " + cell + " at dup @ + 4 + " + std::to_string(item.value) + " at - .";
            expected += "0 ";
            byte(at + 9, 0xad);
            break;
        }
        case Item::Return: byte(at, 0xc3); break;
        case Item::Field:
            forth += " " + o + " at " + item.expected + " - .";
            expected += "0 ";
            break;
        case Item::Skipped: break;
        }
        at += size_of({item});
    }
}

// The definitions of the bootstrap text in text order, that is in the order
// of their code in code space, with the string space in its place.
std::vector<Laid> bootstrap_code()
{
    std::vector<Laid> words = {
        // Primitives.
        forth_word("swap", {raw({0x87, 0x06}), ret()}),
        forth_word("drop", {raw({0xad}), ret()}),
        forth_word("dup", {raw({0x89, 0x46, 0xfc, 0x8d, 0x76, 0xfc}), ret()}),
        forth_word("nip", {call("swap"), jump("drop")}),
        forth_word("and", {raw({0x23, 0x06}), jump("nip")}),
        forth_word("or", {raw({0x0b, 0x06}), jump("nip")}),
        forth_word("xor", {raw({0x33, 0x06}), jump("nip")}),
        forth_word(">>", {raw({0x89, 0xc1, 0xad, 0xd3, 0xe8}), ret()}),
        forth_word("not", {lit(-1), jump("xor")}),
        forth_word("@", {raw({0x8b, 0x00}), ret()}),
        forth_word("!", {raw({0x89, 0xc2, 0xad, 0x89, 0x02, 0xad}), ret()}),
        forth_word("c@", {call("@"), lit(255), jump("and")}),
        forth_word("c!", {raw({0x89, 0xc2}), call("drop"), raw({0x88, 0x02}), jump("drop")}),
        forth_word("+", {raw({0x03, 0x06}), jump("nip")}),
        forth_word("*", {raw({0xf7, 0x26}), jump("nip")}),
        forth_word("negate", {lit(-1), jump("*")}),
        forth_word("-", {call("negate"), jump("+")}),
        forth_word("/", {raw({0x89, 0xc3, 0xad, 0x99, 0xf7, 0xfb}), ret()}),
        forth_word("mod", {call("/"), raw({0x89, 0xd0}), ret()}),
        forth_word("here", {call("h0"), jump("@")}),

        // Compiling macros: their own code.
        macro_word(":", {call("create"), call("here"), lit(-5), call("+"), call("h0"), jump("!")}),
        macro_word("repeat", {jump("here")}),
        macro_word("again", {jump("compile")}),
        macro_word("until", {lit(0x48), call("1,"), lit(0xc009), call("2,"), lit(0x850f), call("2,"),
                             call("here"), call("-"), lit(4), call("-"), call(","), lit(0xad), jump("1,")}),
        macro_word("f:", {lit(32), call("parse"), call("find"), jump("compile")}),
        macro_word("m:", {lit(32), call("parse"), call("mfind"), jump("compile")}),
        macro_word("[']", {lit(32), call("parse"), call("find"), jump_macro("literal")}),
        macro_word(">r", {lit(0xad50), jump("2,")}),
        macro_word("r>", {lit(0x83), call("1,"), lit(0xee), call("1,"), lit(0x04), call("1,"), lit(0x89),
                          call("1,"), lit(0x06), call("1,"), lit(0x58), jump("1,")}),
        macro_word("r", {call_macro("r>"), lit_of("' dup"), call("compile"), jump_macro(">r")}),
    };
    for (auto [name, opcode] : {std::pair<const char *, int>{"<>if", 0x74}, {"=if", 0x75}, {"<if", 0x7e},
                                {">if", 0x7d}})
        words.push_back(macro_word(name, {lit(0x063b), call("2,"), lit(0xadad), call("2,"), lit(opcode),
                                          call("1,"), call("here"), lit(0), jump("1,")}));
    const std::vector<Laid> rest = {
        macro_word("?if", {lit(0x72), call("1,"), call("here"), lit(0), jump("1,")}),
        macro_word("then", {call("dup"), call("here"), call("swap"), call("-"), lit(1), call("-"), call("swap"),
                            call("c!"), lit(0x90), jump("1,")}),
        macro_word("(", {lit(')'), call("parse"), call("drop"), jump("drop")}),
        macro_word("|", {lit(10), call("parse"), call("drop"), jump("drop")}),
        macro_word("1+", {lit(0x40), jump("1,")}),
        macro_word("1-", {lit(0x48), jump("1,")}),

        // Library words.
        forth_word("variable", {lit(0)}),
        forth_word("variable,", {call("create"), jump(",")}),
        forth_word("constant", {call("create"), call(","), call_to("does"), call_to("dodoes"), jump("@")}),
        forth_word("rot", {raw(kToR), call("swap"), raw(kFromR), jump("swap")}),
        forth_word("-rot", {call("rot"), jump("rot")}),
        forth_word("tuck", {call("swap")}),
        forth_word("over", {call("swap"), call("dup"), jump("-rot")}),
        forth_word("2dup", {call("over"), jump("over")}),
        forth_word("2drop", {call("drop"), jump("drop")}),
        forth_word("hex", {lit(16), call("base"), jump("!")}),
        forth_word("decimal", {lit(10), call("base"), jump("!")}),
        forth_word("binary", {lit(2), call("base"), jump("!")}),
        forth_word("octal", {lit(8), call("base"), jump("!")}),
        forth_word("/mod", {call("over"), call("over"), call("/"), call("-rot"), jump("mod")}),
        forth_word("pad", {call("here"), lit(1024), jump("+")}),
        forth_word("allot", {call("here"), call("+"), call("h0"), jump("!")}),
        forth_word("align", {lit(0), call("here"), lit(4), call("mod"), jump("allot")}),
        forth_word("cell+", {lit(4), jump("+")}),
        forth_word("cells", {lit(4), jump("*")}),
        forth_word("2over", {raw(kToR), raw(kToR), call("2dup"), raw(kFromR), call("-rot"), raw(kFromR),
                             jump("-rot")}),
        forth_word("2swap", {call("rot"), raw(kToR), call("rot"), raw(kFromR), ret()}),
        forth_word("'", {lit(32), call("parse"), jump("find")}),
        forth_word("execute", {raw(kToR), ret()}),
        forth_word("alias", {call("create"), lit(-5), call("allot"), call("last"), call("@"), lit(4), call("+"),
                             jump("!")}),
        // The loop starts at offset 5, after the call to swap.
        forth_word("fill", {call("swap"), raw(kToR), call("swap"), call("2dup"), call("c!"), raw({0x40}),
                            call("swap"), raw(kFromR), loop_end(5), jump("2drop")}),
        forth_word("0;", {call("dup"), lit(0), raw({0x3b, 0x06, 0xad, 0xad, 0x75, 0x0b}), raw(kFromR),
                          jump("2drop"), raw({0x90}), ret()}),
        forth_word("<<", {raw(kToR), call("dup"), call("+"), raw(kFromR), loop_end(0), ret()}),
        forth_word("cr", {lit(10), jump("emit")}),
        forth_word("space", {lit(32), jump("emit")}),
        forth_word("tab", {lit(9), jump("emit")}),
        forth_word("del", {lit(8), jump("emit")}),
        forth_word("clear", {lit(25), call("cr"), loop_end(9), ret()}),
        forth_word(">pad", {call("dup"), raw(kToR), call("pad"), call("swap"), call("cmove"), call("pad"),
                            raw(kFromR), ret()}),
        forth_word("words", {call("last"), call("@"), call("0;"), call("dup"), lit(8), call("+"), call("dup"),
                             raw({0x40}), call("swap"), call("c@"), call("type"), call("space"),
                             jump_to("w @ 5 +")}),
        forth_word("zt-make", {call("dup"), raw(kToR), call("here"), call("swap"), call("cmove"), call("here"),
                               raw(kFromR), call("dup"), call("allot"), lit(0), call("1,"), raw({0x40}), ret()}),
        forth_word("zt-free", {call("negate"), jump("allot")}),
        forth_word("|", {lit(10), call("parse"), jump("2drop")}),
        forth_word("st0", {call_to("var"), field("st0")}),
        forth_word("\"", {lit('"'), call("parse"), jump(">pad")}),
        forth_word(".\"", {call("\""), jump("type")}),
        forth_word("$,", {call("st0"), call("@"), call("2dup"), call_macro("literal"), call_macro("literal"),
                          call("2dup"), call("+"), call("st0"), call("!"), call("swap"), jump("cmove")}),
        macro_word("s\"", {call("\""), jump("$,")}),
        macro_word(".\"", {call("\""), call("$,"), lit_of("' type"), jump("compile")}),
        {"string space", "st0 @ 11 -", {raw({'C', 'a', 'l', 'd', 'e', 'r', 'w', 'i', 'c', 'k', ' '}), skipped(4085)}},
        forth_word("version#", {lit(7), lit(6), lit(0), ret()}),
        forth_word(".version", {lit_of("st0 @ 11 -"), lit(11), call("type"), call("version#"), call("rot"),
                                call("."), call("del"), lit('.'), call("emit"), call("swap"), call("."),
                                call("del"), lit('.'), call("emit"), call("."), jump("cr")}),
    };
    words.insert(words.end(), rest.begin(), rest.end());
    return words;
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Runs the reading session `forth` and compares its output line by line with
// `expected`, naming each line's definition.
void expect_lines(const std::string &forth, const std::vector<std::string> &names,
                  const std::vector<std::string> &expected)
{
    transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, forth);
    ASSERT_TRUE(result.exited()) << result.describe();
    ASSERT_EQ(transcript::escape(result.errors), "");
    const std::vector<std::string> got = lines_of(result.output);
    ASSERT_EQ(got.size(), expected.size()) << "output: \"" << transcript::escape(result.output) << "\"";
    for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(got[k], expected[k]) << names[k];
}

// Each line prints the size of one definition (the distance from its xt to
// the next one's, or to `here` for the last), then the numbers that read its
// items back.  `end` keeps `here` as start-up left it, before the reader's
// own words are laid.
TEST(LaidCode, EveryBootstrapDefinitionHasItsBytesAndSize)
{
    const std::vector<Laid> words = bootstrap_code();
    std::string forth = std::string("here constant end\n") + kReader;
    std::vector<std::string> names, expected;
    for (size_t k = 0; k < words.size(); ++k) {
        const std::string next = k + 1 < words.size() ? words[k + 1].xt : "end";
        std::string line = std::to_string(size_of(words[k].code)) + " ";
        forth += words[k].xt + " w ! " + next + " w @ - .";
        read_back(words[k].code, forth, line);
        forth += " cr\n";
        names.push_back(words[k].name);
        expected.push_back(line);
    }
    expect_lines(forth, names, expected);
}

// Forms that the macros lay into a user's definition.  Each line defines the
// word, prints `here` minus its xt and reads its items back.
struct Form {
    const char *name;
    std::string definition;  // defines t
    std::vector<Item> code;
};

TEST(LaidCode, CompiledForms)
{
    const std::vector<Form> forms = {
        // The displacement 0E skips the literal and the call: 14 bytes.
        {"=if body then", ": t 1 =if 2 . then ;",
         {lit(1), raw({0x3b, 0x06, 0xad, 0xad, 0x75, 0x0e}), lit(2), call("."), raw({0x90}), ret()}},
        {"?if body then", ": t ' ?if 1 . then ;",
         {call("'"), raw({0x72, 0x0e}), lit(1), call("."), raw({0x90}), ret()}},
        {"<if and >if heads", ": t <if >if then then ;",
         {raw({0x3b, 0x06, 0xad, 0xad, 0x7e, 0x07, 0x3b, 0x06, 0xad, 0xad, 0x7d, 0x00, 0x90, 0x90}), ret()}},
        {"repeat until", ": t 3 repeat 1 . until ;", {lit(3), lit(1), call("."), loop_end(9), ret()}},
        {"repeat again", ": t repeat 1 . again ;", {lit(1), call("."), jump_to("w @")}},
        {"return-stack moves", ": t >r r r> ;",
         {raw(kToR), raw(kFromR), call("dup"), raw(kToR), raw(kFromR), ret()}},
        {"increments", ": t 5 1+ 1- ;", {lit(5), raw({0x40, 0x48}), ret()}},
        {"f: and m:", ": t f: swap m: 1+ ;", {call("swap"), jump_macro("1+")}},
        {"[']", ": t ['] dup ;", {lit_of("' dup"), ret()}},
        {"comments lay nothing", ": t ( 7 ) 5 | 6\n;", {lit(5), ret()}},
        {"s\"", ": t s\" abc\" ;", {lit_of("st0 @ 3 -"), lit(3), ret()}},
        {".\" ends in a jump to type", ": t .\" hi\" ;", {lit_of("st0 @ 2 -"), lit(2), jump("type")}},
        {"second entry point lays nothing", ": t 1 . : u 2 . ;", {lit(1), call("."), lit(2), jump(".")}},
        {"0; inside", ": t 0; 1 . ;", {call("0;"), lit(1), jump(".")}},
    };
    std::string forth = kReader;
    std::vector<std::string> names, expected;
    for (const Form &form : forms) {
        std::string line = std::to_string(size_of(form.code)) + " ";
        forth += form.definition + " ' t w ! here w @ - .";
        read_back(form.code, forth, line);
        forth += " cr\n";
        names.push_back(form.name);
        expected.push_back(line);
    }
    expect_lines(forth, names, expected);
}

}  // namespace
