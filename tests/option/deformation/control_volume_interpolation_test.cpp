// Deformed positions from control volume elements (one cube of six
// tetrahedra): the interpolated weights reproduce a weight field linear in
// space exactly, all-fixed and all-rigid control elements keep or move a
// node whole, a rotation of 90 degrees turns a node by pi/2 about the axis,
// and a node outside every control element or one without links is refused.
#include "option/deformation/control_volume_interpolation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "fem/element_fixture.h"
#include "option/deformation/deform_set.h"
#include "option/dynamic_motion/motion.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "support/tetra_mesh.h"

namespace {

// Edge length of the cube, so the mesh fills 0 to 0.02 on each axis; the sample points below are
// chosen against this range.
constexpr double H = 0.02;

// Every mesh node gets a list with a single link owned by the fixture, and the coefficient of that
// link is the weight of the node. A test sets the weights with weigh(), derives the displacement
// from set_ and motion_, and passes both with volumes_ to deform_node_position.
class ControlVolumeInterpolation : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    build_tetra_mesh(&mesh_, 1, 1, 1, H);
    material_.mat_id = 9;
    for (_V_ELEMENT& e : mesh_.elements) e.material.property = &material_;
    lists_.resize(mesh_.nodes.size());
    links_.resize(mesh_.nodes.size());
    saved_.resize(mesh_.nodes.size());
    // The lists and links hold pointers into lists_ and links_, so both vectors are sized before
    // this loop and must not grow afterwards. The lists the mesh came with are kept in saved_ for
    // TearDown.
    for (size_t k = 0; k < mesh_.nodes.size(); ++k) {
      saved_[k] = mesh_.nodes[k].unknowns;
      links_[k] = {0.0, static_cast<int32_t>(k) + 1, DEFORM_GIVEN_NODE};
      lists_[k].count = 1;
      lists_[k].links = &links_[k];
      mesh_.nodes[k].unknowns = &lists_[k];
    }
    motion_.motion_id = 3;
    motion_.direction_kind = 2;  // along y
    set_.motion = &motion_;
    // The set moves from 0.001 to 0.004, so a node of weight 1 shifts by 0.003 along y and one of
    // weight 0.5 by 0.0015.
    set_.position0 = 0.001;
    set_.position1 = 0.004;
    set_.control_elem_mat_id = 9;
    // Built once, while all coefficients are still zero; the tests count on the links being read
    // when a node is deformed, not here.
    volumes_ = control_volumes_of(static_cast<int32_t>(mesh_.elements.size()),
                                  mesh_.elements.data(), 9, 1e-4);
  }
  void TearDown() override {
    // The nodes get their own lists back before the pools are freed, so that no node is left
    // pointing into the vectors of this fixture.
    for (size_t k = 0; k < mesh_.nodes.size(); ++k) mesh_.nodes[k].unknowns = saved_[k];
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  // Changes the coefficients in place, so the next deform_node_position sees the new weights
  // without rebuilding volumes_.
  template <typename W>
  void weigh(W w) {
    for (size_t k = 0; k < mesh_.nodes.size(); ++k) links_[k].coefficient = w(mesh_.nodes[k].position);
  }
  // A free node that is not part of the mesh; its number 77 is what the refusal message must name.
  static _NODE node_at(double x, double y, double z) {
    _NODE n{};
    n.position = {x, y, z};
    n.number = 77;
    return n;
  }
  TetraMesh mesh_;
  _MAT_PROPERTY material_{};
  std::vector<_UNKNOWN_LIST> lists_;
  std::vector<_UNKNOWN_LINK> links_;
  std::vector<_UNKNOWN_LIST*> saved_;
  _MOTION motion_{};
  _DEFORM_SET set_{};
  std::vector<_CONTROL_VOLUME> volumes_;
};

TEST_F(ControlVolumeInterpolation, ReproducesALinearWeightField) {
  // Stays between 0.06 and 0.88 on the cube. At (0.01, 0.01, 0.01) it is 0.2 + 0.11 - 0.07 + 0.23
  // = 0.47, which shifts y by 0.00141.
  auto w = [](const MY_POINT& p) { return 0.2 + 11.0 * p.x - 7.0 * p.y + 23.0 * p.z; };
  weigh(w);
  const _SET_DISPLACEMENT d = set_displacement(set_);
  ASSERT_FALSE(d.rotation);
  EXPECT_NEAR(d.vector[1], 0.003, 1e-18);
  // The last point is a corner of the cube, where the weight of that one node, 0.06, must come
  // out. A linear field gives the same value from either tetrahedron at a shared face, so no point
  // has to be skipped.
  for (const MY_POINT& p : {MY_POINT{0.003, 0.011, 0.017}, MY_POINT{0.019, 0.002, 0.005},
                            MY_POINT{0.01, 0.01, 0.01}, MY_POINT{0.0, 0.02, 0.0}}) {
    const _NODE n = node_at(p.x, p.y, p.z);
    double out[3];
    deform_node_position(set_, d, volumes_, &n, out);
    EXPECT_NEAR(out[0], p.x, 1e-15);
    EXPECT_NEAR(out[1], p.y + w(p) * 0.003, 1e-12);
    EXPECT_NEAR(out[2], p.z, 1e-15);
  }
}

