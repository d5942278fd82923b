/*
 * Feeds command lines to scan_job_options and compares the global settings it leaves behind,
 * including lines it must refuse.
 */
#include "controller/run_settings.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct ScanResult {
  int32_t batch;
  int32_t monitor;
  std::string directory;
  std::string input;
};

// The settings are global, so each scan starts with a reset. The result holds its own copies of
// the strings and stays valid when the next call replaces storage.
ScanResult scan(std::vector<std::string> args) {
  reset_run_settings();
  static std::vector<std::string> storage;  // work_directory points into it
  storage = std::move(args);
  std::vector<char*> argv;
  for (std::string& a : storage) argv.push_back(a.data());
  scan_job_options(static_cast<int>(argv.size()), argv.data());
  return {batch_mode, monitor_enabled, work_directory, input_file_name};
}

// The first letter decides the option, so -dir acts as -d. An -a takes the next word as its value,
// even -b, which leaves batch at 0; a lone -d is accepted, unlike a lone -f.
TEST(OptionScan, TableOfCommandLines) {
  struct Case {
    std::vector<std::string> args;
    ScanResult expected;
  } cases[] = {
      {{"prog"}, {0, 0, "", ""}},
      {{"prog", "-f", "a.json", "-f", "b.json"}, {0, 0, "", "b.json"}},
      {{"prog", "-d", "run1"}, {0, 0, "run1", ""}},
      {{"prog", "-dir", "out/", "-force", "in"}, {0, 0, "out/", "in"}},
      {{"prog", "-a", "-b"}, {0, 0, "", ""}},
      {{"prog", "-f", "-b"}, {0, 0, "", "-b"}},
      {{"prog", "-x", "bare", "-m", "-b"}, {1, 1, "", ""}},
      {{"prog", "-d"}, {0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    const ScanResult r = scan(c.args);
    EXPECT_EQ(r.batch, c.expected.batch) << c.args.size();
    EXPECT_EQ(r.monitor, c.expected.monitor);
    EXPECT_EQ(r.directory, c.expected.directory);
    EXPECT_EQ(r.input, c.expected.input);
  }
  reset_run_settings();
}

TEST(OptionScan, ValueOptionWithoutValueIsRefused) {
  EXPECT_THROW(scan({"prog", "-f"}), std::invalid_argument);
  EXPECT_THROW(scan({"prog", "-d", "x/", "-a"}), std::invalid_argument);
  reset_run_settings();
}

}  // namespace
