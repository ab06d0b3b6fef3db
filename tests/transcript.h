// Runs a program on pipes, as a user does with `launcher < file` or a pipe:
// no terminal, the whole input given at once and then closed, the output
// collected byte for byte.
#pragma once

#include <chrono>
#include <string>

namespace transcript {

struct Result {
    std::string output;      // every byte written to standard output, in order
    std::string errors;      // every byte written to standard error
    int exit_code = -1;      // the exit code, when the program exited
    int signal = 0;          // the signal that ended it, when one did
    bool timed_out = false;  // it was still running at the deadline and was killed
    std::string failure;     // why the program could not be run at all

    // The program ran and exited by itself (whatever its exit code).
    bool exited() const { return failure.empty() && !timed_out && signal == 0; }
    // How the run ended, for test messages.
    std::string describe() const;
};

// Starts `program` with no arguments, writes `input` to its standard input,
// closes it and reads standard output and standard error until the program
// ends.  A program still running after `timeout` is killed and reported as
// timed out, with whatever it had written until then.
Result run(const std::string &program, const std::string &input,
           std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The bytes as the body of a C string literal, so that blanks, line ends and
// control bytes are visible in test messages.
std::string escape(const std::string &bytes);

// How the run ended and every byte it wrote, for the message of a run that
// did not exit by itself.
std::string run_failure(const Result &result);

}  // namespace transcript
