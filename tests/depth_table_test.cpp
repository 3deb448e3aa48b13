#include "plunge_depth.h"
#include "result_text.h"
#include "utf8_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The tables of plunge depths that the manual page, the README and the
// Windows readme show; each must say what the program itself shows.
struct documented_table {
    const char* name;
    const char* path;
};

void PrintTo(const documented_table& c, std::ostream* out)
{
    *out << c.name;
}

// The words of a line, with the bars of a Markdown table as blanks.
std::vector<std::string> words_of(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    for (const char c : line + ' ') {
        if (c == ' ' || c == '\t' || c == '|') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

std::optional<double> number_in(const std::string& word)
{
    char* end = nullptr;
    const double value = std::strtod(word.c_str(), &end);
    if (word.empty() || end != word.c_str() + word.size()) {
        return std::nullopt;
    }
    return value;
}

// "30°", or "30\(de" in roff.
std::optional<double> angle_in(const std::string& word)
{
    for (const std::string degree : {"°", "\\(de"}) {
        if (word.size() > degree.size() && word.ends_with(degree)) {
            return number_in(word.substr(0, word.size() - degree.size()));
        }
    }
    return std::nullopt;
}

struct depth_row {
    double width_mm;
    std::vector<std::string> depths;
};

struct depth_table {
    std::vector<double> angles_deg;
    std::vector<depth_row> rows;
};

// The header is the first line that says "mm" and gives two angles or more
// (degrees, whatever the language); the rows follow it,
// each a width and one depth for every angle.  A line of dashes (Markdown)
// is passed over.
depth_table table_in(std::ifstream& file)
{
    depth_table table;
    for (std::string line; std::getline(file, line);) {
        const std::vector<std::string> words = words_of(line);
        if (table.angles_deg.empty()) {
            for (const std::string& word : words) {
                if (const std::optional<double> angle = angle_in(word)) {
                    table.angles_deg.push_back(*angle);
                }
            }
            if (table.angles_deg.size() < 2 || line.find("mm") == std::string::npos) {
                table.angles_deg.clear();
            }
            continue;
        }
        if (line.find("---") != std::string::npos && table.rows.empty()) {
            continue;
        }
        const std::optional<double> width_mm = words.empty() ? std::nullopt : number_in(words[0]);
        if (!width_mm || words.size() != table.angles_deg.size() + 1) {
            break;
        }
        table.rows.push_back({*width_mm, {words.begin() + 1, words.end()}});
    }
    return table;
}

class depth_table_in : public testing::TestWithParam<documented_table> {};

TEST_P(depth_table_in, shows_what_the_program_computes)
{
    std::ifstream file(path_from_utf8(GetParam().path));
    ASSERT_TRUE(file.is_open()) << GetParam().path;
    const depth_table table = table_in(file);
    ASSERT_GE(table.angles_deg.size(), 2U) << "no table of depths";
    ASSERT_GE(table.rows.size(), 2U) << "no rows below the table's header";
    for (const depth_row& row : table.rows) {
        for (std::size_t i = 0; i < table.angles_deg.size(); ++i) {
            const double angle_deg = table.angles_deg[i];
            EXPECT_EQ(row.depths[i], format_two_decimals(compute_plunge_depth(row.width_mm, angle_deg)).view())
                << row.width_mm << " mm at " << angle_deg << " degrees";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(documentation, depth_table_in,
                         testing::Values(documented_table{"manual_page", MANUAL_PAGE_PATH},
                                         documented_table{"readme", README_PATH},
                                         documented_table{"windows_readme", WINDOWS_README_PATH}),
                         [](const testing::TestParamInfo<documented_table>& row) { return row.param.name; });

} // namespace
