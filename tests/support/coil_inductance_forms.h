// Closed forms of coil inductances in free space, the references of the
// coil-inductance tests.
#pragma once

// The mutual inductance of two coaxial filament loops of radii a and b, a
// distance d apart: mu0 sqrt(a b) ((2 / k - k) K(k) - 2 E(k) / k),
// k^2 = 4 a b / ((a + b)^2 + d^2).
double coaxial_mutual_inductance(double a, double b, double d);

// The self-inductance of a ring of rectangular section w x h about radius R
// with the current spread evenly over the section.
double ring_self_inductance(double R, double w, double h);

// The mutual inductance of two parallel filaments of length l side by side
// a distance d apart (their ends level): mu0 / (2 pi) (l asinh(l / d) -
// sqrt(l^2 + d^2) + d).
double parallel_filaments_mutual_inductance(double l, double d);
