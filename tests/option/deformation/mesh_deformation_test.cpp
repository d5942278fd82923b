// Mesh deformation on three cubes in a row (cut into tetrahedra): the first
// moves rigidly, the second deforms, the third is fixed. The moving mark,
// the set's node list, the sealed node file "deform_mesh" (round trip to the
// byte, damage refused), the straight-line blend between the two states
// and the return to the mesh as read.
#include "option/deformation/mesh_deformation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/coordinate_system.h"
#include "fem/element_fixture.h"
#include "io/files.h"
#include "io/work_file_seal.h"
#include "mesh/meshed_model.h"
#include "option/deformation/deform_mesh_file.h"
#include "option/deformation/deform_mesh_preparation.h"
#include "option/deformation/deform_set.h"
#include "option/dynamic_motion/motion.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "support/tetra_mesh.h"
#include "time_function/time_function.h"

namespace {

constexpr double H = 0.01;  // cube edge, m

class MeshDeformation : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    create_work_files();
    start_mesh_lineage();
    build_tetra_mesh(&mesh_, 3, 1, 1, H);
    materials_[0].mat_id = 1;
    materials_[1].mat_id = 2;
    materials_[2].mat_id = 3;
    set_material_motion_kind(&materials_[0], MOTION_KIND_RIGID);
    set_material_motion_kind(&materials_[1], MOTION_KIND_DEFORMING);
    for (_V_ELEMENT& e : mesh_.elements) {
      const double cx = (e.nodes[0]->position.x + e.nodes[1]->position.x +
                         e.nodes[2]->position.x + e.nodes[3]->position.x) / 4.0;
      e.material.property = &materials_[static_cast<int>(cx / H)];
    }
    motion_ = _MOTION{};
    motion_.motion_id = 7;
    motion_.type = MOTION_DEFORM;
    motion_.direction_kind = 1;
    create_deform_sets(1);
    _DEFORM_SET& set = deform_sets.sets[0];
    set.motion = &motion_;
    set.position0 = 0.0;
    set.position1 = 0.002;
    // The node file is the one pre-processing computes (a sealed work file).
    set.control_elem_mat_id = 9;
    set.rigid_count = set.deform_count = 1;
    set.rigid_mat_ids = int_calloc(1, __FILE__, __LINE__);
    set.deform_mat_ids = int_calloc(1, __FILE__, __LINE__);
    set.rigid_mat_ids[0] = 1;
    set.deform_mat_ids[0] = 2;
  }
  void TearDown() override {
    free_deform_sets();
    clear_tetra_mesh_view();
    free_unknown_list_pools();
    finish_work_files();
    reset_work_file_lineage();
    ElementLibraryTest::TearDown();
  }
  void mark() {
    mark_moving_nodes(static_cast<int32_t>(mesh_.elements.size()), mesh_.elements.data(),
                      static_cast<int32_t>(mesh_.nodes.size()), mesh_.nodes.data(), 0, nullptr, 0,
                      nullptr);
  }
  void build() {
    build_deform_set_nodes(static_cast<int32_t>(mesh_.elements.size()), mesh_.elements.data(),
                           static_cast<int32_t>(mesh_.nodes.size()), mesh_.nodes.data());
  }
  void read(double unit = 1.0) {
    read_deform_mesh(static_cast<int32_t>(mesh_.elements.size()), mesh_.elements.data(),
                     static_cast<int32_t>(mesh_.nodes.size()), mesh_.nodes.data(), 0, nullptr,
                     unit);
  }
  // The deformed state: the plane x = 0 moves by 2 mm, x = h by 1 mm and a
  // little across, as a gap that closes.
  void write_deformed_state(double unit = 1.0) {
    _DEFORM_SET& set = deform_sets.sets[0];
    for (int32_t k = 0; k < set.node_count; ++k) {
      const double x = set.undeformed[3 * k];
      set.deformed[3 * k] = x + (x < 0.5 * H ? 0.002 : 0.001);
      set.deformed[3 * k + 1] = set.undeformed[3 * k + 1] + 1e-4 * std::sin(7.0 * k);
    }
    write_deform_mesh(unit);
  }
  TetraMesh mesh_;
  _MAT_PROPERTY materials_[3] = {};
  _MOTION motion_{};
};

TEST_F(MeshDeformation, MarksTheNodesOfMovingMaterialsButNotThoseSharedWithFixedOnes) {
  mark();
  for (const _NODE& n : mesh_.nodes) {
    const bool moving = n.position.x < 1.5 * H;  // planes x = 0 and h; 2h touches the fixed cube
    EXPECT_EQ((n.flags & NODE_MOVING) != 0, moving) << n.position.x;
  }
  build();
  EXPECT_EQ(deform_sets.sets[0].node_count, 8);
}

