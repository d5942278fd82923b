/*
 * Writes the unknown-link lists of a small mesh to the potentials file, reads them back and checks
 * both the bytes and the restored lists. The fixture supplies the mesh through the global edge and
 * node views. Its helpers open, process and close the file, so a test can take the written bytes,
 * damage them and pass them to failure_of for the exception text. Further tests cover a file of
 * several megabytes, skipping the block, and carrying old solution values over to a new numbering.
 */
#include "potential/potentials_file.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "mesh/meshed_model.h"
#include "support/job_fixture.h"

namespace {

// The mesh has edges 1 to 3 and nodes 10 and 11. Edge 2 and node 10 stay without a list, so the
// file holds 5 records but only 3 lists, with 1 + 2 + 1 = 4 links.
class PotentialsFileTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    file = new_file("potentials", 1);
    for (int i = 0; i < 3; ++i) edge_table[i].number = i + 1;
    for (int i = 0; i < 2; ++i) node_table[i].number = 10 + i;
    edge_table[0].unknowns = add_unknown_link_entry(nullptr, A_EDGE, 1, 1.0);
    edge_table[2].unknowns = add_unknown_link_entry(nullptr, A_EDGE, 1, -1.0);
    edge_table[2].unknowns = add_unknown_link_entry(edge_table[2].unknowns, A_EDGE_GIVEN, 1, 0.25);
    node_table[1].unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 2, 1.0);
    show(3, 2);
    no_unknowns = 2;
    // Differs from no_unknowns so that the tests can tell which of the two header counts was used.
    no_unknowns_with_sliding = 5;
  }
  void TearDown() override {
    delete_file(file);
    free_unknown_list_pools();
    free_compact_link_storage();
    reset_unknown_counts();
    reset_mesh_view();
    analysis_type = _ANALYSIS_TYPE();
    JobFolderTest::TearDown();
  }
  void show(int32_t edge_count, int32_t node_count) {
    no_edges = edge_count;
    edges = edge_table;
    no_nodes = node_count;
    nodes = node_table;
  }
  std::string write_file() {
    open_file(file, "w");
    write_potentials_file(file);
    close_file(file);
    return read_text_file(path("potentials"));
  }
  void read_file() {
    open_file(file, "r");
    read_potentials_file(file);
    close_file(file);
  }
  // Reading the file holding bytes ends with this exception text.
  template <class E>
  std::string failure_of(const std::string& bytes) {
    write_text_file(path("potentials"), bytes);
    try {
      read_file();
    } catch (const E& e) {
      // The exception left read_file before its own close_file, so the file is closed here. An
      // exception of another type is not caught and fails the test.
      close_file(file);
      return e.what();
    }
    return "no failure";
  }
  static std::string int_bytes(int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }

  _BLOCKED_FILE* file = nullptr;
  _EDGE edge_table[3] = {};
  _NODE node_table[3] = {};  // the third only for a mesh that grew
};

TEST_F(PotentialsFileTest, RoundTripIsByteExactAndRestoresEveryList) {
  const std::string bytes = write_file();
  // magic, version, 5 header items; 3 + 2 records of tag, position, count;
  // 4 links of 16 bytes; the end tag.
  EXPECT_EQ(bytes.size(), 4u * 7 + 5 * 12 + 4 * 16 + 4);
  free_unknown_list_pools();
  // The pools owned these lists, so the old pointers would dangle; nulling them also proves that
  // lists found later came from the file.
  for (auto& e : edge_table) e.unknowns = nullptr;
  for (auto& n : node_table) n.unknowns = nullptr;
  reset_unknown_counts();
  read_file();
  EXPECT_EQ(no_unknowns, 2);
  EXPECT_EQ(no_unknowns_with_sliding, 2);  // no sliding mesh: item 1
  EXPECT_EQ(edge_table[1].unknowns, nullptr);
  EXPECT_EQ(node_table[0].unknowns, nullptr);
  ASSERT_NE(edge_table[2].unknowns, nullptr);
  ASSERT_EQ(edge_table[2].unknowns->count, 2u);
  EXPECT_EQ(edge_table[2].unknowns->links[1].code, A_EDGE_GIVEN);
  EXPECT_DOUBLE_EQ(edge_table[2].unknowns->links[1].coefficient, 0.25);
  EXPECT_EQ(node_table[1].unknowns->links[0].unknown, 2);
  // The read set this to 2; the 5 has to be put back because the header stores it and the bytes
  // are compared.
  no_unknowns_with_sliding = 5;
  EXPECT_EQ(write_file(), bytes);

  analysis_type.motion_sliding = 1;
  read_file();
  EXPECT_EQ(no_unknowns_with_sliding, 5);
}

