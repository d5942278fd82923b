/*
 * Runs whole jobs inside the test process and checks how they end: the exit code and message made
 * from an exception, what the window's hooks receive, who holds the folder lock and what the
 * listings contain. Each job test hands its fixture's folder to run_job through a hand-built argv.
 * Hooks are installed before run_job and removed after it, leaving their arguments in the statics
 * of WindowSpy for the checks that follow. The last test installs no hooks and compares the
 * listings of repeated runs.
 */
#include "controller/run_phases.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "controller/gui_bridge.h"
#include "controller/run_settings.h"
#include "io/job_folder_lock.h"
#include "support/job_fixture.h"

namespace {

// exit_code_of_current_exception is given no exception, so it has to be called inside the handler,
// while the exception is still current. The pair of -1 and an empty message means that thrower
// returned normally; it matches none of the expected results.
template <class Thrower>
std::pair<int32_t, std::string> mapped(Thrower thrower) {
  std::string message;
  try {
    thrower();
  } catch (...) {
    const int32_t code = exit_code_of_current_exception(&message);
    return {code, message};
  }
  return {-1, ""};
}

TEST(ExitCodes, EachExceptionKindMapsToItsCodeAndPrefix) {
  // invalid_argument and out_of_range both derive from logic_error, yet only the first has a code
  // of its own: it must be told apart before the general logic_error case, or it would give 2.
  EXPECT_EQ(mapped([] { throw std::invalid_argument("bad card"); }),
            std::make_pair(1, std::string("Invalid argument error: bad card")));
  EXPECT_EQ(mapped([] { throw std::out_of_range("index"); }),
            std::make_pair(2, std::string("Logic error: index")));
  EXPECT_EQ(mapped([] { throw std::logic_error("file x cannot be opened."); }),
            std::make_pair(2, std::string("Logic error: file x cannot be opened.")));
  EXPECT_EQ(mapped([] { throw std::runtime_error("Residual has NaN"); }),
            std::make_pair(3, std::string("Runtime error: Residual has NaN")));
  // Only the code is compared, as the text of bad_alloc::what() depends on the standard library.
  EXPECT_EQ(mapped([] { throw std::bad_alloc(); }).first, 4);
  EXPECT_EQ(mapped([] { throw 42; }),
            std::make_pair(4, std::string("An unexpected error occurred: unknown exception")));
}

// The hook lambdas capture nothing, so static members carry what they receive. The values outlast
// a test, so a check means something only for a field that its own run has set.
struct WindowSpy {
  static int32_t code;
  static std::string message;
  static std::string status;
};
int32_t WindowSpy::code = -1;
std::string WindowSpy::message;
std::string WindowSpy::status;

class RunJobTest : public JobFolderTest {};

TEST_F(RunJobTest, WindowedJobHandsCodeAndMessageToTheWindow) {
  _GUI_HOOKS hooks = {};
  hooks.show_status = [](const char* text) { WindowSpy::status = text; };
  hooks.end_job_with_message = [](int32_t code, const char* message) {
    WindowSpy::code = code;
    WindowSpy::message = message;
  };
  gui_install_hooks(&hooks);
  const std::string dir = folder();
  std::string a0 = "Velquorant", a1 = "-d", a2 = dir, a3 = "-f", a4 = "missing.dat";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data()};
  EXPECT_EQ(run_job(5, argv), 2);
  gui_install_hooks(nullptr);
  EXPECT_EQ(WindowSpy::code, 2);
  EXPECT_EQ(WindowSpy::message, "Logic error: file missing.dat cannot be opened.");
  EXPECT_EQ(WindowSpy::status, "Velquorant has started.");
  // The title banner was written before the input was read.
  EXPECT_NE(read_text_file(path("output")).find("QVEX 2025.11.2  64bit  January 5, 2026"),
            std::string::npos);
  close_job_listings();
  // The failed job left the folder to the next one.
  EXPECT_FALSE(job_folder_locked());
  // A flock belongs to the open file description, so this fresh descriptor would conflict with a
  // lock still held through another one, even in the same process. LOCK_NB turns that conflict
  // into a failure instead of a wait.
  const int lock = open(path("job.lock").c_str(), O_RDWR);
  ASSERT_GE(lock, 0);
  EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  close(lock);
}

// The windowed program runs each job in a thread of its own: the lock is the
// job's, so a second job thread in a folder that a job of the same process
// holds is refused as a second process would be.
TEST_F(RunJobTest, SecondJobThreadInAHeldFolderIsRefused) {
  _GUI_HOOKS hooks = {};
  hooks.end_job_with_message = [](int32_t code, const char* message) {
    WindowSpy::code = code;
    WindowSpy::message = message;
  };
  gui_install_hooks(&hooks);
  const std::string dir = folder();
  lock_job_folder();
  int32_t code = -1;
  std::thread second([&] {
    std::string a0 = "Velquorant", a1 = "-d", a2 = dir, a3 = "-f", a4 = "missing.dat";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data()};
    code = run_job(5, argv);
  });
  // The other thread writes code, so it is read only after the join.
  second.join();
  // The refused job must not release the lock it failed to get.
  EXPECT_TRUE(job_folder_locked());
  unlock_job_folder();
  gui_install_hooks(nullptr);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(WindowSpy::message,
            "Logic error: The job folder is in use: another job holds the lock on file " + dir +
                "job.lock. Wait until that job ends, or give this job another folder with -d.\n");
  // The refusal comes before the title banner, which a job with a missing input does write.
  EXPECT_EQ(read_text_file(path("output")), "");
}

}  // namespace

namespace {

// The windowed program runs several jobs in one process: a second run of the
// same job must see none of the first one's state and list the same.
TEST_F(RunJobTest, SecondJobInTheSameProcessListsTheSame) {
  const struct {
    const char* name;
    std::string text;
  } inputs[] = {
      {"input.dat", read_text_file(QVX_SOURCE_DIR "/examples/minimal/input.dat")},
      {"input.json",
       R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
            "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 0,
                                    "SOLVE_EQUATION": 0, "POST_PROCESSING": 0},
            "2_Analysis_Type": {"STATIC": 1},
            "8_Calculation_Step": {"NO_STEPS": [1], "DELTA_TIME": [1.0], "INITIAL_TIME": 0},
            "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
            "12_Geometry": {"GEOMETRY": 0},
            "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-4},
            "16_Material_Properties": {"16_1_3D_Element_Properties": [
              {"MAT_ID": 1, "MagneticProperty": {"MU": 1000}}]},
            "17_Field_Source": [],
            "18_Time_Function": [],
            "15_Block_Mesh_Generation": {},
            "10_1_Input_Files": {"INPUT_MESH_FILE": "NATIVE", "UNIT": 0}})"},
  };
  for (const auto& input : inputs) {
    write_text_file(path(input.name), input.text);
    const std::string dir = folder();
    std::string a0 = "Velquorant", a1 = "-d", a2 = dir, a3 = "-f", a4 = input.name;
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data()};
    std::string listings[2];
    for (std::string& listing : listings) {
      EXPECT_EQ(run_job(5, argv), 2) << input.name;
      listing = read_text_file(path("check"));
    }
    // Two empty listings would also compare equal, so the text must be shown to exist first.
    EXPECT_FALSE(listings[0].empty());
    EXPECT_EQ(listings[0], listings[1]) << input.name;
  }
  close_job_listings();
}

}  // namespace
