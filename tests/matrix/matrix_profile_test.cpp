// Integer lists and matrix patterns: serial row lists against the parallel
// clique fill, entry lookup and the checked binary form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

#include "basic/blocked_array.h"
#include "basic/linked_list.h"
#include "io/background_writer.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "matrix/matrix_profile.h"
#include "matrix/ordering.h"
#include "support/job_fixture.h"

namespace {

// Cliques are stored flat: clique c is items[start[c]] up to, but not including, items[start[c +
// 1]]. So start holds one offset more than there are cliques, and the items are 1-based unknown
// numbers.
struct Cliques {
  std::vector<int64_t> start;
  std::vector<int32_t> items;
};

// Callback handed to the parallel fill and also called directly by serial_profile. It appends
// without clearing, so a caller that reuses a list must empty it between cliques.
void collect(int64_t c, _INT_LIST* list, const void* context) {
  const Cliques& cl = *static_cast<const Cliques*>(context);
  for (int64_t k = cl.start[c]; k < cl.start[c + 1]; ++k) int_list_append(list, cl.items[k]);
}

// The seed fixes the cliques, so a failure can be repeated. Sizes run from 0 to 9: empty cliques
// occur, and with n = 3 any clique of more than three items must repeat an unknown.
Cliques random_cliques(int32_t n, int32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> unknown(1, n), size(0, 9);
  Cliques cl;
  cl.start.push_back(0);
  for (int32_t c = 0; c < count; ++c) {
    const int32_t m = size(rng);
    for (int32_t k = 0; k < m; ++k) cl.items.push_back(unknown(rng));  // duplicates on purpose
    cl.start.push_back(static_cast<int64_t>(cl.items.size()));
  }
  return cl;
}

// The reference: sorted key lists filled one clique after another.
_MATRIX_PROFILE* serial_profile(int32_t n, int32_t kind, const Cliques& cl) {
  // The node pool is a global, so it is set up before the row lists are built and freed after they
  // are gone. The finished profile outlives both and belongs to the caller.
  list_node_pool = create_blocked_array(sizeof(_INT_KEY_NODE));
  _PROFILE_ROW_LISTS* rows = create_profile_row_lists(n);
  _INT_LIST* list = int_list_create(81);
  // Writing c + 1 < size() rather than c < size() - 1 keeps the unsigned arithmetic from wrapping
  // if start is empty.
  for (size_t c = 0; c + 1 < cl.start.size(); ++c) {
    int_list_clear(list);
    collect(static_cast<int64_t>(c), list, &cl);
    profile_add_all_pairs(list, rows);
  }
  _MATRIX_PROFILE* p = create_matrix_profile(n);
  p->kind = kind;
  fill_matrix_profile(p, rows);
  int_list_free(list);
  free_profile_row_lists(&rows);
  free_blocked_array(&list_node_pool);
  return p;
}

// The row index i is 0-based while the returned column numbers are 1-based, so row(p, 2) lists the
// entries of unknown 3. The stored order is kept, and comparisons of rows therefore check the
// order too.
std::vector<int32_t> row(const _MATRIX_PROFILE* p, int32_t i) {
  return std::vector<int32_t>(p->columns + p->row_start[i], p->columns + p->row_start[i + 1]);
}

}  // namespace

TEST(IntList, CapacityDoublesWhenFull) {
  _INT_LIST* list = int_list_create(81);
  // The 82nd append meets a full list of 81 and doubles it to 162. The value 81 at the last index
  // shows that this append was stored after the growth.
  for (int32_t k = 0; k < 82; ++k) int_list_append(list, k);
  EXPECT_EQ(list->capacity, 162);
  EXPECT_EQ(list->count, 82);
  EXPECT_EQ(list->items[81], 81);
  int_list_clear(list);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(int_list_free(list), 0);
}

