// Random input through the real launcher: nothing a user types may crash the
// process, hang it or end the session.  Four kinds of input, each from a
// fixed seed: random bytes; random streams of numbers, bad tokens and words
// that neither store to a computed address nor jump to one; small words
// that run away inside one run, pushing, popping and faulting; and words of
// raw code that leave flags, the x87 unit, segment and frame registers and
// the return stack other than they found them.  Every run ends
// with a line that must still be interpreted: after all that input the
// session is alive, and the dictionary still finds its words.
//
// The suite runs a few dozen short streams.  bench/fuzz.sh runs more and
// longer ones through the same program, set by the environment:
//   CALDERWICK_FUZZ_SEED     first seed (each run adds its number to it)
//   CALDERWICK_FUZZ_RUNS     runs of each kind
//   CALDERWICK_FUZZ_LINES    lines of each token stream
//   CALDERWICK_FUZZ_BYTES    bytes of each random byte stream
// A failing run's input is written to a file named in the failure message.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "transcript.h"

namespace {

unsigned long setting(const char *name, unsigned long fallback)
{
    const char *text = std::getenv(name);
    return text && *text ? std::strtoul(text, nullptr, 0) : fallback;
}

// The last line of every run: it must print exactly this.
const std::string kSentinel = "\nreset decimal 12345 .\n";
const std::string kSentinelOutput = "12345 ";

// Words that only move, combine, compare or print stack items: they read and
// write nothing but the data stack, and take at most four items.
const std::vector<std::string> kStackWords = {
    "dup", "drop", "swap", "over", "nip", "rot", "-rot", "tuck", "2dup", "2drop", "2over", "2swap",
    "+",   "-",    "*",    "/",    "mod", "/mod", "negate", "not", "and", "or",  "xor",  ">>", "."};

class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    // ---- Random bytes --------------------------------------------------------
    // Blanks, line ends, digits and the bytes of the stack words come often
    // enough to make numbers, words and lines of every length; every other
    // byte value comes too.  A token that names any other word of the forth
    // vocabulary gets a byte appended, so that it is a bad token instead.
    std::string bytes(size_t count, const std::set<std::string> &forth_words)
    {
        static const std::string often = "0123456789$-'%&+*/.dupswaprotmodnegate";
        std::string text;
        for (size_t k = 0; k < count; ++k) {
            uint32_t pick = below(100);
            if (pick < 25)
                text += ' ';
            else if (pick < 29)
                text += "\n\r"[below(2)];
            else if (pick < 60)
                text += often[below(static_cast<uint32_t>(often.size()))];
            else
                text += static_cast<char>(below(256));
        }
        return defuse(text, forth_words);
    }

    // ---- Token streams -------------------------------------------------------
    std::string tokens(size_t lines)
    {
        std::string text;
        for (size_t line = 0; line < lines; ++line) {
            if (below(10) < 3)
                text += definition() + " ";
            for (uint32_t k = below(16); k > 0; --k)
                text += item() + " ";
            text += below(10) < 8 ? "\n" : (below(2) ? "\r\n" : "\r");
        }
        return text;
    }

    // ---- Runaway words ---------------------------------------------------------
    // Small definitions that push, pop and fault inside one run: count-down
    // loops whose count is parked on the return stack, and recursions that
    // are not tail calls.  They store only into the stream's own variable.
    // Lines between them run them on whatever the stack holds.
    std::string runaways(size_t lines)
    {
        std::string text = "variable mine\n";
        std::vector<std::string> words;
        for (size_t line = 0; line < lines; ++line) {
            if (words.empty() || below(3) == 0) {
                const std::string name = "rw" + std::to_string(words.size());
                text += ": " + name + " " + (below(2) ? runaway_loop() : runaway_recursion(name)) + " ;\n";
                words.push_back(name);
                continue;
            }
            for (uint32_t k = 1 + below(4); k > 0; --k)
                text += (below(3) ? one_of(words) : runaway_item(true)) + " ";
            text += "\n";
        }
        return text;
    }

