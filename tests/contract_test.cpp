// The entry points' contract, in-process: the registers each one keeps, the
// data stack that calderwick_eval hands over, the state kept between console
// runs, and the memory layouts a host can read.
//
// Every scenario runs in a child process of its own with a fresh engine (see
// in_process.h): the child records what it sees as named facts and what
// each evaluation gave back; the test compares them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "calderwick.h"
#include "in_process.h"
#include "reports.h"

namespace {

using namespace in_process;

// Notes the registers an entry returned with, each under `prefix`.
void note_registers(Child &child, const std::string &prefix, const probe_regs &r)
{
    child.note(prefix + ".eax", r.eax);
    child.note(prefix + ".ebx", r.ebx);
    child.note(prefix + ".ecx", r.ecx);
    child.note(prefix + ".edx", r.edx);
    child.note(prefix + ".esi", r.esi);
    child.note(prefix + ".edi", r.edi);
    child.note(prefix + ".ebp", r.ebp);
    child.note(prefix + ".esp moved by", r.esp_after - r.esp_before);
}

#define EXPECT_RAN_TO_THE_END(outcome) EXPECT_EQ((outcome).ending, "") << "facts recorded: " << (outcome).facts.size()

// ---- calderwick_attach --------------------------------------------------------

void attach_twice(Child &child)
{
    probe_regs out{};
    probe_registers(calderwick_attach, &kChosen, &out);
    note_registers(child, "first", out);
    probe_registers(calderwick_attach, &kChosen, &out);
    note_registers(child, "second", out);
    child.note("output", child.output());
}

TEST(Attach, KeepsEveryGeneralRegister)
{
    Outcome o = in_fresh_engine("", attach_twice);
    EXPECT_RAN_TO_THE_END(o);
    for (const char *call : {"first", "second"}) {
        SCOPED_TRACE(std::string(call) + " call");
        const std::string p = call;
        EXPECT_EQ(o.fact(p + ".eax"), hex(kChosen.eax));
        EXPECT_EQ(o.fact(p + ".ebx"), hex(kChosen.ebx));
        EXPECT_EQ(o.fact(p + ".ecx"), hex(kChosen.ecx));
        EXPECT_EQ(o.fact(p + ".edx"), hex(kChosen.edx));
        EXPECT_EQ(o.fact(p + ".esi"), hex(kChosen.esi));
        EXPECT_EQ(o.fact(p + ".edi"), hex(kChosen.edi));
        EXPECT_EQ(o.fact(p + ".ebp"), hex(kChosen.ebp));
        EXPECT_EQ(o.fact(p + ".esp moved by"), hex(0));
    }
    // Standard output is no terminal here: no title, no banner.
    EXPECT_EQ(o.fact("output"), "");
}

// ---- whichever entry point comes first ------------------------------------------
// The kernel is placed by the first call of any entry point; that call keeps
// its own contract.

// The bare register contract: the string's address in the cell at ESI, its
// length in EAX, free memory below.  "7 8" consumes the two items and leaves
// 7 and 8: 8 in EAX, 7 in the cell that held the address, ESI back where it
// was.
void probe_bare_eval(Child &child)
{
    static const char text[] = "7 8";
    uint32_t stack[64];
    stack[63] = address_of(text);
    probe_regs in = kChosen, out{};
    in.eax = 3;
    in.esi = address_of(&stack[63]);
    probe_registers(calderwick_eval, &in, &out);
    note_registers(child, "probe", out);
    child.note("probe entry esi", in.esi);
    child.note("probe second item", stack[63]);
}

void expect_bare_eval(const Outcome &o)
{
    EXPECT_EQ(o.fact("probe.eax"), hex(8));
    EXPECT_EQ(o.fact("probe.esi"), o.fact("probe entry esi"));
    EXPECT_EQ(o.fact("probe second item"), hex(7));
    EXPECT_EQ(o.fact("probe.ebp"), hex(kChosen.ebp));
    EXPECT_EQ(o.fact("probe.esp moved by"), hex(0));
}

void init_first(Child &child)
{
    calderwick_machine m = {0, 0, 0};
    calderwick_call(calderwick_init, &m);
    child.note("bootstrap word after", eval_top("5 dup +"));
}

void interpreter_first(Child &child)
{
    calderwick_machine m = {0, 0, 0};
    calderwick_call(calderwick_interpreter, &m);
    child.note("output", child.output());
}

TEST(Placement, AnyEntryPointMayComeFirst)
{
    Outcome eval = in_fresh_engine("", probe_bare_eval);
    EXPECT_RAN_TO_THE_END(eval);
    expect_bare_eval(eval);

    Outcome init = in_fresh_engine("", init_first);
    EXPECT_RAN_TO_THE_END(init);
    EXPECT_EQ(init.fact("bootstrap word after"), hex(10));

    Outcome interpreter = in_fresh_engine("6 . bye\n", interpreter_first);
    EXPECT_RAN_TO_THE_END(interpreter);
    EXPECT_EQ(interpreter.fact("output"), "6 ");
}

// ---- calderwick_eval before calderwick_init -----------------------------------

void eval_before_init(Child &child)
{
    attach();
    uint32_t cells[256];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 256);

