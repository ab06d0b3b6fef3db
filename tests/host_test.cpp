// The engine as a guest in a host process: the host's own signal handlers
// stay in force for what is not the engine's, a thread that entered the
// engine leaves nothing behind, and the console is no console before
// calderwick_attach.
//
// Each scenario runs in a child process of its own with a fresh engine (see
// in_process.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "calderwick.h"
#include "file_holding.h"
#include "in_process.h"
#include "pseudo_terminal.h"
#include "reports.h"

namespace {

using namespace in_process;

// ---- A host's own SIGSEGV handler ---------------------------------------------

sigjmp_buf host_landing;
volatile sig_atomic_t host_faults = 0;

void host_on_segv(int, siginfo_t *, void *)
{
    ++host_faults;
    siglongjmp(host_landing, 1);
}

void install_host_segv_handler()
{
    struct sigaction action {};
    action.sa_sigaction = host_on_segv;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
}

// The host reads address 0 itself; "reached its handler" or "went on".
std::string host_null_read()
{
    if (sigsetjmp(host_landing, 1) == 0) {
        volatile int *null = nullptr;
        (void)*null;
        return "went on";
    }
    return "reached its handler";
}

// The engine's own fault, under calderwick_eval, noted under `key`.
void engine_fault(Child &child, const std::string &key)
{
    uint32_t cells[64];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 64);
    child.evaluate(key, m, "0 @");
}

// Reported, and the evaluation abandoned.
void expect_engine_fault(const Evaluation &fault)
{
    EXPECT_EQ(fault.carry, 1);
    EXPECT_EQ(fault.output, report::access);
}

// The host's handler, installed before the engine's first entry, gets the
// host's own faults before and after the engine ran; the engine's fault is
// still the engine's.
TEST(Host, KeepsItsSegvHandlerInstalledBeforeTheEngineRan)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        install_host_segv_handler();
        c.note("host fault before", host_null_read());
        boot();
        c.note("engine ran", eval_top("2 3 +"));
        c.note("host fault after", host_null_read());
        engine_fault(c, "engine fault");
        c.note("host fault after the engine's", host_null_read());
        c.note("host handler calls", static_cast<uint32_t>(host_faults));
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("host fault before"), "reached its handler");
    EXPECT_EQ(o.fact("engine ran"), hex(5));
    EXPECT_EQ(o.fact("host fault after"), "reached its handler");
    expect_engine_fault(o.evaluation("engine fault"));
    EXPECT_EQ(o.fact("host fault after the engine's"), "reached its handler");
    EXPECT_EQ(o.fact("host handler calls"), hex(3));
}

// A fault signal another process sends while the engine runs is no fault of
// the engine's: the host's handler gets it.
void segv_sent_during_eval(Child &child)
{
    install_host_segv_handler();
    boot();
    if (sigsetjmp(host_landing, 1) == 0) {
        const char text[] = "\" libc.so.6\" LoadLibraryAs libc  libc \" getpid\" MapFunctionAs getpid "
                            "libc \" kill\" MapFunctionAs kill  0 getpid cinvoke 11 2 kill cinvoke";
        child.note("eval", eval_top(text));
    } else {
        child.note("eval", "left through the host's handler");
    }
    child.note("output", child.output());
}

TEST(Host, GetsAFaultSignalSentByAnotherProcess)
{
    Outcome o = in_fresh_engine("", segv_sent_during_eval);
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("eval"), "left through the host's handler");
    EXPECT_EQ(o.fact("output"), "");
}

// ---- A host that leaves the engine by longjmp ------------------------------------

// A C function called through `cinvoke` that jumps back into the host, and
// a SIGINT handler that stops a runaway evaluation the same way: the
// evaluation is never finished, and the host's own later faults are still
// the host's, while the engine still works.
sigjmp_buf out_of_the_engine;

uint32_t jump_out() { siglongjmp(out_of_the_engine, 1); }

void host_on_int_jumps_out(int) { siglongjmp(out_of_the_engine, 1); }

void *interrupt_after_a_while(void *main_thread)
{
    usleep(100 * 1000);
    pthread_kill(*static_cast<pthread_t *>(main_thread), SIGINT);
    return nullptr;
}

