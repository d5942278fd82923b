// Straight current bars: the exact field of a bar of rectangular section
// with uniform current density, the straight filament, and the switch from
// the bar to its axis filament far from it.
#include <cmath>

#include "source/coil/coil_elements.h"

namespace {

constexpr double GUARD = 1e-50;

struct BAR_GEOMETRY {
  double mid[3];
  const double* frame;  // e1, e2, e3
  double a, b, half_length;
};

// R + u without the cancellation of a negative u: rest2 = R^2 - u^2.
double r_plus(double r, double u, double rest2) { return u >= 0.0 ? r + u : rest2 / (r - u); }

// ln(num / den), 0 unless both exceed the guard.
double guarded_log(double num, double den) {
  if (!(std::fabs(num) > GUARD && std::fabs(den) > GUARD)) return 0.0;
  return std::log(num / den);
}

double atan_diff(double s, double t) { return std::atan2(t - s, 1.0 + s * t); }

double quotient(double num, double den) { return std::fabs(den) <= GUARD ? 0.0 : num / den; }

// The thick closed form at local offsets (x, y, z) of the bar's centre:
// A along e3 (t_out = T, A = -k T e3) and B = k (B1 e1 - B2 e2).
void thick_bar(const BAR_GEOMETRY& g, double x, double y, double z, bool want_a, double* t_out,
               double* b1_out, double* b2_out) {
  const double u[2] = {x + g.a, x - g.a};  // u+, u-
  const double v[2] = {y + g.b, y - g.b};
  const double w[2] = {z + g.half_length, z - g.half_length};
  // R[i][j][k] = R(u_i, v_j, w_k).
  double R[2][2][2];
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) R[i][j][k] = std::sqrt(u[i] * u[i] + v[j] * v[j] + w[k] * w[k]);
  auto S = [&](int i, int j) { return u[i] * u[i] + v[j] * v[j]; };
  auto Pu = [&](int i, int j, int k) { return quotient(v[j] * R[i][j][k] + S(i, j), u[i] * w[k]); };
  auto Pv = [&](int i, int j, int k) { return quotient(u[i] * R[i][j][k] + S(i, j), v[j] * w[k]); };
  auto Pw = [&](int i, int j, int k) {
    return quotient((R[i][j][k] + u[i]) * u[i] + w[k] * w[k], v[j] * w[k]);
  };
  // Indices: 0 is the "+" offset, 1 the "-" one.
  double X[2], Y[2], Z[2];
  for (int i = 0; i < 2; ++i)
    X[i] = u[i] * (atan_diff(Pu(i, 1, 0), Pu(i, 1, 1)) - atan_diff(Pu(i, 0, 0), Pu(i, 0, 1)));
  for (int j = 0; j < 2; ++j)
    Y[j] = v[j] * (atan_diff(Pv(1, j, 0), Pv(1, j, 1)) - atan_diff(Pv(0, j, 0), Pv(0, j, 1)));
  for (int k = 0; k < 2; ++k)
    Z[k] = atan_diff(Pw(1, 0, k), Pw(1, 1, k)) - atan_diff(Pw(0, 0, k), Pw(0, 1, k));
  // R + u, R + v, R + w, each without cancellation.
  auto Ru = [&](int i, int j, int k) {
    return r_plus(R[i][j][k], u[i], v[j] * v[j] + w[k] * w[k]);
  };
  auto Rv = [&](int i, int j, int k) {
    return r_plus(R[i][j][k], v[j], u[i] * u[i] + w[k] * w[k]);
  };
  auto Rw = [&](int i, int j, int k) { return r_plus(R[i][j][k], w[k], S(i, j)); };
  // Q(u_i, v_j) = (R + w-)/(R + w+).
  auto Q = [&](int i, int j) { return quotient(Rw(i, j, 1), Rw(i, j, 0)); };
  if (want_a) {
    auto lnQ = [&](int i, int j) {
      const double q = Q(i, j);
      return q == 0.0 ? 0.0 : std::log(q);
    };
    auto Mu = [&](int j, int k) { return guarded_log(Ru(1, j, k), Ru(0, j, k)); };
    auto Mv = [&](int i, int k) { return guarded_log(Rv(i, 1, k), Rv(i, 0, k)); };
    const double up = u[0], um = u[1], vp = v[0], vm = v[1], wp = w[0], wm = w[1];
    double T = vm * (um * lnQ(1, 1) - up * lnQ(0, 1)) - vp * (um * lnQ(1, 0) - up * lnQ(0, 0));
    T += wm * (um * Mv(1, 1) - up * Mv(0, 1) + vm * Mu(1, 1) - vp * Mu(0, 1));
    T -= wp * (um * Mv(1, 0) - up * Mv(0, 0) + vm * Mu(1, 0) - vp * Mu(0, 0));
    T -= (um * X[1] - up * X[0] + vm * Y[1] - vp * Y[0]) / 2;
    T -= (wm * wm * Z[1] - wp * wp * Z[0]) / 2;
    *t_out = T;
    return;
  }
  auto Lu = [&](int k) {
    return guarded_log(Ru(1, 1, k) * Ru(0, 0, k), Ru(0, 1, k) * Ru(1, 0, k));
  };
  auto Lv = [&](int k) {
    return guarded_log(Rv(1, 1, k) * Rv(0, 0, k), Rv(0, 1, k) * Rv(1, 0, k));
  };
  const double up = u[0], um = u[1], vp = v[0], vm = v[1], wp = w[0], wm = w[1];
  *b1_out = Y[1] - Y[0] + wp * Lu(0) - wm * Lu(1) -
            (um * guarded_log(Q(1, 1), Q(1, 0)) - up * guarded_log(Q(0, 1), Q(0, 0)));
  *b2_out = X[1] - X[0] + wp * Lv(0) - wm * Lv(1) -
            (vm * guarded_log(Q(1, 1), Q(0, 1)) - vp * guarded_log(Q(1, 0), Q(0, 0)));
}

