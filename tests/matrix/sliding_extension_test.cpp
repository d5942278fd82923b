// The sliding extension pattern: which couplings make its rows, and the
// same rows for any thread count.
#include "matrix/sliding_extension.h"

#include <gtest/gtest.h>

#include <vector>

#include "boundary/sliding_faces.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"

namespace {

// Elements of `edges_per_element` edges, each edge one link to an unknown.
struct EXTENSION_VIEW {
  _V_ELEMENT_TYPE type = {};
  std::vector<_UNKNOWN_LINK> links;
  std::vector<_UNKNOWN_LIST> lists;
  std::vector<_EDGE> edge_table;
  std::vector<_EDGE*> refs;
  std::vector<_V_ELEMENT> elements;
  // Points the global mesh view at this object's own vectors, so the object must outlive every
  // call that reads the mesh. The first inner list sets the edge count for all elements, so no
  // later list may be shorter, and `sliding` needs one entry per element.
  EXTENSION_VIEW(const std::vector<std::vector<int32_t>>& unknowns,
                 const std::vector<bool>& sliding) {
    const size_t per = unknowns.empty() ? 0 : unknowns[0].size();
    type.edge_count = static_cast<int32_t>(per);
    const size_t total = unknowns.size() * per;
    // All four tables get their final size before any address is taken; a later resize could move
    // the storage and leave the stored pointers dangling.
    links.resize(total);
    lists.resize(total);
    edge_table.resize(total);
    refs.resize(total);
    for (size_t e = 0; e < unknowns.size(); ++e)
      for (size_t k = 0; k < per; ++k) {
        const size_t i = e * per + k;
        links[i] = {1.0, unknowns[e][k], A_EDGE};
        lists[i] = {1, &links[i], nullptr, 0, 0, nullptr, nullptr};
        edge_table[i] = _EDGE{};
        edge_table[i].unknowns = &lists[i];
        refs[i] = &edge_table[i];
      }
    for (size_t e = 0; e < unknowns.size(); ++e) {
      _V_ELEMENT v = {};
      v.type = &type;
      // Element e owns the run of `per` pointers from e * per; with 4 edges, element 2 starts at
      // refs[8].
      v.edges = &refs[e * per];
      v.flags = sliding[e] ? V_ELEMENT_SLIDE : 0u;
      elements.push_back(v);
    }
    reset_mesh_view();
    // Taken only after the last push_back, which may reallocate `elements`.
    v_elements = elements.data();
    no_v_elements = static_cast<int32_t>(elements.size());
  }
  // Runs before the vectors are destroyed, so the globals don't keep pointers into freed storage.
  ~EXTENSION_VIEW() { reset_mesh_view(); }
};

TEST(SlidingExtension, RowsHoldTheCouplingsOfTheAddedUnknowns) {
  potential_without_phi = 1;
  // n = 10 regular unknowns, m = 3 added (11, 12, 13).
  const EXTENSION_VIEW view({{1, 2, 3, 12}, {12, 11, 5, 5}, {1, 2, 3, 4}, {13, 1, 2, 3}},
                            {true, true, true, false});
  const _SLIDING_EXTENSION_ROWS rows = sliding_extension_rows(10, 3, 1);
  // Row 12: regular 1, 2, 3, 5 and the lower added 11, then its diagonal;
  // row 11: 5, diagonal; row 13: only its diagonal (its element does not
  // slide); the third element couples regular unknowns only.
  const std::vector<int32_t> row_start = {0, 2, 8, 9};
  // Columns are 1-based, offsets in row_start 0-based. Unknown 5 occurs twice in the second
  // element but once in each row.
  const std::vector<int32_t> columns = {5, 11, 1, 2, 3, 5, 11, 12, 13};
  EXPECT_EQ(rows.row_start, row_start);
  EXPECT_EQ(rows.columns, columns);
  EXPECT_EQ(count_sliding_extension(10, 3, 1), 9);
}

TEST(SlidingExtension, ThreadedRowsEqualTheSerialOnes) {
  potential_without_phi = 1;
  const int32_t n = 500, m = 120;
  std::vector<std::vector<int32_t>> unknowns;
  std::vector<bool> sliding;
  uint32_t seed = 7;
  // Unsigned wrap-around is well defined, so the fixed seed gives the same mesh on every run; the
  // shift drops the low bits, which repeat with short periods.
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int e = 0; e < 5000; ++e) {
    std::vector<int32_t> u;
    // Gives 1 to 620: up to 500 regular, 501 to 620 added.
    for (int k = 0; k < 6; ++k) u.push_back(static_cast<int32_t>(1 + next() % (n + m)));
    unknowns.push_back(u);
    sliding.push_back(next() % 3 != 0);
  }
  const EXTENSION_VIEW view(unknowns, sliding);
  const _SLIDING_EXTENSION_ROWS serial = sliding_extension_rows(n, m, 1);
  for (int32_t threads : {2, 3, 8}) {
    const _SLIDING_EXTENSION_ROWS threaded = sliding_extension_rows(n, m, threads);
    EXPECT_EQ(threaded.row_start, serial.row_start) << threads;
    EXPECT_EQ(threaded.columns, serial.columns) << threads;
  }
  // Each row ascending with its own diagonal last.
  for (int32_t r = 0; r < m; ++r) {
    const int32_t last = serial.row_start[static_cast<size_t>(r) + 1] - 1;
    EXPECT_EQ(serial.columns[static_cast<size_t>(last)], n + r + 1);
    // Strict order also rules out duplicates, and the last comparison is against the diagonal, so
    // every column stays within the lower triangle.
    for (int32_t p = serial.row_start[static_cast<size_t>(r)]; p < last; ++p)
      EXPECT_LT(serial.columns[static_cast<size_t>(p)], serial.columns[static_cast<size_t>(p) + 1]);
  }
}

TEST(SlidingExtension, SystemEquationRoomForLaterPositions) {
  _SLIDING_FACES table = {};
  table.no_added_unknowns = 40;
  table.no_added_nonzeros = 301;
  int32_t n = 1000, nnz = 5000;
  analysis_type.analysis_ac = 1;
  sliding_extension_counts(&table, &n, &nnz);
  EXPECT_EQ(n, 1040);
  EXPECT_EQ(nnz, 5301);
  // The counts are raised in place, so both start afresh.
  n = 1000;
  nnz = 5000;
  analysis_type.analysis_ac = 0;
  sliding_extension_counts(&table, &n, &nnz);
  // Without AC the room grows by a further 150, which is 301 / 2 in integer division.
  EXPECT_EQ(nnz, 5000 + 301 + 150);
  // The analysis type is global; later tests must not inherit this setting.
  analysis_type = _ANALYSIS_TYPE{};
}

}  // namespace
