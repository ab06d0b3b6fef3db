// Runs a program on pipes, as a user does with `launcher < file` or a pipe:
// no terminal, the whole input given at once and then closed, the output
// collected byte for byte.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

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

// ---- A program on descriptors of the test's own --------------------------------

// Starts `command` (the program, then its arguments) with `in` and `out` as
// its standard input and output (standard error is the test's) and the
// signals at their defaults, as a shell leaves them; -1 when it cannot.
pid_t start(const std::vector<std::string> &command, int in, int out);

// The wait status of `pid`, or -1 when it is still running after `limit`
// (then it is killed).
int wait_for(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Everything `fd` gives until its end.
std::string read_all(int fd);

// `command < file | test`: the program reading a regular file that holds
// `input` (file_holding.h), which it may read ahead and give back, and
// writing into a pipe that the test reads.
struct FileToPipe {
    int file = -1;      // its standard input, open in the test too
    int output = -1;    // the pipe's end the test reads
    pid_t pid = -1;     // -1 when it could not be started

    FileToPipe(const std::vector<std::string> &command, const std::string &input);
    ~FileToPipe();      // closes both; a program still running is killed
    FileToPipe(const FileToPipe &) = delete;
    FileToPipe &operator=(const FileToPipe &) = delete;
};

}  // namespace transcript