TEST(Host, LeftByLongjmpGetsItsOwnFaultsAfterwards)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        install_host_segv_handler();
        boot();
        const std::string bind = "variable out " + std::to_string(address_of(
                                     reinterpret_cast<const void *>(jump_out))) + " out !";
        eval_top(bind.c_str());
        if (sigsetjmp(out_of_the_engine, 1) == 0)
            eval_top("0 out cinvoke");
        c.note("host fault after a foreign call jumped out", host_null_read());
        c.note("engine after it", eval_top("2 3 +"));

        std::signal(SIGINT, host_on_int_jumps_out);
        pthread_t self = pthread_self(), interrupter;
        pthread_create(&interrupter, nullptr, interrupt_after_a_while, &self);
        if (sigsetjmp(out_of_the_engine, 1) == 0)
            eval_top(": spin repeat again ; spin");
        pthread_join(interrupter, nullptr);
        c.note("host fault after its handler jumped out", host_null_read());
        engine_fault(c, "engine fault after it");
        c.note("host handler calls", static_cast<uint32_t>(host_faults));
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("host fault after a foreign call jumped out"), "reached its handler");
    EXPECT_EQ(o.fact("engine after it"), hex(5));
    EXPECT_EQ(o.fact("host fault after its handler jumped out"), "reached its handler");
    expect_engine_fault(o.evaluation("engine fault after it"));
    EXPECT_EQ(o.fact("host handler calls"), hex(2));
}

// ---- SIGPIPE --------------------------------------------------------------------

// The engine's output into a closed pipe is lost and the evaluation goes on;
// the host's own write into a closed pipe still ends it, as SIGPIPE's
// default action has it.
TEST(Host, KeepsTheDefaultActionOfSigpipe)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        boot();
        c.note("engine output", eval_top("65 emit 2 3 +"));
        int closed[2];
        if (pipe(closed) != 0)
            return;
        close(closed[0]);
        const int kept = dup(1);
        dup2(closed[1], 1);
        c.note("engine into a closed pipe", eval_top("1 . 2 . 3 4 +"));
        dup2(kept, 1);
        c.note("output", c.output());
        c.note("host writes", "into a closed pipe");
        const ssize_t written = write(closed[1], "x", 1);
        c.note("host write returned", static_cast<uint32_t>(written));
    });
    EXPECT_EQ(o.ending, "the scenario was ended by signal 13 (Broken pipe)");
    EXPECT_EQ(o.fact("engine output"), hex(5));
    EXPECT_EQ(o.fact("engine into a closed pipe"), hex(7));
    EXPECT_EQ(o.fact("output"), "A");
    EXPECT_EQ(o.fact("host writes"), "into a closed pipe");
    EXPECT_EQ(o.fact("host write returned"), "<not recorded>");
}

// ---- A host's SIGINT handler on a terminal --------------------------------------

// A new pseudo-terminal on the child's standard input; false when none opens.
bool terminal_on_input(int &master, int &slave)
{
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    dup2(slave, 0);
    return true;
}

volatile sig_atomic_t host_interrupts = 0;
volatile sig_atomic_t line_input_when_called = -1;

void host_on_int(int)
{
    ++host_interrupts;
    termios now;
    if (tcgetattr(0, &now) == 0)
        line_input_when_called = (now.c_lflag & ICANON) != 0;
}

TEST(Host, KeepsItsSigintHandlerAndGetsTheTerminalBackFirst)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Outcome o = in_fresh_engine("", [](Child &c) {
        int master, slave;
        if (!terminal_on_input(master, slave))
            return;
        std::signal(SIGINT, host_on_int);
        attach();
        termios attached;
        tcgetattr(0, &attached);
        c.note("line input after attach", (attached.c_lflag & ICANON) ? "on" : "off");
        raise(SIGINT);
        c.note("host handler calls", static_cast<uint32_t>(host_interrupts));
        c.note("line input in the handler", line_input_when_called == 1 ? "on" : "off");
        termios after;
        tcgetattr(0, &after);
        c.note("line input after the handler", (after.c_lflag & ICANON) ? "on" : "off");
        // The host's own evaluation leaves SIGINT to the host too.
        calderwick_machine unused = {0, 0, 0};
        calderwick_call(calderwick_init, &unused);
        uint32_t cells[64];
        calderwick_machine m;
        calderwick_stack_init(&m, cells, 64);
        const char text[] = "\" libc.so.6\" LoadLibraryAs libc  libc \" getpid\" MapFunctionAs getpid "
                            "libc \" kill\" MapFunctionAs kill  0 getpid cinvoke 2 2 kill cinvoke";
        c.note("eval abandoned", static_cast<uint32_t>(calderwick_eval_string(&m, text, sizeof text - 1)));
        c.note("host handler calls after eval", static_cast<uint32_t>(host_interrupts));
        tcgetattr(0, &after);
        c.note("line input after eval", (after.c_lflag & ICANON) ? "on" : "off");
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("line input after attach"), "off");
    EXPECT_EQ(o.fact("host handler calls"), hex(1));
    EXPECT_EQ(o.fact("line input in the handler"), "on");
    // The host's handler let the process go on: so does the engine's mode.
    EXPECT_EQ(o.fact("line input after the handler"), "off");
    EXPECT_EQ(o.fact("eval abandoned"), hex(0));
    EXPECT_EQ(o.fact("host handler calls after eval"), hex(2));
    // The engine is done with the terminal: the host has its settings back.
    EXPECT_EQ(o.fact("line input after eval"), "on");
}

