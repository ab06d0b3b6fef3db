// The fast library (lib/fast.fs) through the real launcher: every row runs
// twice, with the start-up words and with the library loaded first, and must
// print the same bytes both times.  The rows pin each word the library
// defines (results, the items it leaves below, the carry flag that `?if`
// tests where the start-up word keeps it) and the run times that variables,
// constants and literals reach, used at depth.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scratch_files.h"
#include "transcript_table.h"

namespace {

using transcript::Row;

const std::string &kPrologue = transcript::depth_and_carry_words;

const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        // ---- Stack words: the items they leave, and nothing more ------------
        {"Swap", "1 2 3 swap . . . depth .\n", "2 3 1 0 "},
        {"Nip", "1 2 3 nip . . depth .\n", "3 1 0 "},
        {"Over", "1 2 3 over . . . . depth .\n", "2 3 2 1 0 "},
        {"Tuck", "1 2 3 tuck . . . . depth .\n", "3 2 3 1 0 "},
        {"Rot", "1 2 3 4 rot . . . . depth .\n", "2 4 3 1 0 "},
        {"MinusRot", "1 2 3 4 -rot . . . . depth .\n", "3 2 4 1 0 "},
        {"TwoDup", "1 2 3 2dup . . . . . depth .\n", "3 2 3 2 1 0 "},
        {"TwoDrop", "1 2 3 2drop . depth .\n", "1 0 "},
        {"TwoSwap", "1 2 3 4 5 2swap . . . . . depth .\n", "3 2 5 4 1 0 "},
        {"TwoOver", "1 2 3 4 5 2over . . . . . . . depth .\n", "3 2 5 4 3 2 1 0 "},
        // The stack words that keep the carry flag for ?if keep it still (the
        // start-up `over`, `rot` and the words made of them change it).
        {"CarryKeptBySwapNipDup2drop",
         ": t 1 2 3 4 stc swap nip dup 2drop ?if 7 . then . . ;\n"
         ": u 1 2 3 4 clc swap nip dup 2drop ?if 7 . then . . ;\nt u\n",
         "2 1 7 2 1 "},

        // ---- Arithmetic, bits and memory ------------------------------------
        {"Plus", "1 3 4 + . -1 1 + . 2147483647 1 + . depth .\n", "7 0 -2147483648 1 "},
        {"Minus", "1 3 4 - . 0 1 - . -2147483648 1 - . depth .\n", "-1 -1 2147483647 1 "},
        {"AndOrXor", "1 12 10 and . 12 10 or . 12 10 xor . depth .\n", "8 14 6 1 "},
        {"Times", "1 -3 7 * . 65536 65536 * . depth .\n", "-21 0 1 "},
        {"Negate", "1 5 negate . 0 negate . -2147483648 negate . depth .\n", "-5 0 -2147483648 1 "},
        {"Not", "1 5 not . -1 not . depth .\n", "-6 0 1 "},
        {"CellPlusAndCells", "1 8 cell+ . 3 cells . -1 cells . depth .\n", "12 12 -4 1 "},
        {"CFetchAndCStore",
         "variable x 1 $04030201 x ! x 1 + c@ . 511 x c! x @ . x 3 + c@ . depth .\n",
         "2 67306239 4 1 "},
        {"HerePadAllot",
         "1 here pad swap - . here 12 allot here swap - . -12 allot here h0 @ - . depth .\n",
         "1024 12 0 1 "},
        {"Fill", "variable x 0 , 1 x 5 $141 fill x @ . x 4 + c@ . x 5 + c@ . depth .\n",
         "1094795585 65 0 1 "},

        // ---- Variables, constants and literals at depth ------------------------
        // Each level is a call that stays a call; results and every return
        // above the use are what they were.
        {"Variable_AtDepth",
         "variable v 5 v !\n: a v @ 1 ; : b a 2 ; : c b 3 ; : d c 4 ;\n"
         "d . . . . . v 6 over ! @ . depth .\n",
         "4 3 2 1 5 6 0 "},
        {"Variable_StoreAtDepth",
         "variable v\n: a 9 v ! 1 ; : b a 2 ; : c b 3 ;\nc . . . v @ .\n", "3 2 1 9 "},
        {"Constant_AtDepth",
         "7 constant k\n: a k 1 ; : b a 2 ; : c b 3 ; : d c 4 ;\nd . . . . . k .\n",
         "4 3 2 1 7 7 "},
        {"DefiningWord_AtDepth",
         ": pair create , , does> dup 4 + @ swap @ ;\n1 2 pair p\n"
         ": a p + 10 ; : b a 20 ; : c b 30 ;\nc . . . .\n",
         "30 20 10 3 "},
        // A does part that leaves its caller leaves the defined word's caller.
        {"DoesPart_LeavingItsCaller",
         ": leaver create does> drop r> drop ;\nleaver lv\n: f 1 lv 2 ; : g f 3 ;\ng . . depth .\n",
         "3 1 0 "},
        {"Literal_AtDepth",
         ": a 12345 -7 ; : b a 2 ; : c b 3 ; : d c 4 ;\nd . . . . .\n", "4 3 2 -7 12345 "},
        {"KernelVariables_AtDepth",
         ": b1 base @ 1 ; : b2 b1 2 ; : b3 b2 3 ;\nb3 . . . .\n"
         ": hx 16 base ! ; : h2 hx 1 ; : h3 h2 2 ;\nh3 . . $ff . decimal\n"
         ": hh here 0 ; : h4 hh 1 ; h4 . . here - .\n",
         "3 2 1 10 2 1 ff 1 0 0 "},
        // The created word run by execute, and from the interpreter itself.
        {"Variable_ThroughExecute", "variable v 3 v ! ' v constant vx\n: a vx execute @ 1 ; : b a 2 ; b . . .\nv @ .\n", "2 1 3 3 "},
    };
    return table;
}

std::string fast_library()
{
    std::string text = file_text(CALDERWICK_FAST_LIBRARY);
    EXPECT_FALSE(text.empty()) << "no library at " << CALDERWICK_FAST_LIBRARY;
    return text;
}

class StartUpWords : public testing::TestWithParam<Row> {};
class FastLibrary : public testing::TestWithParam<Row> {};

TEST_P(StartUpWords, PrintExactlyTheExpectedBytes)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(), kPrologue + GetParam().input);
}

TEST_P(FastLibrary, PrintsWhatTheStartUpWordsPrint)
{
    static const std::string library = fast_library();
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(), library + kPrologue + GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(Plain, StartUpWords, testing::ValuesIn(rows()), transcript::RowName());
INSTANTIATE_TEST_SUITE_P(Loaded, FastLibrary, testing::ValuesIn(rows()), transcript::RowName());

// The library's words are new definitions, shown by `words`, newest first,
// and a program's own word of a library name still hides it.
TEST(FastLibraryWords, AreNewDefinitions)
{
    transcript::Result r =
        transcript::run(CALDERWICK_LAUNCHER, fast_library() + "words\n: swap 5 ; 1 2 swap . . .\n");
    ASSERT_TRUE(r.exited()) << transcript::run_failure(r);
    const std::string head = "fill allot pad here c! c@ cells cell+ not negate * xor or and - + "
                             "2over 2swap 2drop 2dup -rot rot tuck over nip swap ";
    EXPECT_EQ(r.output.substr(0, head.size()), head);
    EXPECT_EQ(r.output.substr(r.output.size() - 6), "5 2 1 ");
}

}  // namespace
