// The console as a pipe or a file, where output is gathered into blocks and a
// regular file is read ahead: every byte still comes out in program order,
// reaches whoever waits for it before the engine waits in turn, survives
// every way the session ends, and a file shared with others is left exactly
// where the engine stopped reading.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file_holding.h"
#include "reports.h"
#include "transcript_table.h"

namespace {

using namespace std::chrono_literals;
using transcript::escape;
using transcript::FileToPipe;
using transcript::read_all;
using transcript::Row;
using transcript::wait_for;

// "n n-1 ... 1 ", as `n repeat dup . until` prints it.
std::string counted_down(int n)
{
    std::string text;
    for (int k = n; k > 0; --k)
        text += std::to_string(k) + " ";
    return text;
}

// ---- Whole runs on pipes: what comes out, in which order --------------------

const std::string kLibc =
    "\" libc.so.6\" LoadLibraryAs libc\n"
    "libc \" write\" MapFunctionAs write\n"
    "libc \" read\" MapFunctionAs read\n"
    "libc \" puts\" MapFunctionAs puts\n"
    "libc \" fflush\" MapFunctionAs fflush\n";

const std::vector<Row> &order_rows()
{
    static const std::vector<Row> table = {
        // The C library writes to the same pipe between two `emit`s.
        {"ForeignWriteBetweenEmits", "65 emit 1 \" hi\" 3 write cinvoke . 66 emit\n", "Ahi2 B"},
        {"ForeignPutsAndFflushBetweenEmits",
         "65 emit \" hi\" zt-make swap 1 puts cinvoke drop zt-free 0 1 fflush cinvoke drop 66 emit\n",
         "Ahi\nB"},
        {"FaultReportFollowsEarlierText", "1 . 0 @ 2 .\n3 .\n",
         "1 " + report::access + "3 "},
        {"LimitReportFollowsEarlierText", "1 . " + transcript::repeated("drop ", 513) + "\n3 .\n",
         "1 " + report::stack_underflow + "3 "},
        {"OutputSurvivesBye", "1 . bye 2 .\n3 .\n", "1 "},
        {"OutputSurvivesEndOfInput", "1 . 2 .", "1 2 "},
        // More than one block, in order, nothing lost at the joins.
        {"OutputOfManyBlocks", ": t 30000 repeat dup . until ; t\n", counted_down(30000)},
    };
    return table;
}

class Order : public testing::TestWithParam<Row> {};

TEST_P(Order, ComesOutInProgramOrder)
{
    transcript::expect_row(CALDERWICK_LAUNCHER, GetParam(), kLibc + GetParam().input);
}

INSTANTIATE_TEST_SUITE_P(Pipes, Order, testing::ValuesIn(order_rows()), transcript::RowName());

// ---- A launcher of our own, on descriptors the test chooses ------------------

const std::vector<std::string> kLauncher = {CALDERWICK_LAUNCHER};

// The launcher with `in` and `out` as its standard input and output.
pid_t start_launcher(int in, int out) { return transcript::start(kLauncher, in, out); }

// The launcher between two pipes of the test's: the test writes its input
// and reads its output.
struct OnPipes {
    int to_engine = -1, from_engine = -1;
    pid_t pid = -1;

