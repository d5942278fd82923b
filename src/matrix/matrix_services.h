// What the matrix subsystem asks of the materials, the analysis drivers and
// the circuit and network owners. Until an owner is built its part is a
// stand-in (controller/missing_subsystems.cpp); a test may install its own
// material answers.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

struct _MATRIX_MATERIAL_QUERIES {
  // The linear reluctivity tensor (row-major 3x3, m/H) of the element.
  void (*reluctivity)(const _V_ELEMENT* element, double nu[9]);
  // The conductivity tensor (row-major 3x3, S/m) of the element.
  void (*conductivity)(const _V_ELEMENT* element, double sigma[9]);
};
extern _MATRIX_MATERIAL_QUERIES matrix_material_queries;
_MATRIX_MATERIAL_QUERIES material_subsystem_matrix_queries();

// True when the job has a CIRCUIT or a NETWORK block.
bool circuit_or_network_present();

// Layer-shift rate of a conducting element in a steady-current analysis;
// its sign selects the up-wind or down-wind links.
double element_layer_shift_rate(const _V_ELEMENT* element);
