// The body of "source_matrix" read back: a well-formed matrix comes back as
// written, and every body that would give other numbers is refused as a
// damaged work file before anything of it is used.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/files.h"
#include "source/coil/source_edge_matrix.h"
#include "support/job_fixture.h"

namespace {

// n = 4 unknowns, 3 source edges: row 2 couples edges 1 and 3, row 4 edge 2.
struct BODY {
  // The edge count comes first, then the entry count; n is not stored, so the reader is given it
  // as an argument.
  std::vector<int32_t> head{3, 3};
  // Offsets count from 0 and there are n + 1 = 5 of them: row i holds entries rows[i - 1] up to
  // but not including rows[i], so row 2 has entries 0 and 1, and row 4 has entry 2.
  std::vector<int32_t> rows{0, 0, 2, 2, 3};
  // Edge numbers count from 1 and ascend within a row only: the 2 of row 4 may follow the 3 of row
  // 2.
  std::vector<int32_t> columns{1, 3, 2};
  std::vector<double> values{0.5, -1.25, 2.0};
  std::string bytes() const {
    std::string out;
    auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    // The arrays follow each other without padding: 8 + 20 + 12 + 24 = 64 bytes.
    put(head.data(), 4 * head.size());
    put(rows.data(), 4 * rows.size());
    put(columns.data(), 4 * columns.size());
    put(values.data(), 8 * values.size());
    return out;
  }
};

class SourceEdgeMatrixTest : public JobFolderTest {
 protected:
  // The runtime error's text, or "" when the body is read.
  std::string read(const std::string& bytes, int32_t expected, _SOURCE_EDGE_MATRIX** out = nullptr) {
    write_text_file(path("body"), bytes);
    _BLOCKED_FILE* file = new_file("body", 1);
    open_file(file, "r");
    std::string message;
    try {
      _SOURCE_EDGE_MATRIX* m = read_source_edge_matrix(file, 4, expected);
      // With out given, the caller owns the record and must free it; after a refusal *out keeps
      // its old value.
      if (out != nullptr) *out = m;
      else free_source_edge_matrix_record(m);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    delete_file(file);
    return message;
  }
};

TEST_F(SourceEdgeMatrixTest, AWellFormedBodyComesBackAsWritten) {
  _SOURCE_EDGE_MATRIX* m = nullptr;
  ASSERT_EQ(read(BODY().bytes(), 3, &m), "");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->n, 4);
  EXPECT_EQ(m->no_source_edges, 3);
  EXPECT_EQ(m->nnz, 3);
  EXPECT_EQ(std::vector<int32_t>(m->row_pointers, m->row_pointers + 5), BODY().rows);
  EXPECT_EQ(std::vector<int32_t>(m->columns, m->columns + 3), BODY().columns);
  EXPECT_EQ(std::vector<double>(m->values, m->values + 3), BODY().values);
  free_source_edge_matrix_record(m);
}

TEST_F(SourceEdgeMatrixTest, BodiesThatWouldGiveOtherNumbersAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(BODY*);
    int32_t expected;
    const char* message;
  };
  // An expected count of -1 leaves the edge count unchecked, so the damage itself must cause the
  // refusal. Each damage keeps the earlier checks satisfied: rows {0, 0, 2, 1, 3} still end at the
  // 3 entries but fall from 2 to 1.
  const Case cases[] = {
      {"another model's edge count", [](BODY*) {}, 4, "holds 3 source edges, the model has 4."},
      {"negative count", [](BODY* b) { b->head[1] = -1; }, -1, "holds a negative count."},
      {"more entries than the file holds", [](BODY* b) { b->head[1] = 1 << 30; }, -1,
       "does not hold a source-edge matrix of this model."},
      {"bytes after the matrix", [](BODY* b) { b->values.push_back(1.0); }, -1,
       "holds more than a source-edge matrix of this model (a regularization system, which a run "
       "with REGULARIZATION on writes behind it)."},
      {"rows not spanning the entries", [](BODY* b) { b->rows[4] = 2; }, -1,
       "has row pointers that do not span its entries."},
      {"rows out of order", [](BODY* b) { b->rows[3] = 1; }, -1,
       "has row pointers out of order."},
      {"column beyond the source edges", [](BODY* b) { b->columns[1] = 4; }, -1,
       "has a source-edge column out of range or out of order."},
      {"column 0", [](BODY* b) { b->columns[2] = 0; }, -1,
       "has a source-edge column out of range or out of order."},
      {"columns not ascending", [](BODY* b) { b->columns[0] = 3, b->columns[1] = 1; }, -1,
       "has a source-edge column out of range or out of order."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh body for each case, so that damages do not add up.
    BODY body;
    c.damage(&body);
    const std::string message = read(body.bytes(), c.expected);
    // The whole text is compared, so a refusal by a different check fails the case.
    EXPECT_EQ(message, std::string("File body ") + c.message +
                           " Rerun the matrix phase (MAKE_SYSTEM_MATRICES 1).\n");
  }
  // Cut anywhere, the body is refused.
  const std::string whole = BODY().bytes();
  // Steps of 4 bytes give 16 cuts, from 0 to 60, which fall between integers and also halfway
  // through a double; the full 64 bytes are left out.
  for (size_t cut = 0; cut < whole.size(); cut += 4)
    EXPECT_NE(read(whole.substr(0, cut), -1), "") << cut;
}

}  // namespace
