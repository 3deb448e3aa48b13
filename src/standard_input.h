#pragma once

#include <cstddef>

// Standard input as the operating system hands it to the number reader.

// Prepares the descriptor to be read byte for byte.
void prepare_standard_input(int fd);

// Whether the descriptor is a terminal whose bytes the reader must take no
// more of than the answers need: whatever follows them is for the key wait
// and then for the shell.  A terminal of POSIX hands each byte over as it
// is typed or as its line ends; a Windows console hands over one line per
// read and keeps the keys typed after it as records, so it is no such
// terminal.
bool hands_over_keys_typed_ahead(int fd);

// Whether a byte can be read from the descriptor at once, without waiting.
bool byte_arrived(int fd);

// Up to `capacity` bytes; 0 at the end of the input, negative on an error
// (with errno EINTR, worth trying again).
long read_standard_input(int fd, char* into, std::size_t capacity);
