// Field values of the present solution: the value of an edge or node from
// its unknown list, and the flux density B = curl A, the electric field E
// and the eddy-current density J of a volume element at a point.
//
// The solution vectors are those of node_potentials.h: solution (A and the
// time-integrated scalar potential), second_solution (their time
// derivatives: in AC runs the imaginary part times -omega), given_potentials.
// Edge values of an element are signed by its edge directions, so the
// element sees A along its own local edges.
//
// Every kernel here is re-entrant (its scratch is on the caller's stack or
// in a record the caller hands down) and may run in every thread of a
// parallel pass over the elements.
#pragma once

#include <cstdint>
#include <cstdio>

#include "mesh/mesh_records.h"

struct _PROPERTY_TENSOR;

// Mode 0: sum of c solution[u-1] over the A_EDGE links plus c
// given_potentials[u-1] over the A_EDGE_GIVEN links; a non-zero mode adds c
// second_solution[u-1] over the A_EDGE_SOURCE links. 0 for an edge without
// links.
double edge_unknown_value(int32_t mode, const _EDGE* edge);

// Complex value over the A_EDGE links: from the (re, im) pairs of vector, or,
// with a null vector, re from solution and im from second_solution / -omega.
void edge_unknown_value_complex(double omega, const double* vector, const _EDGE* edge, double* re,
                                double* im);

// Sum of c second_solution[u-1] over the A_EDGE links: the time derivative
// of the edge's value, for E = -dA/dt. x is the side of a one-sided
// regular-mesh term (not used without regular meshes).
double node_unknown_value(const _EDGE* edge, double x);

// Edge value of a vector over the A_EDGE links (increments, stored steps).
double edge_vector_value(const double* vector, const _EDGE* edge);

// An element of a nonzero POTENTIAL region under POTENTIAL 1 or 3: its field
// is carried by the magnetic scalar potential omega of its nodes, and it
// has no edge unknowns. The element-value routines below then give, in
// place of the signed edge values, omega_k of its nodes in node order
// (type->node_count values, never more than MAX_ELEMENT_NODES), and the B
// routines take B = -grad omega from them: the reaction field, to which the
// COIL sources of the region add their own as for any element of a coil's
// region (coil_region_field.h).
bool scalar_potential_element(const _V_ELEMENT* element);

// The element's edge values, signed by its edge directions: values[k] for
// local edge k (type->edge_count values). mode as edge_unknown_value; mode 0
// reads the edge value table while one is built, and gives the reaction
// field's values inside a COIL source's region (its boundary edges, which
// hold the whole potential, lose the coil's part).
void element_edge_values(const _V_ELEMENT* element, int32_t mode, double* values);

// The edge value table: edge_unknown_value(0, e) of every edge of the
// current mesh view, evaluated once on the job's threads, so that the
// passes of a step over the elements read one number per edge instead of
// walking its unknown list again in every element and pass. Build it once
// the step's solution is in place and free it before the solution changes;
// building again replaces it. free restores the start state (no table).
void build_edge_value_table();
void free_edge_value_table();
// The same from a vector (edge_vector_value), and the complex pair.
void element_edge_values_of(const _V_ELEMENT* element, const double* vector, double* values);
void element_edge_values_complex(const _V_ELEMENT* element, double omega, const double* vector,
                                 double* re, double* im);

// B = sum_k values[k] curl W_k at the reference point (a, b, c), and at the
// type's reference centre. Returns det J at the point.
double element_B_from_values_at(const _V_ELEMENT* element, const double* values, double a,
                                double b, double c, double B[3]);
void element_B_from_values(const _V_ELEMENT* element, const double* values, double B[3]);
// B of the real and of the imaginary values, at the reference centre.
void element_B_pair(const _V_ELEMENT* element, const double* re, const double* im, double B_re[3],
                    double B_im[3]);
// B of the present solution at a reference point.
void element_B_at_local_point(const _V_ELEMENT* element, double a, double b, double c,
                              double B[3]);

// E = -(dA/dt + grad V) at a reference point: dA/dt from node_unknown_value
// of the element's edges, V from the nodes' scalar potentials.
void element_E_at_point(const _V_ELEMENT* element, double a, double b, double c, double E[3]);

// The conductivity the solve gave the element's eddy currents, or nullptr:
// the SIGMA a DCCURR source lends its material for the post-processing is
// none (that material carries the source's current alone).
const _PROPERTY_TENSOR* element_eddy_conductivity(const _V_ELEMENT* element,
                                                  _PROPERTY_TENSOR* scratch);

// J = sigma E with the eddy conductivity above (0 without one), and the
// Joule density Q = J . E (W/m^3).
void element_J_at_point(const _V_ELEMENT* element, double a, double b, double c, double J[3],
                        double* Q);
double element_joule_density(const _V_ELEMENT* element, double a, double b, double c);

// Edges by their end nodes: an index over an edge table, built and freed
// explicitly (serial code), read-only while in use.
void build_edge_index(_EDGE* edges, int32_t count);
void free_edge_index();
// The edge joining p and q, or null; *sign +1 when it runs p -> q, else -1.
_EDGE* find_edge_by_nodes(const _NODE* p, const _NODE* q, int32_t* sign);

// Over the elements whose material law is nonlinear: tau |B(d)| at the
// element centre for the increment d. *max is the largest value, *element
// its element number (0 when none), *count the number at or above check_b.
// Parallel; the result does not depend on the thread count.
void max_delta_B(const _V_ELEMENT* elements, int32_t count_elements, const double* d, double tau,
                 double check_b, int32_t* count, double* max, int32_t* element);
// The complex twin: d holds (re, im) pairs; |B| of the complex vector.
void max_delta_B_complex(const _V_ELEMENT* elements, int32_t count_elements, double omega,
                         const double* d, double tau, double check_b, int32_t* count, double* max,
                         int32_t* element);
void print_max_delta_B(FILE* stream, int32_t count, double max, int32_t element);
