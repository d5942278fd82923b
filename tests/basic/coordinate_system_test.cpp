/*
 * Checks coordinate frames built from two direction vectors and the transforms of points, vectors
 * and tensors between such a frame and the global one. Most tests build a frame with make, send a
 * value through a transform and compare it with a hand-worked result or with the value sent back.
 * The look-up test uses the shared coordinate table instead, and the last two derive frames from a
 * single direction. Cylindrical frames need a place as well, since their radial direction changes
 * from point to point.
 */
#include "basic/coordinate_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/job_fixture.h"

namespace {

constexpr double pi = 3.14159265358979323846;

class CoordinateSystemTest : public JobFolderTest {
 protected:
  void TearDown() override {
    // The coordinate table is global, so it is emptied after each test; otherwise one test's
    // entries would be there for the next.
    free_coordinates();
    JobFolderTest::TearDown();
  }
  // A system with origin o and axes from EX and EZ.
  static _COORDINATE_SYSTEM make(int32_t type, const double o[3], const double ex[3],
                                 const double ez[3]) {
    _COORDINATE_SYSTEM s = {};
    s.coord_id = 1;
    s.type = type;
    for (int k = 0; k < 3; ++k) s.origin[k] = o[k];
    // A refused direction pair marks the test as failed but still returns the frame, so callers
    // are expected to pass independent ex and ez.
    EXPECT_TRUE(set_coordinate_axes(&s, ex, ez));
    return s;
  }
};

void expect_near3(const double a[3], const double b[3], double tolerance = 1e-13) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], tolerance) << k;
}

TEST_F(CoordinateSystemTest, AxesAreOrthonormalAndRightHanded) {
  // EX not perpendicular to EZ keeps only its normal part.
  const double o[3] = {0, 0, 0}, ex[3] = {1, 0, 1}, ez[3] = {0, 0, 2};
  // The part of ex along ez is removed: (1, 0, 1) - (0, 0, 1) = (1, 0, 0). The length 2 of ez
  // drops out, and e2 is e3 x e1 = (0, 1, 0).
  const _COORDINATE_SYSTEM s = make(COORDINATE_CARTESIAN, o, ex, ez);
  const double e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, e3[3] = {0, 0, 1};
  expect_near3(s.e1, e1);
  expect_near3(s.e2, e2);
  expect_near3(s.e3, e3);
}

TEST_F(CoordinateSystemTest, FramesWithoutDirectionAreRefused) {
  _COORDINATE_SYSTEM s = {};
  const double zero[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 3}, nan3[3] = {NAN, 0, 1};
  EXPECT_FALSE(set_coordinate_axes(&s, x, zero));
  EXPECT_FALSE(set_coordinate_axes(&s, z, z));  // EX parallel to EZ
  EXPECT_FALSE(set_coordinate_axes(&s, zero, z));
  // A NaN compares false with everything, so a check written as "too small" would let it through;
  // this case guards against that.
  EXPECT_FALSE(set_coordinate_axes(&s, x, nan3));
  // The frame started zeroed, so zeros here show that a refusal writes nothing, not even a partly
  // computed axis.
  for (double c : s.e1) EXPECT_EQ(c, 0.0);  // untouched
}

// Points, vectors and tensors go to the global frame and back unchanged,
// and the transforms keep lengths and the trace.
TEST_F(CoordinateSystemTest, RoundTripsInCartesianAndCylindricalSystems) {
  const double o[3] = {0.3, -1.2, 2.0}, ex[3] = {1, 2, 0.5}, ez[3] = {-0.4, 0.3, 1.0};
  const double p[3] = {0.7, -0.2, 1.9}, v[3] = {1.5, -2.0, 0.25};
  const double t[9] = {4, 1, 0.5, 1, 3, -0.2, 0.5, -0.2, 2};
  for (int32_t type : {COORDINATE_CARTESIAN, COORDINATE_CYLINDRICAL}) {
    const _COORDINATE_SYSTEM s = make(type, o, ex, ez);
    // The transforms take an optional place; both the null and the given form must undo
    // themselves, for either type of system.
    for (const double* at : {static_cast<const double*>(nullptr), p}) {
      double q[3], back[3];
      point_to_global(&s, p, q);
      point_to_local(&s, q, back);
      expect_near3(back, p);
      vector_to_global(&s, v, q, at);
      // A rotation keeps the length, so this catches axes that are scaled or skewed, which a round
      // trip alone could hide.
      EXPECT_NEAR(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]),
                  std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-13);
      vector_to_local(&s, q, back, at);
      expect_near3(back, v);
      double g[9], tb[9];
      tensor_to_global(&s, t, g, at);
      EXPECT_NEAR(g[0] + g[4] + g[8], t[0] + t[4] + t[8], 1e-12);
      tensor_to_local(&s, g, tb, at);
      for (int k = 0; k < 9; ++k) EXPECT_NEAR(tb[k], t[k], 1e-12) << type << " " << k;
    }
  }
}

// A local tensor diag(a, b, c) in the global frame is a e1e1 + b e2e2 + c e3e3,
// so its action on e2 is b e2.
TEST_F(CoordinateSystemTest, TensorActsAlongTheLocalAxes) {
  const double o[3] = {0, 0, 0}, ex[3] = {0, 1, 0}, ez[3] = {1, 0, 0};
  // Here e3 is x and e1 is y, so e2 = x cross y = z. The image of e2 is therefore (0, 0, 5), which
  // fails if rows and columns or two axes are swapped.
  const _COORDINATE_SYSTEM s = make(COORDINATE_CARTESIAN, o, ex, ez);
  const double t[9] = {2, 0, 0, 0, 5, 0, 0, 0, 7};
  double g[9];
  tensor_to_global(&s, t, g, nullptr);
  for (int k = 0; k < 3; ++k) {
    const double image = g[3 * k] * s.e2[0] + g[3 * k + 1] * s.e2[1] + g[3 * k + 2] * s.e2[2];
    EXPECT_NEAR(image, 5.0 * s.e2[k], 1e-14);
  }
}

