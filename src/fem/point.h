// The point type of the solver and its vector and small-area helpers.
//
// Every routine here is re-entrant: it reads its arguments and writes only the
// output given by the caller. An output may alias an input only where stated.
#pragma once

#include <cstdint>

// A point or vector of three doubles; positions are in metres.
struct MY_POINT {
  double x;
  double y;
  double z;
};

struct _NODE;

// p := (0, 0, 0).
void point_zero(MY_POINT* p);

// Euclidean length sqrt(x^2 + y^2 + z^2). point_norm_2 is the same length
// under the name the regular-mesh conditions use.
double point_norm(const MY_POINT* p);
double point_norm_2(const MY_POINT* p);

// Divides p by its length in place and returns the length. A zero vector
// yields non-finite components (callers pass non-degenerate vectors).
double point_normalize(MY_POINT* p);

// out := q - p (note the order). out may alias p or q.
void point_difference(const MY_POINT* p, const MY_POINT* q, MY_POINT* out);

// out := p + q. out may alias p or q.
void point_sum(MY_POINT* out, const MY_POINT* p, const MY_POINT* q);

// out := p x q. out must not alias p or q.
void point_cross_product(const MY_POINT* p, const MY_POINT* q, MY_POINT* out);

double point_dot(const MY_POINT* p, const MY_POINT* q);

// Distance from the node's position to p.
double node_distance(const _NODE* node, const MY_POINT* p);

// out := (sqrt(x^2 + y^2), atan2(y, x), z) of the node's position.
void node_cylindrical(const _NODE* node, MY_POINT* out);

// |(p1 - p0) x (p2 - p0)| / 2.
double triangle_area(const MY_POINT* p0, const MY_POINT* p1, const MY_POINT* p2);

// Sets n doubles to 0 (n <= 0: nothing).
void zero_doubles(double* p, int32_t n);

// One corner of a section polygon: a position and a number; the fourth corner
// of a section counts only when its number is positive.
struct _SECTION_POINT {
  MY_POINT position;
  int32_t number;
};

struct _SECTION {
  _SECTION_POINT points[4];
};

// Area of a section of three or four corners as the sum of two Heron
// triangles; the diagonal of a quadrilateral is chosen by side tests in the
// xy-plane, so a convex or concave quadrilateral in boundary order is split
// inside itself.
double face_area_heron(const _SECTION* section);