TEST_F(MeshDeformation, NodeFileRoundTripsToTheByteAndBlendsOnTheStraightLine) {
  mark();
  build();
  write_deformed_state();
  const std::string written = read_text_file(path("deform_mesh"));
  const _DEFORM_SET& set = deform_sets.sets[0];
  const std::vector<double> expected(set.deformed, set.deformed + 3 * set.node_count);
  std::vector<MY_POINT> original;
  for (const _NODE& n : mesh_.nodes) original.push_back(n.position);

  read();
  ASSERT_EQ(set.node_count, 8);
  for (int32_t i = 0; i < 3 * set.node_count; ++i) EXPECT_EQ(set.deformed[i], expected[i]);
  write_deform_mesh(1.0);
  EXPECT_EQ(read_text_file(path("deform_mesh")), written);

  // b = 0, 1/2, 1 and 3/2 (beyond POSITION1: no clamping).
  for (double b : {0.0, 0.5, 1.0, 1.5}) {
    SCOPED_TRACE(b);
    motion_.x = b * 0.002;
    deform_nodes();
    for (int32_t k = 0; k < set.node_count; ++k) {
      const MY_POINT& p = set.node_pointers[k]->position;
      const double* u = &set.undeformed[3 * k];
      const double* d = &set.deformed[3 * k];
      EXPECT_NEAR(p.x, u[0] + b * (d[0] - u[0]), 1e-16);
      EXPECT_NEAR(p.y, u[1] + b * (d[1] - u[1]), 1e-16);
      EXPECT_NEAR(p.z, u[2], 1e-16);
    }
  }
  restore_original_nodes();
  for (size_t i = 0; i < mesh_.nodes.size(); ++i) {
    EXPECT_EQ(mesh_.nodes[i].position.x, original[i].x);
    EXPECT_EQ(mesh_.nodes[i].position.y, original[i].y);
  }
}

TEST_F(MeshDeformation, MillimetreFilesScaleAndRebuiltTablesKeepTheSet) {
  mark();
  build();
  write_deformed_state(0.001);
  const std::vector<double> expected(deform_sets.sets[0].deformed,
                                     deform_sets.sets[0].deformed + 24);
  read(0.001);
  for (int i = 0; i < 24; ++i) EXPECT_NEAR(deform_sets.sets[0].deformed[i], expected[i], 1e-18);
  // A copy of the node table in reverse order.
  std::vector<_NODE> copy(mesh_.nodes.rbegin(), mesh_.nodes.rend());
  std::vector<int32_t> map(mesh_.nodes.size());
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<int32_t>(map.size() - 1 - i);
  const _NODE* first = deform_sets.sets[0].node_pointers[0];
  rebase_deform_node_pointers(mesh_.nodes.data(), copy.data(), map.data());
  EXPECT_EQ(deform_sets.sets[0].node_pointers[0]->number, first->number);
  EXPECT_EQ(deform_sets.sets[0].node_pointers[0], &copy[map[first - mesh_.nodes.data()]]);
}

TEST_F(MeshDeformation, RefusesAMissingNodeAndADamagedFile) {
  mark();
  build();
  // A file that lists only the first set node.
  _DEFORM_SET& set = deform_sets.sets[0];
  const int32_t kept = set.node_count;
  set.node_count = 1;
  write_deform_mesh(1.0);
  const int32_t missing = set.node_pointers[1]->number;
  set.node_count = kept;
  try {
    read();
    ADD_FAILURE() << "no failure";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "Node data for ID=" + std::to_string(missing) + " is not found in deform_mesh\n");
  }
  // One byte of a whole file changed: the seal refuses it before a line is used.
  write_deformed_state();
  std::string bytes = read_text_file(path("deform_mesh"));
  bytes[bytes.size() - 20] = bytes[bytes.size() - 20] == '1' ? '2' : '1';
  write_text_file(path("deform_mesh"), bytes);
  EXPECT_THROW(read(), std::runtime_error);
}