    OnPipes()
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        pid = start_launcher(in[0], out[1]);
        close(in[0]);
        close(out[1]);
        to_engine = in[1];
        from_engine = out[0];
    }
    ~OnPipes()
    {
        for (int fd : {to_engine, from_engine})
            if (fd >= 0)
                close(fd);
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool send(const std::string &bytes) const
    {
        return write(to_engine, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    void end_input()
    {
        close(to_engine);
        to_engine = -1;
    }
};

// What arrives on `fd` within `limit`, read until `count` bytes are there.
std::string read_for(int fd, size_t count, std::chrono::milliseconds limit = 5s)
{
    std::string got;
    pollfd ready = {fd, POLLIN, 0};
    while (got.size() < count && poll(&ready, 1, static_cast<int>(limit.count())) == 1) {
        char block[256];
        const ssize_t n = read(fd, block, sizeof block);
        if (n <= 0)
            break;
        got.append(block, static_cast<size_t>(n));
    }
    return got;
}

// ---- Question and answer through pipes ----------------------------------------

// The test plays a program on the other end of two pipes: it sends a piece of
// input and waits for the answer before it sends the next.  An answer still
// held back while the engine waits for more input never arrives.
struct Step {
    const char *send;
    std::string answer;
};
struct Dialogue {
    const char *name;
    std::vector<Step> steps;
};
void PrintTo(const Dialogue &dialogue, std::ostream *out) { *out << dialogue.name; }

const std::vector<Dialogue> &dialogues()
{
    static const std::vector<Dialogue> table = {
        {"AnswerBeforeTheNextLine", {{"1 .\n", "1 "}, {"2 . 3 .\n", "2 3 "}}},
        {"QuestionBeforeKey",
         {{": ask 63 emit key emit ; ask\n", "?"}, {"x", "x"}, {"ask\n", "?"}, {"y", "y"}}},
        {"ReportBeforeTheNextLine", {{"1 . 0 @\n", "1 " + report::access},
                                     {"2 .\n", "2 "}}},
    };
    return table;
}

class Pipes : public testing::TestWithParam<Dialogue> {};

TEST_P(Pipes, EachAnswerArrivesBeforeTheEngineWaits)
{
    OnPipes engine;
    ASSERT_GT(engine.pid, 0);
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE(std::string("after sending \"") + escape(step.send) + "\"");
        ASSERT_TRUE(engine.send(step.send));
        const std::string want = step.answer;
        ASSERT_EQ(escape(read_for(engine.from_engine, want.size())), escape(want));
    }
    engine.end_input();
    EXPECT_EQ(read_all(engine.from_engine), "");
    const int status = wait_for(engine.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

INSTANTIATE_TEST_SUITE_P(QuestionAndAnswer, Pipes, testing::ValuesIn(dialogues()),
                         transcript::RowName());

// ---- Ending by a signal ---------------------------------------------------------

// The processor time `pid` has used, in clock ticks, or -1.
long cpu_ticks(pid_t pid)
{
    FILE *stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!stat)
        return -1;
    char line[1024];
    const bool read_well = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    const char *after_name = read_well ? std::strrchr(line, ')') : nullptr;
    long user = 0, system = 0;
    // After the name: state, then ten numbers, then user and system time.
    if (!after_name || std::sscanf(after_name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld",
                                   &user, &system) != 2)
        return -1;
    return user + system;
}

// SIGTERM while a word runs: what was printed before is out when the process
// dies of the signal.
TEST(EndingSignal, OutputPrintedBeforeSigtermIsOut)
{
    OnPipes engine;
    ASSERT_GT(engine.pid, 0);
    ASSERT_TRUE(engine.send(": spin spin ; 1 . 2 . spin\n"));
    // Start-up takes well under a tick of processor time: once the engine has
    // used ten, it is in `spin`, past the two numbers.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (cpu_ticks(engine.pid) < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    kill(engine.pid, SIGTERM);
    const int status = wait_for(engine.pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(read_all(engine.from_engine), "1 2 ");
}

// An ending signal while the output pipe is full and its reader has
// stalled: the process ends at once, giving up what the pipe cannot take,
// and what the pipe got is a prefix of what the program printed.  Each
// signal, with the engine waiting for room for its next block.
class EndingSignalOnAStalledPipe : public testing::TestWithParam<int> {};

TEST_P(EndingSignalOnAStalledPipe, EndsTheProcessPromptly)
{
    FileToPipe engine(kLauncher, ": t 100000 repeat dup . until ; t\n");
    ASSERT_GT(engine.pid, 0);
    // The first block fills the pipe; the second waits for room.
    int held = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while ((ioctl(engine.output, FIONREAD, &held) != 0 || held < 65536) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(200ms);
    kill(engine.pid, GetParam());
    const int status = wait_for(engine.pid, 2s);
    const std::string got = read_all(engine.output);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << "status " << status;
    EXPECT_GE(got.size(), 65536u);
    EXPECT_TRUE(got == counted_down(100000).substr(0, got.size())) << "not a prefix of the program's output";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalOnAStalledPipe, testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT),
                         [](const testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

// ---- A regular file shared with whoever reads it next -------------------------

// `{ launcher; cat; } < file`: cat gets exactly the bytes after the line
// that holds `bye`.
TEST(SharedInputFile, TheNextReaderStartsAfterTheLineHoldingBye)
{
    const std::string rest = "the rest of the file\n" + std::string(100000, 'x') + "\n";
    FileToPipe shell({"/bin/sh", "-c", "{ \"$0\"; cat; }", CALDERWICK_LAUNCHER}, "1 .\n2 . bye 3 .\n" + rest);
    ASSERT_GT(shell.pid, 0);
    const std::string got = read_all(shell.output);
    EXPECT_EQ(wait_for(shell.pid), 0);
    EXPECT_TRUE(got == "1 2 " + rest)
        << "got " << got.size() << " bytes, beginning \"" << escape(got.substr(0, 40)) << "\"";
}

// A foreign function reading standard input gets the bytes after the line
// that called it, and the engine goes on after what the function took.
TEST(SharedInputFile, ForeignReadTakesTheBytesAfterItsLine)
{
    FileToPipe engine(kLauncher, kLibc +
                                     "create buf 8 allot 0 buf 6 3 read cinvoke . buf 5 type\n"
                                     "hello 7 .\n");
    ASSERT_GT(engine.pid, 0);
    const std::string got = read_all(engine.output);
    EXPECT_EQ(wait_for(engine.pid), 0);
    EXPECT_EQ(escape(got), "6 hello7 ");
}

// Input from a file never waits, so nothing flushes on its account: the
// report of a fault goes out by itself, and the reader has it while the
// program runs on.
TEST(InputFromAFile, ReportArrivesWhileTheProgramRunsOn)
{
    FileToPipe engine(kLauncher, "1 . 0 @\n: spin spin ; spin\n");
    ASSERT_GT(engine.pid, 0);
    const std::string want = "1 " + report::access;
    EXPECT_EQ(escape(read_for(engine.output, want.size())), escape(want));
}

// ---- Descriptors left non-blocking ---------------------------------------------

// Standard input shares a non-blocking file description with whoever set
// it so: the engine waits for each byte as on a blocking one, and a pipe
// that has nothing yet is not the end of the input.
TEST(NonBlockingInput, WaitsForTheNextByte)
{
    int in[2], out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    fcntl(in[0], F_SETFL, fcntl(in[0], F_GETFL) | O_NONBLOCK);
    const pid_t pid = start_launcher(in[0], out[1]);
    close(in[0]);
    close(out[1]);
    std::this_thread::sleep_for(100ms);
    const std::string program = "1 .\n2 . bye\n";
    const auto before = std::signal(SIGPIPE, SIG_IGN);  // an engine gone already closed the pipe
    EXPECT_EQ(write(in[1], program.data(), program.size()), static_cast<ssize_t>(program.size()));
    std::signal(SIGPIPE, before);
    close(in[1]);
    EXPECT_EQ(read_all(out[0]), "1 2 ");
    close(out[0]);
    EXPECT_EQ(wait_for(pid), 0);
}

// ---- Output nobody can take ------------------------------------------------------

// A closed pipe and a full disk lose the output; the session runs to the end
// of its input and the launcher exits with 0, neither killed by SIGPIPE nor
// stalled.
TEST(FailedWrites, LoseTheBytesAndTheSessionGoesOn)
{
    const std::string program = ": t 30000 repeat dup . until ; t t\n1 .\n";
    struct Sink {
        const char *name;
        int fd;
    };
    int closed[2];
    ASSERT_EQ(pipe2(closed, O_CLOEXEC), 0);
    close(closed[0]);
    const Sink sinks[] = {{"closed pipe", closed[1]}, {"/dev/full", open("/dev/full", O_WRONLY)}};
    for (const Sink &sink : sinks) {
        SCOPED_TRACE(sink.name);
        ASSERT_GE(sink.fd, 0);
        const int file = file_holding(program);
        const pid_t pid = start_launcher(file, sink.fd);
        EXPECT_EQ(wait_for(pid), 0);
        close(file);
        close(sink.fd);
    }
}

}  // namespace
