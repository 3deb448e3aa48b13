#!/usr/bin/env python3
"""The program started from a script, in real interactive shells.

Each shell runs interactive, with its line editor, in a terminal that tmux
makes, and is typed at as a person would.  A script started at its prompt
leaves the program behind in these ways:

  script       sh -c 'eintauchtiefe < antworten & sleep 2', the next line
               typed once the script has ended
  typed_ahead  the same, the next line typed while the script sleeps
  ctrl_c       sh -c 'eintauchtiefe < antworten & sleep 30', and Ctrl+C
               while the script sleeps, which must end it
  subshell     ( eintauchtiefe < antworten & )
  sh_async     sh -c 'eintauchtiefe < antworten &'
  killed       sh -c 'eintauchtiefe < antworten; true', the script killed by
               SIGKILL while the program waits for its key, in the shells
               that do not take the terminal's mode for their own at that
               moment: no program can undo what zsh, fish and busybox sh
               read then

And typed at the prompt by a fast typist, the answers and the key with it:

  burst        eintauchtiefe, 2, 90 and x typed in one burst, each line
               ended by Enter: the x ends the wait
  two_runs     eintauchtiefe; eintauchtiefe, the first answered, then x
               (its key), 3, 90 and y for the second in one burst: the y
               ends the second wait

And with the next line typed ahead too, which the shell must run once the
key has ended the wait:

  burst_line   eintauchtiefe, 2, 90, x and the next line in one burst
  key_by_key   the same keys one at a time, 10 ms apart
  during_sleep sleep 1; eintauchtiefe, and the same keys typed in one
               burst while sleep runs
  esc_burst_line, esc_key_by_key, esc_during_sleep
               the same three with Esc as the key, which must take
               nothing of the next line

After each, the shell must have the terminal as before and the next line
whole: `stty -g` at the next prompt says what it said before the case, the
line typed next is echoed and runs as typed, and no program is left.  fish has no
subshell, so it runs only the forms that start sh.  ksh93's line editor reads
the whole burst as its own and runs the answers as commands, so no program
started there sees them: it runs two_runs and the key_by_key and
during_sleep forms only.  Whether the result was shown is read from everything the terminal
got (tmux's pipe-pane), which a prompt drawn over it cannot take back.

Usage: real_shells_test.py PROGRAM [RUNS] [--case SHELL:FORM[=PROGRAM]]...
With --case, only those cases of the ones above run, each with its own
program where one is named.  Ends with "N passed, N failed" and exit status
1 when any case failed.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# Each shell interactive, without the user's start-up files, and with its
# line editor on where it has one (ksh93 turns it on from VISUAL).
shells = {
    "bash": ["bash", "--norc", "--noprofile", "-i"],
    "dash": ["dash", "-i"],
    "zsh": ["zsh", "-f", "-i"],
    "fish": ["fish", "--no-config", "-i"],
    "mksh": ["mksh", "-i"],
    "ksh93": ["ksh93", "-i"],
    "busybox": ["busybox", "sh", "-i"],
}

forms = {
    "script": "sh -c './eintauchtiefe < antworten & sleep 2'",
    "typed_ahead": "sh -c './eintauchtiefe < antworten & sleep 2'",
    "ctrl_c": "sh -c './eintauchtiefe < antworten & sleep 30'",
    "subshell": "( ./eintauchtiefe < antworten & )",
    "sh_async": "sh -c './eintauchtiefe < antworten &'",
    "killed": "sh -c 'echo $$ > script.pid; ./eintauchtiefe < antworten; true'",
    "burst": "./eintauchtiefe\r2\r90\rx",
    "two_runs": "./eintauchtiefe; ./eintauchtiefe",
    "burst_line": "./eintauchtiefe",
    "key_by_key": "./eintauchtiefe",
    "during_sleep": "sleep 1; ./eintauchtiefe",
    "esc_burst_line": "./eintauchtiefe",
    "esc_key_by_key": "./eintauchtiefe",
    "esc_during_sleep": "sleep 1; ./eintauchtiefe",
}

result_shown = "Eintauchtiefe in 'mm' : 1.00"
next_line = "echo whole > line"


def typed_ahead_with_the_next_line(form):
    """The answers, the key and the next line, typed after the command."""
    key = "\x1b" if form.startswith("esc_") else "x"
    return "2\r90\r" + key + next_line + "\r"


class terminal:
    """A shell in a tmux server of its own, in the folder `work`."""

    def __init__(self, shell, work):
        self.server = "eintauchtiefe-" + os.path.basename(work)
        self.work = work
        environment = {
            "HOME": work,
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "PS1": "$ ",
            "VISUAL": "emacs",
            "LANG": "C.UTF-8",
        }
        command = ["env", "-i"] + [f"{k}={v}" for k, v in environment.items()] + shells[shell]
        self.tmux("new-session", "-d", "-x", "120", "-y", "40", "-c", work, *command)
        # Every byte the terminal gets, in order, whatever is drawn over it later.
        self.log = os.path.join(work, "terminal.log")
        self.tmux("pipe-pane", "-O", f"cat >> '{self.log}'")

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-L", self.server, "-f", "/dev/null", *arguments],
                              check=True, capture_output=True, text=True).stdout

    def type_line(self, line):
        self.type(line)
        self.tmux("send-keys", "Enter")

    def type(self, keys):
        """In one burst; a CR in `keys` is Enter."""
        self.tmux("send-keys", "-l", keys)

    def type_key_by_key(self, keys, pause):
        for key in keys:
            self.type(key)
            time.sleep(pause)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-S", "-100")

    def shown(self, text):
        """Whether `text` was ever written to the terminal."""
        return text in file_text(self.log)

    def close(self):
        subprocess.run(["tmux", "-L", self.server, "kill-server"], capture_output=True)


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def file_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def programs_left(copy):
    """The processes that run this case's copy of the program."""
    left = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink(f"/proc/{pid}/exe") == copy:
                left.append(int(pid))
        except OSError:
            pass
    return left


