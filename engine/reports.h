// The kernel's one-line reports of faults and limits, in the order their
// texts are laid: the one list from which the kernel's Report values and the
// texts it lays are made, and from which the tests take the lines they
// expect.  Each row is REPORT(name, text); the kernel lays each text with a
// line end.  The README's table of reports is held to these texts by
// tests/docs/check_reports.py.
#pragma once

#define CALDERWICK_REPORTS(REPORT)                                      \
    REPORT(division, "fault: division by zero or overflow")             \
    REPORT(access, "fault: no memory at that address")                  \
    REPORT(kernel_write, "fault: write into the kernel")                \
    REPORT(illegal_instruction, "fault: illegal instruction")           \
    REPORT(floating_point, "fault: floating-point fault")               \
    REPORT(bound_exceeded, "fault: bound range exceeded")               \
    REPORT(stack_exhausted, "fault: return stack exhausted")            \
    REPORT(return_underflow, "return stack underflow")                  \
    REPORT(null_function, "fault: function cell holds 0")               \
    REPORT(code_space_full, "code space full")                          \
    REPORT(header_space_full, "header space full")                      \
    REPORT(line_too_long, "line too long")                              \
    REPORT(stack_underflow, "data stack underflow")                     \
    REPORT(stack_overflow, "data stack overflow")                       \
    REPORT(unfinished_definition, "definition unfinished at end of string") \
    REPORT(interrupted, "interrupted")
