// Forces and torques of a step: nodal forces by virtual work (the Maxwell
// stress against the gradients of the shape functions), J x B forces of
// conducting elements, their sums per material and per force region, and
// their tables in "output".
//
// Nodal force of node i (virtual work at constant flux, the local-Jacobian
// derivative of the co-energy with respect to a displacement of node i):
//   F_i = - int T grad N_i dV,   T = H (x) B - w' I,
// w' the co-energy density of the material law (1/2 B.H for a linear law).
// The force on a body is the sum over the nodes of its elements: the terms
// of its own elements cancel (their shape functions sum to one there), so
// only the layer of elements around the body contributes, which is the
// Maxwell-stress integral over that layer.
//
// The arrays below are owned here; alloc_force_arrays sizes them for the
// current mesh and free_nodal_force_data restores the start state.
#pragma once

#include <cstdint>
#include <cstdio>

#include "io/files.h"
#include "io/print_output.h"
#include "mesh/mesh_records.h"

// Three doubles per entry, global components (N).
extern double* element_force;        // J x B per volume element
extern double* element_nodal_force;  // nodal force on each volume element
extern double* node_jxb_force;       // J x B shared to the nodes
extern double* node_nodal_force;     // virtual-work force per node
extern double* thin_conductor_force;
extern double* shell_coil_force;
extern double* thin_conductor_nodal_force;
extern double* shell_coil_nodal_force;

// Totals bound to the output signals: force_total "FORCT" (3 values of the
// nodal force on the whole model), region_force "FORC" (per force region
// Fx, Fy, Fz, Tx, Ty, Tz, in the post coordinate system, times the mesh
// symmetry factor). material_nodal_force and material_jxb_force hold per
// material (table order) the same six values.
extern double force_total[3];
extern double* region_force;
extern double* material_nodal_force;
extern double* material_jxb_force;

// Replaces the material ids of every force region by the material records.
// An id that names no material: "Material ID <id> of FORCE_REGIONS is not
// found." and std::invalid_argument.
void resolve_force_region_materials();

// Element and node positions of a region (elements whose material is one of
// the region's); built once, kept until free_force_region_lists.
void setup_nodal_force_marks(_FORCE_REGION* region);
// Frees the lists; with flag set also the member array.
void free_force_region_lists(_FORCE_REGION* region, int32_t flag);

// Sizes the arrays for the current mesh and force regions (zeroed).
void alloc_force_arrays();
// Allocates the totals and binds them to "FORCT" and "FORC".
void bind_force_signals();
// With flag 1 also the region lists. Repeated calls do nothing more.
void free_nodal_force_data(int32_t flag);

// True when element takes part in the nodal-force pass (nodal_force_option).
bool nodal_force_element(const _V_ELEMENT* element);

// The contributions of one element to its nodes: out[3 k + s] = component s
// of - int T grad N_k dV for local node k, from signed edge values.
// Re-entrant.
void element_nodal_force_terms(const _V_ELEMENT* element, const double* values, double* out);

// Nodal forces of the present solution (`solution`) into node_forces (3 per
// node): the element terms (parallel over the elements, one serial scatter
// in element order), the gap layers' pull, the symmetry planes' pressure
// dropped, a rotor's forces turned into the fixed frame. No sums, no tables.
void nodal_forces_of_solution(double* node_forces);

// Nodal forces of the present solution into node_forces (3 per node) and
// element_forces (3 per element: each node's force shared equally among the
// elements that hold it). Parallel over the elements: each element writes
// its own slots, one serial scatter to the nodes. Then the sums per material
// and per force region. thin (when not null): the thin-conductor faces'
// shares of their nodes' forces (a node on k sheet faces gives each 1 / k),
// so the face rows add up to the forces of the sheet's nodes; shell is
// zeroed.
void calculate_nodal_forces(double* node_forces, double* element_forces, double* thin,
                            double* shell);

// From given node forces (a harmonic order or phase of the force FFT):
// the element shares, the whole-model total, the per-material and the
// per-region sums. Serial.
void nodal_force_sums(const double* node_forces, double* element_forces);

// The record "solutions_force" of the force FFT; its owner opens it before
// the steps and closes it after them.
extern _BLOCKED_FILE* solutions_force_file;
// The nodal forces of the present solution appended to it: one (x, y, z)
// float64 triple per node.
void nodal_forces_to_file(double* node_forces);
// The J x B forces of the present solution appended to it: a triple per
// thin-conductor face, per shell-coil face, per volume element and, with
// NODE_OUT, per node.
void force_J_B_to_file(double* element_forces, double* thin, double* shell, double* node_forces);
// The nodal-force tables of "output", the region forces and the
// thin-conductor face rows (as calculate_nodal_forces) from given node
// forces. totals, when not null, holds the whole-model, per-material and
// per-region rows (the layout of copy_nodal_force_totals) to list in place
// of the sums of the given forces.
void print_nodal_forces_from_file(const double* node_forces, double* element_forces, double* thin,
                                  double* shell, const double* totals = nullptr);

// The rows nodal_force_sums leaves (force_total, then the per-material and
// the per-region force and torque rows) as one run of doubles, and back. A
// turned rotor's torque is not linear in its nodes' forces, so the force
// FFT of a sliding run transforms these rows of each step as they are.
int64_t nodal_force_total_count();
void copy_nodal_force_totals(double* out);
void set_nodal_force_totals(const double* in);

// J x B forces: element_forces[3 e] = int J x B dV (J the eddy and source
// current density), node_forces the element forces shared equally among
// the element's nodes (summed, or averaged over the sharing elements with a
// negative FORCE_J_B post setting); thin and shell (when not null) the
// faces' sheet forces, shared to their nodes the same way. Parallel over the
// elements. Then the sums per material (volume elements only: the faces have
// no MAT_ID).
void calculate_force_J_B(double* element_forces, double* thin, double* shell, double* node_forces);
// The per-material sums alone (force, and torque of each element's force at
// its centre), for element forces that a pass other than the step's gives.
void sum_material_jxb_forces(const double* element_forces);

// shell[3 f] = int K x B dA over shell-coil face f (the kind-8 faces in
// table order), K the shell current of the PHICOIL parts that cover it and
// B the mean of the flux densities of the volume elements on its two sides.
// Serial (the surface-evaluation scratch).
void shell_coil_jxb_forces(double* shell);
// thin[3 f] = int K x B dA over thin-conductor face f (the kind-5 faces in
// table order), K = d sigma E_t the sheet's induced current, B as above.
// Zeros in static runs. Serial.
void thin_conductor_jxb_forces(double* thin);

// Sum over the given nodes of F and of (p - o) x F, o the origin of the post
// coordinate system; out = {Fx, Fy, Fz, Tx, Ty, Tz} in its axes.
void force_and_torque_of_nodes(const int32_t* node_positions, int32_t count,
                               const double* node_forces, double out[6]);

// Tables in "output", each value times mesh_symmetry_factor.
void print_total_nodal_forces(FILE* stream);
void print_region_forces(FILE* stream);
void print_total_jb_forces(FILE* stream);
