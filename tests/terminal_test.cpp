// The launcher on a pseudo-terminal: the input mode it sets while it runs,
// the settings it puts back on every way out, and the title sequence, which
// belongs on a terminal and never in piped output.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <functional>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "pseudo_terminal.h"
#include "reports.h"
#include "transcript.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pseudo-terminal pair; the test plays the user on the master side and
// keeps the slave open, so that its settings stay readable after the
// launcher is gone.
struct Terminal {
    int master = -1;
    int slave = -1;
    std::string seen;  // every byte the master has read: echo and output

    Terminal()
    {
        winsize size = {24, 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &size) == 0)
            fcntl(master, F_SETFL, O_NONBLOCK);
    }
    ~Terminal()
    {
        close_master();
        if (slave >= 0)
            close(slave);
    }
    void close_master()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }

    termios settings() const
    {
        termios t;
        std::memset(&t, 0, sizeof t);
        tcgetattr(slave, &t);
        return t;
    }

    void type(const std::string &keys) const
    {
        size_t done = 0;
        while (done < keys.size()) {
            ssize_t n = write(master, keys.data() + done, keys.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN)
                return;
        }
    }

    // Reads what arrives within `wait`.
    void pump(std::chrono::milliseconds wait)
    {
        if (master < 0) {
            std::this_thread::sleep_for(wait);
            return;
        }
        pollfd fd = {master, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(wait.count())) <= 0)
            return;
        char buffer[1024];
        ssize_t n;
        while ((n = read(master, buffer, sizeof buffer)) > 0)
            seen.append(buffer, static_cast<size_t>(n));
    }

    // Keeps reading until `done` holds or the time is up.
    bool wait_for(const std::function<bool()> &done, std::chrono::milliseconds timeout = 5000ms)
    {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            pump(10ms);
        }
        return true;
    }
};

// Starts the launcher with its standard input and error on the terminal and
// its standard output on the terminal or, when `output` is given, there.
// With `controlling`, the terminal becomes its controlling terminal, so that
// Ctrl+C reaches it as a signal.
pid_t start_launcher(const Terminal &t, bool controlling, int output = -1)
{
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    setsid();
    if (controlling)
        ioctl(t.slave, TIOCSCTTY, 0);
    dup2(t.slave, 0);
    dup2(output >= 0 ? output : t.slave, 1);
    dup2(t.slave, 2);
    if (t.master > 2)
        close(t.master);
    if (t.slave > 2)
        close(t.slave);
    if (output > 2)
        close(output);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTOU, SIGCONT})
        std::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(CALDERWICK_LAUNCHER, CALDERWICK_LAUNCHER, static_cast<char *>(nullptr));
    _exit(127);
}

// Waits for the launcher to end, reading the terminal meanwhile so that it
// never blocks on output.  False when it is still running at the deadline;
// it is then killed.
bool wait_for_end(pid_t pid, Terminal &t, int &status, std::chrono::milliseconds timeout = 5000ms)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return true;
        if (done < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        t.pump(10ms);
    }
}

