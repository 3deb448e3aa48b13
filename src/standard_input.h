#pragma once

#include <cstddef>

// Standard input as the operating system hands it to the number reader.

// Prepares the descriptor to be read byte for byte.
void prepare_standard_input(int fd);

// Whether the descriptor is the terminal that the key wait reads: there a
// key typed ahead can reach the number reader along with the answers.
bool is_the_key_terminal(int fd);

// Up to `capacity` bytes; 0 at the end of the input, negative on an error
// (with errno EINTR, worth trying again).
long read_standard_input(int fd, char* into, std::size_t capacity);
