// Vector play models: construction of the hysterons, the shape lookup, the
// play operator's wiping-out, congruency and return-point properties, the
// loss per cycle against the area of the traced loop, the tangent against
// finite differences and the angle of the input direction.
#include "property/play_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr double nu0 = 795774.7154594767;

// A model whose zero-width hysteron gives the reversible curve (rising,
// odd) and whose other hysterons carry falling odd shape functions, as a
// B-driven law needs for a positive loop area. The shape functions are not
// linear, so that interpolation matters.
template <class Model>
std::unique_ptr<Model> make_model(int n = 8, double Bs = 2.0, int threads = 2) {
  const int dimension = Model::D;
  auto model = std::make_unique<Model>(1, dimension, 1, Bs, 100.0, n);
  for (int i = 0; i < n; ++i) {
    PlayHysteron* h = model->getHysteron(i);
    std::vector<double> y(static_cast<size_t>(h->noPoints));
    for (int k = 0; k < h->noPoints; ++k) {
      const double s = -h->BsMinusZeta + 2.0 * k * h->dZeta;
      y[static_cast<size_t>(k)] =
          i == 0 ? 300.0 * s + 80.0 * s * s * s : -40.0 * (1.0 + 0.1 * i) * std::tanh(2.0 * s);
    }
    fill_standard_shape_table(h, 0, y.data());
  }
  model->allocateThreadWork(threads);
  model->allocateAngleWeights(threads);
  return model;
}

// Moves the input in straight steps of at most `step` through the points
// and returns the output after the last; accumulates the trapezoidal
// integral of y . dx when area is given.
template <class Model>
std::vector<double> drive(Model& m, std::vector<double>& x,
                          const std::vector<std::vector<double>>& to, double step = 1e-3,
                          double* area = nullptr) {
  const int D = Model::D;
  std::vector<double> y(D, 0.0), last(D, 0.0);
  m.evaluateFromStates(0, x.data(), last.data());
  for (const std::vector<double>& target : to) {
    double dist = 0.0;
    for (int k = 0; k < D; ++k) dist += (target[k] - x[k]) * (target[k] - x[k]);
    const int n = std::max(1, static_cast<int>(std::ceil(std::sqrt(dist) / step)));
    const std::vector<double> start = x;
    for (int s = 1; s <= n; ++s) {
      std::vector<double> next(D);
      for (int k = 0; k < D; ++k) next[k] = start[k] + (target[k] - start[k]) * s / n;
      m.evaluate(0, next.data(), y.data());
      if (area)
        for (int k = 0; k < D; ++k) *area += 0.5 * (y[k] + last[k]) * (next[k] - x[k]);
      x = next;
      last = y;
    }
  }
  return y;
}

std::vector<double> states_of(const BaseModel& m) {
  std::vector<double> s(static_cast<size_t>(m.getNoHysteron() * m.getDimension()));
  m.copyStatesOut(0, s.data());
  return s;
}

// Points along the oblique line through the origin in direction (0.6, 0.8).
std::vector<double> on_line(double t) { return {0.6 * t, 0.8 * t}; }

