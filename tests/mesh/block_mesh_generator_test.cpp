// The block-mesh generator: node numbering, the cell patterns of every
// element kind, and meshes that a solver can use (positive volumes,
// conforming faces, the box filled).
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "mesh/block_mesh.h"
#include "mesh/mesh_definition.h"
#include "mesh_chain_fixture.h"
#include "mesh_validity.h"

namespace {

// Lists the node numbers in the order the element stores them, so a comparison checks local corner
// order as well as membership.
std::vector<int32_t> numbers_of(const _V_ELEMENT& e) {
  std::vector<int32_t> out;
  for (int32_t k = 0; k < e.type->node_count; ++k) out.push_back(e.nodes[k]->number);
  return out;
}

// The array is allocated with malloc because it is released outside this helper: by the block-mesh
// code for block_mesh_input, or with std::free for a local axis. An empty segment gives a null
// pointer, not a zero-length block.
double* widths(const std::vector<double>& w) {
  if (w.empty()) return nullptr;
  double* out = static_cast<double*>(std::malloc(w.size() * sizeof(double)));
  for (size_t k = 0; k < w.size(); ++k) out[k] = w[k];
  return out;
}

// An axis with bounds b and counts n; graded segments get ratios 1, 2, 3...
void set_axis(_BLOCK_MESH_AXIS* axis, std::vector<double> b, std::vector<int32_t> n) {
  axis->AIR_LOWER = b[0];
  axis->MAT_LOWER = b[1];
  axis->MAT_UPPER = b[2];
  axis->AIR_UPPER = b[3];
  // The three counters and three width arrays run in the same segment order (lower air, material,
  // upper air), so index s picks a matching pair. Existing array pointers are overwritten without
  // being freed, so earlier arrays must already have been released.
  int32_t* counts[3] = {&axis->DIV_AIR_LOWER, &axis->DIV_MAT, &axis->DIV_AIR_UPPER};
  double** arrays[3] = {&axis->DIV_AIR_LOWER_DIVISION, &axis->DIV_MAT_DIVISION,
                        &axis->DIV_AIR_UPPER_DIVISION};
  for (int32_t s = 0; s < 3; ++s) {
    *counts[s] = n[s];
    // A negative count asks for grading and its absolute value is the number of cells: -3 gives
    // widths 1, 2, 3, while 2 gives 1, 1. A count of 0 leaves the list empty and the pointer null.
    // The sign itself is stored in the counter.
    std::vector<double> w;
    for (int32_t k = 0; k < std::abs(n[s]); ++k) w.push_back(n[s] < 0 ? k + 1.0 : 1.0);
    *arrays[s] = widths(w);
  }
}

// block_mesh_input and node_order are globals, so the fixture restores them after each test;
// otherwise a HYBRID flag or second-order setting would leak into the next one.
class BlockMeshGeneratorTest : public MeshChainTest {
 protected:
  void TearDown() override {
    reset_block_mesh_input();
    node_order = 1;
    MeshChainTest::TearDown();
  }
  // The element type table depends on the order, so it is released and built again together with
  // node_order. Pointers taken from v_element_types before the call must not be used afterwards.
  void use_node_order(int32_t order) {
    node_order = order;
    free_v_element_types();
    set_v_element_types(order, 1, 0);
  }
  // Gives all three axes the same counts but different bounds, so cells are uneven and swapped
  // axes would show up. The outer bounds must stay equal to cube_box, against which the finished
  // mesh is checked.
  void cube(int32_t element_type, int32_t division_type, int32_t hybrid,
            std::vector<int32_t> counts) {
    block_mesh_input.ELEMENT_TYPE = element_type;
    block_mesh_input.DIVISION_TYPE = division_type;
    block_mesh_input.HYBRID = hybrid;
    set_axis(&block_mesh_input.X, {0, 1, 2, 3}, counts);
    set_axis(&block_mesh_input.Y, {-1, 0, 0.5, 2}, counts);
    set_axis(&block_mesh_input.Z, {0, 0.25, 1, 1.5}, counts);
  }
  static constexpr BOX cube_box = {{0, -1, 0}, {3, 2, 1.5}};
};

// Before C++17 a static constexpr member needs this definition outside the class once it is bound
// to a reference.
constexpr BOX BlockMeshGeneratorTest::cube_box;

TEST_F(BlockMeshGeneratorTest, OneHexahedronNumbering) {
  block_mesh_input.ELEMENT_TYPE = 0;
  // Zero-width air segments with no cells leave a single material cell, the unit cube.
  set_axis(&block_mesh_input.X, {0, 0, 1, 1}, {0, 1, 0});
  set_axis(&block_mesh_input.Y, {0, 0, 1, 1}, {0, 1, 0});
  set_axis(&block_mesh_input.Z, {0, 0, 1, 1}, {0, 1, 0});
  generate_block_mesh(meshed_models);
  const _MESHED_MODEL* m = meshed_models;
  ASSERT_EQ(m->no_nodes, 8);
  // Numbers run along x first, then y, then z: node 3 is (0, 1, 0) and node 5 is (0, 0, 1). The
  // element goes around each face, hence 1, 2, 4, 3 instead of 1, 2, 3, 4.
  EXPECT_EQ(m->nodes[2].number, 3);
  EXPECT_DOUBLE_EQ(m->nodes[2].position.y, 1.0);
  EXPECT_DOUBLE_EQ(m->nodes[4].position.z, 1.0);
  ASSERT_EQ(m->no_v_elements, 1);
  EXPECT_EQ(numbers_of(m->v_elements[0]), (std::vector<int32_t>{1, 2, 4, 3, 5, 6, 8, 7}));
  EXPECT_EQ(m->v_elements[0].material.id, 1);
  EXPECT_EQ(m->v_elements[0].type, v_element_types[HEXA_N8E12]);
  // Generation uses up the width arrays, so an axis has to be set again before another mesh is
  // generated.
  EXPECT_EQ(block_mesh_input.X.DIV_MAT_DIVISION, nullptr);
}

// Every kind on a 3 x 3 x 3 grid of uneven, partly graded cells: the counts
// of the generator's table and a mesh a solver can use.
TEST_F(BlockMeshGeneratorTest, EveryKindFillsTheBoxConformingly) {
  struct CASE {
    int32_t element_type, division_type, node_order;
    int64_t elements, nodes;
    int32_t material_element;  // number of one element of the centre cell
  };
  // First order has 4 x 4 x 4 = 64 nodes. Second order adds one per grid edge, 64 + 144 = 208, and
  // the five-tetrahedra split one more per face diagonal, 208 + 108 = 316. The centre cell is the
  // 14th of 27, so with five elements per cell its first is 13 x 5 + 1 = 66.
  const CASE cases[] = {
      {0, 0, 1, 27, 64, 14},  {1, 0, 1, 54, 64, 27},   {2, 0, 1, 135, 64, 66},
      {2, 1, 1, 162, 64, 79}, {2, 2, 1, 162, 64, 79},  {3, 0, 1, 108, 64, 53},
      {0, 0, 2, 27, 208, 14}, {2, 0, 2, 135, 316, 66},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE("ELEMENT_TYPE " + std::to_string(c.element_type) + " DIVISION_TYPE " +
                 std::to_string(c.division_type) + " NODE_ORDER " + std::to_string(c.node_order));
    use_node_order(c.node_order);
    cube(c.element_type, c.division_type, 0, {1, -1, 1});
    generate_block_mesh(meshed_models);
    const _MESHED_MODEL* m = meshed_models;
    EXPECT_EQ(m->no_v_elements, c.elements);
    EXPECT_EQ(m->no_nodes, c.nodes);
    EXPECT_EQ(m->max_node_number, c.nodes);
    EXPECT_EQ(m->max_element_number, c.elements);
    // Only the centre cell lies in the material segment of all three axes, so material 1 holds one
    // cell's share, such as 135 / 27 = 5 tetrahedra.
    int32_t material = 0;
    for (int32_t i = 0; i < m->no_v_elements; ++i) material += m->v_elements[i].material.id == 1;
    EXPECT_EQ(material, c.elements / 27);
    EXPECT_EQ(m->v_elements[c.material_element - 1].material.id, 1);
    expect_valid_box_mesh(m, cube_box);
    EXPECT_EQ(block_mesh_input.X.DIV_MAT, 1);  // the count keeps its absolute value
    reset_block_mesh_input();
  }
}

TEST_F(BlockMeshGeneratorTest, GradedDivisionsAndFinerGrids) {
  use_node_order(1);
  cube(2, 0, 0, {2, -3, 2});
  generate_block_mesh(meshed_models);
  // Each axis has 2 + 3 + 2 = 7 cells, and each cell is split into five tetrahedra.
  EXPECT_EQ(meshed_models->no_v_elements, 5 * 7 * 7 * 7);
  expect_valid_box_mesh(meshed_models, cube_box);
}

TEST_F(BlockMeshGeneratorTest, SecondOrderOneCellNodeLists) {
  use_node_order(2);
  for (int32_t type : {0, 2}) {
    block_mesh_input.ELEMENT_TYPE = type;
    set_axis(&block_mesh_input.X, {0, 0, 1, 1}, {0, 1, 0});
    set_axis(&block_mesh_input.Y, {0, 0, 1, 1}, {0, 1, 0});
    set_axis(&block_mesh_input.Z, {0, 0, 1, 1}, {0, 1, 0});
    generate_block_mesh(meshed_models);
    const _MESHED_MODEL* m = meshed_models;
    if (type == 0) {
      // 8 corners and 12 mid-edge nodes. Numbers follow the grid rows, so node 2 lies between
      // corners 1 and 3; the element lists its eight corners first.
      EXPECT_EQ(m->no_nodes, 20);
      EXPECT_EQ(numbers_of(m->v_elements[0]),
                (std::vector<int32_t>{1,  3,  8, 6,  13, 15, 20, 18, 2,  7,
                                      19, 14, 4, 16, 17, 5,  9,  10, 12, 11}));
    } else {
      // The six face diagonals add a node each to the 20. Here the corners take numbers 1 to 8, so
      // the list starts with 1, 2, 3, 5 and its mid-edge nodes are all numbered from 9 up.
      EXPECT_EQ(m->no_nodes, 26);
      EXPECT_EQ(numbers_of(m->v_elements[0]),
                (std::vector<int32_t>{1, 2, 3, 5, 9, 13, 17, 25, 21, 23}));
    }
    reset_block_mesh_input();
  }
}

// ELEMENT_TYPE 2 alone would give tetrahedra; with HYBRID set, the 2 x 2 x 2 material cells come
// out as hexahedra.
TEST_F(BlockMeshGeneratorTest, HybridWithoutAirCellsIsHexahedra) {
  use_node_order(1);
  block_mesh_input.HYBRID = 1;
  block_mesh_input.ELEMENT_TYPE = 2;
  set_axis(&block_mesh_input.X, {0, 0, 1, 1}, {0, 2, 0});
  set_axis(&block_mesh_input.Y, {0, 0, 1, 1}, {0, 2, 0});
  set_axis(&block_mesh_input.Z, {0, 0, 1, 1}, {0, 2, 0});
  generate_block_mesh(meshed_models);
  ASSERT_EQ(meshed_models->no_v_elements, 8);
  EXPECT_EQ(meshed_models->v_elements[7].type, v_element_types[HEXA_N8E12]);
  expect_valid_box_mesh(meshed_models, {{0, 0, 0}, {1, 1, 1}});
}

// The definition chain takes a generated mesh as it takes a read one: one
// edge per grid edge, plus one per face diagonal of the five-tetrahedra
// split (which has no diagonal through a cell).
TEST_F(BlockMeshGeneratorTest, DefinitionChainCountsTheGridEdges) {
  use_node_order(1);
  for (int32_t type : {0, 2}) {
    // The comma expression frees the old model before a new one is created, so every pass starts
    // the chain on an empty model.
    meshed_models = (free_meshed_models_if_any(), create_meshed_models());
    cube(type, 0, 0, {1, 1, 1});
    input_mesh_format = 0;  // no mesh file: the mesh input generates it
    input_mesh_data(meshed_models);
    define_mesh(meshed_models);
    // Per direction there are 3 edges along a line and 4 x 4 lines, 144 in all. Diagonals: 3 x 3
    // faces on each of 4 planes, in 3 directions, 108. The tetrahedra therefore expect 252 edges.
    const int32_t grid_edges = 3 * (3 * 4 * 4);
    const int32_t face_diagonals = 3 * (3 * 3 * 4);
    EXPECT_EQ(meshed_models->no_edges, type == 0 ? grid_edges : grid_edges + face_diagonals);
    reset_block_mesh_input();
  }
}

// Under NODE_ORDER 2 the prisms, pyramids and six-tetrahedra cells are
// stored first order; the definition chain takes them on from there.
TEST_F(BlockMeshGeneratorTest, SecondOrderRunsTakeEveryKind) {
  use_node_order(2);
  // Pairs of ELEMENT_TYPE and DIVISION_TYPE.
  const int32_t kinds[][2] = {{1, 0}, {2, 1}, {2, 2}, {3, 0}, {0, 0}, {2, 0}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(std::to_string(kind[0]) + " " + std::to_string(kind[1]));
    meshed_models = (free_meshed_models_if_any(), create_meshed_models());
    cube(kind[0], kind[1], 0, {1, 1, 1});
    input_mesh_format = 0;
    input_mesh_data(meshed_models);
    expect_valid_box_mesh(meshed_models, cube_box);
    EXPECT_NO_THROW(define_mesh(meshed_models));
    EXPECT_GT(meshed_models->no_edges, 0);
    reset_block_mesh_input();
  }
}

TEST(BlockMeshAxis, CoordinatesContinueFromTheLastPoint) {
  struct CASE {
    std::vector<double> bounds;
    std::vector<int32_t> counts;
    std::vector<std::vector<double>> widths;
    std::vector<double> expected;
  };
  // In the first case the material width 1 is split as 1 : 2 : 3, giving 1 + 1/6, 1.5 and 2. In
  // the second the lower air has no cells, so its length from -5 to 1 is dropped: the material
  // starts at -5, keeps its width 1 and ends at -4, and the upper air ends at -3, not at
  // AIR_UPPER.
  const CASE cases[] = {
      {{0, 1, 2, 3}, {1, 3, 2}, {{1}, {1, 2, 3}, {1, 1}}, {0, 1, 1 + 1.0 / 6, 1.5, 2, 2.5, 3}},
      {{-5, 1, 2, 3}, {0, 3, 2}, {{}, {1, 2, 3}, {1, 1}}, {-5, -5 + 1.0 / 6, -4.5, -4, -3.5, -3}},
  };
  for (const CASE& c : cases) {
    _BLOCK_MESH_AXIS axis{};
    axis.AIR_LOWER = c.bounds[0];
    axis.MAT_LOWER = c.bounds[1];
    axis.MAT_UPPER = c.bounds[2];
    axis.AIR_UPPER = c.bounds[3];
    axis.DIV_AIR_LOWER = c.counts[0];
    axis.DIV_MAT = c.counts[1];
    axis.DIV_AIR_UPPER = c.counts[2];
    axis.DIV_AIR_LOWER_DIVISION = widths(c.widths[0]);
    axis.DIV_MAT_DIVISION = widths(c.widths[1]);
    axis.DIV_AIR_UPPER_DIVISION = widths(c.widths[2]);
    // The counts here are all non-negative, so their sum is the number of cells; the result holds
    // n + 1 points, both ends included.
    const int32_t n = c.counts[0] + c.counts[1] + c.counts[2];
    double* x = axis_coordinates(n, axis);
    for (int32_t i = 0; i <= n; ++i) EXPECT_NEAR(x[i], c.expected[i], 1e-12) << i;
    std::free(x);
    // axis_coordinates leaves the width arrays to its caller, unlike mesh generation, so they are
    // released here along with the returned points.
    std::free(axis.DIV_AIR_LOWER_DIVISION);
    std::free(axis.DIV_MAT_DIVISION);
    std::free(axis.DIV_AIR_UPPER_DIVISION);
  }
}

}  // namespace
