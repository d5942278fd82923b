// Whole jobs run by the console program, and their flux-loop tables.
#include "support/batch_job.h"

#include <sys/wait.h>

#include <json/json.h>

#include <cstdlib>
#include <sstream>

// The command goes through the shell, so the single quotes keep paths with spaces whole, and
// neither path may itself hold a single quote. A relative QVX_BATCH is resolved after the cd, thus
// from folder. When the cd fails, the program is skipped and the shell's own failure code comes
// back.
int32_t run_batch_job(const std::string& folder) {
  const char* program = std::getenv("QVX_BATCH");
  if (program == nullptr) return -1;
  const std::string command =
      "cd '" + folder + "' && '" + program + "' -f job.json > console 2> console_err";
  const int status = std::system(command.c_str());
  // std::system gives a wait status, not the exit code, so it has to be unpacked before a caller
  // can compare it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<double> flux_loop_table(const std::string& output, int32_t step) {
  std::vector<double> values;
  size_t at = output.find("flux (Wb)");
  // Each pass moves to the next title: step 0 keeps the first one found, step 2 looks on twice.
  // With fewer tables than that the result is empty.
  for (int32_t n = 0; n < step && at != std::string::npos; ++n)
    at = output.find("flux (Wb)", at + 1);
  if (at == std::string::npos) return values;
  std::istringstream rows(output.substr(output.find('\n', at) + 1));
  std::string line;
  int32_t number = 0;
  double value = 0.0;
  while (std::getline(rows, line)) {
    std::istringstream row(line);
    // The table has no end mark; the first line that is not an integer and a number, such as a
    // blank one, ends it.
    if (!(row >> number >> value)) break;
    values.push_back(value);
  }
  return values;
}

std::vector<double> values_after(const std::string& text, const std::string& marker,
                                 int32_t skip_lines) {
  std::vector<double> values;
  size_t at = 0;
  while ((at = text.find(marker, at)) != std::string::npos) {
    size_t line = at;
    // Passes skip_lines + 1 line ends, the first being that of the marker's own line: 0 reads the
    // line directly below, 2 the third one below.
    for (int32_t i = 0; i <= skip_lines && line != std::string::npos; ++i)
      line = text.find('\n', line + 1);
    at += marker.size();
    if (line == std::string::npos) break;
    // On a last line without a line end the length comes out huge, and substr cuts it at the end
    // of the text.
    std::istringstream row(text.substr(line + 1, text.find('\n', line + 1) - line - 1));
    std::string first;
    double value = 0.0;
    // A line whose second field is no number adds nothing, so the result can be shorter than the
    // number of markers.
    if (row >> first >> value) values.push_back(value);
  }
  return values;
}

// The "Total" row of every magnetic-energy table, in step order.
std::vector<double> total_energies(const std::string& output) {
  const std::string heading = "*** Total magnetic energy in regions";
  std::vector<double> values;
  for (size_t at = output.find(heading); at != std::string::npos;
       at = output.find(heading, at + heading.size())) {
    std::istringstream rows(output.substr(at + heading.size()));
    std::string line;
    // The scan has no other stop than a "Total" row with a number, so every heading needs one of
    // its own.
    while (std::getline(rows, line)) {
      std::istringstream row(line);
      std::string first;
      double value = 0.0;
      if (row >> first >> value && first == "Total") {
        values.push_back(value);
        break;
      }
    }
  }
  return values;
}

std::vector<std::vector<double>> region_force_rows(const std::string& output) {
  std::vector<std::vector<double>> rows;
  const size_t table = output.find("*** Nodal force and torque of force regions");
  if (table == std::string::npos) return rows;
  std::istringstream text(output.substr(table));
  std::string line;
  std::getline(text, line), std::getline(text, line);  // title, column heads
  while (std::getline(text, line)) {
    std::istringstream row(line);
    int32_t region = 0;
    std::vector<double> values;
    double v;
    // Only the first table is read, and its regions must count up from 1: after two rows only a
    // line starting with 3 goes on, and anything else ends the table.
    if (!(row >> region) || region != static_cast<int32_t>(rows.size()) + 1) break;
    while (row >> v) values.push_back(v);
    rows.push_back(values);
  }
  return rows;
}

std::vector<double> output_json_totals(const std::string& document, const char* list,
                                       const char* rows, const char* key) {
  Json::Value root;
  std::vector<double> values;
  if (!Json::Reader().parse(document, root)) return values;
  // A missing list or key reads as a null value, over which the loops run zero times, so it gives
  // an empty result rather than an error.
  for (const Json::Value& row : root["postData"][list][rows])
    if ((row["propertyNum"].isString() && row["propertyNum"].asString() == "total") ||
        (row["propertyNum"].isInt() && row["propertyNum"].asInt() == 0))
      for (const Json::Value& v : row[key]) values.push_back(v.asDouble());
  return values;
}

std::vector<std::map<int32_t, std::vector<double>>> force_tables(const std::string& output,
                                                                  const char* title) {
  std::vector<std::map<int32_t, std::vector<double>>> tables;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(title) == std::string::npos) continue;
    // Drops the column heads, which would otherwise be taken for the first row.
    std::getline(in, line);
    tables.emplace_back();
    while (std::getline(in, line)) {
      std::istringstream row(line);
      std::string first;
      // Starts as six zeros, so a short row keeps 0 for the components it lacks.
      std::vector<double> v(6);
      if (!(row >> first) || first == "Total") break;
      for (double& x : v) row >> x;
      // The first field must start with an integer, or std::stoi throws. A material listed twice
      // in one table keeps its last row.
      tables.back()[std::stoi(first)] = v;
    }
  }
  return tables;
}
