#include "standard_input.h"

#include <termios.h>
#include <unistd.h>

void prepare_standard_input(int /*fd*/) {}

// The key wait reads the controlling terminal, which is the one whose
// session is ours.
bool is_the_key_terminal(int fd)
{
    const pid_t session = tcgetsid(fd);
    return session >= 0 && session == getsid(0);
}

long read_standard_input(int fd, char* into, std::size_t capacity)
{
    return static_cast<long>(read(fd, into, capacity));
}
