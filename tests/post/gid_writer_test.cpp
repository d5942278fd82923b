// The GiD writer set: mesh blocks per element group and result blocks,
// checked by hand against the GiD post-processing layout.
#include "post/gid_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "io/thread_settings.h"
#include "post/post_writers.h"
#include "writer_text.h"

namespace {

// Feeds nodes, elements and result values to the writer table installed for MESH_FORMAT_GID and
// compares the text that comes out with hand-made GiD blocks. The write calls get a null stream
// because they only collect; gid_write_mesh later prints the collected groups, and write_step the
// collected values, into a temporary stream. A write_header call starts a fresh collection, so it
// comes before the nodes and elements of a mesh. The writer table, the collection, the element
// types and the format code are globals, which is why SetUp and TearDown must stay paired.
class GidWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_v_element_types(2, 1, 0);
    // The format code has to be set before install_post_writers, which picks the writer set by it.
    post_data_format = MESH_FORMAT_GID;
    install_post_writers();
  }
  void TearDown() override {
    free_post_writers();
    free_gid_writer();
    free_v_element_types();
    post_data_format = 0;
  }
  // gid_write_mesh into a record of this name.
  static std::string mesh_text(const char* name) {
    return written_text([&](FILE* s) {
      _BLOCKED_FILE file{};
      file.stream = s;
      // The name field is not const, hence the cast. The record only borrows the name for the
      // length of this call.
      file.name = const_cast<char*>(name);
      gid_write_mesh(&file);
    });
  }
  // Step 1 at time 0.5, which shows up as the 0.5 in each result line. A vector_kind of 2 lets a
  // wide enough record give a vector; 0 gives scalars alone.
  static std::string step_text(const char* record, int32_t vector_kind) {
    return written_text([&](FILE* s) {
      _BLOCKED_FILE file{};
      file.stream = s;
      post_writers.write_step(&file, 1, record, 0, vector_kind, 0.5);
    });
  }
  // Nodes 1..count at (k, 0, 0).
  static void send_nodes(int32_t count) {
    // The x coordinate equals the node number, so a coordinate row such as "3 3 0 0" shows at once
    // that node 3 kept its own position.
    for (int32_t k = 1; k <= count; ++k) post_writers.write_node(nullptr, k, {1.0 * k, 0.0, 0.0});
  }
};

TEST_F(GidWriterTest, LinearTetrahedraGiveOneMeshBlockAndTheirGaussPoints) {
  post_writers.write_header(nullptr, 1);
  send_nodes(5);
  // The two elements share nodes 2, 3 and 4, which must still appear once each in the coordinate
  // list.
  const int32_t a[4] = {1, 2, 3, 4}, b[4] = {2, 3, 4, 5};
  // Element 7 has property 3, expected as the last number of its row: "7 1 2 3 4 3".
  post_writers.write_solid_element(nullptr, 7, find_volume_type(TETRA_N4E6), a, 3, 1.0);
  post_writers.write_solid_element(nullptr, 8, find_volume_type(TETRA_N4E6), b, 4, 1.0);
  EXPECT_EQ(mesh_text(GID_MESH_NAME),
            "MESH \"GiD_3D_Tetra\" dimension 3 ElemType Tetrahedra Nnode 4\nCoordinates\n"
            "1 1 0 0\n2 2 0 0\n3 3 0 0\n4 4 0 0\n5 5 0 0\nEnd Coordinates\n"
            "Elements\n7 1 2 3 4 3\n8 2 3 4 5 4\nEnd Elements\n");
  // The first record of the job carries the results header; later ones not.
  EXPECT_EQ(
      step_text("BMAG", 2),
      "GiD Post Results File 1.0\n\nGaussPoints \"ElemGP\" ElemType Tetrahedra \"GiD_3D_Tetra\"\n"
      "  Number Of Gauss Points: 1\n  Natural Coordinates: Internal\nEnd GaussPoints\n\n");
  EXPECT_EQ(step_text("BMAG", 2), "");
}

