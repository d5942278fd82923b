// Initial state from "old_solutions": the zero start, a stored step moved
// through the unknown links, the real value of a stored phasor, an old file
// that names more nodes than the mesh has, and the difference formulas.
#include "post/initial_solution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "field_fixture.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/initial_conditions.h"
#include "mesh/meshed_model.h"
#include "post/solutions_file.h"
#include "potential/potentials_file.h"

namespace {

using namespace field_fixture;

// Checks how a run gets its starting vector: zeros, or a step read from "old_solutions" and
// carried over through the unknown links of the edges. The fixture offers one hexahedron as the
// whole mesh through the global node and edge pointers. write_old makes a stored file by doing a
// zero start, appending three records and copying the closed file, after which a test changes the
// mesh, the settings or the file bytes and calls set_initial_solution again. Settings such as
// initial_step must therefore be made after write_old.
class InitialSolutionTest : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    solutions_file = new_file("solutions", 1);
    old_solutions_file = new_file("old_solutions", 1);
    element_ = new FieldElement(v_element_types[HEXA_N8E12]);
    nodes = element_->nodes.data(), no_nodes = 8;
    edges = element_->edges.data(), no_edges = 12;
    // Each of the twelve edges carries one unknown.
    no_unknowns = no_unknowns_with_sliding = 12;
  }
  void TearDown() override {
    solutions_file = delete_file(solutions_file);
    old_solutions_file = delete_file(old_solutions_file);
    // The global nodes and edges point into this element, so they are cleared right after it is
    // deleted.
    delete element_;
    nodes = nullptr, edges = nullptr, no_nodes = no_edges = 0;
    reset_unknown_counts();
    free_initial_conditions();
    free_analysis_type();
    free_previous_step_solution();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  // "old_solutions" of this mesh with steps 0..2, value k of step s = 10 s + k
  // (count values per step).
  void write_old(int32_t count) {
    // A negative step asks for the zero start, which also opens "solutions" and writes the link
    // block that must precede the records.
    initial_step = -1;
    std::vector<double> x(static_cast<size_t>(count), 0.0);
    double time = 0.0;
    // On failure this leaves only write_old; the calling test continues.
    ASSERT_EQ(set_initial_solution(12, &time, x.data()), 0);
    for (int32_t s = 0; s <= 2; s++) {
      // Value 3 of step 2 is 23, so a wrong step and a wrong place give different numbers. The
      // times are 0, 0.25 and 0.5.
      for (int32_t k = 0; k < count; k++) x[static_cast<size_t>(k)] = 10.0 * s + k;
      write_solution_record(s, 0.25 * s, count, x.data(), solutions_file);
    }
    // The file is closed before copying so that the copy holds everything written.
    close_file_replacing(solutions_file);
    std::filesystem::copy_file(path("solutions"), path("old_solutions"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  FieldElement* element_ = nullptr;
};

TEST_F(InitialSolutionTest, ZeroStartOpensOnlySolutions) {
  // Filled with 5 so that the zeros checked below must come from the call.
  std::vector<double> x(12, 5.0);
  double time = -1.0;
  initial_step = -1;
  EXPECT_EQ(set_initial_solution(12, &time, x.data()), 0);
  for (double v : x) EXPECT_EQ(v, 0.0);
  EXPECT_FALSE(std::filesystem::exists(path("old_solutions")));
  close_file_replacing(solutions_file);
  open_file(solutions_file, "r");
  int32_t first = 0;
  // The link block comes first and has to be skipped before a solution header can be read.
  EXPECT_EQ(skip_potential_block(solutions_file, &first), 12);
  EXPECT_EQ(read_solution_header(solutions_file).moving_coils, 0);
}

TEST_F(InitialSolutionTest, StoredStepMovesThroughTheLinksIntoANewNumbering) {
  write_old(12);
  // The new run numbers the edges' unknowns in reverse.
  for (int32_t k = 0; k < 12; k++) element_->edges[k].unknowns->links[0].unknown = 12 - k;
  initial_step = 2;
  data_type = 0;
  analysis_type.analysis_transient = 1;
  std::vector<double> x(12, -1.0);
  double time = 0.0;
  EXPECT_EQ(set_initial_solution(12, &time, x.data()), 12);
  EXPECT_EQ(time, 0.5);
  for (int32_t k = 0; k < 12; k++) EXPECT_EQ(x[static_cast<size_t>(11 - k)], 20.0 + k);
}

TEST_F(InitialSolutionTest, StoredPhasorGivesItsRealValueAtThePhase) {
  write_old(24);  // 12 complex unknowns: (re, im) of unknown k = (10 s + 2k, 10 s + 2k + 1)
  initial_step = 1;
  data_type = 1;
  analysis_type.analysis_transient = 1;
  for (const double phase : {0.0, M_PI / 2}) {
    initial_phase = phase;
    std::vector<double> x(12, 0.0);
    double time = 0.0;
    set_initial_solution(12, &time, x.data());
    for (int32_t k = 0; k < 12; k++) {
      const double re = 10.0 + 2 * k, im = 10.0 + 2 * k + 1;
      // The real value is re * cos(phase) - im * sin(phase). For unknown 0 of step 1 that is 10 at
      // phase 0 and -11 at a quarter turn. The tolerance allows for a cosine of M_PI / 2 that is
      // not exactly zero.
      EXPECT_NEAR(x[static_cast<size_t>(k)], phase == 0.0 ? re : -im, 1e-12) << phase;
    }
  }
}

TEST_F(InitialSolutionTest, OldFileWithMoreNodesIsRefused) {
  write_old(12);
  // Lowered only after the file was written with eight nodes, so the file names node 8 while the
  // mesh ends at 7.
  no_nodes = 7;  // the new mesh lacks the last node
  initial_step = 0;
  data_type = 0;
  std::vector<double> x(12, 0.0);
  double time = 0.0;
  EXPECT_THROW(set_initial_solution(12, &time, x.data()), std::logic_error);
  EXPECT_NE(check_text().find("Node number 8 in file old_solutions is greater than no_nodes 7"),
            std::string::npos);
}

TEST_F(InitialSolutionTest, CountsTheFileCannotHoldAreRefusedBeforeAllocating) {
  write_old(12);
  // The second count of the link block (unknowns with the sliding ones).
  std::FILE* f = std::fopen(path("old_solutions").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // This is 1073741824, the number expected in the message; it still fits a signed 32-bit integer.
  const int32_t huge = 1 << 30;
  std::fseek(f, 12, SEEK_SET);
  std::fwrite(&huge, 4, 1, f);
  std::fclose(f);
  initial_step = 1;
  data_type = 0;
  std::vector<double> x(12, 0.0);
  double time = 0.0;
  EXPECT_THROW(set_initial_solution(12, &time, x.data()), std::runtime_error);
  EXPECT_NE(check_text().find("file old_solutions is truncated: it cannot hold a solution of 1073741824 unknowns."),
            std::string::npos);
}

TEST_F(InitialSolutionTest, StoredVectorShorterThanItsLinksIsRefused) {
  write_old(12);
  // The stored vector of 2 unknowns, whose links name unknowns up to 12.
  std::FILE* f = std::fopen(path("old_solutions").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  const int32_t two = 2;
  // The same count as in the previous test, now too small instead of too large: the links still
  // name unknown 12.
  std::fseek(f, 12, SEEK_SET);
  std::fwrite(&two, 4, 1, f);
  std::fclose(f);
  initial_step = 1;
  data_type = 0;
  std::vector<double> x(12, 0.0);
  double time = 0.0;
  EXPECT_THROW(set_initial_solution(12, &time, x.data()), std::runtime_error);
  EXPECT_NE(
      check_text().find("file old_solutions holds a solution of 2 unknowns, its links name 12."),
      std::string::npos)
      << check_text();
}

TEST(SolutionDifferences, SchemesAndKeptValues) {
  // The steps are unequal, 1 and 2, and the slopes between the values are 1 and 2, so the schemes
  // can be told apart.
  const double t[3] = {0, 1, 3};
  double v0[1] = {0}, v1[1] = {1}, v2[1] = {5};
  double* v[3] = {v0, v1, v2};
  // The starting value -7 shows that scheme 4 leaves the output untouched.
  double out[1] = {-7};
  solution_value_and_derivative(4, 1, t, v, out, nullptr);
  EXPECT_EQ(out[0], -7);
  solution_value_and_derivative(3, 1, t, v, out, nullptr);
  EXPECT_DOUBLE_EQ(out[0], 1.5);
  // With a zero flag for the entry, scheme 3 is expected to give 3, the mean of the last two
  // values 1 and 5, where it gave 1.5 without flags.
  const char keep[1] = {0};
  solution_value_and_derivative(3, 1, t, v, out, keep);
  EXPECT_DOUBLE_EQ(out[0], 3.0);
  solution_value_and_derivative(1, 1, t, v, out, nullptr);
  EXPECT_DOUBLE_EQ(out[0], 1.0);
  // The returned 2 equals the last time step, 3 - 1, and the derivative is (5 - 1) / 2 = 2.
  EXPECT_DOUBLE_EQ(solution_time_derivative(2, 1, t, v, out), 2.0);
  EXPECT_DOUBLE_EQ(out[0], 2.0);
}

}  // namespace
