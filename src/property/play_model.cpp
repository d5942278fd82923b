// Vector play models: construction, the play step, evaluation, tangent and
// loss per cycle (property/play_model.h). Both dimensions share one body.
#include "property/play_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "basic/failure.h"
#include "property/bh_curve.h"

namespace {

constexpr double k_mu0 = 1.2566370614359173e-06;
constexpr double k_two_pi = 6.283185307179586;
constexpr double k_degrees = 180.0 / 3.141592653589793;

template <int D>
double norm(const double* v) {
  double s = 0.0;
  for (int k = 0; k < D; ++k) s += v[k] * v[k];
  return std::sqrt(s);
}

double at_least_one(double t) { return t >= 1.0 ? t : 1.0; }

}  // namespace

double play_model_io_factor(int IO_v) {
  if (IO_v == 1) return BH_VACUUM_RELUCTIVITY;
  if (IO_v == 2) return k_mu0;
  return 0.0;
}

template <class Hysteron>
PlayModel<Hysteron>::PlayModel(int noAngles_, int dimension_, int IO_v_, double Bs_, double Hs_,
                               int noHysteron_)
    : dimension(dimension_),
      IO_v(IO_v_),
      Bs(Bs_),
      Hs(Hs_),
      ioFactor(play_model_io_factor(IO_v_)),
      noHysteron(noHysteron_),
      angles(static_cast<size_t>(noAngles_), 0.0),
      noAngles(noAngles_) {
  QVX_CHECK(dimension_ == D);
  const double dZeta = Bs / noHysteron;
  hysterons = new Hysteron[noHysteron];
  double zeta = 0.0;
  for (int i = 0; i < noHysteron; ++i) {
    Hysteron& h = hysterons[i];
    h.noAngles = noAngles;
    h.zeta = zeta;
    h.isZeroWidth = !(zeta > 0.0);
    h.invZeta = h.isZeroWidth ? std::numeric_limits<double>::infinity() : 1.0 / zeta;
    h.Bs = Bs;
    h.BsMinusZeta = Bs - zeta;
    h.invBsMinusZeta = 1.0 / (Bs - zeta);
    h.ioFactor = ioFactor;
    h.noPoints = noHysteron - i + 1;
    h.halfIntervals = (h.noPoints - 1) * 0.5;
    h.dZeta = dZeta;
    h.allocateTables();
    zeta += dZeta;  // repeated addition, as the widths are defined
  }
}

template <class Hysteron>
PlayModel<Hysteron>::~PlayModel() {
  delete[] hysterons;
  delete lossData;
  if (initialCurves) initialCurves->releaseCurves();
  delete initialCurves;
  delete next;
}

template <class Hysteron>
void PlayModel<Hysteron>::allocateThreadWork(int threads) {
  threadWork.assign(static_cast<size_t>(threads), PlayWorkspace{});
  const size_t n = static_cast<size_t>(noHysteron);
  // A cache line of slack after every array keeps the arrays of two
  // threads off a shared line, which the threads would otherwise pass to
  // and fro on every evaluation.
  const size_t pad = 8;
  for (PlayWorkspace& w : threadWork) {
    w.states.assign(n * D + pad, 0.0);
    w.outputs.assign(n * D + pad, 0.0);
    w.stateJacobians.assign(n * D * D + pad, 0.0);
    w.outputJacobians.assign(n * D * D + pad, 0.0);
  }
}

template <class Hysteron>
void PlayModel<Hysteron>::allocateAngleWeights(int threads) {
  threadAngleWeights.assign(static_cast<size_t>(threads), AngleWeight{0, 0, 1.0});
}

template <class Hysteron>
void PlayModel<Hysteron>::updateAngleRange() {
  angleMin = angles[0];
  angleMax = angles[noAngles - 1];
  angleRange = angleMax - angleMin;
}

template <class Hysteron>
void PlayModel<Hysteron>::copyStatesOut(int thread, double* destination) const {
  const double* s = threadWork[thread].states.data();
  std::copy(s, s + static_cast<size_t>(noHysteron) * D, destination);
}

template <class Hysteron>
void PlayModel<Hysteron>::copyStatesIn(int thread, const double* source) {
  std::copy(source, source + static_cast<size_t>(noHysteron) * D, threadWork[thread].states.data());
}

