// Test support of the magnet jobs: the cells of a Gmsh 4.1 mesh, the
// element rows of the flux-density record of "magnetic" and the last
// magnetic-energy table of "output".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Vec {
  double x, y, z;
};

struct Cell {
  Vec centre;
  int32_t entity;  // the physical volume
};

// Centres of the volume cells of a Gmsh 4.1 mesh by element tag.
std::map<int32_t, Cell> cells_of(const std::string& mesh);

// The element rows of the flux-density record (Gmsh) by element tag; of
// the record named name ("MAGNET-elemental-vector").
std::map<int32_t, Vec> element_flux_density(const std::string& record);
std::map<int32_t, Vec> element_vectors(const std::string& record, const std::string& name);

// The values of the last magnetic-energy table: its region rows, then the
// total.
std::vector<double> energy_rows(const std::string& output);
