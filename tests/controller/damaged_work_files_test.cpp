// A later phase that reads a work file damaged after the whole run (cut
// short, its head or bytes inside it overwritten, one bit flipped) either
// ends through the failure protocol with a message, or lists exactly the
// whole run's results: never a signal, a hang, or other numbers with exit
// code 0.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_fixture.h"
#include "support/listed_results.h"

namespace {

// A job of examples/, shortened where its steps would make the sweep slow.
struct SWEEP_JOB {
  const char* name;
  const char* mesh;    // the mesh file beside its "job.json"
  const char* steps;   // a shorter "8_Calculation_Step", or null
  const char* output;  // the "9_Output_Step" that goes with it
  // Swept for the work files that name it only (the others are swept with
  // the jobs above).
  bool own_files_only = false;
  const char* rotor_mesh = nullptr;  // the second mesh of a sliding-mesh job
};

const SWEEP_JOB jobs[] = {
    {"busbar", "pre_geom", nullptr, nullptr},
    {"busbar-bh", "pre_geom", nullptr, nullptr},
    {"ac-rod", "pre_geom", nullptr, nullptr},
    {"far-boundary-solenoid", "pre_geom", nullptr, nullptr},
    {"race-track-plate", "pre_geom", nullptr, nullptr},
    {"coil-circuit", "pre_geom", nullptr, nullptr},
    {"surface-current-bar", "pre_geom", nullptr, nullptr},
    {"surface-current-circuit", "pre_geom", nullptr, nullptr},
    {"transient-step", "pre_geom",
     R"({"INITIAL_TIME": 0.0, "NO_STEPS": [3], "DELTA_TIME": [0.0005]})",
     R"({"OUTPUT_STEP_SET": [[1, 3, 1]]})"},
    // Four corrections, each carried into the stored steps after it.
    {"transient-periodic-correction", "pre_geom",
     R"({"INITIAL_TIME": 0.0, "NO_STEPS": [40], "DELTA_TIME": [0.0001],
         "TP_EEC": {"N_CORRECT": -10, "TP_EEC_OPTION": 1}})",
     R"({"OUTPUT_STEP_SET": [[1, 40, 1]]})"},
    // Its "solutions" holds the moving coil's source values before each
    // step.
    {"moving-coil-plate", "pre_geom",
     R"({"INITIAL_TIME": 0.0, "NO_STEPS": [1, 1], "DELTA_TIME": [0.05, 0.002]})",
     R"({"OUTPUT_STEP_SET": [[1, 2, 1]]})"},
    {"magnet-demagnetization", "pre_geom.msh", nullptr, nullptr, true},
    // Its "motion" holds the state of the moving coil at every step.
    {"moving-coil-actuator", "pre_geom",
     R"({"INITIAL_TIME": 0.0, "NO_STEPS": [4], "DELTA_TIME": [0.001]})",
     R"({"OUTPUT_STEP_SET": [[1, 4, 1]]})", true},
    // The scalar-potential analyses keep their system in the same files.
    {"coax-capacitor", "pre_geom.msh", nullptr, nullptr},
    {"quarter-ring-conduction", "pre_geom.msh", nullptr, nullptr},
    {"heated-slab", "pre_geom", nullptr, nullptr},
    // The sliding face in "mesh_data", the interface unknowns in the
    // potentials block of "solutions" and a link record after every step.
    {"sliding-motor", "pre_geom",
     R"({"INITIAL_TIME": 0.0, "NO_STEPS": [3], "DELTA_TIME": [1.0]})",
     R"({"OUTPUT_STEP_SET": [[1, 3, 1]]})", false, "rotor_mesh"},
    // The AC variant: both matrix blocks and the one complex solution.
    {"lossy-capacitor-ac", "pre_geom", nullptr, nullptr},
    {"deforming-gap", "pre_geom", nullptr, nullptr},
    // The quadrilateral/triangle joints at the end of "mesh_data".
    {"hexa-tetra-joint", "pre_geom", nullptr, nullptr},
    // The nonconformal face table behind the joints of "mesh_data".
    {"nonconformal-block", "pre_geom", nullptr, nullptr},
};

// The phases that run after the damage: {pre-processing, matrices, solve};
// post-processing always runs.
struct PHASES {
  const char* name;
  int32_t pre, make, solve;
};
const PHASES matrices_on{"matrices, solve and post", 0, 1, 1};
const PHASES solve_on{"solve and post", 0, 0, 1};
const PHASES post_only{"post only", 0, 0, 0};

// Every work file that a later phase reads, with the reruns that read it.
struct WORK_FILE {
  const char* name;
  std::vector<PHASES> readers;
  const char* job = nullptr;  // only this job writes it
};

