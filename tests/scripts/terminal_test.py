#!/usr/bin/env python3
"""quarn -e at a user's terminal: runs quarn on a pseudo-terminal (or with a pipe for standard
input), types at it, ends it one way or another, and checks what a user would see: the guest's
echo once, the keys (Ctrl-C, Ctrl-Z, Ctrl-D, arrows) reaching the guest, the escape (Ctrl-A)
reaching quarn, the example's own last line and status for every ending, and afterwards standard
input's flags and the terminal's mode as they were, and no NVRAM image left in the working folder.

    terminal_test.py fixture CASE QUARN TOP GUEST_DIR WORK
    terminal_test.py kernel QUARN TOP WORK

The fixture cases boot tests/guest/terminal_echo.c (a program that reads and writes the console
through RTAS as a kernel does) with examples/boot_linux.tcl. The kernel case boots the
distribution's kernel to an interactive busybox shell (skipped, status 77, without the packages of
scripts/fetch_boot_packages.sh)."""

import fcntl
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import termios
import threading
import time

SKIP = 77


class Failure(Exception):
    pass


class Session:
    """quarn on a new pseudo-terminal (its controlling terminal, in the foreground), or with a pipe
    for standard input (pipe=True) and the pseudo-terminal for its output."""

    def __init__(self, argv, work, pipe=False):
        self.master, self.slave = os.openpty()
        self.pipe = None
        stdin = self.slave
        if pipe:
            self.pipe = os.pipe()
            stdin = self.pipe[0]
        self.watched = stdin  # the descriptor whose flags (and mode) must come back
        self.flags_before = fcntl.fcntl(stdin, fcntl.F_GETFL)
        self.mode_before = termios.tcgetattr(self.slave)
        self.output = b""
        self.lock = threading.Lock()
        self.process = subprocess.Popen(argv, cwd=work, stdin=stdin, stdout=self.slave, stderr=self.slave,
                                        start_new_session=True, preexec_fn=self._controlling_terminal)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _controlling_terminal(self):
        fcntl.ioctl(1, termios.TIOCSCTTY, 0)

    def _read(self):
        while True:
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.output += data

    def text(self):
        with self.lock:
            return self.output.decode("latin-1")

    def expect(self, pattern, timeout=30, start=0):
        """Waits for the pattern in the output from `start` on; the end of the match."""
        deadline = time.monotonic() + timeout
        while True:
            match = re.compile(pattern).search(self.text(), start)
            if match:
                return match.end()
            if time.monotonic() > deadline or (self.process.poll() is not None and not self.reader.is_alive()):
                raise Failure("no %r in the output within %d s" % (pattern, timeout))
            time.sleep(0.05)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        if self.pipe:
            os.write(self.pipe[1], data)
        else:
            for byte in data:  # a key at a time, as typed
                os.write(self.master, bytes([byte]))
                time.sleep(0.01)

    def signal(self, number):
        os.kill(self.process.pid, number)

    def wait(self, timeout=60):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("quarn did not end within %d s" % timeout)
        time.sleep(0.2)  # the last output
        return status if status >= 0 else 128 - status

    def check_restored(self):
        """Standard input's flags and the terminal's mode are as they were before quarn."""
        problems = []
        flags = fcntl.fcntl(self.watched, fcntl.F_GETFL)
        if flags != self.flags_before:
            problems.append("standard input's flags are 0x%x, were 0x%x%s" % (
                flags, self.flags_before, " (O_NONBLOCK left set)" if flags & os.O_NONBLOCK else ""))
        mode = termios.tcgetattr(self.slave)
        if mode != self.mode_before:
            problems.append("the terminal's mode changed: %r, was %r" % (mode[:4], self.mode_before[:4]))
        return problems

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for fd in [self.slave] + list(self.pipe or []):
            os.close(fd)
        os.close(self.master)


def nvram_left(work):
    return glob.glob(os.path.join(work, "halvo_nvram.*.bin"))


