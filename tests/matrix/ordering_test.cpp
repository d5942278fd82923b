// Level-set and AMD orderings, the full and permuted patterns, and the
// solve-time reordering round trip.
#include "matrix/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "io/analysis_type.h"
#include "io/solver_settings.h"
#include "io/thread_settings.h"
#include "potential/unknown_list.h"
#include "solver/sparse_fixture.h"
#include "source/field_sources.h"
#include "support/job_fixture.h"

namespace {

// The full pattern of a lower matrix.
struct Full {
  // `start` holds 0-based offsets and has n + 1 entries; `columns` holds 1-based node numbers, the
  // node itself included.
  std::vector<int32_t> start, columns;
};
// Mirrors the lower pattern into a full one. The column array is expanded in place, so it has to
// hold the lower columns at its front and already have the final length; the copy leaves the input
// matrix untouched.
Full full_of(const LowerMatrix& a) {
  Full f;
  f.columns = a.cols;
  // Off-diagonal entries count twice and the n diagonals once: a chain of 3 has 5 lower entries
  // and 2 * 5 - 3 = 7 full ones.
  f.columns.resize(2 * a.cols.size() - static_cast<size_t>(a.n));
  f.start.resize(static_cast<size_t>(a.n) + 1);
  std::vector<int32_t> counts(static_cast<size_t>(a.n));
  build_full_pattern(a.n, f.columns.data(), a.rowptr.data(), f.start.data(), counts.data());
  return f;
}

// Returns perm with perm[old] = new number, 1-based. The work array needs 3n entries. The default
// hub degree lies far above any degree in these small graphs, so no node counts as a hub unless a
// test lowers it.
std::vector<int32_t> level_set(const LowerMatrix& a, int32_t* connections, int32_t hub = 10000) {
  const Full f = full_of(a);
  std::vector<int32_t> perm(static_cast<size_t>(a.n)), work(3 * static_cast<size_t>(a.n));
  connectivity_ordering_limited(a.n, f.start.data(), f.columns.data(), perm.data(), connections,
                                work.data(), hub);
  return perm;
}

class OrderingTest : public JobFolderTest {};

TEST_F(OrderingTest, FullPatternOfAChain) {
  const Full f = full_of(tridiagonal(3, 2.0, -1.0));
  // Node 1 has {1,2}, node 2 has {1,2,3} and node 3 has {2,3}, so the rows begin at 0, 2 and 5 and
  // end at 7.
  EXPECT_EQ(f.start, (std::vector<int32_t>{0, 2, 5, 7}));
  EXPECT_EQ(f.columns, (std::vector<int32_t>{1, 2, 1, 2, 3, 2, 3}));
}

TEST_F(OrderingTest, LevelSetOfAChainIsReversed) {
  int32_t connections = 0;
  // The sweep starts at an end of the chain and numbers 1, 2, 3; the reversal turns these into 3,
  // 2, 1.
  EXPECT_EQ(level_set(tridiagonal(3, 2.0, -1.0), &connections), (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(connections, 1);
  EXPECT_NE(check_text().find("scaling connect=1\n"), std::string::npos);
}

TEST_F(OrderingTest, LevelSetCountsPartsAndNumbersLonelyNodesLast) {
  // Chains {0,1} and {2,3}, node 4 alone.
  std::vector<double> d(25, 0.0);
  for (int i = 0; i < 5; ++i) d[static_cast<size_t>(i * 5 + i)] = 2.0;
  // Both halves of each coupling are set: (0,1) and (1,0), then (2,3) and (3,2).
  d[1] = d[5] = d[2 * 5 + 3] = d[3 * 5 + 2] = -1.0;
  int32_t connections = 0;
  const std::vector<int32_t> perm = level_set(lower_from_dense(5, d), &connections);
  // The lonely node is not counted as a part; it is reported separately in the check text.
  EXPECT_EQ(connections, 2);
  EXPECT_EQ(perm[4], 1);  // numbered last, then reversed
  EXPECT_NE(check_text().find("no_independent variables = 1\n"), std::string::npos);
  // Sorting must give 1 to 5 without a gap or repeat, which proves a permutation without fixing
  // the order of the two chains.
  std::vector<int32_t> sorted(perm);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

TEST_F(OrderingTest, LevelSetEndsWhenOnlyHubsAreLeft) {
  // Every node has at least 2 neighbours; with 2 as the hub degree no node
  // may start a part, and the ordering still numbers them all.
  LowerMatrix a = laplacian_3d(3, 3, 1);
  // Starts at a value the ordering cannot return as a count, so the 0 below must have been written
  // by the call.
  int32_t connections = -5;
  const std::vector<int32_t> perm = level_set(a, &connections, 2);
  EXPECT_EQ(connections, 0);
  std::vector<int32_t> sorted(perm);
  std::sort(sorted.begin(), sorted.end());
  std::vector<int32_t> all(9);
  std::iota(all.begin(), all.end(), 1);
  EXPECT_EQ(sorted, all);
}

// A cube of m^3 nodes, each coupled to its 26 neighbours, and one lonely
// node last. From the first corner (the first node of least degree) a
// node's level is its Chebyshev distance max(i, j, k), so the ordering is
// known: nodes by level, in index order within a level, the lonely node
// after them, all reversed. The cube is large enough that its fronts are
// swept by the whole team.
TEST_F(OrderingTest, LevelSetOfALargeCubeIsTheSameForAnyThreadCount) {
  // 64000 cube nodes plus the lonely one, 64001 in all.
  const int32_t m = 40, cube = m * m * m, n = cube + 1;
  Full f;
  f.start.push_back(0);
  for (int32_t v = 0; v < cube; ++v) {
    // Index v unpacks to (i, j, k) with i running fastest: 1641 = 1 + 40 * (1 + 40 * 1) is node
    // (1, 1, 1), at level 1.
    const int32_t i = v % m, j = (v / m) % m, k = v / (m * m);
    for (int32_t dk = -1; dk <= 1; ++dk)
      for (int32_t dj = -1; dj <= 1; ++dj)
        for (int32_t di = -1; di <= 1; ++di) {
          const int32_t a = i + di, b = j + dj, c = k + dk;
          // Neighbours outside the cube are dropped, so a corner keeps 8 entries including itself.
          // The offset (0, 0, 0) supplies the diagonal, and the loop order leaves each row's
          // columns ascending.
          if (a >= 0 && a < m && b >= 0 && b < m && c >= 0 && c < m)
            f.columns.push_back(a + m * (b + m * c) + 1);
        }
    f.start.push_back(static_cast<int32_t>(f.columns.size()));
  }
  // The row of the lonely node contains nothing but its own 1-based number.
  f.columns.push_back(n);
  f.start.push_back(static_cast<int32_t>(f.columns.size()));
  std::vector<int32_t> order(static_cast<size_t>(cube));
  std::iota(order.begin(), order.end(), 0);
  auto distance = [&](int32_t v) { return std::max({v % m, (v / m) % m, v / (m * m)}); };
  // The sort must be stable: nodes of one level then keep their index order, which is the order
  // the sweep has to reproduce.
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return distance(a) < distance(b); });
  std::vector<int32_t> expected(static_cast<size_t>(n));
  // Position p would be numbered p + 1, and reversing gives n + 1 - (p + 1) = n - p. The first
  // corner therefore gets 64001 and the last cube node 2, which leaves 1 for the lonely node.
  for (int32_t p = 0; p < cube; ++p) expected[static_cast<size_t>(order[p])] = n - p;
  expected[static_cast<size_t>(cube)] = 1;

  const int32_t saved = parallel_threads;
  // The fronts are shared out differently for each team size, yet the numbering may not depend on
  // which thread reaches a node first.
  for (int32_t threads : {1, 2, 7, 16}) {
    parallel_threads = threads;
    std::vector<int32_t> perm(static_cast<size_t>(n)), work(3 * static_cast<size_t>(n));
    int32_t connections = 0;
    connectivity_ordering(n, f.start.data(), f.columns.data(), perm.data(), &connections,
                          work.data());
    EXPECT_EQ(connections, 1) << threads << " threads";
    EXPECT_TRUE(perm == expected) << threads << " threads";
  }
  parallel_threads = saved;
}

TEST_F(OrderingTest, AmdGivesAPermutationOrTheIdentityOnFailure) {
  const LowerMatrix a = laplacian_3d(4, 4, 3);
  Full f = full_of(a);
  std::vector<int32_t> perm(static_cast<size_t>(a.n));
  int32_t connections = 0;
  amd_ordering(a.n, f.start[static_cast<size_t>(a.n)], f.start.data(), f.columns.data(),
               perm.data(), &connections);
  EXPECT_EQ(connections, 1);
  EXPECT_EQ(f.columns, full_of(a).columns);  // shifted back to 1-based
  // The smallest number is 1, the largest n, and no two neighbours in sorted order are equal; for
  // n integers that is enough to prove a permutation.
  std::vector<int32_t> sorted(perm);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted.front(), 1);
  EXPECT_EQ(sorted.back(), a.n);
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
  // Row offsets have to begin at 0, so this one change is meant to make the ordering fail.
  f.start[0] = 1;  // not a valid pattern
  amd_ordering(a.n, f.start[static_cast<size_t>(a.n)], f.start.data(), f.columns.data(),
               perm.data(), &connections);
  // After a failure the count is -1 and perm still has to be usable, so it must have been
  // overwritten with the identity and not keep the earlier result.
  EXPECT_EQ(connections, -1);
  for (int32_t k = 0; k < a.n; ++k) EXPECT_EQ(perm[static_cast<size_t>(k)], k + 1);
  EXPECT_NE(check_text().find("AMD failed!\n"), std::string::npos);
}

TEST_F(OrderingTest, ReorderAndRestoreRoundTrip) {
  create_solver_settings();
  cg_iteration->ordering = 2;  // AMD
  cg_iteration->diagonal_scaling = 1;
  // The flag is on just while the matrix is created; the assertion below then requires that the
  // permutation array exists.
  analysis_type.motion_sliding = 1;
  const LowerMatrix a = laplacian_3d(3, 3, 2);
  _SPARSE_MATRIX* m = create_sparse_matrix(a.n, static_cast<int32_t>(a.values.size()), 0, 0);
  analysis_type.motion_sliding = 0;
  ASSERT_NE(m->permutation, nullptr);
  std::copy(a.rowptr.begin(), a.rowptr.end(), m->profile->row_start);
  std::copy(a.cols.begin(), a.cols.end(), m->profile->columns);
  // The row counts leave out the diagonal, as the later check of row length minus 1 shows.
  std::copy(a.counts.begin(), a.counts.end(), m->profile->row_counts);
  std::copy(a.values.begin(), a.values.end(), m->values);
  // Scale factors 1, 2, 3 and so on are all different, so one moved to the wrong row is detected.
  for (int32_t i = 0; i < a.n; ++i) m->scale[i] = 1.0 + i;
  m->scaled = 1;
  // Marks the values as changed, so that the reordering has a flag to clear.
  m->modified = 1;
  std::vector<double> b(static_cast<size_t>(a.n)), x(b), work(b);
  for (int32_t i = 0; i < a.n; ++i)
    b[static_cast<size_t>(i)] = i, x[static_cast<size_t>(i)] = 2.0 * i;
  // reorder_system permutes x and the scale in place, so the originals are copied first for the
  // comparisons before and after the restore.
  const std::vector<double> x0 = x, scale0(m->scale, m->scale + a.n);
  reorder_system(a.n, m, b.data(), x.data(), work.data());
  EXPECT_EQ(m->static_pattern, 1);
  EXPECT_EQ(m->modified, 0);
  // The permuted matrix is P A P^T: (P A P^T)(P v) = P (A v).
  std::vector<double> pv(static_cast<size_t>(a.n)), apv(pv);
  permute_vector(a.n, m->permutation, x0.data(), pv.data(), 1);
  {
    LowerMatrix permuted;
    permuted.n = a.n;
    permuted.rowptr.assign(m->profile->row_start, m->profile->row_start + a.n + 1);
    permuted.cols.assign(m->profile->columns, m->profile->columns + a.values.size());
    permuted.values.assign(m->values, m->values + a.values.size());
    std::vector<double> d(static_cast<size_t>(a.n) * a.n, 0.0);
    // Each stored entry is written to both halves, as the product below works on the dense form.
    for (int32_t i = 0; i < a.n; ++i) {
      EXPECT_EQ(permuted.cols[static_cast<size_t>(permuted.rowptr[i + 1] - 1)],
                i + 1);  // diagonal last
      EXPECT_EQ(m->profile->row_counts[i], permuted.rowptr[i + 1] - permuted.rowptr[i] - 1);
      for (int32_t k = permuted.rowptr[i]; k < permuted.rowptr[i + 1]; ++k) {
        const int32_t j = permuted.cols[static_cast<size_t>(k)] - 1;
        d[static_cast<size_t>(i) * a.n + j] = d[static_cast<size_t>(j) * a.n + i] =
            permuted.values[static_cast<size_t>(k)];
      }
    }
    permuted.dense = d;
    // The right-hand side of the identity: A is applied in the old order, and only the result is
    // permuted.
    std::vector<double> av = dense_product(a, x0), pav(av.size());
    permute_vector(a.n, m->permutation, av.data(), pav.data(), 1);
    // Not an exact comparison, since the permuted rows add their terms in another order and round
    // differently.
    EXPECT_LT(max_difference(dense_product(permuted, pv), pav), 1e-13);
  }
  EXPECT_EQ(x, pv);
  // The permutation holds 1-based new numbers, so old row 4 is found at permutation[4] - 1.
  EXPECT_EQ(m->scale[m->permutation[4] - 1], scale0[4]);
  restore_system_order(a.n, m, x.data(), work.data());
  EXPECT_EQ(m->static_pattern, 0);
  EXPECT_EQ(std::vector<int32_t>(m->profile->row_start, m->profile->row_start + a.n + 1), a.rowptr);
  EXPECT_EQ(std::vector<int32_t>(m->profile->columns, m->profile->columns + a.cols.size()), a.cols);
  // Values are only moved there and back, never recomputed, so exact equality is required.
  EXPECT_EQ(std::vector<double>(m->values, m->values + a.values.size()), a.values);
  EXPECT_EQ(std::vector<double>(m->scale, m->scale + a.n), scale0);
  EXPECT_EQ(x, x0);
  free_sparse_matrix(&m);
  free_solver_settings();
}

TEST_F(OrderingTest, SourceCouplingListsAreRenumberedExceptKeptCodes) {
  // The fields are factor, unknown and code, in that order. The first link has code 7 and unknown
  // 1.
  _UNKNOWN_LINK links[3] = {{1.0, 1, 7}, {1.0, 2, 1}, {1.0, 3, 12}};
  _UNKNOWN_LIST list{};
  list.count = 3;
  list.links = links;
  _FIELD_SOURCE* coil = add_field_source();
  coil->kind = SOURCE_COIL;
  coil->state = static_cast<_SOURCE_STATE*>(std::calloc(1, sizeof(_SOURCE_STATE)));
  coil->state->coupling = &list;
  // Unknown 1 becomes permutation[0] = 3. Unknowns 2 and 3 would become 1 and 2 if their codes did
  // not exempt them, so a link renumbered by mistake would show.
  const int32_t permutation[3] = {3, 1, 2};
  renumber_source_unknowns(permutation, 0);
  EXPECT_EQ(links[0].unknown, 3);  // a source-current link follows the ordering
  EXPECT_EQ(links[1].unknown, 2);  // codes 1 and 12 keep their numbers
  EXPECT_EQ(links[2].unknown, 3);
  // The coupling list is a local and not on the heap, so it is detached before the sources are
  // freed.
  coil->state->coupling = nullptr;
  free_field_sources();
}

}  // namespace