const WORK_FILE work_files[] = {
    {"mesh_data", {matrices_on, post_only}},
    {"element_h_matrices", {matrices_on}},
    {"element_c_matrices", {matrices_on}},
    {"boundary_matrix", {matrices_on}},
    {"potentials", {solve_on, post_only}},
    {"system_matrices", {solve_on}},
    {"load_vector", {solve_on}},
    {"source_matrix", {solve_on}},
    {"load_vector_sufcur", {solve_on}},
    {"system_r_matrix", {solve_on}},
    {"system_t_matrix", {solve_on}},
    {"solutions", {post_only}},
    {"time_correction_solutions", {post_only}},
    {"demagnetization_solution", {post_only}, "magnet-demagnetization"},
    {"motion", {post_only}, "moving-coil-actuator"},
    {"deform_mesh", {solve_on, post_only}, "deforming-gap"},
};

// One way of damaging a file: its new bytes from the old ones.
struct DAMAGE {
  const char* name;
  std::string (*apply)(const std::string& bytes, std::mt19937_64& random);
};

std::string overwrite(std::string bytes, size_t at, const std::string& with) {
  for (size_t i = 0; i < with.size() && at + i < bytes.size(); ++i) bytes[at + i] = with[i];
  return bytes;
}

std::string random_bytes(std::mt19937_64& random, size_t count) {
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

size_t random_offset(const std::string& bytes, std::mt19937_64& random) {
  return bytes.empty() ? 0 : static_cast<size_t>(random() % bytes.size());
}

// Counts near the head read as the largest int32: 0xffffff7f repeated.
std::string huge_counts() {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes += std::string("\xff\xff\xff\x7f", 4);
  return bytes;
}

const DAMAGE damages[] = {
    {"emptied", [](const std::string&, std::mt19937_64&) { return std::string(); }},
    {"cut in half",
     [](const std::string& b, std::mt19937_64&) { return b.substr(0, b.size() / 2); }},
    {"one byte short", [](const std::string& b,
                          std::mt19937_64&) { return b.substr(0, b.empty() ? 0 : b.size() - 1); }},
    {"a record too many", [](const std::string& b,
                             std::mt19937_64&) { return b.empty() ? b : b + b.substr(b.size() / 2); }},
    {"head set to ones", [](const std::string& b,
                            std::mt19937_64&) { return overwrite(b, 0, std::string(64, '\xff')); }},
    {"head zeroed",
     [](const std::string& b, std::mt19937_64&) { return overwrite(b, 0, std::string(64, '\0')); }},
    {"huge counts at the head",
     [](const std::string& b, std::mt19937_64&) { return overwrite(b, 0, huge_counts()); }},
    {"huge counts inside",
     [](const std::string& b, std::mt19937_64& r) {
       return overwrite(b, random_offset(b, r) & ~size_t{3}, huge_counts());
     }},
    {"random bytes inside",
     [](const std::string& b, std::mt19937_64& r) {
       return overwrite(b, random_offset(b, r), random_bytes(r, 8));
     }},
    {"random bytes inside again",
     [](const std::string& b, std::mt19937_64& r) {
       return overwrite(b, random_offset(b, r), random_bytes(r, 8));
     }},
    {"one bit flipped",
     [](const std::string& b, std::mt19937_64& r) {
       std::string bytes = b;
       if (!bytes.empty()) bytes[random_offset(b, r)] ^= static_cast<char>(1u << (r() % 8));
       return bytes;
     }},
};

// Seconds after which a rerun counts as hanging (generous for sanitizer
// builds on a loaded machine).
constexpr int hang_seconds = 120;

// Runs "QvexBatch -f job.json" in folder under a time limit; the exit
// code, -1 when the program died of a signal or was killed as hanging.
int32_t run_job_within_limit(const std::string& folder) {
  const char* program = std::getenv("QVX_BATCH");
  if (program == nullptr) return -2;
  const std::string command = "cd '" + folder + "' && timeout -s KILL " +
                              std::to_string(hang_seconds) + " '" + program +
                              "' -f job.json > console 2> console_err";
  const int status = std::system(command.c_str());
  if (!WIFEXITED(status)) return -1;
  // timeout and the shell pass on a death by signal as 128 + the signal
  // (137 when the time limit killed the job).
  const int code = WEXITSTATUS(status);
  return code >= 128 ? -1 : code;
}

struct SWEEP_CASE {
  const SWEEP_JOB* job;
  const WORK_FILE* file;
};

void PrintTo(const SWEEP_CASE& c, std::ostream* out) { *out << c.job->name << " " << c.file->name; }

class WorkFileDamageSweepTest : public JobFolderTest, public ::testing::WithParamInterface<SWEEP_CASE> {
 protected:
  Json::Value job;

  void write_job(const PHASES& phases) {
    Json::Value& run = job["1_Execution_Control"];
    run["PRE_PROCESSING"] = phases.pre;
    run["MAKE_SYSTEM_MATRICES"] = phases.make;
    run["SOLVE_EQUATION"] = phases.solve;
    run["POST_PROCESSING"] = 1;
    write_text_file(path("job.json"), Json::writeString(Json::StreamWriterBuilder(), job));
  }

  void load_job(const SWEEP_JOB& sweep_job) {
    const std::string from = std::string(QVX_SOURCE_DIR "/examples/") + sweep_job.name + "/";
    write_text_file(path(sweep_job.mesh), read_text_file(from + sweep_job.mesh));
    if (sweep_job.rotor_mesh != nullptr)
      write_text_file(path(sweep_job.rotor_mesh), read_text_file(from + sweep_job.rotor_mesh));
    std::istringstream text(read_text_file(from + "job.json"));
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &job, nullptr));
    // Result files of outside formats are not what the sweep is about; the
    // coil forces are listed at the steps of a post format only.
    job["10_2_Output_Files"]["POST_DATA_FILE"] = "NONE";
    if (job.isMember("10_3_Post_Files")) job["10_3_Post_Files"].removeMember("COIL_FORCE");
    if (job.isMember("11_Print_Output")) job["11_Print_Output"].removeMember("COIL_FORCE");
    if (sweep_job.steps != nullptr) {
      Json::Value steps, output;
      std::istringstream steps_text(sweep_job.steps), output_text(sweep_job.output);
      ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), steps_text, &steps, nullptr));
      ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), output_text, &output, nullptr));
      job["8_Calculation_Step"] = steps;
      job["9_Output_Step"] = output;
    }
  }

  // Every regular file of the folder after the whole run.
  std::map<std::string, std::string> folder_files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
      if (entry.is_regular_file())
        files[entry.path().filename().string()] = read_text_file(entry.path().string());
    return files;
  }

  // The folder exactly as the whole run left it, apart from the damage.
  void restore(const std::map<std::string, std::string>& files) {
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
      if (files.count(entry.path().filename().string()) == 0)
        std::filesystem::remove_all(entry.path());
    for (const auto& [name, bytes] : files) write_text_file(path(name), bytes);
  }
};

