#pragma once

// Reads one whole key from a terminal in key mode: a plain byte, a UTF-8
// character, an escape sequence to its final byte, or Alt with any of these.
// It reads byte by byte and never takes a byte beyond the key, so keys typed
// after it stay for the shell.  Returns at once when the terminal cannot be
// read.
void consume_key(int fd);
