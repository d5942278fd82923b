// The coil element kernels against Biot-Savart quadrature, closed forms,
// Ampere's law and curl A = B, and the switch between thick and filament
// forms.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "source/coil/biot_savart_quadrature.h"
#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_elements.h"
#include "source/coil/coil_field.h"

namespace {

constexpr double DEG = M_PI / 180;

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Divides by |ref|, so ref must not be zero: the quotient would be infinite or NaN and EXPECT_LT
// would fail. Callers therefore test norm(ref) first or use scaled_err where a field vanishes by
// symmetry.
double rel_err(const Vec3& got, const Vec3& ref) {
  return norm({got[0] - ref[0], got[1] - ref[1], got[2] - ref[2]}) / norm(ref);
}

// |got - ref| relative to |ref|, or to scale where ref vanishes by symmetry.
double scaled_err(const Vec3& got, const Vec3& ref, double scale) {
  return norm({got[0] - ref[0], got[1] - ref[1], got[2] - ref[2]}) / std::fmax(norm(ref), scale);
}

Vec3 field_b(const COIL_ELEMENT& e, const Vec3& p) {
  Vec3 r;
  e.B_Field(p.data(), r.data(), nullptr);
  return r;
}
Vec3 field_a(const COIL_ELEMENT& e, const Vec3& p) {
  Vec3 r;
  e.A_Field(p.data(), r.data(), nullptr);
  return r;
}

// curl A by central differences of step h.
Vec3 curl_a(const COIL_ELEMENT& e, const Vec3& p, double h) {
  // One pair of evaluations per axis fills the whole gradient. The truncation error falls with h
  // squared while rounding grows as 1/h, so the caller picks h to suit the field.
  double d[3][3];  // d[i][k] = dA_k/dx_i
  for (int i = 0; i < 3; ++i) {
    Vec3 pp = p, pm = p;
    pp[i] += h;
    pm[i] -= h;
    const Vec3 ap = field_a(e, pp), am = field_a(e, pm);
    for (int k = 0; k < 3; ++k) d[i][k] = (ap[k] - am[k]) / (2 * h);
  }
  return {d[1][2] - d[2][1], d[2][0] - d[0][2], d[0][1] - d[1][0]};
}

// The circulation of B around the rectangle c + u e_u + v e_v, |u| <= hu,
// |v| <= hv, counterclockwise about e_u x e_v.
double circulation(const COIL_ELEMENT& e, const Vec3& c, const Vec3& eu, const Vec3& ev, double hu,
                   double hv) {
  // Midpoint rule with 400 steps a side. Samples sit half a step in from the corners: a side of
  // length 0.01 starts at t = 1.25e-5.
  const int n = 400;
  double sum = 0.0;
  // Adds the integral of B along dir to sum, which is captured by reference. t is used as a
  // length, so dir must be a unit vector.
  auto side = [&](Vec3 from, Vec3 dir, double len) {
    for (int i = 0; i < n; ++i) {
      const double t = (i + 0.5) / n * len;
      const Vec3 p = {from[0] + t * dir[0], from[1] + t * dir[1], from[2] + t * dir[2]};
      const Vec3 b = field_b(e, p);
      sum += (b[0] * dir[0] + b[1] * dir[1] + b[2] * dir[2]) * len / n;
    }
  };
  auto corner = [&](double su, double sv) {
    return Vec3{c[0] + su * hu * eu[0] + sv * hv * ev[0], c[1] + su * hu * eu[1] + sv * hv * ev[1],
                c[2] + su * hu * eu[2] + sv * hv * ev[2]};
  };
  const Vec3 meu = {-eu[0], -eu[1], -eu[2]}, mev = {-ev[0], -ev[1], -ev[2]};
  // The corners follow as (-1,-1), (1,-1), (1,1), (-1,1). The last two sides run along the negated
  // vectors, which closes the path in one sense of rotation.
  side(corner(-1, -1), eu, 2 * hu);
  side(corner(1, -1), ev, 2 * hv);
  side(corner(1, 1), meu, 2 * hu);
  side(corner(-1, 1), mev, 2 * hv);
  return sum;
}

constexpr double MU0 = 4e-7 * M_PI;

// ---- Loops ----

Field loop_reference(double R, double zc, double I, const Vec3& p, int panels) {
  // The second function is the derivative of the point in t, not a unit tangent, so the integral
  // already carries the length element R dt.
  return filament_quadrature(
      [&](double t) {
        return Vec3{R * std::cos(t), R * std::sin(t), zc};
      },
      [&](double t) {
        return Vec3{-R * std::sin(t), R * std::cos(t), 0.0};
      },
      0, 2 * M_PI, I, p, panels);
}

TEST(CoilKernels, FilamentLoopMatchesQuadratureAndTheAxisFormula) {
  Z_SYMMETRIC_LOOP loop;
  loop.current = 100;
  loop.radius = 0.1;
  loop.center_z = 0.02;
  // Panels must be short against the distance to the wire. The point (0.1005, 0, 0.0205) is 0.7 mm
  // from it, while 400 panels are 1.6 mm long each; 8000 bring them down to 0.08 mm.
  const struct {
    Vec3 p;
    int panels;
  } cases[] = {{{0.0, 0.0, 0.07}, 400},       {{0.05, 0.02, 0.05}, 400}, {{0.3, -0.2, 0.4}, 400},
               {{0.1005, 0.0, 0.0205}, 8000}, {{1e-7, 0.0, -0.03}, 400}, {{0.0, 0.2, 0.02}, 400}};
  for (const auto& c : cases) {
    const Field ref = loop_reference(0.1, 0.02, 100, c.p, c.panels);
    EXPECT_LT(rel_err(field_b(loop, c.p), ref.b), 1e-8) << c.p[0] << " " << c.p[1] << " " << c.p[2];
    // On the axis A is zero and a relative error has no meaning. At 1e-7 from the axis |A| is
    // about B_z rho / 2 = 4.5e-4 * 1e-7 / 2 = 2e-11, so that point is still compared.
    if (norm(ref.a) > 1e-12) {
      EXPECT_LT(rel_err(field_a(loop, c.p), ref.a), 1e-8) << c.p[0] << " " << c.p[1];
    }
  }
  // On the axis: B_z = mu0 I R^2 / (2 (R^2 + z^2)^(3/2)), A = 0.
  const double z = 0.07 - 0.02, R = 0.1;
  const Vec3 b = field_b(loop, {0, 0, 0.07});
  EXPECT_NEAR(b[2], MU0 * 100 * R * R / (2 * std::pow(R * R + z * z, 1.5)), 1e-15);
  EXPECT_EQ(b[0], 0.0);
  EXPECT_EQ(norm(field_a(loop, {0, 0, 0.07})), 0.0);
}

// The section spans r from 0.09 to 0.11 and z from -0.015 to 0.015. The tests place their points
// inside or outside by these limits, so they must follow a change of the widths.
Z_SYMMETRIC_LOOP thick_loop() {
  Z_SYMMETRIC_LOOP loop;
  loop.current = 1000;
  loop.radius = 0.1;
  loop.center_z = 0.0;
  loop.radial_w = 0.02;
  loop.axial_w = 0.03;
  return loop;
}

TEST(CoilKernels, ThickLoopMatchesQuadratureOutsideItsSection) {
  const Z_SYMMETRIC_LOOP loop = thick_loop();
  // The points stay clear of the section, where the quadrature would run into the 1/r singularity.
  // The nearest is (0, 0.113, 0.005), 3 mm outside the outer radius.
  const Vec3 points[] = {{0.0, 0.0, 0.05},    {0.05, 0.01, 0.0}, {0.1, 0.0, 0.03},
                         {0.0, 0.113, 0.005}, {0.3, 0.1, 0.2},   {0.08, 0.08, -0.02}};
  for (const Vec3& p : points) {
    const Field ref = arc_quadrature(0.1, 0.02, 0.03, 0, 2 * M_PI, 1000, p, 12, 200);
    EXPECT_LT(rel_err(field_b(loop, p), ref.b), 1e-7) << p[0] << " " << p[1] << " " << p[2];
    if (norm(ref.a) > 1e-12) {
      EXPECT_LT(rel_err(field_a(loop, p), ref.a), 1e-7) << p[0];
    }
  }
}

// Inside the section: Ampere's law around rectangles of the meridian plane
// (one inside, one across the section's edge) and curl A = B.
TEST(CoilKernels, ThickLoopInsideItsSectionObeysAmpereAndCurl) {
  const Z_SYMMETRIC_LOOP loop = thick_loop();
  const double J = 1000 / (0.02 * 0.03);
  // er x ez = (0.8, -0.6, 0) points along -phi, against the current, so both ratios below are -1.
  const Vec3 er = {0.6, 0.8, 0}, ez = {0, 0, 1};
  // Rectangle centre 0.1 er + 0.002 ez, half sizes 0.005 x 0.008: wholly inside.
  const Vec3 c1 = {0.06, 0.08, 0.002};
  EXPECT_NEAR(circulation(loop, c1, er, ez, 0.005, 0.008) / (MU0 * J * 0.01 * 0.016), -1.0, 1e-6);
  // Across the outer radius 0.11: r in [0.105, 0.12], z in [-0.01, 0.01].
  const Vec3 c2 = {0.1125 * 0.6, 0.1125 * 0.8, 0.0};
  // Current flows only in the strip from 0.105 to 0.11, so the enclosed area is 0.005 x 0.02 and
  // the current 167 A, although the path is 0.015 wide.
  EXPECT_NEAR(circulation(loop, c2, er, ez, 0.0075, 0.01) / (MU0 * J * 0.005 * 0.02), -1.0, 1e-6);
  for (const Vec3& p : {Vec3{0.06, 0.08, 0.01}, Vec3{0.0, 0.105, -0.014}, Vec3{0.095, 0.0, 0.0}}) {
    EXPECT_LT(rel_err(curl_a(loop, p, 1e-6), field_b(loop, p)), 1e-6) << p[0] << " " << p[1];
  }
}

// ---- Arcs ----

// A thick arc placed by centre and the two orientation angles, and the
// quadrature of the same arc in its own frame.
struct PlacedArc {
  ARC_ELEMENT arc;
  // Takes a global point: the centre is subtracted, then the axes turn by alpha about z and by
  // beta about the turned x axis.
  Vec3 to_arc(const Vec3& p) const {
    const double ca = std::cos(arc.alpha), sa = std::sin(arc.alpha);
    const double cb = std::cos(arc.beta), sb = std::sin(arc.beta);
    const Vec3 d = {p[0] - arc.center[0], p[1] - arc.center[1], p[2] - arc.center[2]};
    const double y0 = -d[0] * sa + d[1] * ca;
    return {d[0] * ca + d[1] * sa, y0 * cb + d[2] * sb, -y0 * sb + d[2] * cb};
  }
  // Undoes the two turns in reverse order but adds no centre. That suits vectors such as A and B;
  // for a point the caller must add arc.center unless the centre is the origin.
  Vec3 from_arc(const Vec3& v) const {
    const double ca = std::cos(arc.alpha), sa = std::sin(arc.alpha);
    const double cb = std::cos(arc.beta), sb = std::sin(arc.beta);
    const double y0 = v[1] * cb - v[2] * sb;
    return {v[0] * ca - y0 * sa, v[0] * sa + y0 * ca, v[1] * sb + v[2] * cb};
  }
  Field reference(const Vec3& p, int section_panels, int arc_panels) const {
    const Field f = arc_quadrature(arc.radius, arc.radial_w, arc.axial_w, arc.phi1, arc.phi2,
                                   arc.current, to_arc(p), section_panels, arc_panels);
    return {from_arc(f.a), from_arc(f.b)};
  }
};

// A quarter circle from 10 to 100 degrees, 20 mm radially by 10 mm axially. The centre and both
// angles are nonzero, so a wrong sign or order of the turns shows in the results.
PlacedArc placed_arc() {
  PlacedArc a;
  a.arc.current = 500;
  a.arc.center[0] = 0.01;
  a.arc.center[1] = 0.02;
  a.arc.center[2] = -0.01;
  a.arc.radius = 0.1;
  a.arc.axial_w = 0.01;
  a.arc.radial_w = 0.02;
  a.arc.alpha = 30 * DEG;
  a.arc.beta = 20 * DEG;
  a.arc.phi1 = 10 * DEG;
  a.arc.phi2 = 100 * DEG;
  return a;
}

TEST(CoilKernels, ThickArcMatchesQuadratureNearItsEndsAndAway) {
  const PlacedArc a = placed_arc();
  // In the arc frame: beyond the start, above the middle, by the end face,
  // on the axis, across the circle from the arc, far.
  const Vec3 local[] = {{0.1, -0.004, 0.0},
                        {0.1 * std::cos(55 * DEG), 0.1 * std::sin(55 * DEG), 0.01},
                        {0.1 * std::cos(102 * DEG), 0.1 * std::sin(102 * DEG), 0.002},
                        {0.0, 0.0, 0.03},
                        {-0.08, -0.05, 0.01},
                        {0.4, 0.3, -0.2}};
  // The points lie outside the conductor, as the quadrature needs. The third, at 102 degrees, is 2
  // degrees past the end, about 0.1 * 0.035 = 3.5 mm from the end face.
  for (const Vec3& q : local) {
    const Vec3 g = a.from_arc(q);
    const Vec3 p = {g[0] + a.arc.center[0], g[1] + a.arc.center[1], g[2] + a.arc.center[2]};
    const Field ref = a.reference(p, 6, 120);
    EXPECT_LT(rel_err(field_b(a.arc, p), ref.b), 1e-7) << q[0] << " " << q[1] << " " << q[2];
    EXPECT_LT(rel_err(field_a(a.arc, p), ref.a), 1e-7) << q[0] << " " << q[1] << " " << q[2];
  }
}

// Four thick arcs (ranges chosen across the +-pi cut) make the thick loop,
// and three filament arcs the filament loop, also inside the section.
TEST(CoilKernels, AFullCircleOfArcsIsTheLoop) {
  const Z_SYMMETRIC_LOOP loop = thick_loop();
  Z_SYMMETRIC_LOOP filament = loop;
  filament.radial_w = filament.axial_w = 0.0;
  // The ranges add up to 110 + 135 + 55 + 60 = 360 degrees without gap or overlap, since -200 and
  // 160 are the same direction.
  const double ranges[4][2] = {{-200, -90}, {-90, 45}, {45, 100}, {100, 160}};
  std::vector<ARC_ELEMENT> arcs(4);
  std::vector<FARC_ELEMENT> farcs(4);
  for (int i = 0; i < 4; ++i) {
    arcs[i].current = farcs[i].current = loop.current;
    arcs[i].radius = farcs[i].radius = loop.radius;
    arcs[i].axial_w = loop.axial_w;
    arcs[i].radial_w = loop.radial_w;
    arcs[i].phi1 = farcs[i].phi1 = ranges[i][0] * DEG;
    arcs[i].phi2 = farcs[i].phi2 = ranges[i][1] * DEG;
  }
  // The first point is the middle of the thick section and also lies on the filament. The second
  // is inside the section at r = 0.1, and the last is 1 mm above its upper face.
  const Vec3 points[] = {{0.1, 0.0, 0.0},    {-0.06, 0.08, 0.01}, {0.0, 0.0, 0.02},
                         {0.02, -0.03, 0.1}, {0.5, 0.1, 0.0},     {-0.0999, 0.002, 0.016}};
  for (const Vec3& p : points) {
    Vec3 sa{0, 0, 0}, sb{0, 0, 0}, fa{0, 0, 0}, fb{0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      const Vec3 a = field_a(arcs[i], p), b = field_b(arcs[i], p);
      const Vec3 a2 = field_a(farcs[i], p), b2 = field_b(farcs[i], p);
      for (int k = 0; k < 3; ++k) {
        sa[k] += a[k];
        sb[k] += b[k];
        fa[k] += a2[k];
        fb[k] += b2[k];
      }
    }
    EXPECT_LT(rel_err(sb, field_b(loop, p)), 1e-8) << p[0] << " " << p[1] << " " << p[2];
    // Where the loop returns exactly zero, as on the axis, the arcs may still add up to rounding
    // noise, which no relative bound would pass.
    if (norm(field_a(loop, p)) > 0) {
      EXPECT_LT(rel_err(sa, field_a(loop, p)), 1e-8) << p[0];
    }
    // On the filament itself the loop and the arc holding the point give
    // zero, the other arcs their finite fields.
    if (norm(field_b(filament, p)) == 0.0) {
      EXPECT_TRUE(std::isfinite(norm(fb)) && std::isfinite(norm(fa)));
      continue;
    }
    EXPECT_LT(rel_err(fb, field_b(filament, p)), 1e-9) << p[0] << " " << p[1] << " " << p[2];
    if (norm(field_a(filament, p)) > 0) {
      EXPECT_LT(rel_err(fa, field_a(filament, p)), 1e-9);
    }
  }
}

TEST(CoilKernels, FilamentArcMatchesQuadratureAndVanishesOnItself) {
  // The centre keeps its default, and the points below come from from_arc with no offset, so the
  // test relies on that default being the origin.
  FARC_ELEMENT farc;
  farc.current = 50;
  farc.radius = 0.2;
  farc.alpha = -40 * DEG;
  farc.beta = 75 * DEG;
  farc.phi1 = -30 * DEG;
  farc.phi2 = 200 * DEG;
  PlacedArc frame;
  frame.arc.alpha = farc.alpha;
  frame.arc.beta = farc.beta;
  const Vec3 local[] = {{0.0, 0.0, 0.1}, {0.15, 0.05, 0.02}, {0.2, -0.12, 0.0}, {-0.3, 0.1, -0.2}};
  for (const Vec3& q : local) {
    const Vec3 p = frame.from_arc(q);
    const Field ref = filament_quadrature(
        [&](double t) {
          return frame.from_arc({0.2 * std::cos(t), 0.2 * std::sin(t), 0.0});
        },
        [&](double t) {
          // A rotation is linear, so turning the derivative gives the derivative of the turned
          // path.
          return frame.from_arc({-0.2 * std::sin(t), 0.2 * std::cos(t), 0.0});
        },
        farc.phi1, farc.phi2, 50, p, 2000);
    EXPECT_LT(rel_err(field_b(farc, p), ref.b), 1e-9) << q[0] << " " << q[1] << " " << q[2];
    EXPECT_LT(rel_err(field_a(farc, p), ref.a), 1e-9) << q[0] << " " << q[1] << " " << q[2];
  }
  const Vec3 on = frame.from_arc({0.2 * std::cos(0.3), 0.2 * std::sin(0.3), 0.0});
  // Angle 0.3 is 17 degrees, within the range -30 to 200, where the line integral for B diverges.
  // The kernel must answer exactly zero although the turns may leave the point off the circle by
  // rounding.
  EXPECT_EQ(norm(field_b(farc, on)), 0.0);
  EXPECT_EQ(norm(field_a(farc, on)), 0.0);
}

// ---- Bars ----

GENERAL_CURRENT_ELEMENT tilted_bar() {
  GENERAL_CURRENT_ELEMENT bar;
  bar.current = 300;
  const double s[3] = {0.01, 0.02, 0.03}, e[3] = {0.21, 0.12, -0.05};
  // w1 carries a part along the axis, which the section ignores.
  const double w1[3] = {0.005, -0.01, 0.0}, w2[3] = {0.0, 0.0, 0.008};
  for (int k = 0; k < 3; ++k) {
    bar.start[k] = s[k];
    bar.end[k] = e[k];
    bar.w1[k] = w1[k] + 0.3 * (e[k] - s[k]);
    bar.w2[k] = w2[k];
  }
  // The fields mid, frame, length, half_w1, half_w2 and area read by the tests are not set above,
  // so this call must follow the inputs and precede their use.
  EXPECT_TRUE(complete_gce_geometry(&bar));
  return bar;
}

Field bar_reference(const GENERAL_CURRENT_ELEMENT& bar, const Vec3& p, int sp, int lp) {
  // frame holds three unit vectors in a row: two across the section, then one along the bar.
  // bar_quadrature takes half-width vectors, hence the scaling.
  const double* e1 = bar.frame;
  const double* e2 = bar.frame + 3;
  return bar_quadrature(
      {bar.start[0], bar.start[1], bar.start[2]}, {bar.end[0], bar.end[1], bar.end[2]},
      {bar.half_w1 * e1[0], bar.half_w1 * e1[1], bar.half_w1 * e1[2]},
      {bar.half_w2 * e2[0], bar.half_w2 * e2[1], bar.half_w2 * e2[2]}, bar.current, p, sp, lp);
}

Vec3 bar_point(const GENERAL_CURRENT_ELEMENT& bar, double x, double y, double z) {
  // Local coordinates count from the midpoint, so the end planes are at z = -length/2 and length/2
  // and the side faces at half_w1 and half_w2 either way.
  Vec3 p;
  for (int k = 0; k < 3; ++k)
    p[k] = bar.mid[k] + x * bar.frame[k] + y * bar.frame[3 + k] + z * bar.frame[6 + k];
  return p;
}

TEST(CoilKernels, BarMatchesQuadratureNearAndAway) {
  const GENERAL_CURRENT_ELEMENT bar = tilted_bar();
  const double a = bar.half_w1, b = bar.half_w2, h = bar.length / 2;
  EXPECT_NEAR(bar.area, 4 * a * b, 1e-18);
  const Vec3 points[] = {bar_point(bar, a + 0.003, 0.0, 0.01),
                         bar_point(bar, 0.0, b + 0.004, -h / 2),
                         bar_point(bar, 0.002, 0.001, h + 0.004),
                         bar_point(bar, 0.0, 0.0, -h - 0.05),
                         bar_point(bar, a + 0.002, b + 0.002, h - 0.001),
                         bar_point(bar, 0.3, -0.2, 0.1)};
  // B vanishes on the axis line: measured against the field at the surface.
  const double scale = 2e-7 * bar.current / (2 * a);
  for (const Vec3& p : points) {
    const Field ref = bar_reference(bar, p, 12, 80);
    EXPECT_LT(scaled_err(field_b(bar, p), ref.b, scale), 1e-7)
        << p[0] << " " << p[1] << " " << p[2];
    // A is a sum of 1/r terms along one direction, so it does not vanish on the axis line and
    // needs no substitute scale.
    EXPECT_LT(rel_err(field_a(bar, p), ref.a), 1e-7) << p[0] << " " << p[1] << " " << p[2];
  }
}

TEST(CoilKernels, BarInsideAndOnItsFacesGivesFiniteCurlConsistentFields) {
  const GENERAL_CURRENT_ELEMENT bar = tilted_bar();
  const double a = bar.half_w1, b = bar.half_w2;
  const Vec3 points[] = {bar_point(bar, 0.3 * a, -0.5 * b, 0.02), bar_point(bar, a, 0.2 * b, 0.0),
                         bar_point(bar, -0.9 * a, 0.99 * b, -0.03)};
  for (const Vec3& p : points) {
    const Vec3 B = field_b(bar, p);
    EXPECT_TRUE(std::isfinite(norm(B)) && std::isfinite(norm(field_a(bar, p))));
    // The second point lies on the face x = a, so its differences straddle the surface. This still
    // converges because A and its first derivatives are continuous across the boundary of a finite
    // current density.
    EXPECT_LT(rel_err(curl_a(bar, p, 1e-7), B), 1e-5) << p[0] << " " << p[1] << " " << p[2];
  }
  // A point exactly on a face plane and on the end plane stays finite.
  const Vec3 face = bar_point(bar, a, b, bar.length / 2);
  EXPECT_TRUE(std::isfinite(norm(field_b(bar, face))) && std::isfinite(norm(field_a(bar, face))));
}

TEST(CoilKernels, FilamentBarMatchesQuadratureAndHasNoBOnItsLine) {
  FGENERAL_CURRENT_ELEMENT f;
  f.current = 250;
  const double s[3] = {0.0, 0.0, 0.0}, e[3] = {0.05, -0.02, 0.1};
  for (int k = 0; k < 3; ++k) {
    f.start[k] = s[k];
    f.end[k] = e[k];
  }
  for (const Vec3& p : {Vec3{0.03, 0.01, 0.02}, Vec3{-0.02, 0.05, 0.15}, Vec3{0.1, -0.04, 0.25}}) {
    const Field ref = filament_quadrature(
        [&](double t) {
          return Vec3{t * e[0], t * e[1], t * e[2]};
        },
        [&](double) {
          // The wire starts at the origin and t runs from 0 to 1, so the derivative is the whole
          // vector e, whose length stands for dl.
          return Vec3{e[0], e[1], e[2]};
        },
        0, 1, 250, p, 400);
    EXPECT_LT(rel_err(field_b(f, p), ref.b), 1e-9);
    EXPECT_LT(rel_err(field_a(f, p), ref.a), 1e-9);
  }
  const Vec3 beyond = {0.1, -0.04, 0.2};  // on the line, past the end
  // The point is 2 e, so each line element is parallel to the separation and B is zero. A stays
  // finite because the wire ends before the point.
  EXPECT_EQ(norm(field_b(f, beyond)), 0.0);
  EXPECT_TRUE(std::isfinite(norm(field_a(f, beyond))));
}

// ---- Assemblies ----

struct AssemblyCase {
  bool race;
};

std::unique_ptr<EM_COIL_Assembly> assembly(bool race) {
  std::unique_ptr<EM_COIL_Assembly> c;
  if (race) {
    auto* r = new EM_RaceTrackCOIL();
    r->straight_half_x = 0.1;
    r->end_radius = 0.05;
    r->field_part_count = 4;
    c.reset(r);
  } else {
    auto* r = new EM_RectangleCOIL();
    r->straight_half_x = 0.1;
    r->straight_half_y = 0.05;
    // The straight sides lie a corner radius outside the half lengths: at x = +-(0.1 + 0.02) and y
    // = +-(0.05 + 0.02) from the centre.
    r->corner_radius = 0.02;
    r->field_part_count = 8;
    c.reset(r);
  }
  c->current = 100;
  c->center[0] = 0.01;
  c->center[1] = -0.02;
  c->center[2] = 0.03;
  c->width = 0.01;
  c->height = 0.02;
  // Comes after the current, centre and section are set, because the parts are built from them.
  c->build_assembly_parts();
  return c;
}

// The quadrature of the coil: its straight sides and arcs from the shape
// alone (counterclockwise from +z).
Field assembly_reference(bool race, const Vec3& p) {
  // These values, and the lengths and current written out below, repeat those in assembly(). A
  // change in one place must be made in the other.
  const double X = 0.01, Y = -0.02, Z = 0.03, W = 0.01, H = 0.02;
  Field sum{{0, 0, 0}, {0, 0, 0}};
  auto add = [&](const Field& f) {
    for (int k = 0; k < 3; ++k) {
      sum.a[k] += f.a[k];
      sum.b[k] += f.b[k];
    }
  };
  auto bar = [&](double sx, double sy, double ex, double ey) {
    // (-ty, tx) is the tangent turned by 90 degrees, so the width lies across the bar. From (0.1,
    // 0.05) to (-0.1, 0.05) the tangent is (-1, 0) and the half-width vector (0, -0.005, 0).
    const double L = std::hypot(ex - sx, ey - sy), tx = (ex - sx) / L, ty = (ey - sy) / L;
    add(bar_quadrature({X + sx, Y + sy, Z}, {X + ex, Y + ey, Z}, {-W / 2 * ty, W / 2 * tx, 0},
                       {0, 0, H / 2}, 100, p, 6, 40));
  };
  auto arc = [&](double cx, double cy, double R, double p1, double p2) {
    // The arcs are parallel to the xy plane, so shifting the point is enough and the fields need
    // no turning back.
    add(arc_quadrature(R, W, H, p1, p2, 100, {p[0] - X - cx, p[1] - Y - cy, p[2] - Z}, 6, 60));
  };
  if (race) {
    bar(0.1, 0.05, -0.1, 0.05);
    bar(-0.1, -0.05, 0.1, -0.05);
    arc(0.1, 0, 0.05, -M_PI / 2, M_PI / 2);
    arc(-0.1, 0, 0.05, M_PI / 2, 3 * M_PI / 2);
  } else {
    const double A = 0.1, B = 0.05, R = 0.02;
    bar(A, B + R, -A, B + R);
    bar(-A - R, B, -A - R, -B);
    bar(-A, -B - R, A, -B - R);
    bar(A + R, -B, A + R, B);
    arc(A, B, R, 0, M_PI / 2);
    arc(-A, B, R, M_PI / 2, M_PI);
    arc(-A, -B, R, -M_PI, -M_PI / 2);
    arc(A, -B, R, -M_PI / 2, 0);
  }
  return sum;
}

TEST(CoilKernels, RectangleAndRaceTrackMatchQuadratureAndAmpere) {
  for (bool race : {false, true}) {
    const auto coil = assembly(race);
    EXPECT_EQ(coil->part_count, race ? 4 : 8);
    const Vec3 points[] = {{0.01, -0.02, 0.03},
                           {0.05, 0.0, 0.06},
                           {0.2, 0.1, -0.05},
                           {0.01, -0.02 + (race ? 0.05 : 0.07) + 0.01, 0.03}};
    for (const Vec3& p : points) {
      const Field ref = assembly_reference(race, p);
      EXPECT_LT(rel_err(field_b(*coil, p), ref.b), 1e-7) << race << " " << p[0] << " " << p[1];
      // A vanishes at the centre by symmetry.
      EXPECT_LT(scaled_err(field_a(*coil, p), ref.a, 1e-6), 1e-7)
          << race << " " << p[0] << " " << p[1];
    }
    // Fixes the winding sense apart from the reference: current counterclockwise from +z gives a
    // positive B_z at the centre.
    EXPECT_GT(field_b(*coil, {0.01, -0.02, 0.03})[2], 0.0);
    // Ampere's law inside the side along -x at y = Y + B + R (or Y + R):
    // a rectangle of the y-z plane inside the winding encloses J x its area.
    const double side_y = -0.02 + (race ? 0.05 : 0.07);
    const double J = 100 / (0.01 * 0.02);
    const double c =
        circulation(*coil, {0.0, side_y + 0.001, 0.03 + 0.002}, {0, 1, 0}, {0, 0, 1}, 0.003, 0.006);
    // Measured from the middle of the side, the path spans y from -0.002 to 0.004 and z from
    // -0.004 to 0.008, within the half sizes 0.005 and 0.01. y x z is +x, against the current,
    // hence -1.
    EXPECT_NEAR(c / (MU0 * J * 0.006 * 0.012), -1.0, 1e-6) << race;
  }
}

// ---- The switch between thick and filament forms ----

TEST(CoilKernels, ThickFormsMeetTheirFilamentsAtTheLineApproximationLimit) {
  reset_coil_kernel_settings();
  line_approx_limit = 200.0;
  const GENERAL_CURRENT_ELEMENT bar = tilted_bar();
  const double far = 200.0 * std::fmax(bar.half_w1, bar.half_w2);
  const Z_SYMMETRIC_LOOP loop = thick_loop();
  // The larger width counts: 200 * 0.015 = 3 m for the loop, and 200 * 0.01 = 2 m for the arc
  // below.
  const double loop_far = 200.0 * 0.03 / 2;
  PlacedArc a = placed_arc();
  const double arc_far = 200.0 * 0.02 / 2;
  struct Side {
    const COIL_ELEMENT* e;
    Vec3 inside, outside;
  } sides[] = {
      {&bar, bar_point(bar, far * (1 - 1e-9), 0.0, 0.0),
       bar_point(bar, far * (1 + 1e-9), 0.0, 0.0)},
      {&loop, {0.1 + loop_far * (1 - 1e-9), 0, 0}, {0.1 + loop_far * (1 + 1e-9), 0, 0}},
      {&a.arc, a.from_arc({0, 0, arc_far * (1 - 1e-9)}), a.from_arc({0, 0, arc_far * (1 + 1e-9)})},
  };
  // The two points of a pair are about 2e-9 of the distance apart, so their shift hardly changes
  // the field and the bound measures the change of form.
  for (const Side& s : sides) {
    Vec3 pi = s.inside, po = s.outside;
    if (s.e == &a.arc)
      for (int k = 0; k < 3; ++k) {
        // from_arc only turned the arc's points, so the centre is added here; those of the bar and
        // the loop are global already.
        pi[k] += a.arc.center[k];
        po[k] += a.arc.center[k];
      }
    // At 200 half widths the section's own correction is of order 1e-5.
    EXPECT_LT(rel_err(field_b(*s.e, po), field_b(*s.e, pi)), 1e-4) << s.e->type_name();
    EXPECT_LT(rel_err(field_a(*s.e, po), field_a(*s.e, pi)), 1e-4) << s.e->type_name();
  }
  // The settings are shared with the other tests. A failed EXPECT does not leave the function, so
  // the reset is reached in that case too.
  reset_coil_kernel_settings();
}

TEST(CoilKernels, DirectKernelsAgreeWithTheConvertedOnes) {
  reset_coil_kernel_settings();
  const GENERAL_CURRENT_ELEMENT bar = tilted_bar();
  const Z_SYMMETRIC_LOOP loop = thick_loop();
  const PlacedArc a = placed_arc();
  const COIL_ELEMENT* elements[] = {&bar, &loop, &a.arc};
  const Vec3 points[] = {bar_point(bar, 0.02, 0.01, 0.0), {0.13, 0.01, 0.02}, {0.03, 0.09, 0.01}};
  for (int i = 0; i < 3; ++i) {
    coil_integral_method = 0;
    const Vec3 b0 = field_b(*elements[i], points[i]), a0 = field_a(*elements[i], points[i]);
    coil_integral_method = 1;
    const Vec3 b1 = field_b(*elements[i], points[i]), a1 = field_a(*elements[i], points[i]);
    // The direct kernels shrink the section by a micrometre or 1 %.
    EXPECT_LT(rel_err(b1, b0), 2e-2) << elements[i]->type_name();
    EXPECT_LT(rel_err(a1, a0), 2e-2) << elements[i]->type_name();
    // An error of exactly zero would mean that the switch had no effect and one kernel ran twice.
    EXPECT_GT(rel_err(b1, b0), 0.0) << elements[i]->type_name();
  }
  reset_coil_kernel_settings();
}

// ---- Simple fields and the evaluation over points ----

TEST(CoilKernels, SimpleFieldsHaveTheirClosedForms) {
  UNIFORM_FIELD u;
  u.b[0] = 0.3;
  u.b[1] = -0.2;
  u.b[2] = 0.5;
  const Vec3 p = {0.1, 0.2, -0.3};
  Vec3 seen[3];
  for (int form = 0; form < 3; ++form) {
    // Potentials of one B may differ by a gradient, so each form must have the same curl. Central
    // differences are exact up to second degree, so a step as large as 1e-3 can meet 1e-12.
    u.a_form = form;
    seen[form] = field_a(u, p);
    EXPECT_LT(rel_err(curl_a(u, p, 1e-3), {0.3, -0.2, 0.5}), 1e-12) << form;
  }
  // If a_form were ignored, the curl check would pass three times with the same potential.
  EXPECT_GT(rel_err(seen[0], seen[1]), 0.1);
  EXPECT_GT(rel_err(seen[1], seen[2]), 0.1);
  EXPECT_STREQ(u.type_name(), "UINF");
  DIPOLE_FIELD d;
  d.dbz_dx = 2.0;
  EXPECT_LT(rel_err(curl_a(d, p, 1e-3), field_b(d, p)), 1e-12);
  INFINITE_LINE line;
  line.current = 10;
  const Vec3 on = {0, 0, 0.4};
  EXPECT_TRUE(std::isfinite(norm(field_b(line, on))));
  // The logarithm diverges on the line; the expected value is that of rho = 1e-10, so A_z = 2e-6 *
  // 23.03 = 4.6e-5.
  EXPECT_DOUBLE_EQ(field_a(line, on)[2], -2e-7 * 10 * std::log(1e-10));
  // B = mu0 I / (2 pi rho) around the line.
  EXPECT_NEAR(field_b(line, {0.2, 0, 0})[1], 2e-7 * 10 / 0.2, 1e-18);
}

TEST(CoilKernels, FieldOverPointsIsTheSameOnAnyThreadCount) {
  Z_SYMMETRIC_LOOP loop = thick_loop();
  GENERAL_CURRENT_ELEMENT bar = tilted_bar();
  GENERAL_CURRENT_ELEMENT pickup = tilted_bar();
  _COORDINATE_SYSTEM turned = global_coordinate;
  turned.coord_id = 3;
  turned.type = COORDINATE_CARTESIAN;
  turned.origin[0] = 0.05;
  const double ex[3] = {0, 1, 0}, ez[3] = {1, 0, 1};
  // ez has length sqrt(2), so the axes need not be given as unit vectors. Without a valid frame
  // the comparison below means nothing, hence ASSERT.
  ASSERT_TRUE(set_coordinate_axes(&turned, ex, ez));
  const _FIELD_PARAMETER entries[3] = {{&loop, &turned, 0, 0, 0, 0},
                                       {&bar, &global_coordinate, 0, 0, 0, 0},
                                       {&pickup, &global_coordinate, 4, 5, 5, 3}};
  const int32_t types[3] = {COIL_TYPE_LOOP, COIL_TYPE_GCE, COIL_TYPE_GCE};
  const int64_t n = 2000;
  std::vector<double> points(3 * n), a1(3 * n), b1(3 * n), a4(3 * n), b4(3 * n);
  for (int64_t i = 0; i < 3 * n; ++i) points[i] = 0.3 * std::sin(0.37 * i + 1.0);
  coil_entries_field(entries, types, 3, n, points.data(), a1.data(), b1.data(), 1);
  coil_entries_field(entries, types, 3, n, points.data(), a4.data(), b4.data(), 4);
  // Equality without tolerance: rounding depends on the order of a sum, so a point's entries must
  // be added in the same order whichever thread handles it.
  EXPECT_EQ(a1, a4);
  EXPECT_EQ(b1, b4);
  // One point by hand: the loop in its turned frame plus the bar; the
  // pick-up entry adds nothing.
  const Vec3 p = {points[30], points[31], points[32]};
  double local[3], v[3], g[3];
  // The point needs the origin and the turn, the field on its way back only the turn, so the two
  // transforms cannot be exchanged.
  point_to_local(&turned, p.data(), local);
  loop.B_Field(local, v, nullptr);
  vector_to_global(&turned, v, g, nullptr);
  const Vec3 bb = field_b(bar, p);
  EXPECT_LT(rel_err({b1[30], b1[31], b1[32]}, {g[0] + bb[0], g[1] + bb[1], g[2] + bb[2]}), 1e-14);
}

}  // namespace