TEST(MatrixProfile, KindsOfASmallPattern) {
  // Cliques {1,3}, {3,4,1} and {3,1} again: rows 3: {1}, 4: {1,3}; row 2 untouched.
  Cliques cl{{0, 2, 5, 7}, {1, 3, 3, 4, 1, 3, 1}};
  _MATRIX_PROFILE* lower = serial_profile(4, PROFILE_LOWER, cl);
  // Three distinct pairs, (3,1), (4,1) and (4,3), plus four diagonals make 7. The repeated clique
  // adds nothing, and untouched row 2 still gets its diagonal.
  EXPECT_EQ(lower->nnz, 7);
  EXPECT_EQ(row(lower, 1), (std::vector<int32_t>{2}));
  EXPECT_EQ(row(lower, 2), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(row(lower, 3), (std::vector<int32_t>{1, 3, 4}));
  _MATRIX_PROFILE* full = serial_profile(4, PROFILE_FULL_SYMMETRIC, cl);
  // The full kind stores each of the three pairs in both rows, and every diagonal once: 10
  // entries.
  EXPECT_EQ(full->nnz, 2 * 3 + 4);
  EXPECT_EQ(row(full, 0), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(row(full, 2), (std::vector<int32_t>{1, 3, 4}));
  _MATRIX_PROFILE* bare = serial_profile(4, PROFILE_AS_COLLECTED, cl);
  EXPECT_EQ(bare->nnz, 3);
  // Without diagonals, rows 1 and 2 have no entries, so the third row also starts at 0.
  EXPECT_EQ(bare->row_start[2], 0);
  free_matrix_profile(&lower);
  free_matrix_profile(&full);
  free_matrix_profile(&bare);
  EXPECT_EQ(lower, nullptr);
}

TEST(MatrixProfile, EmptyMatrix) {
  _MATRIX_PROFILE* p = create_matrix_profile(0);
  p->kind = PROFILE_LOWER;
  // The null context is acceptable only because there are no cliques: collect would dereference it
  // on its first call.
  fill_profile_from_cliques(p, 0, collect, nullptr, 4);
  EXPECT_EQ(p->nnz, 0);
  EXPECT_EQ(p->row_start[0], 0);
  EXPECT_EQ(p->columns, nullptr);
  free_matrix_profile(&p);
}

// The parallel fill equals the serial lists for every kind and thread count,
// including more threads than rows or cliques.
TEST(MatrixProfile, ParallelFillEqualsSerialLists) {
  for (int32_t kind : {PROFILE_AS_COLLECTED, PROFILE_LOWER, PROFILE_FULL_SYMMETRIC})
    for (int32_t n : {3, 200})
      for (int32_t cliques : {2, 500}) {
        const Cliques cl = random_cliques(n, cliques, static_cast<uint32_t>(n + cliques + kind));
        _MATRIX_PROFILE* reference = serial_profile(n, kind, cl);
        for (int32_t threads : {1, 4, 16}) {
          _MATRIX_PROFILE* p = create_matrix_profile(n);
          p->kind = kind;
          fill_profile_from_cliques(p, cliques, collect, &cl, threads);
          ASSERT_EQ(p->nnz, reference->nnz) << kind << " " << n << " " << threads;
          // The loop includes i = n because row_start has a closing offset after the last row.
          for (int32_t i = 0; i <= n; ++i) ASSERT_EQ(p->row_start[i], reference->row_start[i]);
          for (int32_t k = 0; k < p->nnz; ++k) ASSERT_EQ(p->columns[k], reference->columns[k]);
          for (int32_t i = 0; i < n; ++i)
            ASSERT_EQ(p->row_counts[i], reference->row_counts[i]);
          free_matrix_profile(&p);
        }
        free_matrix_profile(&reference);
      }
}

// The lower pattern taken from an ordered full pattern is the one the
// cliques give in the new numbers, on any thread count: the system's pattern
// is derived this way instead of being gathered from the cliques again.
TEST(MatrixProfile, PermutedLowerOfTheFullPatternEqualsTheRenumberedCliques) {
  const int32_t n = 300;
  const Cliques cl = random_cliques(n, 700, 11);
  // permutation[old - 1] is the new number of an unknown, with both numbers 1-based.
  std::vector<int32_t> permutation(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) permutation[static_cast<size_t>(k)] = k + 1;
  std::shuffle(permutation.begin(), permutation.end(), std::mt19937(5));
  Cliques renumbered = cl;
  for (int32_t& u : renumbered.items) u = permutation[static_cast<size_t>(u - 1)];
  _MATRIX_PROFILE* reference = create_matrix_profile(n);
  reference->kind = PROFILE_LOWER;
  fill_profile_from_cliques(reference, 700, collect, &renumbered, 3);
  for (int32_t threads : {1, 4, 7}) {
    _MATRIX_PROFILE* full = create_matrix_profile(n);
    full->kind = PROFILE_FULL_SYMMETRIC;
    fill_profile_from_cliques(full, 700, collect, &cl, threads);
    _MATRIX_PROFILE* lower = create_matrix_profile(n);
    lower->kind = PROFILE_LOWER;
    // The source must be the full kind. A pair in the lower triangle under the old numbers may
    // land in the upper one under the new, and only with both halves stored is the needed entry in
    // either row.
    permuted_lower_profile(full, permutation.data(), threads, lower);
    ASSERT_EQ(lower->nnz, reference->nnz) << threads;
    for (int32_t i = 0; i < n; ++i) {
      ASSERT_EQ(row(lower, i), row(reference, i)) << threads << " row " << i;
      ASSERT_EQ(lower->row_counts[i], reference->row_counts[i]);
    }
    free_matrix_profile(&full);
    free_matrix_profile(&lower);
  }
  free_matrix_profile(&reference);
}

class MatrixProfileFileTest : public JobFolderTest {
 protected:
  // The two cliques {1,2,5} and {2,3,5} give the lower rows {1}, {1,2}, {2,3}, {4} and {1,2,3,5}.
  // Hence row_start is 0, 1, 3, 5, 6, 10, which the tests below rely on.
  _MATRIX_PROFILE* sample() {
    Cliques cl{{0, 3, 6}, {1, 2, 5, 2, 3, 5}};
    _MATRIX_PROFILE* p = create_matrix_profile(5);
    p->kind = PROFILE_LOWER;
    fill_profile_from_cliques(p, 2, collect, &cl, 2);
    p->reduced_n = 3;
    p->reduced_nnz = 4;
    return p;
  }
  // delete_file releases the descriptor but leaves the written file on disk, where the tests read
  // it again or overwrite it with altered bytes.
  void write(const _MATRIX_PROFILE* p, int32_t reduced) {
    _BLOCKED_FILE* f = new_file("pattern", 1);
    open_file(f, "w");
    write_matrix_profile(f, p, reduced);
    delete_file(f);
  }
  // Returns the text of the refusal, or an empty string if the read succeeds. With a null into the
  // reader creates the profile, which is freed here; otherwise it stays with the caller. The
  // descriptor is released on both paths.
  std::string read_failure(_MATRIX_PROFILE* into, int32_t reduced) {
    _BLOCKED_FILE* f = new_file("pattern", 1);
    open_file(f, "r");
    std::string message;
    try {
      _MATRIX_PROFILE* p = read_matrix_profile(f, into, reduced);
      if (into == nullptr) free_matrix_profile(&p);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    delete_file(f);
    return message;
  }
};

TEST_F(MatrixProfileFileTest, RoundTripWithAndWithoutReducedCounts) {
  _MATRIX_PROFILE* p = sample();
  for (int32_t reduced : {0, 1}) {
    write(p, reduced);
    _BLOCKED_FILE* f = new_file("pattern", 1);
    open_file(f, "r");
    _MATRIX_PROFILE* q = read_matrix_profile(f, nullptr, reduced);
    delete_file(f);
    ASSERT_EQ(q->n, p->n);
    ASSERT_EQ(q->nnz, p->nnz);
    for (int32_t i = 0; i <= p->n; ++i) EXPECT_EQ(q->row_start[i], p->row_start[i]);
    for (int32_t k = 0; k < p->nnz; ++k) EXPECT_EQ(q->columns[k], p->columns[k]);
    free_matrix_profile(&q);
  }
  free_matrix_profile(&p);
}

TEST_F(MatrixProfileFileTest, RefusesShortForeignStaleAndMismatchedFiles) {
  _MATRIX_PROFILE* p = sample();
  write(p, 0);
  // The file was written without reduced counts, so asking for them must be refused.
  EXPECT_NE(read_failure(nullptr, 1).find("reduced-system"), std::string::npos);
  _MATRIX_PROFILE* other = create_matrix_profile(4);
  EXPECT_NE(read_failure(other, 0).find("another size"), std::string::npos);
  free_matrix_profile(&other);
  // Each damaged variant starts from this intact copy, so that one defect at a time decides the
  // message.
  const std::string whole = read_text_file(path("pattern"));
  write_text_file(path("pattern"), whole.substr(0, whole.size() - 4));
  EXPECT_NE(read_failure(nullptr, 0).find("ends inside its matrix pattern"), std::string::npos);
  write_text_file(path("pattern"), "");
  EXPECT_NE(read_failure(nullptr, 0).find("does not hold"), std::string::npos);
  std::string stale = whole;
  stale[4] = 9;  // version
  write_text_file(path("pattern"), stale);
  EXPECT_NE(read_failure(nullptr, 0).find("another version"), std::string::npos);
  std::string broken = whole;
  // Byte 32 is the low byte of row_start[3]. Its value goes from 5 to 100, above the 6 that
  // follows in row_start[4].
  broken[20 + 4 * 3] = 100;  // row_start no longer ascending
  write_text_file(path("pattern"), broken);
  EXPECT_NE(read_failure(nullptr, 0).find("malformed"), std::string::npos);
  free_matrix_profile(&p);
}

TEST_F(MatrixProfileFileTest, LocateFindsEitherOrderAndReportsMissingEntries) {
  _MATRIX_PROFILE* p = sample();  // rows 5: {1,2,3,5}
  // The result is an index into columns, not a column number: row 5 starts at 6 and column 2 is
  // its second entry, so a is 7.
  const int32_t a = locate_matrix_entry(5, 2, p->row_start, p->columns);
  EXPECT_EQ(a, locate_matrix_entry(2, 5, p->row_start, p->columns));
  EXPECT_EQ(p->columns[a], 2);
  EXPECT_EQ(p->columns[locate_matrix_entry(4, 4, p->row_start, p->columns)], 4);
  try {
    // Unknowns 1 and 4 share no clique. The message gives the indices in the order they were
    // passed, and the same text also goes to the check output.
    locate_matrix_entry(1, 4, p->row_start, p->columns);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Location error in matrix i=1, j = 4");
  }
  EXPECT_NE(check_text().find("Location error in matrix i=1, j = 4"), std::string::npos);
  set_profile_offdiagonal_counts(p);
  // After the call row_counts leaves out the diagonal. Row 5 starts at 6 and has three
  // off-diagonal entries, so index 9 holds its diagonal, column 5.
  EXPECT_EQ(p->columns[p->row_start[4] + p->row_counts[4]], 5);
  free_matrix_profile(&p);
}

TEST_F(MatrixProfileFileTest, QueuedPatternIsTheBytesOfTheSerialWrite) {
  _MATRIX_PROFILE* p = sample();
  for (int32_t reduced : {0, 1}) {
    write(p, reduced);
    _BLOCKED_FILE* f = new_file("queued", 1);
    open_file(f, "w");
    {
      // The head is declared before the writer and so is destroyed after it, staying valid for as
      // long as queued writes may refer to it.
      _PROFILE_HEAD head{};
      _BACKGROUND_WRITER writer;
      queue_matrix_profile(&writer, f, p, reduced, &head);
      // The queue has to be drained before the file is released and its bytes are compared.
      finish_background_writes(&writer);
    }
    delete_file(f);
    EXPECT_EQ(read_text_file(path("queued")), read_text_file(path("pattern"))) << "reduced " << reduced;
  }
  free_matrix_profile(&p);
}
