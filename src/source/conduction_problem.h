// The scalar conduction problem of a meshed conductor with one electrode:
// div(sigma grad phi) = 0 over the conductor's elements, a unit potential on
// the electrode (or a unit step across a two-sided electrode interface),
// grounded nodes at 0. Its conductance G scales the potential so that the
// conductor carries its current; the scaled potential is left in the node
// links of the conductor's code. Shared by PHICOIL (unit conductivity) and
// DCCURR (each part's SIGMA). Job thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh_records.h"

struct _PROPERTY_TENSOR;
struct _CG_ITERATION;

// Electrode links carry this code while the problem is solved.
constexpr int32_t ELECTRODE_LINK = -2;

struct _CONDUCTION_PROBLEM {
  std::string name;   // "DCCURR SERIES_ID 2" or "PHICOIL SERIES_ID 1", in reports
  int32_t tag;        // link code of the conductor potential
  int32_t electrode;  // surface-material id of the electrode
  double current;     // A carried through the electrode
  // The conductor's elements (an element may appear once per part that
  // claims it) with their conductivity; null: unit conductivity.
  std::vector<const _V_ELEMENT*> elements;
  std::vector<const _PROPERTY_TENSOR*> sigma;
  // Shell elements of the conductor (an element may appear once per part
  // that claims it), each at unit sheet conductance.
  std::vector<const _S_ELEMENT*> surfaces;
};

struct _CONDUCTION_RESULT {
  int32_t unknowns;
  double conductance;  // G of the unit problem
  double scale;        // current / G
};

// Numbers the unknowns, assembles, solves and writes the scaled potential
// into the conductor's node links. Failures, all std::logic_error: no
// electrode ("<name>: SMAT is not found!"); an electrode node with a
// periodic partner (naming the electrode and the periodic condition); a
// one-sided electrode whose conductor has no grounded node (outer boundary
// with FAR_BOUNDARY_CONDITION 0, Bn = 0 plane, gap rim); a conductance that
// is not a positive finite number. A solve that does not converge is used
// and noted as unconverged (the job ends with exit code 3 after
// post-processing).
_CONDUCTION_RESULT solve_conduction_problem(const _CONDUCTION_PROBLEM& problem);

// Assembles the node matrix of p's elements (sigma per element, null: 1)
// and shell elements (unit sheet conductance)
// over the links of p.tag, unknowns 1..n, and solves K x = rhs. rhs holds
// the caller's right-hand side on entry and gains -K_ue for the electrode
// links (code ELECTRODE_LINK); returns K_ee. A solve that does not converge
// is used and noted ("<name>: <what> did not converge: ...").
double solve_node_problem(const _CONDUCTION_PROBLEM& p, int32_t n, double* rhs, double* x,
                          const char* what);

// The ICCG settings of a node problem, whatever SOLVER the field solve
// takes: relative residual iccg_conv, the job's diagonal scaling.
_CG_ITERATION node_problem_settings(double iccg_conv);

// The potential of node for a conductor code: the sum of its links' coefficients.
double conductor_node_potential(const _NODE* node, int32_t tag);
