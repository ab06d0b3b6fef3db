/*
 * Runs a scenario in a forked child and carries what it saw back to the parent as text records
 * over a pipe. in_fresh_engine sets up the pipes and the child's standard streams. The scenario
 * then calls Child, which writes facts while the parent collects the bytes until the pipe closes
 * or time runs out. parse_records turns those bytes into the Outcome's map, and
 * Outcome::evaluation undoes the encoding that Child::note gave an Evaluation, so the two formats
 * must change together.
 */
#include "in_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace in_process {

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

void attach()
{
    calderwick_machine unused = {0, 0, 0};
    calderwick_call(calderwick_attach, &unused);
}

calderwick_machine boot()
{
    attach();
    calderwick_machine m = {0, 0, 0};
    calderwick_call(calderwick_init, &m);
    // Taken before anything is pushed, since depth is counted from this position.
    m.empty = m.sp;
    return m;
}

// The carry is not looked at, so this suits only text expected to run to its end.
uint32_t eval_top(const char *text)
{
    uint32_t cells[64];
    calderwick_machine m;
    calderwick_stack_init(&m, cells, 64);
    calderwick_eval_string(&m, text, std::strlen(text));
    return m.tos;
}

// A fact goes to the test as its key, a line end, the value's size, a line
// end and the value's bytes.
void Child::note(const std::string &key, const std::string &value)
{
    // The size lets a value hold line ends of its own, but a key must not contain one. note("end",
    // "reached") sends "end\n7\nreached".
    const std::string record = key + "\n" + std::to_string(value.size()) + "\n" + value;
    size_t done = 0;
    // A pipe may accept only part of a record, so the rest is sent from where the last write
    // stopped.
    while (done < record.size()) {
        ssize_t n = write(report_, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// An evaluation goes as one fact: carry, depth and TOS on a line, then the
// output.
void Child::note(const std::string &key, const Evaluation &e)
{
    note(key, std::to_string(e.carry) + " " + std::to_string(e.depth) + " " + std::to_string(e.tos) + "\n" +
                  e.output);
}

Evaluation Outcome::evaluation(const std::string &key) const
{
    Evaluation e;
    auto found = facts.find(key);
    if (found == facts.end())
        return e;
    const std::string &value = found->second;
    const size_t line_end = value.find('\n');
    unsigned long tos = 0;
    // A failed scan may already have filled carry or depth, so a fresh Evaluation goes back, with
    // carry -1. For "0 1 5\nok" the line end is at 5 and the output is "ok".
    if (line_end == std::string::npos ||
        std::sscanf(value.c_str(), "%d %d %lu", &e.carry, &e.depth, &tos) != 3)
        return Evaluation{};
    e.tos = static_cast<uint32_t>(tos);
    e.output = value.substr(line_end + 1);
    return e;
}

void PrintTo(const Evaluation &e, std::ostream *out)
{
    if (e.carry < 0) {
        *out << "<not recorded>";
        return;
    }
    std::string shown;
    for (char c : e.output)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    *out << "{carry " << e.carry << ", output \"" << shown << "\", depth " << e.depth << ", tos "
         << hex(e.tos) << "}";
}

Evaluation Child::evaluate(const std::string &key, calderwick_machine &m, const char *text, size_t length)
{
    Evaluation e;
    e.carry = calderwick_eval_string(&m, text, length);
    // Takes everything written since the last output() call, including bytes printed before this
    // evaluation began.
    e.output = output();
    e.depth = calderwick_depth(&m);
    e.tos = m.tos;
    note(key, e);
    return e;
}

// Standard output is a memory file: what was written since the last call
// lies between the last call's end and the file's size.
std::string Child::output()
{
    struct stat info;
    if (fstat(1, &info) != 0)
        return "<fstat failed>";
    // The file must only grow, or this subtraction would wrap. After 5 bytes were taken and 3 more
    // written, it reads 3 bytes from offset 5.
    std::string bytes(static_cast<size_t>(info.st_size) - taken_, '\0');
    // pread leaves the file offset alone, so the engine's next write still lands at the end.
    ssize_t n = pread(1, bytes.data(), bytes.size(), static_cast<off_t>(taken_));
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    taken_ += bytes.size();
    return bytes;
}

namespace {

void parse_records(const std::string &stream, Outcome &outcome)
{
    size_t at_byte = 0;
    for (;;) {
        size_t key_end = stream.find('\n', at_byte);
        if (key_end == std::string::npos)
            return;
        size_t size_end = stream.find('\n', key_end + 1);
        if (size_end == std::string::npos)
            return;
        size_t size = std::stoul(stream.substr(key_end + 1, size_end - key_end - 1));
        // A record cut short by the child's death is dropped, and the complete ones before it are
        // kept.
        if (size_end + 1 + size > stream.size())
            return;
        // A key noted twice keeps its later value. For "end\n7\nreached" the line ends are at 3
        // and 5, the value starts at 6 and the next record at 13.
        outcome.facts[stream.substr(at_byte, key_end - at_byte)] = stream.substr(size_end + 1, size);
        at_byte = size_end + 1 + size;
    }
}

}  // namespace

Outcome in_fresh_engine(const std::string &console_input, const std::function<void(Child &)> &scenario)
{
    Outcome outcome;
    int report[2], input[2];
    if (pipe(report) != 0 || pipe(input) != 0) {
        outcome.ending = std::string("pipe: ") + strerror(errno);
        return outcome;
    }
    // Nothing reads this pipe until the fork, so the input must fit in the pipe's buffer or the
    // write blocks.
    if (write(input[1], console_input.data(), console_input.size()) !=
        static_cast<ssize_t>(console_input.size())) {
        outcome.ending = "could not write the console input";
        return outcome;
    }
    // Closed before the fork so that no process holds a write end and the child meets end of file
    // after the input.
    close(input[1]);

    // Text still buffered here would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        outcome.ending = std::string("fork: ") + strerror(errno);
        return outcome;
    }
    if (pid == 0) {
        close(report[0]);
        dup2(input[0], 0);
        close(input[0]);
        int captured = memfd_create("engine-output", 0);
        dup2(captured, 1);
        close(captured);
        Child child(report[1]);
        scenario(child);
        child.note("end", "reached");
        // Skips the exit handlers and stdio buffers inherited from the test program.
        _exit(0);
    }
    // While the parent held this write end, the read loop would never see end of file.
    close(report[1]);
    close(input[0]);

    std::string stream;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        pollfd fd = {report[0], POLLIN, 0};
        int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // A poll that ran out of time goes round again, and the deadline check above ends the
        // loop.
        if (ready <= 0)
            continue;
        char buffer[4096];
        ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        stream.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    if (timed_out)
        kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child on every path, the killed one included.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    parse_records(stream, outcome);
    // The timeout is tested first, or the parent's own SIGKILL would be reported as a signal that
    // ended the scenario. The "end" fact catches a child that exited with status 0 before the
    // scenario returned.
    if (timed_out)
        outcome.ending = "the scenario did not finish within 20 s";
    else if (WIFSIGNALED(status))
        outcome.ending = std::string("the scenario was ended by signal ") + std::to_string(WTERMSIG(status)) +
                         " (" + strsignal(WTERMSIG(status)) + ")";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || outcome.fact("end") != "reached")
        outcome.ending = "the scenario stopped early";
    return outcome;
}

}  // namespace in_process