// Straight filament of current I from mid - h e to mid + h e.
//   A = 1e-7 I ln((R+ + z+)/(R- + z-)) e, B = 1e-7 I (z+/R+ - z-/R-) (e x r)/rho^2,
// each written in the form free of cancellation on its side of the middle.
void filament_segment(double current, const double mid[3], const double e[3], double h,
                      const double p[3], bool want_a, double out[3]) {
  const double k1 = 1e-7 * current;
  const double r[3] = {p[0] - mid[0], p[1] - mid[1], p[2] - mid[2]};
  const double n[3] = {e[1] * r[2] - e[2] * r[1], e[2] * r[0] - e[0] * r[2],
                       e[0] * r[1] - e[1] * r[0]};
  const double rho2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  const double z = r[0] * e[0] + r[1] * e[1] + r[2] * e[2];
  const double zp = z + h, zm = z - h;
  const double Rp = std::sqrt(zp * zp + rho2), Rm = std::sqrt(zm * zm + rho2);
  if (want_a) {
    double lambda = 0.0;
    if (z > 0.0) {
      if (Rm + zm >= 1e-20 * h) lambda = std::log((Rp + zp) / (Rm + zm));
    } else {
      if (Rp - zp >= 1e-20 * h) lambda = std::log((Rm - zm) / (Rp - zp));
    }
    for (int i = 0; i < 3; ++i) out[i] = k1 * lambda * e[i];
    return;
  }
  if (std::sqrt(rho2) < 1e-20 * h) {
    out[0] = out[1] = out[2] = 0.0;
    return;
  }
  const double f = k1 * (zp / Rp - zm / Rm) / rho2;
  for (int i = 0; i < 3; ++i) out[i] = f * n[i];
}

// Distance from the local point (x, y, z) to the axis segment.
double axis_distance(double x, double y, double z, double half_length) {
  const double rho2 = x * x + y * y;
  const double wp = z + half_length, wm = z - half_length;
  if (wp <= 0.0) return std::sqrt(rho2 + wp * wp);
  if (wm >= 0.0) return std::sqrt(rho2 + wm * wm);
  return std::sqrt(rho2);
}

// The bar's kernel with geometry g: thick form near, axis filament (full
// length) at least ratio x max(a, b) away.
void bar_field(const GENERAL_CURRENT_ELEMENT& bar, const BAR_GEOMETRY& g, double ratio,
               bool with_note, const double p[3], bool want_a, double out[3]) {
  const double* e1 = g.frame;
  const double* e2 = g.frame + 3;
  const double* e3 = g.frame + 6;
  const double d[3] = {p[0] - g.mid[0], p[1] - g.mid[1], p[2] - g.mid[2]};
  const double x = d[0] * e1[0] + d[1] * e1[1] + d[2] * e1[2];
  const double y = d[0] * e2[0] + d[1] * e2[1] + d[2] * e2[2];
  const double z = d[0] * e3[0] + d[1] * e3[1] + d[2] * e3[2];
  if (axis_distance(x, y, z, g.half_length) >= std::fmax(g.a, g.b) * ratio) {
    if (with_note) write_coil_conversion_note(NOTE_GCE, "*** GCE is converted by FGCE\n");
    filament_segment(bar.current, g.mid, e3, bar.length / 2, p, want_a, out);
    return;
  }
  const double k = 1e-7 * bar.current / (4 * g.a * g.b);
  double t = 0.0, b1 = 0.0, b2 = 0.0;
  thick_bar(g, x, y, z, want_a, &t, &b1, &b2);
  for (int i = 0; i < 3; ++i) out[i] = want_a ? -k * t * e3[i] : k * (b1 * e1[i] - b2 * e2[i]);
}

