// The engine's reports as the tests expect them printed: each a line of its
// own, named as the engine's list names it (report::access is "fault: no
// memory at that address\n").  Tests write no report's text out again.
#pragma once

#include <string>

#include "../engine/reports.h"

namespace report {
#define CALDERWICK_REPORT_LINE(name, text) inline const std::string name = text "\n";
CALDERWICK_REPORTS(CALDERWICK_REPORT_LINE)
#undef CALDERWICK_REPORT_LINE
}  // namespace report
