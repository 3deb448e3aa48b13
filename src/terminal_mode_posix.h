#pragma once

#include <csignal>
#include <cstddef>

// Room for every signal the key wait handles: those that end or stop the
// process and every real-time signal (62 on FreeBSD, where they run up to
// 126, far beyond NSIG).
inline constexpr std::size_t max_replaced_dispositions = 128;

// A signal's disposition from before the key wait, to be put back after it.
struct replaced_disposition {
    int signal_number;
    struct sigaction previous;
};

// The terminal switched for the key wait, and the signal dispositions it
// replaced.
struct key_mode_state {
    bool entered;
    std::size_t replaced_count;
    replaced_disposition replaced[max_replaced_dispositions];
};

// Waits until the process is in the terminal's foreground, then switches
// the terminal to one byte at a time, without echo, every control key just a
// key.  Until leave_key_mode, every signal that would end the process gives
// the terminal its previous mode back first, a stop gives it back for the
// time of the stop, and a continue switches it again.  `entered` is false
// when the terminal cannot be switched.
key_mode_state enter_key_mode(int fd);

// Gives the terminal its previous mode back, discarding nothing that was
// typed, and the signals their previous dispositions.  From the background
// it gives the mode back only while the terminal is still in the key mode:
// a mode that someone has set since is left alone.
void leave_key_mode(const key_mode_state& mode);

// For a terminal that has gone to another process group without stopping us,
// as when a script that started us without job control ends and its shell
// takes the terminal back: gives the terminal its previous mode back unless
// someone has set another since, then waits, stopped, until we are brought to
// the foreground and switches the terminal once more.  False when that can
// never happen: in an orphaned process group, or with SIGTTOU unable to stop
// us.
bool take_the_terminal_again_once_ours(int fd);
