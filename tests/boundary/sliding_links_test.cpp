// The sliding link record of the solution files: round trip, the link sets
// a transient run keeps, skipping, and refusal of a damaged record; and the
// small helpers of the sliding faces.
#include "boundary/sliding_links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "basic/allocation.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "option/dynamic_motion/motion.h"
#include "potential/unknown_list.h"
#include "sliding_mesh_fixture.h"
#include "support/job_fixture.h"

namespace {

// Writes and reads link records for the moving sides of the shared sliding_faces table. write_step
// hangs hand-made lists on the rotor's edges and node and writes them; read_sliding_links then
// replaces those lists with what the file holds. analysis_type decides whether one set of links is
// kept or two, so tests set it before reading and TearDown resets it.
class SlidingLinksTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    grow_sliding_faces(&sliding_faces, 2);
    new_moving_side();
  }
  // Face 1 has no moving side; face 2's moving side has 2 edges, 1 node.
  void new_moving_side() {
    _SLIDING_FACE* f = sliding_faces.faces;
    free_sliding_side(f[1].sides[1]);
    _SLIDING_SIDE* side = QVX_CALLOC(_SLIDING_SIDE, 1);
    side->model = &rotor.model;
    side->no_edges = 2;
    side->edges = QVX_CALLOC(_SLIDING_EDGE_ENTRY, 2);
    side->edges[0].edge = &rotor.edges[0];
    side->edges[1].edge = &rotor.edges[1];
    side->no_nodes = 1;
    side->nodes = QVX_CALLOC(_SLIDING_NODE_ENTRY, 1);
    side->nodes[0].node = &rotor.nodes[0];
    f[1].sides[1] = side;
  }
  void TearDown() override {
    free_sliding_faces(&sliding_faces);
    analysis_type = _ANALYSIS_TYPE{};
    JobFolderTest::TearDown();
  }
  // Gives the moving edges and node the links of step `step` and writes
  // them as one record.
  void write_step(_BLOCKED_FILE* file, int32_t step) {
    // Unknown numbers move with the step, which tells the records apart: step 1 writes 11, 12 and
    // 21, step 2 writes 12, 13 and 22. The first coefficient changes too, from 0.5 to 1.0.
    links[0] = {0.5 * step, 10 + step, A_EDGE};
    links[1] = {-0.5, 11 + step, A_EDGE};
    links[2] = {1.0, 20 + step, PHI_NODE};
    lists[0] = {2, &links[0], nullptr, 0, 0, nullptr, nullptr};
    // An edge without links still has a list, so the record must carry a zero count for it.
    lists[1] = {0, nullptr, nullptr, 0, 0, nullptr, nullptr};
    lists[2] = {1, &links[2], nullptr, 0, 0, nullptr, nullptr};
    // The lists are members of the fixture and not heap blocks; the mesh just points at them.
    rotor.edges[0].unknowns = &lists[0];
    rotor.edges[1].unknowns = &lists[1];
    rotor.nodes[0].unknowns = &lists[2];
    write_sliding_links(&sliding_faces, file);
  }
  std::string bytes(const char* name) {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void put(const char* name, const std::string& data) {
    std::ofstream(path(name), std::ios::binary) << data;
  }
  SLIDING_MESH rotor{{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}}, 1};
  _UNKNOWN_LINK links[3] = {};
  _UNKNOWN_LIST lists[3] = {};
};

