#!/usr/bin/env bash
# Runs a GoogleTest program in a terminal made by tmux, for programs that
# need one (a Windows program under wine gets its console from it), and
# passes on its output.  Nothing types in that terminal.  The run passes
# only on GoogleTest's own verdict: its closing summary says that every test
# passed, and the program's exit status is 0.  An early end, a killed
# program, a missing summary and a timeout all fail.
# Usage: in_a_terminal.sh TIMEOUT_SECONDS COMMAND [ARGUMENT...]
set -euo pipefail
seconds=$1
shift
work=$(mktemp -d)
server="eintauchtiefe-terminal-$$"
trap 'tmux -L "$server" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

{
    printf '%q ' "$@"
    printf '>%q 2>&1\necho $? >%q\n' "$work/output" "$work/status"
} >"$work/run"
tmux -L "$server" new-session -d -x 120 -y 40 "bash $work/run"
for ((tenths = 0; tenths < seconds * 10; tenths++)); do
    [[ -s $work/status ]] && break
    sleep 0.1
done
output=$(tr -d '\r' <"$work/output" 2>/dev/null || true)
printf '%s\n' "$output"
[[ -s $work/status ]] || { echo "FAILED: still running after $seconds s"; exit 1; }
status=$(cat "$work/status")
[[ $status == 0 ]] || { echo "FAILED: exit status $status"; exit 1; }
# GoogleTest closes with "[  PASSED  ] N tests." and, when any failed, a
# "[  FAILED  ]" list.
if ! grep -Eq '^\[  PASSED  \] [0-9]+ tests?\.$' <<<"$output"; then
    echo "FAILED: no closing summary from GoogleTest"
    exit 1
fi
if grep -q '^\[  FAILED  \]' <<<"$output"; then
    echo "FAILED: GoogleTest reports failed tests"
    exit 1
fi