    for (const char *text : {"5 .", "dup", "2 3 +"})
        child.evaluate(text, m, text);

    probe_bare_eval(child);
}

TEST(Eval, BeforeInitKnowsOnlyTheKernelWords)
{
    Outcome o = in_fresh_engine("", eval_before_init);
    EXPECT_RAN_TO_THE_END(o);
    EXPECT_EQ(o.evaluation("5 .").output, "5 ");
    EXPECT_EQ(o.evaluation("5 .").depth, 0);
    EXPECT_EQ(o.evaluation("dup").output, "dup?\n");
    EXPECT_EQ(o.evaluation("dup").depth, 0);
    EXPECT_EQ(o.evaluation("2 3 +"), (Evaluation{0, "+?\n", 2, 3}));
    expect_bare_eval(o);
}

// ---- calderwick_init and calderwick_eval after it --------------------------

void init_then_eval(Child &child)
{
    attach();
    probe_regs out{};
    probe_registers(calderwick_init, &kChosen, &out);
    note_registers(child, "init", out);
    child.note("init output", child.output());

    uint32_t cells[256];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 256);
    calderwick_push(&m, 7);
    const uint32_t entry_sp = m.sp - 8;  // after the string's two items
    calderwick_eval_string(&m, "2 3 +", 5);
    child.note("sp after minus entry sp", m.sp - entry_sp);
    child.note("tos", m.tos);
    child.note("first pop", calderwick_pop(&m));
    child.note("second pop", calderwick_pop(&m));
    child.note("depth", static_cast<uint32_t>(calderwick_depth(&m)));

    calderwick_eval_string(&m, "5 dup + .", 9);
    child.note("bootstrap words output", child.output());
}

TEST(Init, BootsSilentlyAndEvalHandsTheStackOver)
{
    Outcome o = in_fresh_engine("", init_then_eval);
    EXPECT_RAN_TO_THE_END(o);
    EXPECT_EQ(o.fact("init.ebp"), hex(kChosen.ebp));
    EXPECT_EQ(o.fact("init.esp moved by"), hex(0));
    EXPECT_EQ(o.fact("init output"), "") << "the bootstrap text prints nothing";
    // "2 3 +" takes the string's two items and leaves one: the data stack
    // pointer ends 4 bytes above where it was on entry, with 5 on top of 7.
    EXPECT_EQ(o.fact("sp after minus entry sp"), hex(4));
    EXPECT_EQ(o.fact("tos"), hex(5));
    EXPECT_EQ(o.fact("first pop"), hex(5));
    EXPECT_EQ(o.fact("second pop"), hex(7));
    EXPECT_EQ(o.fact("depth"), hex(0));
    EXPECT_EQ(o.fact("bootstrap words output"), "10 ");
}