TEST_F(SlidingLinksTest, RecordRoundTripsAndTransientRunsKeepTwoSteps) {
  _BLOCKED_FILE* file = new_file("solutions", 1);
  open_file(file, "w");
  write_step(file, 1);
  write_step(file, 2);
  close_written_file(file);
  const std::string record = bytes("solutions");
  // Face 1: 0 edges, 0 nodes; face 2: 2 edges, 3 links, lists of 2 and 0,
  // 1 node with a list of 1.
  ASSERT_EQ(record.size(), 2 * (8 + 8 + (4 + 32) + 4 + 4 + (4 + 16)));
  for (int32_t transient : {0, 1}) {
    SCOPED_TRACE(transient);
    analysis_type.analysis_transient = transient;
    new_moving_side();
    open_file(file, "r");
    read_sliding_links(&sliding_faces, file, 1);
    const _UNKNOWN_LIST* e0 = rotor.edges[0].unknowns;
    ASSERT_NE(e0, nullptr);
    // In a transient run the newest record goes to second_links and the one before it to links.
    // After the first read links is therefore empty, and after the second it holds step 1 (unknown
    // 11) beside step 2 (unknown 12). Otherwise links holds the newest record.
    if (transient) {
      EXPECT_EQ(e0->count, 0u);  // nothing before the first record
      ASSERT_EQ(e0->second_count, 2u);
      EXPECT_EQ(e0->second_links[0].unknown, 11);
    } else {
      ASSERT_EQ(e0->count, 2u);
      EXPECT_EQ(e0->links[0].unknown, 11);
      EXPECT_EQ(e0->links[1].coefficient, -0.5);
    }
    read_sliding_links(&sliding_faces, file, 1);
    // Fetched again so that the checks do not lean on a pointer taken before the read.
    e0 = rotor.edges[0].unknowns;
    if (transient) {
      ASSERT_EQ(e0->count, 2u);
      EXPECT_EQ(e0->links[0].unknown, 11);  // the record before the last
      ASSERT_EQ(e0->second_count, 2u);
      EXPECT_EQ(e0->second_links[0].unknown, 12);
      EXPECT_EQ(e0->second_links[0].coefficient, 1.0);
    } else {
      EXPECT_EQ(e0->links[0].unknown, 12);
      EXPECT_EQ(rotor.nodes[0].unknowns->links[0].unknown, 22);
      EXPECT_EQ(rotor.edges[1].unknowns->count, 0u);
    }
    // A face recorded with 0 edges and 0 nodes gets no side from reading.
    EXPECT_EQ(sliding_faces.faces[0].sides[1], nullptr);
    close_file(file);
  }
  // Skipping moves past both records exactly.
  open_file(file, "r");
  skip_sliding_links(file);
  skip_sliding_links(file);
  // End of file right here shows that the two skips together consumed the 160 bytes, no fewer.
  EXPECT_EQ(std::fgetc(file->stream), EOF);
  close_file(file);
  // Writing what was read gives the same bytes.
  analysis_type.analysis_transient = 0;
  new_moving_side();
  open_file(file, "r");
  read_sliding_links(&sliding_faces, file, 1);
  close_file(file);
  _BLOCKED_FILE* again = new_file("again", 1);
  open_file(again, "w");
  write_sliding_links(&sliding_faces, again);
  close_written_file(again);
  // One record was read, so the copy must equal the first half of the file, the 80 bytes of step
  // 1.
  EXPECT_EQ(bytes("again"), record.substr(0, record.size() / 2));
  delete_file(again);
  delete_file(file);
}

