// The expansion of a two-dimensional mesh: numbering, orientation,
// volumes against the solid the layers stand for, the elements made at the
// axis of a rotation, and the faults of the 2-D file.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "../../mesh/mesh_chain_fixture.h"
#include "analysis/scalar_kernels.h"
#include "io/2D_to_3D/expansion_input.h"
#include "io/2D_to_3D/mesh_2d.h"
#include "io/control_input.h"
#include "io/geometry_input.h"
#include "io/json_input.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// Two unit quadrilaterals side by side in the x-z plane from x = x0 (nodes
// 1-6), the first given clockwise, and a line element on the edge z = 0.
std::string strip_mesh(double x0) {
  std::string t = "GRID\n";
  int32_t n = 1;
  for (int32_t j = 0; j < 2; ++j)
    for (int32_t i = 0; i < 3; ++i)
      t += std::to_string(n++) + " " + std::to_string(x0 + i) + " 0 " + std::to_string(j) + "\n";
  return t + "-1\nCONC\n1 204 5 1 4 5 2\n2 204 5 2 3 6 5\n3 102 9 1 2\n-1\n";
}

class ExpandMeshTest : public MeshChainTest {
 protected:
  void TearDown() override {
    geometry_kind = 0;
    delta_z = delta_theta = pitch = 0.0;
    no_layers = 0;
    distance_judge = 0.0;
    free_2d_to_3d_expansion();
    free_control_input();
    MeshChainTest::TearDown();
  }
  void expand(const std::string& mesh_2d) {
    write_text_file(path("pre_geom2D"), mesh_2d);
    expand_2d_mesh("pre_geom2D", "pre_geom", 0);
    fresh_model();
    read(meshed_models);
  }
  void fresh_model() {
    free_meshed_models_if_any();
    meshed_models = create_meshed_models();
  }
  // Sum of the volume elements' volumes; every one must be positive.
  double volume() const {
    double sum = 0.0;
    for (int32_t i = 0; i < meshed_models->no_v_elements; ++i) {
      const double v = scalar_element_volume(&meshed_models->v_elements[i]);
      EXPECT_GT(v, 0.0) << "element " << meshed_models->v_elements[i].number;
      sum += v;
    }
    return sum;
  }
};

TEST_F(ExpandMeshTest, TranslationTwistedOrNotKeepsTheVolumeAndNumbersLayersByTheNodeStep) {
  distance_judge = 1e-6;
  geometry_kind = 1;
  delta_z = 0.5;
  for (const double twist_pitch : {0.0, 20.0}) {
    SCOPED_TRACE("pitch " + std::to_string(twist_pitch));
    pitch = twist_pitch;
    write_text_file(path("pre_geom2D"),
                    "GRID\n1 0 0 0\n2 1 0 0\n3 2 0 0\n4 0 1 0\n5 1 1 0\n999 2 1 0\n-1\n"
                    "CONC\n1 204 5 1 4 5 2\n2 204 5 2 3 999 5\n3 102 9 1 2\n-1\n");
    expand_2d_mesh("pre_geom2D", "pre_geom", 0);
    fresh_model();
    read(meshed_models);
    // Node 999 is the largest: the step is 1000.
    ASSERT_EQ(meshed_models->no_nodes, 12);
    EXPECT_EQ(meshed_models->nodes[meshed_models->no_nodes - 1].number, 1999);
    ASSERT_EQ(meshed_models->no_v_elements, 2);
    // The clockwise quadrilateral is turned (every volume positive); the
    // straight edges of a twisted layer cut a little off its volume.
    EXPECT_NEAR(volume(), 2.0 * 0.5, twist_pitch == 0.0 ? 1e-8 : 1e-2);
    // The top of node 2 is turned by 2 pi dz / PITCH about z.
    const double phi = twist_pitch == 0.0 ? 0.0 : 2.0 * pi * 0.5 / twist_pitch;
    const _NODE& top = meshed_models->nodes[7];
    ASSERT_EQ(top.number, 1002);
    // (The file keeps nine digits.)
    EXPECT_NEAR(top.position.x, std::cos(phi), 1e-8);
    EXPECT_NEAR(top.position.y, std::sin(phi), 1e-8);
    EXPECT_NEAR(top.position.z, 0.5, 1e-8);
    // The quadrilaterals are kept as surfaces, the line becomes a quadrilateral.
    EXPECT_EQ(meshed_models->no_input_s_elements, 3);
  }
  // The same strip with node 1000: step 2000.
  pitch = 0.0;
  write_text_file(path("pre_geom2D"),
                  "GRID\n1 0 0 0\n2 1 0 0\n3 2 0 0\n4 0 1 0\n5 1 1 0\n1000 2 1 0\n-1\n"
                  "CONC\n1 204 5 1 4 5 2\n2 204 5 2 3 1000 5\n-1\n");
  expand_2d_mesh("pre_geom2D", "pre_geom", 0);
  fresh_model();
  read(meshed_models);
  EXPECT_EQ(meshed_models->nodes[meshed_models->no_nodes - 1].number, 3000);
}