def run_case(shell, form, program):
    """What went wrong in one run, or an empty list."""
    work = tempfile.mkdtemp(prefix="eintauchtiefe-shells-")
    copy = os.path.join(work, "eintauchtiefe")
    shutil.copy(program, copy)
    with open(os.path.join(work, "antworten"), "w") as answers:
        answers.write("2\n90\n")
    faults = []
    term = terminal(shell, work)
    try:
        before = os.path.join(work, "before")
        term.type_line("stty -g > before")
        if not wait_for(lambda: file_text(before).endswith("\n"), 10):
            return [f"the shell never ran its first command; the screen:\n{term.screen()}"]
        way = form.removeprefix("esc_")
        next_line_typed = way in ("burst_line", "key_by_key", "during_sleep")
        if form == "burst":
            term.type(forms[form])
        elif way == "burst_line":
            term.type(forms[form] + "\r" + typed_ahead_with_the_next_line(form))
        elif way == "key_by_key":
            term.type_key_by_key(forms[form] + "\r" + typed_ahead_with_the_next_line(form), 0.01)
        else:
            term.type_line(forms[form])
        if way == "during_sleep":
            time.sleep(0.2)
            term.type(typed_ahead_with_the_next_line(form))
        if form == "two_runs":
            if not wait_for(lambda: term.shown("eingeben:"), 10):
                faults.append("the first run never asked for the width")
            term.type("2\r90\r")
            if wait_for(lambda: term.shown(result_shown), 10):
                term.type("x3\r90\ry")
            if not wait_for(lambda: term.shown("Eintauchtiefe in 'mm' : 1.50"), 10):
                faults.append("the second run never showed its result")
        # The next line is typed once the result is there to read: typed
        # earlier, its echo would mix with the dialogue that the program
        # writes meanwhile.
        if not wait_for(lambda: term.shown(result_shown), 10):
            faults.append("the program never showed its result")
        if form == "script":
            time.sleep(2.5)
        if form == "ctrl_c":
            time.sleep(0.3)
            term.tmux("send-keys", "C-c")
        if form == "killed":
            # In its key wait, as a foreground command of the script should be.
            time.sleep(0.3)
            pid = int(file_text(os.path.join(work, "script.pid")) or 0)
            if pid > 0:
                os.kill(pid, signal.SIGKILL)
            # A person types the next line a moment later, not at once.
            time.sleep(0.5)
        if not next_line_typed:
            term.type_line(next_line)
        if not wait_for(lambda: file_text(os.path.join(work, "line")) == "whole\n", 8):
            faults.append("the next line did not reach the shell whole")
        elif next_line not in term.screen():
            faults.append("the next line was not echoed as typed")
        term.type_line("stty -g > after")
        after = os.path.join(work, "after")
        if not wait_for(lambda: file_text(after).endswith("\n"), 8):
            faults.append("the shell never ran `stty -g` after the case")
        elif file_text(after) != file_text(before):
            faults.append(f"the terminal's mode changed: {file_text(before).strip()} -> {file_text(after).strip()}")
        if not wait_for(lambda: not programs_left(copy), 2):
            faults.append("the program was left running")
        if faults:
            faults.append(f"the screen:\n{term.screen()}")
        return faults
    finally:
        term.close()
        for pid in programs_left(copy):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(work, ignore_errors=True)


def every_case():
    """Each shell with each form that it runs."""
    for shell in shells:
        for form in forms:
            if (shell == "fish" and form == "subshell") or (
                    shell in ("zsh", "fish", "busybox") and form == "killed") or (
                    shell == "ksh93" and form in ("burst", "burst_line", "esc_burst_line")):
                continue
            yield shell, form


def chosen_cases(arguments):
    """(shell, form, program) for each case to run."""
    program = os.path.abspath(arguments.program)
    if not arguments.case:
        return [(shell, form, program) for shell, form in every_case()]
    known = set(every_case())
    chosen = []
    for case in arguments.case:
        name, _, own_program = case.partition("=")
        shell, _, form = name.partition(":")
        if (shell, form) not in known:
            sys.exit(f"no case {name}")
        chosen.append((shell, form, os.path.abspath(own_program) if own_program else program))
    return chosen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default="build/eintauchtiefe")
    parser.add_argument("runs", nargs="?", type=int, default=3)
    parser.add_argument("--case", action="append", default=[])
    arguments = parser.parse_args()
    cases = chosen_cases(arguments)
    for shell, _, program in cases:
        if not os.access(program, os.X_OK):
            sys.exit(f"no program at {program}")
        if shutil.which(shells[shell][0]) is None:
            sys.exit(f"{shells[shell][0]} is not installed")
    passed = failed = 0
    for shell, form, program in cases:
        for run in range(1, arguments.runs + 1):
            faults = run_case(shell, form, program)
            verdict = "ok" if not faults else "FAILED"
            print(f"{shell:8} {form:16} run {run}: {verdict}", flush=True)
            for fault in faults:
                print("    " + fault.replace("\n", "\n    "), flush=True)
            passed += not faults
            failed += bool(faults)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed or not passed else 0)


if __name__ == "__main__":
    main()