// q := p / max(1, |p| / (Bs - zeta)) brings the state back inside its ball;
// p := x - (x - q) / max(1, |x - q| / zeta) then leaves it where it is while
// x stays within zeta of it and drags it along otherwise.
template <class Hysteron>
void PlayModel<Hysteron>::playStep(const Hysteron& h, const double* x, double* p) const {
  if (h.isZeroWidth) {
    for (int k = 0; k < D; ++k) p[k] = x[k];
    return;
  }
  const double shrink = at_least_one(norm<D>(p) * h.invBsMinusZeta);
  double u[D];
  for (int k = 0; k < D; ++k) u[k] = x[k] - p[k] / shrink;
  const double lag = at_least_one(norm<D>(u) * h.invZeta);
  for (int k = 0; k < D; ++k) p[k] = x[k] - u[k] / lag;
}

template <class Hysteron>
void PlayModel<Hysteron>::hysteronOutput(const Hysteron& h, const double* p, const AngleWeight& w,
                                         double* out) const {
  const double v = norm<D>(p);
  if (v > 1e-10) {
    const double f = h.shapeValue(v, w) / v;
    for (int k = 0; k < D; ++k) out[k] = p[k] * f;
  } else {
    for (int k = 0; k < D; ++k) out[k] = 0.0;
  }
}

template <class Hysteron>
void PlayModel<Hysteron>::computeAngleWeight(const double* x, AngleWeight* w) const {
  const double r = norm<D>(x);
  double theta;
  if (r == 0.0)
    theta = 0.0;
  else if (x[0] == 0.0)
    theta = 90.0;
  else if (x[1] == 0.0)
    theta = 0.0;
  else if (x[0] * x[1] > 0.0)
    theta = std::atan(x[1] / x[0]) * k_degrees;
  else
    theta = 180.0 - std::atan(-x[1] / x[0]) * k_degrees;
  if (theta > angleMax) {
    if (symmetryMode != 0) {
      if (theta > 2.0 * angleMax) theta = std::fmod(theta, 2.0 * angleRange) + angleMin;
      if (theta > angleMax) theta = 2.0 * angleMax - theta;
    } else {
      theta = std::fmod(theta, angleRange) + angleMin;
    }
  }
  if (noAngles < 2) {
    *w = AngleWeight{0, 0, 1.0};
    return;
  }
  int k = 1;
  while (k < noAngles && !(theta <= angles[k])) ++k;
  double a_up;
  if (k < noAngles) {
    w->lowerIndex = k - 1;
    w->upperIndex = k;
    a_up = angles[k];
  } else {
    w->lowerIndex = noAngles - 1;
    w->upperIndex = 0;
    a_up = angles[0] + 180.0;
  }
  const double a_low = angles[w->lowerIndex];
  if (a_up != a_low) w->lowerWeight = (a_up - theta) / (a_up - a_low);
}

template <class Hysteron>
void PlayModel<Hysteron>::evaluate(int thread, const double* x, double* y) {
  PlayWorkspace& work = threadWork[thread];
  AngleWeight& w = threadAngleWeights[thread];
  for (int k = 0; k < D; ++k) y[k] = 0.0;
  if (angleDependent) computeAngleWeight(x, &w);
  for (int i = 0; i < noHysteron; ++i) {
    double* p = &work.states[static_cast<size_t>(i) * D];
    double* out = &work.outputs[static_cast<size_t>(i) * D];
    playStep(hysterons[i], x, p);
    hysteronOutput(hysterons[i], p, w, out);
    for (int k = 0; k < D; ++k) y[k] += out[k];
  }
  correctOutput(x, y);
}

template <class Hysteron>
void PlayModel<Hysteron>::evaluateFromStates(int thread, const double* x, double* y) {
  PlayWorkspace& work = threadWork[thread];
  AngleWeight& w = threadAngleWeights[thread];
  for (int k = 0; k < D; ++k) y[k] = 0.0;
  if (angleDependent) computeAngleWeight(x, &w);
  for (int i = 0; i < noHysteron; ++i) {
    double* out = &work.outputs[static_cast<size_t>(i) * D];
    hysteronOutput(hysterons[i], &work.states[static_cast<size_t>(i) * D], w, out);
    for (int k = 0; k < D; ++k) y[k] += out[k];
  }
  correctOutput(x, y);
}

