// Play hysterons: the elementary play operators of a vector play model.
//
// Hysteron i of a model of n hysterons has the play width zeta_i = i dZeta
// (dZeta = Bs / n), so hysteron 0 has no play and acts as a plain function
// of the input. A hysteron holds only constants of its model: its width, the
// bounds of its state and its shape tables, f(|p|) tabulated per angle. The
// states p_i live in the model's per-thread work areas (property/play_model.h),
// so one hysteron is read by every thread at once after set-up.
#pragma once

#include <cstdint>

// One point of a shape table: the state value x, the shape-function value y
// and the slope from this point to the next (for the last point, the slope
// used beyond the table).
struct ShapePoint {
  double x;
  double y;
  double slope;
};

// The angle interpolation of a thread: the two shape tables around the
// input's direction and the weight of the lower one ({0, 0, 1}: table 0).
struct AngleWeight {
  int32_t lowerIndex;
  int32_t upperIndex;
  double lowerWeight;
};

class PlayHysteron {
 public:
  PlayHysteron();
  virtual ~PlayHysteron();
  PlayHysteron(const PlayHysteron&) = delete;
  PlayHysteron& operator=(const PlayHysteron&) = delete;

  // Allocates noAngles tables of noPoints points (contents unset); the
  // hysteron owns them. Releases tables of an earlier call first.
  void allocateTables();

  // The shape function at the state magnitude v >= 0 with the angle weight
  // w: linear interpolation on the equally spaced grid from -(Bs - zeta) to
  // Bs - zeta (found by arithmetic, not by search); at or beyond the last
  // point the last value, continued with slope ioFactor by the zero-width
  // hysteron only.
  double shapeValue(double v, const AngleWeight& w) const;

  // The slope of the table of angle index a at v: that of the interval
  // holding v, the interval ending there for v on a grid point, and the
  // last point's slope beyond the table.
  double shapeSlope(double v, int a) const;

  int32_t noAngles;
  int32_t dimension;
  bool isZeroWidth;
  double zeta;
  double invZeta;
  double Bs;
  double BsMinusZeta;
  double invBsMinusZeta;
  double ioFactor;
  int32_t noPoints;
  ShapePoint** shapeTables;  // noAngles blocks of noPoints points; owned
  double dZeta;
  double halfIntervals;

 private:
  double tableValue(double v, int k, int a) const;
  void releaseTables();
};

class PlayHysteron2d : public PlayHysteron {
 public:
  static constexpr int kDimension = 2;
  PlayHysteron2d() { dimension = kDimension; }
};

class PlayHysteron3d : public PlayHysteron {
 public:
  static constexpr int kDimension = 3;
  PlayHysteron3d() { dimension = kDimension; }
};

// Fills table `angle` of h in the standard layout: point k at
// x = -(Bs - zeta) + 2 k dZeta with the value y[k] (noPoints values), the
// slope of each interval on its first point, and on the last point ioFactor
// for the zero-width hysteron and 0 for the others.
void fill_standard_shape_table(PlayHysteron* h, int angle, const double* y);
