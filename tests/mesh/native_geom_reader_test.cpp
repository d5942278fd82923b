#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "io/thread_settings.h"
#include "mesh_chain_fixture.h"

namespace {

std::vector<int32_t> node_numbers(_NODE* const* list, int32_t n) {
  std::vector<int32_t> numbers;
  for (int32_t i = 0; i < n; ++i) numbers.push_back(list[i]->number);
  return numbers;
}

// Unit cube nodes 1-8 and an apex 9 above it, written in descending order.
const char* const CUBE_GRID =
    "GRID\n"
    "9 0.5 0.5 2\n"
    "8 0 1 1\n7 1 1 1\n6 1 0 1\n5 0 0 1\n"
    "4 0 1 0\n3 1 1 0\n2 1 0 0\n1 0 0 0\n"
    "-1\n";

using NativeReaderTest = MeshChainTest;

TEST_F(NativeReaderTest, TypesCollapseRulesUnitsAndSummary) {
  mesh_unit = 1;  // millimetres
  read_text(std::string(CUBE_GRID) +
            "\n"  // a blank line does not end the file
            "CONC\n"
            "11 308 1 1 2 3 4 5 6 7 8\n"
            "12 305 1 5 6 7 8 9\n"
            "13 204 7 1 2 3 4\n"
            "14 308 1 5 5 5 5 1 2 3 4\n"
            "15 308 1 1 2 3 1 5 6 7 5\n"
            "-1\n");
  _MESHED_MODEL* model = meshed_models;
  ASSERT_EQ(model->no_nodes, 9);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(model->nodes[i].number, i + 1);
  EXPECT_DOUBLE_EQ(model->nodes[8].position.z, 0.002);
  EXPECT_DOUBLE_EQ(model->nodes[6].position.x, 0.001);
  ASSERT_EQ(model->no_v_elements, 4);
  ASSERT_EQ(model->no_input_s_elements, 1);

  const _V_ELEMENT* v = model->v_elements;
  EXPECT_EQ(v[0].type, v_element_types[HEXA_N8E12]);
  EXPECT_EQ(node_numbers(v[0].nodes, 8), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(v[1].type, v_element_types[PYRAMID_N5E8]);
  // Collapsed bottom face: N0, N7, N4, N0, N6, N5 in the wedge-stored pyramid.
  const _V_ELEMENT_TYPE* wedge = v_element_types[PYRAMID_N5E8_WEDGE];
  EXPECT_EQ(v[2].type, wedge);
  const int32_t file_order[6] = {5, 4, 1, 5, 3, 2};
  for (int32_t i = 0; i < 6; ++i)
    EXPECT_EQ(v[2].nodes[wedge->native_node_order[i] - 1]->number, file_order[i]);
  // N0 = N3 and N4 = N7 alone is no collapse.
  EXPECT_EQ(v[3].type, v_element_types[HEXA_N8E12]);
  EXPECT_EQ(v[3].material.id, 1);

  const _S_ELEMENT& s = model->input_s_elements[0];
  EXPECT_EQ(s.type, s_element_types[QUAD_N4E4]);
  EXPECT_EQ(s.kind, S_KIND_PLAIN);
  EXPECT_EQ(s.material.code, 7);
  EXPECT_EQ(model->min_element_number, 11);
  EXPECT_EQ(model->max_element_number, 15);
  EXPECT_NE(check_text().find("*** pre_geom file has been read ******************\n"
                              "    Number of elements 5 : min 11 : max 15\n"
                              "    Number of nodes    9 : min 1 : max 9\n\n"),
            std::string::npos)
      << check_text();
}

TEST_F(NativeReaderTest, QuadraticHexahedronKeepsItsNodesWithNodeOrderOne) {
  std::string text = "GRID\n";
  for (int32_t i = 1; i <= 20; ++i) text += std::to_string(i) + " " + std::to_string(i) + " 0 0\n";
  text += "-1\nCONC\n1 320 1";
  for (int32_t i = 1; i <= 20; ++i) text += (i == 11 ? "\n " : " ") + std::to_string(i);
  text += "\n-1\n";
  node_order = 1;
  read_text(text);
  const _V_ELEMENT& e = meshed_models->v_elements[0];
  const _V_ELEMENT_TYPE* quadratic = quadratic_types.volume[QUADRATIC_HEXAHEDRON];
  EXPECT_EQ(e.type, quadratic->linear_type);
  std::set<int32_t> seen;
  for (int32_t i = 0; i < 20; ++i)
    seen.insert(e.nodes[quadratic->native_node_order[i] - 1]->number);
  EXPECT_EQ(seen.size(), 20u);
}

TEST_F(NativeReaderTest, BadInputEndsTheJobNamingTheLineOrTheNumbers) {
  struct Case {
    std::string conc;
    std::string message;
    bool card_error;
  };
  const std::vector<Case> cases = {
      {"CONC\n1 308 1 1 2 3 4 5 6 7 99\n-1\n", "Node 99 is not found for element No.1", false},
      {"CONC\n1 407 1 1 2 3 4\n-1\n", "Error in card No.13 in file pre_geom\n Job stops.\n", true},
      {"CONC\n1 304 1 1 2 3 4x\n-1\n", "Error in card No.13 in file pre_geom\n Job stops.\n", true},
      {"CONC\n1 304 0 1 2 3 4\n-1\n", "mat_id is not defined in element No. 1", false},
  };
  for (const Case& c : cases) {
    try {
      read_text(std::string(CUBE_GRID) + c.conc);
      ADD_FAILURE() << "no failure for " << c.conc;
    } catch (const std::invalid_argument& e) {
      EXPECT_TRUE(c.card_error) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const std::logic_error& e) {
      EXPECT_FALSE(c.card_error) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_NE(stderr_text().find(c.message), std::string::npos);
  }
}

// The first node in table order whose number came before is named, in a
// dense numbering and in a sparse one.
TEST_F(NativeReaderTest, NodeGivenTwiceEndsTheJob) {
  const std::pair<const char*, const char*> cases[] = {
      {"GRID\n1 0 0 0\n3 1 0 0\n2 0 1 0\n3 0 0 1\n-1\n", "Node No.3 is input in double"},
      {"GRID\n5 0 0 0\n2000000000 1 0 0\n7 0 1 0\n5 0 0 1\n2000000000 1 1 1\n-1\n",
       "Node No.5 is input in double"},
  };
  for (const auto& c : cases) {
    try {
      read_text(c.first);
      ADD_FAILURE() << c.first;
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), c.second);
    }
  }
}

}  // namespace

