// Test support: the native mesh of one side of a sliding interface, rings
// of hexahedra about the z axis, so that a rotor's and a stator's mesh meet
// on a common radius.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// An element written after the rings: its type code (102 a line, 204 a
// quadrilateral face), its material and its nodes.
struct RING_EXTRA_ELEMENT {
  int32_t type;
  int32_t material;
  std::vector<int32_t> nodes;
};

struct SLIDING_RING {
  std::vector<double> radii;  // node rings; cells radii.size() - 1 across
  int32_t cells = 0;          // cells round
  bool closed = false;        // the cells close the whole turn (no last node row)
  double sector = 0;          // the angle the cells span (radians), with closed 2 pi
  double height = 0;          // z from 0 to height
  int32_t layers = 1;         // cell layers along z
  // The material of the cell i across, j around, k up.
  std::function<int32_t(int32_t i, int32_t j, int32_t k)> material;
  // The radius index of the sliding face's cross line at angle 0 (line
  // elements of material 9, one a layer); -1 for none.
  int32_t cross_line = -1;
  std::vector<RING_EXTRA_ELEMENT> extra;  // written after the cross line
};

// A ring of the given rings and cells, materials and cross line still to
// be set.
SLIDING_RING sliding_ring(const std::vector<double>& radii, int32_t cells, bool closed,
                          double sector, double height, int32_t layers = 1);

// The node number of node (i across, j around, k up) of the ring: the rows
// go i fastest, then j, then k, from 1.
int32_t sliding_ring_node(const SLIDING_RING& ring, int32_t i, int32_t j, int32_t k);

// The mesh as text in the native GRID / CONC form; cell (i, j, k) is the
// element k cells nr + j nr + i + 1 (nr cells across), then the cross line,
// then the extra elements.
std::string sliding_ring_mesh(const SLIDING_RING& ring);

// The mesh of a sector of rings, each cell of the material of its ring
// (rings[i] for the cells i across); with line the sliding face's cross
// line on the outer radius at angle 0.
std::string sliding_ring_sector_mesh(const std::vector<double>& radii,
                                     const std::vector<int32_t>& rings, int32_t cells,
                                     double sector, double height, int32_t layers, bool line);