TEST_F(CoordinateSystemTest, CylindricalComponentsFollowThePoint) {
  const double o[3] = {0, 0, 0}, ex[3] = {1, 0, 0}, ez[3] = {0, 0, 1};
  const _COORDINATE_SYSTEM s = make(COORDINATE_CYLINDRICAL, o, ex, ez);
  double point[3] = {0, 2, 5};
  // The point is converted in place, so the result overwrites its input: (0, 2, 5) becomes radius
  // 2, angle pi/2 and height 5.
  point_to_local_cylindrical(&s, point);
  const double rtz[3] = {2, pi / 2, 5};
  expect_near3(point, rtz);
  cylindrical_point_to_global(&s, point);
  const double back[3] = {0, 2, 5};
  expect_near3(point, back);
  // At (0, 2, 5) the global y direction is radial.
  const double at[3] = {0, 2, 5}, y[3] = {0, 1, 0};
  double local[3];
  vector_to_local(&s, y, local, at);
  const double radial[3] = {1, 0, 0};
  expect_near3(local, radial);
  // On the axis the radial direction is e1.
  const double on_axis[3] = {0, 0, 3}, x[3] = {1, 0, 0};
  // With radius zero the angle has no meaning, so a fixed choice is needed to keep the result
  // defined.
  vector_to_local(&s, x, local, on_axis);
  expect_near3(local, radial);
}

TEST_F(CoordinateSystemTest, LookUpByIdWithTheGlobalSystemAsZero) {
  create_coordinate_table(2);
  coordinate_systems[0].coord_id = 4;
  coordinate_systems[1].coord_id = 4;
  coordinate_systems[0].type = COORDINATE_CARTESIAN;
  // Both entries carry ID 4; returning the address also shows that the caller gets the table entry
  // itself, not a copy.
  EXPECT_EQ(find_coordinate(4), &coordinate_systems[0]);  // the first wins
  const _COORDINATE_SYSTEM* global = find_coordinate(0);
  EXPECT_EQ(global, &global_coordinate);
  const double p[3] = {1, 2, 3};
  double q[3];
  point_to_global(global, p, q);
  // Zero tolerance: the global system must hand the numbers through without rounding.
  expect_near3(q, p, 0.0);
  std::string what;
  try {
    find_coordinate(7);
  } catch (const std::invalid_argument& e) {
    what = e.what();
  }
  // Comparing the text outside the catch block also makes the test fail when nothing is thrown,
  // because what then stays empty.
  EXPECT_EQ(what, "Coordinate ID 7 is not found.");
  // The reports end their line; the exception keeps the text.
  EXPECT_EQ(stderr_text(), what + "\n");
  EXPECT_EQ(check_text(), what + "\n");
}

TEST_F(CoordinateSystemTest, FrameFromAxisIsOrthonormalForAnyLength) {
  const double directions[2][3] = {{0, 0, 1}, {1, 2, 0.2}};
  // The lengths run from 0.001 to 250, so a missing normalisation would show up at once in the dot
  // products below.
  for (const double d : {1e-3, 1.0, 250.0}) {
    for (const double* dir : directions) {
      const double direction[3] = {d * dir[0], d * dir[1], d * dir[2]};
      _COORDINATE_SYSTEM f = {};
      frame_from_axis(nullptr, direction, &f, nullptr);
      const double* axes[3] = {f.e1, f.e2, f.e3};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const double dot =
              axes[i][0] * axes[j][0] + axes[i][1] * axes[j][1] + axes[i][2] * axes[j][2];
          // Diagonal products are squared lengths and must be 1; the others must vanish for the
          // axes to be perpendicular.
          EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-14);
        }
      EXPECT_EQ(f.type, COORDINATE_CARTESIAN);
    }
  }
  _COORDINATE_SYSTEM f = {};
  const double zero[3] = {0, 0, 0};
  EXPECT_THROW(frame_from_axis(nullptr, zero, &f, nullptr), std::invalid_argument);
}

TEST_F(CoordinateSystemTest, FrameForDirectionKeepsCylindricalSystems) {
  const double o[3] = {1, 2, 3}, ex[3] = {1, 0, 0}, ez[3] = {0, 0, 1};
  const _COORDINATE_SYSTEM cyl = make(COORDINATE_CYLINDRICAL, o, ex, ez);
  double direction[3] = {0, 1, 0};
  // A cylindrical system is returned by address and not copied, so there is nothing to free on
  // this path.
  EXPECT_EQ(frame_for_direction(&cyl, direction), &cyl);
  EXPECT_EQ(direction[0], 0.0);
  const _COORDINATE_SYSTEM cart = make(COORDINATE_CARTESIAN, o, ex, ez);
  // For a Cartesian system a new frame comes back with e3 along the given direction. The direction
  // array is rewritten too: its first component goes from 0 to 1.
  const _COORDINATE_SYSTEM* made = frame_for_direction(&cart, direction);
  // Stops the test here if the input came back, since the free below would then be applied to a
  // local variable.
  ASSERT_NE(made, &cart);
  expect_near3(made->origin, o, 0.0);
  const double y[3] = {0, 1, 0};
  expect_near3(made->e3, y);
  EXPECT_EQ(direction[0], 1.0);
  // The new frame belongs to the caller and is released with free, which takes a non-const
  // pointer.
  std::free(const_cast<_COORDINATE_SYSTEM*>(made));
}

}  // namespace
