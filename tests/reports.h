// The engine's reports as the tests expect them printed: each a line of its
// own, named as the engine's list names it (report::access is "fault: no
// memory at that address\n").  Tests write no report's text out again.
#pragma once

#include <string>

#include "../engine/platform/recurrence.h"
#include "../engine/reports.h"

namespace report {
#define CALDERWICK_REPORT_LINE(name, text) inline const std::string name = text "\n";
CALDERWICK_REPORTS(CALDERWICK_REPORT_LINE)
#undef CALDERWICK_REPORT_LINE

// The platform's own last line, when the way back from a fault faults
// itself, and the exit status that goes with it.
inline const std::string session_ended = recurrence::ending_line;
constexpr int session_ended_status = recurrence::ending_status;
}  // namespace report