std::string describe(int status)
{
    if (WIFEXITED(status))
        return "exited with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("ended by signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

bool line_input_off(const termios &t) { return (t.c_lflag & ICANON) == 0; }

// What differs between two sets of terminal settings; empty when none does.
std::string differences(const termios &before, const termios &after)
{
    std::string d;
    auto flags = [&](const char *name, tcflag_t a, tcflag_t b) {
        if (a != b) {
            char text[96];
            std::snprintf(text, sizeof text, "%s 0x%x -> 0x%x (changed bits 0x%x); ", name, a, b, a ^ b);
            d += text;
        }
    };
    flags("c_iflag", before.c_iflag, after.c_iflag);
    flags("c_oflag", before.c_oflag, after.c_oflag);
    flags("c_cflag", before.c_cflag, after.c_cflag);
    flags("c_lflag", before.c_lflag, after.c_lflag);
    for (int i = 0; i < NCCS; ++i)
        if (before.c_cc[i] != after.c_cc[i])
            d += "c_cc[" + std::to_string(i) + "] " + std::to_string(before.c_cc[i]) + " -> " +
                 std::to_string(after.c_cc[i]) + "; ";
    return d;
}

// The title sequences a terminal understands: OSC 0 or OSC 2, ended by BEL
// or by ST.
const char *const kTitles[] = {"\x1b]0;Calderwick\x07", "\x1b]2;Calderwick\x07", "\x1b]0;Calderwick\x1b\\",
                               "\x1b]2;Calderwick\x1b\\"};

bool has_title(const std::string &bytes)
{
    for (const char *title : kTitles)
        if (bytes.find(title) != std::string::npos)
            return true;
    return false;
}

std::string without_titles(std::string bytes)
{
    for (const char *title : kTitles)
        for (size_t at; (at = bytes.find(title)) != std::string::npos;)
            bytes.erase(at, std::strlen(title));
    return bytes;
}

// A key typed without Enter reaches `key` at once.
void expect_key_at_once(Terminal &t)
{
    t.type("key 1 + emit\rA");
    EXPECT_TRUE(t.wait_for([&] { return without_titles(t.seen).find('B') != std::string::npos; }))
        << "the typed byte did not reach the engine before a line end; the terminal showed \""
        << transcript::escape(t.seen) << "\"";
}

// `bye`: the launcher ends with code 0 and the settings are back.
void expect_bye_ends(pid_t pid, Terminal &t, const termios &before)
{
    t.type("bye\r");
    int status = 0;
    ASSERT_TRUE(wait_for_end(pid, t, status)) << "bye did not end the launcher";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
    EXPECT_EQ(differences(before, t.settings()), "");
}

TEST(Terminal, ByteWiseWhileRunningAndRestoredAfterBye)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Terminal t;
    ASSERT_GE(t.master, 0) << "openpty failed";
    const termios before = t.settings();
    ASSERT_FALSE(line_input_off(before));
    pid_t pid = start_launcher(t, true);

    ASSERT_TRUE(t.wait_for([&] { return line_input_off(t.settings()); })) << "line input was never turned off";
    const termios running = t.settings();
    EXPECT_NE(running.c_lflag & ECHO, 0u) << "echo must stay on";
    EXPECT_NE(running.c_lflag & ISIG, 0u) << "signal keys must stay on";

    // The title comes before the first line is read, and nothing else does.
    EXPECT_TRUE(t.wait_for([&] { return has_title(t.seen); }))
        << "no title sequence; the terminal showed \"" << transcript::escape(t.seen) << "\"";
    t.pump(200ms);
    EXPECT_EQ(transcript::escape(without_titles(t.seen)), "") << "printed before the user typed";

    expect_key_at_once(t);

    expect_bye_ends(pid, t, before);
}

// The terminal going away ends the input: the session ends as bye ends it.
// (The settings cannot be read back once the master side is closed.)
TEST(Terminal, HangupEndsTheSessionWithCodeZero)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Terminal t;
    ASSERT_GE(t.master, 0) << "openpty failed";
    pid_t pid = start_launcher(t, false);
    ASSERT_TRUE(t.wait_for([&] { return line_input_off(t.settings()); })) << "line input was never turned off";
    t.type("6 7 + .\r");
    EXPECT_TRUE(t.wait_for([&] { return t.seen.find("13 ") != std::string::npos; }))
        << "the terminal showed \"" << transcript::escape(t.seen) << "\"";
    t.close_master();
    int status = 0;
    ASSERT_TRUE(wait_for_end(pid, t, status)) << "the launcher went on after its terminal hung up";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
}

struct Interruption {
    const char *name;
    std::function<void(Terminal &, pid_t)> deliver;
};

void PrintTo(const Interruption &way, std::ostream *out) { *out << way.name; }

class TerminalSignals : public testing::TestWithParam<Interruption> {};