void bar_kernel(const GENERAL_CURRENT_ELEMENT& bar, const double p[3], bool want_a, double out[3]) {
  BAR_GEOMETRY g{
      {bar.mid[0], bar.mid[1], bar.mid[2]}, bar.frame, bar.half_w1, bar.half_w2, bar.length / 2};
  if (coil_integral_method == 0) {
    bar_field(bar, g, line_approx_limit, true, p, want_a, out);
    return;
  }
  // The direct kernel keeps the field point off the section's faces by
  // shrinking each half dimension by a micrometre (0.1 % below 1 mm), with
  // a fixed far ratio.
  auto shrink = [](double h) { return h - std::fmin(1e-6, 0.001 * h); };
  g.a = shrink(g.a);
  g.b = shrink(g.b);
  g.half_length = shrink(g.half_length);
  bar_field(bar, g, 1000.0, false, p, want_a, out);
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

bool complete_gce_geometry(GENERAL_CURRENT_ELEMENT* bar) {
  double axis[3];
  for (int i = 0; i < 3; ++i) {
    axis[i] = bar->end[i] - bar->start[i];
    bar->mid[i] = (bar->start[i] + bar->end[i]) / 2;
  }
  bar->length = std::sqrt(dot(axis, axis));
  if (!(bar->length > 0.0)) return false;
  double* e1 = bar->frame;
  double* e2 = bar->frame + 3;
  double* e3 = bar->frame + 6;
  for (int i = 0; i < 3; ++i) e3[i] = axis[i] / bar->length;
  const double along = dot(bar->w1, e3);
  for (int i = 0; i < 3; ++i) e1[i] = bar->w1[i] - along * e3[i];
  bar->half_w1 = std::sqrt(dot(e1, e1));
  if (!(bar->half_w1 > 0.0)) return false;
  for (int i = 0; i < 3; ++i) e1[i] /= bar->half_w1;
  e2[0] = e3[1] * e1[2] - e3[2] * e1[1];
  e2[1] = e3[2] * e1[0] - e3[0] * e1[2];
  e2[2] = e3[0] * e1[1] - e3[1] * e1[0];
  bar->half_w2 = std::fabs(dot(bar->w2, e2));
  // Round-off below 1e-7 in the unit vectors is cleared, so that a bar along
  // an axis has an exactly axial frame.
  for (double& c : bar->frame)
    if (std::fabs(c) < 1e-7) c = 0.0;
  bar->area = 4 * bar->half_w1 * bar->half_w2;
  return bar->half_w2 > 0.0;
}

void GENERAL_CURRENT_ELEMENT::A_Field(const double p[3], double r[3],
                                      const _FIELD_PARAMETER*) const {
  bar_kernel(*this, p, true, r);
}

void GENERAL_CURRENT_ELEMENT::B_Field(const double p[3], double r[3],
                                      const _FIELD_PARAMETER*) const {
  bar_kernel(*this, p, false, r);
}

namespace {
void fgce_kernel(const FGENERAL_CURRENT_ELEMENT& f, const double p[3], bool want_a, double out[3]) {
  double e[3], mid[3];
  for (int i = 0; i < 3; ++i) {
    e[i] = f.end[i] - f.start[i];
    mid[i] = (f.start[i] + f.end[i]) / 2;
  }
  const double length = std::sqrt(dot(e, e));
  for (double& c : e) c /= length;
  filament_segment(f.current, mid, e, length / 2, p, want_a, out);
}
}  // namespace

void FGENERAL_CURRENT_ELEMENT::A_Field(const double p[3], double r[3],
                                       const _FIELD_PARAMETER*) const {
  fgce_kernel(*this, p, true, r);
}

void FGENERAL_CURRENT_ELEMENT::B_Field(const double p[3], double r[3],
                                       const _FIELD_PARAMETER*) const {
  fgce_kernel(*this, p, false, r);
}
