// A fault while a host's calderwick_eval runs, in-process: control comes back
// to the host with the carry flag set, the string's two items consumed and
// the host's stack below them handed back, the report on standard output,
// and the engine usable for the next evaluation.
//
// Each scenario runs in a child process of its own with a fresh engine, as
// the contract tests do, so that a crash of the engine fails one test and
// nothing else.  The child records what it sees as named facts.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calderwick.h"

extern "C" {
// What an entry returned with, as entry_flags_probe.S lays it out.
struct flags_probe {
    uint32_t eax, esi, ebp, esp_moved, eflags;
};
void probe_entry_flags(void (*entry)(void), uint32_t eax, uint32_t esi, flags_probe *out);
}

namespace {

constexpr uint32_t kCarry = 1;

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

uint32_t address_of(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint32_t cell_at(uint32_t address) { return *reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(address)); }

// ---- The child's side ------------------------------------------------------

class Child {
public:
    explicit Child(int report) : report_(report) {}

    void note(const std::string &key, const std::string &value)
    {
        const std::string record = key + "\n" + std::to_string(value.size()) + "\n" + value;
        size_t done = 0;
        while (done < record.size()) {
            ssize_t n = write(report_, record.data() + done, record.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }
    void note(const std::string &key, uint32_t value) { note(key, hex(value)); }

    // The bytes the engine wrote to standard output since the last call.
    std::string output()
    {
        struct stat info;
        if (fstat(1, &info) != 0)
            return "<fstat failed>";
        std::string bytes(static_cast<size_t>(info.st_size) - taken_, '\0');
        ssize_t n = pread(1, bytes.data(), bytes.size(), static_cast<off_t>(taken_));
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        taken_ += bytes.size();
        return bytes;
    }

private:
    int report_;
    size_t taken_ = 0;
};

// ---- The test's side ---------------------------------------------------------

struct Outcome {
    std::map<std::string, std::string> facts;
    std::string ending;  // empty when the scenario ran to its end

    std::string fact(const std::string &key) const
    {
        auto found = facts.find(key);
        return found == facts.end() ? "<not recorded>" : found->second;
    }
};

void parse_records(const std::string &stream, Outcome &outcome)
{
    size_t at = 0;
    for (;;) {
        size_t key_end = stream.find('\n', at);
        size_t size_end = key_end == std::string::npos ? key_end : stream.find('\n', key_end + 1);
        if (size_end == std::string::npos)
            return;
        size_t size = std::stoul(stream.substr(key_end + 1, size_end - key_end - 1));
        if (size_end + 1 + size > stream.size())
            return;
        outcome.facts[stream.substr(at, key_end - at)] = stream.substr(size_end + 1, size);
        at = size_end + 1 + size;
    }
}

// Runs `scenario` in a child with a fresh engine, empty console input and its
// standard output captured.  The child is killed after 20 s.
Outcome in_fresh_engine(void (*scenario)(Child &))
{
    Outcome outcome;
    int report[2];
    if (pipe(report) != 0) {
        outcome.ending = std::string("pipe: ") + strerror(errno);
        return outcome;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        outcome.ending = std::string("fork: ") + strerror(errno);
        return outcome;
    }
    if (pid == 0) {
        close(report[0]);
        int nothing = open("/dev/null", O_RDONLY);
        dup2(nothing, 0);
        int captured = memfd_create("engine-output", 0);
        dup2(captured, 1);
        alarm(20);
        Child child(report[1]);
        scenario(child);
        child.note("end", "reached");
        _exit(0);
    }
    close(report[1]);
    std::string stream;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(report[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        stream.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    parse_records(stream, outcome);
    if (WIFSIGNALED(status))
        outcome.ending = std::string("the scenario was ended by signal ") + std::to_string(WTERMSIG(status)) +
                         " (" + strsignal(WTERMSIG(status)) + ")";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || outcome.fact("end") != "reached")
        outcome.ending = "the scenario stopped early";
    return outcome;
}

void boot()
{
    calderwick_machine unused = {0, 0, 0};
    calderwick_call(calderwick_attach, &unused);
    calderwick_call(calderwick_init, &unused);
}

// Pushes the string's two items onto the host's stack and enters
// calderwick_eval through the probe; notes what came back under `prefix`.
void probe_eval(Child &child, const std::string &prefix, calderwick_machine &m, const char *text)
{
    calderwick_push(&m, address_of(text));
    calderwick_push(&m, static_cast<uint32_t>(std::strlen(text)));
    const uint32_t entry_esi = m.sp;
    flags_probe out{};
    probe_entry_flags(calderwick_eval, m.tos, m.sp, &out);
    m.tos = out.eax;
    m.sp = out.esi;
    child.note(prefix + " carry", out.eflags & kCarry);
    child.note(prefix + " eax", out.eax);
    child.note(prefix + " esi minus entry esi", out.esi - entry_esi);
    child.note(prefix + " ebp", out.ebp);
    child.note(prefix + " esp moved by", out.esp_moved);
    child.note(prefix + " output", child.output());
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
    child.note("fault second item", cell_at(m.sp));
    child.note("fault depth", static_cast<uint32_t>(calderwick_depth(&m)));

    probe_eval(child, "normal", m, "2 3 +");
    child.note("normal second item", cell_at(m.sp));

    // Through the host helper, which hands the carry flag back.
    calderwick_machine fresh;
    uint32_t more[64];
    calderwick_stack_init(&fresh, more, 64);
    child.note("helper after fault", static_cast<uint32_t>(calderwick_eval_string(&fresh, "0 @", 3)));
    child.note("helper after fault output", child.output());
    child.note("helper normal", static_cast<uint32_t>(calderwick_eval_string(&fresh, "7 sq .", 6)));
    child.note("helper normal output", child.output());
    child.note("helper depth", static_cast<uint32_t>(calderwick_depth(&fresh)));
}

TEST(EvalFault, ReturnsToTheHostWithCarrySetAndTheStackBelowTheString)
{
    Outcome o = in_fresh_engine(fault_under_eval);
    EXPECT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("fault carry"), hex(1));
    EXPECT_EQ(o.fact("fault output"), "fault: division by zero or overflow\n");
    // The string's address and length are gone; what lay below them is back.
    EXPECT_EQ(o.fact("fault eax"), hex(0x5678));
    EXPECT_EQ(o.fact("fault esi minus entry esi"), hex(8));
    EXPECT_EQ(o.fact("fault second item"), hex(0x1234));
    EXPECT_EQ(o.fact("fault depth"), hex(2));
    EXPECT_EQ(o.fact("fault ebp"), hex(0xb9b9b9b9));
    EXPECT_EQ(o.fact("fault esp moved by"), hex(0));

    EXPECT_EQ(o.fact("normal carry"), hex(0));
    EXPECT_EQ(o.fact("normal eax"), hex(5));
    EXPECT_EQ(o.fact("normal esi minus entry esi"), hex(4));
    EXPECT_EQ(o.fact("normal second item"), hex(0x5678));
    EXPECT_EQ(o.fact("normal ebp"), hex(0xb9b9b9b9));
    EXPECT_EQ(o.fact("normal esp moved by"), hex(0));
    EXPECT_EQ(o.fact("normal output"), "");

    EXPECT_EQ(o.fact("helper after fault"), hex(1));
    EXPECT_EQ(o.fact("helper after fault output"), "fault: no memory at that address\n");
    EXPECT_EQ(o.fact("helper normal"), hex(0));
    EXPECT_EQ(o.fact("helper normal output"), "49 ");
    EXPECT_EQ(o.fact("helper depth"), hex(0));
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
    Outcome o = in_fresh_engine(recursion_under_eval);
    EXPECT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("recursion carry"), hex(1));
    EXPECT_EQ(o.fact("recursion output"), "fault: return stack exhausted\n");
    EXPECT_EQ(o.fact("recursion eax"), hex(0x77));
    EXPECT_EQ(o.fact("recursion esi minus entry esi"), hex(8));
    EXPECT_EQ(o.fact("recursion esp moved by"), hex(0));
    EXPECT_EQ(o.fact("host work"), "12346");
    EXPECT_EQ(o.fact("after carry"), hex(0));
    EXPECT_EQ(o.fact("after output"), "5 ");
    EXPECT_EQ(o.fact("after eax"), hex(0x77));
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
    Outcome o = in_fresh_engine(bye_under_eval);
    EXPECT_EQ(o.ending, "");
    EXPECT_EQ(o.fact("bye carry"), hex(0));
    EXPECT_EQ(o.fact("bye eax"), hex(5));
    EXPECT_EQ(o.fact("bye esi minus entry esi"), hex(4));
    EXPECT_EQ(o.fact("bye esp moved by"), hex(0));
    EXPECT_EQ(o.fact("bye output"), "");
    EXPECT_EQ(o.fact("after carry"), hex(0));
    EXPECT_EQ(o.fact("after output"), "8 ");
}

}  // namespace