TEST_F(ExpandMeshTest, FullRotationClosesTheRingWithTheVolumeOfItsFacetedSolid) {
  distance_judge = 1e-6;
  geometry_kind = 3;
  delta_theta = 30.0 * pi / 180.0;
  for (const int32_t layers : {0, 12, 3}) {
    SCOPED_TRACE("NO_LAYERS " + std::to_string(layers));
    no_layers = layers;
    expand(strip_mesh(1.0));
    const int32_t sectors = layers == 3 ? 3 : 12;
    const int32_t node_layers = layers == 3 ? 4 : 12;
    EXPECT_EQ(meshed_models->no_nodes, 6 * node_layers);
    EXPECT_EQ(meshed_models->no_v_elements, 2 * sectors);
    // Each sector holds sin(30 deg) times the integral of r over r = 1..3, z = 0..1.
    EXPECT_NEAR(volume(), sectors * 0.5 * std::sin(delta_theta) * (9.0 - 1.0), 1e-7);
  }
}

TEST_F(ExpandMeshTest, ElementsAtTheAxisCollapseIntoPrismsAndTetrahedra) {
  distance_judge = 1e-6;
  geometry_kind = 3;
  delta_theta = 30.0 * pi / 180.0;
  no_layers = 0;
  // A unit square at the axis (edge on the axis: prisms 306), a triangle
  // with an edge on the axis (tetrahedra 304) above it, and a quadrilateral
  // touching the axis in one corner (split into two triangles).
  expand(
      "GRID\n1 0 0 0\n2 1 0 0\n3 1 0 1\n4 0 0 1\n5 0 0 2\n6 2 0 -1\n7 2 0 0\n8 1 0 -1\n-1\n"
      "CONC\n1 204 1 1 2 3 4\n2 203 1 4 3 5\n3 204 1 1 8 6 7\n-1\n");
  // Nodes: the three on the axis once, the five others in 12 layers.
  EXPECT_EQ(meshed_models->no_nodes, 3 + 5 * 12);
  // 12 of each: prisms of the square, tetrahedra of the triangle, and for
  // the split quadrilateral one collapsed prism and one prism.
  EXPECT_EQ(meshed_models->no_v_elements, 12 * 4);
  // A sector of angle d swept by straight chords holds sin(d) times the
  // integral of r over the 2-D element: 12 sin 30 deg (1/2 + 1/6 + 11/6).
  EXPECT_NEAR(volume(), 6.0 * (0.5 + 1.0 / 6.0 + 11.0 / 6.0), 1e-7);
}

TEST_F(ExpandMeshTest, LayersOfTheDescriptionTakeTheirMaterialsAndMakeTheSurfaces) {
  distance_judge = 1e-6;
  geometry_kind = 4;
  write_text_file(path("in.json"), R"({"2D_to_3D_expansion": {
      "2_Expansion_positions": {"Z_BASE_POSITION": 0, "DIVISIONS": [3], "Z_POSITIONS": [3],
                                "DIVISION_RATIO": [1]},
      "3_Expansion_of_materials": {"BASE_MAT_IDS": [5, 9], "DIVISIONS": [1, 2],
                                   "MAT_IDS": [[0, 0], [6, 0]]},
      "4_Surface_creation": {"BASE_MAT_IDS": [5, 9], "SURFACE_MAT_IDS": [7, 8],
                             "LAYER_POSITIONS": [-2, 4]}}})");
  ASSERT_TRUE(load_json_input("in.json"));
  two_d_to_three_d_file = new_file("2D_to_3D", 0);
  read_2d_to_3d_expansion();
  two_d_to_three_d_file = delete_file(two_d_to_three_d_file);
  write_text_file(path("pre_geom2D"),
                  "GRID\n1 0 0 0\n2 1 0 0\n3 2 0 0\n4 0 1 0\n5 1 1 0\n6 2 1 0\n-1\n"
                  "CONC\n1 204 5 1 4 5 2\n2 204 5 2 3 6 5\n3 102 9 1 2\n-1\n");
  expand_2d_mesh("pre_geom2D", "pre_geom", 0);
  fresh_model();
  read(meshed_models);
  // Layer 1 is empty (MAT_ID 0); layers 2 and 3 hold material 6. The line
  // of material 9 makes no element in any layer.
  ASSERT_EQ(meshed_models->no_v_elements, 4);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(meshed_models->v_elements[i].material.id, 6);
  EXPECT_NEAR(volume(), 2.0 * 2.0, 1e-8);
  // Surfaces: the two quadrilaterals at boundary 1 (z = 1) as SMAT 7, the
  // line at the top (z = 3) as SMAT 8, beside the three kept 2-D elements.
  int32_t smat7 = 0, smat8 = 0;
  for (int32_t i = 0; i < meshed_models->no_input_s_elements; ++i) {
    const _S_ELEMENT& s = meshed_models->input_s_elements[i];
    if (s.material.code == 7) {
      ++smat7;
      for (int32_t k = 0; k < s.type->node_count; ++k) EXPECT_EQ(s.nodes[k]->position.z, 1.0);
    }
    if (s.material.code == 8) ++smat8;
  }
  EXPECT_EQ(smat7, 2);
  EXPECT_EQ(smat8, 0);  // lines are kept out of the surface table: 102 are line elements
}

