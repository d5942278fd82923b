// Test support for the analysis drivers: a job folder with its work files,
// solver settings, an empty mesh whose unknown lists say the system has two
// unknowns, the pattern of a full 2 x 2 system in "system_matrices", and
// the records of "solutions" read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/driver_services.h"
#include "support/job_fixture.h"

struct _BLOCKED_FILE;

// One record of "solutions" of a run with two unknowns (pairs in AC runs).
struct DriverRecord {
  int32_t step;
  double time;
  double x[4];
};

class DriverTest : public JobFolderTest {
 public:
  // The values of a symmetric 2 x 2 matrix in profile order ((0,0); (1,0),
  // (1,1)), written from the start of an open file.
  static void write_profile_values(_BLOCKED_FILE* file, const double m[2][2]);
  // The 2 x 2 pattern "system_matrices" starts with.
  static void write_pattern(_BLOCKED_FILE* file);

 protected:
  void SetUp() override;
  void TearDown() override;

  // The records of "solutions" after its unknown-link block and header;
  // values_per_record is 2, or 4 in AC runs.
  std::vector<DriverRecord> records(int32_t values_per_record = 2);

  // Runs solve_equation and the run sequence's end of an unconverged solve;
  // returns the exit code the console program would end with (0 when both
  // return) and the failure message in message.
  static int32_t exit_code_of_solve(std::string* message);

  // The matrix operations as the test installs them; restored afterwards.
  _DRIVER_MATRIX_OPERATIONS saved_operations_{};
};
