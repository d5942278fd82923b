// What the matrix subsystem asks of the materials, the analysis drivers and
// the circuit and network owners. Until an owner is built its part is a
// stand-in (controller/missing_subsystems.cpp); a test may install its own
// material answers.
#pragma once

#include <cstdint>

#include "mesh/mesh_records.h"

// Tensors are row-major 3x3 in global components, constant over the element.
struct _MATRIX_MATERIAL_QUERIES {
  // MAT_ID of the element's material (for messages).
  int32_t (*material_id)(const _V_ELEMENT* element);
  // True when the magnetic law is linear (kind 0); then nu receives the
  // inverse permeability (m/H) and nu_imag its imaginary part (zeros for a
  // real permeability).
  bool (*linear_reluctivity)(const _V_ELEMENT* element, double nu[9], double nu_imag[9]);
  // False when the material has no conductivity tensor; else sigma (S/m).
  bool (*conductivity)(const _V_ELEMENT* element, double sigma[9]);
  // False when the material has no permittivity tensor; else eps (F/m) and
  // its imaginary part.
  bool (*permittivity)(const _V_ELEMENT* element, double eps[9], double eps_imag[9]);
  // True for a deforming material (its curl-curl matrix is rebuilt per step).
  bool (*deforming)(const _V_ELEMENT* element);
};
extern _MATRIX_MATERIAL_QUERIES matrix_material_queries;
_MATRIX_MATERIAL_QUERIES material_subsystem_matrix_queries();

// True when the job has a CIRCUIT or a NETWORK block.
bool circuit_or_network_present();

// Layer-shift rate of a conducting element in a steady-current analysis;
// its sign selects the up-wind or down-wind links.
double element_layer_shift_rate(const _V_ELEMENT* element);

// The slip of the moving model that owns the element, in AC analyses (1
// when the model has no motion).
double element_slip(const _V_ELEMENT* element);

// True when the job has gap elements (a section 2 in "element_h_matrices").
bool gap_elements_used();

// The unknowns numbered before the folded node unknowns of the reduced
// system; 0 without it. Set by the matrix phase.
extern int32_t no_edge_unknowns;

// 1D_TYPE of a material's IRON_LOSS record.
int32_t iron_loss_one_d_type(const void* iron_loss);
