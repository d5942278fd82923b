// The mesh file with meshes built by the definition chain, and the
// pre-processing phase that writes and rereads it.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "controller/phase_drivers.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "mesh/material_services.h"
#include "mesh/mesh_chain_fixture.h"
#include "mesh/mesh_data_file.h"
#include "mesh/mesh_definition.h"
#include "potential/compact_storage.h"
#include "potential/potentials_file.h"

namespace {

// Unbound elements carry their MAT_ID: ids 1 and 2 at positions 0 and 1.
int32_t two_materials() { return 2; }
int32_t no_surface_materials() { return 0; }
int32_t id_position(_V_MATERIAL_REF m) { return m.id >= 1 && m.id <= 2 ? m.id - 1 : -1; }
_V_MATERIAL_REF id_at(int32_t position) {
  _V_MATERIAL_REF m;
  m.id = position + 1;
  return m;
}
int32_t id_of(_V_MATERIAL_REF m) { return m.id; }
int32_t no_surface_position(const _SMAT_PROPERTY*) { return -1; }
_SMAT_PROPERTY* no_surface_at(int32_t) { return nullptr; }

// Two unit cubes stacked along z; the upper one conducts.
const char* const TWO_CUBES =
    "GRID\n"
    "1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n"
    "9 0 0 2\n10 1 0 2\n11 1 1 2\n12 0 1 2\n"
    "-1\n"
    "CONC\n"
    "1 308 1 1 2 3 4 5 6 7 8\n"
    "2 308 2 5 6 7 8 9 10 11 12\n"
    "-1\n";

bool conducts(_V_MATERIAL_REF m) { return m.id == 2; }
int32_t no_kind(_V_MATERIAL_REF) { return 0; }

struct EdgeImage {
  int32_t start, end;
  uint32_t flags;
  bool operator==(const EdgeImage& o) const {
    return start == o.start && end == o.end && flags == o.flags;
  }
};

class MeshDataChainTest : public MeshChainTest {
 protected:
  void SetUp() override {
    MeshChainTest::SetUp();
    mesh_file_materials = {two_materials,        id_position,         id_at,        id_of,
                           no_surface_materials, no_surface_position, no_surface_at};
    mesh_data_file = new_file("mesh_data", 1);
    potentials_file = new_file("potentials", 1);
    write_text_file(path("pre_geom"), TWO_CUBES);
    read(meshed_models);
    define_mesh(meshed_models);
    for (const _EDGE* e = meshed_models->edges; e != nullptr; e = e->next)
      before.push_back({e->start->number, e->end->number, e->flags});
  }
  void TearDown() override {
    free_mesh_file_tables();
    mesh_data_file = delete_file(mesh_data_file);
    potentials_file = delete_file(potentials_file);
    mesh_file_materials = material_table_positions();
    execution_control = _EXECUTION_CONTROL();
    MeshChainTest::TearDown();
  }
  std::vector<EdgeImage> after() const {
    std::vector<EdgeImage> images;
    for (int32_t i = 0; i < no_edges; ++i)
      images.push_back({edges[i].start->number, edges[i].end->number, edges[i].flags});
    return images;
  }
  std::vector<EdgeImage> before;
};

TEST_F(MeshDataChainTest, DefinedMeshComesBackWithEveryEdgeAndElement) {
  ASSERT_EQ(before.size(), 20u);  // 12 + 12 edges, 4 shared
  output_mesh_data(meshed_models);
  input_mesh_file(meshed_models);
  EXPECT_EQ(after(), before);
  ASSERT_EQ(no_v_elements, 2);
  for (int32_t e = 0; e < 2; ++e) {
    ASSERT_NE(v_elements[e].edges, nullptr);
    for (int32_t k = 0; k < 12; ++k) {
      // Each local edge joins the nodes of the element's own edge table.
      const _EDGE* edge = v_elements[e].edges[k];
      EXPECT_GE(edge - edges, 0);
      EXPECT_LT(edge - edges, no_edges);
    }
  }
  EXPECT_EQ(v_elements[1].material.id, 2);
  EXPECT_EQ(v_elements[0].nodes[4], v_elements[1].nodes[0]);
}

TEST_F(MeshDataChainTest, RunWithoutPreProcessingTakesTheMeshFromTheFile) {
  output_mesh_data(meshed_models);
  free_meshed_models_if_any();
  execution_control.execute_pre_processing = 0;
  execution_control.execute_post_processing = 1;
  pre_processing();
  ASSERT_NE(meshed_models, nullptr);
  EXPECT_EQ(no_nodes, 12);
  EXPECT_EQ(after(), before);
  EXPECT_EQ(check_text().find("end of input_mesh_data"), std::string::npos);
  EXPECT_NE(read_text_file(path("mesh_info.json")).find("\"meshInfo\""), std::string::npos);
}

TEST_F(MeshDataChainTest, PotentialsOfTheDefinedMeshRoundTrip) {
  output_mesh_data(meshed_models);
  input_mesh_file(meshed_models);
  int32_t last = 0;
  for (int32_t i = 0; i < no_edges; ++i)
    if ((edges[i].flags & EDGE_TREE) == 0)
      edges[i].unknowns = add_unknown_link_entry(nullptr, A_EDGE, ++last, 1.0);
  no_unknowns = last;
  write_and_reload_potentials();
  int32_t linked = 0;
  for (int32_t i = 0; i < no_edges; ++i) {
    if (edges[i].unknowns == nullptr) continue;
    ++linked;
    EXPECT_EQ(edges[i].unknowns->links[0].unknown, linked);
  }
  EXPECT_EQ(linked, last);
  EXPECT_EQ(no_unknowns, last);
  free_compact_link_storage();
}

TEST_F(MeshDataChainTest, ExampleJobMeshGoesThroughTheFile) {
  free_meshed_models_if_any();
  meshed_models = create_meshed_models();
  write_text_file(path("pre_geom"),
                  read_text_file(std::string(QVX_SOURCE_DIR) + "/examples/minimal/pre_geom"));
  read(meshed_models);
  define_mesh(meshed_models);
  output_mesh_data(meshed_models);
  input_mesh_file(meshed_models);
  EXPECT_EQ(no_nodes, 12);
  EXPECT_EQ(no_v_elements, 2);
  EXPECT_EQ(no_edges, 20);
  EXPECT_DOUBLE_EQ(nodes[11].position.z, 0.2);
}

// A transient magnetostatic model keeps its conducting element with its
// nodes and edges, and gets the whole model back for post-processing.
TEST_F(MeshDataChainTest, CompactModeKeepsTheConductorAndReloadsTheWhole) {
  output_mesh_data(meshed_models);
  input_mesh_file(meshed_models);
  analysis_type.analysis_transient = 1;
  compact_material_queries = {conducts, no_kind, no_kind, [](_V_MATERIAL_REF) { return false; }};
  // Edge i carries unknown i + 1; node i carries PHI_NODE 100 + i.
  for (int32_t i = 0; i < no_edges; ++i)
    edges[i].unknowns = add_unknown_link_entry(nullptr, A_EDGE, i + 1, 1.0);
  for (int32_t i = 0; i < no_nodes; ++i)
    nodes[i].unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 100 + i, 1.0);
  no_unknowns = 200;
  write_and_reload_potentials();
  const std::vector<EdgeImage> full = after();
  std::vector<int32_t> full_links;
  for (int32_t i = 0; i < no_edges; ++i) full_links.push_back(edges[i].unknowns->links[0].unknown);