template <class Hysteron>
void PlayModel<Hysteron>::sumHysteronOutputs(int thread, double* y) {
  PlayWorkspace& work = threadWork[thread];
  const AngleWeight& w = threadAngleWeights[thread];
  for (int k = 0; k < D; ++k) y[k] = 0.0;
  for (int i = 0; i < noHysteron; ++i) {
    double* out = &work.outputs[static_cast<size_t>(i) * D];
    hysteronOutput(hysterons[i], &work.states[static_cast<size_t>(i) * D], w, out);
    for (int k = 0; k < D; ++k) y[k] += out[k];
  }
}

template <class Hysteron>
void PlayModel<Hysteron>::initializeStates(int thread, const double* x, double* y) {
  PlayWorkspace& work = threadWork[thread];
  AngleWeight& w = threadAngleWeights[thread];
  const double r = norm<D>(x);
  if (angleDependent) computeAngleWeight(x, &w);
  for (int i = 0; i < noHysteron; ++i) {
    const Hysteron& h = hysterons[i];
    double* p = &work.states[static_cast<size_t>(i) * D];
    for (int k = 0; k < D; ++k) p[k] = r > 1e-10 ? x[k] + h.zeta * x[k] / r : 0.0;
    std::fill_n(&work.stateJacobians[static_cast<size_t>(i) * D * D], D * D, 0.0);
    std::fill_n(&work.outputJacobians[static_cast<size_t>(i) * D * D], D * D, 0.0);
    playStep(h, x, p);
    double* out = &work.outputs[static_cast<size_t>(i) * D];
    hysteronOutput(h, p, w, out);
    for (int k = 0; k < D; ++k) y[k] += out[k];
  }
}

template <class Hysteron>
void PlayModel<Hysteron>::clearWorkspace(int thread, double* y) {
  PlayWorkspace& work = threadWork[thread];
  for (int k = 0; k < D; ++k) y[k] = 0.0;
  std::fill(work.outputs.begin(), work.outputs.end(), 0.0);
  std::fill(work.stateJacobians.begin(), work.stateJacobians.end(), 0.0);
  std::fill(work.outputJacobians.begin(), work.outputJacobians.end(), 0.0);
}

// J = dp/dx of the play step with the (projected) stored state q fixed:
// 0 inside the play, I - (zeta / d^3) (d^2 I - u u^T) with u = x - q,
// d = |u| beyond it, and I for the zero-width hysteron.
template <class Hysteron>
void PlayModel<Hysteron>::playJacobian(const Hysteron& h, const double* x, const double* p,
                                       double* J) const {
  for (int a = 0; a < D; ++a)
    for (int b = 0; b < D; ++b) J[a * D + b] = a == b ? 1.0 : 0.0;
  if (h.isZeroWidth) return;
  const double shrink = at_least_one(norm<D>(p) * h.invBsMinusZeta);
  double u[D];
  for (int k = 0; k < D; ++k) u[k] = x[k] - p[k] / shrink;
  const double d = norm<D>(u);
  if (at_least_one(d * h.invZeta) <= 1.0) {
    for (int k = 0; k < D; ++k) J[k * D + k] = 0.0;
    return;
  }
  const double z = h.zeta / (d * d * d);
  for (int a = 0; a < D; ++a)
    for (int b = 0; b < D; ++b) J[a * D + b] = (a == b ? 1.0 - z * d * d : 0.0) + z * u[a] * u[b];
}

// K = dF/dp J for F(p) = f(|p|) p / |p|:
// dF/dp = (g v p p^T + f (v^2 I - p p^T)) / v^3, or g I for v <= dZeta / 2.
template <class Hysteron>
void PlayModel<Hysteron>::outputJacobian(const Hysteron& h, double f, const double* p, double v,
                                         const double* J, const AngleWeight& w, double* K) const {
  double M[D * D];
  auto form = [&](int table, double* out) {
    const double g = h.shapeSlope(v, table);
    if (v > 0.5 * h.dZeta) {
      const double v3 = v * v * v;
      for (int a = 0; a < D; ++a)
        for (int b = 0; b < D; ++b)
          out[a * D + b] = ((g * v - f) * p[a] * p[b] + (a == b ? f * v * v : 0.0)) / v3;
    } else {
      for (int a = 0; a < D; ++a)
        for (int b = 0; b < D; ++b) out[a * D + b] = a == b ? g : 0.0;
    }
  };
  form(w.lowerIndex, M);
  if (w.lowerIndex != w.upperIndex) {
    double upper[D * D];
    form(w.upperIndex, upper);
    for (int k = 0; k < D * D; ++k) M[k] = w.lowerWeight * M[k] + (1.0 - w.lowerWeight) * upper[k];
  }
  for (int a = 0; a < D; ++a)
    for (int b = 0; b < D; ++b) {
      double s = 0.0;
      for (int m = 0; m < D; ++m) s += M[a * D + m] * J[m * D + b];
      K[a * D + b] = s;
    }
}

