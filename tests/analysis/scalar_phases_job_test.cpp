// The scalar-potential analyses run phase by phase, each phase in a job of
// its own: the results are those of the run in one job to the last digit,
// and a work file of another run, or an input changed between the phases,
// ends the job with a message that says what to rerun.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

struct EXAMPLE {
  const char* name;
  const char* mesh;  // beside its "job.json"
  const char* post;  // the post record file the job writes
};
const EXAMPLE examples[] = {
    {"coax-capacitor", "pre_geom.msh", "electric"},
    {"quarter-ring-conduction", "pre_geom.msh", "electric"},
    {"heated-slab", "pre_geom", "heat"},
    {"lossy-capacitor-ac", "pre_geom", "current"},
    {"lossy-capacitor-ac-average", "pre_geom", "heat"},
};

class ScalarPhasesTest : public JobFolderTest {
 protected:
  Json::Value job;

  void load(const EXAMPLE& example, const std::string& into) {
    const std::string from = std::string(QVX_SOURCE_DIR "/examples/") + example.name + "/";
    std::filesystem::create_directories(into);
    write_text_file(into + example.mesh, read_text_file(from + example.mesh));
    std::istringstream text(read_text_file(from + "job.json"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    // Text records and the wide listing, so that every digit is compared.
    job["10_2_Output_Files"]["POST_DATA_FILE"] = "GMSH";
    job["10_2_Output_Files"]["WIDE"] = 1;
  }

  // Runs the phases given (pre-processing, matrices, solve, post) in folder.
  int32_t run(const std::string& in, int pre, int make, int solve, int post) {
    Json::Value& e = job["1_Execution_Control"];
    e["PRE_PROCESSING"] = pre;
    e["MAKE_SYSTEM_MATRICES"] = make;
    e["SOLVE_EQUATION"] = solve;
    e["POST_PROCESSING"] = post;
    write_text_file(in + "job.json", Json::writeString(Json::StreamWriterBuilder(), job));
    return run_batch_job(in);
  }

  // The results of a post-processing: the sources listing, the JSON
  // document (without its date) and the post record.
  std::string results(const std::string& in, const EXAMPLE& example) const {
    const std::string output = read_text_file(in + "output");
    const size_t from = output.find("***  Sources");
    const size_t to = output.find("CPU Times");
    EXPECT_NE(from, std::string::npos);
    std::string json = read_text_file(in + "output.json");
    const size_t date = json.find("\"creationDate\"");
    if (date != std::string::npos) json.erase(date, json.find('\n', date) - date);
    return output.substr(from, to == std::string::npos ? std::string::npos : to - from) + "\n" +
           json + "\n" + read_text_file(in + example.post);
  }
};

TEST_F(ScalarPhasesTest, EachAnalysisPhaseByPhaseListsTheOneJobResults) {
  for (const EXAMPLE& example : examples) {
    SCOPED_TRACE(example.name);
    const std::string whole = path("whole/"), apart = path("apart/");
    load(example, whole);
    load(example, apart);
    ASSERT_EQ(run(whole, 1, 1, 1, 1), 0) << read_text_file(whole + "stderr");
    const std::string expected = results(whole, example);
    ASSERT_NE(read_text_file(whole + example.post), "");
    ASSERT_EQ(run(apart, 1, 0, 0, 0), 0) << read_text_file(apart + "stderr");
    ASSERT_EQ(run(apart, 0, 1, 0, 0), 0) << read_text_file(apart + "stderr");
    ASSERT_EQ(run(apart, 0, 0, 1, 0), 0) << read_text_file(apart + "stderr");
    ASSERT_EQ(run(apart, 0, 0, 0, 1), 0) << read_text_file(apart + "stderr");
    EXPECT_EQ(results(apart, example), expected);
    // Solve and post together, from the matrix files alone.
    ASSERT_EQ(run(apart, 0, 0, 1, 1), 0) << read_text_file(apart + "stderr");
    EXPECT_EQ(results(apart, example), expected);
    std::filesystem::remove_all(whole);
    std::filesystem::remove_all(apart);
  }
}

// What a later phase refuses, on the coaxial capacitor: a work file copied
// from another run of the same input, and inputs changed after the phase
// that wrote the files.
TEST_F(ScalarPhasesTest, RefusesWorkFilesOfAnotherRunAndInputsChangedBetweenPhases) {
  const EXAMPLE& coax = examples[0];
  const std::string other = path("other/"), here = path("here/");
  load(coax, other);
  ASSERT_EQ(run(other, 1, 1, 1, 1), 0) << read_text_file(other + "stderr");
  struct CASE {
    const char* name;
    const char* copied;  // the file of the other run, or null
    const char* key;     // a change of the input: "EPS", "C0" or "OUTPUT"
    int solve;           // 1: solve and post; 0: post only
    const char* message;
  };
  const CASE cases[] = {
      {"solutions of another run", "solutions", nullptr, 0, "solutions"},
      {"potentials of another run", "potentials", nullptr, 1, "potentials"},
      {"system_matrices of another run", "system_matrices", nullptr, 1, "system_matrices"},
      {"permittivity changed after the matrix phase", nullptr, "EPS", 1,
       "File system_matrices was made of other materials, sources or mesh than this input gives"},
      {"permittivity changed after the solve", nullptr, "EPS", 0,
       "File solutions was solved with other materials, sources or mesh than this input gives"},
      {"amplitude changed after the solve", nullptr, "C0", 0,
       "holds step 1 solved with another amplitude of EPOTSUF SERIES_ID 1"},
      {"output step never solved", nullptr, "OUTPUT", 0, "holds no solution of output step 2"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    load(coax, here);
    ASSERT_EQ(run(here, 1, 1, 1, 0), 0) << read_text_file(here + "stderr");
    if (c.copied != nullptr)
      write_text_file(here + c.copied, read_text_file(other + c.copied));
    const std::string key = c.key != nullptr ? c.key : "";
    if (key == "EPS")
      job["16_Material_Properties"]["16_1_3D_Element_Properties"][0]["ElectricProperty"]
         ["permittivity"]["EPS"] = 5;
    if (key == "C0") job["18_Time_Function"][0]["C0"] = 90;
    if (key == "OUTPUT") {
      job["8_Calculation_Step"]["NO_STEPS"][0] = 2;
      job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = 2;
    }
    const int32_t code = run(here, 0, 0, c.solve, 1);
    const std::string errors = read_text_file(here + "stderr");
    EXPECT_TRUE(code == 2 || code == 3) << code << "\n" << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    std::filesystem::remove_all(here);
  }
}

// The AC variant's work files hold the frequency and the phasors they were
// made with: a later phase of a changed input refuses them.
TEST_F(ScalarPhasesTest, AcVariantRefusesFilesOfAnotherFrequencyOrPhase) {
  const EXAMPLE& capacitor = examples[3];
  const std::string here = path("here/");
  const struct {
    const char* name;
    const char* key;
    int solve;
    const char* message;
  } cases[] = {
      {"frequency changed after the matrix phase", "FREQUENCY", 1,
       "File system_matrices was made of other materials, sources, frequency or mesh"},
      {"frequency changed after the solve", "FREQUENCY", 0,
       "File solutions was solved with other materials, sources, frequency or mesh"},
      {"phase changed after the solve", "PHASE", 0,
       "File solutions was solved with another amplitude or phase of EPOTSUF SERIES_ID 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    load(capacitor, here);
    ASSERT_EQ(run(here, 1, 1, 1, 0), 0) << read_text_file(here + "stderr");
    if (std::string(c.key) == "FREQUENCY") job["8_2_Calculation_Frequency"]["FREQUENCY"] = 2e6;
    if (std::string(c.key) == "PHASE") job["18_Time_Function"][0]["PHASE"] = 10;
    const int32_t code = run(here, 0, 0, c.solve, 1);
    const std::string errors = read_text_file(here + "stderr");
    EXPECT_TRUE(code == 2 || code == 3) << code << "\n" << errors;
    EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    std::filesystem::remove_all(here);
  }
}

}  // namespace
