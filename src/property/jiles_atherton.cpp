// The Jiles-Atherton kernel: one explicit magnetisation step and the
// sub-stepped walk of an evaluation point (property/jiles_atherton.h).
#include "property/jiles_atherton.h"

#include <cmath>
#include <cstdio>

#include "basic/failure.h"
#include "property/bh_curve.h"

namespace {

// The coupled branch of the step multiplies by k_nu0 while the reversible branch divides by k_mu0,
// so the two must stay reciprocal for the branches to agree.
constexpr double k_mu0 = 1.2566370614359173e-06;
constexpr double k_nu0 = BH_VACUUM_RELUCTIVITY;

// Anhysteretic magnetisation of one axis and its diagonal derivative. Both
// axes share |He| and the direction n; only ms and a differ.
struct Anhysteretic {
  double man[2];
  double chi[2];
};

// Both entries of a must be nonzero, as they divide the field norm before the branch is chosen.
Anhysteretic anhysteretic(const double ms[2], const double a[2], const double he[2]) {
  Anhysteretic r;
  const double he_norm = std::sqrt(he[0] * he[0] + he[1] * he[1]);
  // Near zero field the direction He / |He| becomes 0/0 and coth(x) - 1/x loses its digits to
  // cancellation. One small ratio sends both axes to the linear form: |He| = 0.05 with a = 100
  // gives 0.0005.
  if (he_norm / a[0] < 0.001 || he_norm / a[1] < 0.001) {
    // Man = ms He / (3 a): the Langevin function's slope 1/3 at the origin.
    for (int i = 0; i < 2; ++i) {
      r.man[i] = ms[i] * he[i] / (3.0 * a[i]);
      r.chi[i] = ms[i] / (3.0 * a[i]);
    }
    return r;
  }
  for (int i = 0; i < 2; ++i) {
    const double x = he_norm / a[i];
    const double n = he[i] / he_norm;
    const double coth = 1.0 / std::tanh(x);
    const double langevin = coth - 1.0 / x;
    // Derivative of coth(x) - 1/x, using 1 - coth^2 = -1/sinh^2.
    const double langevin_slope = 1.0 / (x * x) + 1.0 - coth * coth;
    r.man[i] = ms[i] * langevin * n;
    // Chain rule for a vector of length |He|: the part along He follows the Langevin slope, the
    // part across it the ratio L/|He|. With n = 0.6 the weights are 0.36 and 0.64. The cross
    // derivative between the axes is not kept.
    r.chi[i] = ms[i] / a[i] * langevin_slope * n * n + ms[i] * langevin * (1.0 - n * n) / he_norm;
  }
  return r;
}

}  // namespace