def example(quarn, top, image, limit=40, options=()):
    """quarn -e booting the image with examples/boot_linux.tcl and its options."""
    return [quarn, "-e", "-T", str(limit), "--", os.path.join(top, "examples", "boot_linux.tcl"), *options, image]


# What each fixture case does once the guest's prompt is there, and the status and lines it ends
# with: (steps, status, must, must_not). A step is ("send", text), ("expect", pattern) or
# ("signal", number).
STOP_LINE = r"boot_linux: stopped: "
TRACE = r"while executing"
HANG = [("send", "hang\r"), ("expect", r"hanging")]
CASES = {
    # A typed line shows once (the guest's echo); the guest's output comes before the example's
    # last line, which follows on the same terminal.
    "echo_once": ([("send", "abc123xyz\r"), ("expect", r"\?"), ("send", "quit\r"), ("expect", r"bye")],
                  0, [r"abc123xyz", STOP_LINE + r"RTAS;"], []),
    # Ctrl-C, Ctrl-Z, Ctrl-D, an arrow and a literal Ctrl-A (Ctrl-A Ctrl-A) reach the guest.
    "keys": ([("send", "keys\r"), ("send", "\x03\x1a\x04\x1b[A\x01\x01."),
              ("expect", r"keys: 03 1a 04 1b 5b 41 01\r*\n"), ("send", "quit\r")],
             0, [STOP_LINE + r"RTAS;"], []),
    # Ctrl-C interrupts the guest's busy program, and the guest goes on.
    "ctrl_c": ([("send", "spin\r"), ("expect", r"spinning"), ("send", "\x03"), ("expect", r"interrupted"),
                ("send", "quit\r")], 0, [STOP_LINE + r"RTAS;"], []),
    # The escape reaches quarn also while the guest reads nothing.
    "escape_stop": (HANG + [("send", "\x01c")], 130, [STOP_LINE + r"user interrupt;"], [TRACE]),
    "escape_end": (HANG + [("send", "\x01x")], 130,
                   [r"quarn: the run was ended at the terminal \(Ctrl-A x\)",
                    STOP_LINE + r"the run was ended at the terminal \(Ctrl-A x\);"], [TRACE, r"FATAL ERROR"]),
    "escape_help": ([("send", "\x01h"), ("expect", r"Ctrl-A, then:"), ("send", "quit\r")], 0,
                    [STOP_LINE + r"RTAS;"], []),
    "sigint": (HANG + [("signal", signal.SIGINT)], 130, [STOP_LINE + r"user interrupt;"], [TRACE]),
    "sigterm": (HANG + [("signal", signal.SIGTERM)], 1, [STOP_LINE + r"Quarn Error;"], [TRACE]),
    # The time limit of -T (3 processor seconds here).
    "time_limit": (HANG, 152, [r"FATAL ERROR: Time Limit expired", STOP_LINE + r"Time Limit expired"], [TRACE]),
}


# Scripts of their own, for the other endings: (status, script, steps). An error once the machine
# stands; a standalone program's fatal ending (a trap), which ends quarn without its exit handlers;
# a termination signal outside a run, which ends it at once as the signal would (as a second one
# during a run does); and a standalone program's run, which leaves the terminal as it is, so that
# the terminal's Ctrl-C interrupts it.
STANDALONE = ("define dup myrrin standalone\nstandalone config standalone_app on\n"
              "standalone config memory_size 512M\ndefine machine standalone m\nm load elf fault\n")
SCRIPTS = {
    "refusal": (1, "define machine myrrin m\nerror \"refused after the machine was made\"\n", []),
    "fatal": (133, STANDALONE + "m setargs trap\nm go\n", []),
    "sigterm_outside_run": (143, "define machine myrrin m\nm load vmlinux IMAGE 0\ncatch {m go}\n"
                                 "puts stderr \"script: after the run\"\nafter 30000\n",
                            [("expect", r"terminal_echo ready"), ("send", "hang\r"), ("expect", r"hanging"),
                             ("signal", signal.SIGTERM), ("expect", r"script: after the run"),
                             ("signal", signal.SIGTERM)]),
    "standalone_ctrl_c": (130, STANDALONE + "m setargs spin\n"
                               "if {[catch {m go} message]} { puts stderr \"script: $message\"; exit 130 }\n",
                          [("expect", r"before spin"), ("send", "\x03"),
                           ("expect", r"script: m go: the run was stopped by a user interrupt")]),
}


