#include "plunge_depth.h"
#include "result_text.h"
#include "utf8_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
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

// A passage of the documentation, from its heading to the next one, and
// what it must say of the program.
struct documented_passage {
    const char* name;
    const char* path;
    const char* heading;
    const char* next_heading;
    // What the passage must say, each as the program writes or reads it, or
    // as the document writes a number in its prose.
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

double shown(double width_mm, double angle_deg)
{
    return std::stod(depth_text(width_mm, angle_deg));
}

// A number in the prose of a German document, with a decimal comma.
std::string german(double value, int decimals)
{
    std::string text = std::string(format_two_decimals(value).view());
    if (decimals != 2) {
        char buffer[32];
        (void)std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
        text = buffer;
    }
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

double exact_depth(double width_mm, double angle_deg)
{
    return width_mm / 2 / std::tan(angle_deg / 2 * std::numbers::pi / 180);
}

// A 30-degree graver with a tip 0.2 mm wide, for a line 0.5 mm wide: the
// width to type, the depth for it, the depth shown for the whole width, how
// much deeper that is, and how wide the line comes out when cut that deep.
constexpr double flat_graver_deg = 30;
constexpr double flat_tip_mm = 0.2;
constexpr double flat_line_mm = 0.5;
constexpr double sharp_graver_deg = 60;

double typed_for_flat_tip_mm()
{
    return flat_line_mm - flat_tip_mm;
}

double percent_deeper_for_the_whole_width()
{
    return std::floor((shown(flat_line_mm, flat_graver_deg) / shown(typed_for_flat_tip_mm(), flat_graver_deg) - 1) *
                      100);
}

double line_cut_at_the_whole_width_mm()
{
    const double cut_mm =
        flat_tip_mm + 2 * shown(flat_line_mm, flat_graver_deg) * std::tan(flat_graver_deg / 2 * std::numbers::pi / 180);
    return std::round(cut_mm * 100) / 100;
}

// Where the width is first explained: b, and b - s for a flat tip, before
// any example.
documented_passage width_rule_passage(const char* name, const char* path, const char* heading, const char* next_heading,
                                      const char* b_minus_s)
{
    return {name, path, heading, next_heading, {b_minus_s}, {flat_graver_deg, flat_tip_mm, sharp_graver_deg, 0, 2}};
}

// The first worked example, with a flat-tip graver, then the sharp one.
documented_passage worked_example_passage(const char* name, const char* path, const char* heading,
                                          const char* next_heading)
{
    return {name,
            path,
            heading,
            next_heading,
            {"0.3",
             depth_text(typed_for_flat_tip_mm(), flat_graver_deg),
             depth_text(flat_line_mm, flat_graver_deg),
             std::to_string(static_cast<int>(percent_deeper_for_the_whole_width())) + " %"},
            {flat_graver_deg,
             flat_tip_mm,
             flat_line_mm,
             typed_for_flat_tip_mm(),
             shown(typed_for_flat_tip_mm(), flat_graver_deg),
             shown(flat_line_mm, flat_graver_deg),
             percent_deeper_for_the_whole_width(),
             line_cut_at_the_whole_width_mm()}};
}

// The flat-tip rule and its example in one paragraph, as the README has it.
documented_passage flat_tip_paragraph(const char* name, const char* path, const char* heading, const char* next_heading)
{
    documented_passage passage = worked_example_passage(name, path, heading, next_heading);
    passage.said.emplace_back("b - s");
    return passage;
}

// At the machine: b only a little wider than s (0.25 mm for the 0.2 mm tip)
// leaves a very small depth; b not wider than s shows 0.00 or less.
documented_passage machine_passage(const char* name, const char* path, const char* heading, const char* next_heading)
{
    constexpr double narrow_line_mm = 0.25;
    const double typed_mm = std::round((narrow_line_mm - flat_tip_mm) * 100) / 100;
    return {name,
            path,
            heading,
            next_heading,
            {german(narrow_line_mm, 2), depth_text(typed_mm, flat_graver_deg), "0.00", "-0.00"},
            {flat_graver_deg, flat_tip_mm, narrow_line_mm, typed_mm, shown(typed_mm, flat_graver_deg), 0}};
}

// The decimal comma: 2,5 at the width prompt leaves the width 2; 22,5 at the
// angle prompt, with the width 1, takes the angle 22.
documented_passage comma_passage(const char* name, const char* path, const char* heading, const char* next_heading)
{
    return {name,
            path,
            heading,
            next_heading,
            {"2,5", "22,5", depth_text(1, 22), depth_text(1, 22.5), "nan"},
            {0.5, 2.5, 2, 22.5, 22, 1, shown(1, 22), shown(1, 22.5), 0}};
}

// The widths and angles of the tables.
constexpr double table_widths_mm[] = {0.1, 0.2, 0.3, 0.5, 1, 2};
constexpr double table_angles_deg[] = {20, 30, 45, 60, 90, 120};

// How far 3.14 for pi moves a depth of the tables at most, rounded up to
// the thousandth.
double largest_difference_from_exact_pi_mm()
{
    double largest_mm = 0;
    for (const double width_mm : table_widths_mm) {
        for (const double angle_deg : table_angles_deg) {
            largest_mm = std::max(
                largest_mm, std::abs(compute_plunge_depth(width_mm, angle_deg) - exact_depth(width_mm, angle_deg)));
        }
    }
    return std::ceil(largest_mm * 1000) / 1000;
}

// The widest width, in hundredths, that still shows 0.00 at 180 degrees.
double widest_zero_at_180_mm()
{
    int hundredths = 0;
    while (depth_text((hundredths + 1) / 100.0, 180) == "0.00") {
        ++hundredths;
    }
    return hundredths / 100.0;
}

// Where the tangent of the angle taken with 3.14 has its pole.
double pole_deg()
{
    return std::round(180 * std::numbers::pi / 3.14 * 100) / 100;
}

// About 0.05 %: how much deeper every depth comes out at small angles.
double percent_deeper_at_small_angles()
{
    return std::round((std::numbers::pi / 3.14 - 1) * 100 * 100) / 100;
}

// How exact: 3.14 for pi, the largest difference over the tables before the
// 100 mm example, 180 degrees and beyond, and what stands for no number.
documented_passage accuracy_passage(const char* name, const char* path, const char* heading, const char* next_heading)
{
    return {name,
            path,
            heading,
            next_heading,
            {"3,14",
             german(percent_deeper_at_small_angles(), 2),
             german(largest_difference_from_exact_pi_mm(), 3),
             depth_text(100, 30),
             german(exact_depth(100, 30), 2),
             german(widest_zero_at_180_mm(), 2),
             german(pole_deg(), 2),
             depth_text(1, 360),
             "nan",
             "inf",
             "-inf",
             "-0.00"},
            {3.14,
             percent_deeper_at_small_angles(),
             largest_difference_from_exact_pi_mm(),
             100,
             30,
             shown(100, 30),
             std::round(exact_depth(100, 30) * 100) / 100,
             180,
             0,
             widest_zero_at_180_mm(),
             pole_deg(),
             -shown(1, 360),
             1,
             360}};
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

// The text a reader sees: in roff, escapes such as \(de and \[u200B] and the
// numbers of layout requests such as .TP 8 go, and \- is a minus.
std::string as_read(std::string passage)
{
    passage = std::regex_replace(passage, std::regex(R"(\\-)"), "-");
    passage = std::regex_replace(passage, std::regex(R"(\\\[[^\]]*\]|\\\(..|\\&)"), "");
    return std::regex_replace(passage, std::regex(R"((^|\n)\.(TP|PP|RS|RE|nf|fi|TS|TE|sp|in)\b[^\n]*)"), "$1");
}

class documented_passage_in : public testing::TestWithParam<documented_passage> {};

TEST_P(documented_passage_in, says_what_the_program_computes)
{
    const documented_passage& c = GetParam();
    std::ifstream file(path_from_utf8(c.path));
    ASSERT_TRUE(file.is_open()) << c.path;
    const std::string passage = as_read(passage_in(file, c.heading, c.next_heading));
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
            << "names " << found->str() << ", which the passage does not give";
    }
}

INSTANTIATE_TEST_SUITE_P(
    documentation, documented_passage_in,
    testing::Values(
        width_rule_passage("manual_page_width_rule", MANUAL_PAGE_PATH, ".SS Welche Breite Sie eingeben", ".SH BEISPIEL",
                           "b - s"),
        worked_example_passage("manual_page_example", MANUAL_PAGE_PATH, ".SH BEISPIEL", ".SH TABELLE"),
        machine_passage("manual_page_at_the_machine", MANUAL_PAGE_PATH, ".SH AN DER MASCHINE", ".SH EINGABE"),
        comma_passage("manual_page_comma", MANUAL_PAGE_PATH, ".SS Komma statt Punkt", ".SS Vertippt"),
        accuracy_passage("manual_page_accuracy", MANUAL_PAGE_PATH, ".SH GENAUIGKEIT", ".SH TASTENDRUCK"),
        width_rule_passage("windows_readme_width_rule", WINDOWS_README_PATH, "Welche Breite Sie eingeben", "Beispiel",
                           "b - s"),
        worked_example_passage("windows_readme_example", WINDOWS_README_PATH, "Beispiel",
                               "Tabelle der Eintauchtiefen in mm"),
        machine_passage("windows_readme_at_the_machine", WINDOWS_README_PATH, "An der Maschine", "Starten"),
        comma_passage("windows_readme_comma", WINDOWS_README_PATH, "Punkt statt Komma", "Genauigkeit"),
        accuracy_passage("windows_readme_accuracy", WINDOWS_README_PATH, "Genauigkeit",
                         "Lizenz: MIT, siehe LICENSE.txt.  Das Programm enthält Teile der"),
        flat_tip_paragraph("readme_width_to_type", README_PATH, "## The width to type", "## Build and run")),
    [](const testing::TestParamInfo<documented_passage>& row) { return row.param.name; });

// The manual page and the Windows readme put the flat tip before their first
// example, so that nobody with a flat-tip graver types the whole width.
TEST(documentation, explains_the_flat_tip_before_the_first_example)
{
    for (const auto& [path, rule, example] :
         {std::tuple{MANUAL_PAGE_PATH, ".SS Welche Breite Sie eingeben", ".SH BEISPIEL"},
          std::tuple{WINDOWS_README_PATH, "Welche Breite Sie eingeben", "Beispiel"},
          std::tuple{README_PATH, "## The width to type", "## Depths"}}) {
        std::ifstream file(path_from_utf8(path));
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t rule_at = text.find(rule);
        EXPECT_NE(rule_at, std::string::npos) << path << " has no " << rule;
        EXPECT_LT(rule_at, text.find(example)) << path << ": the example comes before the width to type";
        EXPECT_EQ(text.find("kleine"), std::string::npos) << path << " plays the flat tip down";
    }
}

// The sentences of a passage, each up to its full stop; a point that is
// not followed by a space (in a number, or a roff request) is no full stop.
std::vector<std::string> sentences_of(const std::string& passage)
{
    std::vector<std::string> sentences;
    const std::regex sentence(R"([^.]*(?:\.(?=\S)[^.]*)*\.?)");
    for (auto found = std::sregex_iterator(passage.begin(), passage.end(), sentence); found != std::sregex_iterator();
         ++found) {
        if (!found->str().empty()) {
            sentences.push_back(found->str());
        }
    }
    return sentences;
}

// The depth as the program shows it, or as the prose writes it.
bool names_depth(const std::string& sentence, const std::string& depth)
{
    std::string with_comma = depth;
    std::replace(with_comma.begin(), with_comma.end(), '.', ',');
    return sentence.find(depth) != std::string::npos || sentence.find(with_comma) != std::string::npos;
}

// The worked example's two depths each in a sentence of its own role: the
// depth to plunge with the plunging, and the depth the whole width would
// show with the would, never the two in one sentence.
TEST(documentation, example_depths_stand_each_in_a_sentence_of_its_own_role)
{
    const std::string plunge = depth_text(typed_for_flat_tip_mm(), flat_graver_deg);
    const std::string whole_width = depth_text(flat_line_mm, flat_graver_deg);
    for (const auto& [path, heading, next_heading, plunging, would] :
         {std::tuple{MANUAL_PAGE_PATH, ".SH BEISPIEL", ".SH TABELLE", "eintauchen", "würde"},
          std::tuple{WINDOWS_README_PATH, "Beispiel", "Tabelle der Eintauchtiefen in mm", "eintauchen", "würde"},
          std::tuple{README_PATH, "## The width to type", "## Build and run", "plunge", "would show"}}) {
        SCOPED_TRACE(path);
        std::ifstream file(path_from_utf8(path));
        const std::vector<std::string> sentences = sentences_of(as_read(passage_in(file, heading, next_heading)));
        bool shown_for_the_whole_width = false;
        for (const std::string& sentence : sentences) {
            const bool names_plunge = names_depth(sentence, plunge);
            const bool names_whole_width = names_depth(sentence, whole_width);
            EXPECT_FALSE(names_plunge && names_whole_width) << "both depths in one sentence: " << sentence;
            EXPECT_TRUE(!names_plunge || sentence.find(plunging) != std::string::npos)
                << plunge << " stands where it is not the depth to plunge: " << sentence;
            shown_for_the_whole_width = shown_for_the_whole_width ||
                (names_whole_width && !names_plunge && sentence.find(would) != std::string::npos);
        }
        EXPECT_TRUE(shown_for_the_whole_width) << "no sentence says that the whole width would show " << whole_width;
    }
}

// Both readmes name one oldest Windows: the README's platform table says
// "7 SP1", LIESMICH.txt "ab Windows 7 mit Service Pack 1".
TEST(documentation, windows_readme_names_the_oldest_windows_of_the_readme)
{
    std::ifstream readme(path_from_utf8(README_PATH));
    const std::string readme_text((std::istreambuf_iterator<char>(readme)), std::istreambuf_iterator<char>());
    std::smatch row;
    ASSERT_TRUE(std::regex_search(readme_text, row, std::regex(R"(\n\| Windows \| (\S+)(?: SP(\d+))? \|)")));
    const std::string oldest =
        "ab Windows " + row[1].str() + (row[2].matched ? " mit Service Pack " + row[2].str() : "");
    std::ifstream windows_readme(path_from_utf8(WINDOWS_README_PATH));
    std::string text((std::istreambuf_iterator<char>(windows_readme)), std::istreambuf_iterator<char>());
    text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    std::vector<std::string> named;
    const std::regex oldest_named(R"(ab Windows \S+(?: mit Service Pack \d+)?)");
    for (auto found = std::sregex_iterator(text.begin(), text.end(), oldest_named); found != std::sregex_iterator();
         ++found) {
        named.push_back(std::regex_replace(found->str(), std::regex(R"([.,;:]$)"), ""));
    }
    EXPECT_EQ(named, std::vector<std::string>{oldest});
}

} // namespace
