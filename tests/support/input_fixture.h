// Test support for control-input readers: a job folder with the reader's
// state reset around each test, card files and the text of a failure.
#pragma once

#include <stdexcept>
#include <string>

#include "io/files.h"
#include "support/job_fixture.h"

class ControlInputTest : public JobFolderTest {
 protected:
  // Reader state reset, card echo pointed at "check".
  void SetUp() override;
  void TearDown() override;

  // Writes text to the job folder as name and returns its card-file record,
  // open for reading; the fixture deletes it.
  _BLOCKED_FILE* card_file(const std::string& name, const std::string& text);

  // The what() of the exception of kind E that call throws; "no failure"
  // when it returns.
  template <typename E, typename F>
  static std::string failure_of(F call) {
    try {
      call();
    } catch (const E& e) {
      return e.what();
    }
    return "no failure";
  }

 private:
  _BLOCKED_FILE* card_file_ = nullptr;
};