TEST_F(PotentialsFileTest, SkippingTheBlockLeavesTheFileRightAfterIt) {
  const std::string bytes = write_file();
  // The extra bytes separate the end of the block from the end of the file, so reading ahead
  // without stepping back would show in ftell.
  write_text_file(path("potentials"), bytes + "tail");
  open_file(file, "r");
  int32_t first = 0;
  EXPECT_EQ(skip_potential_block(file, &first), 5);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(std::ftell(file->stream), static_cast<long>(bytes.size()));
  close_file(file);
}

// A file of some megabytes: records straddle the pieces the file is read
// and written in, and the threads format them. Every list comes back, the
// bytes are those of one thread, the rewrite is byte-exact, and a skipped
// block leaves the file right after it.
TEST_F(PotentialsFileTest, LargeFilesRoundTripAcrossBufferPieces) {
  const int32_t count = 300000;
  std::vector<_EDGE> many_edges(count);
  std::vector<_NODE> many_nodes(count / 3);
  // Edge i gets i % 3 + 1 links with coefficients alternating between 1 and -1; for i = 5 they
  // name unknowns 36, 37 and 38 with 1, -1 and 1.
  for (int32_t i = 0; i < count; ++i)
    for (int32_t k = 0; k <= i % 3; ++k)
      many_edges[i].unknowns = add_unknown_link_entry(many_edges[i].unknowns, A_EDGE,
                                                      1 + (7 * i + k) % count, 1.0 - 2.0 * (k % 2));
  for (size_t i = 0; i < many_nodes.size(); i += 2)
    many_nodes[i].unknowns = add_unknown_link_entry(nullptr, PHI_NODE, 1 + int32_t(i), 0.5);
  no_edges = count;
  edges = many_edges.data();
  no_nodes = static_cast<int32_t>(many_nodes.size());
  nodes = many_nodes.data();
  no_unknowns = count;
  no_unknowns_with_sliding = count;
  const int team = omp_get_max_threads();
  omp_set_num_threads(1);
  const std::string bytes = write_file();
  // At least 4 threads are requested even where the default is lower, so the output is compared
  // with that of a different thread count.
  omp_set_num_threads(std::max(team, 4));
  EXPECT_EQ(write_file(), bytes);
  // Restored before the ASSERT below, which may leave the test early.
  omp_set_num_threads(team);
  ASSERT_GT(bytes.size(), size_t{6} << 20);
  free_unknown_list_pools();
  for (auto& e : many_edges) e.unknowns = nullptr;
  for (auto& n : many_nodes) n.unknowns = nullptr;
  read_file();
  // 997 leaves remainder 1 when divided by 3, so successive samples go through list lengths 1, 2
  // and 3.
  for (int32_t i = 0; i < count; i += 997) {
    ASSERT_NE(many_edges[i].unknowns, nullptr) << i;
    ASSERT_EQ(many_edges[i].unknowns->count, uint32_t(1 + i % 3)) << i;
    const _UNKNOWN_LINK& last = many_edges[i].unknowns->links[i % 3];
    EXPECT_EQ(last.unknown, 1 + (7 * i + i % 3) % count) << i;
    EXPECT_EQ(last.coefficient, 1.0 - 2.0 * (i % 3 % 2)) << i;
  }
  EXPECT_EQ(many_nodes[1].unknowns, nullptr);
  EXPECT_EQ(many_nodes[4].unknowns->links[0].unknown, 5);
  EXPECT_EQ(write_file(), bytes);

  write_text_file(path("potentials"), bytes + "tail");
  open_file(file, "r");
  int32_t first = 0;
  EXPECT_EQ(skip_potential_block(file, &first), count);
  EXPECT_EQ(std::ftell(file->stream), static_cast<long>(bytes.size()));
  close_file(file);
  reset_mesh_view();
}

TEST_F(PotentialsFileTest, TruncatedFilesAreRefusedAtEveryCut) {
  const std::string bytes = write_file();
  // The full file has 28 + 60 + 64 + 4 = 156 bytes. The cuts leave an empty file, or end inside
  // the version, inside the header, after the first record head, before the last link (136) and
  // inside the end tag (155).
  for (size_t cut :
       {size_t{0}, size_t{6}, size_t{20}, size_t{40}, bytes.size() - 20, bytes.size() - 1}) {
    const std::string text = failure_of<std::runtime_error>(bytes.substr(0, cut));
    EXPECT_TRUE(text == "unexpected end of file potentials\n" ||
                text == "file potentials is not an unknown-link file of this program.\n" ||
                text == "file potentials announces more unknown links than it holds.\n")
        << "cut " << cut << ": " << text;
  }
}

