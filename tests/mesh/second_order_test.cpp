/*
 * Reads a mesh of two cubes and checks which elements gain mid-edge nodes, where those nodes lie
 * and what numbers they get. The fixture sets the element types and order settings before a mesh
 * is read, and each test takes its text from two_cubes, whose offset decides where the node
 * numbers end. The last test hangs hand-made rotor models behind the mesh and calls the conversion
 * itself, to follow the renumbering down the chain.
 */
#include "mesh/second_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basic/allocation.h"
#include "mesh/mesh_definition.h"
#include "mesh_chain_fixture.h"

namespace {

class SecondOrderTest : public MeshChainTest {
 protected:
  // Sets the state in which conversion is expected; the test that expects no change sets
  // potential_without_phi back to 1 itself.
  void SetUp() override {
    MeshChainTest::SetUp();
    free_v_element_types();
    set_v_element_types(2, 1, 0);
    node_order = 2;
    edge_order = 1;
    potential_without_phi = 0;  // POTENTIAL 2
  }
  // Two unit cubes along x, the first conducting; node numbers are the
  // grid numbers 1-12 plus offset. Quad 21 lies on the second cube's y = 0
  // face, its first edge shared with the first cube; quad 22 on the face
  // between the cubes.
  static std::string two_cubes(int32_t offset) {
    std::string text = "GRID\n";
    // x runs fastest, then y, then z: the node at (1, 1, 1) gets (1 * 2 + 1) * 3 + 1 + 1 = 11,
    // plus the offset.
    for (int32_t k = 0; k < 2; ++k)
      for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 3; ++i)
          text += std::to_string((k * 2 + j) * 3 + i + 1 + offset) + " " + std::to_string(i) + " " +
                  std::to_string(j) + " " + std::to_string(k) + "\n";
    // Only the node numbers are shifted by the offset; the head goes out as given.
    auto element = [offset](const char* head, std::vector<int32_t> ids) {
      std::string line = head;
      for (int32_t id : ids) line += " " + std::to_string(id + offset);
      return line + "\n";
    };
    return text + "-1\nCONC\n" + element("1 308 2", {1, 2, 5, 4, 7, 8, 11, 10}) +
           element("2 308 1", {2, 3, 6, 5, 8, 9, 12, 11}) + element("21 204 7", {2, 8, 9, 3}) +
           element("22 204 7", {2, 5, 11, 8}) + "-1\n";
  }
  // Exact comparison works here because the coordinates are 0, 1 or 2, and their halves have no
  // rounding error.
  static bool at_midpoint(const _NODE* mid, const _NODE* a, const _NODE* b) {
    return mid->position.x == 0.5 * (a->position.x + b->position.x) &&
           mid->position.y == 0.5 * (a->position.y + b->position.y) &&
           mid->position.z == 0.5 * (a->position.z + b->position.z);
  }
};

TEST_F(SecondOrderTest, ConductingElementsGetSharedMidEdgeNodes) {
  read_text(two_cubes(2488));  // largest node number 2500
  define_mesh(meshed_models);
  _MESHED_MODEL* model = meshed_models;
  // The grid's 12 nodes plus one for each of the converted cube's 12 edges. The total also shows
  // that quad 22 brought no nodes of its own.
  ASSERT_EQ(model->no_nodes, 12 + 12);
  EXPECT_EQ(model->max_node_number, 3012);
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(model->nodes[12 + i].number, 3001 + i);

  const _V_ELEMENT& first = model->v_elements[0];
  const _V_ELEMENT& second = model->v_elements[1];
  const _V_ELEMENT_TYPE* linear = v_element_types[HEXA_N8E12];
  ASSERT_EQ(first.type, linear->quadratic_type);
  EXPECT_EQ(second.type, linear);
  for (int32_t k = 0; k < linear->edge_count; ++k) {
    // The type tables count nodes from 1, the element's node array from 0.
    const _NODE* mid = first.nodes[linear->mid_edge_nodes[k] - 1];
    EXPECT_TRUE(at_midpoint(mid, first.nodes[linear->edge_nodes[k][0] - 1],
                            first.nodes[linear->edge_nodes[k][1] - 1]))
        << k;
    // Pointers into the grown table.
    EXPECT_TRUE(mid >= model->nodes && mid < model->nodes + model->no_nodes);
  }
  // Quad 22 has all its edges on the converted cube and shares its mid
  // nodes; quad 21 has one converted edge only and stays linear.
  const _S_ELEMENT& q21 = model->input_s_elements[0];
  const _S_ELEMENT& q22 = model->input_s_elements[1];
  EXPECT_EQ(q21.type, s_element_types[QUAD_N4E4]);
  bool first_edge_converted = false;
  // Edges are compared by pointer, so a match means that the quad and the converted cube hold the
  // same edge object. Without it, quad 21 could stay linear merely for not touching the cube.
  for (int32_t k = 0; k < linear->edge_count; ++k)
    first_edge_converted = first_edge_converted || first.edges[k] == q21.edges[0];
  EXPECT_TRUE(first_edge_converted);
  ASSERT_EQ(q22.type, s_element_types[QUAD_N4E4]->quadratic_type);
  const _S_ELEMENT_TYPE* quad = s_element_types[QUAD_N4E4];
  for (int32_t k = 0; k < quad->edge_count; ++k) {
    const _NODE* mid = q22.nodes[quad->mid_edge_nodes[k] - 1];
    // Grid numbers end at 2500, so a number above 3000 marks an added node.
    EXPECT_GT(mid->number, 3000);
    EXPECT_TRUE(at_midpoint(mid, q22.nodes[quad->edge_nodes[k][0] - 1],
                            q22.nodes[quad->edge_nodes[k][1] - 1]));
  }
}

