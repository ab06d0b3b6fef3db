// The room beyond the arena (lib/standard.fs) through the real launcher:
// the file's text up to the end of its room section first on standard input,
// then the row's own lines.  Shared with the Windows build, which runs the
// same rows under Wine: both platforms' memory calls are the library's.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reports.h"
#include "transcript_table.h"

namespace {

using transcript::Row;

// The room's section stands alone: the file's header and the section, up to
// the next section's rule.
std::string room_text()
{
    std::ifstream file(CALDERWICK_STANDARD_FILE, std::ios::binary);
    std::ostringstream read;
    read << file.rdbuf();
    const std::string text = read.str();
    const size_t section = text.find("| ---- Room beyond the arena");
    const size_t next = text.find("\n| ---- ", section + 1);
    return text.substr(0, next == std::string::npos ? text.size() : next + 1);
}

// `where` ( a -- ) says which of the two an address lies in.
const std::string kWhere = ": where (arena-end) <if .\" arena \" ;; then .\" room \" ;\n";

const std::string kLongName = "LONGNAME";

const std::vector<Row> &rows()
{
    static const std::vector<Row> table = {
        // ---- Making it and moving into it -------------------------------------
        // 64 MB: the first 4 MB for headers, the rest but the guard page for code.
        {"Room_DefaultSizeAndItsParts",
         "room-size @ . to-room room-left . (room-code) @ (room) @ - . (room-end) @ (room) @ - .\n",
         "67108864 62910464 4194304 67108864 "},
        {"Room_OnRequestHereAndHeadersMove",
         "here where (header-ptr) @ where to-room here where (header-ptr) @ where\n"
         ": sq dup * ; 5 sq . ' sq where last @ where variable v 7 v ! v @ . v where\n",
         "arena arena room room 25 room room 7 room "},
        // The word the move interrupts goes with its data, which stays in one
        // piece: the call of (var) laid anew, the cells laid so far copied.
        {"Room_BigDataMovesWithItsWord",
         "create m 480000 allot m where here m - . 7 m 479996 + ! m 479996 + @ .\n"
         "create v 11 , 22 , 300000 allot v where v @ . v 4 + @ . here v - .\n",
         "room 480000 7 room 11 22 300008 "},
        // Three 200 by 200 matrices of cells: the first fits in the arena.
        {"Room_ThreeMatrices",
         ": matrix create 40000 cells allot ; matrix a matrix b matrix c\n"
         "a where b where c where 5 c 159996 + ! c 159996 + @ . 6 a ! a @ .\n",
         "arena room room 5 6 "},
        // `,` checks nothing: the arena filled to 24 KB short of its end, the
        // next definition begins in the room.
        {"Room_DefinitionMovesWhenTheArenaRunsLow",
         ": lay 56000 repeat 0 , until ; lay here where room-left 32768 / .\n"
         ": sq dup * ; ' sq where 5 sq .\n",
         "arena 0 room 25 "},
        // A check inside an open definition leaves here where it is, so the
        // definition stays in one piece; the same check outside it moves.
        {"Room_NoMoveWhileADefinitionIsOpen",
         ": lay 40000 repeat 0 , until ; lay\n"
         ": t [ 100000 room-check here where ] 1 2 + ; t . 100000 room-check here where\n",
         "arena 3 room "},
        // Headers of 200-byte names until header space runs low.
        {"Room_HeadersMoveWhenHeaderSpaceRunsLow",
         ": one s\" create LONGNAME\" ; : many 800 repeat one eval until ;\n"
         "(header-ptr) @ where many (header-ptr) @ where last @ where LONGNAME here - . : sq dup * ; 4 sq .\n",
         "arena room room 0 16 "},

        // ---- Growing it ---------------------------------------------------------
        {"Room_GrowsByWhatIsAskedRoundedUp",
         "1 room to-room room-left 100000 more-room room-left swap - .\n", "131072 "},
        // A room of 64 KB (the least) grown by room-check for the data.
        {"Room_GrowsForBigData",
         "1 room to-room room-left . create big 200000 allot 9 big 199996 + ! big 199996 + @ . big where\n",
         "57344 9 room "},
        // The memory after the room taken: said once, and laying goes on into
        // the guard page.
        {"Room_CannotGrowIntoMemoryTaken",
         "1 room to-room (room-end) @ 4096 (reserve) (room-end) @ - .\n"
         "create big 200000 allot 9 big 199996 + !\n5 .\n",
         "0 the room cannot grow: the memory after it is taken\n" + report::access + "5 "},

        // ---- Faults there as in the arena ---------------------------------------
        // `,` never checks: a loop laying past the room's end.
        {"Room_CodeSpaceFull",
         "1 room to-room : t 20000 repeat 0 , until ; t\n5 . : u 1 2 + ; u .\n",
         report::code_space_full + "5 3 "},
        {"Room_FaultsInItsCode",
         "to-room : bad 0 @ ; bad\n1 . : ud [ $0b0f 2, ] ; ud\n2 . : dz 1 0 / ; dz\n3 .\n",
         report::access + "1 " + report::illegal_instruction + "2 " + report::division + "3 "},
        // Pops by instructions laid in the room: one that only reads runs to
        // the arena's end, one that writes stops at the header guard, and no
        // header is written.
        {"Room_UnderflowInItsCode",
         "to-room : g repeat [ $ad 1, ] again ; g\n1 . : w repeat [ $ad 1, $0689 2, ] again ; w\n"
         "2 . 3 4 swap . .\n",
         report::stack_underflow + "1 " + report::stack_underflow + "2 3 4 "},
    };
    return table;
}

std::string with_long_names(std::string text)
{
    for (size_t at; (at = text.find(kLongName)) != std::string::npos;)
        text.replace(at, kLongName.size(), std::string(200, 'b'));
    return text;
}

class Room : public testing::TestWithParam<Row> {};

TEST_P(Room, PrintsExactlyTheExpectedBytes)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(),
                           room_text() + kWhere + with_long_names(GetParam().input));
}

INSTANTIATE_TEST_SUITE_P(RoomBeyondTheArena, Room, testing::ValuesIn(rows()), transcript::RowName());

}  // namespace
