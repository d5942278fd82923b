// The console program run as a separate process, as engineers run it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "support/job_fixture.h"

namespace {

class ConsoleProgramTest : public JobFolderTest {
 protected:
  // Runs QvexBatch in the job folder with args; returns the exit code and
  // leaves the process's standard error in the file "console_err".
  int run(const std::string& args) { return run_with("", args); }
  // As run, with the environment settings env ("NAME=value ...", "" for
  // none) and OMP_NUM_THREADS taken out of the inherited environment.
  int run_with(const std::string& env, const std::string& args) {
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command = "cd '" + folder() + "' && env -u OMP_NUM_THREADS " + env + " '" +
                                program + "' " + args + " 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string console_err() { return read_text_file(path("console_err")); }
  // As run, with no file of the process growing past kilobytes (a full
  // disk): writes beyond fail with EFBIG, as SIGXFSZ is ignored.
  int run_on_full_disk(const std::string& args, int kilobytes) {
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command = "cd '" + folder() + "' && trap '' XFSZ && ulimit -f " +
                                std::to_string(kilobytes) + " && '" + program + "' " + args +
                                " > console 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ConsoleProgramTest, MissingInputEndsWithLogicError) {
  EXPECT_EQ(run("-f missing.dat -b -m"), 2);
  EXPECT_EQ(console_err(), "Logic error: file missing.dat cannot be opened.\n");
  // Each report on its own line: the summary never runs on from the report.
  EXPECT_EQ(read_text_file(path("stderr")),
            "file missing.dat cannot be opened.\n"
            "Logic error: file missing.dat cannot be opened.\n");
  EXPECT_NE(read_text_file(path("check")).find("file missing.dat cannot be opened."),
            std::string::npos);
  EXPECT_NE(read_text_file(path("output")).find("has started at"), std::string::npos);
}

// Without arguments, or asked with "--help", the program shows how to call
// it and ends as an input error, before it touches the job folder: the text
// goes to standard output when asked for, else to standard error.
TEST_F(ConsoleProgramTest, UsageWithoutArgumentsOrWithHelp) {
  const struct {
    const char* args;
    bool on_standard_output;
  } cases[] = {{"", false}, {"--help", true}, {"-f job.json --help", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(std::string(c.args) + " > console"), 1);
    const std::string usage =
        read_text_file(path(c.on_standard_output ? "console" : "console_err"));
    EXPECT_EQ(read_text_file(path(c.on_standard_output ? "console_err" : "console")), "");
    EXPECT_EQ(usage.rfind("Usage: QvexBatch [-d <prefix>] -f <control input>\n", 0), 0u) << usage;
    for (const char* part : {"\n  -f <control input>", "\n  -d <prefix>", "\n  --help",
                             "OMP_NUM_THREADS", "Exit code: 0 normal end"})
      EXPECT_NE(usage.find(part), std::string::npos) << part;
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder()))
      files.insert(entry.path().filename().string());
    EXPECT_EQ(files, std::set<std::string>({"check", "console", "console_err", "stderr"}));
    EXPECT_EQ(read_text_file(path("stderr")), "");
  }
}

TEST_F(ConsoleProgramTest, OptionWithoutValueIsAnInvalidArgument) {
  EXPECT_EQ(run("-f"), 1);
  EXPECT_EQ(console_err(), "Invalid argument error: option -f needs a value\n\n");
}

TEST_F(ConsoleProgramTest, PrefixIsUsedVerbatim) {
  write_text_file(path("stderr"), "old run\n");
  EXPECT_EQ(run("-d out -f x"), 2);
  EXPECT_NE(read_text_file(path("outstderr")).find("file x cannot be opened."), std::string::npos);
  EXPECT_NE(read_text_file(path("outcheck")).find("file x cannot be opened."), std::string::npos);
  EXPECT_EQ(run("-f x"), 2);
  EXPECT_EQ(read_text_file(path("stderr")).find("old run"), std::string::npos);
}

TEST_F(ConsoleProgramTest, UncreatableErrorStreamFallsBackToStandardError) {
  // A folder named "stderr" is no file "stderr" can be written to.
  ASSERT_TRUE(std::filesystem::create_directories(path("job/stderr")));
  EXPECT_EQ(run("-d job/ -f x"), 2);
  const std::string err = console_err();
  EXPECT_NE(err.find("file job/stderr cannot be created; reports go to standard error.\n"),
            std::string::npos);
  EXPECT_NE(err.find("file x cannot be opened.\nLogic error: file x cannot be opened.\n"),
            std::string::npos);
}

// A folder that does not exist holds no lock file: the job ends before it
// writes anything, naming the lock file.
TEST_F(ConsoleProgramTest, MissingJobFolderEndsAtItsLockFile) {
  EXPECT_EQ(run("-d /nonexistent/dir/ -f x"), 2);
  EXPECT_EQ(console_err(),
            "file /nonexistent/dir/job.lock cannot be opened.\n"
            "Logic error: file /nonexistent/dir/job.lock cannot be opened.\n\n");
}

// While a job holds the folder, a second job there is refused before it
// opens anything: the first job's listings stay as they are, and the refusal
// is on the second job's standard error with exit code 2. Once the lock is
// released, jobs run there again; a lock file left behind decides nothing.
TEST_F(ConsoleProgramTest, SecondJobInALockedFolderIsRefusedAndTouchesNothing) {
  for (const char* name : {"stderr", "check", "output"}) write_text_file(path(name), "first job\n");
  const int lock = open(path("job.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::string refusal =
      "The job folder is in use: another job holds the lock on file job.lock. Wait until that "
      "job ends, or give this job another folder with -d.\n";
  EXPECT_EQ(run("-f missing.dat"), 2);
  EXPECT_EQ(console_err(), refusal + "Logic error: " + refusal + "\n");
  for (const char* name : {"stderr", "check", "output"})
    EXPECT_EQ(read_text_file(path(name)), "first job\n") << name;
  // Another prefix is another job folder.
  EXPECT_EQ(run("-d other_ -f missing.dat"), 2);
  EXPECT_EQ(console_err(), "Logic error: file missing.dat cannot be opened.\n");
  close(lock);
  EXPECT_EQ(run("-f missing.dat"), 2);
  EXPECT_EQ(console_err(), "Logic error: file missing.dat cannot be opened.\n");
  EXPECT_NE(read_text_file(path("stderr")).find("file missing.dat cannot be opened."),
            std::string::npos);
}

// The bundled example gets as far as this build reads: blocks 0 to 14 are
// read and echoed, and the job ends naming the first step that is missing.
// The card form of the bundled example reads every block, writes its
// converted JSON and runs its pre-processing and matrix phases.
TEST_F(ConsoleProgramTest, BundledCardExampleRunsItsPhases) {
  const std::string example = read_text_file(QVX_SOURCE_DIR "/examples/minimal/input.dat");
  ASSERT_FALSE(example.empty());
  write_text_file(path("input.dat"), example);
  write_text_file(path("pre_geom"), read_text_file(QVX_SOURCE_DIR "/examples/minimal/pre_geom"));
  EXPECT_EQ(run("-f input.dat"), 0) << console_err();
  EXPECT_EQ(console_err(), "");
  const std::string check = read_text_file(path("check"));
  EXPECT_EQ(check.rfind("* File input.dat start. *\n* RLS_NO *\nR2025.11\n", 0), 0u);
  EXPECT_NE(check.find("**** Number of parallel threads: 1 ****\n"), std::string::npos);
  EXPECT_NE(check.find("* POINTS_IN_1D * POINT_IN_TRIANGLE * MAT_POINTS * \n3 7 1\n"),
            std::string::npos);
  EXPECT_NE(check.find("* INITIAL_STEP * LAST_STEP * STEP_INTERVAL * TIME_DIFF * "
                       "RESTART_FILE_OPTION * ALL_STEP_OUTPUT * CONT *\n1 1 1 0 0 0 0\n"),
            std::string::npos);
  EXPECT_NE(check.find("*COORDINATE * NO_COORDINATES *\nCOORD 0\n"), std::string::npos);
  EXPECT_NE(check.find("*******  Make_system_matrices is completed ********"), std::string::npos);
  EXPECT_NE(read_text_file(path("input.json")).find("\"16_Material_Properties\""),
            std::string::npos);
}

// An input named as one of the files the job writes is refused before
// anything is opened for writing: the user's file stays as it was.
TEST_F(ConsoleProgramTest, InputNamedAsAFileOfTheJobIsRefusedAndKept) {
  const std::string example = read_text_file(QVX_SOURCE_DIR "/examples/minimal/input.dat");
  for (const char* name : {"output", "check", "stderr", "mesh_data", "./output", "output.json",
                           "mesh_info.json", "convergence_history.json", "job.lock",
                           "solutions.part", "magnetic.h5", "post.xmf", "post_geom.xmf"}) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name).substr(std::string(name).rfind('/') + 1);
    write_text_file(path(file), example);
    EXPECT_EQ(run(std::string("-f ") + name), 1);
    EXPECT_EQ(read_text_file(path(file)), example);
    EXPECT_NE(console_err().find("Invalid argument error: The control input " + std::string(name) +
                                 " is the job's own file"),
              std::string::npos)
        << console_err();
  }
}

// Every file that the bundled jobs write (listings, work files, JSON
// documents, HDF5 and Gmsh results, the converted mesh, the lock) is refused
// as a control input and kept: the list of the job's files cannot fall
// behind what the writers write.
TEST_F(ConsoleProgramTest, EveryFileOfABundledJobIsRefusedAsControlInput) {
  for (const char* example : {"busbar", "gmsh-busbar", "fft-solenoid", "switch-on"}) {
    SCOPED_TRACE(example);
    const std::string from = std::string(QVX_SOURCE_DIR "/examples/") + example;
    const std::string job = path(example) + "/";
    std::filesystem::copy(from, job);
    std::set<std::string> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(job))
      inputs.insert(entry.path().filename().string());
    EXPECT_EQ(run("-d " + job + " -f job.json"), 0) << console_err();
    std::set<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(job))
      if (inputs.count(entry.path().filename().string()) == 0)
        written.insert(entry.path().filename().string());
    EXPECT_GT(written.size(), 10u);
    EXPECT_EQ(written.count("job.lock"), 1u);
    for (const std::string& name : written) {
      const std::string before = read_text_file(job + name);
      EXPECT_EQ(run("-d " + job + " -f " + name), 1) << name;
      EXPECT_EQ(console_err().rfind("The control input " + name + " is the job's own file", 0), 0u)
          << console_err();
      EXPECT_EQ(read_text_file(job + name), before) << name;
    }
  }
}

