#include "program_runs.h"

#include "case_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string screen_with_result(const std::string& depth_text)
{
    return "Gravierstichel Eintauchtiefen-Berechnung\n\n"
           "Bitte Gewollte Gravurbreite in 'mm' eingeben: "
           "\nBitte Spitzenwinkel in 'Grad' eingeben: "
           "\n\nEintauchtiefe in 'mm' : " +
        depth_text;
}

struct dialogue_case {
    const char* name;
    std::string input;
    std::string depth_text;
};

void PrintTo(const dialogue_case& c, std::ostream* out)
{
    *out << c.name;
}

class piped_dialogue : public testing::TestWithParam<dialogue_case> {};

// Standard input stays open: each run must end on what it was given, without
// waiting for more than a complete line.
TEST_P(piped_dialogue, writes_the_exact_texts_and_ends_without_a_terminal)
{
    const dialogue_case& c = GetParam();
    const run_without_terminal_result run = run_without_terminal(c.input, input_end::left_open);
    ASSERT_TRUE(run.end.finished) << "the program did not end; it wrote: " << run.output;
    EXPECT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.exit_status, 0);
    EXPECT_EQ(run.output, screen_with_result(c.depth_text));
}

INSTANTIATE_TEST_SUITE_P(dialogue, piped_dialogue,
                         testing::Values(dialogue_case{"two_lines", "2\n90\n", "1.00"},
                                         dialogue_case{"one_line_answers_both_prompts", "10 90\n", "5.00"},
                                         dialogue_case{"blank_lines_are_passed_over", "\n\n100\n\n30\n", "186.70"},
                                         dialogue_case{"beyond_the_pole", "1\n360\n", "-313.94"},
                                         dialogue_case{"straight_angle", "10\n180\n", "0.00"},
                                         dialogue_case{
                                             "just_past_the_pole_rounds_to_minus_zero", "1\n180.1\n", "-0.00"},
                                         dialogue_case{"zero_angle", "2\n0\n", "inf"},
                                         dialogue_case{"angle_with_unit_after_it", "2\n90 Grad\n", "1.00"},
                                         dialogue_case{"comma_fails_the_angle", "2,5\n", "nan"},
                                         dialogue_case{"word_fails_both", "Breite\n", "nan"}),
                         by_case_name());

TEST(piped_dialogue, closed_input_still_gives_a_result_line)
{
    const run_without_terminal_result run = run_without_terminal("", input_end::closed);
    ASSERT_TRUE(run.end.finished);
    EXPECT_EQ(run.end.exit_status, 0);
    EXPECT_EQ(run.output, screen_with_result("nan"));
}

TEST(piped_dialogue, input_without_final_line_break_ends_at_end_of_input)
{
    const run_without_terminal_result run = run_without_terminal("5 20", input_end::closed);
    ASSERT_TRUE(run.end.finished);
    EXPECT_EQ(run.end.exit_status, 0);
    EXPECT_EQ(run.output, screen_with_result("14.19"));
}

} // namespace
