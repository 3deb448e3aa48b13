#pragma once

// fd_set's macros, each in a function of its own: the C library's checks of
// their argument (_FORTIFY_SOURCE) make each a branchy expression.

#include <sys/select.h>

inline fd_set set_of_one(int fd)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    return set;
}

inline bool is_in(int fd, const fd_set& set)
{
    return FD_ISSET(fd, &set) != 0;
}
