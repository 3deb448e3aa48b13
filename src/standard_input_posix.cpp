#include "standard_input.h"

#include "fd_set_posix.h"

#include <cerrno>
#include <sys/select.h>
#include <unistd.h>

void prepare_standard_input(int /*fd*/) {}

bool hands_over_keys_typed_ahead(int fd)
{
    return isatty(fd) != 0;
}

// select() and not poll(), which macOS does not serve for terminals.
bool byte_arrived(int fd)
{
    if (fd >= FD_SETSIZE) {
        return false;
    }
    for (;;) {
        fd_set readable = set_of_one(fd);
        timeval no_wait{0, 0};
        const int ready = select(fd + 1, &readable, nullptr, nullptr, &no_wait);
        if (ready >= 0 || errno != EINTR) {
            return ready > 0 && is_in(fd, readable);
        }
    }
}

long read_standard_input(int fd, char* into, std::size_t capacity)
{
    return static_cast<long>(read(fd, into, capacity));
}
