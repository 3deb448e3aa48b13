#include "key_sequence_posix.h"
#include "key_wait.h"
#include "terminal_mode_posix.h"

#include <fcntl.h>
#include <unistd.h>

void wait_for_key()
{
    // The terminal itself, not standard input, so that the wait also holds
    // when standard input is redirected.  Non-blocking, so that no read can
    // sit waiting once the terminal has gone to another process group.
    const int fd = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return;
    }
    const key_mode_state mode = enter_key_mode(fd);
    if (mode.entered) {
        while (consume_key(fd) == key_read::foreground_lost) {
            if (!take_the_terminal_again_once_ours(fd)) {
                break;
            }
        }
        leave_key_mode(mode);
    }
    close(fd);
}