// A disk that fills while the result files are written ends the job with a
// runtime error naming the file, never with a crash or a normal end over a
// cut file.
TEST_F(ConsoleProgramTest, FullDiskWhileResultsAreWrittenEndsWithExitCode3) {
  const struct {
    const char* format;
    const char* message;
  } cases[] = {
      {"HDF5",
       "HDF5 write error in file boundary_surface.h5: cannot close file "
       "boundary_surface.h5: File too large"},
      {"NATIVE", "write error in file boundary_surface"},
  };
  const std::string example = read_text_file(QVX_SOURCE_DIR "/examples/busbar/job.json");
  write_text_file(path("pre_geom"), read_text_file(QVX_SOURCE_DIR "/examples/busbar/pre_geom"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string input = example;
    const size_t at = input.find("\"POST_DATA_FILE\": \"HDF5\"");
    ASSERT_NE(at, std::string::npos);
    input.replace(at, 24, std::string("\"POST_DATA_FILE\": \"") + c.format + "\"");
    write_text_file(path("job.json"), input);
    EXPECT_EQ(run_on_full_disk("-f job.json", 8), 3);
    EXPECT_EQ(console_err(), std::string("Runtime error: ") + c.message + "\n");
    EXPECT_EQ(read_text_file(path("stderr")),
              std::string(c.message) + "\nRuntime error: " + c.message + "\n");
    EXPECT_NE(read_text_file(path("check")).find(c.message), std::string::npos);
  }
}

// Post-processing alone on a disk too small for its listing: "output" cut
// short is no normal end.
TEST_F(ConsoleProgramTest, FullDiskUnderTheListingEndsWithExitCode3) {
  write_text_file(path("pre_geom"),
                  read_text_file(QVX_SOURCE_DIR "/examples/dc-conductor/pre_geom"));
  std::string input = read_text_file(QVX_SOURCE_DIR "/examples/dc-conductor/job.json");
  write_text_file(path("job.json"), input);
  ASSERT_EQ(run("-f job.json > console"), 0) << console_err();
  const std::string phases = "\"PRE_PROCESSING\": 1, \"MAKE_SYSTEM_MATRICES\": 1,";
  const size_t at = input.find(phases);
  ASSERT_NE(at, std::string::npos);
  input.replace(at, phases.size(), "\"PRE_PROCESSING\": 0, \"MAKE_SYSTEM_MATRICES\": 0,");
  const size_t solve = input.find("\"SOLVE_EQUATION\": 1");
  ASSERT_NE(solve, std::string::npos);
  input.replace(solve, 19, "\"SOLVE_EQUATION\": 0");
  write_text_file(path("job.json"), input);
  EXPECT_EQ(run_on_full_disk("-f job.json", 4), 3);
  EXPECT_EQ(console_err(), "Runtime error: write error in file output\n");
  EXPECT_EQ(read_text_file(path("stderr")),
            "write error in file output\nRuntime error: write error in file output\n");
}

// The converted document of a card input "job" is "job.json": it replaces an
// earlier conversion, never a JSON input of the user's own.
TEST_F(ConsoleProgramTest, ConvertedDocumentNeverReplacesTheUsersJson) {
  const std::string example = read_text_file(QVX_SOURCE_DIR "/examples/minimal/input.dat");
  write_text_file(path("job"), example);
  const std::string own = R"({"0_Release_Number": {"RLS_NO": "R2025.11"}})";
  write_text_file(path("job.json"), own);
  EXPECT_EQ(run("-f job"), 1);
  EXPECT_EQ(read_text_file(path("job.json")), own);
  EXPECT_NE(console_err().find("The converted document job.json of the control input job"),
            std::string::npos);
  // An earlier conversion may be replaced: the job reads on.
  write_text_file(
      path("job.json"),
      R"({"metaData": {"comments": "This file is converted from the Velquorant input data."}})");
  EXPECT_EQ(run("-f job"), 2);
}

// A folder is no control input: it cannot be opened, in either form.
TEST_F(ConsoleProgramTest, FolderAsInputCannotBeOpened) {
  for (const char* name : {"in.dat", "in.json"}) {
    ASSERT_EQ(std::system(("mkdir -p '" + path(name) + "'").c_str()), 0);
    EXPECT_EQ(run(std::string("-f ") + name), 2) << name;
    EXPECT_EQ(console_err(), "Logic error: file " + std::string(name) + " cannot be opened.\n");
  }
}

// The JSON form of the example binds its two materials to the two cubes,
// defines the mesh, computes the element matrices, runs the matrix, solve
// and post-processing phases and ends normally.
TEST_F(ConsoleProgramTest, BundledJsonExampleRunsThroughPostProcessing) {
  write_text_file(path("pre_geom"),
                  read_text_file(std::string(QVX_SOURCE_DIR "/examples/minimal/pre_geom")));
  // The example keeps its post-processing switched off; switched on, the
  // stored step is read back and listed.
  std::string input = read_text_file(std::string(QVX_SOURCE_DIR "/examples/minimal/input.json"));
  const size_t at = input.find("\"POST_PROCESSING\": 0");
  ASSERT_NE(at, std::string::npos);
  input.replace(at, 20, "\"POST_PROCESSING\": 1");
  write_text_file(path("input.json"), input);
  EXPECT_EQ(run("-f input.json"), 0);
  EXPECT_EQ(console_err(), "");
  const std::string check = read_text_file(path("check"));
  EXPECT_NE(check.find("end of input_mesh_data\n"), std::string::npos);
  EXPECT_NE(check.find("end of define_mesh\n"), std::string::npos);
  EXPECT_NE(check.find("end of calculate_element_matrices\n"), std::string::npos);
  // The matrix phase ran: its report and its work file.
  const std::string output = read_text_file(path("output"));
  EXPECT_NE(output.find("*****************  System matrix    *****************"),
            std::string::npos);
  EXPECT_FALSE(read_text_file(path("system_matrices")).empty());
  // The solve phase ran its one static step and wrote its record.
  EXPECT_NE(output.find("----- Time step     1  Time   1.00000e+00 ------- \n"), std::string::npos);
  EXPECT_NE(output.find("**** Total number of ICCG interations:"), std::string::npos);
  EXPECT_FALSE(read_text_file(path("solutions")).empty());
  EXPECT_FALSE(read_text_file(path("convergence_history.json")).empty());
  // The post-processing read the stored step back and listed it.
  EXPECT_NE(
      output.find("*                            Step No.     1    Time   1.0000000000e+00 sec"),
      std::string::npos);
}

// The bundled busbar job in the test's folder, PARALLEL_NO set when
// parallel_no is not empty.
static void write_busbar_job(const std::string& folder, const std::string& parallel_no) {
  const std::string from = QVX_SOURCE_DIR "/examples/busbar/";
  std::filesystem::copy_file(from + "pre_geom", folder + "pre_geom");
  std::string job = read_text_file(from + "job.json");
  if (!parallel_no.empty()) {
    const size_t at = job.find('{');
    job.insert(at + 1, "\n  \"4_Shape_Function_Order_Added_Features\": {\"PARALLEL_NO\": " +
                           parallel_no + "},");
  }
  write_text_file(folder + "job.json", job);
}

// A job runs on PARALLEL_NO threads when its input sets it, else on
// OMP_NUM_THREADS threads; either way at most the processors. The console
// and "check" say how many.
TEST_F(ConsoleProgramTest, ThreadCountFollowsParallelNoElseOmpNumThreads) {
  const int32_t processors = omp_get_num_procs();
  const struct {
    const char* parallel_no;
    const char* env;
    int32_t threads;
  } cases[] = {
      {"", "", 1},
      // Beyond the processors, and far beyond what the runtime could start.
      {"", "OMP_NUM_THREADS=100000", processors},
      {"2", "OMP_NUM_THREADS=3", std::min(2, processors)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("PARALLEL_NO ") + c.parallel_no + ", " + c.env);
    std::filesystem::remove_all(path("job"));
    std::filesystem::create_directories(path("job"));
    write_busbar_job(path("job/"), c.parallel_no);
    EXPECT_EQ(run_with(c.env, "-d job/ -f job.json > console"), 0) << console_err();
    const std::string threads = std::to_string(c.threads);
    EXPECT_NE(read_text_file(path("console")).find("\nThreads: " + threads + "\n"),
              std::string::npos)
        << read_text_file(path("console"));
    EXPECT_NE(read_text_file(path("job/check"))
                  .find("**** Number of parallel threads: " + threads + " ****\n"),
              std::string::npos);
  }
}

// Standard output shows each phase as it starts and as it ends, with its
// wall time and peak memory; the listings and "stderr" hold none of it.
TEST_F(ConsoleProgramTest, ConsoleShowsThePhasesAndTheListingsDoNot) {
  write_busbar_job(folder(), "");
  EXPECT_EQ(run("-f job.json > console"), 0) << console_err();
  const std::string console = read_text_file(path("console"));
  size_t at = 0;
  for (const char* phase : {"Control input", "Pre-processing", "Make system matrices",
                            "Solve equation", "Post-processing"}) {
    SCOPED_TRACE(phase);
    const size_t started = console.find(std::string(phase) + " started\n", at);
    ASSERT_NE(started, std::string::npos) << console;
    const size_t ended = console.find(std::string(phase) + " ended: wall ", started);
    ASSERT_NE(ended, std::string::npos) << console;
    double wall = -1.0, memory = -1.0;
    const std::string line = console.substr(ended + std::string(phase).size());
    ASSERT_EQ(std::sscanf(line.c_str(), " ended: wall %lf s, peak memory %lf MB", &wall, &memory),
              2)
        << line;
    EXPECT_GE(wall, 0.0);
    EXPECT_GT(memory, 0.0);
    at = ended;
  }
  EXPECT_EQ(console_err(), "");
  EXPECT_EQ(read_text_file(path("stderr")), "");
  for (const char* name : {"check", "output"}) {
    const std::string listing = read_text_file(path(name));
    EXPECT_FALSE(listing.empty()) << name;
    for (const char* progress : {" started\n", " ended: wall ", "Threads: "})
      EXPECT_EQ(listing.find(progress), std::string::npos) << name << ": " << progress;
  }
}

TEST_F(ConsoleProgramTest, JsonInputThatDoesNotParseIsAnInvalidArgument) {
  write_text_file(path("job.json"), "{");
  EXPECT_EQ(run("-f job.json"), 1);
  EXPECT_EQ(console_err().rfind("Invalid argument error: ERROR: Failed to parse JSON: ", 0), 0u);
  EXPECT_NE(read_text_file(path("stderr")).find("ERROR: Failed to parse JSON: "),
            std::string::npos);
}

}  // namespace
