#pragma once

// The program on a pseudo-terminal that the test owns, as a person at a
// terminal would start it.

#include "program_runs.h"

#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

// Who starts the program.  Always a session leader that stays alive until
// the test has looked at the terminal, since macOS and the BSDs revoke a
// terminal once its session leader has ended.  Either a leader without job
// control, which starts the program in its own process group: an orphaned
// group (every parent in it or outside the session), which the kernel
// refuses to stop.  Or a stand-in for a job-control shell, which starts it as
// a job in the foreground or in the background (`eintauchtiefe < answers &`).
enum class started_by { leader_without_job_control, shell_in_foreground, shell_in_background };

// How the program is started on the pseudo-terminal.
struct session_start {
    // Standard input from this file instead of the terminal.
    const char* standard_input_file = nullptr;
    // Standard input closed (`eintauchtiefe <&-`).
    bool standard_input_closed = false;
    // A signal the program inherits as ignored, as under nohup; a shell
    // stand-in passes it on to its job.
    int ignored_signal = 0;
    started_by starter = started_by::leader_without_job_control;
    // Every descriptor below FD_SETSIZE taken when the program starts, with
    // the limit raised, so that it opens the terminal as FD_SETSIZE.
    bool descriptors_below_fd_setsize_taken = false;
    // The first process of a PID namespace of its own (`unshare --pid
    // --fork`), as in a container; needs root.
    bool first_process_of_a_pid_namespace = false;
};

// Whether the limit on open descriptors can be raised past FD_SETSIZE here.
bool can_take_every_descriptor_below_fd_setsize();
// Whether this machine lets the tests make a PID namespace.
bool can_make_a_pid_namespace();

// The program with a pseudo-terminal as its controlling terminal and, unless
// a file is given for it, as its standard input too.  The test keeps the
// terminal side open, so it can look at the terminal's mode and at what is
// left unread after the program has ended.
class terminal_session {
public:
    explicit terminal_session(session_start start = {});
    ~terminal_session();
    terminal_session(const terminal_session&) = delete;
    terminal_session& operator=(const terminal_session&) = delete;

    // Reads what the program and the terminal's echo show until the screen
    // ends with `text`; false when it does not within the patience.
    bool wait_for_screen_ending(std::string_view text);
    // True when nothing more appears on the screen for this long.
    bool screen_stays_quiet(milliseconds period);
    const std::string& screen() const { return screen_; }

    // Waits until the program has switched the terminal for the key wait.
    bool wait_for_key_mode();
    void type(std::string_view keys);
    // Waits until the program has read everything typed so far.
    bool wait_until_typing_is_read();
    void send_signal(int signal_number);
    process_end wait_for_end(milliseconds timeout = patience);

    // With a shell stand-in: waits until the program has stopped and the
    // shell has taken the terminal back, as `fg` and a shell prompt need.
    bool wait_for_stop();
    // With a shell stand-in: `fg`, the job gets the terminal and SIGCONT.
    void continue_in_foreground();
    // With a shell stand-in: `bg`, the job gets SIGCONT and the shell keeps
    // the terminal.
    void continue_in_background();

    termios mode() const;
    // Sets the mode from outside, as a shell does with the terminal it has.
    void set_mode(const termios& mode);
    const termios& mode_at_start() const { return mode_at_start_; }
    // Whatever is still in the terminal's input queue, for the shell to read.
    std::string unread_input();
    // What the program's descriptor `fd` is open on, where /proc tells.
    std::string program_descriptor(int fd) const;

private:
    int controller_ = -1;
    int terminal_ = -1;
    // The session leader, the program that is its job, and the pipes on which
    // the leader reports and takes commands.
    pid_t leader_ = -1;
    pid_t program_ = -1;
    int reports_ = -1;
    int commands_ = -1;
    // Whether the leader has reported the program's end.
    bool ended_ = false;
    termios mode_at_start_{};
    std::string screen_;
};

bool same_mode(const termios& a, const termios& b);

// How code run on a terminal of its own ended, and whether it left the
// terminal in the mode it found it in.
struct own_terminal_end {
    process_end end;
    bool mode_as_before;
};

// How `body` is run: in its leader's orphaned process group, or as a job in
// the foreground of a shell stand-in that brings it back with `fg` at once
// after each stop.
enum class as_job { in_an_orphaned_group, continued_at_once_after_each_stop };

// Runs `body` in a child process whose controlling terminal is a new
// pseudo-terminal, with the child in its foreground; `body` gets the
// terminal's descriptor and returns the child's exit status.  `typed` is
// typed at the terminal as the child starts.  For tests of the terminal code
// itself, below the whole program.
own_terminal_end run_on_a_terminal_of_its_own(const std::function<int(int terminal)>& body,
                                              as_job job = as_job::in_an_orphaned_group, std::string_view typed = {});

// What a shell met after a script that it ran in the foreground had started
// the program without job control, given it its answers on a pipe and ended
// (`sh -c 'eintauchtiefe < answers & sleep 2'`): the shell took the terminal
// back without stopping the program, and a line was typed for the shell.
struct left_behind_by_a_script {
    // The program was in its key wait when the script ended.
    bool in_key_wait_when_the_script_ended;
    // The program ended by itself; its parent is gone, so its exit status is
    // not there to be seen.
    bool program_ended;
    // What the shell read of the line, once the program had ended.
    std::string line_read_by_the_shell;
    // The terminal's mode then, against the one from before the start.
    bool mode_as_before;
};

left_behind_by_a_script run_left_behind_by_a_script(std::string_view answers, std::string_view typed_line);