TEST_P(WorkFileDamageSweepTest, EndsThroughTheFailureProtocolOrListsTheWholeRunsResults) {
  if (std::getenv("QVX_BATCH") == nullptr) GTEST_SKIP() << "QVX_BATCH is not set";
  const SWEEP_CASE& sweep = GetParam();
  load_job(*sweep.job);
  write_job({"whole run", 1, 1, 1});
  ASSERT_EQ(run_job_within_limit(folder()), 0) << read_text_file(path("stderr"));
  const std::string whole = read_text_file(path("output"));
  const std::map<std::string, std::string> files = folder_files();
  if (files.count(sweep.file->name) == 0) GTEST_SKIP() << "this job writes no " << sweep.file->name;
  const std::string& intact = files.at(sweep.file->name);

  // One seed per job and file, so that a failure repeats.
  const std::string job_name = sweep.job->name;
  std::seed_seq seed(job_name.begin(), job_name.end());
  std::mt19937_64 random(seed);
  random.discard(std::hash<std::string>()(sweep.file->name) % 1000);
  for (const DAMAGE& damage : damages) {
    const std::string damaged = damage.apply(intact, random);
    if (damaged == intact) continue;
    for (const PHASES& phases : sweep.file->readers) {
      SCOPED_TRACE(std::string(damage.name) + ", then " + phases.name);
      restore(files);
      write_job(phases);
      write_text_file(path(sweep.file->name), damaged);
      const int32_t code = run_job_within_limit(folder());
      const std::string errors = read_text_file(path("stderr"));
      if (code == -1) {
        ADD_FAILURE() << "a signal or a hang; console:\n" << read_text_file(path("console_err"));
      } else if (code == 0) {
        EXPECT_EQ(errors, "");
        const bool solves = phases.solve != 0;
        EXPECT_EQ(listed_difference(listed_results(whole, solves),
                                    listed_results(read_text_file(path("output")), solves)),
                  "")
            << "exit code 0 with other results";
      } else {
        EXPECT_TRUE(code >= 1 && code <= 3) << "exit code " << code << "; console:\n"
                                            << read_text_file(path("console_err"));
        EXPECT_NE(errors, "") << "exit code " << code << " without a message in stderr";
      }
    }
  }
}

std::vector<SWEEP_CASE> sweep_cases() {
  std::vector<SWEEP_CASE> cases;
  for (const SWEEP_JOB& sweep_job : jobs)
    for (const WORK_FILE& file : work_files) {
      const bool own = file.job != nullptr && std::string(file.job) == sweep_job.name;
      if (file.job != nullptr ? own : !sweep_job.own_files_only)
        cases.push_back({&sweep_job, &file});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Sweep, WorkFileDamageSweepTest, ::testing::ValuesIn(sweep_cases()),
                         [](const ::testing::TestParamInfo<SWEEP_CASE>& info) {
                           std::string name =
                               std::string(info.param.job->name) + "_" + info.param.file->name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
