// The number reader and the result text against the C library's strtod and
// snprintf, for the record; the whole program's cost is measured by bench/run.

#include "number_input.h"
#include "result_text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view typed_numbers[] = {"2\n", "90\n", "186.70165387405441\n", "1.5e-3\n"};

// The input is already buffered and marked as ended, so no system call is
// timed, only the reading itself.
input_stream buffered(std::string_view text)
{
    input_stream input = make_input_stream(-1);
    std::memcpy(input.bytes, text.data(), text.size());
    input.end = text.size();
    input.exhausted = true;
    return input;
}

void read_number_from_buffer(benchmark::State& state)
{
    const std::string_view text = typed_numbers[state.range(0)];
    for (auto _ : state) {
        input_stream input = buffered(text);
        benchmark::DoNotOptimize(read_number(input));
    }
}
BENCHMARK(read_number_from_buffer)->DenseRange(0, std::size(typed_numbers) - 1);

void strtod_from_buffer(benchmark::State& state)
{
    const std::string_view text = typed_numbers[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::strtod(text.data(), nullptr));
    }
}
BENCHMARK(strtod_from_buffer)->DenseRange(0, std::size(typed_numbers) - 1);

constexpr double depths_mm[] = {1.000796644031489, 186.70165387405441, 0.125, -313.94119879345664, 1e300};

void format_two_decimals_of_depth(benchmark::State& state)
{
    const double depth_mm = depths_mm[state.range(0)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_two_decimals(depth_mm));
    }
}
BENCHMARK(format_two_decimals_of_depth)->DenseRange(0, std::size(depths_mm) - 1);

void snprintf_of_depth(benchmark::State& state)
{
    const double depth_mm = depths_mm[state.range(0)];
    char text[400];
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%3.2lf", depth_mm));
    }
}
BENCHMARK(snprintf_of_depth)->DenseRange(0, std::size(depths_mm) - 1);

} // namespace