namespace {

TEST_F(NativeReaderTest, InputMeshDataReadsTheGlobalModelInEitherForm) {
  // Format 15: the comma form in "pre_geom.csv".
  input_mesh_format = 15;
  write_text_file(path("pre_geom.csv"),
                  "GRID,\n1, 0, 0, 0,\n2, 1, 0, 0,\n3, 0, 1, 0,\n4, 0, 0, 1\n-1,\n"
                  "CONC\n5, 304, 3, 1, 2,\n 3, 4,\n-1,\n");
  input_mesh_data(meshed_models);
  ASSERT_EQ(meshed_models->no_v_elements, 1);
  EXPECT_EQ(meshed_models->v_elements[0].type, v_element_types[TETRA_N4E6]);
  EXPECT_EQ(meshed_models->v_elements[0].nodes[3]->number, 4);
  EXPECT_EQ(meshed_models->v_elements[0].material.id, 3);
  EXPECT_NE(check_text().find("*** pre_geom.csv file has been read"), std::string::npos);
}

TEST_F(NativeReaderTest, MeshlessJobHasNoMesh) {
  input_mesh_format = 2;
  meshless = 1;
  input_mesh_data(meshed_models);
  meshless = 0;
  EXPECT_EQ(meshed_models->no_nodes, 0);
  EXPECT_EQ(meshed_models->nodes, nullptr);
  EXPECT_EQ(meshed_models->no_v_elements, 0);
}

TEST_F(NativeReaderTest, TwistedPeriodicMeshIsTurnedAboutTheAxis) {
  read_text("GRID\n1 1 0 0\n2 1 0 0.25\n3 0 2 1\n-1\n");
  mesh_settings.periodic_condition_count = 1;
  mesh_settings.periodic_conditions = QVX_CALLOC(_PERIODIC_CONDITION, 1);
  mesh_settings.periodic_conditions[0].cyclic_type = 4;
  mesh_settings.periodic_conditions[0].deform = 1;
  mesh_settings.periodic_conditions[0].pitch = 1;
  twist_mesh_nodes(meshed_models);
  const _NODE* n = meshed_models->nodes;
  // theta = 2 pi z / PITCH: a quarter turn at z = 0.25, a full turn at z = 1.
  EXPECT_NEAR(n[0].position.x, 1, 1e-12);
  EXPECT_NEAR(n[1].position.x, 0, 1e-12);
  EXPECT_NEAR(n[1].position.y, 1, 1e-12);
  EXPECT_NEAR(n[2].position.x, 0, 1e-12);
  EXPECT_NEAR(n[2].position.y, 2, 1e-12);
}

}  // namespace

