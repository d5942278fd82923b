// Structured hexahedral "O-grid" meshes of a quarter cylinder about the z
// axis (x >= 0, y >= 0) whose node rings follow circles: a square core
// [0, core]^2, node rings blended from the core's edge to the first circle,
// then circles of the given radii; node layers at the given heights. Round
// windings and rods are held by circles of nodes, so their faces are
// polygons whose error falls as h^2.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct OGRID {
  double core = 0.0;            // side of the square core
  int32_t core_cells = 1;       // cells along the core's side; a quarter circle has twice as many
  int32_t blend_cells = 1;      // cell rings between the core's edge and radii[0]
  std::vector<double> radii;    // node circles, increasing; radii[0] > core sqrt(2)
  std::vector<double> heights;  // node layers, increasing
  // Material of the cell whose centre is at radius r and height z.
  std::function<int32_t(double r, double z)> material;
};

// The faces of one material's ring cells (not the core's) toward any other
// material or the outside, as surface elements by side: rings inward and
// outward, layers downward and upward (id 0: none). Each face's nodes run so
// that (B - A) x (C - A) points into the material.
struct OGRID_FACES {
  int32_t material = 0;
  int32_t inner = 0, top = 0, outer = 0, bottom = 0;
};

// Node rings: ring 0 is the core's edge, the last is radii.back().
int32_t ogrid_ring_count(const OGRID& g);

// Node numbers (from 1): core node (i, j), 0 <= i, j <= core_cells, and ring
// node (q, t) in layer k; t runs from 0 on the x axis to 2 core_cells on the
// y axis, and ring 0 is the core's edge.
int32_t ogrid_core_node(const OGRID& g, int32_t i, int32_t j, int32_t k);
int32_t ogrid_ring_node(const OGRID& g, int32_t q, int32_t t, int32_t k);

// The native mesh text ("GRID" and "CONC"): the hexahedra (type 308) in
// layer order, then the surface elements (type 204) of faces.
std::string ogrid_mesh_text(const OGRID& g, const std::vector<OGRID_FACES>& faces = {});

// The closed loop of nodes round the core square of layer k, anticlockwise
// seen from +z, as a JSON array ("[1, 2, ..., 1]").
std::string ogrid_core_loop(const OGRID& g, int32_t k);
// The closed loop round the quarter disc of ring q in layer k: along the x
// axis, the ring's arc and back along the y axis.
std::string ogrid_ring_loop(const OGRID& g, int32_t q, int32_t k);

// Points from lo to hi (both included), each interval of breaks split into
// parts equal ones: the same mesh refined by parts.
std::vector<double> subdivided(const std::vector<double>& breaks, int32_t parts);

// The O-grid opened along the plane x = 0 into a race-track: every node moves
// by half_length along x, and the cells of the plane x = 0 are drawn out
// back to it in straight_cells steps, so rings become race-tracks of
// straight sides 2 half_length long joined by half circles (the quarter
// x, y >= 0 of it). The straight cells take the material at r = y; faces
// are written as for ogrid_mesh_text, on the straight cells too.
struct STADIUM {
  OGRID grid;
  double half_length = 0.0;
  int32_t straight_cells = 1;
};
std::string stadium_mesh_text(const STADIUM& s, const std::vector<OGRID_FACES>& faces = {});
// The closed loop round the core of layer k drawn out to x = 0,
// anticlockwise seen from +z.
std::string stadium_core_loop(const STADIUM& s, int32_t k);