TEST_F(GidWriterTest, QuadraticTetrahedraNameTheLinearGroupInTheirGaussPoints) {
  post_writers.write_header(nullptr, 1);
  send_nodes(10);
  // Node k sits at place k, so the printed row is the output order itself.
  const int32_t n[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  post_writers.write_solid_element(nullptr, 1, find_volume_type(TETRA_N10E6), n, 1, 1.0);
  const std::string mesh = mesh_text(GID_MESH_NAME);
  // rfind with start position 0 can match only at the beginning, so this checks that the text
  // starts with the group line.
  EXPECT_EQ(mesh.rfind("MESH \"GiD_3D_Tetra10\" dimension 3 ElemType Tetrahedra Nnode 10\n", 0), 0u)
      << mesh;
  // The element in the output order 1, 5, 2, 8, 3, 6, 7, 10, 9, 4.
  EXPECT_NE(mesh.find("\n1 1 5 2 8 3 6 7 10 9 4 1\n"), std::string::npos) << mesh;
  // Only the ten-node group has elements here, yet the Gauss points must name "GiD_3D_Tetra" and
  // not "GiD_3D_Tetra10".
  EXPECT_NE(step_text("BMAG", 0).find("ElemType Tetrahedra \"GiD_3D_Tetra\"\n"), std::string::npos);
}

TEST_F(GidWriterTest, GroupsListTheirOwnNodesAndEmptyGroupsWriteNothing) {
  post_writers.write_header(nullptr, 1);
  EXPECT_EQ(mesh_text("boundary_surface"), "");
  send_nodes(4);
  // The line runs from node 4 to node 1. Its block must list the coordinates in ascending order, 1
  // then 4, while the element row keeps 4 1.
  const int32_t quad[4] = {1, 2, 3, 4}, line[2] = {4, 1};
  post_writers.write_surface_element(nullptr, 1, find_surface_type(QUAD_N4E4), quad, 10);
  post_writers.write_line_element(nullptr, 2, line, 11);
  const std::string mesh = mesh_text("boundary_surface");
  // The blocks come in group order, not in the order of sending: the line block leads although the
  // quadrilateral was sent first. Node 1 and node 4 appear in both blocks, since each group
  // carries its own coordinates.
  EXPECT_EQ(
      mesh,
      "MESH \"GiD_1D_Linear\" dimension 3 ElemType Linear Nnode 2\nCoordinates\n"
      "1 1 0 0\n4 4 0 0\nEnd Coordinates\nElements\n2 4 1 11\nEnd Elements\n"
      "MESH \"GiD_2D_Quadrilateral\" dimension 3 ElemType Quadrilateral Nnode 4\nCoordinates\n"
      "1 1 0 0\n2 2 0 0\n3 3 0 0\n4 4 0 0\nEnd Coordinates\nElements\n1 1 2 3 4 10\nEnd "
      "Elements\n");
  // A new file starts a new collection.
  post_writers.write_header(nullptr, 3);
  EXPECT_EQ(mesh_text("boundary_surface"), "");
}

// The 6-node triangles whose descriptor has no native code are 6-node GiD
// triangles: a group of points would hold six nodes per "point".
TEST_F(GidWriterTest, SixNodeTrianglesOfEveryDescriptorAreTriangleSix) {
  for (const int32_t index : {TRIANGLE_N6E6, TRIANGLE_N6E3, TRIANGLE_N6E9}) {
    // Emptying the collection in each round lets nodes 1 to 6 and element 1 be sent again for the
    // next descriptor.
    post_writers.write_header(nullptr, 1);
    send_nodes(6);
    const int32_t n[6] = {1, 2, 3, 4, 5, 6};
    post_writers.write_surface_element(nullptr, 1, find_surface_type(index), n, 10);
    const std::string mesh = mesh_text("boundary_surface");
    EXPECT_EQ(mesh.rfind("MESH \"GiD_2D_Triangle_6\" dimension 3 ElemType Triangle Nnode 6\n", 0),
              0u)
        << index << "\n"
        << mesh;
    // Element 1, then each corner followed by a mid-side node (1 4 2 5 3 6), then property 10.
    EXPECT_NE(mesh.find("\n1 1 4 2 5 3 6 10\n"), std::string::npos) << mesh;
  }
}

TEST_F(GidWriterTest, ElementOfANodeNeverSentEndsTheJobNamingBoth) {
  post_writers.write_header(nullptr, 1);
  send_nodes(3);
  const int32_t tri[3] = {1, 2, 9};
  // Sending the element must succeed although node 9 is unknown. The refusal is expected only when
  // the mesh is written, so this call stays outside the try block.
  post_writers.write_surface_element(nullptr, 5, find_surface_type(TRIANGLE_N3E3), tri, 10);
  try {
    mesh_text("boundary_surface");
    ADD_FAILURE() << "no refusal";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Element 5 refers to node 9"), std::string::npos)
        << e.what();
  }
}

// A group large enough to be marked on several threads, with nodes never
// sent in two threads' parts: the first in the group's order is named, as on
// one thread.
TEST_F(GidWriterTest, FirstNodeNeverSentIsNamedOnAnyThreadCount) {
  // The thread count is a global shared with other tests, so it is put back at the end.
  const int32_t saved = parallel_threads;
  const _V_ELEMENT_TYPE* tet = find_volume_type(TETRA_N4E6);
  for (const int32_t threads : {1, 4}) {
    parallel_threads = threads;
    post_writers.write_header(nullptr, 1);
    send_nodes(100);
    for (int32_t e = 1; e <= 40000; ++e) {
      // e % 97 runs from 0 to 96, so the regular elements use nodes 1 to 100, exactly those sent.
      int32_t nodes[4] = {1 + e % 97, 2 + e % 97, 3 + e % 97, 4 + e % 97};
      if (e == 31000) nodes[1] = 700;  // late in the group: another thread's part
      // This is the one to be named. Element 12001 follows directly and element 31000 lies far
      // behind, so reporting whichever thread finishes first could name a wrong one.
      if (e == 12000) nodes[3] = 500;
      if (e == 12001) nodes[0] = 600;
      post_writers.write_solid_element(nullptr, e, tet, nodes, 1, 0.0);
    }
    try {
      mesh_text("post_geom");
      ADD_FAILURE() << "no refusal on " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("Element 12000 refers to node 500,"), std::string::npos)
          << threads << " threads: " << e.what();
    }
  }
  parallel_threads = saved;
}