namespace {

// Elements find their nodes whether the numbers are dense (a direct table)
// or far apart (a search), and a number between or beyond the nodes is
// reported in both cases.
TEST_F(NativeReaderTest, NodesAreFoundByNumberInDenseAndSparseNumbering) {
  struct Case {
    int32_t numbers[5];
    int32_t missing[3];  // between two nodes, below the first, above the last
  };
  const Case cases[] = {
      {{3, 4, 6, 7, 8}, {5, 1, 9}},
      {{10, 2000000, 30000000, 400000000, 2000000000}, {2000001, 9, 2000000001}},
  };
  for (const Case& c : cases) {
    std::string grid = "GRID\n";
    // Written out of order: the reader sorts the table first.
    for (int32_t i = 4; i >= 0; --i)
      grid += std::to_string(c.numbers[i]) + " " + std::to_string(i) + " " + std::to_string(i % 2) +
              " " + std::to_string(i / 2) + "\n";
    grid += "-1\n";
    const std::string tetra = "CONC\n1 304 1 " + std::to_string(c.numbers[4]) + " " +
                              std::to_string(c.numbers[0]) + " " + std::to_string(c.numbers[2]) +
                              " " + std::to_string(c.numbers[1]) + "\n";
    read_text(grid + tetra + "-1\n");
    const _V_ELEMENT& e = meshed_models->v_elements[0];
    std::set<int32_t> found;
    for (int32_t k = 0; k < 4; ++k) {
      found.insert(e.nodes[k]->number);
      // The pointer is the node of that number, with its own position.
      const int32_t i =
          static_cast<int32_t>(std::find(c.numbers, c.numbers + 5, e.nodes[k]->number) - c.numbers);
      ASSERT_LT(i, 5);
      EXPECT_EQ(e.nodes[k]->position.x, i);
    }
    EXPECT_EQ(found, (std::set<int32_t>{c.numbers[0], c.numbers[1], c.numbers[2], c.numbers[4]}));
    for (int32_t missing : c.missing) {
      const std::string bad = "CONC\n7 304 1 " + std::to_string(c.numbers[0]) + " " +
                              std::to_string(c.numbers[1]) + " " + std::to_string(missing) + " " +
                              std::to_string(c.numbers[3]) + "\n-1\n";
      try {
        read_text(grid + bad);
        ADD_FAILURE() << "no failure for node " << missing;
      } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Node " + std::to_string(missing) + " is not found for element No.7");
      }
    }
  }
}

// A mesh of several thousand elements, the records laid out and the node
// lists filled by a team: the records are those of one thread, collapsed
// ones included, and a missing node names the first element in file order
// that lacks one.
TEST_F(NativeReaderTest, TeamFillsTheNodeListsOfOneThreadAndNamesTheFirstMissingNode) {
  const int32_t threads_before = parallel_threads;
  std::string conc = "CONC\n";
  for (int32_t k = 1; k <= 9000; ++k) {
    if (k % 3 == 0)
      conc += std::to_string(k) + " 308 1 5 5 5 5 1 2 3 4\n";
    else if (k % 3 == 1)
      conc += std::to_string(k) + " 305 1 5 6 7 8 9\n";
    else
      conc += std::to_string(k) + " 204 7 1 2 3 4\n";
  }
  std::vector<std::vector<int32_t>> serial;
  for (int32_t threads : {1, 4, 7}) {
    SCOPED_TRACE(threads);
    parallel_threads = threads;
    read_text(std::string(CUBE_GRID) + conc + "-1\n");
    const _MESHED_MODEL* model = meshed_models;
    ASSERT_EQ(model->no_v_elements, 6000);
    ASSERT_EQ(model->no_input_s_elements, 3000);
    std::vector<std::vector<int32_t>> lists;
    for (int32_t i = 0; i < model->no_v_elements; ++i) {
      const _V_ELEMENT& e = model->v_elements[i];
      lists.push_back(node_numbers(e.nodes, e.type->node_count));
      lists.back().push_back(e.number);
      lists.back().push_back(e.type == v_element_types[PYRAMID_N5E8_WEDGE] ? 1 : 0);
      lists.back().push_back(e.material.id);
    }
    for (int32_t i = 0; i < model->no_input_s_elements; ++i) {
      const _S_ELEMENT& e = model->input_s_elements[i];
      lists.push_back(node_numbers(e.nodes, e.type->node_count));
      lists.back().push_back(e.number);
      lists.back().push_back(e.material.code);
    }
    lists.push_back({model->min_element_number, model->max_element_number});
    if (threads == 1) serial = lists;
    EXPECT_TRUE(lists == serial);
    // Bad elements in the first and the last chunk of the team: the earlier
    // one is named.
    std::string bad = conc;
    bad.replace(bad.find("\n8500 "), 0, "\n20001 304 1 1 2 3 77");
    bad.replace(bad.find("\n1000 "), 0, "\n20002 304 1 1 2 66 4");
    try {
      read_text(std::string(CUBE_GRID) + bad + "-1\n");
      ADD_FAILURE() << "no failure";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), "Node 66 is not found for element No.20002");
    }
  }
  parallel_threads = threads_before;
}

}  // namespace