    // ---- Raw code that leaves the processor in a state of its own -----------
    // Words laid from machine code that a careless program lays: the
    // direction flag set, the x87 unit unmasked or filled, segment registers
    // loaded, EBP and EBX clobbered, the return stack popped past the word's
    // own frame; then ordinary words and faults run on whatever they left.
    std::string raw_state(size_t lines)
    {
        std::string text = "variable mine\n";
        std::vector<std::string> words;
        for (size_t line = 0; line < lines; ++line) {
            if (words.empty() || below(3) == 0) {
                const std::string name = "rs" + std::to_string(words.size());
                text += ": " + name + " [ " + raw_shape() + " ] " + runaway_item(true) + " ;\n";
                words.push_back(name);
                continue;
            }
            for (uint32_t k = 1 + below(4); k > 0; --k)
                text += (below(2) ? one_of(words) : runaway_item(true)) + " ";
            text += "\n";
        }
        return text;
    }

private:
    std::string raw_shape()
    {
        static const std::vector<std::string> shapes = {
            "$fd 1,",                                      // std
            "$e88ed88c ,", "$e08ed88c ,",                  // gs, fs loaded with ds
            // pushfd; or dword [esp], $100; popfd: the trap flag set
            "$9c 1, $00240c81 , $000001 3, $9d 1,",
            "$5d 1,", "$5d5d 2,", "$ed31 2,",              // pop ebp, twice; xor ebp,ebp
            "$db31 2,", "$ff31 2,",                        // xor ebx,ebx; xor edi,edi

            "$c481 2, 8 ,", "$c481 2, 12 ,", "$c481 2, 64 ,", "$c481 2, 1024 ,",  // add esp
            "$e8d9 2, $e8d9 2, $e8d9 2, $e8d9 2, $e8d9 2, $e8d9 2, $e8d9 2, $e8d9 2, $e8d9 2,",  // fld1 x9
            // fldcw of $37b, 1/0, fwait: an x87 fault, unmasked
            "$04ec83 3, $2404c7 3, $37b , $242cd9 3, $e8d9 2, $eed9 2, $f9de 2, $9b 1, $04c483 3,",
            "$04ec83 3, $2404c7 3, $37b , $242cd9 3, $04c483 3,",  // unmasked, nothing raised yet
            "$cc 1,",                                      // a breakpoint
        };
        return one_of(shapes);
    }

    uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

    template <typename T>
    T one_of(const std::vector<T> &choices)
    {
        return choices[below(static_cast<uint32_t>(choices.size()))];
    }

    std::string number()
    {
        switch (below(8)) {
        case 0: return std::to_string(static_cast<int32_t>(rng_()));
        case 1: return one_of<std::string>({"0", "-1", "1", "-2147483648", "2147483647", "4294967295"});
        case 2: {
            char hex[16];
            std::snprintf(hex, sizeof hex, "$%x", static_cast<unsigned>(rng_() >> below(32)));
            return hex;
        }
        case 3: return std::string("'") + static_cast<char>('!' + below(94));
        case 4: return one_of<std::string>({"%101", "&17", "-$10", "-'A"});
        default: return std::to_string(static_cast<int>(below(200)) - 50);
        }
    }

    std::string bad_token()
    {
        switch (below(3)) {
        case 0: return one_of<std::string>({"$-10", "1+2", "--5", "$", "-$", "12a", "DUP", "(5", "\x01\xff"});
        default: {
            std::string token = "zq";
            for (uint32_t k = below(12); k > 0; --k)
                token += static_cast<char>('a' + below(26));
            return token;
        }
        }
    }

    // A printable byte and `emit`.
    std::string emit() { return std::to_string(32 + below(95)) + " emit"; }

    // One item of a definition's body: each pushes at most two cells, and a
    // body has at most five of them, so one run of the word stays within the
    // scratch room below the data stack.
    std::string body_item()
    {
        switch (below(10)) {
        case 0:
        case 1: return number();
        case 2: return emit();
        case 3: return "0;";
        case 4: {
            static const std::vector<std::string> tests = {"=if", "<>if", "<if", ">if"};
            std::string conditional = one_of(tests) + " " + one_of(kStackWords);
            if (below(2))
                conditional += " " + number();
            return conditional + " then";
        }
        default: return one_of(kStackWords);
        }
    }

    // One item of a runaway word's body.  Recursions print nothing: one that
    // neither pushes nor pops nests until the return stack is exhausted, and
    // printing at each level would take minutes.
    std::string runaway_item(bool prints)
    {
        const uint32_t pick = below(prints ? 24 : 20);
        if (pick < 3) return number();
        if (pick < 5) return one_of<std::string>({"mine !", "mine @", "mine c!", "mine c@"});
        if (pick < 8) return one_of<std::string>({"dup dup", "2dup", "2drop", "drop drop", "over over", "nip nip"});
        if (pick < 9) return one_of<std::string>({"1 0 /", "0 @", "0;"});
        if (pick < 20) {
            const std::string word = one_of(kStackWords);
            return word == "." ? "drop" : word;
        }
        return pick < 22 ? "." : emit();
    }

    std::string runaway_body(bool prints)
    {
        std::string body = runaway_item(prints);
        for (uint32_t k = below(3); k > 0; --k)
            body += " " + runaway_item(prints);
        return body;
    }

    // Never a count of 0, which `until` would take for 2^32 passes.
    std::string runaway_loop()
    {
        const uint32_t counts[] = {1, 7, 100, 700, 3000};
        return std::to_string(counts[below(5)]) + " repeat >r " + runaway_body(true) + " r> until";
    }

    // Something always follows the call, so it stays a call.
    std::string runaway_recursion(const std::string &name)
    {
        return (below(4) ? runaway_body(false) + " " : "") + name + " " + runaway_body(false);
    }

    std::string definition()
    {
        std::string text = ": fz" + std::to_string(defined_++);
        for (uint32_t k = 1 + below(5); k > 0; --k)
            text += " " + body_item();
        if (below(8) == 0)
            text += " " + bad_token();
        return text + " ;";
    }