// With nodal weights that are not one linear field the weight is the
// interpolation of the tetrahedron holding the node, whichever of the six
// comes first: each is checked against barycentric weights of its own.
TEST_F(ControlVolumeInterpolation, TakesTheWeightOfTheTetrahedronHoldingTheNode) {
  // Every nodal weight is at least 0.1, so a true interpolated weight can't be mistaken for the -1
  // used as a marker below.
  weigh([](const MY_POINT& p) { return 0.1 + 40.0 * p.x * p.y / H + 900.0 * p.z * p.z; });
  // Solves for the weights by Cramer's rule: the columns of m are the edges from node 0, and l[0]
  // is what the other three leave of 1. A negative weight means that p lies outside the
  // tetrahedron.
  auto barycentric = [&](const _V_ELEMENT& e, const MY_POINT& p, double l[4]) {
    const MY_POINT& o = e.nodes[0]->position;
    double m[3][3], r[3] = {p.x - o.x, p.y - o.y, p.z - o.z};
    for (int k = 0; k < 3; ++k) {
      const MY_POINT& q = e.nodes[k + 1]->position;
      m[0][k] = q.x - o.x, m[1][k] = q.y - o.y, m[2][k] = q.z - o.z;
    }
    auto det = [](double a[3][3]) {
      return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
             a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det(m);
    l[0] = 1.0;
    for (int k = 0; k < 3; ++k) {
      double c[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) c[i][j] = j == k ? r[i] : m[i][j];
      l[k + 1] = det(c) / d;
      l[0] -= l[k + 1];
    }
  };
  const _SET_DISPLACEMENT d = set_displacement(set_);
  int32_t checked = 0;
  for (int32_t i = 1; i < 10; ++i)
    for (int32_t j = 1; j < 10; ++j) {
      // x and y fall on whole tenths of H and z on odd twentieths, so z never equals x or y. For i
      // = j = 1 the last factor is 0.5 and z is 0.001.
      const MY_POINT p{H * i / 10.0, H * j / 10.0, H * ((i * 7 + j * 3) % 10 + 0.5) / 10.0};
      double expected = -1.0;
      for (const _V_ELEMENT& e : mesh_.elements) {
        double l[4];
        barycentric(e, p, l);
        // Leaves out tetrahedra that don't hold p and those with p on a face, so at most one sets
        // the expected weight.
        if (*std::min_element(l, l + 4) < 1e-12) continue;
        expected = 0.0;
        // links_ runs parallel to mesh_.nodes, so the offset of the node in that vector finds its
        // weight.
        for (int k = 0; k < 4; ++k)
          expected += l[k] * links_[static_cast<size_t>(e.nodes[k] - mesh_.nodes.data())].coefficient;
      }
      if (expected < 0.0) continue;  // on a face between two: either is right
      const _NODE n = node_at(p.x, p.y, p.z);
      double out[3];
      deform_node_position(set_, d, volumes_, &n, out);
      // Dividing the shift by the full 0.003 recovers the weight that was applied.
      EXPECT_NEAR((out[1] - p.y) / 0.003, expected, 1e-12) << i << " " << j;
      ++checked;
    }
  // Keeps the test from passing on skipped points alone: more than 60 of the 81 must have been
  // compared.
  EXPECT_GT(checked, 60);
}

TEST_F(ControlVolumeInterpolation, FixedAndRigidControlElementsAndARotation) {
  const _NODE n = node_at(0.005, 0.007, 0.013);
  double out[3];
  weigh([](const MY_POINT&) { return 0.0; });
  deform_node_position(set_, set_displacement(set_), volumes_, &n, out);
  EXPECT_EQ(out[1], 0.007);
  weigh([](const MY_POINT&) { return 1.0; });
  deform_node_position(set_, set_displacement(set_), volumes_, &n, out);
  EXPECT_NEAR(out[1], 0.010, 1e-15);
  // A quarter turn about z: (x, y) -> (-y, x), for the free node with
  // weight 1 and for a rigid node.
  motion_.direction_kind = 4;
  // With this direction kind the positions are angles in degrees, and d has to be derived anew
  // from the changed set.
  set_.position0 = 0.0;
  set_.position1 = 90.0;
  const _SET_DISPLACEMENT d = set_displacement(set_);
  ASSERT_TRUE(d.rotation);
  deform_node_position(set_, d, volumes_, &n, out);
  EXPECT_NEAR(out[0], -0.007, 1e-15);
  EXPECT_NEAR(out[1], 0.005, 1e-15);
  // Takes no control volumes: a rigid node makes the whole motion whatever the weights are.
  rigid_node_position(set_, d, &n, out);
  EXPECT_NEAR(out[0], -0.007, 1e-15);
  EXPECT_NEAR(out[1], 0.005, 1e-15);
  EXPECT_NEAR(out[2], 0.013, 1e-15);
}

TEST_F(ControlVolumeInterpolation, RefusesNodesOutsideAndUnlinkedControlNodes) {
  const _NODE outside = node_at(0.03, 0.01, 0.01);
  double out[3];
  try {
    deform_node_position(set_, set_displacement(set_), volumes_, &outside, out);
    ADD_FAILURE() << "no failure";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("Node ID=77 of a deforming material lies in no control"),
              std::string::npos);
  }
  // Only node 0 loses its list, after the volumes were built; TearDown puts it back.
  mesh_.nodes[0].unknowns = nullptr;
  const _NODE inside = node_at(0.01, 0.01, 0.01);
  try {
    deform_node_position(set_, set_displacement(set_), volumes_, &inside, out);
    // std::invalid_argument is itself a std::logic_error, so the text has to tell this refusal
    // from the one above.
    ADD_FAILURE() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find(" is not connected to FE mesh in control volume element"),
              std::string::npos);
  }
  // An unsupported direction is refused while the displacement is derived, before any node is
  // looked at.
  motion_.direction_kind = 5;
  EXPECT_THROW(set_displacement(set_), std::invalid_argument);
}

}  // namespace
