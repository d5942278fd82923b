// Work files trusted only when they belong to the run: a rerun of a later
// phase on files that were cut, altered or written by another model's run
// ends with a named error and never lists results.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

namespace fs = std::filesystem;

// The files a whole run of the DC conductor leaves that a later phase reads
// back (its static solve reads no conductivity matrix).
const char* const work_files[] = {"mesh_data",       "element_h_matrices", "potentials",
                                  "system_matrices", "system_t_matrix",    "load_vector",
                                  "solutions"};

class WorkFileLineageTest : public JobFolderTest {
 protected:
  Json::Value job;

  // The example's files into folder (created), the control input parsed.
  void copy_example(const std::string& name, const std::string& to) {
    fs::create_directories(to);
    const std::string from = std::string(QVX_SOURCE_DIR "/examples/") + name + "/";
    for (const char* file : {"job.json", "pre_geom"})
      write_text_file(to + file, read_text_file(from + file));
    std::istringstream text(read_text_file(from + "job.json"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  }

  // Runs the phases asked for in folder; the exit code.
  int32_t run_mode(const std::string& in, int32_t pre, int32_t make, int32_t solve) {
    Json::Value& run = job["1_Execution_Control"];
    run["PRE_PROCESSING"] = pre;
    run["MAKE_SYSTEM_MATRICES"] = make;
    run["SOLVE_EQUATION"] = solve;
    write_text_file(in + "job.json", Json::writeString(Json::StreamWriterBuilder(), job));
    fs::remove(in + "output");
    return run_batch_job(in);
  }

  // The whole run of the DC conductor here, its work files kept in "whole/"
  // to restore them between cases, and the busbar's whole run in "other/".
  void whole_runs() {
    copy_example("busbar", path("other/"));
    ASSERT_EQ(run_mode(path("other/"), 1, 1, 1), 0);
    copy_example("dc-conductor", folder());
    ASSERT_EQ(run_mode(folder(), 1, 1, 1), 0) << read_text_file(path("console_err"));
    fs::create_directories(path("whole"));
    for (const char* name : work_files) fs::copy_file(path(name), path("whole/") + name);
  }

  void restore() {
    for (const char* name : work_files)
      fs::copy_file(path("whole/") + name, path(name), fs::copy_options::overwrite_existing);
  }
};

// Post-processing alone on the "solutions" of another model's run (once a
// heap overflow and an energy of 1.87e+22 J with exit code 0).
TEST_F(WorkFileLineageTest, PostProcessingAloneRefusesTheSolutionsOfAnotherModel) {
  whole_runs();
  fs::copy_file(path("other/solutions"), path("solutions"), fs::copy_options::overwrite_existing);
  EXPECT_EQ(run_mode(folder(), 0, 0, 0), 2);
  const std::string error = read_text_file(path("stderr"));
  EXPECT_NE(error.find("file solutions does not belong to this run"), std::string::npos) << error;
  EXPECT_NE(error.find("rerun the solve (SOLVE_EQUATION 1)"), std::string::npos) << error;
  EXPECT_EQ(read_text_file(path("output")).find("Step No."), std::string::npos);
  // The run's own files list its results again.
  restore();
  EXPECT_EQ(run_mode(folder(), 0, 0, 0), 0) << read_text_file(path("stderr"));
}

struct READER_CASE {
  const char* file;
  int32_t pre, make, solve;  // the rerun that reads it first
  const char* rerun;         // the phase the message sends the user to
};

void PrintTo(const READER_CASE& c, std::ostream* out) { *out << c.file; }

class DamagedWorkFileTest : public WorkFileLineageTest,
                            public ::testing::WithParamInterface<READER_CASE> {
 protected:
  // The file's bytes, changed by damage, written back.
  void damage(const std::string& name, const std::string& how) {
    std::ifstream in(path(name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_GT(bytes.size(), 48u) << name;
    if (how == "cut in half") bytes.resize(bytes.size() / 2);
    if (how == "cut by one byte") bytes.pop_back();
    if (how == "first byte") bytes[0] = static_cast<char>(bytes[0] ^ 0xFF);
    if (how == "head of the data") bytes[40] = static_cast<char>(bytes[40] ^ 0xFF);
    if (how == "middle byte") bytes[bytes.size() / 2] ^= 0x01;
    if (how == "last byte") bytes.back() = static_cast<char>(bytes.back() ^ 0x10);
    std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
};

// Each damage ends the rerun that reads the file with an error naming it and
// the phase that writes it again; the file of another model with the logic
// error (exit 2).
TEST_P(DamagedWorkFileTest, EndsTheRerunThatReadsItWithANamedError) {
  const READER_CASE& c = GetParam();
  whole_runs();
  const std::string name = c.file;
  for (const char* how : {"cut in half", "cut by one byte", "first byte", "head of the data",
                          "middle byte", "last byte"}) {
    SCOPED_TRACE(how);
    restore();
    damage(name, how);
    EXPECT_EQ(run_mode(folder(), c.pre, c.make, c.solve), 3);
    const std::string error = read_text_file(path("stderr"));
    EXPECT_NE(error.find("file " + name + " is"), std::string::npos) << error;
    EXPECT_NE(error.find(c.rerun), std::string::npos) << error;
    EXPECT_EQ(read_text_file(path("output")).find("Step No."), std::string::npos);
  }
  restore();
  fs::copy_file(path("other/") + name, path(name), fs::copy_options::overwrite_existing);
  const int32_t code = run_mode(folder(), c.pre, c.make, c.solve);
  const std::string error = read_text_file(path("stderr"));
  EXPECT_NE(error.find("file " + name), std::string::npos) << error;
  // "mesh_data" of another model is already refused for its material table.
  EXPECT_EQ(code, name == "mesh_data" ? 3 : 2) << error;
  EXPECT_EQ(read_text_file(path("output")).find("Step No."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, DamagedWorkFileTest,
    ::testing::Values(
        READER_CASE{"mesh_data", 0, 0, 0, "rerun the pre-processing (PRE_PROCESSING 1)"},
        READER_CASE{"element_h_matrices", 0, 1, 1, "rerun the pre-processing (PRE_PROCESSING 1)"},
        READER_CASE{"potentials", 0, 0, 1, "rerun the matrix phase (MAKE_SYSTEM_MATRICES 1)"},
        READER_CASE{"system_matrices", 0, 0, 1, "rerun the matrix phase (MAKE_SYSTEM_MATRICES 1)"},
        READER_CASE{"system_t_matrix", 0, 0, 1, "rerun the matrix phase (MAKE_SYSTEM_MATRICES 1)"},
        READER_CASE{"load_vector", 0, 0, 0, "rerun the matrix phase (MAKE_SYSTEM_MATRICES 1)"},
        READER_CASE{"solutions", 0, 0, 0, "rerun the solve (SOLVE_EQUATION 1)"}),
    [](const ::testing::TestParamInfo<READER_CASE>& info) { return std::string(info.param.file); });

}  // namespace
