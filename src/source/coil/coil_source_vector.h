// The field of one COIL source at global points and its load vector on the
// mesh: the tangential source field on the region faces and the line
// integrals of its potential along the source edges, coupled through the
// source-edge matrix.
//
// Fields are at unit amplitude (the caller applies the source's time
// amplitude), in SI units. Every evaluation goes through the generic element
// operations of the source's field entries (coil_entries_field), so any
// COIL_ELEMENT kind takes part.
#pragma once

#include <cstdint>
#include <vector>

#include "fem/point.h"

struct _COIL_SOURCE;
struct _MOTION;
struct _EDGE;
struct _FIELD_SOURCE;
struct _GAUSS_RULE;
struct _S_ELEMENT;
struct _V_ELEMENT;
struct _SOURCE_EDGE_MATRIX;

// A and B of the source at a global point (with places set below, their weighted sum).
void coil_source_a_at(const _COIL_SOURCE* source, const MY_POINT* point, MY_POINT* result);
MY_POINT* coil_source_b_at(const _COIL_SOURCE* source, const MY_POINT* point, MY_POINT* result);

// The field FFT's orders of a moving coil: its own field is sum_n weights[n] times its field
// with its motion in the state places[n] and the mesh moved against the coils by
// mesh_places[n] (the motion records of the stored steps; either empty for a coil without
// a motion of its own or a mesh at rest), as its unknowns' orders are the same weighted
// sums of the steps. Copies them; clear_coil_places drops every coil's (job thread only,
// not while fields are taken).
void set_coil_places(const _COIL_SOURCE* source, const std::vector<_MOTION>& places,
                     const std::vector<_MOTION>& mesh_places, const std::vector<double>& weights);
void clear_coil_places();

// The line integral of A from P1 to P2 (order 1, straight) or along the
// quadratic edge through Pm (other orders), with a rule on [-1, 1]; 0 for a
// rule without points.
double coil_source_edge_line_integral(const _COIL_SOURCE* source, const MY_POINT* P1,
                                      const MY_POINT* P2, const MY_POINT* Pm, int32_t order,
                                      const _GAUSS_RULE* rule);

// The sum over the COIL sources of the present amplitude times the
// straight-edge line integral of A from the edge's start node to its end.
double coil_source_edge_integral(const _EDGE* edge);

// The same over the COIL sources of one region code only: what an edge
// inside that region lacks of the whole potential.
double coil_source_edge_integral_in_region(const _EDGE* edge, int32_t region);

// The global point at the middle of local edge j of the element.
void edge_midpoint_global(const _V_ELEMENT* element, int32_t j, MY_POINT* result);

// True for a generated face between regions whose region code is region.
bool coil_region_face(const _S_ELEMENT& face, int32_t region);

// The region code of a COIL source (0 to 3; its POTENTIAL 0 gives 1).
int32_t coil_source_region(const _COIL_SOURCE* source);

// The surface terms of one region face: e (one value per face edge) from
// the tangential field, g and o (one per face node; either may be null) from
// the tangential field with the node gradients and from the normal flux,
// each integrated with the face's rule and divided by mu0.
void coil_source_field_on_element(const _COIL_SOURCE* source, const _S_ELEMENT* face,
                                  double* e, double* g, double* o);

// Line integrals of the source's A along every source edge met by a
// source-adjacent element of the source's region, into edge_values (one per
// source edge; edges no such element reaches keep their value); marks holds
// one entry per mesh edge (work array). Under POTENTIAL 4 every edge of
// every volume element is taken, each once.
void coil_source_edge_values(const _COIL_SOURCE* source, double* edge_values, int32_t* marks);

// The same line integrals along every edge of every volume element, into
// values by the edge's place in the edge table (no_edges values; unknown
// lists not needed).
void coil_source_values_by_edge(const _COIL_SOURCE* source, double* values, int32_t* marks);

// The unit load vector of the source into vector[0..n-1] (cleared first):
// the surface terms on the faces of its region, less M a, a the edge values
// (filled here). matrix may be null only when the model has no source edge.
// regularization_rhs (null: none) gains the tangential field's node terms
// g of every face through the faces' regularization node links.
void coil_source_load_vector(int32_t n, const _COIL_SOURCE* source, double* vector,
                             const _SOURCE_EDGE_MATRIX* matrix, double* edge_values, int32_t* marks,
                             double* regularization_rhs = nullptr);
