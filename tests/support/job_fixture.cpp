// A temporary job folder per test with the listings of the failure protocol.
#include "support/job_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/files.h"
#include "io/work_file_seal.h"
#include "solver/unconverged_solve.h"

// Gives each test its own folder under /tmp and points the program's global state at it: SetUp
// resets the settings, then opens error_stream and check_file there, and TearDown closes both,
// resets again and deletes the folder. check_text and stderr_text flush those streams before they
// read the files by name.
std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

void JobFolderTest::SetUp() {
  // mkdtemp overwrites the X's in place, so this must be a writable array.
  char pattern[] = "/tmp/qvx_test_XXXXXX";
  const char* made = mkdtemp(pattern);
  ASSERT_NE(made, nullptr);
  folder_ = std::string(made) + "/";
  reset_run_settings();
  clear_unconverged_solve();
  reset_work_file_lineage();
  work_directory = folder_.c_str();
  error_stream = std::fopen((folder_ + "stderr").c_str(), "w");
  check_file = delete_file(check_file);
  check_file = new_file("check", 0);
  open_file(check_file, "w");
}

void JobFolderTest::TearDown() {
  check_file = delete_file(check_file);
  // The process's own stderr must stay open if error_stream points at it.
  if (error_stream != nullptr && error_stream != stderr) std::fclose(error_stream);
  error_stream = nullptr;
  reset_run_settings();
  clear_unconverged_solve();
  reset_work_file_lineage();
  // The error_code overload reports a failed removal here instead of throwing out of TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string JobFolderTest::check_text() const {
  if (check_file != nullptr && check_file->stream != nullptr) std::fflush(check_file->stream);
  return read_text_file(folder_ + "check");
}

std::string JobFolderTest::stderr_text() const {
  if (error_stream != nullptr) std::fflush(error_stream);
  return read_text_file(folder_ + "stderr");
}
