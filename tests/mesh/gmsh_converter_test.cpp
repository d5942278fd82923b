// The Gmsh converter: meshes that gmsh itself writes (made at test time;
// skipped when gmsh is not installed), read back through the native reader,
// against their block-mesh twins and the checks every solver mesh passes;
// and the files it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/gmsh_to_native.h"
#include "io/thread_settings.h"
#include "mesh/block_mesh.h"
#include "mesh/interface_services.h"
#include "mesh_chain_fixture.h"
#include "mesh_validity.h"
#include "post/post_writers.h"

namespace {

bool gmsh_available() { return std::system("command -v gmsh >/dev/null 2>&1") == 0; }

const char* const HEX_BOX =
    "SetFactory(\"OpenCASCADE\");\n"
    "Box(1) = {0, -1, 0, 3, 3, 1.5};\n"
    "Transfinite Curve{:} = 3;\n"
    "Transfinite Surface{:};\n"
    "Recombine Surface{:};\n"
    "Transfinite Volume{1};\n"
    "Physical Volume(7) = {1};\n"
    "Physical Surface(5) = {1};\n";

// A hexahedral box beside a tetrahedral one: gmsh joins them with pyramids.
const char* const MIXED_BOXES =
    "SetFactory(\"OpenCASCADE\");\n"
    "Box(1) = {0, 0, 0, 1, 1, 1};\n"
    "Box(2) = {1, 0, 0, 1, 1, 1};\n"
    "Coherence;\n"
    "Transfinite Curve{:} = 3;\n"
    "Transfinite Surface{Surface{:}};\n"
    "Recombine Surface{Surface{:}};\n"
    "Transfinite Volume{1};\n"
    "Physical Volume(1) = {1};\n"
    "Physical Volume(2) = {2};\n";

const char* const PRISM_SLAB =
    "SetFactory(\"OpenCASCADE\");\n"
    "Rectangle(1) = {0, 0, 0, 2, 1};\n"
    "Extrude {0, 0, 1} { Surface{1}; Layers{2}; Recombine; }\n"
    "Physical Volume(3) = {1};\n"
    "Mesh.MeshSizeMax = 0.6;\n";

// Corner positions of an element, sorted: the element whatever its node order.
typedef std::vector<std::array<double, 3>> SIGNATURE;

std::vector<SIGNATURE> signatures(const _MESHED_MODEL* m) {
  std::vector<SIGNATURE> all;
  for (int32_t i = 0; i < m->no_v_elements; ++i) {
    const _V_ELEMENT& e = m->v_elements[i];
    SIGNATURE s;
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      const MY_POINT& p = e.nodes[k]->position;
      s.push_back(
          {std::round(p.x * 1e9) / 1e9, std::round(p.y * 1e9) / 1e9, std::round(p.z * 1e9) / 1e9});
    }
    std::sort(s.begin(), s.end());
    all.push_back(s);
  }
  std::sort(all.begin(), all.end());
  return all;
}

