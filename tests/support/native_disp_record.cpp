// Test support: the steps of a native "disp" post file.
#include "support/native_disp_record.h"

#include <sstream>

std::vector<std::map<int, std::vector<double>>> displacement_steps(const std::string& text) {
  std::vector<std::map<int, std::vector<double>>> steps;
  std::istringstream in(text);
  std::string line;
  bool rows = false;
  while (std::getline(in, line)) {
    if (line.rfind("DISP", 0) == 0) {
      steps.emplace_back();
      rows = true;
      continue;
    }
    std::istringstream row(line);
    int node = 0;
    std::vector<double> d(3, 0.0);
    if (!rows || !(row >> node >> d[0] >> d[1] >> d[2]) || node < 0) {
      rows = false;
      continue;
    }
    steps.back()[node] = d;
  }
  return steps;
}