TEST_F(SecondOrderTest, MidNodesStartAboveTheNextMultipleOfAThousand) {
  // A largest number that is itself a multiple of 1000 is not rounded further: 3000 gives 3001,
  // while 3001 gives 4001.
  const struct { int32_t largest, first_mid; } cases[] = {{2500, 3001}, {3000, 3001}, {3001, 4001}};
  for (const auto& c : cases) {
    // Each case starts from an empty model, so that nodes[12] is the first node after this case's
    // own 12.
    free_meshed_models_if_any();
    meshed_models = create_meshed_models();
    read_text(two_cubes(c.largest - 12));
    define_mesh(meshed_models);
    EXPECT_EQ(meshed_models->nodes[12].number, c.first_mid) << c.largest;
  }
}

TEST_F(SecondOrderTest, NothingChangesWithoutNodalPotentialInConductors) {
  potential_without_phi = 1;  // POTENTIAL 1
  read_text(two_cubes(0));
  define_mesh(meshed_models);
  EXPECT_EQ(meshed_models->no_nodes, 12);
  EXPECT_EQ(meshed_models->v_elements[0].type, v_element_types[HEXA_N8E12]);
}

TEST_F(SecondOrderTest, LaterModelsAreRenumberedInCascade) {
  read_text(two_cubes(2488));
  // Two rotor models: 3001-3010, then 4001-4005 (no overlap before the
  // conversion moves the first rotor).
  _MESHED_MODEL rotors[2] = {};
  // The mid nodes take 3001-3012 and run into the first rotor, which moves to 4001-4010; that
  // range now covers the second rotor's 4001-4005, which moves to 5001-5005.
  const int32_t first[2] = {3001, 4001}, count[2] = {10, 5};
  for (int32_t r = 0; r < 2; ++r) {
    rotors[r].mesh_index = static_cast<uint32_t>(r + 1);
    rotors[r].nodes = QVX_CALLOC(_NODE, count[r]);
    for (int32_t i = 0; i < count[r]; ++i) rotors[r].nodes[i].number = first[r] + i;
    rotors[r].no_nodes = count[r];
    rotors[r].min_node_number = first[r];
    rotors[r].max_node_number = first[r] + count[r] - 1;
  }
  meshed_models->next = &rotors[0];
  rotors[0].next = &rotors[1];
  // With the conversion called directly, the edges are built here first, and their list and count
  // are handed to the model.
  load_mesh_view(meshed_models);
  define_edges();
  meshed_models->edges = edges;
  meshed_models->no_edges = no_edges;
  convert_to_second_order(meshed_models);
  // The rotors are local variables, so they are unlinked before the test ends; otherwise the
  // fixture's model would point to dead stack memory. Their node tables remain the test's to free.
  meshed_models->next = nullptr;
  EXPECT_EQ(rotors[0].nodes[0].number, 4001);
  EXPECT_EQ(rotors[1].nodes[0].number, 5001);
  EXPECT_GT(rotors[1].min_node_number, rotors[0].max_node_number);
  EXPECT_NE(check_text().find("*** 1000 is added to node numbers of rotor mesh 2 ***\n"),
            std::string::npos);
  for (auto& r : rotors) std::free(r.nodes);
}

}  // namespace