int jiles_atherton_step(const _JA_PARAMETERS* p, _JA_STEP* s, double dmdb[4]) {
  const double ms[2] = {p->ms_x, p->ms_y};
  const double c[2] = {p->c_x, p->c_y};
  const double k[2] = {p->k_x, p->k_y};
  const double a[2] = {p->a_x, p->a_y};
  const double alpha[2] = {p->alpha_x, p->alpha_y};
  const double b[2] = {s->b_x, s->b_y};
  const double h[2] = {s->h_x, s->h_y};
  const double db[2] = {s->db_x, s->db_y};

  double m[2], he[2];
  for (int i = 0; i < 2; ++i) {
    // M is rebuilt from the state before the step, so b and h must belong together on entry.
    m[i] = b[i] * k_nu0 - h[i];
    he[i] = h[i] + alpha[i] * m[i];
  }
  const Anhysteretic an = anhysteretic(ms, a, he);
  const double d[2] = {(an.man[0] - m[0]) / k[0], (an.man[1] - m[1]) / k[1]};
  const double d_norm = std::sqrt(d[0] * d[0] + d[1] * d[1]);
  const double cc[2] = {c[0] * an.chi[0], c[1] * an.chi[1]};

  double t[4] = {0.0, 0.0, 0.0, 0.0};
  double dm[2] = {0.0, 0.0};
  bool irreversible = false;
  bool singular = false;
  // With Man equal to M there is no direction to divide by, so the step falls through to the
  // reversible branch.
  if (d_norm != 0.0) {
    // X = d d^T / |d| + diag(c chi); dM = X (dB/mu0 - D dM), D = diag(1 - alpha),
    // so T = (1/mu0) (I + X D)^-1 X.
    const double x11 = d[0] * d[0] / d_norm + cc[0];
    const double x12 = d[0] * d[1] / d_norm;
    const double x22 = d[1] * d[1] / d_norm + cc[1];
    const double d1 = 1.0 - alpha[0], d2 = 1.0 - alpha[1];
    const double a11 = 1.0 + x11 * d1, a12 = x12 * d2;
    const double a21 = x12 * d1, a22 = 1.0 + x22 * d2;
    const double det = a11 * a22 - a12 * a21;
    const double f = k_nu0 / det;
    t[0] = f * (a22 * x11 - a12 * x12);
    t[1] = f * (a22 * x12 - a12 * x22);
    t[2] = f * (-a21 * x11 + a11 * x12);
    t[3] = f * (-a21 * x12 + a11 * x22);
    dm[0] = t[0] * db[0] + t[1] * db[1];
    dm[1] = t[2] * db[0] + t[3] * db[1];
    const double direction =
        d[0] * (db[0] * k_nu0 + alpha[0] * dm[0]) + d[1] * (db[1] * k_nu0 + alpha[1] * dm[1]);
    // A zero increment gives 0 here and therefore ends up with the reversible tensor.
    irreversible = direction > 0.0;
    singular = irreversible && !(det > 0.0);
  }
  if (!irreversible) {
    // Only the reversible part acts.
    t[0] = cc[0] / (k_mu0 * (1.0 + (1.0 - alpha[0]) * cc[0]));
    // Without the d d^T term X is diagonal, so each axis solves alone. For c chi = 4 and alpha =
    // 0, T = 0.8/mu0, which leaves dH/dB = 0.2/mu0.
    t[3] = cc[1] / (k_mu0 * (1.0 + (1.0 - alpha[1]) * cc[1]));
    // The coupled branch may already have filled these entries.
    t[1] = t[2] = 0.0;
    dm[0] = t[0] * db[0];
    dm[1] = t[3] * db[1];
    singular = !(1.0 + (1.0 - alpha[0]) * cc[0] > 0.0) || !(1.0 + (1.0 - alpha[1]) * cc[1] > 0.0);
  }

  s->b_x += db[0];
  s->b_y += db[1];
  // b must be advanced first: H is the new B / mu0 less the new magnetisation.
  s->h_x = s->b_x * k_nu0 - (m[0] + dm[0]);
  s->h_y = s->b_y * k_nu0 - (m[1] + dm[1]);
  for (int i = 0; i < 4; ++i) dmdb[i] = t[i];

  // The law has a root only while H rises with B: dB . (1/mu0 I - T) dB > 0.
  const double nu[4] = {k_nu0 - t[0], -t[1], -t[2], k_nu0 - t[3]};
  const double db2 = db[0] * db[0] + db[1] * db[1];
  // Reversible example: c chi = 4 with alpha = 0.25 gives T = 1/mu0, so the reluctivity is 0 and
  // the test fails, just where alpha times c chi reaches 1.
  bool rising;
  if (db2 > 0.0) {
    rising =
        db[0] * (nu[0] * db[0] + nu[1] * db[1]) + db[1] * (nu[2] * db[0] + nu[3] * db[1]) > 0.0;
  } else {
    rising = nu[0] > 0.0 && nu[3] > 0.0;
  }
  const bool finite = std::isfinite(s->h_x) && std::isfinite(s->h_y) && std::isfinite(t[0]) &&
                      std::isfinite(t[1]) && std::isfinite(t[2]) && std::isfinite(t[3]);
  return (singular || !rising || !finite) ? JA_STEP_NO_ROOT : JA_STEP_OK;
}

int jiles_atherton_advance(const _JA_PARAMETERS* p, const double b_new[2], _JA_STEP* s,
                           double dmdb[4], int* steps) {
  const double dbx = b_new[0] - s->b_x;
  const double dby = b_new[1] - s->b_y;
  const double dnorm = std::sqrt(dbx * dbx + dby * dby);
  // db_cal must be positive. A change of 0.5 T with db_cal = 0.25 gives n = 3, so sub-steps stay
  // below the limit even at an exact multiple.
  const int n = static_cast<int>(1.0 + dnorm / p->db_cal);
  s->db_x = dbx / n;
  s->db_y = dby / n;
  if (steps) *steps = 0;
  if (dnorm != 0.0) {
    for (int i = 0; i < n; ++i) {
      const int code = jiles_atherton_step(p, s, dmdb);
      // The failing step has already written s and dmdb, so s holds the point of failure, while
      // *steps counts only the steps that succeeded.
      if (code != JA_STEP_OK) return code;
      if (steps) *steps = i + 1;
    }
  }
  // The tangent of the state reached, for the direction just walked.
  _JA_STEP probe = *s;
  // Working on a copy keeps s at b_new. A failure here is still returned, although the walk itself
  // got there.
  return jiles_atherton_step(p, &probe, dmdb);
}

// nu must not overlap dmdb, because the symmetric case reads dmdb again after nu has been written.
void jiles_atherton_in_plane_reluctivity(const double dmdb[4], bool symmetric, double nu[4]) {
  nu[0] = k_nu0 - dmdb[0];
  nu[1] = -dmdb[1];
  nu[2] = -dmdb[2];
  nu[3] = k_nu0 - dmdb[3];
  // Multiplied out, both off-diagonal entries of the coupled tensor reduce to f * x12, so for
  // tensors from the step the mean only evens out rounding.
  if (symmetric) nu[1] = nu[2] = -(dmdb[1] + dmdb[2]) / 2.0;
}

// The printed flux density is the one held in s, which after a stopped walk can lie short of the
// requested value.
void fail_jiles_atherton_no_root(int mat_id, const _JA_STEP* s) {
  char text[512];
  std::snprintf(text, sizeof text,
                "Material %d: the Jiles-Atherton law has no field strength for the flux density "
                "(%.6g, %.6g) T: ALPHA times the susceptibility has reached 1, so H no longer "
                "rises with B. Lower ALPHA or C, or raise K or A, of this material.",
                mat_id, s->b_x, s->b_y);
  fail_runtime_error(text);
}