def play(session, steps):
    for kind, value in steps:
        if kind == "send":
            session.send(value)
        elif kind == "expect":
            session.expect(value)
        else:
            session.signal(value)
            time.sleep(0.05)


def ended(session, status):
    """Waits for quarn's end: a problem when its status is not the one expected."""
    got = session.wait()
    return [] if got == status else ["status %d, expected %d" % (got, status)]


def attempt(session, work, body):
    """Runs body(session), which returns its problems, then checks standard input, the terminal
    and the working folder; the problems and the transcript."""
    problems = []
    try:
        problems += body(session)
        problems += session.check_restored()
    except Failure as failure:
        problems.append(str(failure))
    finally:
        session.close()
    left = nvram_left(work)
    if left:
        problems.append("left in the working folder: %s" % ", ".join(os.path.basename(f) for f in left))
    return problems, session.text()


def run_fixture(case, quarn, top, guest_dir, work):
    image = os.path.join(guest_dir, "terminal_echo_le64")
    if not os.path.exists(image):
        print("SKIPPED: no %s (the PowerPC cross compilers build it)" % image)
        return SKIP
    if case in CASES:
        steps, status, must, must_not = CASES[case]

        def body(session):
            session.expect(r"terminal_echo ready")
            play(session, steps)
            problems = ended(session, status)
            text = session.text()
            problems += ["no %r in the output" % p for p in must if not re.search(p, text)]
            problems += ["%r in the output" % p for p in must_not if re.search(p, text)]
            if case == "echo_once":
                if text.count("abc123xyz") != 1:
                    problems.append("the typed line shows %d times, not once" % text.count("abc123xyz"))
                if text.find("bye") > text.find("boot_linux: stopped"):
                    problems.append("the guest's last output comes after the example's last line")
            return problems

        limit = 3 if case == "time_limit" else 40
        return report(*attempt(Session(example(quarn, top, image, limit), work), work, body))
    if case == "piped":
        # Standard input a pipe: every byte reaches the guest unchanged (a Ctrl-A too: no escape
        # without a terminal), and what quarn did not read stays in the pipe for the next reader.
        def body(session):
            session.expect(r"terminal_echo ready")
            session.send("keys\n\x01x.quit\n")
            problems = ended(session, 0)
            if not re.search(r"keys: 01 78", session.text()):
                problems.append("the piped Ctrl-A x did not reach the guest as it was")
            os.write(session.pipe[1], b"late-line\n")
            late = b""
            try:
                late = os.read(session.pipe[0], 100)
            except BlockingIOError:
                problems.append("reading the pipe after quarn: Resource temporarily unavailable")
            if late != b"late-line\n":
                problems.append("the next reader of the pipe got %r" % late)
            return problems

        return report(*attempt(Session(example(quarn, top, image), work, pipe=True), work, body))
    if case in SCRIPTS:
        status, lines, steps = SCRIPTS[case]
        script = os.path.join(work, case + ".tcl")
        shutil.copy(os.path.join(guest_dir, "fault_be64"), os.path.join(work, "fault"))
        with open(script, "w") as out:
            out.write(lines.replace("IMAGE", image))

        def body(session):
            play(session, steps)
            return ended(session, status)

        return report(*attempt(Session([quarn, "-e", "-T", "40", "--", script], work), work, body))
    print("unknown case %s" % case)
    return 2


def report(problems, text):
    if not problems:
        print("as a user expects")
        return 0
    for problem in problems:
        print(problem)
    print("---- the terminal (last 40 lines) ----")
    print("\n".join(text.replace("\r", "").splitlines()[-40:]))
    return 1


