#pragma once

#include "number_input.h"

#include <string>
#include <unistd.h>

// What the next reader of standard input would get: the bytes the stream has
// buffered but not used, then whatever is still on its descriptor.
inline std::string rest_of(input_stream& input)
{
    std::string rest(input.bytes + input.begin, input.bytes + input.end);
    char chunk[4096];
    for (ssize_t got = 0; (got = read(input.fd, chunk, sizeof chunk)) > 0;) {
        rest.append(chunk, static_cast<std::size_t>(got));
    }
    return rest;
}
