// Kernels shared by the loop, arc and filament-arc elements: the filament
// loop, the filament arc formula, and the thick ring sector integrated over
// the azimuth. Internal to src/source/coil.
#pragma once

// One point in the cylindrical frame of a circle of radius R about the z
// axis, turned so that the point lies at azimuth 0 (rho >= 0).
struct _CIRCLE_POINT {
  double rho, Z, R;
  double d2, D2, m, m1, S2;  // (R - rho)^2 + Z^2, (R + rho)^2 + Z^2, 4 R rho / D2, d2 / D2
};
void set_circle_point(double rho, double Z, double R, _CIRCLE_POINT* p);

// Components in the point-aligned frame: radial, azimuthal and axial.
struct _CIRCLE_FIELD {
  double a_rad, a_az, b_rad, b_az, b_z;
};

// Filament loop of current I: psi_A = rho A_az, B_rad, B_z.
void filament_loop(const _CIRCLE_POINT& p, double current, double* psi_a, double* b_rad,
                   double* b_z);

// Adds the field of a filament arc from relative azimuth a to b (a < b),
// in units of 1e-7 I, times scale; doubled adds the mirror arc [-b, -a] as
// well (only the even components).
void add_filament_arc(const _CIRCLE_POINT& p, double a, double b, double scale, bool doubled,
                      _CIRCLE_FIELD* out);

// A ring sector of radii [r_in, r_out] and heights [-h/2, h/2] about the
// circle's plane, seen from a point at (rho, Z).
struct _RING_SECTION {
  double rho, Z, r_in, r_out, z_lo, z_hi;
  bool want_a;
};

// Adds the integral over relative azimuth [a, b] of the section integrand
// (units: 1e-7 I / area times the result give A and B), times scale; the
// mirror range [-b, -a] too when doubled (even components only).
void add_section_integral(const _RING_SECTION& s, double a, double b, double scale, bool doubled,
                          _CIRCLE_FIELD* out);