class GmshConverterTest : public MeshChainTest {
 protected:
  void TearDown() override {
    reset_block_mesh_input();
    free_post_writers();
    node_order = 1;
    MeshChainTest::TearDown();
  }
  // INPUT_MESH_FILE gmsh, with the conversion settings the input installs.
  static void use_gmsh_input() {
    input_mesh_format = 11;
    install_post_writers();
  }
  void use_node_order(int32_t order) {
    node_order = order;
    free_v_element_types();
    set_v_element_types(order, 1, 0);
  }
  // gmsh meshes geo into pre_geom.msh (format 4.1, ASCII).
  void mesh_with_gmsh(const std::string& geo, int32_t order, bool incomplete = true) {
    write_text_file(path("model.geo"),
                    geo + (incomplete ? "Mesh.SecondOrderIncomplete = 1;\n" : ""));
    const std::string command = "gmsh '" + path("model.geo") + "' -3 -order " +
                                std::to_string(order) + " -format msh41 -v 0 -o '" +
                                path("pre_geom.msh") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  void convert_and_read() {
    use_gmsh_input();
    convert_mesh_to_native("pre_geom");
    read(meshed_models);
  }
  int32_t count_type(int32_t code) const {
    int32_t n = 0;
    for (int32_t i = 0; i < meshed_models->no_v_elements; ++i)
      n += 300 + meshed_models->v_elements[i].type->file_node_count == code;
    return n;
  }
  std::string refusal_of(const std::string& text) {
    write_text_file(path("pre_geom.msh"), text);
    use_gmsh_input();
    try {
      convert_mesh_to_native("pre_geom");
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "no failure";
  }
};

TEST_F(GmshConverterTest, HexahedraMatchTheirBlockMeshTwinWithPerDimensionEntities) {
  if (!gmsh_available()) GTEST_SKIP() << "gmsh is not installed";
  for (int32_t order : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(order));
    use_node_order(order);
    meshed_models = (free_meshed_models_if_any(), create_meshed_models());
    mesh_with_gmsh(HEX_BOX, order);
    convert_and_read();
    const _MESHED_MODEL* m = meshed_models;
    ASSERT_EQ(m->no_v_elements, 8);
    EXPECT_EQ(count_type(order == 1 ? 308 : 320), 8);
    // Surface 1 and volume 1 are two entities: each keeps its own group.
    for (int32_t i = 0; i < m->no_v_elements; ++i) EXPECT_EQ(m->v_elements[i].material.id, 7);
    ASSERT_EQ(m->no_input_s_elements, 4);
    for (int32_t i = 0; i < m->no_input_s_elements; ++i) {
      EXPECT_EQ(m->input_s_elements[i].material.code, 5);
      for (int32_t k = 0; k < m->input_s_elements[i].type->node_count; ++k)
        EXPECT_DOUBLE_EQ(m->input_s_elements[i].nodes[k]->position.x, 0.0);
    }
    expect_valid_box_mesh(m, {{0, -1, 0}, {3, 2, 1.5}});

    // The model tables are one chain per job: the twin replaces the mesh.
    const std::vector<SIGNATURE> converted = signatures(m);
    meshed_models = (free_meshed_models_if_any(), create_meshed_models());
    block_mesh_input.ELEMENT_TYPE = 0;
    _BLOCK_MESH_AXIS* axes[3] = {&block_mesh_input.X, &block_mesh_input.Y, &block_mesh_input.Z};
    const double lo[3] = {0, -1, 0}, hi[3] = {3, 2, 1.5};
    for (int32_t d = 0; d < 3; ++d) {
      axes[d]->AIR_LOWER = axes[d]->MAT_LOWER = lo[d];
      axes[d]->MAT_UPPER = axes[d]->AIR_UPPER = hi[d];
      axes[d]->DIV_MAT = 2;
      axes[d]->DIV_MAT_DIVISION = static_cast<double*>(std::calloc(2, sizeof(double)));
      axes[d]->DIV_MAT_DIVISION[0] = axes[d]->DIV_MAT_DIVISION[1] = 1.0;
    }
    generate_block_mesh(meshed_models);
    EXPECT_EQ(signatures(meshed_models), converted);
  }
}

// The OpenCASCADE kernel numbers entities per dimension (volume 1 and
// surface 1), and physical groups of two dimensions may share a number:
// physical 1 is the volume and the face at x = 3, physical 2 the face at
// x = 0, which is entity 1 as the volume is.
TEST_F(GmshConverterTest, SharedEntityTagsAndPhysicalNumbersKeepEachElementsOwnGroup) {
  if (!gmsh_available()) GTEST_SKIP() << "gmsh is not installed";
  mesh_with_gmsh(
      "SetFactory(\"OpenCASCADE\");\n"
      "Box(1) = {0, 0, 0, 3, 1, 1};\n"
      "Transfinite Curve{:} = 3;\n"
      "Transfinite Surface{:};\n"
      "Recombine Surface{:};\n"
      "Transfinite Volume{1};\n"
      "Physical Volume(1) = {1};\n"
      "Physical Surface(2) = {1};\n"
      "Physical Surface(1) = {2};\n",
      1);
  convert_and_read();
  const _MESHED_MODEL* m = meshed_models;
  ASSERT_EQ(m->no_v_elements, 8);
  for (int32_t i = 0; i < m->no_v_elements; ++i) EXPECT_EQ(m->v_elements[i].material.id, 1);
  ASSERT_EQ(m->no_input_s_elements, 8);
  for (int32_t i = 0; i < m->no_input_s_elements; ++i) {
    const _S_ELEMENT& e = m->input_s_elements[i];
    const double x = e.nodes[0]->position.x;
    EXPECT_EQ(e.material.code, x == 0.0 ? 2 : 1) << "face at x = " << x;
  }
}

TEST_F(GmshConverterTest, TetrahedraPyramidsAndPrismsOfBothOrders) {
  if (!gmsh_available()) GTEST_SKIP() << "gmsh is not installed";
  for (int32_t order : {1, 2}) {
    SCOPED_TRACE("order " + std::to_string(order));
    use_node_order(order);
    meshed_models = (free_meshed_models_if_any(), create_meshed_models());
    mesh_with_gmsh(MIXED_BOXES, order);
    convert_and_read();
    EXPECT_EQ(count_type(order == 1 ? 308 : 320), 8);
    EXPECT_GT(count_type(order == 1 ? 305 : 313), 0);
    EXPECT_GT(count_type(order == 1 ? 304 : 310), 0);
    expect_valid_box_mesh(meshed_models, {{0, 0, 0}, {2, 1, 1}});
    double volume[3] = {0, 0, 0};
    for (int32_t i = 0; i < meshed_models->no_v_elements; ++i) {
      const _V_ELEMENT& e = meshed_models->v_elements[i];
      ASSERT_TRUE(e.material.id == 1 || e.material.id == 2);
      volume[e.material.id] += std::fabs(face_fan_volume(&e));
    }
    EXPECT_NEAR(volume[1], 1.0, 1e-9);
    EXPECT_NEAR(volume[2], 1.0, 1e-9);

    meshed_models = (free_meshed_models_if_any(), create_meshed_models());
    mesh_with_gmsh(PRISM_SLAB, order);
    convert_and_read();
    EXPECT_EQ(count_type(order == 1 ? 306 : 315), meshed_models->no_v_elements);
    expect_valid_box_mesh(meshed_models, {{0, 0, 0}, {2, 1, 1}});
  }
}

TEST_F(GmshConverterTest, ElementTypesWithoutAnElementOfTheirOwnAreRefused) {
  if (!gmsh_available()) GTEST_SKIP() << "gmsh is not installed";
  mesh_with_gmsh(HEX_BOX, 2, false);  // 9-node quadrangles, 27-node hexahedra
  use_gmsh_input();
  std::string what;
  try {
    convert_mesh_to_native("pre_geom");
  } catch (const std::invalid_argument& e) {
    what = e.what();
  }
  EXPECT_NE(what.find("element type 10 is not supported"), std::string::npos) << what;
  EXPECT_NE(what.find("pre_geom.msh, line "), std::string::npos) << what;
}

const char* const HEAD = "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n";
// One tetrahedron on volume 1 and its face on surface 1, each entity with
// its own physical group.
const char* const ENTITIES =
    "$Entities\n0 0 1 1\n1 0 0 0 1 1 0 1 4 0\n1 0 0 0 1 1 1 1 9 0\n$EndEntities\n";
const char* const NODES =
    "$Nodes\n1 4 1 4\n3 1 0 4\n1\n2\n3\n4\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n$EndNodes\n";

TEST_F(GmshConverterTest, HandWrittenFilesAndTheirRefusals) {
  write_text_file(path("pre_geom.msh"),
                  std::string(HEAD) + "$PhysicalNames\n1\n3 9 \"iron\"\n$EndPhysicalNames\n" +
                      ENTITIES + NODES +
                      "$Elements\n3 3 1 3\n2 1 2 1\n1 1 3 2\n3 1 4 1\n2 1 2 3 4\n"
                      "1 1 8 1\n3 1 2 3\n$EndElements\n");
  convert_and_read();
  ASSERT_EQ(meshed_models->no_v_elements, 1);
  EXPECT_EQ(meshed_models->v_elements[0].material.id, 9);
  EXPECT_EQ(meshed_models->v_elements[0].number, 2);
  ASSERT_EQ(meshed_models->no_input_s_elements, 1);
  EXPECT_EQ(meshed_models->input_s_elements[0].material.code, 4);
  const std::string native = read_text_file(path("pre_geom"));
  EXPECT_EQ(native.substr(0, 21), "GRID    (I12,3E16.8)\n");
  EXPECT_NE(native.find("CONC    (8I12)\n"), std::string::npos);

  struct CASE {
    std::string text;
    std::string expected;
  };
  const std::string elements = "$Elements\n1 1 1 1\n3 1 4 1\n";
  const CASE cases[] = {
      {"no mesh here\n", "$MeshFormat section not found"},
      {"$MeshFormat\n2.2 0 8\n$EndMeshFormat\n", "found version: 2.2) (file "},
      {"$MeshFormat\n4 0 8\n$EndMeshFormat\n", "found version: 4)"},
      {"$MeshFormat\n4.0 0 8\n$EndMeshFormat\n", "found version: 4.0)"},
      {"$MeshFormat\n4.1 1 8\n$EndMeshFormat\n", "binary Gmsh files are not supported"},
      {std::string(HEAD) + NODES + "$Elements\n1 1 1 1\n3 1 13 1\n",
       "element type 13 is not supported"},
      {std::string(HEAD) + NODES + elements + "1 1 2\n", "expected an integer (element node tag)"},
      {std::string(HEAD) + NODES + elements, "the file ends inside section $Elements"},
      {std::string(HEAD) + NODES + elements + "1 1 2 3 4\n", "no $EndElements line"},
      {std::string(HEAD) + NODES + elements + "4294967297 1 2 3 4\n$EndElements\n",
       "element tag 4294967297 is not a tag"},
      {std::string(HEAD) + NODES + elements + "99999999999999999999 1 2 3 4\n$EndElements\n",
       "integer outside the 64-bit range (element tag)"},
      {std::string(HEAD) + NODES + elements + "+2 1 -2 3 4\n$EndElements\n",
       "element node tag -2 is not a tag"},
      {std::string(HEAD) + "$Nodes\n1 1 1 1\n3 1 0 -1\n", "node count of a block out of range"},
      // A count the file does not hold sizes nothing.
      {std::string(HEAD) + "$Nodes\n1 1 1 1\n3 1 0 2000000000\n1\n",
       "the file ends inside section $Nodes"},
      {std::string(HEAD) + "$Nodes\n1 1 1 1\n3 1 0 1\n1\n0 0\n", "expected a number (node z)"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string what = refusal_of(c.text);
    EXPECT_NE(what.find(c.expected), std::string::npos) << what;
    EXPECT_EQ(what.rfind("GMSH_to_NATIVE: ", 0), 0u) << what;
  }
  EXPECT_NE(refusal_of(std::string(HEAD) + NODES + "$Elements\n1 1 1 1\n3 1 13 1\n")
                .find("pre_geom.msh, line 18)"),
            std::string::npos);
}

// A block of n x n x n cubes of six tetrahedra each on volume 1 (physical
// tag physical), nodes at steps of 1/3 so that their text in the native file
// rounds them; bad_line, when not empty, replaces line bad_at (1-based) and
// the file is cut after line cut_after when that is positive.
std::string tetra_block_msh(int32_t n, int32_t physical, int32_t bad_at = 0,
                            const std::string& bad_line = "", int32_t cut_after = 0) {
  const int32_t m = n + 1, nodes = m * m * m, elements = 6 * n * n * n;
  std::vector<std::string> lines = {"$MeshFormat",
                                    "4.1 0 8",
                                    "$EndMeshFormat",
                                    "$Entities",
                                    "0 0 0 1",
                                    "1 0 0 0 1 1 1 1 " + std::to_string(physical) + " 0",
                                    "$EndEntities",
                                    "$Nodes",
                                    "1 " + std::to_string(nodes) + " 1 " + std::to_string(nodes),
                                    "3 1 0 " + std::to_string(nodes)};
  for (int32_t i = 0; i < nodes; ++i) lines.push_back(std::to_string(i + 1));
  char text[96];
  for (int32_t k = 0; k < m; ++k)
    for (int32_t j = 0; j < m; ++j)
      for (int32_t i = 0; i < m; ++i) {
        std::snprintf(text, sizeof text, "%.17g %.17g %.17g", i / 3.0, 0.7 + j / 3.0,
                      k / 3.0 - 0.2);
        lines.push_back(text);
      }
  lines.push_back("$EndNodes");
  lines.push_back("$Elements");
  lines.push_back("1 " + std::to_string(elements) + " 1 " + std::to_string(elements));
  lines.push_back("3 1 4 " + std::to_string(elements));
  auto id = [m](int32_t i, int32_t j, int32_t k) { return 1 + i + m * (j + m * k); };
  // The six tetrahedra of a cube around its diagonal from corner 0 to 6.
  const int32_t path[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
  int32_t number = 0;
  for (int32_t k = 0; k < n; ++k)
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int32_t c[8] = {
            id(i, j, k),     id(i + 1, j, k),     id(i + 1, j + 1, k),     id(i, j + 1, k),
            id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        for (const auto& p : path)
          lines.push_back(std::to_string(++number) + " " + std::to_string(c[0]) + " " +
                          std::to_string(c[p[0]]) + " " + std::to_string(c[p[1]]) + " " +
                          std::to_string(c[6]));
      }
  lines.push_back("$EndElements");
  if (bad_at > 0) lines[static_cast<size_t>(bad_at - 1)] = bad_line;
  if (cut_after > 0) lines.resize(static_cast<size_t>(cut_after));
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Everything of a model the later phases read: node numbers and positions
// (bitwise), element numbers, materials and node numbers.
std::vector<double> model_image(const _MESHED_MODEL* m) {
  std::vector<double> image;
  for (int32_t i = 0; i < m->no_nodes; ++i) {
    const _NODE& node = m->nodes[i];
    image.insert(image.end(),
                 {double(node.number), node.position.x, node.position.y, node.position.z});
  }
  for (int32_t i = 0; i < m->no_v_elements; ++i) {
    const _V_ELEMENT& e = m->v_elements[i];
    image.insert(image.end(), {double(e.number), double(e.material.id)});
    for (int32_t k = 0; k < e.type->node_count; ++k) image.push_back(e.nodes[k]->number);
  }
  image.push_back(m->no_input_s_elements);
  return image;
}

class GmshDirectReadTest : public GmshConverterTest {
 protected:
  void SetUp() override {
    GmshConverterTest::SetUp();
    saved_threads_ = parallel_threads;
  }
  void TearDown() override {
    parallel_threads = saved_threads_;
    GmshConverterTest::TearDown();
  }
  void fresh_models() {
    free_meshed_models_if_any();
    meshed_models = create_meshed_models();
  }
  // The mesh input of a job: the Gmsh file read without its native text.
  void read_directly(int32_t threads) {
    parallel_threads = threads;
    use_gmsh_input();
    input_mesh_data(meshed_models);
  }
  // What the job did before: the file converted, then its text read.
  void convert_then_read(int32_t threads) {
    parallel_threads = threads;
    convert_and_read();
  }
  // The failure text of a mesh input, "" for none.
  template <class INPUT>
  std::string failure_of(INPUT input) {
    fresh_models();
    try {
      input();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  int32_t saved_threads_ = 1;
};

TEST_F(GmshDirectReadTest, GivesTheModelAndTheNativeFileOfTheConvertedTextForAnyThreadCount) {
  mesh_unit = 1;  // millimetres: the unit applies after the rounding of the text
  write_text_file(path("pre_geom.msh"), tetra_block_msh(12, 5));
  convert_then_read(1);
  const std::vector<double> reference = model_image(meshed_models);
  const std::string native = read_text_file(path("pre_geom"));
  ASSERT_EQ(meshed_models->no_v_elements, 6 * 12 * 12 * 12);
  for (int32_t threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    fresh_models();
    read_directly(threads);
    EXPECT_TRUE(model_image(meshed_models) == reference);
    EXPECT_TRUE(read_text_file(path("pre_geom")) == native);
    EXPECT_EQ(meshed_models->v_elements[0].material.id, 5);
  }
}

// The faults the native reader found in the converted text are found in the
// lists with the same texts; the first fault in file order is reported
// whatever the thread count, a fault of a line before the end of the file
// the file's end.
TEST_F(GmshDirectReadTest, FirstFaultInFileOrderAndTheReadersTextsForAnyThreadCount) {
  const int32_t n = 12, nodes = 13 * 13 * 13;
  const int32_t first_coordinates = 10 + nodes + 1, first_element = first_coordinates + nodes + 4;
  struct CASE {
    std::string file;
    std::string expected;
  };
  const CASE cases[] = {
      {tetra_block_msh(n, 5, first_coordinates + 1500, "1 2"), "expected a number (node z) (file "},
      {tetra_block_msh(n, 5, first_element + 9000, "9001 1 2 x 4", first_element + 9500),
       "expected an integer (element node tag)"},
      {tetra_block_msh(n, 5, 0, "", first_element + 9500),
       "the file ends inside section $Elements"},
      {tetra_block_msh(n, 5, 12 + 1700, "-4"), "node tag -4 is not a tag"},
      // Read past by the converter, refused by the reader of its text.
      {tetra_block_msh(n, 5, first_coordinates + 20, "1 1e999 0"),
       "Error in card No.22 in file pre_geom"},
      {tetra_block_msh(n, 0), "mat_id is not defined in element No. 1"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.expected);
    write_text_file(path("pre_geom.msh"), c.file);
    const std::string before = failure_of([&] { convert_then_read(1); });
    EXPECT_NE(before.find(c.expected), std::string::npos) << before;
    for (int32_t threads : {1, 4, 7})
      EXPECT_EQ(failure_of([&] { read_directly(threads); }), before) << threads;
  }
}

TEST(GmshNodeMaps, EveryMapIsAPermutation) {
  for (int32_t type = 1; type <= 40; ++type) {
    int32_t code = 0;
    const int32_t* map = gmsh_native_node_map(type, &code);
    if (map == nullptr) continue;
    std::vector<int32_t> seen(static_cast<size_t>(code % 100), 0);
    for (int32_t k = 0; k < code % 100; ++k) {
      ASSERT_GE(map[k], 0);
      ASSERT_LT(map[k], code % 100);
      ++seen[static_cast<size_t>(map[k])];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), code % 100) << type;
  }
}

}  // namespace
