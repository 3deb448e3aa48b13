#pragma once

// Reads one whole key from a terminal in key mode: a plain byte, a UTF-8
// character, an escape sequence to its final byte, or Alt with any of these.
// It reads byte by byte and takes no byte beyond the key, so keys typed
// after it stay for the shell, with one exception: a malformed character
// (the single byte e4 that a Latin-1 terminal sends for ä, say) followed at
// once by keys typed ahead costs the one byte that was read to see whether
// it continued the character, since no terminal can take a byte back.
// Returns at once when the terminal cannot be read.
void consume_key(int fd);
