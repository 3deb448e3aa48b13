#!/usr/bin/env python3
"""The real-shells test, shown failing on programs with known mistakes.

Each stand-in of real_shells_known_bad.c is run through
real_shells_test.py in one case that must catch its mistake, and that run
must fail, name the mistake, and count the case as failed.  One more run
mixes the real program with a stand-in: a verdict that passes when some
case passed fails it.  And the judge itself is shown a runner that says
the right words but ends with status 0, which it must not take.  The runs go at once, each in a tmux server of its
own, since a caught mistake costs the test its waits.

Usage: real_shells_known_bad_test.py PROGRAM
Ends with "N caught, N missed" and exit status 1 when any was missed.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
runner = os.path.join(here, "real_shells_test.py")

# Stand-in, the MISTAKE it is compiled with, the case that must catch it,
# and what the test must say.
stand_ins = [
    ("leaves_the_key_mode", 1, "bash:script", "the terminal's mode changed"),
    ("takes_a_byte", 2, "bash:typed_ahead", "the next line did not reach the shell whole"),
    ("stays_running", 3, "bash:sh_async", "the program was left running"),
    ("leaves_echo_off", 4, "dash:script", "the next line was not echoed as typed"),
    ("never_notices", 5, "dash:killed", "the next line did not reach the shell whole"),
    # Its answers read through stdio take the key typed with them.
    ("never_notices", 5, "bash:burst", "the next line did not reach the shell whole"),
    # And with the key, the line typed after it.
    ("reads_ahead", 7, "bash:burst_line", "the next line did not reach the shell whole"),
    ("reads_ahead", 7, "busybox:burst_line", "the next line did not reach the shell whole"),
    ("flushes_input", 6, "bash:key_by_key", "the next line did not reach the shell whole"),
    ("flushes_input", 6, "dash:during_sleep", "the next line did not reach the shell whole"),
    # Esc and the next line's first byte taken as one Alt key.
    ("takes_what_follows_esc", 8, "bash:esc_burst_line", "the next line did not reach the shell whole"),
    ("takes_what_follows_esc", 8, "zsh:esc_key_by_key", "the next line did not reach the shell whole"),
    ("takes_what_follows_esc", 8, "dash:esc_during_sleep", "the next line did not reach the shell whole"),
]


def build(folder):
    source = os.path.join(here, "real_shells_known_bad.c")
    built = {}
    for name, mistake, _, _ in stand_ins:
        path = os.path.join(folder, name)
        if name not in built:
            subprocess.run(["cc", "-O", f"-DMISTAKE={mistake}", "-o", path, source], check=True)
            built[name] = path
    return built


def run(cases, runner=runner):
    """The runner's exit status and output for these --case arguments."""
    arguments = [sys.executable, runner, "unused", "1"]
    for case in cases:
        arguments += ["--case", case]
    done = subprocess.run(arguments, capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout + done.stderr


def judge(cases, closing_line, said, runner=runner):
    """What is wrong with the runner's verdict on these cases, or None."""
    status, output = run(cases, runner)
    if status != 1:
        return f"exit status {status}, not 1"
    if closing_line not in output.splitlines():
        return f"no closing line '{closing_line}'"
    if said not in output:
        return f"it never said '{said}'"
    return None


def main():
    if len(sys.argv) != 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="eintauchtiefe-known-bad-") as folder:
        built = build(folder)
        checks = {f"{name} in {case}": ([f"{case}={built[name]}"], "0 passed, 1 failed", said)
                  for name, _, case, said in stand_ins}
        checks["a verdict on one good and one bad case"] = (
            [f"bash:sh_async={program}", f"bash:sh_async={built['stays_running']}"], "1 passed, 1 failed",
            "the program was left running")
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(checks)) as pool:
            verdicts = {name: pool.submit(judge, *check) for name, check in checks.items()}
            missed = 0
            for name, verdict in verdicts.items():
                fault = verdict.result()
                print(f"{name}: {'caught' if fault is None else 'MISSED: ' + fault}", flush=True)
                missed += fault is not None
        # A runner that says what a caught mistake makes it say, and then
        # ends as if all had passed.
        lying_runner = os.path.join(folder, "lying_runner.py")
        with open(lying_runner, "w") as out:
            out.write("print('bash script run 1: FAILED')\nprint(\"    the terminal's mode changed\")\n"
                      "print('0 passed, 1 failed')\n")
        fault = judge([], "0 passed, 1 failed", "the terminal's mode changed", lying_runner)
        print(f"a runner that ends with status 0 after a failed case: {'MISSED' if fault is None else 'caught'}")
        missed += fault is None
    print(f"{len(checks) + 1 - missed} caught, {missed} missed")
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
