// A fault while a host's calderwick_eval runs, in-process: control comes back
// to the host with the carry flag set, the string's two items consumed and
// the host's stack below them handed back, the report on standard output,
// and the engine usable for the next evaluation.
//
// Each scenario runs in a child process of its own with a fresh engine (see
// in_process.h), so that a crash of the engine fails one test and nothing
// else.  The child records what each evaluation gave back, and the registers
// the entry keeps for its host.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calderwick.h"
#include "in_process.h"
#include "reports.h"

namespace {

using namespace in_process;

constexpr uint32_t kCarry = 1;

// Pushes the string's two items onto the host's stack and enters
// calderwick_eval through the probe; notes what came back under `key`, and
// the host's EBP and ESP under `key` plus " ebp" and " esp moved by".
void probe_eval(Child &child, const std::string &key, calderwick_machine &m, const char *text)
{
    calderwick_push(&m, address_of(text));
    calderwick_push(&m, static_cast<uint32_t>(std::strlen(text)));
    probe_regs in = kChosen, out{};
    in.eax = m.tos;
    in.esi = m.sp;
    probe_registers(calderwick_eval, &in, &out);
    m.tos = out.eax;
    m.sp = out.esi;
    child.note(key, Evaluation{static_cast<int>(out.eflags & kCarry), child.output(), calderwick_depth(&m), m.tos});
    child.note(key + " ebp", out.ebp);
    child.note(key + " esp moved by", out.esp_after - out.esp_before);
}

// ---- Scenarios ----------------------------------------------------------------

void fault_under_eval(Child &child)
{
    boot();
    uint32_t cells[256];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 256);
    calderwick_push(&m, 0x1234);
    calderwick_push(&m, 0x5678);

    // The definition is made before the fault, and kept.
    probe_eval(child, "fault", m, ": sq dup * ; 40 41 1 0 / 99 .");
    child.note("fault second item", at<uint32_t>(m.sp));

    probe_eval(child, "normal", m, "2 3 +");
    child.note("normal second item", at<uint32_t>(m.sp));

    // Through the host helper, which hands the carry flag back.
    calderwick_machine fresh;
    uint32_t more[64];
    calderwick_stack_init(&fresh, more, 64);
    child.evaluate("helper after fault", fresh, "0 @");
    child.evaluate("helper normal", fresh, "7 sq .");
}

TEST(EvalFault, ReturnsToTheHostWithCarrySetAndTheStackBelowTheString)
{
    Outcome o = in_fresh_engine("", fault_under_eval);
    EXPECT_EQ(o.ending, "");
    // The string's address and length are gone; what lay below them is back.
    EXPECT_EQ(o.evaluation("fault"), (Evaluation{1, report::division, 2, 0x5678}));
    EXPECT_EQ(o.fact("fault second item"), hex(0x1234));
    EXPECT_EQ(o.fact("fault ebp"), hex(0xb9b9b9b9));
    EXPECT_EQ(o.fact("fault esp moved by"), hex(0));

    EXPECT_EQ(o.evaluation("normal"), (Evaluation{0, "", 3, 5}));
    EXPECT_EQ(o.fact("normal second item"), hex(0x5678));
    EXPECT_EQ(o.fact("normal ebp"), hex(0xb9b9b9b9));
    EXPECT_EQ(o.fact("normal esp moved by"), hex(0));

    const Evaluation after_fault = o.evaluation("helper after fault");
    EXPECT_EQ(after_fault.carry, 1);
    EXPECT_EQ(after_fault.output, report::access);
    const Evaluation normal = o.evaluation("helper normal");
    EXPECT_EQ(normal.carry, 0);
    EXPECT_EQ(normal.output, "49 ");
    EXPECT_EQ(normal.depth, 0);
}

// The return stack is the host thread's own: exhausting it must still leave
// the host a thread it can go on with.
void recursion_under_eval(Child &child)
{
    boot();
    uint32_t cells[64];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 64);
    calderwick_push(&m, 0x77);
    probe_eval(child, "recursion", m, ": rec rec 1 ; rec");
    child.note("host work", std::to_string(std::strtoul("12345", nullptr, 10) + 1));
    probe_eval(child, "after", m, "5 .");
}

TEST(EvalFault, ReturnStackExhaustedInTheHostThread)
{
    Outcome o = in_fresh_engine("", recursion_under_eval);
    EXPECT_EQ(o.ending, "");
    EXPECT_EQ(o.evaluation("recursion"), (Evaluation{1, report::stack_exhausted, 1, 0x77}));
    EXPECT_EQ(o.fact("recursion esp moved by"), hex(0));
    EXPECT_EQ(o.fact("host work"), "12346");
    EXPECT_EQ(o.evaluation("after"), (Evaluation{0, "5 ", 1, 0x77}));
}

