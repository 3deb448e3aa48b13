// Compiled with select and poll renamed, as the key reader is in its test,
// so that these definitions take whatever names the system's headers give
// the reader's calls (macOS gives select a variant of its own on Intel).
// They hand each call to the test.

#include <poll.h>
#include <sys/select.h>

int select_seen_by_test_hook(int count, fd_set* read_set, fd_set* write_set, fd_set* error_set, timeval* wait);
int poll_seen_by_test_hook(pollfd* descriptors, nfds_t count, int wait_ms);

extern "C" int select(int count, fd_set* read_set, fd_set* write_set, fd_set* error_set, timeval* wait)
{
    return select_seen_by_test_hook(count, read_set, write_set, error_set, wait);
}

extern "C" int poll(pollfd* descriptors, nfds_t count, int wait_ms)
{
    return poll_seen_by_test_hook(descriptors, count, wait_ms);
}
