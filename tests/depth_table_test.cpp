#include "plunge_depth.h"
#include "result_text.h"
#include "utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <optional>
#include <regex>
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

// A passage of the documentation with a worked example, from its heading to
// the next one, and the numbers that the example must give.
struct documented_passage {
    const char* name;
    const char* path;
    const char* heading;
    const char* next_heading;
    // What the passage must say, each as the program writes or reads it.
    std::vector<std::string> said;
    // Every number the passage may name, whether written with a point or
    // with a comma.
    std::vector<double> numbers;
};

void PrintTo(const documented_passage& c, std::ostream* out)
{
    *out << c.name;
}

std::string depth_text(double width_mm, double angle_deg)
{
    return std::string(format_two_decimals(compute_plunge_depth(width_mm, angle_deg)).view());
}

// A 30-degree graver with a tip 0.2 mm wide, for a line 0.5 mm wide: the
// width to type, the depth for it, the depth shown for the whole width, and
// how wide the line comes out when cut that deep.
constexpr double flat_graver_deg = 30;
constexpr double flat_tip_mm = 0.2;
constexpr double flat_line_mm = 0.5;

documented_passage flat_tip_passage(const char* name, const char* path, const char* heading, const char* next_heading)
{
    const double typed_mm = flat_line_mm - flat_tip_mm;
    const std::string depth_for_whole_width = depth_text(flat_line_mm, flat_graver_deg);
    const double cut_width_mm =
        flat_tip_mm + 2 * std::stod(depth_for_whole_width) * std::tan(flat_graver_deg / 2 * std::numbers::pi / 180);
    return {name,
            path,
            heading,
            next_heading,
            {"0.3", depth_text(typed_mm, flat_graver_deg), depth_for_whole_width, depth_text(0, flat_graver_deg)},
            {flat_graver_deg,
             flat_tip_mm,
             flat_line_mm,
             typed_mm,
             std::stod(depth_text(typed_mm, flat_graver_deg)),
             std::stod(depth_for_whole_width),
             std::round(cut_width_mm * 100) / 100,
             0,
             2}};
}

// The decimal comma: 2,5 at the width prompt leaves the width 2; 22,5 at the
// angle prompt, with the width 1, takes the angle 22.
documented_passage comma_passage(const char* name, const char* path, const char* heading, const char* next_heading)
{
    return {name,
            path,
            heading,
            next_heading,
            {"2,5", "22,5", depth_text(1, 22), depth_text(1, 22.5), "nan", "inf"},
            {0.5, 2.5, 2, 22.5, 22, 1, std::stod(depth_text(1, 22)), std::stod(depth_text(1, 22.5)), 0}};
}

std::string passage_in(std::ifstream& file, const std::string& heading, const std::string& next_heading)
{
    std::string passage;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        if (inside && line == next_heading) {
            return passage;
        }
        if (inside) {
            passage += line + '\n';
        }
        inside = inside || line == heading;
    }
    return inside ? passage : "";
}

class worked_example_in : public testing::TestWithParam<documented_passage> {};

TEST_P(worked_example_in, gives_what_the_program_computes)
{
    const documented_passage& c = GetParam();
    std::ifstream file(path_from_utf8(c.path));
    ASSERT_TRUE(file.is_open()) << c.path;
    const std::string passage = passage_in(file, c.heading, c.next_heading);
    ASSERT_FALSE(passage.empty()) << "no passage from " << c.heading << " to " << c.next_heading;
    for (const std::string& text : c.said) {
        EXPECT_NE(passage.find(text), std::string::npos) << "does not say " << text;
    }
    const std::regex number(R"(\d+(?:[.,]\d+)?)");
    for (auto found = std::sregex_iterator(passage.begin(), passage.end(), number); found != std::sregex_iterator();
         ++found) {
        std::string written = found->str();
        std::replace(written.begin(), written.end(), ',', '.');
        const double value = std::stod(written);
        EXPECT_TRUE(std::any_of(
            c.numbers.begin(), c.numbers.end(), [value](double known) { return std::abs(known - value) < 1e-9; }))
            << "names " << found->str() << ", which the example does not give";
    }
}

INSTANTIATE_TEST_SUITE_P(
    documentation, worked_example_in,
    testing::Values(
        flat_tip_passage("manual_page_flat_tip", MANUAL_PAGE_PATH, ".SS Stichel mit flacher Spitze",
                         ".SS Komma statt Punkt"),
        flat_tip_passage("readme_flat_tip", README_PATH, "### Gravers with a flat tip", "### Numbers"),
        flat_tip_passage("windows_readme_flat_tip", WINDOWS_README_PATH, "Stichel mit flacher Spitze", "Starten"),
        comma_passage("manual_page_comma", MANUAL_PAGE_PATH, ".SS Komma statt Punkt", ".SH GENAUIGKEIT"),
        comma_passage("windows_readme_comma", WINDOWS_README_PATH, "Punkt statt Komma", "Stichel mit flacher Spitze")),
    [](const testing::TestParamInfo<documented_passage>& row) { return row.param.name; });

} // namespace