TEST(PlayModel, ConstructionSetsWidthsTablesAndFactor) {
  PlayModel2d m(1, 2, 1, 2.0, 100.0, 4);
  EXPECT_EQ(m.ioFactor, nu0);
  const double zeta[] = {0.0, 0.5, 1.0, 1.5};
  for (int i = 0; i < 4; ++i) {
    const PlayHysteron& h = m.hysterons[i];
    EXPECT_EQ(h.dimension, 2);
    EXPECT_DOUBLE_EQ(h.zeta, zeta[i]);
    EXPECT_EQ(h.noPoints, 5 - i);
    EXPECT_DOUBLE_EQ(h.halfIntervals, (4 - i) * 0.5);
    EXPECT_DOUBLE_EQ(h.BsMinusZeta, 2.0 - zeta[i]);
    EXPECT_EQ(h.isZeroWidth, i == 0);
    EXPECT_EQ(h.noAngles, 1);
  }
  EXPECT_EQ(m.hysterons[0].invZeta, std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(m.hysterons[3].invZeta, 1.0 / 1.5);
  EXPECT_EQ(PlayModel3d(3, 3, 2, 2.0, 100.0, 4).ioFactor, 1.2566370614359173e-06);
  PlayModel3d three(3, 3, 3, 2.0, 100.0, 4);
  EXPECT_EQ(three.ioFactor, 0.0);
  EXPECT_EQ(three.hysterons[2].dimension, 3);
  EXPECT_EQ(three.hysterons[2].noAngles, 3);
  EXPECT_EQ(three.angles.size(), 3u);
}

// Interpolation on the grid, the last value beyond the table, and the free
// space slope past the zero-width hysteron's table.
TEST(PlayModel, ShapeValueInterpolatesAndExtends) {
  PlayModel2d m(1, 2, 1, 2.0, 100.0, 8);
  PlayHysteron* h = m.getHysteron(4);  // Bs - zeta = 1, points at -1, -0.5, 0, 0.5, 1
  const double y[] = {-3.0, -1.0, 0.0, 2.0, 5.0};
  fill_standard_shape_table(h, 0, y);
  const AngleWeight w{0, 0, 1.0};
  EXPECT_DOUBLE_EQ(h->shapeValue(0.3, w), 0.6 * 2.0);
  EXPECT_DOUBLE_EQ(h->shapeValue(1.0, w), 5.0);
  EXPECT_DOUBLE_EQ(h->shapeValue(1.7, w), 5.0);
  EXPECT_DOUBLE_EQ(h->shapeSlope(0.5, 0), 4.0);  // the interval ending there
  EXPECT_DOUBLE_EQ(h->shapeSlope(0.6, 0), 6.0);
  PlayHysteron* zero = m.getHysteron(0);
  std::vector<double> y0(9);
  for (int k = 0; k < 9; ++k) y0[static_cast<size_t>(k)] = -2.0 + 0.5 * k;
  fill_standard_shape_table(zero, 0, y0.data());
  EXPECT_DOUBLE_EQ(zero->shapeValue(2.5, w), 2.0 + 0.5 * nu0);
  EXPECT_DOUBLE_EQ(zero->shapeValue(1e300, w), 2.0 + (1e300 - 2.0) * nu0);
}

// A hysteron of width 0.5 follows the input with a lag of 0.5 and stands
// still while the input turns back by less than twice that.
TEST(PlayModel, PlayStepLagsByTheWidth) {
  auto m = make_model<PlayModel2d>(4, 2.0);
  std::vector<double> x = {0.0, 0.0};
  auto state1 = [&] { return states_of(*m)[2]; };  // hysteron 1, component 0
  drive(*m, x, {{0.4, 0.0}});
  EXPECT_EQ(state1(), 0.0);
  drive(*m, x, {{1.2, 0.0}});
  EXPECT_NEAR(state1(), 0.7, 1e-12);
  drive(*m, x, {{0.3, 0.0}});
  EXPECT_NEAR(state1(), 0.7, 1e-12);
  drive(*m, x, {{-0.1, 0.0}});
  EXPECT_NEAR(state1(), 0.4, 1e-12);
  // A state copied in beyond Bs - zeta is pulled back to that radius first.
  std::vector<double> s = states_of(*m);
  s[2] = 3.0;
  s[3] = 0.0;
  m->copyStatesIn(0, s.data());
  const double far[2] = {1.5, 0.0};
  double y[2];
  m->evaluate(0, far, y);
  EXPECT_NEAR(states_of(*m)[2], 1.5, 1e-12);
}

// Wiping out: a new extreme erases the earlier smaller ones, so the states
// depend only on the dominant extremes. Return point: a closed minor loop
// returns to its starting states and output. Congruency: minor loops
// between the same extremes have the same shape after any history.
TEST(PlayModel, WipingOutReturnPointAndCongruency) {
  auto a = make_model<PlayModel2d>();
  auto b = make_model<PlayModel2d>();
  std::vector<double> xa = {0.0, 0.0}, xb = {0.0, 0.0};
  drive(*a, xa, {on_line(1.5), on_line(-0.2), on_line(0.6), on_line(-0.4), on_line(0.3)});
  drive(*b, xb, {on_line(1.5), on_line(-0.4), on_line(0.3)});
  const std::vector<double> sa = states_of(*a), sb = states_of(*b);
  for (size_t k = 0; k < sa.size(); ++k) EXPECT_NEAR(sa[k], sb[k], 1e-12) << k;

  std::vector<double> y0(2);
  a->evaluateFromStates(0, xa.data(), y0.data());
  const std::vector<double> y1 = drive(*a, xa, {on_line(-0.2), on_line(0.3)});
  const std::vector<double> s1 = states_of(*a);
  for (size_t k = 0; k < sa.size(); ++k) EXPECT_NEAR(s1[k], sa[k], 1e-12) << k;
  EXPECT_NEAR(y1[0], y0[0], 1e-9);
  EXPECT_NEAR(y1[1], y0[1], 1e-9);

  // The same minor loop -0.1 .. 0.5 after two different histories.
  auto c = make_model<PlayModel2d>();
  auto d = make_model<PlayModel2d>();
  std::vector<double> xc = {0.0, 0.0}, xd = {0.0, 0.0};
  drive(*c, xc, {on_line(1.2), on_line(-0.1)});
  drive(*d, xd, {on_line(-1.6), on_line(1.8), on_line(-0.9), on_line(0.7), on_line(-0.1)});
  std::vector<double> yc0(2), yd0(2);
  c->evaluateFromStates(0, xc.data(), yc0.data());
  d->evaluateFromStates(0, xd.data(), yd0.data());
  for (double t : {0.1, 0.3, 0.5, 0.2, -0.1}) {
    const std::vector<double> yc = drive(*c, xc, {on_line(t)});
    const std::vector<double> yd = drive(*d, xd, {on_line(t)});
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(yc[k] - yc0[k], yd[k] - yd0[k], 1e-9) << t;
  }
}

// The loss per cycle equals the area of the loop that the model traces,
// the loop integral of H dB taken numerically along the cycle.
TEST(PlayModel, AlternatingLossIsTheLoopArea) {
  for (double amplitude : {0.3, 1.0, 1.3, 1.9}) {
    auto m = make_model<PlayModel2d>();
    std::vector<double> x = {0.0, 0.0};
    drive(*m, x, {on_line(amplitude)});
    double area = 0.0;
    drive(*m, x, {on_line(-amplitude), on_line(amplitude)}, 1e-4, &area);
    const double loss = m->alternatingLossAtAmplitude(0, amplitude);
    EXPECT_GT(loss, 0.0) << amplitude;
    EXPECT_NEAR(area, loss, 1e-6 * loss) << amplitude;
  }
  auto m = make_model<PlayModel2d>();
  EXPECT_EQ(m->alternatingLossAtAmplitude(0, 0.2), 0.0);  // below every play width
}

// The rotational loss is the work of a rotating input: the integral of
// y . dx over one turn of a circle of radius b after the states have
// settled, with and without the state bound in play.
TEST(PlayModel, RotationalLossIsTheWorkOfOneTurn) {
  for (double radius : {0.7, 1.3, 1.8}) {
    auto m = make_model<PlayModel2d>();
    std::vector<double> x = {0.0, 0.0};
    drive(*m, x, {{radius, 0.0}});
    const int steps = 20000;
    std::vector<std::vector<double>> circle;
    for (int turn = 0; turn < 2; ++turn)
      for (int s = 1; s <= steps; ++s) {
        const double a = 6.283185307179586 * s / steps;
        circle.push_back({radius * std::cos(a), radius * std::sin(a)});
      }
    for (int turn = 0; turn < 20; ++turn)
      drive(*m, x, {circle.begin(), circle.begin() + steps});  // settle
    double area = 0.0;
    drive(*m, x, {circle.begin() + steps, circle.end()}, 1.0, &area);
    const double loss = m->rotationalLossWithLimit(0, radius);
    // Discrete steps of 3e-4 radius: the area converges at first order.
    EXPECT_NEAR(area, loss, 5e-4 * loss) << radius;
    // Up to 1.41 (the nearest any input comes to a state bound) the bound
    // plays no part; at 1.8 it does.
    const double unbounded = m->rotationalLossAtAmplitude(0, radius);
    if (radius < 1.41)
      EXPECT_NEAR(unbounded, loss, 1e-12 * loss) << radius;
    else
      EXPECT_GT(unbounded, 1.05 * loss);
  }
}

// The tangent of the stored states towards an input one step on, against
// central differences of the output of those states: moving on, turning
// sideways and turning back (only the zero-width hysteron responds).
template <class Model>
void expect_tangent_matches_differences(const std::vector<std::vector<double>>& history,
                                        const std::vector<double>& step) {
  const int D = Model::D;
  auto m = make_model<Model>();
  std::vector<double> x(D, 0.0);
  drive(*m, x, history);
  const std::vector<double> stored = states_of(*m);
  std::vector<double> x1(D), y(D);
  for (int k = 0; k < D; ++k) x1[k] = x[k] + step[k];
  double T[9];
  m->differentialTensor(0, x1.data(), y.data(), T);
  // Far below the distance (about step^2 / zeta) by which a sideways step
  // carries a dragged state past its play width.
  const double h = 1e-10;
  double scale = 0.0;
  for (int k = 0; k < 9; ++k) scale = std::fmax(scale, std::fabs(T[k]));
  for (int j = 0; j < D; ++j) {
    std::vector<double> plus = x1, minus = x1, yp(D), ym(D);
    plus[j] += h;
    minus[j] -= h;
    m->copyStatesIn(0, stored.data());
    m->evaluate(0, plus.data(), yp.data());
    m->copyStatesIn(0, stored.data());
    m->evaluate(0, minus.data(), ym.data());
    for (int i = 0; i < D; ++i)
      EXPECT_NEAR(T[3 * i + j], (yp[i] - ym[i]) / (2 * h), 2e-4 * scale) << i << "," << j;
  }
}

TEST(PlayModel, TangentMatchesFiniteDifferences) {
  // |x| = 4.75 width steps keeps every dragged state off the grid points and
  // above half a width step, where the tangent is that of the interpolant.
  const std::vector<std::vector<double>> out = {{0.7125, 0.95}};
  expect_tangent_matches_differences<PlayModel2d>(out, {0.6e-4, 0.8e-4});
  expect_tangent_matches_differences<PlayModel2d>(out, {-0.8e-4, 0.6e-4});
  expect_tangent_matches_differences<PlayModel2d>(out, {-0.6e-4, -0.8e-4});
  expect_tangent_matches_differences<PlayModel3d>({{0.57, 0.7125, 0.76}},
                                                  {0.5e-4, -0.3e-4, 0.8e-4});
}

TEST(PlayModel, AngleOfTheInputAndTheTablesAroundIt) {
  PlayModel2d half(2, 2, 1, 2.0, 100.0, 2);
  half.setAngle(0, 0.0);
  half.setAngle(1, 180.0);
  half.updateAngleRange();
  struct Direction {
    double x[2];
    double degrees;
  } directions[] = {{{1, 1}, 45}, {{-1, 1}, 135}, {{0, -1}, 90}, {{-1, 0}, 0}, {{0, 0}, 0}};
  for (const Direction& d : directions) {
    AngleWeight w{0, 0, 1.0};
    half.computeAngleWeight(d.x, &w);
    EXPECT_NEAR(180.0 - 180.0 * w.lowerWeight, d.degrees, 1e-12) << d.x[0] << "," << d.x[1];
  }
  PlayModel2d m(3, 2, 1, 2.0, 100.0, 2);
  const double angles[] = {0.0, 45.0, 90.0};
  for (int i = 0; i < 3; ++i) m.setAngle(i, angles[i]);
  m.updateAngleRange();
  const double deg = 3.141592653589793 / 180.0;
  struct Fold {
    double theta;
    int mode, lower, upper;
    double weight;
  } folds[] = {{100, 1, 1, 2, 10.0 / 45},
               {100, 0, 0, 1, 35.0 / 45},
               {135, 1, 0, 1, 0.0},
               {135, 0, 0, 1, 0.0}};
  for (const Fold& f : folds) {
    m.setSymmetryMode(f.mode);
    const double x[2] = {std::cos(f.theta * deg), std::sin(f.theta * deg)};
    AngleWeight w{0, 0, 1.0};
    m.computeAngleWeight(x, &w);
    EXPECT_EQ(w.lowerIndex, f.lower) << f.theta << " mode " << f.mode;
    EXPECT_EQ(w.upperIndex, f.upper) << f.theta << " mode " << f.mode;
    EXPECT_NEAR(w.lowerWeight, f.weight, 1e-9) << f.theta << " mode " << f.mode;
  }
}

// The loss-table correction scales the output across the input: factors
// interpolated between the table's magnitudes and held beyond its ends (so
// the law stays continuous in |x|), none below bMinLossCorrection; the
// tangent is scaled with it. Initial curves scale output components 0 and
// 1 by factors bilinear in the angle and the magnitude of x, and the
// tangent of evaluateWithTangent follows them (central differences).
TEST(PlayModel, LossTableAndInitialCurveCorrections) {
  auto m = make_model<PlayModel2d>();
  auto* table = new LossData(3);
  const double b[3] = {0.5, 1.0, 1.5}, L[3] = {1.0, 0.8, 0.6};
  for (int i = 0; i < 3; ++i) {
    table->x[i] = b[i];
    table->y[i] = L[i];
  }
  m->attachLossData(table);
  const struct {
    double magnitude, factor;
  } factors[] = {{0.2, 1.0}, {1.0, 0.8}, {1.2, 0.72}, {1.5, 0.6}, {3.0, 0.6}};
  for (const auto& f : factors) EXPECT_NEAR(m->lossFactor(f.magnitude), f.factor, 1e-12);

  // y of the states after a step to x = (1, 0): its part across x scaled by 0.8.
  const std::vector<double> along{0.9, 0.3};
  std::vector<double> x(2, 0.0);
  drive(*m, x, {along});
  const std::vector<double> stored = states_of(*m);
  const double xs[2] = {1.0, 0.0};
  double y[2], raw[2], T[9], Traw[9];
  m->copyStatesIn(0, stored.data());
  m->evaluate(0, xs, y);
  const double factor = m->lossFactor(1.0);
  m->hasLossData = false;
  m->copyStatesIn(0, stored.data());
  m->evaluate(0, xs, raw);
  m->copyStatesIn(0, stored.data());
  m->differentialTensor(0, xs, raw, Traw);
  m->hasLossData = true;
  EXPECT_DOUBLE_EQ(y[0], raw[0]);
  EXPECT_DOUBLE_EQ(y[1], factor * raw[1]);
  m->copyStatesIn(0, stored.data());
  m->differentialTensor(0, xs, y, T);
  // The rows' part across x = (1, 0) is row 1.
  for (int j = 0; j < 2; ++j) {
    EXPECT_DOUBLE_EQ(T[j], Traw[j]);
    EXPECT_DOUBLE_EQ(T[3 + j], factor * Traw[3 + j]);
  }
  m->setBMinLossCorrection(1.5);
  m->copyStatesIn(0, stored.data());
  m->evaluate(0, xs, y);
  EXPECT_DOUBLE_EQ(y[1], raw[1]);
  m->setBMinLossCorrection(0.0);
  m->hasLossData = false;

  auto* curves = new AnisoInitialCurves(2);
  const double angle[2] = {0.0, 90.0};
  for (int c = 0; c < 2; ++c) {
    AnisoInitialCurves::InitialCurve& curve = curves->curves[c];
    curve.size(3);
    curve.angle = angle[c];
    for (int k = 0; k < 3; ++k) {
      curve.x[k] = 0.5 * (k + 1);
      curve.y[k] = 1.0 - 0.1 * k - 0.2 * c;
      curve.z[k] = 1.0 + 0.05 * k + 0.1 * c;
    }
  }
  m->attachInitialCurves(curves);
  // At 45 degrees and |x| = 1.25: half-way in angle and in magnitude.
  const double x45[2] = {1.25 / std::sqrt(2.0), 1.25 / std::sqrt(2.0)};
  double f[2] = {1.0, 1.0};
  m->applyInitialCurves(x45, f);
  EXPECT_NEAR(f[0], 0.5 * (0.85 + 0.65), 1e-12);
  EXPECT_NEAR(f[1], 0.5 * (1.075 + 1.175), 1e-12);
  // The tangent of the stored states towards an input one small step on,
  // against central differences of evaluate from those states.
  std::vector<double> x2(2, 0.0);
  drive(*m, x2, {{0.8, 0.8}});
  const std::vector<double> at45 = states_of(*m);
  const double x1[2] = {0.8 + 0.6e-4, 0.8 + 0.8e-4};
  double yt[2], Tt[9];
  m->copyStatesIn(0, at45.data());
  m->evaluateWithTangent(0, x1, yt, Tt);
  const double h = 1e-10;
  for (int j = 0; j < 2; ++j) {
    double plus[2] = {x1[0], x1[1]}, minus[2] = {x1[0], x1[1]}, yp[2], ym[2];
    plus[j] += h;
    minus[j] -= h;
    m->copyStatesIn(0, at45.data());
    m->evaluate(0, plus, yp);
    m->copyStatesIn(0, at45.data());
    m->evaluate(0, minus, ym);
    for (int i = 0; i < 2; ++i)
      EXPECT_NEAR(Tt[3 * i + j], (yp[i] - ym[i]) / (2 * h), 1e-3 * std::fabs(Tt[0])) << i << "," << j;
  }
}

}  // namespace
