#!/usr/bin/env bash
# Runs a command in a terminal made by tmux, for programs that need one (a
# Windows program under wine gets its console from it), and passes on the
# command's output and exit status.  Nothing types in that terminal.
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
cat "$work/output" 2>/dev/null || true
[[ -s $work/status ]] || { echo "still running after $seconds s"; exit 1; }
exit "$(cat "$work/status")"
