// The values that cross the platform seam: what the laid code passes to the
// platform's operations, and what the platform hands back when it resumes the
// engine after a fault.  Plain numbers, and no OS header: the laying code
// includes this, not platform.h.
//
// kernel32's own values go under names of our own, since <windows.h> makes
// its names macros; platform.h gives them kernel32's names on Linux and, on
// Windows, checks them against <windows.h>'s.
#pragma once

#include <cstdint>

namespace seam {

// Standard handles, as GetStdHandle takes them.
constexpr uint32_t std_input_handle = static_cast<uint32_t>(-10);
constexpr uint32_t std_output_handle = static_cast<uint32_t>(-11);
constexpr uint32_t std_error_handle = static_cast<uint32_t>(-12);

// Page protections, as VirtualProtect takes them.
constexpr uint32_t page_execute_read = 0x20;
constexpr uint32_t page_execute_readwrite = 0x40;

}  // namespace seam

// Console input mode bits, as SetConsoleMode takes them.
constexpr uint32_t CONSOLE_PROCESSED_INPUT = 0x1;  // the signal keys act
constexpr uint32_t CONSOLE_LINE_INPUT = 0x2;       // a read waits for a whole line
constexpr uint32_t CONSOLE_ECHO_INPUT = 0x4;       // typed bytes are shown
// Processed input plus echo, line input off: bytes arrive as they are typed.
constexpr uint32_t CONSOLE_MODE_BYTEWISE = CONSOLE_PROCESSED_INPUT | CONSOLE_ECHO_INPUT;

// How far above the innermost rescue frame the entry's own stack reaches:
// the cushion of 2 KB every entry keeps above its frame, and the frame's
// three cells (its resume routine, the rescue frame it hides, the host's
// EBP).  A fault with the stack pointer in there comes from a word that moved
// ESP up before it faulted: it is still the engine's (platform.h, CatchFaults).
constexpr uint32_t rescue_frame_reach = 2048 + 3 * 4;

// The kinds of fault, in EAX where the platform resumes the engine
// (platform.h, CatchFaults).
enum FaultKind : uint32_t {
    FAULT_DIVIDE = 1,       // division by zero, or a quotient that does not fit
    FAULT_ACCESS = 2,       // a read, write or jump at an address not mapped
    FAULT_ILLEGAL = 3,      // an instruction the processor refuses
    FAULT_STACK = 4,        // the return stack exhausted
    FAULT_INTERRUPT = 5,    // the user interrupted the running word
    FAULT_FLOAT = 6,        // an x87 or SSE floating-point exception
    FAULT_BOUND = 7,        // BOUND found an index outside its range
};
