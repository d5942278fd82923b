// Test support: a fresh job folder with "stderr" and "check" open, so that
// code under test can report through the failure protocol.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Reads a whole file; empty when it does not exist.
std::string read_text_file(const std::string& path);
void write_text_file(const std::string& path, const std::string& text);

class JobFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder, ending with '/', also installed as work_directory.
  const std::string& folder() const { return folder_; }
  std::string path(const std::string& name) const { return folder_ + name; }
  // Contents of "check" / "stderr" so far (the streams are flushed first).
  std::string check_text() const;
  std::string stderr_text() const;

 private:
  std::string folder_;
};
