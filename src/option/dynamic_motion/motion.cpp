/*
 * Applies the stored state of a prescribed motion to points and vectors, forwards and backwards,
 * and sorts a motion by the components it has. Points turn about an axis through the system's
 * origin and then shift, while vectors only turn. The transforms read the angle and displacement
 * held in the record and evaluate no time function, so the record must already be set to the
 * wanted time.
 */
#include "option/dynamic_motion/motion.h"

#include <cmath>

#include "basic/coordinate_system.h"

// Rodrigues' rotation of v about the unit axis by angle (radians).
static void rotate_about_axis(double v[3], const double axis[3], double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // Both products need the original v, which the loop overwrites in place. With axis (0, 0, 1), v
  // (1, 0, 0) and 90 degrees, cross is (0, 1, 0) and so is the result.
  const double along = axis[0] * v[0] + axis[1] * v[1] + axis[2] * v[2];
  const double cross[3] = {axis[1] * v[2] - axis[2] * v[1], axis[2] * v[0] - axis[0] * v[2],
                           axis[0] * v[1] - axis[1] * v[0]};
  for (int i = 0; i < 3; ++i) v[i] = v[i] * c + cross[i] * s + axis[i] * along * (1.0 - c);
}

static const _COORDINATE_SYSTEM* motion_axis_system(const _MOTION* motion) {
  return motion->coordinate_system != nullptr ? motion->coordinate_system : &global_coordinate;
}

void rotate_vector(double vector[3], const _MOTION* motion) {
  if (motion == nullptr || motion->phi == 0.0) return;
  rotate_about_axis(vector, motion_axis_system(motion)->e3, motion->phi * M_PI / 180.0);
}

void move_point(double point[3], const _MOTION* motion) {
  if (motion == nullptr) return;
  if (motion->phi != 0.0) {
    const _COORDINATE_SYSTEM* system = motion_axis_system(motion);
    double relative[3] = {point[0] - system->origin[0], point[1] - system->origin[1],
                          point[2] - system->origin[2]};
    rotate_about_axis(relative, system->e3, motion->phi * M_PI / 180.0);
    for (int i = 0; i < 3; ++i) point[i] = system->origin[i] + relative[i];
  }
  point[0] += motion->x;
  point[1] += motion->y;
  point[2] += motion->z;
}

void rotate_vector_back(double vector[3], const _MOTION* motion) {
  if (motion == nullptr || motion->phi == 0.0) return;
  rotate_about_axis(vector, motion_axis_system(motion)->e3, -motion->phi * M_PI / 180.0);
}

void move_point_back(double point[3], const _MOTION* motion) {
  if (motion == nullptr) return;
  // move_point adds the translation last, so it comes off first, and before the return for a zero
  // angle.
  point[0] -= motion->x;
  point[1] -= motion->y;
  point[2] -= motion->z;
  if (motion->phi == 0.0) return;
  const _COORDINATE_SYSTEM* system = motion_axis_system(motion);
  double relative[3] = {point[0] - system->origin[0], point[1] - system->origin[1],
                        point[2] - system->origin[2]};
  rotate_about_axis(relative, system->e3, -motion->phi * M_PI / 180.0);
  for (int i = 0; i < 3; ++i) point[i] = system->origin[i] + relative[i];
}

int32_t motion_direction_kind(const _MOTION* motion) {
  const bool x = motion->x_function != nullptr, y = motion->y_function != nullptr,
             z = motion->z_function != nullptr, phi = motion->phi_function != nullptr;
  if (phi) return x || y || z ? 0 : 4;
  // The larger sets are tested first; otherwise x, y and z together would return 5.
  if (x && y && z) return 8;
  if (x && y) return 5;
  if (y && z) return 6;
  if (z && x) return 7;
  if (x) return 1;
  if (y) return 2;
  return z ? 3 : 0;
}
