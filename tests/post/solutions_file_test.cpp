// The solution files: record sizes, round trips, refused truncated and
// foreign files, and the searches for a stored step.
#include "post/solutions_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/post_settings.h"
#include "post/solved_input.h"
#include "support/job_fixture.h"

namespace {

// Writes solution files through the shared solutions_file, closes them, and reads them back to
// check layout, searches and failures. A file starts with a header, which carries a record of the
// job's input, followed by one record per step; with moving coils, source values stand in front of
// each step. Reading is sequential, so a test takes the header first, then the source values, then
// the step. The searches run on old_solutions, a copy of a file just written. Damaged files are
// expected to raise runtime errors, and a wrong input or a missing initial step logic errors.
class SolutionsFileTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    solutions_file = new_file("solutions", 1);
    old_solutions_file = new_file("old_solutions", 1);
  }
  // The moving-coil test changes analysis_type and post_average, which are shared by the whole
  // process; they are put back here so that a later test does not write or read under those
  // settings.
  void TearDown() override {
    solutions_file = delete_file(solutions_file);
    old_solutions_file = delete_file(old_solutions_file);
    free_analysis_type();
    post_average = 0;
    JobFolderTest::TearDown();
  }
  // "solutions" with the header and steps 0 .. last of n values each (value
  // k of step s is 100 s + k), closed; returns its size.
  int64_t write_steps(int32_t n, int32_t last) {
    open_file(solutions_file, "w");
    write_solution_header();
    std::vector<double> v(static_cast<size_t>(n));
    for (int32_t s = 0; s <= last; ++s) {
      for (int32_t k = 0; k < n; ++k) v[static_cast<size_t>(k)] = 100.0 * s + k;
      write_solution_record(s, 0.5 * s, n, v.data(), solutions_file);
    }
    close_file(solutions_file);
    return static_cast<int64_t>(std::filesystem::file_size(path("solutions")));
  }
  // The target may be there already from an earlier call, and copy_file would fail on it without
  // the overwrite option.
  void keep_as_old() {
    std::filesystem::copy_file(path("solutions"), path("old_solutions"),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

TEST_F(SolutionsFileTest, StaticStepsHaveTheirSizeAndReadBackInOrder) {
  const int64_t bytes = write_steps(1000, 2);
  // The record of the input: a count, then per block its name and digest.
  const _INPUT_DIGEST input = input_digest_of(Json::Value());
  int64_t record = 4;
  for (int32_t k = 0; k < input.count; ++k)
    record += 4 + static_cast<int64_t>(std::strlen(input.blocks[k].name)) + 8;
  // 16 bytes are the four 32-bit words at the front. Each step takes 4 bytes for its number, 8 for
  // its time and 1000 * 8 for the values, so three steps add 3 * 8012 = 24036 bytes.
  EXPECT_EQ(bytes, 16 + record + 3 * (4 + 8 + 8000));
  open_file(solutions_file, "r");
  const _SOLUTION_HEADER h = read_solution_header(solutions_file);
  EXPECT_EQ(h.moving_coils, 0);
  EXPECT_EQ(h.coil_count, 0);
  std::vector<double> v(1000);
  int32_t step = -1;
  double time = -1;
  for (int32_t s = 0; s <= 2; ++s) {
    // Without moving coils nothing is stored in front of a step: the call reports 1, needs no
    // buffer and leaves the position alone, as the step read next shows.
    ASSERT_EQ(read_stored_step_extra(1000, nullptr), 1);
    ASSERT_EQ(read_stored_step(&step, &time, 1000, v.data()), 1);
    EXPECT_EQ(step, s);
    EXPECT_EQ(time, 0.5 * s);
    EXPECT_EQ(v[999], 100.0 * s + 999);
  }
  // An end of file exactly between two records is a normal end and gives 0; only an end inside a
  // record throws.
  EXPECT_EQ(read_stored_step(&step, &time, 1000, v.data()), 0);
}

TEST_F(SolutionsFileTest, MovingCoilsPutTheSourceValuesInFrontOfEachStep) {
  // Must be set before the header is written, because the header stores it and the reader learns
  // from there that source values precede each step.
  analysis_type.motion_coil = 1;
  open_file(solutions_file, "w");
  write_solution_header();
  const double sources[2] = {7.0, 8.0};
  const double x[3] = {1.0, 2.0, 3.0};
  // Goes out before the step record, the same order in which the reader asks for the two.
  append_solution_values(sources, 2);
  write_solution_record(4, 1.5, 3, x, solutions_file);
  close_file(solutions_file);
  open_file(solutions_file, "r");
  const _SOLUTION_HEADER h = read_solution_header(solutions_file);
  EXPECT_EQ(h.moving_coils, 1);
  EXPECT_EQ(h.coil_count, 1);
  double got_sources[2] = {0, 0};
  double got[3] = {0, 0, 0};
  int32_t step = 0;
  double time = 0;
  // Reading the source values also moves post_average, from -2 to -1 here. Callers share that
  // variable, so the side effect is part of what is tested.
  post_average = -2;
  ASSERT_EQ(read_stored_step_extra(2, got_sources), 1);
  EXPECT_EQ(post_average, -1);
  EXPECT_EQ(got_sources[1], 8.0);
  ASSERT_EQ(read_stored_step(&step, &time, 3, got), 1);
  EXPECT_EQ(step, 4);
  EXPECT_EQ(got[2], 3.0);
  // With moving coils the end of the file is met at the source values, so a reading loop has to
  // stop on this result and not wait for the step read.
  EXPECT_EQ(read_stored_step_extra(2, got_sources), 0);  // end of the file
}

TEST_F(SolutionsFileTest, TruncatedAndForeignFilesAreRefused) {
  const int64_t bytes = write_steps(10, 1);
  // A step of 10 values takes 4 + 8 + 80 = 92 bytes. Cutting 3 leaves the number and time of step
  // 1 whole and only its last value short, which is why the message can still name the step.
  std::filesystem::resize_file(path("solutions"), static_cast<uintmax_t>(bytes - 3));
  open_file(solutions_file, "r");
  read_solution_header(solutions_file);
  std::vector<double> v(10);
  int32_t step = 0;
  double time = 0;
  ASSERT_EQ(read_stored_step(&step, &time, 10, v.data()), 1);
  EXPECT_THROW(read_stored_step(&step, &time, 10, v.data()), std::runtime_error);
  EXPECT_NE(check_text().find("file solutions is truncated in the record of step 1."),
            std::string::npos);
  close_file(solutions_file);

  // The text is longer than the 16 bytes of the leading words, so it is refused for what it holds
  // and not for being too short.
  write_text_file(path("solutions"), "not a solution file at all");
  open_file(solutions_file, "r");
  EXPECT_THROW(read_solution_header(solutions_file), std::runtime_error);
  EXPECT_NE(check_text().find("file solutions is not a solution file of this version."),
            std::string::npos);
}

// A file of the layout before the record of the input is still read, with a
// note that its input could not be checked; a file of this layout is held
// to the input of the job, and a damaged record is refused.
TEST_F(SolutionsFileTest, RecordOfTheInputIsCheckedAndAFileWithoutItIsRead) {
  input_json = Json::Value(Json::objectValue);
  input_json["18_Time_Function"][0]["PHASE"] = 30;
  // The header written here keeps the digest of the input with PHASE 30; the check that follows
  // passes because input_json has not changed since.
  write_steps(2, 0);
  open_file(solutions_file, "r");
  check_solved_input(read_solution_header(solutions_file));
  input_json["18_Time_Function"][0]["PHASE"] = 60;
  // The first check left the position behind the header. Going back lets the same stored header be
  // compared with the input that now has PHASE 60.
  blocked_rewind(solutions_file);
  EXPECT_THROW(check_solved_input(read_solution_header(solutions_file)), std::logic_error);
  EXPECT_NE(check_text().find("The stored solutions were solved from another input: block "
                              "18_Time_Function differs. Run the solve phase again "
                              "(SOLVE_EQUATION 1), or restore the input it was solved with."),
            std::string::npos);
  close_file(solutions_file);

  // Four words and no record of the input, so the first step begins at byte 16. Reading that step
  // back further down shows that the header reader took no more than those words.
  const int32_t old_header[4] = {SOLUTIONS_MAGIC, SOLUTIONS_VERSION_WITHOUT_INPUT, 0, 0};
  const double x[2] = {3.0, 4.0};
  open_file(solutions_file, "w");
  blocked_fwrite(old_header, sizeof old_header, 1, solutions_file);
  write_solution_record(1, 0.0, 2, x, solutions_file);
  close_file(solutions_file);
  open_file(solutions_file, "r");
  const _SOLUTION_HEADER h = read_solution_header(solutions_file);
  EXPECT_EQ(h.input.count, 0);
  check_solved_input(h);
  EXPECT_NE(check_text().find("Note: file solutions was written by an earlier build that kept no "
                              "record of its input: that it was solved from this input could not "
                              "be checked."),
            std::string::npos);
  double got[2] = {0, 0};
  int32_t step = 0;
  double time = 0;
  ASSERT_EQ(read_stored_step(&step, &time, 2, got), 1);
  EXPECT_EQ(got[1], 4.0);
  close_file(solutions_file);

  // A count past what the record can hold, a name length of 0 or past the
  // longest, a name that is no text, a record cut short.
  const std::vector<std::vector<int32_t>> damaged = {
      {0x7fffffff}, {0}, {1, 0}, {1, 1000}, {1, 2, 0x0a0a}, {2, 1, 0x41}};
  // The head is valid in each case, so only the words after it can cause the refusal. A count of 0
  // is refused as well, although a file of the older layout reads back with count 0: the version
  // tells the two apart. The last case announces two blocks, and ends within the digest of the
  // first, after its one-letter name.
  for (const std::vector<int32_t>& words : damaged) {
    open_file(solutions_file, "w");
    const int32_t head[4] = {SOLUTIONS_MAGIC, SOLUTIONS_VERSION, 0, 0};
    blocked_fwrite(head, sizeof head, 1, solutions_file);
    blocked_fwrite(words.data(), sizeof(int32_t), words.size(), solutions_file);
    close_file(solutions_file);
    open_file(solutions_file, "r");
    EXPECT_THROW(read_solution_header(solutions_file), std::runtime_error) << words[0];
    close_file(solutions_file);
  }
  EXPECT_NE(check_text().find("file solutions holds a damaged record of its input."),
            std::string::npos);
  // input_json is shared too, and the test of the record sizes counts on an empty input.
  free_json_input();
}

TEST_F(SolutionsFileTest, FailedWritesEndTheJob) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  _BLOCKED_FILE* full = new_file("full", 1);
  // The stream is opened directly on the device, which accepts the open but fails writes for lack
  // of space, so the state is set by hand as well.
  full->stream = std::fopen("/dev/full", "wb");
  full->state = FILE_WRITING;
  ASSERT_NE(full->stream, nullptr);
  const double x[4] = {1, 2, 3, 4};
  // The record has only 4 + 8 + 32 = 44 bytes, which a stream buffer could hold without an error.
  // The failure is expected from this call, not from a later flush or close.
  EXPECT_THROW(write_solution_record(1, 0.0, 4, x, full), std::runtime_error);
  delete_file(full);
}

TEST_F(SolutionsFileTest, InitialSolutionFindsItsStepAndNamesAMissingOne) {
  write_steps(4, 3);
  keep_as_old();
  open_file(old_solutions_file, "r");
  std::vector<double> v(4);
  int32_t step = 0;
  double time = 0;
  // No header has been read since the file was opened: with a last argument of 0 the search gets
  // past it by itself. Step 2 then gives time 0.5 * 2 and last value 100 * 2 + 3.
  read_initial_solution(2, &step, &time, 4, v.data(), 0, 0);
  EXPECT_EQ(step, 2);
  EXPECT_EQ(time, 1.0);
  EXPECT_EQ(v[3], 203.0);
  // Continued search: positioned at step 2, step 5 lies beyond the last.
  try {
    // The last argument 1 continues behind step 2. The search reads step 3, meets the end and
    // reports "3, 5", the last step read and the step wanted.
    read_initial_solution(5, &step, &time, 4, v.data(), 0, 1);
    FAIL() << "no failure";
  } catch (const std::logic_error&) {
  }
  const std::string check = check_text();
  EXPECT_NE(check.find("FREAD error!\n"), std::string::npos);
  EXPECT_NE(check.find("initial_solution cannot be read from file old_solutions 3, 5 "),
            std::string::npos);
  // Positioned at the wanted step already: fails without reading.
  step = 5;
  // The first number of the message is the caller's own step, 5 here, so in a continued search
  // step is an input as well as an output.
  EXPECT_THROW(read_initial_solution(5, &step, &time, 4, v.data(), 0, 1), std::logic_error);
  EXPECT_NE(check_text().find("old_solutions 5, 5 "), std::string::npos);
}

TEST_F(SolutionsFileTest, PreviousSolutionIsQuietAboutWhatItDoesNotFind) {
  write_steps(2, 1);
  keep_as_old();
  open_file(old_solutions_file, "r");
  read_solution_header(old_solutions_file);
  std::vector<double> v = {-1.0, -1.0};
  int32_t step = 9;
  double time = 9.0;
  // A negative step asks for nothing. The 9 in step is a marker that shows whether a search has
  // touched it.
  read_previous_solution(-1, &step, &time, 2, v.data(), 0, 0, old_solutions_file);
  EXPECT_EQ(step, 9);
  read_previous_solution(1, &step, &time, 2, v.data(), 0, 0, old_solutions_file);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(time, 0.5);
  EXPECT_EQ(v[1], 101.0);
  step = 9;
  // Unlike the initial solution, a missing step here does not throw: step keeps its marker and the
  // message goes to stderr. A caller tells success by step; the test promises nothing about v
  // after a failed search.
  read_previous_solution(4, &step, &time, 2, v.data(), 0, 0, old_solutions_file);
  EXPECT_EQ(step, 9);
  EXPECT_NE(stderr_text().find("FREAD error!"), std::string::npos);
}

}  // namespace