TEST_F(PotentialsFileTest, ForeignStaleAndInconsistentFilesAreRefused) {
  const std::string bytes = write_file();
  std::string foreign = bytes;
  foreign[0] = 'X';
  EXPECT_EQ(failure_of<std::runtime_error>(foreign),
            "file potentials is not an unknown-link file of this program.\n");
  std::string other_version = bytes;
  other_version.replace(4, 4, int_bytes(7));
  EXPECT_EQ(failure_of<std::runtime_error>(other_version),
            "file potentials was written by another version (7).\n");
  // Header item 4 announces one list more than the file holds.
  std::string more_lists = bytes;
  // Byte 20 follows 8 bytes of magic and version and three 4-byte items; the true count there is
  // 3.
  more_lists.replace(20, 4, int_bytes(4));
  EXPECT_EQ(failure_of<std::runtime_error>(more_lists),
            "file potentials holds fewer unknown links than its header announces.\n");
  std::string fewer_lists = bytes;
  fewer_lists.replace(20, 4, int_bytes(2));
  EXPECT_EQ(failure_of<std::runtime_error>(fewer_lists),
            "file potentials holds more unknown links than its header announces.\n");
  // A record tag no owner writes.
  std::string bad_tag = bytes;
  // The last 4 bytes are the end tag, so 42 stands where the reader expects a tag.
  bad_tag.replace(bytes.size() - 4, 4, int_bytes(42));
  EXPECT_EQ(failure_of<std::runtime_error>(bad_tag),
            "file potentials holds an unknown record tag 42.\n");
  // Link codes and unknown numbers that later phases would use as indices:
  // the first link of edge 0 has its code at byte 40, its unknown at 44 and
  // its coefficient at 48. Without sliding meshes the run's vectors hold
  // the 2 system unknowns, so the links may name 1 .. 2 only (the header's
  // 5 with the sliding-interface unknowns do not count).
  const struct {
    size_t offset;
    std::string value;
    const char* message;
  } links[] = {
      {40, int_bytes(99), "file potentials holds an unknown link code 99.\n"},
      {40, int_bytes(-1), "file potentials holds an unknown link code -1.\n"},
      {44, int_bytes(3), "file potentials holds an unknown number 3 outside 1 .. 2.\n"},
      {44, int_bytes(0), "file potentials holds an unknown number 0 outside 1 .. 2.\n"},
      {48, std::string("\0\0\0\0\0\0\xf8\x7f", 8),
       "file potentials holds a coefficient that is not finite.\n"},
  };
  for (const auto& l : links) {
    std::string damaged = bytes;
    // Each value is as long as the field it replaces, 4 or 8 bytes, so the file length and the
    // other fields stay as written.
    damaged.replace(l.offset, l.value.size(), l.value);
    EXPECT_EQ(failure_of<std::runtime_error>(damaged), l.message) << l.offset;
  }
  // Written for a mesh with one edge more than the present one.
  show(2, 2);
  // The third edge's record carries position 2, while a mesh of two edges has only positions 0 and
  // 1.
  EXPECT_EQ(failure_of<std::logic_error>(bytes),
            "Edge number 2 in file potentials is greater than no_edges 2");
  // Now every position fits and only the node count differs, 2 in the file against 3, which is
  // reported as a runtime_error instead of a logic_error.
  show(3, 3);
  EXPECT_EQ(failure_of<std::runtime_error>(bytes),
            "file potentials holds 3 edge and 2 node records, the mesh has 3 edges and 3 "
            "nodes.\n");
}

}  // namespace

namespace {

TEST_F(PotentialsFileTest, RestartTransfersValuesThroughMatchingLinks) {
  _UNKNOWN_LIST* stored = add_unknown_link_entry(nullptr, A_EDGE, 3, 1.0);
  stored = add_unknown_link_entry(stored, CONDUCTOR_REGULARIZATION_BASE, 4, 1.0);
  stored = add_unknown_link_entry(stored, PHI_NODE, 1, -1.0);
  open_file(file, "w");
  write_link_list(file, stored);
  // Written twice because each of the two transfer calls below reads one list.
  write_link_list(file, stored);
  close_file(file);
  _UNKNOWN_LIST* present = add_unknown_link_entry(nullptr, A_EDGE, 7, 1.0);
  present = add_unknown_link_entry(present, PHI_NODE, 2, -1.0);
  const double old_values[4] = {11.0, 22.0, 33.0, 44.0};
  double new_values[8] = {};
  open_file(file, "r");
  EXPECT_EQ(transfer_link_values(file, 1, present, old_values, new_values), 0);
  // Stored A_EDGE unknown 3 has the old value 33 and its partner is unknown 7, hence index 6; the
  // PHI_NODE value 11 moves from unknown 1 to 2 in the same way.
  EXPECT_DOUBLE_EQ(new_values[6], 33.0);
  EXPECT_DOUBLE_EQ(new_values[1], 11.0);
  EXPECT_DOUBLE_EQ(new_values[3], 0.0);  // the code-1000 link is passed over
  // A stored PHI_NODE link with another coefficient has no partner.
  present->links[1].coefficient = 1.0;
  // The stored coefficient is still -1 against 1 in the present list, so the call returns 2 rather
  // than 0.
  EXPECT_EQ(transfer_link_values(file, 1, present, old_values, new_values), 2);
  close_file(file);
}

}  // namespace
