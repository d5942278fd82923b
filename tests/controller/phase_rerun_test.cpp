// A job run in phases: after the whole run, a rerun of only the later
// phases in the same folder (reading "mesh_data", "potentials",
// "load_vector", "solutions" that the whole run left) lists the same
// results as the whole run did.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/batch_job.h"
#include "support/conductor_bar.h"
#include "support/job_fixture.h"
#include "support/listed_results.h"

namespace {

// Runs complete batch jobs in a test folder, then repeats them with phases switched off and
// compares the listings. The fixture holds the control input as a JSON tree: a test fills it and
// puts the mesh into the folder, and each run sets the three phase flags in it before writing
// job.json. The folder is not emptied between runs, so the whole run must come first. One test
// takes the example jobs, one takes circuit jobs built from text, and the last edits the input
// between the solve and a post-only run.
struct PHASE_MODE {
  const char* name;
  int32_t pre, make, solve;
};

// The split modes an engineer reruns after a whole run.
const PHASE_MODE modes[] = {
    {"matrices, solve and post", 0, 1, 1},
    {"solve and post", 0, 0, 1},
    {"post only", 0, 0, 0},
};

// The name is both the folder under examples/ and the source of the test's name. The control input
// is named separately because it is not job.json in every example.
struct JOB_CASE {
  const char* name;
  std::vector<std::string> files;  // copied from examples/<name>/
  const char* control;             // the control input among them
};

// Names the example in the test's listing.
void PrintTo(const JOB_CASE& job_case, std::ostream* out) { *out << job_case.name; }

class PhaseRerunTest : public JobFolderTest {
 protected:
  // Must be parsed before the first run. Reruns reuse the same tree, so apart from the phase flags
  // they see the input of the whole run.
  Json::Value job;

  void write_job(int32_t pre, int32_t make, int32_t solve) {
    // A reference, so the flags land in job itself. Indexing creates the block or a key that is
    // absent, and other keys of the block, such as POST_PROCESSING, keep their values.
    Json::Value& run = job["1_Execution_Control"];
    run["PRE_PROCESSING"] = pre;
    run["MAKE_SYSTEM_MATRICES"] = make;
    run["SOLVE_EQUATION"] = solve;
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
  }

  std::string run_mode(int32_t pre, int32_t make, int32_t solve) {
    write_job(pre, make, solve);
    // Without this, a run that ends before writing its listing would leave the previous one to be
    // read, and the comparison could pass on old results.
    std::remove(path("output").c_str());
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // After a failure the listing is still read and returned.
    EXPECT_EQ(run_batch_job(folder()), 0) << read_text_file(path("console_err"));
    return read_text_file(path("output"));
  }

