#include "standard_input.h"

#include <unistd.h>

void prepare_standard_input(int /*fd*/) {}

long read_standard_input(int fd, char* into, std::size_t capacity)
{
    return static_cast<long>(read(fd, into, capacity));
}
