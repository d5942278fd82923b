// Geometric tests: coincidence of points and edges under the periodic
// mapping of a model, and the intersection of two segments in the xy plane.
#pragma once

#include <cstdint>

enum PERIODIC_KIND : int32_t { PERIODIC_TRANSLATION = 1, PERIODIC_ROTATION = 2 };

// What the coincidence tests need of the first periodic condition, of the
// first motion and of the coincidence tolerance. The caller fills it from
// the boundary-condition block (CYCLIC, DX, DY, DZ, ANGLE in radians,
// DISTANCE_JUDGE) and from the time functions that the motion has.
struct _PERIODIC_MAPPING {
  int32_t kind;      // PERIODIC_KIND; other kinds have no mapping
  double shift[3];   // DX, DY, DZ
  double angle;      // radians
  double tolerance;  // distance_judge, metres
  int32_t has_x;     // the motion has an x time function
  int32_t has_y;
  int32_t has_z;
  int32_t has_phi;  // the motion has an angle time function
};

// The mapped image of q: translation subtracts the shift along the motion's
// axis (x, else y, else z by the time functions present; x when none);
// rotation turns q about the z axis by -angle. Returns false when there is
// no mapping: rotation without an angle function, or a kind other than 1, 2.
bool map_periodic_point(const _PERIODIC_MAPPING* map, const double q[3], double out[3]);

// 1 when |p - q| <= tolerance, or when |p - mapped(q)| < tolerance; else 0.
int same_point_periodic(const double p[3], const double q[3], const _PERIODIC_MAPPING* map);

// +1 / -1 / 0 for edges a = {a0, a1} and b = {b0, b1}. A pair of end points
// is taken directly when its distance is at most the tolerance, else through
// the mapping of the b point; it coincides when the distance so taken is
// below the tolerance. Same orientation (a0-b0, a1-b1) first: +1
// when both pairs coincide directly, -1 when one needed the mapping; then the
// reverse orientation (a0-b1, a1-b0): -1 when both directly, +1 when one
// needed the mapping; else 0. A pair that needs a mapping that does not
// exist gives 0 at once.
int same_edge_periodic(const double a0[3], const double a1[3], const double b0[3],
                       const double b1[3], const _PERIODIC_MAPPING* map);

// True when the segments a0a1 and b0b1 meet in the xy plane; out = the
// meeting point, with z interpolated along a. Coordinates of a0 and a1 within
// a squared difference of 4.9e-15 of a b end point are first snapped to it
// (a0 and a1 are changed in place); the segment parameters may exceed [0, 1]
// by that tolerance. Parallel segments never meet.
bool segment_intersection_xy(double a0[3], double a1[3], const double b0[3], const double b1[3],
                             double out[3]);
