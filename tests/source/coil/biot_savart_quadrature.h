// Reference fields for the coil kernel tests: the Biot-Savart integrals
// A = 1e-7 int J dV / |p - r| and B = 1e-7 int J x (p - r) / |p - r|^3 dV
// summed by composite Gauss-Legendre rules, with no use of the kernels.
#pragma once

#include <array>
#include <functional>

using Vec3 = std::array<double, 3>;

struct Field {
  Vec3 a, b;
};

// A current path r(t), t in [t0, t1], with tangent dr/dt, current I.
Field filament_quadrature(const std::function<Vec3(double)>& r,
                          const std::function<Vec3(double)>& dr, double t0, double t1,
                          double current, const Vec3& p, int panels);

// A bar from s to e with half-width vectors w1, w2 normal to its axis.
Field bar_quadrature(const Vec3& s, const Vec3& e, const Vec3& w1, const Vec3& w2, double current,
                     const Vec3& p, int section_panels, int length_panels);

// A thick arc in the plane z = 0 about the origin, radii R -+ radial_w/2,
// heights -+ axial_w/2, from phi1 to phi2, current I counterclockwise.
Field arc_quadrature(double R, double radial_w, double axial_w, double phi1, double phi2,
                     double current, const Vec3& p, int section_panels, int arc_panels);
