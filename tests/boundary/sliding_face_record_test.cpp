// The sliding-face record of the mesh work files: its layout, a byte-for-
// byte round trip, and the refusal of every damaged or foreign record
// before any of it is used.
#include "boundary/sliding_face_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "basic/allocation.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "sliding_mesh_fixture.h"
#include "support/job_fixture.h"

namespace {

// Drives write_sliding_faces and read_sliding_faces on a two-face table hung on two small meshes.
// SetUp builds the table, write_record turns it into a file and hands back its bytes, and
// read_record loads a file into a table and gives the failure text or "read". Writing releases the
// table's arrays, so a test that needs them afterwards must read the record back, or free the
// table and build it again.
class SlidingFaceRecordTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    // The flag is global and decides whether node parts are written. It is saved here and put back
    // in TearDown so that a test setting it to 1 does not change later tests.
    saved_phi = potential_without_phi;
    potential_without_phi = 0;
    // The record names a side's model by mesh index, and both calls get the stator's model as list
    // head. Without this link the rotor, index 2, could not be found.
    stator.model.next = &rotor.model;
    build(&table);
  }
  void TearDown() override {
    free_sliding_faces(&table);
    potential_without_phi = saved_phi;
    JobFolderTest::TearDown();
  }
  // Face 1: no side 0, two rotor edges (mesh index 2). Face 2: both sides,
  // with node entries.
  void build(_SLIDING_FACES* t) {
    _SLIDING_FACE* f = grow_sliding_faces(t, 2);
    for (int32_t i = 0; i < 2; ++i) {
      f[i].no_sliding_edges = 2;
      f[i].slide_ndiv = 6 + i;
      f[i].first_row_active = 1;
      f[i].last_on_axis = i;
      // The two faces get different values (periods 0.5 and 1.5, divisions 6 and 7), so data
      // landing on the wrong face shows up.
      f[i].period = 0.5 + i;
      f[i].period_axis = 2;
      f[i].pitch = f[i].period / f[i].slide_ndiv;
      f[i].no_interface_unknowns = 40 + i;
      // A polyline of 2 cross segments has 3 points, one more than no_sliding_edges.
      f[i].cross_points = QVX_CALLOC(_FACE_POINT, 3);
      for (int32_t k = 0; k < 3; ++k) f[i].cross_points[k] = {0.1 * k, 0.2 + k, -0.3 * k};
    }
    f[0].sides[1] = side(&rotor, {0, 1}, {});
    f[1].sides[0] = side(&stator, {1}, {0, 2});
    f[1].sides[1] = side(&rotor, {1}, {1});
    f[1].has_node_entries = 1;
  }
  // Builds one side from positions in the mesh's own tables, counted from 0; the record's edge
  // numbers count from 1. The edge and node pointers are borrowed from the mesh, while the side
  // and its two arrays are heap blocks that pass to the table.
  static _SLIDING_SIDE* side(SLIDING_MESH* mesh, const std::vector<int>& edges,
                             const std::vector<int>& nodes) {
    _SLIDING_SIDE* s = QVX_CALLOC(_SLIDING_SIDE, 1);
    s->model = &mesh->model;
    s->no_edges = static_cast<int32_t>(edges.size());
    s->edges = QVX_CALLOC(_SLIDING_EDGE_ENTRY, edges.size());
    for (size_t i = 0; i < edges.size(); ++i)
      s->edges[i] = {&mesh->edges[static_cast<size_t>(edges[i])], 0, 2, 0.25 * i, -1.5};
    s->no_nodes = static_cast<int32_t>(nodes.size());
    s->nodes = QVX_CALLOC(_SLIDING_NODE_ENTRY, nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i)
      s->nodes[i] = {&mesh->nodes[static_cast<size_t>(nodes[i])], -1 + static_cast<int32_t>(i),
                     0.7};
    return s;
  }
  // Writes the table and returns the file's bytes. The file is closed before it is read back, so
  // the bytes are complete. The table's arrays are gone afterwards.
  std::string write_record(_SLIDING_FACES* t, const char* name) {
    _BLOCKED_FILE* file = new_file(name, 1);
    open_file(file, "w");
    write_sliding_faces(file, &stator.model, t);
    close_written_file(file);
    delete_file(file);
    return bytes(name);
  }
  std::string bytes(const char* name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const char* name, const std::string& data) {
    std::ofstream(path(name), std::ios::binary) << data;
  }
  // read_sliding_faces of the file's bytes into the table; the failure text
  // or "read".
  std::string read_record(const char* name, _SLIDING_FACES* t) {
    _BLOCKED_FILE* file = new_file(name, 1);
    open_file(file, "r");
    std::string result = "read";
    try {
      read_sliding_faces(file, &stator.model, t);
    } catch (const std::runtime_error& e) {
      result = e.what();
    }
    close_file(file);
    delete_file(file);
    return result;
  }

  SLIDING_MESH stator{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}}, 0};
  SLIDING_MESH rotor{{{0, 0, 1}, {1, 0, 1}}, {{0, 1}, {1, 0}}, 2};
  _SLIDING_FACES table = {};
  int32_t saved_phi = 0;
};