// Ctrl+C that the kernel hands to another of the host's threads is sent on
// to the thread that runs the console session: the line being typed there
// is dropped, and the session goes on.
void *thread_runs_the_console(void *)
{
    calderwick_machine m = {0, 0, 0};
    calderwick_call(calderwick_interpreter, &m);
    return nullptr;
}

// Waits until the keys typed at the terminal have been read from it: their
// echo shows that the terminal has them, and then none are left unread.
void wait_until_read(int master, int slave, const std::string &keys)
{
    std::string echo;
    pollfd shown = {master, POLLIN, 0};
    while (echo.find(keys) == std::string::npos && poll(&shown, 1, 10000) > 0) {
        char buffer[64];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            return;
        echo.append(buffer, static_cast<size_t>(n));
    }
    int unread = 0;
    for (int waiting = 0; waiting < 1000 && ioctl(slave, FIONREAD, &unread) == 0 && unread > 0; ++waiting)
        usleep(10 * 1000);
}

// Waits until the console session has the terminal in its byte-wise mode:
// between entries the terminal has the host's settings, which would take
// keys typed then a line at a time.
void wait_until_bytewise(int slave)
{
    termios now;
    for (int waiting = 0; waiting < 1000 && tcgetattr(slave, &now) == 0 && (now.c_lflag & ICANON); ++waiting)
        usleep(10 * 1000);
}

TEST(Host, AnInterruptTakenByAnotherThreadReachesTheConsoleSession)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Outcome o = in_fresh_engine("", [](Child &c) {
        int master, slave;
        if (!terminal_on_input(master, slave))
            return;
        boot();
        pthread_t thread;
        pthread_create(&thread, nullptr, thread_runs_the_console, nullptr);
        wait_until_bytewise(slave);
        if (write(master, "7 .", 3) != 3)
            return;
        wait_until_read(master, slave, "7 .");  // by the console session
        kill(getpid(), SIGINT);  // taken by this thread, the one that sends it
        usleep(100 * 1000);
        if (write(master, "5 . bye\r", 8) != 8)
            return;
        pthread_join(thread, nullptr);
        c.note("output", c.output());
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("output"), "\n5 ");
}

// A C function that the console session calls through `cinvoke` and that
// evaluates a string of its own: afterwards Ctrl+C still stops the
// session's running word.
uint32_t evaluate_inside_a_call()
{
    return eval_top("2 3 +");
}

TEST(Host, AnEvaluationInsideAForeignCallLeavesCtrlCToTheConsoleSession)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Outcome o = in_fresh_engine("", [](Child &c) {
        int master, slave;
        if (!terminal_on_input(master, slave))
            return;
        boot();
        const std::string bind = "variable inner " + std::to_string(address_of(
                                     reinterpret_cast<const void *>(evaluate_inside_a_call))) + " inner !";
        eval_top(bind.c_str());
        pthread_t thread;
        pthread_create(&thread, nullptr, thread_runs_the_console, nullptr);
        const std::string keys = "0 inner cinvoke . : spin spin ; spin\r";
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            return;
        wait_until_read(master, slave, "spin spin ; spin");
        usleep(100 * 1000);
        kill(getpid(), SIGINT);
        if (write(master, "7 . bye\r", 8) != 8)
            return;
        pthread_join(thread, nullptr);
        c.note("output", c.output());
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("output"), "5 " + report::interrupted + "7 ");
}

