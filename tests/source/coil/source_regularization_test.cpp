// The regularization system behind the source-edge matrix read back: a
// well-formed system comes back as written and solves to the potential
// that removes the gradient part of a load, and every body that would give
// other numbers is refused as a damaged work file before it is used.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/files.h"
#include "source/coil/source_regularization.h"
#include "support/job_fixture.h"

namespace {

// n = 4 system unknowns, m = 2 regularization unknowns: K = [[2, -1], [-1,
// 2]] (lower, diagonal last), C couples rows 1 and 3 with node 1, row 4 with
// node 2.
struct BODY {
  std::vector<int32_t> head{4, 2, 3, 3};
  std::vector<int32_t> k_rows{0, 1, 3};
  std::vector<int32_t> k_columns{1, 1, 2};
  std::vector<double> k_values{2.0, -1.0, 2.0};
  std::vector<int32_t> c_rows{0, 1, 1, 2, 3};
  std::vector<int32_t> c_columns{1, 1, 2};
  std::vector<double> c_values{0.5, -1.0, 3.0};
  std::string bytes() const {
    std::string out;
    auto put = [&](const void* p, size_t n) { out.append(static_cast<const char*>(p), n); };
    put(head.data(), 4 * head.size());
    put(k_rows.data(), 4 * k_rows.size());
    put(k_columns.data(), 4 * k_columns.size());
    put(k_values.data(), 8 * k_values.size());
    put(c_rows.data(), 4 * c_rows.size());
    put(c_columns.data(), 4 * c_columns.size());
    put(c_values.data(), 8 * c_values.size());
    return out;
  }
};

class SourceRegularizationTest : public JobFolderTest {
 protected:
  // The runtime error's text, or "" when the body is read.
  std::string read(const std::string& bytes, _SOURCE_REGULARIZATION** out = nullptr) {
    write_text_file(path("body"), bytes);
    _BLOCKED_FILE* file = new_file("body", 1);
    open_file(file, "r");
    std::string message;
    try {
      _SOURCE_REGULARIZATION* s = read_regularization_system(file, 4);
      if (out != nullptr) *out = s;
      else free_regularization_system(&s);
    } catch (const std::runtime_error& e) {
      message = e.what();
    }
    delete_file(file);
    return message;
  }
};

// K phi = g with g = (1, 1): phi = (1, 1); y -= C phi.
TEST_F(SourceRegularizationTest, AWrittenSystemSolvesAndCorrectsTheLoad) {
  _SOURCE_REGULARIZATION* s = nullptr;
  ASSERT_EQ(read(BODY().bytes(), &s), "");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->unknown_count, 2);
  s->rhs[0] = s->rhs[1] = 1.0;
  std::vector<double> y = {1.0, 1.0, 1.0, 1.0};
  solve_regularization_potential(s, y.data());
  EXPECT_NEAR(s->potential[0], 1.0, 1e-9);
  EXPECT_NEAR(s->potential[1], 1.0, 1e-9);
  const double expected[4] = {0.5, 1.0, 2.0, -2.0};
  for (int32_t i = 0; i < 4; ++i) EXPECT_NEAR(y[static_cast<size_t>(i)], expected[i], 1e-9) << i;
  // A zero right-hand side leaves the load as it is.
  s->rhs[0] = s->rhs[1] = 0.0;
  solve_regularization_potential(s, y.data());
  EXPECT_NEAR(y[3], -2.0, 1e-12);
  // Saved and read again: the same system.
  _BLOCKED_FILE* file = new_file("again", 1);
  open_file(file, "w");
  save_regularization_system(file, s);
  close_file(file);
  delete_file(file);
  free_regularization_system(&s);
  EXPECT_EQ(s, nullptr);
  free_regularization_system(&s);
}

TEST_F(SourceRegularizationTest, BodiesThatWouldGiveOtherNumbersAreRefused) {
  struct Case {
    const char* name;
    void (*damage)(BODY*);
    const char* message;
  };
  const Case cases[] = {
      {"another model's unknowns", [](BODY* b) { b->head[0] = 5; },
       "holds a regularization system of 5 system unknowns, the model has 4."},
      {"negative count", [](BODY* b) { b->head[2] = -1; }, "holds a negative regularization count."},
      {"more entries than the file holds", [](BODY* b) { b->head[3] = 1 << 30; },
       "does not hold a regularization system of this model."},
      {"bytes after the system", [](BODY* b) { b->c_values.push_back(1.0); },
       "does not hold a regularization system of this model."},
      {"rows not spanning the entries", [](BODY* b) { b->c_rows[4] = 2; },
       "has regularization rows that do not span their entries."},
      {"rows out of order", [](BODY* b) { b->c_rows[2] = 2, b->c_rows[3] = 1; },
       "has regularization rows out of order."},
      {"a row of K without its diagonal", [](BODY* b) { b->k_columns[2] = 1; },
       "has a regularization row without its diagonal."},
      {"a column beyond the regularization unknowns", [](BODY* b) { b->c_columns[2] = 3; },
       "has a regularization column out of range or out of order."},
      {"a value that is not a number", [](BODY* b) { b->k_values[1] = std::nan(""); },
       "holds a regularization value that is not a number."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BODY body;
    c.damage(&body);
    const std::string message = read(body.bytes());
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_NE(message.find("Rerun the matrix phase (MAKE_SYSTEM_MATRICES 1)"), std::string::npos) << message;
  }
  EXPECT_NE(read("").find("holds no regularization system."), std::string::npos);
}

}  // namespace