TEST_P(TerminalSignals, RestoreTheSettings)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Terminal t;
    ASSERT_GE(t.master, 0) << "openpty failed";
    const termios before = t.settings();
    pid_t pid = start_launcher(t, true);
    ASSERT_TRUE(t.wait_for([&] { return line_input_off(t.settings()); })) << "line input was never turned off";
    // Let start-up finish: the interrupt then finds the engine waiting for a key.
    t.pump(200ms);
    GetParam().deliver(t, pid);
    int status = 0;
    ASSERT_TRUE(wait_for_end(pid, t, status)) << "the launcher did not end";
    EXPECT_EQ(differences(before, t.settings()), "") << "the launcher " << describe(status);
}

INSTANTIATE_TEST_SUITE_P(
    Launcher, TerminalSignals,
    testing::Values(Interruption{"Sigterm", [](Terminal &, pid_t pid) { kill(pid, SIGTERM); }},
                    Interruption{"Sighup", [](Terminal &, pid_t pid) { kill(pid, SIGHUP); }},
                    Interruption{"Sigusr1", [](Terminal &, pid_t pid) { kill(pid, SIGUSR1); }},
                    Interruption{"Sigalrm", [](Terminal &, pid_t pid) { kill(pid, SIGALRM); }},
                    // A fault signal sent by another process is no fault of the engine's.
                    Interruption{"SigsegvSent", [](Terminal &, pid_t pid) { kill(pid, SIGSEGV); }},
                    // libc's own abort, as after a double free through cinvoke.
                    Interruption{"Abort",
                                 [](Terminal &t, pid_t) {
                                     t.type("\" libc.so.6\" LoadLibraryAs libc "
                                            "libc \" abort\" MapFunctionAs abort "
                                            "0 abort cinvoke\r");
                                 }}),
    [](const testing::TestParamInfo<Interruption> &info) { return std::string(info.param.name); });

TEST(Terminal, PipedOutputHoldsOnlyWhatWordsPrint)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Terminal t;
    ASSERT_GE(t.master, 0) << "openpty failed";
    const termios before = t.settings();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = start_launcher(t, true, out[1]);
    close(out[1]);
    ASSERT_TRUE(t.wait_for([&] { return line_input_off(t.settings()); })) << "line input was never turned off";
    t.type("5 .\rbye\r");
    int status = 0;
    ASSERT_TRUE(wait_for_end(pid, t, status)) << "bye did not end the launcher";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);

    std::string piped;
    char buffer[256];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        piped.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    EXPECT_EQ(transcript::escape(piped), "5 ");
    EXPECT_FALSE(has_title(t.seen)) << "the title went to the terminal of standard input";
    EXPECT_EQ(differences(before, t.settings()), "");
}


// Output into a pipe nobody reads any more: the bytes are lost, as a failed
// write loses them, and the session goes on to its `bye`.
TEST(Terminal, OutputIntoAClosedPipeIsLostAndTheSessionGoesOn)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Terminal t;
    ASSERT_GE(t.master, 0) << "openpty failed";
    const termios before = t.settings();
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    close(out[0]);
    pid_t pid = start_launcher(t, true, out[1]);
    close(out[1]);
    ASSERT_TRUE(t.wait_for([&] { return line_input_off(t.settings()); })) << "line input was never turned off";
    t.type("5 . 6 .\r42 bye\r");
    int status = 0;
    ASSERT_TRUE(wait_for_end(pid, t, status)) << "bye did not end the launcher";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
    EXPECT_EQ(differences(before, t.settings()), "");
}

// The state letter of a process, as /proc shows it ('T' while stopped).
char state_of(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *file = std::fopen(path, "r");
    if (!file)
        return '?';
    char state = '?';
    if (std::fscanf(file, "%*d (%*[^)]) %c", &state) != 1)
        state = '?';
    std::fclose(file);
    return state;
}

