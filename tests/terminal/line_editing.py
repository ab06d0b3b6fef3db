#!/usr/bin/env python3
"""Line editing and history at a terminal, as the README shows them: the
launcher under `rlwrap -a` on a pseudo-terminal set `-echoctl`, where
Backspace edits the line, Up recalls the last one, each line's echo ends in
a line end (no ^J), and the history is kept in a file; and under plain
`rlwrap`, which passes every key through, so a Backspace stays in the line.

    line_editing.py LAUNCHER

Exits with 77, which CTest counts as skipped, where no pseudo-terminal can
be opened (a root without /dev/pts).
"""
import os
import pty
import select
import sys
import tempfile
import termios
import time

LAUNCHER = sys.argv[1]
SKIPPED = 77

try:
    for end in os.openpty():
        os.close(end)
except OSError as error:
    print(f"skipped: no pseudo-terminal can be opened here ({error})")
    sys.exit(SKIPPED)
BACKSPACE, UP, ENTER = b"\x7f", b"\x1b[A", b"\r"
TITLE = b"\x1b]0;"


class Session:
    """A command on a fresh pseudo-terminal of 80 columns, HOME in `home`."""

    def __init__(self, argv, home):
        self.seen = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            import fcntl
            import struct
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
            settings = termios.tcgetattr(0)
            settings[3] &= ~termios.ECHOCTL          # stty -echoctl
            termios.tcsetattr(0, termios.TCSANOW, settings)
            os.execvpe(argv[0], argv, {"HOME": home, "TERM": "xterm", "PATH": os.environ["PATH"]})

    def pump(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.05)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    return
                if not data:
                    return
                self.seen += data

    def type(self, *keys):
        """Types each key, then lets the output settle."""
        for key in keys:
            os.write(self.fd, key)
            self.pump(0.15)

    def wait_for(self, text, count=1, seconds=10):
        """Whether `text` has shown `count` times, carriage returns aside."""
        shown = lambda: self.seen.replace(b"\r", b"").count(text)
        end = time.monotonic() + seconds
        while shown() < count and time.monotonic() < end:
            self.pump(0.05)
        return shown() >= count

    def wait_until_ready(self):
        """Waits for the title the engine sets once its console is set up:
        by then rlwrap has the terminal, so no key is edited before it."""
        check(self.wait_for(TITLE), "the engine never set its title", self)

    def finish(self):
        """The exit status once the command has ended by itself."""
        end = time.monotonic() + 10
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            self.pump(0.05)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        return None


failures = []


def check(condition, what, session):
    if not condition:
        failures.append(f"{what}; the terminal showed {session.seen!r}")


with tempfile.TemporaryDirectory() as home:
    # Editing, history and a clean echo under `rlwrap -a`.
    s = Session(["rlwrap", "-a", LAUNCHER], home)
    s.wait_until_ready()
    s.type(b"2 3 +", BACKSPACE, b"4 . cr", ENTER)
    check(s.wait_for(b"4 \n"), "Backspace did not edit the line", s)
    s.type(b"7 . cr", ENTER)
    check(s.wait_for(b"7 \n"), "the second line did not run", s)
    s.type(UP, ENTER)
    check(s.wait_for(b"7 \n", count=2), "Up did not recall the last line", s)
    check(b"^J" not in s.seen, "a line's echo ends in ^J", s)
    s.type(b"bye", ENTER)
    check(s.finish() == 0, "bye did not end the session with exit code 0", s)
    history = os.path.join(home, "." + os.path.basename(LAUNCHER) + "_history")
    kept = open(history, "rb").read() if os.path.exists(history) else b""
    check(b"7 . cr\n" in kept, f"{history} does not hold the lines typed", s)

    # Plain rlwrap edits nothing: the engine asks for single key presses.
    s = Session(["rlwrap", "-n", LAUNCHER], home)
    s.wait_until_ready()
    s.type(b"2 3 +", BACKSPACE, b"4 .", ENTER)
    check(s.wait_for(b"+\x7f4?"), "plain rlwrap edited the line", s)
    s.type(b"bye", ENTER)
    check(s.finish() == 0, "bye did not end the plain rlwrap session", s)

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
