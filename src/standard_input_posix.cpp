#include "standard_input.h"

#include <termios.h>
#include <unistd.h>

void prepare_standard_input(int /*fd*/) {}

// The key wait reads the controlling terminal, and only for that one does
// tcgetpgrp answer (ENOTTY for any other file, as POSIX says).  Not
// tcgetsid, which qemu-user answers with 0 whatever the terminal.
bool is_the_key_terminal(int fd)
{
    return tcgetpgrp(fd) >= 0;
}

long read_standard_input(int fd, char* into, std::size_t capacity)
{
    return static_cast<long>(read(fd, into, capacity));
}