// The tangent of the stored states towards x, summed over the hysterons;
// with y given also the output of the stored states.
template <class Hysteron>
void PlayModel<Hysteron>::tangentOfStates(int thread, const double* x, double* y, double* T) {
  PlayWorkspace& work = threadWork[thread];
  AngleWeight& w = threadAngleWeights[thread];
  for (int a = 0; a < D; ++a)
    for (int b = 0; b < D; ++b) T[3 * a + b] = 0.0;
  if (y)
    for (int k = 0; k < D; ++k) y[k] = 0.0;
  if (angleDependent) computeAngleWeight(x, &w);
  for (int i = 0; i < noHysteron; ++i) {
    const Hysteron& h = hysterons[i];
    const double* p = &work.states[static_cast<size_t>(i) * D];
    double* J = &work.stateJacobians[static_cast<size_t>(i) * D * D];
    double* K = &work.outputJacobians[static_cast<size_t>(i) * D * D];
    playJacobian(h, x, p, J);
    const double v = norm<D>(p);
    const double f = h.shapeValue(v, w);
    if (y) {
      double* out = &work.outputs[static_cast<size_t>(i) * D];
      for (int k = 0; k < D; ++k) out[k] = v > 1e-10 ? p[k] * f / v : 0.0;
      for (int k = 0; k < D; ++k) y[k] += out[k];
    }
    outputJacobian(h, f, p, v, J, w, K);
    for (int a = 0; a < D; ++a)
      for (int b = 0; b < D; ++b) T[3 * a + b] += K[a * D + b];
  }
}

namespace {

// T := (L I + (1 - L) x x^T / |x|^2) T: the rows' part across x scaled by L.
template <int D>
void scale_across(const double* x, double L, double* T) {
  double r2 = 0.0;
  for (int k = 0; k < D; ++k) r2 += x[k] * x[k];
  double out[3 * 3];
  for (int a = 0; a < D; ++a)
    for (int b = 0; b < D; ++b) {
      double s = L * T[3 * a + b];
      for (int m = 0; m < D; ++m) s += (1.0 - L) * x[a] * x[m] / r2 * T[3 * m + b];
      out[3 * a + b] = s;
    }
  for (int a = 0; a < D; ++a)
    for (int b = 0; b < D; ++b) T[3 * a + b] = out[3 * a + b];
}

}  // namespace

template <class Hysteron>
void PlayModel<Hysteron>::differentialTensor(int thread, const double* x, const double* y,
                                             double* T) {
  tangentOfStates(thread, x, nullptr, T);
  const double L = correctionFactor(x, y);
  if (L != 1.0) scale_across<D>(x, L, T);
}

// With initial curves, y_k = F_k(x) u_k for the corrected output u of rows
// 0 and 1: dy_k/dx = F_k du_k/dx + u_k dF_k/dx, the factors' gradient by
// central differences (their tables are piecewise linear in |x| and angle).
template <class Hysteron>
void PlayModel<Hysteron>::evaluateWithTangent(int thread, const double* x, double* y, double* T) {
  tangentOfStates(thread, x, y, T);
  const double L = correctionFactor(x, y);
  if (L != 1.0) {
    lossCorrect(x, y);
    scale_across<D>(x, L, T);
  }
  if (!hasInitialCurves) return;
  double f[2];
  initialCurveFactors(x, &f[0], &f[1]);
  double gradient[2][D];
  const double r = norm<D>(x);
  const double h = 1e-7 * (r > 1e-3 ? r : 1e-3);
  for (int j = 0; j < D; ++j) {
    double up[D], down[D];
    for (int k = 0; k < D; ++k) up[k] = down[k] = x[k];
    up[j] += h;
    down[j] -= h;
    double fu[2], fd[2];
    initialCurveFactors(up, &fu[0], &fu[1]);
    initialCurveFactors(down, &fd[0], &fd[1]);
    for (int c = 0; c < 2; ++c) gradient[c][j] = (fu[c] - fd[c]) / (2.0 * h);
  }
  for (int c = 0; c < 2; ++c) {
    for (int j = 0; j < D; ++j) T[3 * c + j] = f[c] * T[3 * c + j] + y[c] * gradient[c][j];
    y[c] *= f[c];
  }
}