// ---- calderwick_interpreter ------------------------------------------------------

void interpreter_runs(Child &child)
{
    calderwick_machine m = boot();
    const uint32_t empty = m.sp;
    child.note("empty", empty);

    // First line "42 bye 5 .": returns at bye with 42 on top.
    probe_regs out{};
    probe_registers(calderwick_interpreter, &kChosen, &out);
    note_registers(child, "first run", out);
    child.note("first run sp offset", empty - out.esi);
    child.note("first run output", child.output());

    // A host evaluation in between works on its own stack and leaves the
    // console's saved stack alone.
    uint32_t cells[64];
    calderwick_machine host;
    calderwick_stack_init(&host, cells, 64);
    calderwick_eval_string(&host, "1 2 3", 5);

    // Second line ". bye": continues with 42 on top.
    calderwick_call(calderwick_interpreter, &m);
    child.note("second run output", child.output());
    child.note("second run sp offset", empty - m.sp);

    // Third line "32 parse abc bye": the token lies in the line buffer, whose
    // start is 3,072 bytes below the empty position.
    calderwick_call(calderwick_interpreter, &m);
    child.note("third run tos", m.tos);
    child.note("third run sp offset", empty - m.sp);
    child.note("line buffer below empty", empty - (at<uint32_t>(m.sp) - 9));

    // Last, "7" and the end of the input: the session ends as bye ends it.
    calderwick_call(calderwick_interpreter, &m);
    child.note("fourth run tos", m.tos);
    child.note("fourth run sp offset", empty - m.sp);
    child.note("fourth run output", child.output());
}

TEST(Interpreter, ReturnsAtByeAndContinuesTheStackNextTime)
{
    Outcome o = in_fresh_engine("42 bye 5 .\n. bye\n32 parse abc bye\n7", interpreter_runs);
    EXPECT_RAN_TO_THE_END(o);
    EXPECT_EQ(o.fact("first run.eax"), hex(42));
    EXPECT_EQ(o.fact("first run sp offset"), hex(4));
    EXPECT_EQ(o.fact("first run.ebp"), hex(kChosen.ebp));
    EXPECT_EQ(o.fact("first run.esp moved by"), hex(0));
    EXPECT_EQ(o.fact("first run output"), "") << "nothing after bye on its line runs";
    EXPECT_EQ(o.fact("second run output"), "42 ");
    EXPECT_EQ(o.fact("second run sp offset"), hex(0));
    EXPECT_EQ(o.fact("third run tos"), hex(3));
    EXPECT_EQ(o.fact("third run sp offset"), hex(8));
    EXPECT_EQ(o.fact("line buffer below empty"), hex(3072));
    EXPECT_EQ(o.fact("fourth run tos"), hex(7));
    EXPECT_EQ(o.fact("fourth run sp offset"), hex(12));
    EXPECT_EQ(o.fact("fourth run output"), "");
}

// The console input ending inside a definition closes it with a return
// byte, as the end of a string does: a host's later words neither run off
// its end nor into the code laid after it.
void input_ends_inside_a_definition(Child &child)
{
    calderwick_machine m = boot();
    calderwick_call(calderwick_interpreter, &m);
    uint32_t cells[64];
    calderwick_machine host;
    calderwick_stack_init(&host, cells, 64);
    child.evaluate("after", host, ": bar 3 ; foo . . bar .");
}

TEST(Interpreter, InputEndingInsideADefinitionClosesIt)
{
    Outcome o = in_fresh_engine(": foo 1 2", input_ends_inside_a_definition);
    EXPECT_RAN_TO_THE_END(o);
    const Evaluation after = o.evaluation("after");
    EXPECT_EQ(after.carry, 0);
    EXPECT_EQ(after.output, "2 1 3 ");
    EXPECT_EQ(after.depth, 0);
}

