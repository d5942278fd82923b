// The source edges of COIL sources and the rectangular matrix that couples
// them to the field unknowns, with its work file "source_matrix".
//
// A source edge is an edge on the boundary between regions of different
// region codes (its 2-bit interface code is set). In the elements of a
// reduced region the edge's potential is the field unknown minus the line
// integral of the coil potential along it, so each source edge carries one
// A_EDGE_SOURCE link {-1, s, A_EDGE_SOURCE}, s = 1, 2, ... in edge order.
// Entry (u, s) of the matrix is the stiffness term between field unknown u
// and source edge s, both link coefficients included; a coil's load vector
// receives -M a, a the line integrals of its potential along the source
// edges.
#pragma once

#include <cstdint>

struct _BLOCKED_FILE;

struct _SOURCE_EDGE_MATRIX {
  int32_t n;                // rows: system unknowns (row r is unknown r + 1)
  int32_t no_source_edges;  // columns
  int32_t nnz;
  int32_t* row_pointers;  // n + 1, 0-based offsets
  int32_t* columns;       // nnz, 1-based source-edge numbers, ascending per row
  double* values;         // nnz
};

// The number of source edges of this run: set by setup_source_edge_matrix,
// and otherwise the largest A_EDGE_SOURCE unknown of the edges' lists (the
// lists read back from "potentials"); 0 without source edges.
int32_t coil_source_edge_count();

// Appends the source link to every source edge, builds the coupling from
// "element_h_matrices" and writes "source_matrix" (n: the number of system
// unknowns, all of them numbered). Called once per run by the matrix phase;
// a second call would give every source edge a second link.
void setup_source_edge_matrix(int32_t n);

// Parses the body of "source_matrix" (after its seal) into a new record for
// n system unknowns, refusing what would give wrong numbers: a count the
// file cannot hold, a row pointer out of order, a column outside
// 1..no_source_edges or not ascending, a source-edge count that differs
// from expected (-1: any) or bytes after the matrix. Each is a runtime
// error naming the file and the phase to rerun.
_SOURCE_EDGE_MATRIX* read_source_edge_matrix(_BLOCKED_FILE* file, int32_t n, int32_t expected);

// The run's matrix: load_source_edge_matrix reads "source_matrix" (sealed;
// another run's file is refused by its seal) into the one record the unit
// holds, replacing an earlier one, and with REGULARIZATION on the
// regularization system behind it (loaded_source_regularization); source_edge_matrix returns it (null when
// none is loaded); free_source_edge_matrix releases both (nothing when none).
void load_source_edge_matrix(int32_t n);
const _SOURCE_EDGE_MATRIX* source_edge_matrix();
void free_source_edge_matrix();
// Releases a record read by read_source_edge_matrix; null: nothing.
void free_source_edge_matrix_record(_SOURCE_EDGE_MATRIX* matrix);

// Back to the start state (no matrix, source-edge count unknown).
void free_source_edge_state();
