/*
 * Runs a child process on pipes and gathers what it writes, under a deadline. After the fork, one
 * poll loop in run feeds the input and drains both outputs, so that neither side can block the
 * other on a full pipe. Once both outputs have closed, run reaps the child and fills in the Result
 * that describe and run_failure turn into text. For tests with descriptors of their own, start,
 * wait_for and read_all do the launching, waiting and reading separately, and FileToPipe owns such
 * a child together with its file and pipe.
 */
#include "transcript.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "file_holding.h"

namespace transcript {

namespace {

using Clock = std::chrono::steady_clock;

// The -1 marks the stream as finished for the loop in run, and makes a second call harmless: it
// cannot close a number that has since been reused.
void close_fd(int &fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// Never negative, because poll takes a negative timeout as no limit. Fractions are dropped: 0.9 ms
// left gives 0, which run treats as the deadline reached.
int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads what is there; closes the descriptor at its end.
void drain(int &fd, std::string &into)
{
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The pipe is empty but still open. This relies on O_NONBLOCK: a blocking read would wait
        // here with the deadline unchecked.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        close_fd(fd);  // end of file, or an error that ends it just the same
        return;
    }
}

}  // namespace

std::string Result::describe() const
{
    if (!failure.empty())
        return "could not run: " + failure;
    if (timed_out)
        return "still running at the deadline, killed";
    if (signal != 0)
        return std::string("ended by signal ") + std::to_string(signal) + " (" + strsignal(signal) + ")";
    return "exited with code " + std::to_string(exit_code);
}

Result run(const std::string &program, const std::string &input, std::chrono::milliseconds timeout)
{
    Result result;
    // A program that stops reading before the end of its input must not take
    // the test down with it: writes then fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2], out[2], err[2];
    // Without close-on-exec the program would inherit in[1], a writing end of its own standard
    // input, and never see end of file there.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        result.failure = std::string("pipe: ") + strerror(errno);
        return result;
    }

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        result.failure = std::string("fork: ") + strerror(errno);
        return result;
    }
    if (pid == 0) {
        // The child: the pipes become its standard streams (dup2 clears the
        // close-on-exec flag of the copies), everything else closes on exec.
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // An ignored signal stays ignored across exec, so the SIG_IGN set above has to be undone
        // here.
        std::signal(SIGPIPE, SIG_DFL);
        char *argv[] = {const_cast<char *>(program.c_str()), nullptr};
        execv(program.c_str(), argv);
        dprintf(2, "exec %s: %s\n", program.c_str(), strerror(errno));
        // A failed exec reaches the parent as an ordinary exit with code 127 and a message in
        // errors; failure stays empty.
        _exit(127);
    }

    // While the parent held out[1] or err[1], its reads would never reach end of file and the loop
    // would last until the deadline.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    int to_child = in[1], from_out = out[0], from_err = err[0];
    fcntl(to_child, F_SETFL, O_NONBLOCK);
    fcntl(from_out, F_SETFL, O_NONBLOCK);
    fcntl(from_err, F_SETFL, O_NONBLOCK);

    const Clock::time_point deadline = Clock::now() + timeout;
    size_t written = 0;
    if (input.empty())
        close_fd(to_child);

    // Only the outputs decide when this ends; input still unwritten by then is dropped.
    while (from_out >= 0 || from_err >= 0) {
        pollfd fds[3];
        int count = 0;
        // Closed streams take no place in fds, so slots shift: with from_out closed, from_err gets
        // slot 0 and to_child slot 1.
        int out_slot = -1, err_slot = -1, in_slot = -1;
        if (from_out >= 0) {
            out_slot = count;
            fds[count++] = {from_out, POLLIN, 0};
        }
        if (from_err >= 0) {
            err_slot = count;
            fds[count++] = {from_err, POLLIN, 0};
        }
        if (to_child >= 0) {
            in_slot = count;
            fds[count++] = {to_child, POLLOUT, 0};
        }
        int left = milliseconds_left(deadline);
        if (left == 0) {
            result.timed_out = true;
            break;
        }
        int ready = poll(fds, static_cast<nfds_t>(count), left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            result.failure = std::string("poll: ") + strerror(errno);
            break;
        }
        // Any event counts, since a closed pipe may report only POLLHUP or POLLERR; the read or
        // write then finds the end or the error. A partial write goes on from written in the next
        // round.
        if (in_slot >= 0 && fds[in_slot].revents != 0) {
            ssize_t n = write(to_child, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                close_fd(to_child);  // it no longer reads its input
            if (written == input.size())
                close_fd(to_child);
        }
        if (out_slot >= 0 && fds[out_slot].revents != 0)
            drain(from_out, result.output);
        if (err_slot >= 0 && fds[err_slot].revents != 0)
            drain(from_err, result.errors);
    }
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);

    if (result.timed_out || !result.failure.empty())
        kill(pid, SIGKILL);
    int status = 0;
    // Polling with WNOHANG keeps the deadline in force here too. After a kill the loop goes on
    // until the child is reaped.
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0) {
            result.failure = std::string("waitpid: ") + strerror(errno);
            return result;
        }
        if (!result.timed_out && milliseconds_left(deadline) == 0) {
            // Its output is closed but it goes on running: a hang just the same.
            result.timed_out = true;
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (result.timed_out)
        return result;
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::string escape(const std::string &bytes)
{
    std::string shown;
    // Unsigned, so that 0xff prints as \xff; a negative char would be widened to ffffffff.
    for (unsigned char c : bytes) {
        switch (c) {
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        case '\t': shown += "\\t"; break;
        case '\b': shown += "\\b"; break;
        case '\\': shown += "\\\\"; break;
        case '"': shown += "\\\""; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                shown += static_cast<char>(c);
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                shown += hex;
            }
        }
    }
    return shown;
}

std::string run_failure(const Result &result)
{
    return result.describe() + "\noutput so far: \"" + escape(result.output) + "\"\nerrors: \"" +
           escape(result.errors) + "\"";
}

pid_t start(const std::vector<std::string> &command, int in, int out)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        // Signals ignored in the test process, as SIGPIPE is after run, would otherwise stay
        // ignored in the program.
        for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
            std::signal(s, SIG_DFL);
        std::vector<char *> argv;
        for (const std::string &word : command)
            argv.push_back(const_cast<char *>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        dprintf(2, "exec %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    return pid;
}

int wait_for(pid_t pid, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status;
}

std::string read_all(int fd)
{
    std::string bytes;
    char block[4096];
    ssize_t n;
    // An interrupted read is retried, and the inner test keeps its -1 from being used as a length.
    // Other errors end the loop as end of file does.
    while ((n = read(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            bytes.append(block, static_cast<size_t>(n));
    return bytes;
}

FileToPipe::FileToPipe(const std::vector<std::string> &command, const std::string &input)
{
    file = file_holding(input);
    int out[2];
    if (file < 0 || pipe2(out, O_CLOEXEC) != 0)
        return;
    pid = start(command, file, out[1]);
    // With this copy open, a reader of output would never reach the end.
    close(out[1]);
    output = out[0];
}

FileToPipe::~FileToPipe()
{
    close_fd(output);
    close_fd(file);
    // The pid test matters: with -1, kill would signal every process it may. A child already
    // reaped through wait_for makes waitpid return -1, so nothing is killed.
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace transcript
