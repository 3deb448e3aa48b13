#pragma once

// How a key read ended.
enum class key_read {
    // A key was read, whole as far as it arrived.
    consumed,
    // The terminal went to another process group before any key arrived:
    // nothing of what is typed for that group was taken.
    foreground_lost,
    // The terminal cannot be read.
    failed,
};

// The process's terminal, opened for consume_key: the terminal itself, not
// standard input, so that the wait also holds when standard input is
// redirected, and non-blocking, so that a read never sits waiting once the
// terminal has gone to another process group, or once another reader of the
// group took the byte that a wait announced.  Below 0 when there is none.
int open_terminal_for_keys();

// Reads one whole key from a terminal in key mode, opened as above: a
// plain byte, a UTF-8 character, an escape sequence to its final byte, or
// Alt with any of these.  It reads byte by byte, each only once it has
// arrived and while the process group still has the terminal, and takes no
// byte beyond the key, so keys typed after it stay for the shell.  The byte
// after Esc is part of its key only when it arrives during the wait, within
// 5 ms of the Esc: an Esc typed ahead, before the wait began, is a key alone
// (even where an arrow's bytes follow it), and so is an Esc followed by a
// key typed a moment later.  There is one exception: a malformed character
// (the single byte e4 that a Latin-1 terminal sends for ä, say) followed at
// once by keys typed ahead costs the one byte that was read to see whether
// it continued the character, since no terminal can take a byte back.  A
// process that leads its own process group sleeps until a byte or a signal
// comes: it is a job of a job-control shell (or a program of its own
// session), whose terminal goes to another group only with a stop or a
// hangup, both of which reach it.  Any other process also looks every 50 ms
// whether its group still has the terminal, since the process that leads
// its group (a script's shell) may end or be killed, and the shell above it
// then takes the terminal back without a word.
key_read consume_key(int fd);
