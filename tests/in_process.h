// Support for the tests that run the engine inside the test program.
//
// The engine is one per process and its state only moves forward, so a
// scenario runs in a child process of its own, forked from a test process
// that never enters the engine: each one starts from the engine exactly as
// the loader left it, whatever order the tests run in, and a crash of the
// engine fails one test and nothing else.  The child records what it sees as
// named facts, and what came back from an evaluation as an Evaluation; the
// test compares them.
//
// Also here: the register probe, and reading the arena's memory and headers
// from the host side.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <string>

#include "arena.h"
#include "calderwick.h"

extern "C" {
// The registers around one entry, as register_probe.S lays them out.
struct probe_regs {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
    uint32_t esp_before, esp_after;
    uint32_t eflags;  // on return; ignored on entry
};
void probe_registers(void (*entry)(void), const probe_regs *in, probe_regs *out);
}

namespace in_process {

// Values no entry point would produce by chance.
inline constexpr probe_regs kChosen = {0xa1a1a1a1, 0xb2b2b2b2, 0xc3c3c3c3, 0xd4d4d4d4,
                                       0x5e5e5e5e, 0xd1d1d1d1, 0xb9b9b9b9, 0, 0, 0};

// "0x" and eight hexadecimal digits: how facts record numbers.
std::string hex(uint32_t value);

// ---- Memory a host can read ---------------------------------------------------

inline uint32_t address_of(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

template <typename T>
T at(uint32_t address)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const void *>(static_cast<uintptr_t>(address)), sizeof value);
    return value;
}

inline std::string bytes_at(uint32_t address, uint32_t count)
{
    return std::string(reinterpret_cast<const char *>(static_cast<uintptr_t>(address)), count);
}

// A header's fields, as the engine lays them.
namespace header = arena::header;

inline uint32_t link_of(uint32_t h) { return at<uint32_t>(h + header::link); }
inline uint32_t xt_of(uint32_t h) { return at<uint32_t>(h + header::xt); }
inline std::string name_of(uint32_t h) { return bytes_at(h + header::name, at<uint8_t>(h + header::count)); }

// ---- The engine from the host side ----------------------------------------------

// calderwick_attach, through the host helper.
void attach();

// calderwick_attach, then calderwick_init: the engine started as the
// launcher starts it.  Returns the machine calderwick_init left: the
// engine's own data stack, empty (its empty position is the machine's, for
// depth counts).
calderwick_machine boot();

// Evaluates `text` on a host stack of its own and returns the TOS it leaves.
uint32_t eval_top(const char *text);

// What one evaluation of a host's string gave back, through the host helper.
struct Evaluation {
    int carry = -1;        // 1: a fault or a limit abandoned it; 0: it ran to its end
    std::string output;    // every byte it printed
    int32_t depth = 0;     // the items on the host's stack afterwards
    uint32_t tos = 0;      // the top one

    bool operator==(const Evaluation &other) const
    {
        return carry == other.carry && output == other.output && depth == other.depth && tos == other.tos;
    }
};
void PrintTo(const Evaluation &evaluation, std::ostream *out);

// ---- The child's side ---------------------------------------------------------

class Child {
public:
    explicit Child(int report) : report_(report) {}

    void note(const std::string &key, const std::string &value);
    void note(const std::string &key, uint32_t value) { note(key, hex(value)); }
    void note(const std::string &key, const Evaluation &evaluation);

    // Evaluates the string on the host stack `m` through the host helper and
    // notes what came back under `key`.
    Evaluation evaluate(const std::string &key, calderwick_machine &m, const char *text, size_t length);
    Evaluation evaluate(const std::string &key, calderwick_machine &m, const std::string &text)
    {
        return evaluate(key, m, text.data(), text.size());
    }

    // The bytes the engine wrote to standard output since the last call.
    std::string output();

private:
    int report_;
    size_t taken_ = 0;
};

// ---- The test's side ------------------------------------------------------------

struct Outcome {
    std::map<std::string, std::string> facts;
    std::string ending;  // empty when the scenario ran to its end

    std::string fact(const std::string &key) const
    {
        auto found = facts.find(key);
        return found == facts.end() ? "<not recorded>" : found->second;
    }
    // An evaluation the child noted; carry -1 when it noted none by that key.
    Evaluation evaluation(const std::string &key) const;
};

// Runs `scenario` in a child with a fresh engine, its standard input reading
// `console_input` (then its end) and its standard output captured.  The
// child is killed after 20 s.
Outcome in_fresh_engine(const std::string &console_input, const std::function<void(Child &)> &scenario);

}  // namespace in_process