// `key` at the end of the input, in such an evaluation, ends that
// evaluation as `bye` does: the C function gets control back, and the
// console session then ends at its own next read.
volatile int inner_returned = 0;
uint32_t read_a_key_inside_a_call()
{
    const uint32_t top = eval_top("key 9");
    inner_returned = 1;
    return top == 9 ? 0 : 77;
}

TEST(Host, AnEvaluationInsideAForeignCallEndsAtTheEndOfInputAsByeDoes)
{
    Outcome o = in_fresh_engine("11 22 0 inner cinvoke . . .", [](Child &c) {
        boot();
        const std::string bind = "variable inner " + std::to_string(address_of(
                                     reinterpret_cast<const void *>(read_a_key_inside_a_call))) + " inner !";
        eval_top(bind.c_str());
        calderwick_machine console = {0, 0, 0};
        calderwick_call(calderwick_interpreter, &console);
        c.note("output", c.output());
        c.note("the C function returned", inner_returned ? "yes" : "no");
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("output"), "77 22 11 ");
    EXPECT_EQ(o.fact("the C function returned"), "yes");
}

// Ctrl+D at the start of a line ends the console session as `bye` does: a
// host that calls calderwick_interpreter again gets a session that reads
// the terminal again.
TEST(Host, CallsTheConsoleAgainAfterCtrlD)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Outcome o = in_fresh_engine("", [](Child &c) {
        int master, slave;
        if (!terminal_on_input(master, slave))
            return;
        boot();
        pthread_t thread;
        pthread_create(&thread, nullptr, thread_runs_the_console, nullptr);
        wait_until_bytewise(slave);
        const char keys[] = "1 .\r\004";
        if (write(master, keys, sizeof keys - 1) != static_cast<ssize_t>(sizeof keys - 1))
            return;
        pthread_join(thread, nullptr);
        c.note("first session", c.output());
        pthread_create(&thread, nullptr, thread_runs_the_console, nullptr);
        wait_until_bytewise(slave);
        if (write(master, "2 . bye\r", 8) != 8)
            return;
        pthread_join(thread, nullptr);
        c.note("second session", c.output());
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("first session"), "1 ");
    EXPECT_EQ(o.fact("second session"), "2 ");
}

// `bye` gives the host its terminal's settings back; the next session sets
// byte-wise input again (the key after `key` is read without a line end).
TEST(Host, GetsItsTerminalBackAfterBye)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        int master, slave;
        if (!terminal_on_input(master, slave))
            return;
        termios before;
        tcgetattr(0, &before);
        boot();
        const char keys[] = "1 . bye\r";
        if (write(master, keys, sizeof keys - 1) != static_cast<ssize_t>(sizeof keys - 1))
            return;
        calderwick_machine console = {0, 0, 0};
        calderwick_call(calderwick_interpreter, &console);
        termios after;
        tcgetattr(0, &after);
        c.note("local modes after bye", after.c_lflag == before.c_lflag ? "the host's" : "changed");
        const char more[] = "key emit bye\rZ";
        if (write(master, more, sizeof more - 1) != static_cast<ssize_t>(sizeof more - 1))
            return;
        calderwick_call(calderwick_interpreter, &console);
        tcgetattr(0, &after);
        c.note("local modes after the second bye", after.c_lflag == before.c_lflag ? "the host's" : "changed");
        c.note("output", c.output());
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("local modes after bye"), "the host's");
    EXPECT_EQ(o.fact("local modes after the second bye"), "the host's");
    EXPECT_EQ(o.fact("output"), "1 Z");
}

// Handlers the host installs after calderwick_attach on a terminal, before
// the engine first runs words, are the host's too: the engine takes those
// signals over again (faults at its first evaluation, the ending signals at
// its first output into a file) and keeps what it finds.
TEST(Host, KeepsHandlersInstalledAfterAttachingOnATerminal)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Outcome o = in_fresh_engine("", [](Child &c) {
        int master, slave;
        if (!terminal_on_input(master, slave))
            return;
        attach();
        install_host_segv_handler();
        std::signal(SIGINT, host_on_int);
        calderwick_machine unused = {0, 0, 0};
        calderwick_call(calderwick_init, &unused);
        c.note("engine ran", eval_top("65 emit 2 3 +"));
        c.note("host fault", host_null_read());
        raise(SIGINT);
        c.note("host interrupts", static_cast<uint32_t>(host_interrupts));
        c.note("output", c.output());
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("engine ran"), hex(5));
    EXPECT_EQ(o.fact("host fault"), "reached its handler");
    EXPECT_EQ(o.fact("host interrupts"), hex(1));
    EXPECT_EQ(o.fact("output"), "A");
}