TEST_F(SlidingFaceRecordTest, LayoutAndByteForByteRoundTrip) {
  stator.mark(2);
  rotor.mark(1);
  const std::string first = write_record(&table, "mesh_a");
  // Written arrays are released.
  EXPECT_EQ(table.faces[0].cross_points, nullptr);
  EXPECT_EQ(table.faces[1].sides[0], nullptr);
  // 4 + face 1 (48 + 72 + 4 + 4 + 4 + 2 x 32, no node parts: no node
  // entries) + face 2 (48 + 72 + 3 x (4 + 4 + 32) edge parts... ).
  const size_t face_head = 6 * 4 + 8 + 4 + 8 + 4 + 3 * 24;
  const size_t face1 = face_head + 4 + (4 + 4 + 2 * 32);
  // Worked out: the head is 120 bytes, face 1 takes 120 + 4 + 72 = 196 and face 2 takes 120 + 80 +
  // 48 + 28 = 276, so the record has 4 + 196 + 276 = 476 bytes.
  const size_t face2 = face_head + 2 * (4 + 4 + 32) + (4 + 4 + 2 * 20) + (4 + 4 + 20);
  ASSERT_EQ(first.size(), 4 + face1 + face2);
  int32_t v = 0;
  std::memcpy(&v, first.data() + 4 + face_head, 4);
  EXPECT_EQ(v, 0);  // face 1 has no side 0
  double u_s_v[3];
  // In memory a point is u, v, s, but the file holds u, s, v, hence -0.3 before 1.2. Exact
  // comparison is right because the doubles are stored unrounded.
  std::memcpy(u_s_v, first.data() + 4 + 48 + 24, 24);  // cross point 1 as u, s, v
  EXPECT_EQ(u_s_v[0], 0.1);
  EXPECT_EQ(u_s_v[1], -0.3);
  EXPECT_EQ(u_s_v[2], 0.2 + 1);
  // The 8 bytes skipped are side 0's zero count and side 1's edge count.
  std::memcpy(&v, first.data() + 4 + face_head + 8, 4);
  EXPECT_EQ(v, 2);  // the rotor's mesh index

  // Clearing the marks first proves that the face numbers checked below come from the record and
  // not from the earlier marking.
  stator.mark(0);
  rotor.mark(0);
  ASSERT_EQ(read_record("mesh_a", &table), "read");
  EXPECT_EQ(table.faces[0].sides[0], nullptr);
  ASSERT_NE(table.faces[0].sides[1], nullptr);
  EXPECT_EQ(table.faces[0].sides[1]->model, &rotor.model);
  EXPECT_EQ(table.faces[0].cross_points[1].v, 0.2 + 1);
  EXPECT_EQ(table.faces[0].cross_points[1].s, -0.3);
  EXPECT_EQ(table.faces[1].sides[0]->nodes[1].node, &stator.nodes[2]);
  EXPECT_EQ(stator.nodes[2].sliding_face, 2);  // the stored face numbers come back
  EXPECT_EQ(rotor.edges[1].slide, 1);
  EXPECT_EQ(write_record(&table, "mesh_b"), first);

  // With the node condition false there are no node parts at all.
  potential_without_phi = 1;
  free_sliding_faces(&table);
  build(&table);
  // Drops the node parts of face 2's two sides, 48 and 28 bytes: 476 becomes 400.
  EXPECT_EQ(write_record(&table, "mesh_c").size(), first.size() - (4 + 4 + 2 * 20) - (4 + 4 + 20));
  // A table without faces is its face count alone.
  _SLIDING_FACES empty = {};
  EXPECT_EQ(write_record(&empty, "mesh_d"), std::string(4, '\0'));
}

TEST_F(SlidingFaceRecordTest, DamagedOrForeignRecordsAreRefusedBeforeUse) {
  stator.mark(2);
  rotor.mark(1);
  const std::string good = write_record(&table, "mesh_a");
  // The reader checks the record against a filled table, and writing has just emptied this one.
  free_sliding_faces(&table);
  build(&table);
  // Overwrites one 32-bit field in a copy, so that a row differs from the good record in a single
  // value.
  auto patched = [&](size_t at, int32_t value) {
    std::string d = good;
    std::memcpy(&d[at], &value, 4);
    return d;
  };
  const size_t face_head = 6 * 4 + 8 + 4 + 8 + 4 + 3 * 24;
  struct ROW {
    const char* what;
    std::string data;
    const char* report;
  };
  // Offsets count from the file start: 0 is the face count, and face 1 begins at 4 with its
  // segment count, then SLIDE_NDIV at 8 and a row flag at 12. Its side 1 has the edge count at
  // 128, the mesh index at 132 and the first entry from 136. Valid limits here are 2 rotor edges,
  // cross indices 0 to 2 and mesh indices 0 and 2.
  const ROW rows[] = {
      {"another face count", patched(0, 3), "holds 3 faces; the input gives 2."},
      {"another SLIDE_NDIV", patched(8, 9), "holds SLIDE_NDIV 9 for face 1"},
      {"a row flag of 2", patched(12, 2), "a row flag 2 outside 0..1."},
      {"no cross segment", patched(4, 0), "a cross segment count 0"},
      {"a huge cross segment count", patched(4, 1 << 30), "ends before its last face."},
      {"a mesh index without a model", patched(4 + face_head + 8, 1), "names mesh index 1"},
      {"an edge number beyond the model", patched(4 + face_head + 12, 3), "an edge number 3"},
      {"a cross index beyond the polyline", patched(4 + face_head + 20, 3), "a cross index 3"},
      {"more edges than the model", patched(4 + face_head + 4, 3), "more edges than"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    put("bad", row.data);
    const std::string report = read_record("bad", &table);
    EXPECT_NE(report.find(row.report), std::string::npos) << report;
  }
  // Every cut of the record is refused and leaves the faces as they were.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    put("short", good.substr(0, cut));
    ASSERT_NE(read_record("short", &table), "read") << cut;
  }
  // These are the values from build, still in place after all the refused reads above, patched and
  // cut alike.
  EXPECT_NE(table.faces[1].sides[0], nullptr);
  EXPECT_EQ(table.faces[1].sides[0]->edges[0].start_s, 0.0);
  EXPECT_EQ(table.faces[1].period, 1.5);
}

}  // namespace