// A host's evaluation of mistakes at the top of its string: each one returns,
// with the carry flag telling a fault, and the next evaluation works.  The
// empty string of C, (NULL, 0), is used up at once, without reading the
// console; a word that pops its own return address leaves the string's
// other words to run, and one that pops more is reported.
void host_return_stack_mistakes(Child &child)
{
    boot();
    uint32_t cells[64];
    calderwick_machine host;
    calderwick_stack_init(&host, cells, 64);
    calderwick_push(&host, 7);
    child.evaluate("empty", host, nullptr, 0);
    child.evaluate("own", host, ": p r> drop ; p 5 .");
    // add esp with each count: two cells up to the whole cushion.
    for (const char *count : {"8", "12", "20", "64", "1024", "2048"}) {
        const std::string text = std::string(": q [ $c481 2, ") + count + " , ] ; q 5 .";
        const int carry = calderwick_eval_string(&host, text.c_str(), text.size());
        const std::string after = "6 .";
        calderwick_eval_string(&host, after.c_str(), after.size());
        child.note(std::string("pop ") + count, std::to_string(carry) + " " + child.output());
    }
    child.note("depth", static_cast<uint32_t>(calderwick_depth(&host)));
    child.note("tos", host.tos);
    // 31 ED is xor ebp,ebp: the host's EBP comes back all the same, after a
    // word that returns and after one that faults.
    for (const char *text : {": w [ $ed31 2, ] ; w", ": w [ $ed31 2, ] 0 @ ; w"}) {
        uint32_t stack[64];
        stack[63] = address_of(text);
        probe_regs in = kChosen, out{};
        in.eax = static_cast<uint32_t>(std::strlen(text));
        in.esi = address_of(&stack[63]);
        probe_registers(calderwick_eval, &in, &out);
        child.note(std::string(text) + " ebp", out.ebp);
        child.note(std::string(text) + " esp moved by", out.esp_after - out.esp_before);
    }
    child.output();
}

TEST(Eval, HostStringMistakesReturnToTheHost)
{
    Outcome o = in_fresh_engine("1 .", host_return_stack_mistakes);
    EXPECT_RAN_TO_THE_END(o);
    EXPECT_EQ(o.evaluation("empty"), (Evaluation{0, "", 1, 7})) << "the console was read";
    EXPECT_EQ(o.evaluation("own"), (Evaluation{0, "5 ", 1, 7}));
    for (const char *count : {"8", "12", "20", "64", "1024", "2048"})
        EXPECT_EQ(o.fact(std::string("pop ") + count), "1 " + report::return_underflow + "6 ") << count;
    EXPECT_EQ(o.fact("depth"), hex(1));
    EXPECT_EQ(o.fact("tos"), hex(7));
    for (const char *text : {": w [ $ed31 2, ] ; w", ": w [ $ed31 2, ] 0 @ ; w"}) {
        EXPECT_EQ(o.fact(std::string(text) + " ebp"), hex(kChosen.ebp)) << text;
        EXPECT_EQ(o.fact(std::string(text) + " esp moved by"), hex(0)) << text;
    }
}

// ---- Memory a host can read -----------------------------------------------------

// The names of a chain, newest first, each followed by one blank.
std::string chain_names(uint32_t header)
{
    std::string names;
    for (int guard = 0; header != 0 && guard < 1000; ++guard) {
        names += name_of(header) + ' ';
        header = link_of(header);
    }
    return names;
}

uint32_t call_target(uint32_t at_address) { return at_address + 5 + at<uint32_t>(at_address + 1); }

