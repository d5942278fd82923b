// Whole jobs run by the console program, and their flux-loop tables.
#include "support/batch_job.h"

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

int32_t run_batch_job(const std::string& folder) {
  const char* program = std::getenv("QVX_BATCH");
  if (program == nullptr) return -1;
  const std::string command =
      "cd '" + folder + "' && '" + program + "' -f job.json > console 2> console_err";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<double> flux_loop_table(const std::string& output, int32_t step) {
  std::vector<double> values;
  size_t at = output.find("flux (Wb)");
  for (int32_t n = 0; n < step && at != std::string::npos; ++n)
    at = output.find("flux (Wb)", at + 1);
  if (at == std::string::npos) return values;
  std::istringstream rows(output.substr(output.find('\n', at) + 1));
  std::string line;
  int32_t number = 0;
  double value = 0.0;
  while (std::getline(rows, line)) {
    std::istringstream row(line);
    if (!(row >> number >> value)) break;
    values.push_back(value);
  }
  return values;
}
