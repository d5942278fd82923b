// The one-dimensional tables that hang off a play model: the rotational-loss
// correction and the anisotropic initial curves. Both are read from the
// shape file (property/play_shape_file.h) and owned by their model once
// attached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A table of noData points, abscissa x and value y.
class Table11 {
 public:
  Table11() = default;
  explicit Table11(int32_t points) { resize(points); }
  virtual ~Table11() = default;
  void resize(int32_t points) {
    noData = points;
    x.assign(static_cast<size_t>(points), 0.0);
    y.assign(static_cast<size_t>(points), 0.0);
  }

  int32_t noData = 0;
  std::vector<double> x;
  std::vector<double> y;
};

// The rotational-loss correction of a model: flux-density amplitudes in x
// (ascending) and the factor by which the output across the input is
// scaled at each amplitude in y.
class LossData : public Table11 {
 public:
  using Table11::Table11;
};

// The anisotropic initial curves of a model, in ascending angle. Entry k of
// every curve's factor columns belongs to magnitude k of curve 0.
class AnisoInitialCurves {
 public:
  class InitialCurve : public Table11 {
   public:
    // x, y and z of points entries, zero-filled.
    void size(int32_t points) {
      resize(points);
      z.assign(static_cast<size_t>(points), 0.0);
    }
    std::vector<double> z;  // factor of output component 1 (y: component 0)
    double angle = 0.0;     // degrees, 0 to 180
  };

  explicit AnisoInitialCurves(int32_t curves)
      : curves(static_cast<size_t>(curves)), noCurves(curves) {}
  void releaseCurves() {
    curves.clear();
    noCurves = 0;
  }

  std::vector<InitialCurve> curves;
  int32_t noCurves;
};
