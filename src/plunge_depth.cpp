#include "plunge_depth.h"

#include <cmath>

double compute_plunge_depth(double engraving_width_mm, double tip_angle_deg)
{
    const double half_width_mm = engraving_width_mm / 2.0;
    // Evaluated step by step with 3.14 for pi, because the depths engravers
    // already work with were computed exactly this way.
    const double angle_rad = tip_angle_deg / 2.0 / 360.0 * 2.0 * 3.14;
    return half_width_mm / std::tan(angle_rad);
}