def unpack(deb, member, packages):
    """The package's files that match the member, unpacked once into packages/NAME."""
    into = os.path.join(packages, os.path.basename(deb)[:-len(".deb")])
    if not os.path.isdir(into):
        os.makedirs(packages, exist_ok=True)
        scratch = subprocess.check_output(["mktemp", "-d", os.path.join(packages, "unpack.XXXXXX")], text=True).strip()
        subprocess.run("dpkg-deb --fsys-tarfile '%s' | tar -x -C '%s' --wildcards '%s'" % (deb, scratch, member),
                       shell=True, check=True)
        try:
            os.rename(scratch, into)
        except OSError:
            shutil.rmtree(scratch, ignore_errors=True)
    return into


def run_kernel(quarn, top, work):
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")), "quarn", "boot")
    kernels = sorted(glob.glob(os.path.join(cache, "linux-image-*_ppc64el.deb")))
    named = os.path.join(cache, "kernel")
    if os.path.exists(named):
        with open(named) as f:
            kernels = [os.path.join(cache, f.read().strip())]
    busyboxes = sorted(glob.glob(os.path.join(cache, "busybox-static_*_ppc64el.deb")))
    tclsh = shutil.which("tclsh8.6") or shutil.which("tclsh")
    if not kernels or not os.path.exists(kernels[0]) or not busyboxes or not shutil.which("dpkg-deb") or not tclsh:
        print("SKIPPED: no kernel or busybox package in %s, or no dpkg-deb or tclsh" % cache)
        return SKIP
    packages = os.path.join(os.path.dirname(work), "packages")
    vmlinux = glob.glob(os.path.join(unpack(kernels[0], "./boot/vmlinux-*", packages), "boot", "vmlinux-*"))
    busybox = os.path.join(unpack(busyboxes[-1], "./bin/busybox", packages), "bin", "busybox")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    subprocess.run([tclsh, os.path.join(top, "scripts", "make_initramfs.tcl"), os.path.join(work, "initramfs.gz"),
                    busybox, os.path.join(top, "tests", "scripts", "boot_linux_shell_init.sh")], check=True)
    limit = int(os.environ.get("QUARN_BOOT_LIMIT", "50"))

    def body(session):
        problems = []
        at = session.expect(r"\[shell\] ", timeout=limit)
        # A command line typed at the shell shows once (the guest's echo), with its answer.
        session.send("echo answer=$((6*7))\r")
        at = session.expect(r"answer=42\r*\n", start=at)
        typed = session.text().count("echo answer=$((6*7))")
        if typed != 1:
            problems.append("the typed line shows %d times, not once" % typed)
        # Ctrl-C reaches the shell's foreground program: sleep ends by SIGINT (its status 130),
        # and the shell is still there.
        at = session.expect(r"\[shell\] ", start=at)
        session.send("sleep 100\r")
        time.sleep(1.0)
        session.send("\x03")
        at = session.expect(r"\[shell\] ", timeout=15, start=at)
        session.send("echo status=$?\r")
        at = session.expect(r"status=\d+\r*\n", start=at)
        if not re.search(r"status=130\r*\n", session.text()):
            problems.append("sleep was not interrupted by Ctrl-C (its status is not 130)")
        session.send("poweroff -f\r")
        problems += ended(session, 0)
        if not re.search(STOP_LINE + r"RTAS;", session.text()):
            problems.append("no power-off line")
        return problems

    session = Session(example(quarn, top, vmlinux[0], limit, ("--initramfs", "initramfs.gz")), work)
    return report(*attempt(session, work, body))


def main(argv):
    # A host without pseudo-terminals (a container without /dev/ptmx) cannot show a terminal.
    try:
        master, slave = os.openpty()
        os.close(master)
        os.close(slave)
    except OSError as error:
        print("SKIPPED: no pseudo-terminal on this host (%s)" % error)
        return SKIP
    if len(argv) == 7 and argv[1] == "fixture":
        case = argv[2]
        quarn, top, guest_dir, work = (os.path.abspath(path) for path in argv[3:])
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        return run_fixture(case, quarn, top, guest_dir, work)
    if len(argv) == 5 and argv[1] == "kernel":
        return run_kernel(*(os.path.abspath(path) for path in argv[2:]))
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