// The launcher as a shell runs a job: a session leader owns the terminal and
// puts the launcher in a process group of its own in the foreground, so that
// Ctrl+Z stops it (a process group without a parent in its session is never
// stopped).  Returns the session leader, which ends as the launcher ends;
// `launcher` receives the launcher's own id.
pid_t start_launcher_as_job(const Terminal &t, pid_t &launcher)
{
    int ids[2];
    if (pipe(ids) != 0)
        return -1;
    std::fflush(nullptr);
    pid_t leader = fork();
    if (leader != 0) {
        close(ids[1]);
        launcher = -1;
        if (read(ids[0], &launcher, sizeof launcher) != sizeof launcher)
            launcher = -1;
        close(ids[0]);
        return leader;
    }
    close(ids[0]);
    setsid();
    ioctl(t.slave, TIOCSCTTY, 0);
    std::signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        close(ids[1]);
        execl(CALDERWICK_LAUNCHER, CALDERWICK_LAUNCHER, static_cast<char *>(nullptr));
        _exit(127);
    }
    setpgid(job, job);
    tcsetpgrp(t.slave, job);
    if (write(ids[1], &job, sizeof job) != sizeof job)
        _exit(126);
    close(ids[1]);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

TEST(Terminal, StoppedWithTheSettingsBackAndByteWiseAgainAfterContinuing)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Terminal t;
    ASSERT_GE(t.master, 0) << "openpty failed";
    const termios before = t.settings();
    pid_t launcher = -1;
    pid_t pid = 0;
    {
        // The child's ends of the terminal are its standard files.
        int saved[3] = {dup(0), dup(1), dup(2)};
        dup2(t.slave, 0);
        dup2(t.slave, 1);
        dup2(t.slave, 2);
        pid = start_launcher_as_job(t, launcher);
        for (int fd = 0; fd < 3; ++fd) {
            dup2(saved[fd], fd);
            close(saved[fd]);
        }
    }
    ASSERT_GT(launcher, 0) << "the job was not started";
    ASSERT_TRUE(t.wait_for([&] { return line_input_off(t.settings()); })) << "line input was never turned off";
    t.pump(200ms);

    t.type("\x1a");  // Ctrl+Z
    EXPECT_TRUE(t.wait_for([&] { return state_of(launcher) == 'T'; })) << "Ctrl+Z did not stop the launcher";
    EXPECT_EQ(differences(before, t.settings()), "") << "stopped with the engine's settings";

    kill(launcher, SIGCONT);
    EXPECT_TRUE(t.wait_for([&] { return line_input_off(t.settings()); })) << "byte-wise input was not set again";
    expect_key_at_once(t);

    expect_bye_ends(pid, t, before);
}

// ---- Ctrl+C and Ctrl+D ----------------------------------------------------------

// `depth` counts the items from the stack's empty position, whatever the TOS.
const std::string kDepth = ": sp@ dup [ $04468d 3, ] ;\rsp@ constant e0\r: depth sp@ e0 swap - 4 / ;\r";

// The report of an interrupt as the terminal shows it: its line end output as
// carriage return and line feed.
const std::string kInterruptedShown =
    report::interrupted.substr(0, report::interrupted.size() - 1) + "\r\n";

// A launcher on a terminal, started and past its start-up.
struct Session {
    Terminal t;
    termios before{};
    pid_t pid = -1;

    Session()
    {
        if (t.master < 0)
            return;
        before = t.settings();
        pid = start_launcher(t, true);
        if (!t.wait_for([&] { return line_input_off(t.settings()); }))
            pid = -1;
    }
    ~Session()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Reads the terminal for the whole of `wait`.
    void settle(std::chrono::milliseconds wait)
    {
        const auto until = Clock::now() + wait;
        while (Clock::now() < until)
            t.pump(10ms);
    }
    // Types `keys` and waits until the terminal has shown `shown` since.
    bool type_until(const std::string &keys, const std::string &shown)
    {
        const size_t from = t.seen.size();
        t.type(keys);
        return t.wait_for([&] { return t.seen.find(shown, from) != std::string::npos; });
    }
    std::string seen_since(size_t from) const { return transcript::escape(t.seen.substr(from)); }
    void leave()
    {
        expect_bye_ends(pid, t, before);
        pid = -1;
    }
};

