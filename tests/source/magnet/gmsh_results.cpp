// Test support of the magnet jobs: readers of the Gmsh result files.
#include "gmsh_results.h"

#include <sstream>

namespace {

// Tokens of the Gmsh section after heading.
std::istringstream section(const std::string& text, const std::string& heading) {
  const size_t at = text.find(heading);
  return std::istringstream(at == std::string::npos ? "" : text.substr(at + heading.size()));
}

}  // namespace

// Centres of the volume cells of a Gmsh 4.1 mesh by element tag.
std::map<int32_t, Cell> cells_of(const std::string& mesh) {
  std::map<int32_t, Vec> nodes;
  std::istringstream in = section(mesh, "$Nodes\n");
  int64_t blocks = 0, count = 0, low = 0, high = 0;
  in >> blocks >> count >> low >> high;
  for (int64_t b = 0; b < blocks; ++b) {
    int32_t dim = 0, entity = 0, parametric = 0;
    int64_t n = 0;
    in >> dim >> entity >> parametric >> n;
    std::vector<int32_t> tags(static_cast<size_t>(n));
    for (auto& t : tags) in >> t;
    for (int32_t t : tags) in >> nodes[t].x >> nodes[t].y >> nodes[t].z;
  }
  std::map<int32_t, Cell> cells;
  std::istringstream el = section(mesh, "$Elements\n");
  el >> blocks >> count >> low >> high;
  for (int64_t b = 0; b < blocks; ++b) {
    int32_t dim = 0, entity = 0, type = 0;
    int64_t n = 0;
    el >> dim >> entity >> type >> n;
    const int32_t per = type == 2 ? 3 : type == 4 ? 4 : type == 15 ? 1 : type == 1 ? 2 : 0;
    for (int64_t e = 0; e < n; ++e) {
      int32_t tag = 0;
      Vec c{0, 0, 0};
      el >> tag;
      for (int32_t k = 0; k < per; ++k) {
        int32_t v = 0;
        el >> v;
        c.x += nodes[v].x / per, c.y += nodes[v].y / per, c.z += nodes[v].z / per;
      }
      if (dim == 3) cells[tag] = {c, entity};
    }
  }
  return cells;
}

// The element rows of the flux-density record of "magnetic" (Gmsh).
std::map<int32_t, Vec> element_flux_density(const std::string& record) {
  return element_vectors(record, "BMAG-elemental-vector");
}

std::map<int32_t, Vec> element_vectors(const std::string& record, const std::string& name) {
  std::istringstream rows = section(record, "\"" + name + "\"");
  std::string line;
  for (int32_t k = 0; k < 6; ++k) std::getline(rows, line);  // time, integer tags
  int64_t n = 0;
  rows >> n;
  std::map<int32_t, Vec> B;
  for (int64_t r = 0; r < n; ++r) {
    int32_t tag = 0;
    Vec b{};
    rows >> tag >> b.x >> b.y >> b.z;
    B[tag] = b;
  }
  return B;
}

// The values of the last magnetic-energy table: its region rows, then the
// total.
std::vector<double> energy_rows(const std::string& output) {
  std::vector<double> rows;
  const size_t at = output.rfind("MAT No.       energy (J)");
  if (at == std::string::npos) return rows;
  std::istringstream in(output.substr(at));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string name;
    double v = 0;
    if (!(row >> name >> v)) break;
    rows.push_back(v);
    if (name == "Total") break;
  }
  return rows;
}
