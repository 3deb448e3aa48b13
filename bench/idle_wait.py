#!/usr/bin/env python3
"""The CPU time that the key wait costs while nobody types.

Starts the program on a pseudo-terminal of its own, types 2 and 90, lets it
wait for its key for 10 s, and reads the processor time it has used from
/proc (Linux): in nanoseconds as the scheduler counts them, and in the
clock ticks that ps and time report.  The wait wakes every 50 ms to see
whether it still has the terminal, which costs what any timer that wakes as
often costs; a wait that spun would take the whole 10 s.  The verdict: less
than 1 % of the time.
"""
import os
import pty
import sys
import time

program = sys.argv[1] if len(sys.argv) > 1 else "build/eintauchtiefe"
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0


def cpu_ns(pid):
    with open(f"/proc/{pid}/schedstat") as stat:
        return int(stat.read().split()[0])


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])


def read_until(fd, text, deadline):
    seen = b""
    while not seen.endswith(text):
        if time.monotonic() > deadline:
            sys.exit(f"the program did not show {text!r}; it showed {seen!r}")
        seen += os.read(fd, 4096)


pid, controller = pty.fork()
if pid == 0:
    os.execv(program, [program])
deadline = time.monotonic() + 10
read_until(controller, b"eingeben: ", deadline)
os.write(controller, b"2\r")
read_until(controller, b"eingeben: ", deadline)
os.write(controller, b"90\r")
read_until(controller, b": 1.00", deadline)
time.sleep(0.5)
before = cpu_ns(pid)
ticks_before = cpu_ticks(pid)
time.sleep(seconds)
used_ms = (cpu_ns(pid) - before) / 1e6
ticks = cpu_ticks(pid) - ticks_before
os.write(controller, b"x")
_, status = os.waitpid(pid, 0)
print(f"key wait: {used_ms:.2f} ms of CPU in {seconds:.0f} s without a key "
      f"({ticks} clock ticks of {1000 / os.sysconf('SC_CLK_TCK'):.0f} ms)")
if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
    sys.exit("the program did not end cleanly after the key")
limit_ms = seconds * 1000 / 100
print("verdict:", "idle" if used_ms < limit_ms else f"busy (more than {limit_ms:.0f} ms)")
sys.exit(0 if used_ms < limit_ms else 1)
