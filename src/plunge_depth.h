#pragma once

// How deep a V-shaped graver with the given full tip angle must plunge so that
// its groove is engraving_width_mm wide at the surface.  No value is checked:
// a zero angle gives an infinity or a NaN, as IEEE 754 arithmetic does.
double compute_plunge_depth(double engraving_width_mm, double tip_angle_deg);