  reload_mesh_and_potentials();  // never compacted: nothing happens
  EXPECT_EQ(no_edges, 20);

  read_compressed_potentials();
  EXPECT_TRUE(compact_mode_active());
  ASSERT_EQ(no_v_elements, 1);
  EXPECT_EQ(v_elements[0].material.id, 2);
  ASSERT_EQ(no_nodes, 8);
  ASSERT_EQ(no_edges, 12);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(nodes[i].number, 5 + i);  // nodes 5-8 are shared with the air element
    EXPECT_EQ(nodes[i].unknowns->links[0].unknown, 104 + i);
    EXPECT_EQ(v_elements[0].nodes[i], &nodes[i]);
  }
  for (int32_t i = 0; i < no_edges; ++i) {
    EXPECT_GE(edges[i].start->number, 5);
    // The list of each kept edge is the one its full record had.
    for (size_t k = 0; k < full.size(); ++k) {
      if (full[k].start == edges[i].start->number && full[k].end == edges[i].end->number) {
        EXPECT_EQ(edges[i].unknowns->links[0].unknown, full_links[k]);
      }
    }
  }

  reload_mesh_and_potentials();
  EXPECT_EQ(no_v_elements, 2);
  EXPECT_EQ(after(), full);
  for (int32_t i = 0; i < no_edges; ++i)
    EXPECT_EQ(edges[i].unknowns->links[0].unknown, full_links[i]);
  compact_material_queries = material_subsystem_compact_queries();
  reset_compact_mode();
  free_compact_link_storage();
}

