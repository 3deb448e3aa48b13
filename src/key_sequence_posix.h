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

// Reads one whole key from a terminal in key mode, opened with O_NONBLOCK: a
// plain byte, a UTF-8 character, an escape sequence to its final byte, or
// Alt with any of these.  It reads byte by byte, each only once it has
// arrived and while the process group still has the terminal, and takes no
// byte beyond the key, so keys typed after it stay for the shell, with one
// exception: a malformed character (the single byte e4 that a Latin-1
// terminal sends for ä, say) followed at once by keys typed ahead costs the
// one byte that was read to see whether it continued the character, since
// no terminal can take a byte back.
key_read consume_key(int fd);
