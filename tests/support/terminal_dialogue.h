#pragma once

// The dialogue as a terminal shows it (line breaks as CR LF, the typing
// echoed), and the steps every test of the key wait begins and ends with.

#include "terminal_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline const std::string title_and_width_prompt = "Gravierstichel Eintauchtiefen-Berechnung\r\n\r\n"
                                                  "Bitte Gewollte Gravurbreite in 'mm' eingeben: ";
inline const std::string angle_prompt = "\r\nBitte Spitzenwinkel in 'Grad' eingeben: ";
inline const std::string result_for_2_and_90 = "\r\n\r\nEintauchtiefe in 'mm' : 1.00";

// Types 2 and 90 at the prompts, as a person would, and waits for the key wait.
inline void answer_both_prompts(terminal_session& session)
{
    ASSERT_TRUE(session.wait_for_screen_ending(title_and_width_prompt)) << session.screen();
    session.type("2\r");
    ASSERT_TRUE(session.wait_for_screen_ending(angle_prompt)) << session.screen();
    session.type("90\r");
    ASSERT_TRUE(session.wait_for_screen_ending(result_for_2_and_90)) << session.screen();
    ASSERT_TRUE(session.wait_for_key_mode());
}

// The program ended by itself with status 0 and left the terminal as it found it.
inline void expect_clean_end(terminal_session& session)
{
    const process_end end = session.wait_for_end();
    ASSERT_TRUE(end.finished) << "the program is still waiting";
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.exit_status, 0);
    EXPECT_TRUE(same_mode(session.mode(), session.mode_at_start())) << "the terminal was left switched";
}

// Answers in a file of their own, for standard input redirected from it.
class answers_file {
public:
    explicit answers_file(const std::string& text)
    {
        const int fd = mkstemp(path_);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    ~answers_file() { (void)std::remove(path_); }
    answers_file(const answers_file&) = delete;
    answers_file& operator=(const answers_file&) = delete;

    const char* path() const { return path_; }

private:
    char path_[32] = "/tmp/eintauchtiefe-input-XXXXXX";
};