    std::string item()
    {
        uint32_t pick = below(1000);
        if (pick < 280) return number();
        if (pick < 320) return bad_token();
        if (pick < 640) return one_of(kStackWords);
        if (pick < 700) return emit();
        if (pick < 760) return definition();
        if (pick < 900) return defined_ ? "fz" + std::to_string(below(defined_)) : "fz";
        if (pick < 920) return one_of<std::string>({"hex", "decimal", "0 0;", "5 0;", "cr", "space"});
        if (pick < 935) return one_of<std::string>({"1 0 /", "-2147483648 -1 mod", "0 @", "3 c@"});
        if (pick < 965) return run("drop", 20 + below(300));
        if (pick < 995) return run("7", 50 + below(400));
        return std::string(3000 + below(1000), ' ');  // with what follows, a line too long
    }

    static std::string run(const std::string &token, uint32_t count)
    {
        std::string text;
        for (uint32_t k = 0; k < count; ++k)
            text += (k ? " " : "") + token;
        return text;
    }

    static std::string defuse(const std::string &text, const std::set<std::string> &forth_words)
    {
        static const std::set<std::string> allowed(kStackWords.begin(), kStackWords.end());
        std::string out;
        std::string token;
        auto flush = [&] {
            out += token;
            if (forth_words.count(token) && !allowed.count(token))
                out += '~';
            token.clear();
        };
        for (char c : text) {
            if (c == ' ' || c == '\n' || c == '\r') {
                flush();
                out += c;
            } else {
                token += c;
            }
        }
        flush();
        return out;
    }

    std::mt19937 rng_;
    uint32_t defined_ = 0;
};

// The forth vocabulary after start-up, as `words` prints it.
const std::set<std::string> &forth_words()
{
    static const std::set<std::string> names = [] {
        transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, "words\n");
        std::set<std::string> found;
        std::istringstream list(result.output);
        for (std::string name; list >> name;)
            found.insert(name);
        return found;
    }();
    return names;
}

// Runs one input; on failure, keeps the input in a file and says where.
void expect_survives(const std::string &kind, uint32_t seed, const std::string &input)
{
    transcript::Result result = transcript::run(CALDERWICK_LAUNCHER, input + kSentinel, std::chrono::seconds(10));
    const std::string &out = result.output;
    const bool alive = out.size() >= kSentinelOutput.size() &&
                       out.compare(out.size() - kSentinelOutput.size(), kSentinelOutput.size(), kSentinelOutput) == 0;
    if (result.exited() && result.exit_code == 0 && alive)
        return;
    const std::string kept = testing::TempDir() + "calderwick-fuzz-" + kind + "-" + std::to_string(seed) + ".fs";
    std::ofstream(kept, std::ios::binary) << input << kSentinel;
    ADD_FAILURE() << kind << " seed " << seed << ": " << result.describe()
                  << (alive ? "" : ", and the last line did not print \"12345 \"") << "\ninput kept in " << kept
                  << "\nlast output: \"" << transcript::escape(out.substr(out.size() > 300 ? out.size() - 300 : 0))
                  << "\"";
}

const uint32_t kFirstSeed = static_cast<uint32_t>(setting("CALDERWICK_FUZZ_SEED", 20240611));
const unsigned long kRuns = setting("CALDERWICK_FUZZ_RUNS", 40);

TEST(Fuzz, RandomBytes)
{
    ASSERT_GT(forth_words().size(), 90u) << "could not read the word list";
    const size_t count = setting("CALDERWICK_FUZZ_BYTES", 3000);
    for (unsigned long run = 0; run < kRuns; ++run) {
        const uint32_t seed = kFirstSeed + static_cast<uint32_t>(run);
        expect_survives("bytes", seed, Generator(seed).bytes(count, forth_words()));
    }
}

TEST(Fuzz, TokenStreams)
{
    const size_t lines = setting("CALDERWICK_FUZZ_LINES", 60);
    for (unsigned long run = 0; run < kRuns; ++run) {
        const uint32_t seed = kFirstSeed + static_cast<uint32_t>(run);
        expect_survives("tokens", seed, Generator(seed).tokens(lines));
    }
}

TEST(Fuzz, RawProcessorState)
{
    const size_t lines = setting("CALDERWICK_FUZZ_LINES", 60) / 2;
    for (unsigned long run = 0; run < kRuns; ++run) {
        const uint32_t seed = kFirstSeed + static_cast<uint32_t>(run);
        expect_survives("raw", seed, Generator(seed).raw_state(lines));
    }
}

TEST(Fuzz, RunawayWords)
{
    const size_t lines = setting("CALDERWICK_FUZZ_LINES", 60) / 2;
    for (unsigned long run = 0; run < kRuns; ++run) {
        const uint32_t seed = kFirstSeed + static_cast<uint32_t>(run);
        expect_survives("runaways", seed, Generator(seed).runaways(lines));
    }
}

}  // namespace
