#include "plunge_depth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct depth_case {
    double engraving_width_mm;
    double tip_angle_deg;
    double plunge_depth_mm;
};

class finite_depth : public testing::TestWithParam<depth_case> {};

// Exact to the last bit: the literals are the doubles that the step-by-step
// evaluation gives, and folding the angle's constants into one factor
// changes the last bit for a third of all inputs.
TEST_P(finite_depth, matches_the_engravers_table)
{
    const depth_case c = GetParam();
    const double depth_mm = compute_plunge_depth(c.engraving_width_mm, c.tip_angle_deg);
    EXPECT_EQ(depth_mm, c.plunge_depth_mm) << "width " << c.engraving_width_mm << " angle " << c.tip_angle_deg;
}

// With exact pi most of these would differ in the second decimal: the table
// pins the 3.14 that existing depths were computed with.
INSTANTIATE_TEST_SUITE_P(plunge_depth, finite_depth,
                         testing::Values(depth_case{2, 90, 1.000796644031489}, depth_case{100, 30, 186.70165387405441},
                                         depth_case{5, 20, 14.1855440469834}, depth_case{1, 1, 57.323387053254535},
                                         depth_case{10, 180, 0.0039816348161159625}, depth_case{0, 45, 0},
                                         depth_case{-2, 90, -1.000796644031489}, depth_case{2, -90, -1.000796644031489},
                                         depth_case{1, 360, -313.94119879345664},
                                         depth_case{1, 270, -0.4988069343454534},
                                         // Halving a subnormal angle first loses a bit that
                                         // x / 360 * 3.14 would keep.
                                         depth_case{1e-300, 1e-310, 573248407651.3896},
                                         // Near the top of the range: halving the width before
                                         // the division keeps the depth finite.
                                         depth_case{1.5e308, 60, 1.2998347987774796e+308}));

TEST(plunge_depth, zero_tip_angle_divides_by_zero_as_ieee_arithmetic_does)
{
    EXPECT_EQ(compute_plunge_depth(2, 0), std::numeric_limits<double>::infinity());
    EXPECT_EQ(compute_plunge_depth(-2, 0), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(compute_plunge_depth(0, 0)));
}

TEST(plunge_depth, pole_lies_just_beyond_180_degrees)
{
    EXPECT_GT(compute_plunge_depth(1, 180.0), 0);
    EXPECT_LT(compute_plunge_depth(1, 180.1), 0);
}

TEST(plunge_depth, non_finite_inputs_give_nan)
{
    EXPECT_TRUE(std::isnan(compute_plunge_depth(2, std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(compute_plunge_depth(std::numeric_limits<double>::quiet_NaN(), 90)));
    EXPECT_TRUE(std::isnan(compute_plunge_depth(2, std::numeric_limits<double>::quiet_NaN())));
}

} // namespace
