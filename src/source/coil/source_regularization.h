// The regularization of COIL load vectors (REGULARIZATION of block
// "3_Potential_Gauge_Conditions"): the coil's tangential field on the region
// faces acts as a surface current H x n, whose discrete surface gradient
// part only the discretisation puts there. A scalar potential phi on the
// face nodes removes it:
//   K phi = g,  K(k, l) = int grad_s N_k . grad_s N_l dS,
//               g_k     = int (n x grad_s N_k) . H dS,
//   y := y - C phi,  C(e, k) = int W_e . grad_s N_k dS,
// over the generated surface elements. The system is built once with the
// source-edge matrix, stored behind it in "source_matrix" and loaded with it.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;
struct _S_ELEMENT;

struct _SOURCE_REGULARIZATION {
  int32_t unknown_count;     // m: regularization node unknowns (LINK_CODE 10)
  int32_t n;                 // rows of C: the system unknowns
  // K: lower pattern, 1-based columns ascending with the diagonal last
  int32_t matrix_nnz;
  int32_t* matrix_rows;      // m + 1, 0-based
  int32_t* matrix_columns;
  double* matrix_values;
  int32_t coupling_nnz;
  int32_t* coupling_rows;    // n + 1, 0-based
  int32_t* coupling_columns; // 1-based regularization unknowns, ascending per row
  double* coupling_values;
  double* rhs;               // g of the source being built (m values)
  double* potential;         // the last solved phi (m values)
  int32_t post_steps;        // solves written to the "regularization" post file
};

// Numbers the regularization unknowns on the nodes of the generated surface
// elements (a node on a Bn = 0 plane or, with FAR_BOUNDARY_CONDITION 0, on
// the outer boundary takes none; one node of every connected patch without
// such a node is held at 0, which fixes the constant K leaves free) and
// assembles K and C for n system unknowns. A new record (caller frees).
_SOURCE_REGULARIZATION* build_source_regularization(int32_t n);

// Appends the system to an open file (the layout is in the .cpp file).
void save_regularization_system(_BLOCKED_FILE* file, const _SOURCE_REGULARIZATION* system);

// Reads a system for n system unknowns from the file's current position to
// its end: counts the file cannot hold, a pattern out of order or a column
// outside 1..m, a different n, or bytes after the system end the job as a
// runtime error naming the file and the phase to rerun.
_SOURCE_REGULARIZATION* read_regularization_system(_BLOCKED_FILE* file, int32_t n);

// Frees the record and clears the holder; null is accepted.
void free_regularization_system(_SOURCE_REGULARIZATION** holder);

// g[u - 1] += value_k x c for every LINK_CODE 10 link {c, u} of node k of
// the face (values: one per face node).
void scatter_regularization_node_values(const _S_ELEMENT* face, const double* values, double* g);

// With REGULARIZATION 2, ends the job through the failure protocol when the
// post file "regularization" cannot be written: no POST_DATA_FILE format, or
// one other than the native ones and Gmsh. Nothing otherwise.
void refuse_unwritable_regularization_file();

// With REGULARIZATION 2, writes the post file "regularization" (replacing
// it): the generated surface elements that carry the potential (numbers
// offset by 1000000, property 10000) with their nodes, step post_steps + 1
// (counted in the record), the field -n x grad_s phi at each element's
// centre ("REGULARIZATION - FIELDS": three components and the size) and
// phi at each element's nodes ("REGULARIZATION - POT"). Nothing otherwise.
void write_regularization_post_file(_SOURCE_REGULARIZATION* system);

// Solves K phi = g (from the record's rhs) and sets y := y - C phi over the
// record's n rows, then writes the post file of REGULARIZATION 2. A g of
// zero gives phi = 0. A solve that does not
// converge is used and noted (the job ends with exit code 3).
void solve_regularization_potential(_SOURCE_REGULARIZATION* system, double* y);

// The system loaded with the source-edge matrix (null when REGULARIZATION is
// off or no COIL source exists); set and cleared by the source-edge unit.
_SOURCE_REGULARIZATION* loaded_source_regularization();
void set_loaded_source_regularization(_SOURCE_REGULARIZATION* system);
