// Products of unknown lists in a profile matrix: the mirror factor of one
// unknown named twice, the complex and load-vector twins, and the location
// error of a pair outside the pattern.
#include "potential/link_assembly.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// The full lower pattern of n unknowns: row r holds columns 1..r.
struct FullPattern {
  std::vector<int32_t> row_start, columns;
  _MATRIX_PROFILE profile{};
  explicit FullPattern(int32_t n) {
    row_start.push_back(0);
    for (int32_t r = 1; r <= n; ++r) {
      for (int32_t c = 1; c <= r; ++c) columns.push_back(c);
      row_start.push_back(static_cast<int32_t>(columns.size()));
    }
    profile.n = n;
    profile.nnz = static_cast<int32_t>(columns.size());
    profile.row_start = row_start.data();
    profile.columns = columns.data();
  }
  static int32_t at(int32_t r, int32_t c) {
    return r > c ? r * (r - 1) / 2 + c - 1 : c * (c - 1) / 2 + r - 1;
  }
};

_UNKNOWN_LIST list_of(std::vector<_UNKNOWN_LINK>& links) {
  _UNKNOWN_LIST list{};
  list.count = static_cast<uint32_t>(links.size());
  list.links = links.data();
  return list;
}

}  // namespace

TEST(LinkAssembly, OneUnknownNamedTwiceCountsBothMirrorTerms) {
  FullPattern p(5);
  std::vector<double> values(p.profile.nnz, 0.0);
  // One list with unknown 3 under two codes, with itself: once per entry and
  // twice for the mixed pair.
  std::vector<_UNKNOWN_LINK> twice = {{1.0, 3, PHI_NODE}, {1.0, 3, A_EDGE}};
  const _UNKNOWN_LIST a = list_of(twice);
  assemble_link_pair(values.data(), p.row_start.data(), p.columns.data(), &a, &a, 0.5);
  EXPECT_EQ(values[FullPattern::at(3, 3)], 4 * 0.5);
  // Two lists that share unknown 5.
  std::vector<double> shared(p.profile.nnz, 0.0);
  std::vector<_UNKNOWN_LINK> first = {{2.0, 5, A_EDGE}, {1.0, 1, A_EDGE}},
                             second = {{-3.0, 5, A_EDGE}};
  const _UNKNOWN_LIST b = list_of(first), c = list_of(second);
  assemble_link_pair(shared.data(), p.row_start.data(), p.columns.data(), &b, &c, 0.25);
  EXPECT_EQ(shared[FullPattern::at(5, 5)], 2 * 0.25 * 2.0 * -3.0);
  EXPECT_EQ(shared[FullPattern::at(5, 1)], 0.25 * 1.0 * -3.0);
  // Nothing for x 0 or a missing list.
  std::vector<double> untouched(p.profile.nnz, 0.0);
  assemble_link_pair(untouched.data(), p.row_start.data(), p.columns.data(), &b, &c, 0.0);
  assemble_link_pair(untouched.data(), p.row_start.data(), p.columns.data(), &b, nullptr, 1.0);
  for (double v : untouched) EXPECT_EQ(v, 0.0);
}

TEST(LinkAssembly, ComplexTwinsAddTheRealFormScaledByTheComplexFactor) {
  FullPattern p(4);
  std::vector<_UNKNOWN_LINK> first = {{2.0, 4, A_EDGE}, {-1.0, 2, A_EDGE}},
                             second = {{0.5, 4, A_EDGE}, {3.0, 1, A_EDGE}};
  const _UNKNOWN_LIST a = list_of(first), b = list_of(second);
  std::vector<double> real(p.profile.nnz, 0.0), complex(2 * p.profile.nnz, 0.0);
  assemble_link_pair(real.data(), p.row_start.data(), p.columns.data(), &a, &b, 1.0);
  assemble_link_pair_complex(complex.data(), &p.profile, &a, &b, 2.0, -3.0);
  _SPARSE_VECTOR* v = create_sparse_vector(2);
  v->index[0] = 0, v->value[0] = 1.5;
  v->index[1] = 2, v->value[1] = -0.5;
  assemble_link_vector(real.data(), p.row_start.data(), p.columns.data(), &a, v, 1.0);
  assemble_link_vector_complex(complex.data(), &p.profile, &a, v, 2.0, -3.0);
  for (int32_t k = 0; k < p.profile.nnz; ++k) {
    EXPECT_DOUBLE_EQ(complex[2 * k], 2.0 * real[k]) << k;
    EXPECT_DOUBLE_EQ(complex[2 * k + 1], -3.0 * real[k]) << k;
  }
  // The vector couples unknown 4 (coefficient 2) to columns 1 and 3; the
  // pair put 2 x 3 at (4, 1) before.
  EXPECT_DOUBLE_EQ(real[FullPattern::at(4, 1)], 2.0 * 3.0 + 2.0 * 1.5);
  EXPECT_DOUBLE_EQ(real[FullPattern::at(4, 3)], 2.0 * -0.5);
  free_sparse_vector(v);
}

TEST(LinkAssembly, PairOutsideThePatternIsALocationError) {
  // Rows 1 and 2 only hold their diagonals.
  const int32_t row_start[] = {0, 1, 2};
  const int32_t columns[] = {1, 2};
  double values[2] = {0.0, 0.0};
  std::vector<_UNKNOWN_LINK> first = {{1.0, 1, A_EDGE}}, second = {{1.0, 2, A_EDGE}};
  const _UNKNOWN_LIST a = list_of(first), b = list_of(second);
  try {
    assemble_link_pair(values, row_start, columns, &a, &b, 1.0);
    FAIL() << "a pair outside the pattern was added";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Location error in matrix i=1, j = 2"), std::string::npos)
        << e.what();
  }
}
