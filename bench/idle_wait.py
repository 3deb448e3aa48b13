#!/usr/bin/env python3
"""What the key wait costs while nobody types, started two ways.

Starts the program on a pseudo-terminal of its own, types 2 and 90, lets it
wait for its key, and reads from /proc (Linux) how often it woke (its
voluntary context switches) and the processor time it used, in nanoseconds
as the scheduler counts them:

  as a job     the leader of its own process group, as a job-control shell
               starts it: the wait sleeps until a key or a signal comes
  in a script  a foreground command of `sh -c`, in the script's group: the
               wait looks every 50 ms whether the terminal is still its own

Verdicts: "sleeps" (at most one wake a second), "wakes N times a second"
(under 1 % of the time), or "busy".  It fails when the job does not sleep
or either wait is busy.
Usage: idle_wait.py [PROGRAM [SECONDS]]
"""
import os
import pty
import sys
import time

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/eintauchtiefe")
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as stat:
        return int(stat.read().split()[0])


def wakes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def read_until(fd, text, deadline):
    seen = b""
    while not seen.endswith(text):
        if time.monotonic() > deadline:
            sys.exit(f"the program did not show {text!r}; it showed {seen!r}")
        seen += os.read(fd, 4096)


def waiting_program(shell_pid):
    """The program itself: the shell's child in a script, else the shell's pid."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{shell_pid}/task/{shell_pid}/children") as children:
                listed = children.read().split()
        except OSError:
            listed = []
        if listed:
            return int(listed[0])
        time.sleep(0.01)
    sys.exit("the script never started the program")


def measure(started):
    argv = [program] if started == "as a job" else ["sh", "-c", f"'{program}'; true"]
    pid, controller = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    waiter = pid if started == "as a job" else waiting_program(pid)
    deadline = time.monotonic() + 10
    read_until(controller, b"eingeben: ", deadline)
    os.write(controller, b"2\r")
    read_until(controller, b"eingeben: ", deadline)
    os.write(controller, b"90\r")
    read_until(controller, b": 1.00", deadline)
    time.sleep(0.5)
    cpu_before, wakes_before = cpu_ns(waiter), wakes(waiter)
    time.sleep(seconds)
    used_ms = (cpu_ns(waiter) - cpu_before) / 1e6
    woke = wakes(waiter) - wakes_before
    os.write(controller, b"x")
    _, status = os.waitpid(pid, 0)
    if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
        sys.exit(f"{started}: the program did not end cleanly after the key")
    per_second = woke / seconds
    if used_ms >= seconds * 1000 / 100:
        verdict = f"busy (more than {seconds * 10:.0f} ms)"
    elif per_second <= 1:
        verdict = "sleeps"
    else:
        verdict = f"wakes {per_second:.0f} times a second"
    print(f"{started:12} {woke:5d} wakes and {used_ms:7.2f} ms of CPU in {seconds:.0f} s without a key: {verdict}")
    return verdict


job = measure("as a job")
script = measure("in a script")
sys.exit(0 if job == "sleeps" and not script.startswith("busy") else 1)