template <class Hysteron>
void PlayModel<Hysteron>::attachLossData(LossData* table) {
  delete lossData;
  lossData = table;
  hasLossData = true;
}

template <class Hysteron>
void PlayModel<Hysteron>::attachInitialCurves(AnisoInitialCurves* curves) {
  delete initialCurves;
  initialCurves = curves;
  hasInitialCurves = true;
}

template <class Hysteron>
double PlayModel<Hysteron>::lossFactor(double b) const {
  const LossData& t = *lossData;
  const int m = t.noData;
  if (m < 1) return 1.0;
  if (b <= t.x[0]) return t.y[0];
  for (int k = 1; k < m; ++k)
    if (t.x[k] > b)
      return t.y[k - 1] + (b - t.x[k - 1]) * (t.y[k] - t.y[k - 1]) / (t.x[k] - t.x[k - 1]);
  return t.y[m - 1];
}

template <class Hysteron>
double PlayModel<Hysteron>::correctionFactor(const double* x, const double* y) const {
  if (!hasLossData) return 1.0;
  const double r = norm<D>(x);
  if (!(r > 0.0) || r < bMinLossCorrection || !(norm<D>(y) > 0.0)) return 1.0;
  return lossFactor(r);
}

template <class Hysteron>
void PlayModel<Hysteron>::correctOutput(const double* x, double* y) const {
  lossCorrect(x, y);
  if (hasInitialCurves) applyInitialCurves(x, y);
}

// y := y_par + L (y - y_par), y_par the part of y along x.
template <class Hysteron>
void PlayModel<Hysteron>::lossCorrect(const double* x, double* y) const {
  const double L = correctionFactor(x, y);
  if (L != 1.0) {
    double r2 = 0.0, xy = 0.0;
    for (int k = 0; k < D; ++k) {
      r2 += x[k] * x[k];
      xy += x[k] * y[k];
    }
    for (int k = 0; k < D; ++k) {
      const double along = xy / r2 * x[k];
      y[k] = along + L * (y[k] - along);
    }
  }
}

// Bilinear in the angle of x (between the curves around it) and in |x| (on
// the magnitudes of curve 0, the last interval extended).
template <class Hysteron>
void PlayModel<Hysteron>::initialCurveFactors(const double* x, double* f0, double* f1) const {
  const AnisoInitialCurves& set = *initialCurves;
  const int q = set.noCurves;
  const double r = norm<D>(x);
  double theta = 0.0;
  if (r != 0.0) {
    theta = std::atan2(x[1], x[0]) * k_degrees;
    if (theta < 0.0) theta += 180.0;
  }
  int k = 1;
  double wa = 0.0;
  if (q >= 2 && theta > set.curves[0].angle) {
    int found = 0;
    for (int j = 1; j < q; ++j)
      if (set.curves[static_cast<size_t>(j)].angle > theta) {
        found = j;
        break;
      }
    if (found > 0) {
      k = found;
      const double a0 = set.curves[static_cast<size_t>(k - 1)].angle;
      const double a1 = set.curves[static_cast<size_t>(k)].angle;
      wa = (theta - a0) / (a1 - a0);
    }
  }
  const AnisoInitialCurves::InitialCurve& grid = set.curves[0];
  const int c = grid.noData;
  int j = 1;
  double wb = 0.0;
  if (r > grid.x[0]) {
    j = c - 1;
    for (int i = 1; i < c; ++i)
      if (grid.x[static_cast<size_t>(i)] > r) {
        j = i;
        break;
      }
    wb = (r - grid.x[static_cast<size_t>(j - 1)]) /
         (grid.x[static_cast<size_t>(j)] - grid.x[static_cast<size_t>(j - 1)]);
  }
  // With one curve both angle corners are that curve.
  const AnisoInitialCurves::InitialCurve& lo = set.curves[static_cast<size_t>(k - 1)];
  const AnisoInitialCurves::InitialCurve& hi = set.curves[static_cast<size_t>(q >= 2 ? k : 0)];
  const size_t a = static_cast<size_t>(j - 1), b = static_cast<size_t>(j);
  auto blend = [&](const std::vector<double>& l, const std::vector<double>& h) {
    return (1.0 - wa) * (1.0 - wb) * l[a] + wa * (1.0 - wb) * h[a] + (1.0 - wa) * wb * l[b] +
           wa * wb * h[b];
  };
  *f0 = blend(lo.y, hi.y);
  *f1 = blend(lo.z, hi.z);
}

