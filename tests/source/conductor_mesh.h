// An in-memory box grid of first-order hexahedra installed as the job's
// mesh (nodes, volume and input surface elements), for the conductor-source
// tests: material per cell, outer-boundary node flags, and quadrilateral
// surface elements on chosen grid faces in either orientation.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mesh/mesh_records.h"

class ConductorGrid {
 public:
  // nx x ny x nz cells of widths hx, hy, hz; material(i, j, k) is the index
  // into materials of cell (i, j, k). Installs the grid as the job's mesh;
  // the destructor restores the previous mesh globals.
  ConductorGrid(int32_t nx, int32_t ny, int32_t nz, double hx, double hy, double hz,
                const std::function<_MAT_PROPERTY*(int32_t, int32_t, int32_t)>& material);
  ~ConductorGrid();
  ConductorGrid(const ConductorGrid&) = delete;
  ConductorGrid& operator=(const ConductorGrid&) = delete;

  _NODE* node(int32_t i, int32_t j, int32_t k);
  _V_ELEMENT* element(int32_t i, int32_t j, int32_t k);

  // Quadrilateral with surface id on the grid face normal to axis (0 x,
  // 1 y, 2 z) at grid plane p, over cell (s, t) of the other two axes in
  // order; reversed turns its node order over. Call before install().
  void add_quad(int32_t axis, int32_t p, int32_t s, int32_t t, int32_t surface_id, bool reversed);
  // Publishes the surface elements (after the last add_quad).
  void install();

  int32_t nx, ny, nz;

 private:
  std::vector<_NODE> nodes_;
  std::vector<_V_ELEMENT> elements_;
  std::vector<_NODE*> element_nodes_;
  std::vector<_S_ELEMENT> quads_;
  std::vector<_NODE*> quad_nodes_;
  std::vector<std::vector<int32_t>> quad_specs_;
  _NODE* saved_nodes_;
  _V_ELEMENT* saved_elements_;
  _S_ELEMENT* saved_surfaces_;
  int32_t saved_counts_[4];
  _S_REGION* saved_regions_;
};