// ---- Threads ----------------------------------------------------------------------

// Whether a mapping of the process holds `address`.
bool mapped_at(uintptr_t address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t dash = line.find('-');
        const uintptr_t start = std::stoul(line.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoul(line.substr(dash + 1), nullptr, 16);
        if (start <= address && address < end)
            return true;
    }
    return false;
}

struct ThreadRun {
    bool own_stack = false;   // the thread sets up a signal stack of its own first
    uintptr_t stack_in_engine = 0;
    uintptr_t own = 0;
    uint32_t result = 0;
};

void *thread_enters_engine(void *argument)
{
    ThreadRun &run = *static_cast<ThreadRun *>(argument);
    static char own_stack[64 * 1024];
    if (run.own_stack) {
        stack_t mine{};
        mine.ss_sp = own_stack;
        mine.ss_size = sizeof own_stack;
        sigaltstack(&mine, nullptr);
        run.own = reinterpret_cast<uintptr_t>(own_stack);
    }
    run.result = eval_top("6 7 +");
    stack_t now{};
    sigaltstack(nullptr, &now);
    run.stack_in_engine = reinterpret_cast<uintptr_t>(now.ss_sp);
    return nullptr;
}

TEST(Host, AThreadThatEnteredTheEngineLeavesNoSignalStackBehind)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        boot();
        for (bool own : {false, true}) {
            const std::string prefix = own ? "own stack: " : "no stack: ";
            ThreadRun run;
            run.own_stack = own;
            pthread_t thread;
            pthread_create(&thread, nullptr, thread_enters_engine, &run);
            pthread_join(thread, nullptr);
            c.note(prefix + "result", run.result);
            c.note(prefix + "had a signal stack", run.stack_in_engine != 0 ? "yes" : "no");
            if (own)
                c.note(prefix + "kept its own", run.stack_in_engine == run.own ? "yes" : "no");
            else
                c.note(prefix + "still mapped after the thread", mapped_at(run.stack_in_engine) ? "yes" : "no");
        }
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("no stack: result"), hex(13));
    EXPECT_EQ(o.fact("no stack: had a signal stack"), "yes");
    EXPECT_EQ(o.fact("no stack: still mapped after the thread"), "no");
    EXPECT_EQ(o.fact("own stack: result"), hex(13));
    EXPECT_EQ(o.fact("own stack: kept its own"), "yes");
}

// A second thread that enters while an evaluation runs on the first is
// refused: carry set, its stack untouched, a report on standard error; the
// first evaluation runs to its end, and the second thread may enter later.
volatile int long_run_started = 0;

void *thread_runs_a_long_evaluation(void *result)
{
    long_run_started = 1;
    *static_cast<uint32_t *>(result) = eval_top(": w 300000000 repeat until ; w 6 7 +");
    return nullptr;
}

TEST(Host, ASecondThreadIsRefusedWhileAnEntryRuns)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        int errors[2];
        if (pipe2(errors, O_NONBLOCK) != 0)
            return;
        dup2(errors[1], 2);
        boot();
        uint32_t first = 0;
        pthread_t thread;
        pthread_create(&thread, nullptr, thread_runs_a_long_evaluation, &first);
        while (!long_run_started)
            usleep(1000);
        usleep(50 * 1000);
        uint32_t cells[64];
        calderwick_machine m;
        calderwick_stack_init(&m, cells, 64);
        const int refused = calderwick_eval_string(&m, "2 3 +", 5);
        c.note("second thread refused", static_cast<uint32_t>(refused));
        c.note("its depth", static_cast<uint32_t>(calderwick_depth(&m)));
        pthread_join(thread, nullptr);
        c.note("first thread's result", first);
        c.note("second thread later", eval_top("2 3 +"));
        char report[128];
        const ssize_t n = read(errors[0], report, sizeof report);
        c.note("report", std::string(report, static_cast<size_t>(std::max<ssize_t>(n, 0))));
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("second thread refused"), hex(1));
    EXPECT_EQ(o.fact("its depth"), hex(2));
    EXPECT_EQ(o.fact("first thread's result"), hex(13));
    EXPECT_EQ(o.fact("second thread later"), hex(5));
    EXPECT_EQ(o.fact("report"), "engine busy on another thread\n");
}

