// Periodic coincidence of points and edges, and segment intersection in xy.
#include "basic/geometry.h"

#include <cmath>

static double distance(const double p[3], const double q[3]) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// q is copied to out first, so a false return still leaves out equal to q, and rotation passes z
// through unchanged. out must not alias q, because the rotation reads q[0] again after out[0] has
// been written.
bool map_periodic_point(const _PERIODIC_MAPPING* map, const double q[3], double out[3]) {
  out[0] = q[0];
  out[1] = q[1];
  out[2] = q[2];
  if (map->kind == PERIODIC_TRANSLATION) {
    const int axis = map->has_x ? 0 : map->has_y ? 1 : map->has_z ? 2 : 0;
    out[axis] -= map->shift[axis];
    return true;
  }
  if (map->kind == PERIODIC_ROTATION && map->has_phi) {
    // x' = cos(-a) x - sin(-a) y, y' = sin(-a) x + cos(-a) y
    const double c = std::cos(-map->angle), s = std::sin(-map->angle);
    // With angle = pi/2, c is 0 and s is -1, so (0, 1) maps to (1, 0).
    out[0] = c * q[0] - s * q[1];
    out[1] = s * q[0] + c * q[1];
    return true;
  }
  return false;
}

int same_point_periodic(const double p[3], const double q[3], const _PERIODIC_MAPPING* map) {
  if (distance(p, q) <= map->tolerance) return 1;
  double mapped[3];
  if (!map_periodic_point(map, q, mapped)) return 0;
  return distance(p, mapped) < map->tolerance ? 1 : 0;
}

enum PAIR_MATCH { PAIR_NONE, PAIR_DIRECT, PAIR_MAPPED, PAIR_NO_MAPPING };

static PAIR_MATCH match_pair(const double a[3], const double b[3], const _PERIODIC_MAPPING* map) {
  const double direct = distance(a, b);
  // A direct distance equal to the tolerance ends as PAIR_NONE without trying the mapping, whereas
  // same_point_periodic accepts that equality.
  if (direct <= map->tolerance) return direct < map->tolerance ? PAIR_DIRECT : PAIR_NONE;
  double mapped[3];
  if (!map_periodic_point(map, b, mapped)) return PAIR_NO_MAPPING;
  return distance(a, mapped) < map->tolerance ? PAIR_MAPPED : PAIR_NONE;
}

int same_edge_periodic(const double a0[3], const double a1[3], const double b0[3],
                       const double b1[3], const _PERIODIC_MAPPING* map) {
  const double* b_same[2] = {b0, b1};
  const double* b_reverse[2] = {b1, b0};
  const double* const* orders[2] = {b_same, b_reverse};
  for (int o = 0; o < 2; ++o) {
    const PAIR_MATCH first = match_pair(a0, orders[o][0], map);
    if (first == PAIR_NO_MAPPING) return 0;
    if (first == PAIR_NONE) continue;
    const PAIR_MATCH second = match_pair(a1, orders[o][1], map);
    if (second == PAIR_NO_MAPPING) return 0;
    if (second == PAIR_NONE) continue;
    const bool direct = first == PAIR_DIRECT && second == PAIR_DIRECT;
    // One mapped pair is enough to turn the sign, and the reverse order turns it again: a0
    // directly on b1 with a1 reaching b0 through the mapping gives sense -1 and so returns +1.
    const int sense = direct ? 1 : -1;
    return o == 0 ? sense : -sense;
  }
  return 0;
}

bool segment_intersection_xy(double a0[3], double a1[3], const double b0[3], const double b1[3],
                             double out[3]) {
  // Against squared coordinate differences this snaps within about 7e-8; against s and t it is a
  // plain slack of 4.9e-15.
  const double tol = 1.0e-14 * 0.49;
  for (int c = 0; c < 2; ++c) {
    const double* targets[2] = {b0, b1};
    for (const double* b : targets) {
      double* points[2] = {a0, a1};
      for (double* a : points) {
        const double d = a[c] - b[c];
        // x and y snap independently, before the determinant is formed, so nearly aligned ends
        // become exactly aligned. The caller's a0 and a1 keep the change even when the result is
        // false.
        if (d * d < tol) a[c] = b[c];
      }
    }
  }
  // a0 + s (a1 - a0) = b0 + t (b1 - b0), solved by Cramer's rule.
  const double ax = a1[0] - a0[0], ay = a1[1] - a0[1];
  const double bx = b1[0] - b0[0], by = b1[1] - b0[1];
  const double rx = b0[0] - a0[0], ry = b0[1] - a0[1];
  const double d = ax * by - ay * bx;
  if (d == 0.0) return false;
  const double s = (rx * by - ry * bx) / d;
  const double t = (rx * ay - ry * ax) / d;
  // The negated form also turns a NaN parameter into false.
  if (!(s >= -tol && s <= 1.0 + tol && t >= -tol && t <= 1.0 + tol)) return false;
  for (int c = 0; c < 3; ++c) out[c] = a0[c] + s * (a1[c] - a0[c]);
  return true;
}
