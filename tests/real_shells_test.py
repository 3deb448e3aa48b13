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

After each, the shell must have the terminal as before and the next line
whole: `stty -g` at the next prompt says what it said before the case, the
line typed next is echoed and runs as typed, and no program is left.  fish has no
subshell, so it runs only the forms that start sh.

Usage: real_shells_test.py PROGRAM [RUNS]
Ends with "N passed, N failed" and exit status 1 when any case failed.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/eintauchtiefe")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3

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
}

result_shown = "Eintauchtiefe in 'mm' : 1.00"
next_line = "echo whole > line"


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

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-L", self.server, "-f", "/dev/null", *arguments],
                              check=True, capture_output=True, text=True).stdout

    def type_line(self, line):
        self.tmux("send-keys", "-l", line)
        self.tmux("send-keys", "Enter")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-S", "-100")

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


def run_case(shell, form):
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
        term.type_line(forms[form])
        # The next line is typed once the result is there to read: typed
        # earlier, its echo would mix with the dialogue that the program
        # writes meanwhile.
        if not wait_for(lambda: result_shown in term.screen(), 10):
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


def main():
    if not os.access(program, os.X_OK):
        sys.exit(f"no program at {program}")
    passed = failed = 0
    for shell in shells:
        if shutil.which(shells[shell][0]) is None:
            sys.exit(f"{shells[shell][0]} is not installed")
        for form in forms:
            if (shell == "fish" and form == "subshell") or (
                    shell in ("zsh", "fish", "busybox") and form == "killed"):
                continue
            for run in range(1, runs + 1):
                faults = run_case(shell, form)
                verdict = "ok" if not faults else "FAILED"
                print(f"{shell:8} {form:9} run {run}: {verdict}", flush=True)
                for fault in faults:
                    print("    " + fault.replace("\n", "\n    "), flush=True)
                passed += not faults
                failed += bool(faults)
    print(f"{passed} passed, {failed} failed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
