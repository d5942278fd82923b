// Vector helpers on MY_POINT and the small area formulas.
#include "fem/point.h"

#include <cmath>

#include "mesh/mesh_records.h"

// Computes lengths, sums, differences and products of three-double vectors, and builds distances
// and areas on them. No state is kept: results go to the caller's output or the return value.
// triangle_area takes the cross product of two edge vectors, while face_area_heron works from side
// lengths and uses signed side tests to pick its second triangle.
void point_zero(MY_POINT* p) { p->x = p->y = p->z = 0.0; }

double point_norm(const MY_POINT* p) { return std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z); }

double point_norm_2(const MY_POINT* p) { return point_norm(p); }

double point_normalize(MY_POINT* p) {
  // The length is taken before any component changes, so all three divide by the same value: (3,
  // 0, 4) becomes (0.6, 0, 0.8) and 5 is returned.
  const double length = point_norm(p);
  p->x /= length;
  p->y /= length;
  p->z /= length;
  return length;
}

void point_difference(const MY_POINT* p, const MY_POINT* q, MY_POINT* out) {
  out->x = q->x - p->x;
  out->y = q->y - p->y;
  out->z = q->z - p->z;
}

void point_sum(MY_POINT* out, const MY_POINT* p, const MY_POINT* q) {
  out->x = p->x + q->x;
  out->y = p->y + q->y;
  out->z = p->z + q->z;
}

void point_cross_product(const MY_POINT* p, const MY_POINT* q, MY_POINT* out) {
  // Writing out->x first would spoil the next two lines if out were p or q, since both still read
  // an x component.
  out->x = p->y * q->z - p->z * q->y;
  out->y = p->z * q->x - p->x * q->z;
  out->z = p->x * q->y - p->y * q->x;
}

double point_dot(const MY_POINT* p, const MY_POINT* q) {
  return p->x * q->x + p->y * q->y + p->z * q->z;
}

double node_distance(const _NODE* node, const MY_POINT* p) {
  MY_POINT d;
  point_difference(&node->position, p, &d);
  return point_norm(&d);
}

void node_cylindrical(const _NODE* node, MY_POINT* out) {
  const MY_POINT& x = node->position;
  out->x = std::sqrt(x.x * x.x + x.y * x.y);
  out->y = std::atan2(x.y, x.x);
  out->z = x.z;
}

double triangle_area(const MY_POINT* p0, const MY_POINT* p1, const MY_POINT* p2) {
  MY_POINT u, v, n;
  point_difference(p0, p1, &u);
  point_difference(p0, p2, &v);
  point_cross_product(&u, &v, &n);
  return point_norm(&n) / 2.0;
}

void zero_doubles(double* p, int32_t n) {
  for (int32_t i = 0; i < n; i++) p[i] = 0.0;
}

static double distance(const MY_POINT& p, const MY_POINT& q) {
  MY_POINT d;
  point_difference(&p, &q, &d);
  return point_norm(&d);
}

// Heron: s = (d1 + d2 + d3) / 2, A = sqrt(s (s - d1)(s - d2)(s - d3)).
static double heron(const MY_POINT& p0, const MY_POINT& p1, const MY_POINT& p2) {
  const double d1 = distance(p1, p0);
  const double d2 = distance(p2, p1);
  const double d3 = distance(p0, p2);
  // Sides 3, 4 and 5 give s = 6 and an area of sqrt(6 * 3 * 2 * 1) = 6.
  const double s = (d1 + d2 + d3) / 2.0;
  return std::sqrt(s * (s - d1) * (s - d2) * (s - d3));
}

// z component of (b - a) x (c - a): the side of c relative to the line a-b.
static double side_xy(const MY_POINT& a, const MY_POINT& b, const MY_POINT& c) {
  // Positive when c lies left of the direction a to b seen from +z, negative on the right, zero on
  // the line; z is ignored.
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

double face_area_heron(const _SECTION* section) {
  const MY_POINT& p0 = section->points[0].position;
  const MY_POINT& p1 = section->points[1].position;
  const MY_POINT& p2 = section->points[2].position;
  const double first = heron(p0, p1, p2);
  // With three corners the fourth position is never read.
  if (section->points[3].number <= 0) return first;
  const MY_POINT& p3 = section->points[3].position;
  const bool split_by_0_2 = side_xy(p0, p2, p1) * side_xy(p0, p2, p3) <= 0.0 &&
                            side_xy(p1, p3, p0) * side_xy(p1, p3, p2) <= 0.0;
  return first + (split_by_0_2 ? heron(p0, p2, p3) : heron(p1, p2, p3));
}
