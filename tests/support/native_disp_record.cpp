// Test support: the steps of native "disp" and nodal-force post files.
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

std::vector<FORCE_RECORD> native_force_records(const std::string& text) {
  std::vector<FORCE_RECORD> records;
  std::istringstream in(text);
  std::string line;
  bool rows = false;
  while (std::getline(in, line)) {
    if (line.rfind("STRE", 0) == 0) {
      records.emplace_back();
      rows = true;
      continue;
    }
    std::istringstream row(line);
    int32_t id = 0;
    double f[4];
    if (rows && (row >> id >> f[0] >> f[1] >> f[2] >> f[3]))
      records.back()[id] = {f[0], f[1], f[2]};
    else
      rows = false;
  }
  return records;
}