template <class Hysteron>
void PlayModel<Hysteron>::applyInitialCurves(const double* x, double* y) const {
  double f0, f1;
  initialCurveFactors(x, &f0, &f1);
  y[0] *= f0;
  y[1] *= f1;
}

// One hysteron of width zeta driven between -b and b traces a loop of area
// -4 zeta f(b - zeta): the output lags by zeta on both branches.
template <class Hysteron>
double PlayModel<Hysteron>::alternatingLossAtAmplitude(int thread, double b) {
  PlayWorkspace& work = threadWork[thread];
  const AngleWeight& w = threadAngleWeights[thread];
  double loss = 0.0;
  for (int i = 0; i < noHysteron; ++i) {
    const Hysteron& h = hysterons[i];
    if (!(h.zeta <= b)) continue;
    const double f = b - h.zeta > 1e-10 ? h.shapeValue(b - h.zeta, w) : 0.0;
    double* out = &work.outputs[static_cast<size_t>(i) * D];
    out[0] = f;
    for (int k = 1; k < D; ++k) out[k] = 0.0;
    loss += -4.0 * h.zeta * f;
  }
  return loss;
}

// One hysteron's share of a rotational loss: -2 pi weight f(c), averaged
// over its tables (f = 0 for c <= 1e-10); out receives (f of the last
// table, 0 ...).
template <class Hysteron>
double PlayModel<Hysteron>::rotationalTerm(const Hysteron& h, double c, double weight,
                                           double* out) const {
  double sum = 0.0;
  for (int j = 0; j < h.noAngles; ++j) {
    const double f = c > 1e-10 ? h.shapeValue(c, AngleWeight{j, j, 1.0}) : 0.0;
    out[0] = f;
    for (int k = 1; k < D; ++k) out[k] = 0.0;
    sum += -k_two_pi * weight * f;
  }
  return sum / h.noAngles;
}

// A rotating input of magnitude b drags the state of width zeta around a
// circle of radius sqrt(b^2 - zeta^2) at the angle whose sine is zeta / b:
// loss -2 pi zeta f(c) per table, averaged over the tables.
template <class Hysteron>
double PlayModel<Hysteron>::rotationalLossAtAmplitude(int thread, double b) {
  PlayWorkspace& work = threadWork[thread];
  double loss = 0.0;
  for (int i = 0; i < noHysteron; ++i) {
    const Hysteron& h = hysterons[i];
    if (!(h.zeta <= b)) continue;
    const double c = std::sqrt(b * b - h.zeta * h.zeta);
    loss += rotationalTerm(h, c, h.zeta, &work.outputs[static_cast<size_t>(i) * D]);
  }
  return loss;
}

// As above while the state circle stays inside the state bound Bs - zeta;
// beyond, the state runs on the bound, at the angle between input and state
// whose cosine is g, and the shape function is read at the limited radius.
template <class Hysteron>
double PlayModel<Hysteron>::rotationalLossWithLimit(int thread, double b) {
  PlayWorkspace& work = threadWork[thread];
  double loss = 0.0;
  for (int i = 0; i < noHysteron; ++i) {
    const Hysteron& h = hysterons[i];
    if (!(h.zeta <= b)) continue;
    const double rho = h.BsMinusZeta;
    const double dist = std::sqrt(h.zeta * h.zeta + rho * rho);
    double weight, c;
    if (dist > b) {
      c = std::sqrt(b * b - h.zeta * h.zeta);
      weight = h.zeta;
    } else {
      double g = (b * b + rho * rho - h.zeta * h.zeta) / (2.0 * b) * (1.0 / rho);
      if (g > 1.0) g = 1.0;
      const double m = b <= Bs ? b : Bs;
      c = std::sqrt(m * m - h.zeta * h.zeta);
      weight = b * std::sqrt(1.0 - g * g);
    }
    loss += rotationalTerm(h, c, weight, &work.outputs[static_cast<size_t>(i) * D]);
  }
  return loss;
}

template class PlayModel<PlayHysteron2d>;
template class PlayModel<PlayHysteron3d>;