TEST_F(ExpandMeshTest, FaultsOfTheTwoDimensionalFileAreNamed) {
  geometry_kind = 1;
  delta_z = 1.0;
  struct CASE {
    const char* what;
    const char* mesh;
    const char* message;
  };
  const CASE cases[] = {
      {"missing node", "GRID\n1 0 0 0\n2 1 0 0\n3 1 1 0\n-1\nCONC\n1 203 1 1 2 4\n-1\n",
       "Node 4 is not found for element No. 1 in translate_2D_to_3D"},
      {"node twice", "GRID\n1 0 0 0\n1 1 0 0\n-1\n", "Node No.1 is input in double"},
      {"code 206",
       "GRID\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 1 2 0\n6 0 2 0\n-1\nCONC\n7 206 1 1 2 3 4 5 6\n-1\n",
       "Element No.7, type206 is not allowable."},
      {"not a node line", "GRID\n1 0 zero 0\n-1\n", "Line 2 of file pre_geom2D is not a node line."},
      {"not an element", "GRID\n1 0 0 0\n-1\nCONC\n1 2x3 1\n-1\n",
       "Line 5 of file pre_geom2D is not an element."},
      {"node numbers past the 32-bit range",
       "GRID\n2147483000 0 0 0\n2147483001 1 0 0\n-1\nCONC\n1 102 1 2147483000 2147483001\n-1\n",
       "would number its nodes up to 4294967001, past 2147483647"},
      {"element numbers past the 32-bit range",
       "GRID\n1 0 0 0\n2 1 0 0\n-1\nCONC\n2147483647 102 1 1 2\n-1\n",
       "would number its elements up to 2147483648, past 2147483647"},
      {"node numbers below 1, whose layers would overlap",
       "GRID\n-5000 0 0 0\n-4000 1 0 0\n500 1 1 0\n-1\nCONC\n1 203 1 -5000 -4000 500\n-1\n",
       "The 2-D mesh numbers a node -5000"},
      {"node numbers near the negative end of the range",
       "GRID\n-777777777 0 0 0\n-1\nCONC\n1 102 1 -777777777 -777777777\n-1\n",
       "Renumber the 2-D mesh's nodes from 1."},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    write_text_file(path("pre_geom2D"), c.mesh);
    std::string text = "no failure";
    try {
      expand_2d_mesh("pre_geom2D", "pre_geom", 0);
    } catch (const std::exception& e) {
      text = e.what();
    }
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
}

TEST_F(ExpandMeshTest, CommaFormAndMillimetresAreRead) {
  geometry_kind = 1;
  delta_z = 0.002;
  // "UNIT MM" takes the 2-D coordinates to metres; nothing after the empty
  // line is read.
  expand(
      "UNIT MM\nGRID,\n1, 0, 0, 0,\n2, 1000, 0, 0,\n3, 1000, 1000, 0,\n-1\n"
      "CONC\n1, 203, 1, 1, 2, 3,\n-1\n\nGRID\n9 5 5 5\n-1\n");
  EXPECT_EQ(meshed_models->no_nodes, 6);
  EXPECT_NEAR(volume(), 0.5 * 0.002, 1e-10);
  // A millimetre mesh: the layer of DELTA_Z metres is 1000 DELTA_Z in the file.
  mesh_unit = 1;
  expand("GRID\n1 0 0 0\n2 1000 0 0\n3 1000 1000 0\n-1\nCONC\n1 203 1 1 2 3\n-1\n");
  EXPECT_NEAR(volume(), 0.5 * 0.002, 1e-10);
}

}  // namespace
