// A fault that would repeat without end.  After a fault the engine's way
// back (the report, then the innermost entry's resume routine) always makes
// progress before any word runs again: the console reads its next line, a
// host's evaluation returns to its host, whose next call is a new entry.  A
// second fault in the same entry's frame with not one byte of input read in
// between is the way back faulting itself: the rescue frame or the
// variables it relies on are broken (an `execute` into the middle of an
// entry routine can leave them so), and sending the thread into it again
// would fault again, for ever.  No sound state is left to go back to: the
// platform ends the process with `ending_line` and `ending_status`.
//
// Shared by every platform: it compares cells, nothing of the system's.
#pragma once

#include <cstdint>

namespace recurrence {

constexpr char ending_line[] = "fault: no sound state to go back to; the session ends\n";
constexpr int ending_status = 1;

class Watch {
public:
    // An entry began: the host has moved on.
    void entered() { recorded_ = false; }

    // A fault of the entry whose rescue frame is `frame`, with `bytes_read`
    // console bytes read so far: true when it comes with no progress since
    // the fault before it.
    bool again(uint32_t frame, uint32_t bytes_read) {
        const bool same = recorded_ && frame == frame_ && bytes_read == bytes_read_;
        recorded_ = true;
        frame_ = frame;
        bytes_read_ = bytes_read;
        return same;
    }

private:
    bool recorded_ = false;
    uint32_t frame_ = 0, bytes_read_ = 0;
};

}  // namespace recurrence