void kernel_chains(Child &child)
{
    attach();
    const uint32_t forth_head = eval_top("last");
    const uint32_t macro_head = eval_top("macro last forth");
    child.note("forth chain", chain_names(at<uint32_t>(forth_head)));
    child.note("macro chain", chain_names(at<uint32_t>(macro_head)));

    // The two kernel variables: headers whose xt is a call to (var) with the
    // cell right after it.
    const uint32_t base_header = at<uint32_t>(forth_head);
    const uint32_t h0_header = link_of(base_header);
    const uint32_t base_xt = xt_of(base_header);
    const uint32_t h0_xt = xt_of(h0_header);
    child.note("base opcode", at<uint8_t>(base_xt));
    child.note("h0 opcode", at<uint8_t>(h0_xt));
    child.note("base cell minus xt", eval_top("base") - base_xt);
    child.note("h0 cell minus xt", eval_top("h0") - h0_xt);
    child.note("base value", at<uint32_t>(eval_top("base")));
    child.note("same runtime", call_target(base_xt) == call_target(h0_xt) ? "yes" : "no");
}

TEST(Dictionary, KernelChainsAndVariablesAsLoaded)
{
    Outcome o = in_fresh_engine("", kernel_chains);
    EXPECT_RAN_TO_THE_END(o);
    EXPECT_EQ(o.fact("forth chain"),
              "base h0 last cmove reset parse type . macro forth : compile ] (create) create 3, 2, 1, , "
              "eval >number find mfind cinvoke invoke MapFunctionAs LoadLibraryAs key emit bye ");
    EXPECT_EQ(o.fact("macro chain"), "literal ; ;; [ does> ");
    EXPECT_EQ(o.fact("base opcode"), hex(0xe8));
    EXPECT_EQ(o.fact("h0 opcode"), hex(0xe8));
    EXPECT_EQ(o.fact("base cell minus xt"), hex(5));
    EXPECT_EQ(o.fact("h0 cell minus xt"), hex(5));
    EXPECT_EQ(o.fact("base value"), hex(10));
    EXPECT_EQ(o.fact("same runtime"), "yes");
}

void arena_regions(Child &child)
{
    attach();
    const uint32_t h0_cell = eval_top("h0");
    const uint32_t forth_head = eval_top("last");
    const uint32_t code_start = at<uint32_t>(h0_cell);
    const uint32_t newest_kernel_header = at<uint32_t>(forth_head);

    // The first header made goes to the first byte of header space, its code
    // to the first byte of code space.
    eval_top("create zz");
    const uint32_t header = at<uint32_t>(forth_head);
    child.note("link is the old head", link_of(header) == newest_kernel_header ? "yes" : "no");
    child.note("xt minus code start", xt_of(header) - code_start);
    child.note("count", at<uint8_t>(header + header::count));
    child.note("name", bytes_at(header + header::name, 2));
    child.note("here moved by", at<uint32_t>(h0_cell) - code_start);
    child.note("opcode at xt", at<uint8_t>(code_start));
    child.note("zz pushes, minus code start", eval_top("zz") - code_start);

    // calderwick_init empties the engine's data stack: its ESI is the empty
    // position, which the other regions are placed from.
    uint32_t cells[4];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 4);
    calderwick_call(calderwick_init, &m);
    child.note("header space above empty", header - m.sp);
    child.note("code space above empty", code_start - m.sp);
}

TEST(Arena, RegionsLieWhereTheEmptyPositionPutsThem)
{
    Outcome o = in_fresh_engine("", arena_regions);
    EXPECT_RAN_TO_THE_END(o);
    EXPECT_EQ(o.fact("link is the old head"), "yes");
    EXPECT_EQ(o.fact("xt minus code start"), hex(0));
    EXPECT_EQ(o.fact("count"), hex(2));
    EXPECT_EQ(o.fact("name"), "zz");
    EXPECT_EQ(o.fact("here moved by"), hex(5));
    EXPECT_EQ(o.fact("opcode at xt"), hex(0xe8));
    EXPECT_EQ(o.fact("zz pushes, minus code start"), hex(5));
    // Underflow margin (2,048 bytes), then header space (131,072), then code space.
    EXPECT_EQ(o.fact("header space above empty"), hex(2048));
    EXPECT_EQ(o.fact("code space above empty"), hex(2048 + 131072));
}

}  // namespace
