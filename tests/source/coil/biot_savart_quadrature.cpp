// Composite 5-point Gauss-Legendre sums of the Biot-Savart integrals.
#include "source/coil/biot_savart_quadrature.h"

#include <cmath>

namespace {
// Sums the vector potential and flux density of a current directly from the Biot-Savart integrals.
// composite supplies nodes and weights to a callback; the filament uses it once, while the bar and
// the arc nest it three deep, over two section directions and the current's own. The innermost
// callback turns the parameters into a source point, scales the weights where a volume factor is
// due and lets add_element accumulate into one Field that starts at zero.
const double gl_x[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                        0.9061798459386640};
// They sum to 2, the length of [-1, 1], which the factor 0.5 * h in composite rescales to a panel.
const double gl_w[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889,
                        0.4786286704993665, 0.2369268850561891};

// Calls f(t, w) at the composite nodes of [a, b].
template <typename F>
void composite(double a, double b, int panels, F f) {
  const double h = (b - a) / panels;
  for (int k = 0; k < panels; ++k)
    for (int i = 0; i < 5; ++i) f(a + h * (k + 0.5 + 0.5 * gl_x[i]), 0.5 * h * gl_w[i]);
}

// Adds the contribution of a current element J dV (vector j, weight w) at r.
void add_element(const Vec3& j, const Vec3& r, const Vec3& p, double w, Field* f) {
  // Points from source to field point; p must not coincide with a node, since this length is
  // divided by.
  const Vec3 d = {p[0] - r[0], p[1] - r[1], p[2] - r[2]};
  const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const double len = std::sqrt(len2);
  const double inv = 1e-7 * w / len, inv3 = inv / len2;
  for (int k = 0; k < 3; ++k) f->a[k] += inv * j[k];
  f->b[0] += inv3 * (j[1] * d[2] - j[2] * d[1]);
  f->b[1] += inv3 * (j[2] * d[0] - j[0] * d[2]);
  f->b[2] += inv3 * (j[0] * d[1] - j[1] * d[0]);
}
}  // namespace

Field filament_quadrature(const std::function<Vec3(double)>& r,
                          const std::function<Vec3(double)>& dr, double t0, double t1,
                          double current, const Vec3& p, int panels) {
  Field f{{0, 0, 0}, {0, 0, 0}};
  composite(t0, t1, panels, [&](double t, double w) {
    const Vec3 d = dr(t);
    add_element({current * d[0], current * d[1], current * d[2]}, r(t), p, w, &f);
  });
  return f;
}

Field bar_quadrature(const Vec3& s, const Vec3& e, const Vec3& w1, const Vec3& w2, double current,
                     const Vec3& p, int section_panels, int length_panels) {
  Field f{{0, 0, 0}, {0, 0, 0}};
  const Vec3 axis = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
  const double L = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  const double a = std::sqrt(w1[0] * w1[0] + w1[1] * w1[1] + w1[2] * w1[2]);
  const double b = std::sqrt(w2[0] * w2[0] + w2[1] * w2[1] + w2[2] * w2[2]);
  // a and b are half-widths, so the section is 2a x 2b: 0.01 and 0.02 give an area of 0.0008.
  const double j = current / (4 * a * b);
  const Vec3 J = {j * axis[0] / L, j * axis[1] / L, j * axis[2] / L};
  composite(-1, 1, section_panels, [&](double u, double wu) {
    composite(-1, 1, section_panels, [&](double v, double wv) {
      composite(0, 1, length_panels, [&](double t, double wt) {
        Vec3 r;
        for (int k = 0; k < 3; ++k) r[k] = s[k] + t * axis[k] + u * w1[k] + v * w2[k];
        // The weights sum to 2 * 2 * 1 = 4, so the factor a * b * L brings the total to the bar's
        // volume 4abL.
        add_element(J, r, p, wu * wv * wt * a * b * L, &f);
      });
    });
  });
  return f;
}

Field arc_quadrature(double R, double radial_w, double axial_w, double phi1, double phi2,
                     double current, const Vec3& p, int section_panels, int arc_panels) {
  Field f{{0, 0, 0}, {0, 0, 0}};
  // radial_w and axial_w are full widths, unlike the bar's.
  const double j = current / (radial_w * axial_w);
  composite(R - radial_w / 2, R + radial_w / 2, section_panels, [&](double r, double wr) {
    composite(-axial_w / 2, axial_w / 2, section_panels, [&](double z, double wz) {
      composite(phi1, phi2, arc_panels, [&](double phi, double wp) {
        const double c = std::cos(phi), s = std::sin(phi);
        // The last r is the cylindrical volume factor, dV = r dr dz dphi.
        add_element({-j * s, j * c, 0.0}, {r * c, r * s, z}, p, wr * wz * wp * r, &f);
      });
    });
  });
  return f;
}