TEST_F(SlidingLinksTest, DamagedRecordsAreRefusedBeforeUse) {
  _BLOCKED_FILE* file = new_file("solutions", 1);
  open_file(file, "w");
  write_step(file, 1);
  close_written_file(file);
  const std::string good = bytes("solutions");
  auto patched = [&](size_t at, int32_t value) {
    std::string d = good;
    std::memcpy(&d[at], &value, 4);
    return d;
  };
  struct ROW {
    const char* what;
    std::string data;
    const char* report;
  };
  // Face 1 fills bytes 0 to 7 with two zero counts. Face 2 follows with its edge count at 8, its
  // total of links at 12 (edges and node together, 2 + 0 + 1 = 3), the first list's length at 16
  // and that list's first unknown at 24. The node count sits 24 bytes before the end, at 56, ahead
  // of a 4-byte length and one 16-byte link.
  const ROW rows[] = {
      {"edges for a face without a moving side", patched(0, 2), "holds 2 edges for face 1"},
      {"another edge count", patched(8, 3), "holds 3 edges for face 2"},
      {"another link count", patched(12, 4), "announces 4 links for face 2 and holds 3."},
      {"unknown 0", patched(24, 0), "links to unknown 0."},
      {"a list beyond the file", patched(16, 1 << 28), "ends early."},
      {"another node count", patched(good.size() - 24, 2), "holds 2 nodes for face 2"},
  };
  // write_step left this pointing at lists[0]. Starting from null makes a list installed by a
  // refused read visible.
  rotor.edges[0].unknowns = nullptr;
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    put("bad", row.data);
    _BLOCKED_FILE* bad = new_file("bad", 1);
    open_file(bad, "r");
    std::string report = "read";
    try {
      read_sliding_links(&sliding_faces, bad, 1);
    } catch (const std::runtime_error& e) {
      report = e.what();
    }
    delete_file(bad);
    EXPECT_NE(report.find(row.report), std::string::npos) << report;
    EXPECT_EQ(rotor.edges[0].unknowns, nullptr);  // nothing taken
  }
  // Covers the empty file and each shorter length up to 79 bytes, including cuts that fall exactly
  // between two faces or lists.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    put("short", good.substr(0, cut));
    _BLOCKED_FILE* bad = new_file("short", 1);
    open_file(bad, "r");
    EXPECT_THROW(read_sliding_links(&sliding_faces, bad, 1), std::runtime_error) << cut;
    delete_file(bad);
  }
  delete_file(file);
}

// Checks the face search and the motion displacement on the rotor's nodes, which lie at x = 0, 1
// and 2.
TEST_F(SlidingLinksTest, HelpersFindFacesAndMotionDisplacements) {
  // Face 2's cross polyline is the rotor's line; face 1 has none.
  _SLIDING_FACE& face = sliding_faces.faces[1];
  _PERIODIC_CONDITION rot = rotation_condition(90.0);
  face.transform = &rot;
  face.no_sliding_edges = 1;
  face.cross_points = QVX_CALLOC(_FACE_POINT, 2);
  face.cross_points[0] = {1.0, 0.0, 0.0};
  face.cross_points[1] = {2.0, 0.0, 0.0};
  _NODE* on[2] = {&rotor.nodes[1], &rotor.nodes[2]};
  _NODE* off[2] = {&rotor.nodes[0], &rotor.nodes[1]};
  // The result is a face number counted from 1, or 0 when no face holds all the nodes. The second
  // set fails because x = 0 lies off the polyline from 1 to 2. With no nodes to test, face 1 is
  // the answer.
  EXPECT_EQ(nodes_on_sliding_face(&sliding_faces, on, 2), 2);
  EXPECT_EQ(nodes_on_sliding_face(&sliding_faces, off, 2), 0);
  EXPECT_EQ(nodes_on_sliding_face(&sliding_faces, on, 0), 1);
  // A quarter turn moves (1, 0, 0) by (-1, 1, 0).
  _MOTION turn = {};
  turn.phi = 90.0;
  // Not a real time function, just a non-null pointer: it must never be evaluated, and the angle
  // has to come from phi.
  turn.phi_function = reinterpret_cast<_TIME_FUNCTION*>(&turn);
  MY_POINT d;
  node_motion_displacement({1, 0, 0}, &d, &turn);
  EXPECT_NEAR(d.x, -1.0, 1e-12);
  EXPECT_NEAR(d.y, 1.0, 1e-12);
  node_motion_displacement_reversed(&rotor.nodes[1], &d, &turn);
  // Reversed means the forward displacement negated, not a turn backwards: turning (1, 0, 0) by
  // -90 degrees would give x = -1 here.
  EXPECT_NEAR(d.x, 1.0, 1e-12);
  // A model without a motion does not move.
  node_motion_displacement({1, 2, 3}, &d, nullptr);
  EXPECT_EQ(d.x, 0.0);
}

}  // namespace
