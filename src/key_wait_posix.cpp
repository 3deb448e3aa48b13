#include "key_sequence_posix.h"
#include "key_wait.h"
#include "terminal_mode_posix.h"

#include <csignal>
#include <unistd.h>

namespace {

bool ignored(int signal_number)
{
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// A shell without job control starts a command with `&` (in a script, or in
// a subshell at the prompt) with SIGINT and SIGQUIT ignored and standard
// input away from the terminal, so that it leaves the terminal to whatever
// runs in the foreground.  Its shell may end at any moment and take the
// terminal back, reading its mode that very instant: a key mode set now
// would become the shell's own.  A caller that ignores both signals and
// leaves standard input on the terminal gets the wait, since someone types
// the answers there.
bool started_to_leave_the_terminal_alone()
{
    return ignored(SIGINT) && ignored(SIGQUIT) && isatty(0) == 0;
}

} // namespace

void wait_for_key()
{
    if (started_to_leave_the_terminal_alone()) {
        return;
    }
    const int fd = open_terminal_for_keys();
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
