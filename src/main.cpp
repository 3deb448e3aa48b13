// Gravierstichel Eintauchtiefen-Berechnung: asks for the wanted engraving width
// and the graver's tip angle, shows how deep the graver must plunge, and keeps
// the answer on the screen until a key is pressed.

#include "key_wait.h"
#include "number_input.h"
#include "plunge_depth.h"
#include "result_text.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The title and the first prompt appear together, so they go out together.
constexpr std::string_view title_and_width_prompt = "Gravierstichel Eintauchtiefen-Berechnung\n\n"
                                                    "Bitte Gewollte Gravurbreite in 'mm' eingeben: ";
constexpr std::string_view angle_prompt = "\nBitte Spitzenwinkel in 'Grad' eingeben: ";
constexpr std::string_view result_label = "\n\nEintauchtiefe in 'mm' : ";

constexpr int standard_input = 0;
constexpr int standard_output = 1;

// Written straight to the descriptor, unbuffered, so every text is visible
// before the program waits, on a terminal and in a pipe alike.  A failed
// write is not reported: there is nobody left to tell.
void write_text(std::string_view text)
{
    while (!text.empty()) {
#ifdef _WIN32
        const long written = _write(standard_output, text.data(), static_cast<unsigned>(text.size()));
#else
        const long written = static_cast<long>(write(standard_output, text.data(), text.size()));
#endif
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The label and the depth as one text: "\n\nEintauchtiefe in 'mm' : %3.2lf".
void write_result(double plunge_depth_mm)
{
    const two_decimals_text depth = format_two_decimals(plunge_depth_mm);
    char line[result_label.size() + sizeof depth.chars];
    std::memcpy(line, result_label.data(), result_label.size());
    std::memcpy(line + result_label.size(), depth.chars, depth.length);
    write_text({line, result_label.size() + depth.length});
}

// A read that finds no number gives NaN, so that it can never show up as a
// plausible depth.
double read_quantity(input_stream& input)
{
    return read_number(input).value_or(std::numeric_limits<double>::quiet_NaN());
}

} // namespace

int main()
{
    input_stream input = make_input_stream(standard_input);

    write_text(title_and_width_prompt);
    const double engraving_width_mm = read_quantity(input);
    write_text(angle_prompt);
    const double tip_angle_deg = read_quantity(input);
    skip_rest_of_arrived_line(input);

    const double plunge_depth_mm = compute_plunge_depth(engraving_width_mm, tip_angle_deg);
    write_result(plunge_depth_mm);

    wait_for_key();
    return 0;
}