  // The whole run, then each split mode against it.
  void check_reruns() {
    const std::string whole = run_mode(1, 1, 1);
    // Guards against comparing two listings that both lack solver results. ASSERT leaves only this
    // function, so a caller's loop goes on to its next job.
    ASSERT_NE(whole.find("Total number of ICCG"), std::string::npos) << whole;
    for (const PHASE_MODE& mode : modes) {
      SCOPED_TRACE(mode.name);
      const bool solves = mode.solve != 0;
      // Taken anew for each mode, because the same solves flag has to go to both sides: true for
      // the first two modes, false for post only.
      const LISTED expected = listed_results(whole, solves);
      const LISTED rerun = listed_results(run_mode(mode.pre, mode.make, mode.solve), solves);
      EXPECT_EQ(listed_difference(expected, rerun), "");
    }
  }
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class ExampleRerunTest : public PhaseRerunTest, public ::testing::WithParamInterface<JOB_CASE> {};

TEST_P(ExampleRerunTest, ListsTheWholeRunsResults) {
  const JOB_CASE& example = GetParam();
  const std::string from = std::string(QVX_SOURCE_DIR "/examples/") + example.name + "/";
  // Copies keep their file names. The tree is parsed from the example's own folder below, and runs
  // write only to the test folder.
  for (const std::string& file : example.files)
    write_text_file(path(file), read_text_file(from + file));
  std::istringstream text(read_text_file(from + example.control));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  check_reruns();
}

// Every job of examples/.
INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleRerunTest,
    ::testing::Values(JOB_CASE{"ac-rod", {"job.json", "pre_geom"}, "job.json"},
                      JOB_CASE{"busbar", {"job.json", "pre_geom"}, "job.json"},
                      JOB_CASE{"coil-circuit", {"job.json", "pre_geom"}, "job.json"},
                      JOB_CASE{"busbar-bh", {"job.json", "pre_geom"}, "job.json"},
                      JOB_CASE{"dc-conductor", {"job.json", "pre_geom"}, "job.json"},
                      JOB_CASE{"gmsh-busbar", {"job.json", "pre_geom.msh"}, "job.json"},
                      JOB_CASE{"minimal", {"input.json", "pre_geom"}, "input.json"},
                      JOB_CASE{"surface-current-bar", {"job.json", "pre_geom"}, "job.json"},
                      JOB_CASE{"surface-current-circuit", {"job.json", "pre_geom"}, "job.json"},
                      JOB_CASE{"transient-step", {"job.json", "pre_geom"}, "job.json"}),
    [](const ::testing::TestParamInfo<JOB_CASE>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "ac-rod" becomes
      // "ac_rod". Names must stay distinct after the replacement.
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// The conductor bar's surface-defined winding driven by a voltage supply:
// the supply's coupling list and the circuit matrices pass through
// "potentials" and "load_vector" as well.
std::string circuit_job(const std::string& analysis, const std::string& steps,
                        const std::string& inductance, const std::string& time_function) {
  // The arguments are pasted in as raw JSON members without outer braces. A non-empty inductance
  // must end with its own comma, since RESISTANCE_MATRIX follows it directly; an empty one leaves
  // the text valid.
  return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
    "1_Execution_Control": {"POST_PROCESSING": 1},
    "2_Analysis_Type": {)" +
         analysis + R"(},
    "8_2_Calculation_Frequency": {"FREQUENCY": 5000, "INITIAL_PHASE": 0, "LAST_PHSE": 90,
                                  "PHASE_INTERVAL": 90},
    "8_Calculation_Step": {"INITIAL_TIME": 0.0, )" +
         steps + R"(},
    "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 4, 1]]},
    "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
    "10_2_Output_Files": {"POST_DATA_FILE": "NONE"},
    "11_Print_Output": {"MAGNETIC_ENERGY": 1},
    "12_Geometry": {"GEOMETRY": 0},
    "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
    "16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"MU": 1}}, {"MAT_ID": 2, "MagneticProperty": {"MU": 1}}]},
    "17_Field_Source": [
      {"SDEFCOIL": {"SERIES_ID": 4, "data": [{"MAT_ID": 1, "SMAT_IDS": [11, 12, 13, 14],
                    "CURRENT": 1, "SIGMA": 2e6}]}},
      {"CIRCUIT": {"SERIES_IDS": [4], "CONNECTION_MATRIX": {"IN_CON": 1},)" +
         inductance + R"(
                   "RESISTANCE_MATRIX": {"IN_RES": 1, "MATRIX": [1e-4]},
                   "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 1}]}}],
    "18_Time_Function": [)" +
         time_function + "]}";
}

TEST_F(PhaseRerunTest, CircuitJobsListTheWholeRunsResults) {
  const char* const steady = R"({"TIME_ID": 1, "OPTION": 0, "C0": 0.03, "TEXP": 0})";
  const struct {
    const char* name;
    std::string control;
  } jobs[] = {
      {"AC", circuit_job(R"("AC": 1)", R"("NO_STEPS": [1], "DELTA_TIME": [1.0])", "",
                         R"({"TIME_ID": 1, "OPTION": 2, "AMPLITUDE": 0.01, "PHASE": 0})")},
      {"static",
       circuit_job(R"("STATIC": 1)", R"("NO_STEPS": [1], "DELTA_TIME": [1.0])", "", steady)},
      {"transient",
       circuit_job(R"("TRANSIENT": 1)", R"("NO_STEPS": [4], "DELTA_TIME": [2e-5])",
                   R"("INDUCTANCE_MATRIX": {"IN_IND": 1, "MATRIX": [2e-8]},)", steady)},
  };
  // Written once, as the three jobs share this mesh and differ only in the control input.
  write_text_file(path("pre_geom"), conductor_bar_mesh());
  for (const auto& circuit : jobs) {
    SCOPED_TRACE(circuit.name);
    std::istringstream text(circuit.control);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    check_reruns();
  }
}

// A post-only rerun after an input change: a change of the field problem
// (a source amplitude, the time step) is refused naming the block, since
// the stored steps are another input's; a change of what is listed or how
// the solver stops lists the whole run's energies.
TEST_F(PhaseRerunTest, PostOnlyRerunRefusesAnotherInputsSolutions) {
  const std::string from = QVX_SOURCE_DIR "/examples/transient-step/";
  write_text_file(path("pre_geom"), read_text_file(from + "pre_geom"));
  std::istringstream text(read_text_file(from + "job.json"));
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
  // The two edits belong together: four steps are solved and the output range ends at step 4,
  // which gives the four energies required below.
  job["8_Calculation_Step"]["NO_STEPS"][0] = 4;
  job["9_Output_Step"]["OUTPUT_STEP_SET"][0][1] = 4;
  // Each change starts from this copy, so edits do not pile up from one case to the next.
  const Json::Value solved = job;
  const std::vector<double> whole = total_energies(run_mode(1, 1, 1));
  ASSERT_EQ(whole.size(), 4u);
  const struct {
    const char* what;
    void (*apply)(Json::Value&);
    const char* refusal;  // null: accepted
  } changes[] = {
      {"source amplitude",
       [](Json::Value& j) { j["17_Field_Source"][0]["PHICOIL"]["data"][0]["CURRENT"] = 200; },
       "block 17_Field_Source differs"},
      {"time step and material",
       [](Json::Value& j) {
         // Two blocks change at once to check the plural wording and the order of the names: 8
         // comes before 16, though as text "16" sorts first.
         j["8_Calculation_Step"]["DELTA_TIME"][0] = 0.001;
         j["16_Material_Properties"]["16_1_3D_Element_Properties"][2]["ElectricProperty"]
          ["conductivity"]["SIGMA"] = 1e7;
       },
       "blocks 8_Calculation_Step, 16_Material_Properties differ"},
      {"print requests", [](Json::Value& j) { j["11_Print_Output"]["HEAT"] = 0; }, nullptr},
      {"post format",
       [](Json::Value& j) {
         j["10_2_Output_Files"]["POST_DATA_FILE"] = "GMSH";
         j["10_3_Post_Files"]["MAGNETIC"] = 1;
       },
       nullptr},
      {"solver tolerance", [](Json::Value& j) { j["5_Convergence_Conditions"]["ICCG_CONV"] = 1e-3; },
       nullptr},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    job = solved;
    change.apply(job);
    // Not run_mode, which expects exit code 0, while a refused case must end with 2.
    write_job(0, 0, 0);
    std::remove(path("output").c_str());
    const int32_t code = run_batch_job(folder());
    if (change.refusal == nullptr) {
      EXPECT_EQ(code, 0) << read_text_file(path("stderr"));
      EXPECT_EQ(total_energies(read_text_file(path("output"))), whole);
      // Also keeps the null refusal out of the string concatenation below.
      continue;
    }
    EXPECT_EQ(code, 2);
    EXPECT_NE(read_text_file(path("stderr"))
                  .find(std::string("The stored solutions were solved from another input: ") +
                        change.refusal +
                        ". Run the solve phase again (SOLVE_EQUATION 1), or restore the input it "
                        "was solved with.\n"),
              std::string::npos)
        << read_text_file(path("stderr"));
  }
}

}  // namespace
