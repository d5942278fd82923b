// Test support: the steps of native "disp" and nodal-force post files.
#include "support/native_disp_record.h"

#include <sstream>

namespace {

// Calls start() at each line that begins with tag, then row(line) for the
// lines after it until one returns false (the first line that is no row).
template <class START, class ROW>
void for_each_record(const std::string& text, const char* tag, START start, ROW row) {
  std::istringstream in(text);
  std::string line;
  bool rows = false;
  while (std::getline(in, line)) {
    if (line.rfind(tag, 0) == 0) {
      start();
      rows = true;
      continue;
    }
    if (rows) rows = row(line);
  }
}

}  // namespace

std::vector<std::map<int, std::vector<double>>> displacement_steps(const std::string& text) {
  std::vector<std::map<int, std::vector<double>>> steps;
  for_each_record(
      text, "DISP", [&steps] { steps.emplace_back(); },
      [&steps](const std::string& line) {
        std::istringstream row(line);
        int node = 0;
        std::vector<double> d(3, 0.0);
        if (!(row >> node >> d[0] >> d[1] >> d[2]) || node < 0) return false;
        steps.back()[node] = d;
        return true;
      });
  return steps;
}

std::vector<FORCE_RECORD> native_force_records(const std::string& text) {
  std::vector<FORCE_RECORD> records;
  for_each_record(
      text, "STRE", [&records] { records.emplace_back(); },
      [&records](const std::string& line) {
        std::istringstream row(line);
        int32_t id = 0;
        double f[4];
        if (!(row >> id >> f[0] >> f[1] >> f[2] >> f[3])) return false;
        records.back()[id] = {f[0], f[1], f[2]};
        return true;
      });
  return records;
}

std::vector<std::map<int32_t, double>> native_amplitude_records(const std::string& text) {
  std::vector<std::map<int32_t, double>> records;
  for_each_record(
      text, "STRE", [&records] { records.emplace_back(); },
      [&records](const std::string& line) {
        std::istringstream row(line);
        int32_t id = 0;
        double a = 0.0;
        if (!(row >> id >> a)) return false;
        records.back()[id] = a;
        return true;
      });
  return records;
}
