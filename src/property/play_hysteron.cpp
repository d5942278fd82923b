// Play hysterons: shape tables and their lookup (property/play_hysteron.h).
#include "property/play_hysteron.h"

// Owns one shape table per angle and evaluates the piecewise linear shape function from it. The
// counts and grid values must be set before allocateTables, and fill_standard_shape_table then
// writes the points that the look-ups read. A new object has no tables.
PlayHysteron::PlayHysteron()
    : noAngles(0),
      dimension(0),
      isZeroWidth(true),
      zeta(0.0),
      invZeta(0.0),
      Bs(0.0),
      BsMinusZeta(0.0),
      invBsMinusZeta(0.0),
      ioFactor(0.0),
      noPoints(0),
      shapeTables(nullptr),
      dZeta(0.0),
      halfIntervals(0.0) {}

PlayHysteron::~PlayHysteron() { releaseTables(); }

// Uses the current noAngles, so tables must be released before that count changes.
void PlayHysteron::releaseTables() {
  if (!shapeTables) return;
  for (int a = 0; a < noAngles; ++a) delete[] shapeTables[a];
  delete[] shapeTables;
  shapeTables = nullptr;
}

void PlayHysteron::allocateTables() {
  releaseTables();
  shapeTables = new ShapePoint*[noAngles];
  for (int a = 0; a < noAngles; ++a) shapeTables[a] = new ShapePoint[noPoints]();
}

double PlayHysteron::tableValue(double v, int k, int a) const {
  const ShapePoint* t = shapeTables[a];
  if (k < noPoints - 1) {
    const ShapePoint& lo = t[k];
    const ShapePoint& hi = t[k + 1];
    return ((hi.x - v) * lo.y + (v - lo.x) * hi.y) / (hi.x - lo.x);
  }
  // Beyond the last point a zero-width hysteron continues with slope ioFactor, and others stay
  // flat.
  const ShapePoint& last = t[noPoints - 1];
  const double extension = isZeroWidth ? ioFactor : 0.0;
  return last.y + (v - last.x) * extension;
}

double PlayHysteron::shapeValue(double v, const AngleWeight& w) const {
  // Table position on the grid: v = -(Bs - zeta) -> 0, v = Bs - zeta -> the
  // last point. Compared as a double first so that a huge v cannot
  // overflow the integer.
  const double position = (v * invBsMinusZeta + 1.0) * halfIntervals;
  // With 5 points, halfIntervals 2 and Bs - zeta = 1, v = 0.5 gives position 3 and the interval
  // from 0.5 to 1. v must not lie below the first point.
  const int k = position >= noPoints - 1 ? noPoints - 1 : static_cast<int>(position);
  const double lower = tableValue(v, k, w.lowerIndex);
  if (w.lowerIndex == w.upperIndex) return lower;
  return w.lowerWeight * lower + (1.0 - w.lowerWeight) * tableValue(v, k, w.upperIndex);
}

double PlayHysteron::shapeSlope(double v, int a) const {
  const ShapePoint* t = shapeTables[a];
  int lo = 0, hi = noPoints - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (v > t[mid].x)
      lo = mid + 1;
    else
      hi = mid;
  }
  // The search finds the first x not below v, so a v exactly on a point takes the slope of the
  // interval to its left.
  if (v <= t[lo].x && lo > 0) return t[lo - 1].slope;
  return t[lo].slope;
}

void fill_standard_shape_table(PlayHysteron* h, int angle, const double* y) {
  ShapePoint* t = h->shapeTables[angle];
  for (int k = 0; k < h->noPoints; ++k) {
    t[k].x = -h->BsMinusZeta + 2.0 * k * h->dZeta;
    t[k].y = y[k];
  }
  for (int k = 0; k + 1 < h->noPoints; ++k) t[k].slope = (y[k + 1] - y[k]) / (2.0 * h->dZeta);
  // Matches the extension in tableValue, so slope and value agree past the end.
  t[h->noPoints - 1].slope = h->isZeroWidth ? h->ioFactor : 0.0;
}
