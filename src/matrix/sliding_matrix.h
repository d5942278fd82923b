// The sliding extension of the system matrices: the rows of the interface
// unknowns n + 1 .. n + m of the sliding faces, rebuilt at every position of
// the moving side. Its pattern lies directly behind the parent's arrays (the
// parent's `sliding_view`), so a position of locate_matrix_entry addresses
// the parent's values for regular rows and the view's for extension rows.
// Values come from the element-matrix files of the sliding elements
// (sliding_assembly.h); rows of interface variables that no fixed-side edge
// uses become identity rows.
//
// Every function runs on the job thread (the re-assembly uses the job's
// threads inside); the tables are sliding_faces and nonconformal_faces.
#pragma once

#include <cstdint>

struct _SPARSE_MATRIX;
struct _SLIDING_FACE;
struct _SLIDING_FACES;

// Numbers the interface unknowns after the n regular ones, links the fixed
// sides at displacement 0 (building the disconnect flags) and stores the
// extension entries of the present position in the table (the room
// create_system_equation keeps). Returns the added-unknown count.
int32_t add_sliding_unknowns(int32_t n);

// Links the moving sides at their present displacement and returns the
// extension entries (off-diagonal plus diagonal).
int32_t count_sliding_nonzeros(int32_t n);

// The extension pattern of the present links into matrix's view (created on
// first use over the parent's room): rows ascending, diagonal last,
// row_counts the off-diagonal counts; the parent is marked modified. Prints
// the added unknowns and non-zeros to "output". A pattern larger than the
// room the system was created with ends the job (runtime error).
void build_sliding_profile(_SPARSE_MATRIX* matrix);

// Gives r_matrix a view of t_matrix's extension pattern over r's own value
// arrays.
void share_sliding_profile(const _SPARSE_MATRIX* t_matrix, _SPARSE_MATRIX* r_matrix);

// A new position: faces linked at the present displacement (option: the
// stored link generations of a transient run), T's pattern and H values
// (times THETA when sliding_option_used), R's C / E values, identity rows.
void set_sliding_matrix(_SPARSE_MATRIX* t_matrix, _SPARSE_MATRIX* r_matrix, double dt,
                        int32_t option);

// The same at the initial position of time t (motions evaluated at t,
// factor 1), then the starting values of the interface unknowns in x
// (fill_zero_sliding_values).
void init_sliding_matrix(double t, double* x, _SPARSE_MATRIX* t_matrix, _SPARSE_MATRIX* r_matrix,
                         double dt);

// The C (and E) extension values of R for a step of length dt.
void assemble_sliding_r_blocks(_SPARSE_MATRIX* r_matrix, double dt);
// With sliding_option_used: the faces linked again at the same displacement
// and R's extension re-assembled to its C terms.
void reset_sliding_r_matrix(_SPARSE_MATRIX* r_matrix, double dt);
// The E extension values of R2 of the potential formulations.
void assemble_sliding_r2_blocks(_SPARSE_MATRIX* r2_matrix, double dt);

// The reduced AC system beside a sliding mesh solves the edge rows and the
// interface rows behind the folded node rows: those (rows first + 1 .. n of
// the regular part) become identity rows, so their potentials stay 0 as
// the reduced system's do.
void hold_folded_node_rows(_SPARSE_MATRIX* matrix, int32_t first);
// The first interface row (1-based) with an entry in a folded node column
// (first + 1 .. n), or 0.
int32_t first_interface_row_on_folded_nodes(const _SPARSE_MATRIX* matrix, int32_t first);

// Identity rows in the extension for the disconnected variables of every
// sliding face (off-diagonal 0, diagonal 1, both triangles); the count per
// face goes to "check".
void set_sliding_disconnected_variables(_SPARSE_MATRIX* matrix);

// Nonconformal interfaces: their variables are the last regular rows before
// the trailing circuit and network unknowns, in face order. Every flagged
// variable gets diagonal 1 (a row with off-diagonal entries is reported to
// "check" as "wrong set disconnect variables[i]"); the matrix is marked
// modified.
void set_disconnected_variables(const _SLIDING_FACES* table, _SPARSE_MATRIX* matrix,
                                int32_t trailing_unknowns);
void set_face_disconnected_variables(const _SLIDING_FACES* table, int32_t face_index,
                                     _SPARSE_MATRIX* matrix, int32_t trailing_unknowns);