// `bye` leaves every string and returns to the host, carry clear, with the
// stack as `bye` found it; nothing after it runs.
void bye_under_eval(Child &child)
{
    boot();
    uint32_t cells[64];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 64);
    probe_eval(child, "bye", m, "124 parse 5 bye 6| eval 7");
    probe_eval(child, "after", m, "8 .");
}

TEST(EvalFault, ByeInAStringReturnsWithCarryClear)
{
    Outcome o = in_fresh_engine("", bye_under_eval);
    EXPECT_EQ(o.ending, "");
    EXPECT_EQ(o.evaluation("bye"), (Evaluation{0, "", 1, 5}));
    EXPECT_EQ(o.fact("bye esp moved by"), hex(0));
    EXPECT_EQ(o.evaluation("after"), (Evaluation{0, "8 ", 1, 5}));
}

// A fault inside a string that the host's string evaluates puts back the
// source the host's evaluation found: the console, which the interpreter
// then reads.
void fault_in_a_nested_string(Child &child)
{
    boot();
    uint32_t cells[64];
    calderwick_machine host;
    calderwick_stack_init(&host, cells, 64);
    child.evaluate("fault", host, "124 parse 1 0 / 6 .| eval 7 .");
    calderwick_machine console = {0, 0, 0};
    calderwick_call(calderwick_interpreter, &console);
    child.note("console output", child.output());
}

TEST(EvalFault, InANestedStringPutsBackTheConsoleAsTheSource)
{
    Outcome o = in_fresh_engine("5 .\n", fault_in_a_nested_string);
    EXPECT_EQ(o.ending, "");
    EXPECT_EQ(o.evaluation("fault").carry, 1);
    EXPECT_EQ(o.evaluation("fault").output, report::division);
    EXPECT_EQ(o.fact("console output"), "5 ");
}

// The console's stack, kept by `bye` between two sessions, is the engine's
// own: a host's evaluation that faults in between reports without touching
// it.
void fault_between_console_sessions(Child &child)
{
    boot();
    calderwick_machine console = {0, 0, 0};
    calderwick_call(calderwick_interpreter, &console);  // 11 22 33 bye
    uint32_t cells[64];
    calderwick_machine host;
    calderwick_stack_init(&host, cells, 64);
    child.evaluate("fault", host, "0 @");
    calderwick_call(calderwick_interpreter, &console);  // . . . bye
    child.note("console output", child.output());
}

TEST(EvalFault, LeavesTheConsoleStackAsByeKeptIt)
{
    Outcome o = in_fresh_engine("11 22 33 bye\n. . . bye\n", fault_between_console_sessions);
    EXPECT_EQ(o.ending, "");
    EXPECT_EQ(o.evaluation("fault").carry, 1);
    EXPECT_EQ(o.evaluation("fault").output, report::access);
    EXPECT_EQ(o.fact("console output"), "33 22 11 ");
}

// A word that pushes without end runs over the bootstrap text on its way to
// the stack guard.  The text is back afterwards, so a host can start the
// engine afresh with calderwick_init.
void overflow_then_init_again(Child &child)
{
    calderwick_machine m = boot();  // the engine's own stack, from its empty position
    const uint32_t text = m.sp - 3072 - 2415;
    const std::string before = bytes_at(text, 2415);

    child.evaluate("overflow", m, ": f 1 f ; f");
    child.note("text kept", bytes_at(text, 2415) == before ? "yes" : "no");

    calderwick_machine again = {0, 0, 0};
    calderwick_call(calderwick_init, &again);
    child.note("init again output", child.output());
    child.note("init again empty position", again.sp == m.sp ? "same" : "moved");
    child.evaluate("after", again, "2 3 + .");
}

TEST(EvalFault, OverflowLeavesTheBootstrapTextForAnotherInit)
{
    Outcome o = in_fresh_engine("", overflow_then_init_again);
    EXPECT_EQ(o.ending, "");
    EXPECT_EQ(o.evaluation("overflow").carry, 1);
    EXPECT_EQ(o.evaluation("overflow").output, report::stack_overflow);
    EXPECT_EQ(o.fact("text kept"), "yes");
    EXPECT_EQ(o.fact("init again output"), "");
    EXPECT_EQ(o.fact("init again empty position"), "same");
    EXPECT_EQ(o.evaluation("after").carry, 0);
    EXPECT_EQ(o.evaluation("after").output, "5 ");
}

}  // namespace