struct Runaway {
    const char *name;
    const char *line;  // starts a word that runs until it is interrupted
};

void PrintTo(const Runaway &r, std::ostream *out) { *out << r.name; }

// Ctrl+C typed while a word runs: the report shows, and then `line` shows
// `expected`, the session going on.
void interrupt_and_go_on(Session &s, const std::string &line, const std::string &expected)
{
    s.settle(100ms);
    const size_t from = s.t.seen.size();
    s.t.type("\x03");
    EXPECT_TRUE(s.t.wait_for([&] { return s.t.seen.find(kInterruptedShown, from) != std::string::npos; }))
        << "the terminal showed \"" << s.seen_since(from) << "\"";
    const size_t after = s.t.seen.size();
    EXPECT_TRUE(s.type_until(line, expected)) << "the terminal showed \"" << s.seen_since(after) << "\"";
}

class CtrlC : public testing::TestWithParam<Runaway> {};

// Stopped with one report, the stack emptied as after a fault, and the
// session goes on with its words.
TEST_P(CtrlC, StopsTheRunningWordAndTheSessionGoesOn)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Session s;
    ASSERT_GT(s.pid, 0) << "the launcher did not start on the terminal";
    // Ctrl+C drops what was typed and not yet read: the engine has read the
    // whole line once it prints the "@" at its start.
    ASSERT_TRUE(s.type_until(kDepth + ": sq dup * ;\r1 2 depth .\r", "2 "));
    ASSERT_TRUE(s.type_until(std::string("3 64 emit ") + GetParam().line + "\r", "@"));
    interrupt_and_go_on(s, "depth . 5 sq .\r", "0 25 ");
    s.leave();
}

INSTANTIATE_TEST_SUITE_P(
    Terminal, CtrlC,
    testing::Values(Runaway{"Loop", ": spin repeat again ; spin"},
                    Runaway{"PrintingLoop", ": chatter repeat 46 emit again ; chatter"},
                    Runaway{"KeyInALoop", ": keys repeat key drop again ; keys"},
                    Runaway{"ForeignFunction",
                            "\" libc.so.6\" LoadLibraryAs libc libc \" sleep\" MapFunctionAs sleep "
                            "20 1 sleep cinvoke"},
                    // Loops whose time goes to the fault handler: header edits
                    // in the first header page, done by the handler (`c!`) or
                    // stepped (`inc byte`), and a laid breakpoint.
                    Runaway{"HeaderStores", ": hs 100000000 repeat 121 last @ 9 + c! until ; hs"},
                    Runaway{"SteppedHeaderWrites",
                            ": bump [ $c289 2, ] drop [ $02fe 2, ] ; "
                            ": hw 100000000 repeat last @ 9 + bump until ; hw"},
                    Runaway{"Breakpoints", ": b [ $cc 1, ] ; : lp 100000000 repeat b until ; lp"},
                    // A loop laid beyond the arena, in memory mapped for it
                    // that the room's cells name (as lib/standard.fs does).
                    Runaway{"LoopLaidInTheRoom",
                            "\" libc.so.6\" LoadLibraryAs libc libc \" mmap\" MapFunctionAs mmap "
                            "0 65536 7 34 -1 0 6 mmap cinvoke dup last 152 + ! dup 65536 + last 156 + ! "
                            "h0 ! : spin repeat again ; spin"}),
    [](const testing::TestParamInfo<Runaway> &info) { return std::string(info.param.name); });

