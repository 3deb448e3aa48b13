#include "case_names.h"
#include "program_runs.h"
#include "utf8_path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct dialogue_case {
    std::string name;
    std::string input;
    input_end after_input;
    std::string depth_text;
};

void PrintTo(const dialogue_case& c, std::ostream* out)
{
    *out << c.name;
}

// \n and \r in the table stand for line feed and carriage return.
std::string with_line_breaks(std::string text)
{
    std::string unescaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
            unescaped += text[i + 1] == 'n' ? '\n' : '\r';
            ++i;
        } else {
            unescaped += text[i];
        }
    }
    return unescaped;
}

std::vector<dialogue_case> load_cases()
{
    std::vector<dialogue_case> cases;
    std::ifstream file(path_from_utf8(DIALOGUE_CASES_PATH));
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        std::istringstream columns(line);
        std::string name;
        std::string input;
        std::string end;
        std::string depth;
        std::getline(columns, name, '\t');
        std::getline(columns, input, '\t');
        std::getline(columns, end, '\t');
        std::getline(columns, depth, '\t');
        cases.push_back(
            {name, with_line_breaks(input), end == "closed" ? input_end::closed : input_end::left_open, depth});
    }
    return cases;
}

// A Windows program writes each line break to a file or pipe as CR LF.
std::string as_written(const std::string& text)
{
#ifdef _WIN32
    std::string written;
    for (const char c : text) {
        written += c == '\n' ? "\r\n" : std::string(1, c);
    }
    return written;
#else
    return text;
#endif
}

std::string screen_with_result(const std::string& depth_text)
{
    return as_written("Gravierstichel Eintauchtiefen-Berechnung\n\n"
                      "Bitte Gewollte Gravurbreite in 'mm' eingeben: "
                      "\nBitte Spitzenwinkel in 'Grad' eingeben: "
                      "\n\nEintauchtiefe in 'mm' : " +
                      depth_text);
}

class piped_dialogue : public testing::TestWithParam<dialogue_case> {};

// Where standard input stays open, the run must end on what it was given,
// without waiting for more than a complete line.
TEST_P(piped_dialogue, writes_the_exact_texts_and_ends_without_a_terminal)
{
    const dialogue_case& c = GetParam();
    const run_without_terminal_result run = run_without_terminal(c.input, c.after_input);
    ASSERT_TRUE(run.end.finished) << "the program did not end; it wrote: " << run.output;
    EXPECT_TRUE(run.end.exited);
    EXPECT_EQ(run.end.exit_status, 0);
    EXPECT_EQ(run.output, screen_with_result(c.depth_text));
#ifndef _WIN32
    // Under wine, standard error carries wine's own diagnostics.
    EXPECT_EQ(run.errors, "");
#endif
}

INSTANTIATE_TEST_SUITE_P(dialogue, piped_dialogue, testing::ValuesIn(load_cases()), by_case_name());

} // namespace
