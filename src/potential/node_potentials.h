// Node scalar potentials of the present solution: the electric scalar
// potential V, the reduced magnetic scalar potential, the gauge and the
// charge variables, each the sum over the node's links of one kind of
// coefficient x value of the unknown. A null or empty list gives 0.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh_records.h"

// The vectors read, indexed by unknown number - 1; owned by the analysis
// drivers and post-processing, which set them before evaluating.
extern double* solution;
extern double* second_solution;   // AC: imaginary part times -omega
extern double* given_potentials;  // values of the given unknowns

// The kept solution vectors of an output step in transient post-processing
// of sliding-mesh runs: mode 2 (one step) or 3 (mean of two), vectors 1 and
// 2 of the array. Set by post-processing.
struct _OUTPUT_STEP_VECTORS {
  int32_t mode;
  const double* const* vectors;
};
extern _OUTPUT_STEP_VECTORS output_step_vectors;

// Steady current: PHI_NODE c s solution (s = 1 with PHI_OPTION, else v,
// the signed layer-shift rate),
// plus c second_solution in transient runs, minus UPWIND (v > 0) or
// DOWNWIND (v < 0) terms c s solution. Otherwise the sum of c x
// second_solution over PHI_NODE and PHI_NODE_GIVEN links (only the given
// ones in the separate-node mode).
double node_scalar_potential(const _NODE* node, double velocity);

// The Darwin variant (analysis variant 3) couples its gauge variable in the
// dielectric exactly as V: there the potential of E = -dA/dt - grad V is
// their sum, and only the sum is determined. In variant 4 the gauge
// variable is the conductors' potential (V is 0 there): again the sum.
bool gauge_variable_in_potential();

// With PHI_OPTION outside steady-current runs the unknowns of V (and the
// Darwin variant's gauge variable) hold the potential itself, not a time
// integral of it: the field takes them as they stand where the edges take
// their rate. One mark per unknown of n, 0 for those, 1 for the others;
// empty in every other run. Reads the node table.
std::vector<uint8_t> present_potential_mask(int32_t n);

// The potential of the field E: node_scalar_potential, plus in the Darwin
// variant the sum of c x second_solution over its GAUGE_NODE links.
double node_field_potential(const _NODE* node, double velocity);

// For nodes on a sliding face outside steady-current runs: mode 2 the first
// link set on vector 1; mode 3 the mean of the second set on vector 2 and
// the first on vector 1; other modes 0.
double node_potential_for_output(const _NODE* node, double velocity);

// PHI_NODE c x solution plus, unscaled, the given values of PHI_NODE_GIVEN.
double node_potential_value(const _NODE* node);

// Complex V: from pairs (re, im) of vector when given (-j / omega times V with
// PHI_OPTION, whose unknown is V: V / (j omega), the node part of the time
// integral P of -E), else solution and second_solution / (-omega); in the
// Darwin variant the GAUGE_NODE links count as V.
void node_potential_complex(double omega, const double* vector, const _NODE* node, double* re,
                            double* im);

double omega_node_value(const _NODE* node);  // the first OMEGA_NODE link only
void omega_node_value_and_rate(double omega, const double* vector, const _NODE* node, double* a,
                               double* b);
double gauge_node_value(const _NODE* node);
double gauge_node_value_2(const _NODE* node);
double charge_node_value(const _NODE* node);