// A worker thread that blocks every signal: its faults and its header
// edits (one done by the handler, one stepped) are the engine's as on any
// thread.
void *thread_blocks_every_signal(void *results)
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    uint32_t *r = static_cast<uint32_t *>(results);
    uint32_t cells[64];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 64);
    r[0] = static_cast<uint32_t>(calderwick_eval_string(&m, "0 @", 3));
    r[1] = eval_top(": abcd 1 ; 'x last @ 9 + c! xbcd");
    r[2] = eval_top(": bump [ $c289 2, ] drop [ $02fe 2, ] ; : ab 2 ; last @ 9 + bump bb");
    return nullptr;
}

TEST(Host, AThreadThatBlocksEverySignalGetsItsFaultsReported)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        boot();
        uint32_t results[3] = {0, 0, 0};
        pthread_t thread;
        pthread_create(&thread, nullptr, thread_blocks_every_signal, results);
        pthread_join(thread, nullptr);
        c.note("fault abandoned", results[0]);
        c.note("header stored", results[1]);
        c.note("header stepped", results[2]);
        c.note("output", c.output());
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("fault abandoned"), hex(1));
    EXPECT_EQ(o.fact("header stored"), hex(1));
    EXPECT_EQ(o.fact("header stepped"), hex(2));
    EXPECT_EQ(o.fact("output"), report::access);
}

// The trap flag left set on the engine's thread outside any entry (by raw
// code of the host's here) is cleared at its first trap, not a death by
// SIGTRAP.
TEST(Host, ATrapFlagLeftSetOutsideAnEntryIsCleared)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        boot();
        c.note("engine ran", eval_top("2 3 +"));
        asm volatile("pushfl; orl $0x100, (%%esp); popfl; nop; nop" ::: "cc", "memory");
        c.note("after the trap", "went on");
        c.note("engine again", eval_top("4 5 +"));
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("after the trap"), "went on");
    EXPECT_EQ(o.fact("engine again"), hex(9));
}

// ---- Before calderwick_attach --------------------------------------------------

// With standard input a file open for reading and writing, as a terminal is:
// before attaching, output goes nowhere and `key` finds the input at its
// end; after attaching, both reach the console.
TEST(Host, BeforeAttachingOutputIsLostAndInputIsAtItsEnd)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        const int file = file_holding("xy");
        if (file < 0)
            return;
        dup2(file, 0);
        c.note("key before attach", eval_top("65 emit key"));
        c.note("output before attach", c.output());
        c.note("input file size", static_cast<uint32_t>(lseek(file, 0, SEEK_END)));
        lseek(file, 0, SEEK_SET);
        attach();
        c.note("key after attach", eval_top("66 emit key"));
        c.note("output after attach", c.output());
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("key before attach"), hex(0xffffffff));
    EXPECT_EQ(o.fact("output before attach"), "");
    EXPECT_EQ(o.fact("input file size"), hex(2));
    EXPECT_EQ(o.fact("key after attach"), hex('x'));
    EXPECT_EQ(o.fact("output after attach"), "B");
}

// ---- Standard input replaced between evaluations -------------------------------

// A file is read ahead and a pipe a byte at a time, which the engine sees
// afresh after each evaluation: a host that puts a pipe on standard input in
// place of a file reads what the engine did not take.
TEST(Host, ReadsAPipePutInPlaceOfAFileAfterTheEngine)
{
    Outcome o = in_fresh_engine("", [](Child &c) {
        const int file = file_holding("abc");
        if (file < 0)
            return;
        dup2(file, 0);
        attach();
        c.note("key from the file", eval_top("key"));
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0 || write(pipe_ends[1], "pqrs", 4) != 4)
            return;
        close(pipe_ends[1]);
        dup2(pipe_ends[0], 0);
        c.note("key from the pipe", eval_top("key"));
        char rest[8];
        const ssize_t n = read(0, rest, sizeof rest);
        c.note("the host reads", std::string(rest, static_cast<size_t>(std::max<ssize_t>(n, 0))));
    });
    ASSERT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("key from the file"), hex('a'));
    EXPECT_EQ(o.fact("key from the pipe"), hex('p'));
    EXPECT_EQ(o.fact("the host reads"), "qrs");
}

}  // namespace
