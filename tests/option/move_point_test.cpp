#include <gtest/gtest.h>

#include "basic/coordinate_system.h"
#include "option/dynamic_motion/motion.h"

// A quarter turn about an axis through (1, 0, 0) along z, then a lift: the
// point (2, 0, 5) lies one unit from the axis and must end at (1, 1, 5.5).
TEST(MovePointTest, RotatesAboutTheSystemAxisThenTranslates) {
  _COORDINATE_SYSTEM axis = {1, COORDINATE_CARTESIAN, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  _MOTION motion = {};
  motion.coordinate_system = &axis;
  motion.phi = 90.0;
  motion.z = 0.5;
  double p[3] = {2, 0, 5};
  move_point(p, &motion);
  EXPECT_NEAR(p[0], 1.0, 1e-15);
  EXPECT_NEAR(p[1], 1.0, 1e-15);
  EXPECT_NEAR(p[2], 5.5, 1e-15);
  double v[3] = {1, 0, 0};
  rotate_vector(v, &motion);
  EXPECT_NEAR(v[0], 0.0, 1e-15);
  EXPECT_NEAR(v[1], 1.0, 1e-15);
  EXPECT_NEAR(v[2], 0.0, 1e-15);
  double q[3] = {3, 4, 5};
  move_point(q, nullptr);
  EXPECT_EQ(q[0], 3.0);
  EXPECT_EQ(q[2], 5.0);
}