// A loop the optimizer (lib/optimizer.fs) laid, a native jump back and no
// call, stops at Ctrl+C as any word does.  The library is typed in line by
// line, each line's echo read before the next is typed.
TEST(Terminal, CtrlCStopsAnOptimizedLoop)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Session s;
    ASSERT_GT(s.pid, 0) << "the launcher did not start on the terminal";
    std::ifstream library(CALDERWICK_OPTIMIZER_LIBRARY, std::ios::binary);
    ASSERT_TRUE(library) << "no library at " << CALDERWICK_OPTIMIZER_LIBRARY;
    size_t typed = s.t.seen.size();
    for (std::string line; std::getline(library, line);) {
        s.t.type(line + "\r");
        typed += line.size() + 1;
        ASSERT_TRUE(s.t.wait_for([&] { return s.t.seen.size() >= typed; })) << "the library stopped at: " << line;
        typed = s.t.seen.size();
    }
    ASSERT_TRUE(s.type_until(kDepth + ": sq dup * ;\r: spin repeat 1 2 + drop again ;\r1 2 depth .\r", "2 "));
    ASSERT_TRUE(s.type_until("3 64 emit spin\r", "@"));
    interrupt_and_go_on(s, "depth . 5 sq .\r", "0 25 ");
    s.leave();
}

// Under the standard interpreter of lib/standard.fs, Ctrl+C stops the
// running word with the engine's report, and the next line is read by the
// standard interpreter again (its `if` is no native word).
TEST(Terminal, CtrlCUnderTheStandardInterpreter)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Session s;
    ASSERT_GT(s.pid, 0) << "the launcher did not start on the terminal";
    std::ifstream library(CALDERWICK_STANDARD_LIBRARY, std::ios::binary);
    ASSERT_TRUE(library) << "no library at " << CALDERWICK_STANDARD_LIBRARY;
    std::ostringstream text;
    text << library.rdbuf();
    std::string lines = text.str();
    for (char &c : lines)
        if (c == '\n')
            c = '\r';
    ASSERT_TRUE(s.type_until(lines + "1 2 depth .\r", "2 ")) << "the library did not load";
    ASSERT_TRUE(s.type_until(": spin begin again ; 64 emit spin\r", "@"));
    interrupt_and_go_on(s, "depth . : t 1 if 25 . then ; t\r", "0 25 ");
    s.leave();
}

// The line being typed is dropped; the stack and the earlier lines stay.
TEST(Terminal, CtrlCWhileTypingDropsTheLine)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Session s;
    ASSERT_GT(s.pid, 0) << "the launcher did not start on the terminal";
    ASSERT_TRUE(s.type_until(kDepth + "7 8 depth .\r", "2 "));
    s.t.type("99 . 1 2");
    s.settle(200ms);
    const size_t from = s.t.seen.size();
    s.t.type("\x03");
    ASSERT_TRUE(s.type_until("depth . .\r", "2 8 ")) << "the terminal showed \"" << s.seen_since(from) << "\"";
    EXPECT_EQ(s.t.seen.find("99 ", from), std::string::npos) << "the dropped line ran";
    EXPECT_EQ(s.t.seen.find(kInterruptedShown, from), std::string::npos) << "no word was running";
    s.leave();
}

// Ctrl+D typed at the start of a line ends the session as the end of input
// does.
TEST(Terminal, CtrlDAtTheStartOfALineEndsTheSession)
{
    SKIP_WITHOUT_A_PSEUDO_TERMINAL();
    Session s;
    ASSERT_GT(s.pid, 0) << "the launcher did not start on the terminal";
    // What the line prints, which its echo does not hold: the session has
    // read it, in single-byte mode, before Ctrl+D is typed.
    ASSERT_TRUE(s.type_until("2 3 + .\r", "5 "));
    s.t.type("\x04");
    int status = 0;
    ASSERT_TRUE(wait_for_end(s.pid, s.t, status)) << "Ctrl+D did not end the session";
    s.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe(status);
    EXPECT_EQ(differences(s.before, s.t.settings()), "");
}

// Without a terminal, SIGINT ends the launcher as it ends any program.
TEST(Terminal, SigintWithoutATerminalEndsTheProcess)
{
    int input[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    const pid_t pid = transcript::start({CALDERWICK_LAUNCHER}, input[0], null);
    close(input[0]);
    close(null);
    const char line[] = "5 .\n";
    ASSERT_EQ(write(input[1], line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    std::this_thread::sleep_for(200ms);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    close(input[1]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << describe(status);
}

}  // namespace