// A cube of side cells^3 hexahedra in the native format, nodes and elements
// numbered x fastest.
std::string hexahedron_grid(int32_t side) {
  std::ostringstream out;
  const int32_t p = side + 1;
  auto node = [p](int32_t i, int32_t j, int32_t k) { return 1 + i + p * (j + p * k); };
  out << "GRID\n";
  for (int32_t k = 0; k < p; ++k)
    for (int32_t j = 0; j < p; ++j)
      for (int32_t i = 0; i < p; ++i)
        out << node(i, j, k) << " " << 0.01 * i << " " << 0.01 * j << " " << 0.01 * k << "\n";
  out << "-1\nCONC\n";
  int32_t number = 0;
  for (int32_t k = 0; k < side; ++k)
    for (int32_t j = 0; j < side; ++j)
      for (int32_t i = 0; i < side; ++i)
        out << ++number << " 308 " << 1 + (i + j + k) % 2 << " " << node(i, j, k) << " "
            << node(i + 1, j, k) << " " << node(i + 1, j + 1, k) << " " << node(i, j + 1, k)
            << " " << node(i, j, k + 1) << " " << node(i + 1, j, k + 1) << " "
            << node(i + 1, j + 1, k + 1) << " " << node(i, j + 1, k + 1) << "\n";
  out << "-1\n";
  return out.str();
}

// Every value the node, edge and volume tables hold, references as table
// positions.
std::vector<double> mesh_tables_image() {
  std::vector<double> v;
  for (int32_t i = 0; i < no_nodes; ++i) {
    const _NODE& n = nodes[i];
    v.insert(v.end(), {double(n.number), n.position.x, n.position.y, n.position.z,
                       double(n.flags), double(n.material_flags), double(n.surface_flags),
                       double(n.Bn0), double(n.Ht0), double(n.sliding_face),
                       double(n.nonconformal_face), double(n.related ? n.related->count : 0)});
  }
  for (int32_t i = 0; i < no_edges; ++i) {
    const _EDGE& e = edges[i];
    v.insert(v.end(), {double(e.number), double(e.start - nodes), double(e.end - nodes),
                       double(e.flags), double(e.slide)});
  }
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    v.insert(v.end(), {double(e.number), double(e.type->node_count), double(e.material.id),
                       double(e.flags), e.volume, e.center->x, e.center->y, e.center->z,
                       double(e.edge_directions[0]), double(e.edge_directions[1])});
    for (int32_t k = 0; k < e.type->node_count; ++k) v.push_back(double(e.nodes[k] - nodes));
    for (int32_t k = 0; e.edges != nullptr && k < e.type->edge_count; ++k)
      v.push_back(double(e.edges[k] - edges));
  }
  return v;
}

