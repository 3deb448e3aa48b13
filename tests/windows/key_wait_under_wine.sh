#!/usr/bin/env bash
# The Windows build's key wait, driven as a person would in a terminal made by
# tmux: type 2 and 90, see the result, check that the program still waits,
# press one key, and expect the run to end with exit status 0; and Ctrl+C at
# the first prompt, which must end the program with nothing more written.
# Usage: key_wait_under_wine.sh WINE64 EINTAUCHTIEFE_EXE
set -euo pipefail
wine=$1
exe=$2
work=$(mktemp -d)
server=""
trap '[[ -z "$server" ]] || tmux -L "$server" kill-server 2>/dev/null; rm -rf "$work"' EXIT

# Waits up to 60 s for a command to succeed.
eventually() {
    for _ in $(seq 300); do
        if "$@"; then return 0; fi
        sleep 0.2
    done
    return 1
}
output_ends_with() { [[ -f "$work/out" && "$(tr -d '\r' <"$work/out")" == *"$1" ]]; }
# Wine's console takes the terminal out of canonical mode once it reads from
# it; keys typed before that are discarded by the switch.
console_reads() { stty -F "$(tmux -L "$server" display -p '#{pane_tty}')" -a | grep -q -- '-icanon'; }

passes=0
failures=0
# Starts the program in a tmux server of its own, so one run's end cannot
# disturb the next, and waits until its console reads the first answer.
# timeout --foreground keeps wine in the terminal's foreground, where it
# sees the keys; the output goes to a file so the test can read it whole.
start_at_the_width_prompt() { # name
    rm -f "$work/out" "$work/status"
    server="eintauchtiefe-test-$$-$1"
    tmux -L "$server" new-session -d -x 100 -y 30 \
        "timeout --foreground 120 '$wine' '$exe' >'$work/out'; echo \$? >'$work/status'; sleep 600"
    eventually output_ends_with "eingeben: " && eventually console_reads
}
# Ends the run's terminal and counts its result.
record() { # what result
    tmux -L "$server" kill-server 2>/dev/null || true
    server=""
    echo "$1: $2"
    if [[ "$2" == ok ]]; then passes=$((passes + 1)); else failures=$((failures + 1)); fi
}

# tmux names for: a letter, an arrow, F1 and a lone Esc.
keys=(x Up F1 Escape)
for key in "${keys[@]}"; do
    result="ok"
    if ! start_at_the_width_prompt "$key"; then
        result="no width prompt"
    else
        tmux -L "$server" send-keys 2 Enter
        if ! eventually output_ends_with "in 'Grad' eingeben: "; then
            result="no angle prompt"
        elif ! tmux -L "$server" send-keys 90 Enter || ! eventually output_ends_with "Eintauchtiefe in 'mm' : 1.00"; then
            result="no result"
        else
            sleep 1
            if [[ -e "$work/status" ]]; then
                result="ended without a key"
            else
                tmux -L "$server" send-keys "$key"
                if ! eventually test -s "$work/status"; then
                    result="still waiting after the key"
                elif [[ "$(cat "$work/status")" != 0 ]]; then
                    result="exit status $(cat "$work/status")"
                fi
            fi
        fi
    fi
    record "key $key" "$result"
done

# Ctrl+C at the width prompt ends the program with nothing more written: no
# angle prompt, no result.  (Wine reports its own exit status for it.)
result="ok"
if ! start_at_the_width_prompt ctrl-c; then
    result="no width prompt"
else
    tmux -L "$server" send-keys C-c
    if ! eventually test -s "$work/status"; then
        result="still running after Ctrl+C"
    elif ! output_ends_with "in 'mm' eingeben: "; then
        result="wrote more after Ctrl+C: $(tr -d '\r' <"$work/out" | tail -c 80)"
    fi
fi
record "Ctrl+C at the width prompt" "$result"

echo "$passes passed, $failures failed"
# Passes only when every key and Ctrl+C were tried and passed.
[[ $passes == $((${#keys[@]} + 1)) && $failures == 0 ]]