// A node at 170 degrees whose deformed angle is -170 degrees: with
// POSITION1 > POSITION0 the path runs on through 180 degrees, the other way
// through 0.
// The smoothed deformation (CONTROL_VOLUME_ID -1) on the row of cubes cut
// finer (half cubes): the weight solves the Laplace problem over the
// deforming cube, 1 on its border with the rigid cube and 0 on the fixed
// one, whose solution is linear across the layer, w = (2h - x) / h, which
// first-order elements hold exactly.
TEST_F(MeshDeformation, TheSmoothedDeformationSpreadsTheMotionLinearlyAcrossTheLayer) {
  clear_tetra_mesh_view();
  free_unknown_list_pools();
  mesh_ = TetraMesh{};
  build_tetra_mesh(&mesh_, 6, 2, 2, 0.5 * H);
  for (_V_ELEMENT& e : mesh_.elements) {
    const double cx = (e.nodes[0]->position.x + e.nodes[1]->position.x +
                       e.nodes[2]->position.x + e.nodes[3]->position.x) / 4.0;
    e.material.property = &materials_[static_cast<int>(cx / H)];
  }
  deform_sets.sets[0].control_elem_mat_id = -1;
  _MESHED_MODEL model{};
  model.nodes = mesh_.nodes.data();
  model.no_nodes = static_cast<int32_t>(mesh_.nodes.size());
  model.v_elements = mesh_.elements.data();
  model.no_v_elements = static_cast<int32_t>(mesh_.elements.size());
  locate_deform_mesh_nodes(&model);
  mark();
  read();
  const _DEFORM_SET& set = deform_sets.sets[0];
  int32_t inside = 0;
  for (int32_t k = 0; k < set.node_count; ++k) {
    const double x = set.undeformed[3 * k];
    const double w = std::min(1.0, (2.0 * H - x) / H);
    if (w > 0.0 && w < 1.0) ++inside;
    EXPECT_NEAR(set.deformed[3 * k] - x, 0.002 * w, 1e-12) << x;
    EXPECT_EQ(set.deformed[3 * k + 1], set.undeformed[3 * k + 1]);
    EXPECT_EQ(set.deformed[3 * k + 2], set.undeformed[3 * k + 2]);
  }
  EXPECT_EQ(inside, 9);  // the middle plane of the deforming cube
}

TEST_F(MeshDeformation, RotatingSetsTurnInTheDirectionOfTheMotion) {
  _TIME_FUNCTION turning{};
  motion_.phi_function = &turning;
  motion_.direction_kind = 4;
  _DEFORM_SET& set = deform_sets.sets[0];
  const double r = 0.05, pi = 3.141592653589793;
  for (double p1 : {20.0, -20.0}) {
    SCOPED_TRACE(p1);
    free_and_null(&set.node_pointers);
    free_and_null(&set.undeformed);
    free_and_null(&set.deformed);
    set.node_count = 1;
    set.position1 = p1;
    set.node_pointers = QVX_CALLOC(_NODE*, 1);
    set.undeformed = double_calloc(3, __FILE__, __LINE__);
    set.deformed = double_calloc(3, __FILE__, __LINE__);
    set.node_pointers[0] = &mesh_.nodes[0];
    const double u[3] = {r * std::cos(170.0 * pi / 180.0), r * std::sin(170.0 * pi / 180.0), 0.0};
    const double d[3] = {r * std::cos(-170.0 * pi / 180.0), r * std::sin(-170.0 * pi / 180.0), 0.0};
    for (int c = 0; c < 3; ++c) set.undeformed[c] = u[c], set.deformed[c] = d[c];
    convert_rotating_sets();
    motion_.phi = 0.5 * p1;
    deform_nodes();
    const MY_POINT& p = mesh_.nodes[0].position;
    EXPECT_NEAR(p.x, p1 > 0 ? -r : r, 1e-15);
    EXPECT_NEAR(p.y, 0.0, 1e-15);
    restore_original_nodes();
    EXPECT_NEAR(mesh_.nodes[0].position.x, u[0], 1e-16);
    EXPECT_NEAR(mesh_.nodes[0].position.y, u[1], 1e-16);
  }
}

// The file format on hand-written text: UNIT MM per block, a blank line
// that ends a set at once, lines passed over, and node lines refused.
TEST(DeformMeshFile, ReadsBlocksByTheirOwnUnitAndRefusesBrokenNodeLines) {
  const _DEFORM_NODE_INDEX index = make_deform_node_index({5, 3, 9});
  const struct {
    const char* text;
    int32_t taken;
    double x_of_3;  // deformed x of node 3 (set index 1), 0 when not read
    const char* error;
  } rows[] = {
      {"GRID\n3 1.5 0 0\n-1\n", 1, 1.5, nullptr},
      {"unit mm\nGRID x\n3 1500 0 0\n 7 1 1 1\nnote\n-1\n", 1, 1.5, nullptr},
      {"\nGRID\n3 1.5 0 0\n-1\n", 0, 0.0, nullptr},
      {"comment\nGRID\n3 1 0 0\n3 2.5 0 0\n", 2, 2.5, nullptr},
      {"GRID\n3 1.5 0\n", 0, 0.0, "without three finite coordinates"},
      {"GRID\n3 1.5 nan 0\n", 0, 0.0, "without three finite coordinates"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    FILE* f = std::tmpfile();
    std::fputs(row.text, f);
    std::rewind(f);
    double deformed[9] = {};
    int32_t found[3] = {};
    if (row.error != nullptr) {
      try {
        read_deform_mesh_block(f, "deform_mesh", 1.0, index, deformed, found);
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(read_deform_mesh_block(f, "deform_mesh", 1.0, index, deformed, found), row.taken);
      EXPECT_NEAR(deformed[3], row.x_of_3, 1e-15);
      EXPECT_EQ(found[1], row.x_of_3 != 0.0 ? 1 : 0);
    }
    std::fclose(f);
  }
}

}  // namespace
