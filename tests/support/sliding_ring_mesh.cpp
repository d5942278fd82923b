// Test support: the ring meshes of the sliding-interface tests.
#include "support/sliding_ring_mesh.h"

#include <cmath>
#include <sstream>
#include <utility>

// Writes a ring of hexahedra as GRID and CONC text from a SLIDING_RING description. The caller
// fills the description first, through sliding_ring or by way of sliding_ring_sector_mesh, and
// sliding_ring_mesh then writes nodes and elements, both numbered by sliding_ring_node so that
// they agree. The material function has to be set before the mesh is written, since sliding_ring
// leaves it empty and calling an empty std::function throws.
static int32_t node_rows_round(const SLIDING_RING& ring) {
  return ring.closed ? ring.cells : ring.cells + 1;
}

SLIDING_RING sliding_ring(const std::vector<double>& radii, int32_t cells, bool closed,
                          double sector, double height, int32_t layers) {
  SLIDING_RING ring;
  ring.radii = radii;
  ring.cells = cells;
  ring.closed = closed;
  ring.sector = sector;
  ring.height = height;
  ring.layers = layers;
  return ring;
}

int32_t sliding_ring_node(const SLIDING_RING& ring, int32_t i, int32_t j, int32_t k) {
  const int32_t na = node_rows_round(ring), nrad = static_cast<int32_t>(ring.radii.size());
  // The modulo acts on a closed ring: 12 cells have 12 node rows, so j = 12 comes back to row 0
  // and the last cells join the first. An open ring of 12 cells has 13 rows, and j = 12 stays as
  // it is.
  return (k * na + j % na) * nrad + i + 1;
}

std::string sliding_ring_mesh(const SLIDING_RING& ring) {
  const int32_t nr = static_cast<int32_t>(ring.radii.size()) - 1, na = node_rows_round(ring);
  std::ostringstream out;
  out.precision(17);
  out << "GRID\n";
  for (int32_t k = 0; k <= ring.layers; ++k)
    for (int32_t j = 0; j < na; ++j)
      for (int32_t i = 0; i <= nr; ++i) {
        const double a = ring.sector * j / ring.cells, r = ring.radii[static_cast<size_t>(i)];
        out << sliding_ring_node(ring, i, j, k) << " " << r * std::cos(a) << " "
            << r * std::sin(a) << " " << ring.height * k / ring.layers << "\n";
      }
  out << "-1\nCONC\n";
  int32_t e = 0;
  for (int32_t k = 0; k < ring.layers; ++k)
    for (int32_t j = 0; j < ring.cells; ++j)
      for (int32_t i = 0; i < nr; ++i) {
        out << ++e << " 308 " << ring.material(i, j, k);
        for (int32_t dk = 0; dk <= 1; ++dk)
          for (const auto& [di, dj] : {std::pair{0, 0}, {1, 0}, {1, 1}, {0, 1}})
            out << " " << sliding_ring_node(ring, i + di, j + dj, k + dk);
        out << "\n";
      }
  for (int32_t k = 0; ring.cross_line >= 0 && k < ring.layers; ++k)
    out << ++e << " 102 9 " << sliding_ring_node(ring, ring.cross_line, 0, k) << " "
        << sliding_ring_node(ring, ring.cross_line, 0, k + 1) << "\n";
  for (const RING_EXTRA_ELEMENT& x : ring.extra) {
    out << ++e << " " << x.type << " " << x.material;
    for (int32_t n : x.nodes) out << " " << n;
    out << "\n";
  }
  out << "-1\n";
  return out.str();
}

std::string sliding_ring_sector_mesh(const std::vector<double>& radii,
                                     const std::vector<int32_t>& rings, int32_t cells,
                                     double sector, double height, int32_t layers, bool line) {
  SLIDING_RING ring = sliding_ring(radii, cells, false, sector, height, layers);
  // The reference to rings is good for the call below, which uses it before this function returns;
  // a ring handed out to the caller would need a copy.
  ring.material = [&rings](int32_t i, int32_t, int32_t) { return rings[static_cast<size_t>(i)]; };
  ring.cross_line = line ? static_cast<int32_t>(radii.size()) - 1 : -1;
  return sliding_ring_mesh(ring);
}