// Which results a record gives: a vector for vector records of three or
// more columns, a scalar per column past it.
TEST_F(GidWriterTest, RecordsGiveVectorAndScalarResultsByWidthAndKind) {
  step_text("first", 0);  // the job's results header
  // In the expected strings V stands for a vector result and a digit for the scalar of that
  // column. At width 4 the vector covers columns 1 to 3 and only column 4 becomes a scalar; at
  // width 3 the vector comes with all three scalars; width 2 gives no vector even with kind 2.
  const struct {
    int32_t width, vector_kind;
    const char* results;
  } cases[] = {
      {4, 2, "V4"},
      {3, 2, "V123"},
      {3, 0, "123"},
      {2, 2, "12"},
  };
  for (const auto& c : cases) {
    // The buffers are sized anew for the width of this case before any value is sent.
    post_writers.alloc_step_buffers(1, c.width, 2, c.width);
    const double v[4] = {1.0, 2.0, 3.0, 4.0};
    post_writers.write_values(nullptr, 11, c.width, v);
    // Only three values are given, so at width 4 the fourth column of node 12 must read 0, as in
    // the row "12 0" checked below.
    post_writers.write_node_vector(nullptr, 12, {0.5, 0.25, 0.125});
    post_writers.write_values_with_property(nullptr, 21, c.width, v, 304);
    const std::string text = step_text("CURR", c.vector_kind);
    std::string nodal, elemental;
    for (const std::string& line : text_lines(text)) {
      if (line.rfind("Result ", 0) != 0) continue;
      const bool node = line.find("OnNodes") != std::string::npos;
      std::string& kinds = node ? nodal : elemental;
      const size_t vector = line.find("-vector\"");
      // For a scalar, the first match of quote, space, quote begins at the quote that closes the
      // result name, so the character before it is the column digit: "CURR-nodal-scalar-4" gives
      // 4.
      kinds +=
          vector != std::string::npos ? std::string("V") : line.substr(line.find("\" \"") - 1, 1);
      if (!node) {
        EXPECT_NE(line.find("OnGaussPoints \"ElemGP\""), std::string::npos) << line;
      }
    }
    EXPECT_EQ(nodal, c.results) << c.width << " " << c.vector_kind << "\n" << text;
    EXPECT_EQ(elemental, c.results) << text;
    if (c.width == 4) {
      EXPECT_NE(
          text.find("Result \"CURR-nodal-vector\" \"Velquorant\" 0.5 Vector OnNodes\nValues\n"
                    "11 1 2 3\n12 0.5 0.25 0.125\nEnd Values\n"
                    "Result \"CURR-nodal-scalar-4\" \"Velquorant\" 0.5 Scalar OnNodes\nValues\n"
                    "11 4\n12 0\nEnd Values\n"),
          std::string::npos)
          << text;
    }
  }
}

}  // namespace