// The job's threads read the large sections side by side: the tables are
// those one thread reads, and a damaged file is refused at the same record
// with the same message (the first damaged record's, wherever the team's
// pieces end; a record the measure cannot size goes to the one-thread reader).
TEST_F(MeshDataChainTest, ThreadsReadTheMeshFileAsOneThreadDoes) {
  const int32_t threads_before = omp_get_max_threads();
  free_meshed_models_if_any();
  meshed_models = create_meshed_models();
  write_text_file(path("pre_geom"), hexahedron_grid(16));
  read(meshed_models);
  define_mesh(meshed_models);
  output_mesh_data(meshed_models);
  const std::string bytes = read_text_file(path("mesh_data"));
  auto reread = [&](int32_t threads, const std::string& text, std::vector<double>* image) {
    omp_set_num_threads(threads);
    write_text_file(path("mesh_data"), text);
    std::string message = "no failure";
    try {
      input_mesh_file(meshed_models);
      if (image != nullptr) *image = mesh_tables_image();
    } catch (const std::runtime_error& e) {
      close_file(mesh_data_file);
      message = e.what();
    }
    free_meshed_models_if_any();
    free_mesh_file_tables();
    meshed_models = create_meshed_models();
    return message;
  };
  std::vector<double> one, four;
  ASSERT_EQ(reread(1, bytes, &one), "no failure");
  ASSERT_EQ(reread(4, bytes, &four), "no failure");
  ASSERT_EQ(no_nodes, 0);
  EXPECT_EQ(one.size(), size_t{17 * 17 * 17 * 12 + 3 * 16 * 17 * 17 * 5 + 4096 * (10 + 8 + 12)});
  EXPECT_TRUE(one == four);

  // Head, totals and model header 140 bytes, then the nodes (80 bytes each
  // without partners), the edges (56) and the hexahedra with their edges (156).
  const size_t elements = 140 + 80 * size_t{17 * 17 * 17} + 56 * size_t{3 * 16 * 17 * 17};
  auto element_at = [&](int32_t k) { return elements + 156 * static_cast<size_t>(k); };
  for (int32_t k : {0, 100, 4095}) {
    int32_t number = 0;
    std::memcpy(&number, bytes.data() + element_at(k), 4);
    ASSERT_EQ(number, k + 1) << "the layout of the volume records";
  }
  auto patched = [&](std::vector<std::pair<size_t, int32_t>> patches) {
    std::string damaged = bytes;
    for (const auto& p : patches) std::memcpy(&damaged[p.first], &p.second, 4);
    return damaged;
  };
  struct Case {
    std::string bytes, message;
  };
  const std::string prefix = "file mesh_data holds ";
  const Case cases[] = {
      // Two damaged node references in different pieces of the team.
      {patched({{element_at(3000) + 8, 8888888}, {element_at(100) + 8, 9999999}}),
       prefix + "a node position 9999999 outside 0 .. 4912.\n"},
      // A type the measure cannot size, before a damaged reference.
      {patched({{element_at(3500) + 8, 8888888}, {element_at(2000) + 4, 77}}),
       prefix + "a volume type 77 outside 0 .. " + std::to_string(v_element_type_count - 1) +
           ".\n"},
      {patched({{element_at(1000) + 40, 5}}), prefix + "an edge-list flag 5 outside 0 .. 1.\n"},
      {bytes.substr(0, element_at(2500) + 77), "unexpected end of file mesh_data\n"},
  };
  for (const Case& c : cases) {
    const std::string serial = reread(1, c.bytes, nullptr);
    EXPECT_EQ(serial, c.message);
    EXPECT_EQ(reread(4, c.bytes, nullptr), serial);
  }
  omp_set_num_threads(threads_before);
}

// Without a material table the first volume element's MAT_ID is unknown.
TEST_F(MeshDataChainTest, PreProcessingStopsAtAnElementWithoutMaterial) {
  free_meshed_models_if_any();
  execution_control.execute_pre_processing = 1;
  input_mesh_format = 2;
  try {
    pre_processing();
    FAIL();
  } catch (const std::invalid_argument& e) {
    const std::string text = e.what();
    EXPECT_EQ(text.rfind("mat_property ", 0), 0u) << text;
    EXPECT_NE(text.find(" is not found  to v_element "), std::string::npos) << text;
  }
  EXPECT_NE(check_text().find("end of input_mesh_data\n"), std::string::npos);
}

}  // namespace

namespace {

// A sliding-mesh job that asks for the solve of an analysis that does not
// take it stops before it reads a mesh, naming what it lacks.
TEST_F(MeshDataChainTest, SlidingMeshJobIsRefusedBeforeItsMesh) {
  free_meshed_models_if_any();
  analysis_type.motion_sliding = 1;
  execution_control.execute_solve_equation = 1;
  for (int32_t pre : {1, 0}) {
    execution_control.execute_pre_processing = pre;
    try {
      pre_processing();
      ADD_FAILURE() << pre;
    } catch (const std::logic_error& e) {
      EXPECT_NE(std::string(e.what()).find("A sliding-mesh job (SLIDE_MOTION of block "
                                           "\"19_Motion\") in electric and thermal runs"),
                std::string::npos)
          << e.what();
    }
  }
  analysis_type.motion_sliding = 0;
  EXPECT_EQ(check_text().find("end of input_mesh_data\n"), std::string::npos);
}

}  // namespace
