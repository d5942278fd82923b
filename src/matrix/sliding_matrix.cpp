// The sliding extension of the system matrices: pattern, positions and
// identity rows.
#include "matrix/sliding_matrix.h"

#include <algorithm>
#include <cstdio>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_face_helpers.h"
#include "boundary/sliding_faces.h"
#include "boundary/sliding_interface.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/theta_weights.h"
#include "io/thread_settings.h"
#include "matrix/matrix_profile.h"
#include "matrix/sliding_assembly.h"
#include "matrix/sliding_extension.h"
#include "matrix/sparse_matrix.h"
#include "option/dynamic_motion/motion_block.h"

namespace {

// The view is created at the first call and reused at later positions. Its row count is fixed from
// then on, so a position with another number of interface unknowns ends the job.
_SPARSE_MATRIX* view_for(_SPARSE_MATRIX* matrix, int32_t m) {
  if (matrix->sliding_view == nullptr)
    create_sparse_sub_matrix(matrix, matrix->capacity, matrix->complex_values, 0, m);
  _SPARSE_MATRIX* v = matrix->sliding_view;
  if (v->n != m || v->profile == nullptr)
    fail_logic_error("The sliding extension of the system matrix holds " + std::to_string(v->n) +
                     " rows, the sliding faces have " + std::to_string(m) + " unknowns.\n");
  return v;
}

// Identity row (local row r of the view): off-diagonal 0, diagonal 1.
void identity_row(_SPARSE_MATRIX* v, int32_t r) {
  // The view's row starts continue the numbering of the regular entries, but its values start at
  // 0, hence the subtraction of rs[0]. Starts 100, 103, 105 give row 1 the entries 3 to 4, with
  // the diagonal at 4.
  const int32_t* rs = v->profile->row_start;
  const int32_t first = rs[r] - rs[0], diagonal = rs[r + 1] - 1 - rs[0];
  // Complex values are stored as real and imaginary pairs. The loop zeroes both parts, and the 1
  // goes into the real part of the diagonal.
  const int32_t w = v->complex_values ? 2 : 1;
  const bool upper = v->asymmetric && v->upper_values != nullptr;
  for (int32_t p = first * w; p < (diagonal + 1) * w; ++p) {
    v->values[p] = 0.0;
    if (upper) v->upper_values[p] = 0.0;
  }
  v->values[diagonal * w] = 1.0;
  if (upper) v->upper_values[diagonal * w] = 1.0;
}

// The R blocks of a step (step 4 of a new position without its pattern).
void assemble_r_values(_SPARSE_MATRIX* r, double dt) {
  if (analysis_type.analysis_temp_depend) {
    assemble_sliding_non_linear(r, dt, 1.0, 1);
  } else {
    // The conductor terms come first because this call clears the view; the dielectric and gauge
    // terms are then added with clear 0. In another order the clearing would wipe out terms
    // already added.
    assemble_sliding_c(r, dt, 1.0, 1);
    if (analysis_type.analysis_variant != 0) assemble_sliding_e(r, dt, 1.0, 0);
    if (analysis_type.analysis_variant == 5) assemble_sliding_e_2(r, dt, 1.0, 0);
  }
  // Comes after every assembly, since the element loops also add to the rows of disconnected
  // variables and would spoil identity rows set earlier.
  set_sliding_disconnected_variables(r);
}

// Steps 3 and 4 of a new position: T's pattern and b H, R's pattern and
// values.
void fill_sliding_matrices(_SPARSE_MATRIX* t, _SPARSE_MATRIX* r, double dt, double b) {
  // The pattern must be in place before any values: the assembly adds into existing entries and
  // ends the job at a pair the pattern lacks.
  build_sliding_profile(t);
  assemble_sliding_elements(t, b, 1);
  set_sliding_disconnected_variables(t);
  if (r == nullptr) return;
  // R takes over T's pattern, so the sliding elements are not collected a second time.
  share_sliding_profile(t, r);
  assemble_r_values(r, dt);
}

void flush_check(const char* text) {
  // An empty text writes nothing and only flushes the check file.
  if (*text != 0) write_check_message(text);
  if (check_file != nullptr && check_file->stream != nullptr) std::fflush(check_file->stream);
}

}  // namespace

// The old flags are freed before the interface is updated. The entries are counted last, because
// the count needs the number of added unknowns; sliding_extension_counts later reads both numbers
// to size the system.
int32_t add_sliding_unknowns(int32_t n) {
  for (int32_t i = 0; i < sliding_faces.no_faces; ++i) free_and_null(&sliding_faces.faces[i].disconnected);
  update_sliding_interface(n, &sliding_faces);
  setup_sliding_faces(n, &sliding_faces, true, false, false);
  sliding_faces.no_added_nonzeros = count_sliding_nonzeros(n);
  return sliding_faces.no_added_unknowns;
}

int32_t count_sliding_nonzeros(int32_t n) {
  // The faces are set up first because the count walks the unknown lists of the edges and nodes as
  // they stand at that moment.
  setup_sliding_faces(n, &sliding_faces, false, false, false);
  return count_sliding_extension(n, sliding_faces.no_added_unknowns, parallel_threads);
}

void build_sliding_profile(_SPARSE_MATRIX* matrix) {
  QVX_CHECK(matrix != nullptr && matrix->profile != nullptr);
  const int32_t n = matrix->n, m = sliding_faces.no_added_unknowns;
  const _SLIDING_EXTENSION_ROWS rows = sliding_extension_rows(n, m, parallel_threads);
  _SPARSE_MATRIX* v = view_for(matrix, m);
  const int64_t size = static_cast<int64_t>(rows.columns.size());
  // Tested before the profile is written, because the capacity was fixed when the matrix was
  // created while the number of couplings changes with the position.
  if (size > v->capacity)
    fail_runtime_error("The sliding extension at this position needs " + std::to_string(size) +
                       " entries; the system matrix was created with room for " +
                       std::to_string(v->capacity) +
                       ". The interface couples more unknowns here than at the position the room "
                       "was counted at: give the sliding faces a finer SLIDE_NDIV or mesh.\n");
  _MATRIX_PROFILE* p = v->profile;
  // Row starts are offset by the regular entry count, so the extension continues the regular
  // numbering. With 1000 regular entries and local starts 0, 3, 5 they become 1000, 1003, 1005,
  // and row_counts, which leaves out the diagonal, becomes 2, 1.
  const int32_t base = matrix->nnz;
  for (int32_t r = 0; r < m; ++r) {
    p->row_start[r] = base + rows.row_start[static_cast<size_t>(r)];
    p->row_counts[r] = rows.row_start[static_cast<size_t>(r) + 1] - rows.row_start[static_cast<size_t>(r)] - 1;
  }
  p->row_start[m] = base + static_cast<int32_t>(size);
  std::copy(rows.columns.begin(), rows.columns.end(), p->columns);
  p->n = m;
  p->nnz = static_cast<int32_t>(size);
  v->nnz = static_cast<int32_t>(size);
  // A factorization or scaling made for the previous position no longer fits the new pattern.
  v->factor_done = 0;
  v->scaled = 0;
  matrix->modified = 1;
  if (output_file != nullptr && output_file->stream != nullptr) {
    std::fprintf(output_file->stream, "       Number of added unknowns  = %d\n", m);
    std::fprintf(output_file->stream, "       Number of added non_zeros = %d\n", v->nnz);
  }
}

void share_sliding_profile(const _SPARSE_MATRIX* t, _SPARSE_MATRIX* r) {
  const _SPARSE_MATRIX* vt = t->sliding_view;
  QVX_CHECK(vt != nullptr && vt->profile != nullptr && r != nullptr);
  // The row starts copied below contain T's regular entry count as their offset, so they are valid
  // for R only if both counts agree.
  if (r->nnz != t->nnz)
    fail_logic_error("The R matrix holds " + std::to_string(r->nnz) + " regular entries, T " +
                     std::to_string(t->nnz) + ": their sliding extensions cannot share a pattern.\n");
  _SPARSE_MATRIX* vr = view_for(r, vt->n);
  if (vt->nnz > vr->capacity)
    fail_runtime_error("The sliding extension of the R matrix has room for " + std::to_string(vr->capacity) +
                       " entries, T's holds " + std::to_string(vt->nnz) + ".\n");
  _MATRIX_PROFILE* p = vr->profile;
  // If both views already use the same column array there is nothing to copy; the sizes and flags
  // of R's view are still set below.
  if (p->columns != vt->profile->columns) {
    std::copy(vt->profile->row_start, vt->profile->row_start + vt->n + 1, p->row_start);
    std::copy(vt->profile->row_counts, vt->profile->row_counts + vt->n, p->row_counts);
    std::copy(vt->profile->columns, vt->profile->columns + vt->nnz, p->columns);
  }
  p->n = vt->n;
  p->nnz = vt->nnz;
  vr->nnz = vt->nnz;
  vr->factor_done = 0;
  vr->scaled = 0;
}

void set_sliding_matrix(_SPARSE_MATRIX* t, _SPARSE_MATRIX* r, double dt, int32_t option) {
  QVX_CHECK(t != nullptr);
  // With the sliding option in use T carries theta times H, and reset_sliding_r_matrix gives R the
  // rest. With theta = 0.6 that is 0.6 H in T and -0.4 H in R. Otherwise T takes H in full.
  const double b = sliding_option_used() ? theta : 1.0;
  setup_sliding_faces(t->n, &sliding_faces, false, option != 0, false);
  fill_sliding_matrices(t, r, dt, b);
  flush_check("end of set_sliding_matrix\n");
}

void init_sliding_matrix(double t, double* x, _SPARSE_MATRIX* t_matrix, _SPARSE_MATRIX* r_matrix,
                         double dt) {
  QVX_CHECK(t_matrix != nullptr && x != nullptr);
  // The motions are brought to time t before the faces are set up, so that the links and the
  // pattern built from them belong to that position. H enters with full weight here, whatever
  // theta is.
  update_motions(t);
  setup_sliding_faces(t_matrix->n, &sliding_faces, false, false, false);
  fill_sliding_matrices(t_matrix, r_matrix, dt, 1.0);
  fill_zero_sliding_values(&sliding_faces, t_matrix->n, x);
}

// Refills values only: R's view must already have its pattern, and the links must be those that
// pattern was built from.
void assemble_sliding_r_blocks(_SPARSE_MATRIX* r, double dt) {
  if (r == nullptr) return;
  assemble_r_values(r, dt);
}

void reset_sliding_r_matrix(_SPARSE_MATRIX* r, double dt) {
  if (r == nullptr || !sliding_option_used()) return;
  setup_sliding_faces(r->n, &sliding_faces, false, false, true);
  // R keeps the -(1 - THETA) H part of the theta step at the interface rows
  // (the T side carries THETA H); the C terms are added on top.
  assemble_sliding_elements(r, -(1.0 - theta), 1);
  // Clear is 0 in both branches, since clearing here would lose the H part just assembled.
  if (analysis_type.analysis_temp_depend)
    assemble_sliding_non_linear(r, dt, 1.0, 0);
  else
    assemble_sliding_c(r, dt, 1.0, 0);
  set_sliding_disconnected_variables(r);
  flush_check("");
}

void assemble_sliding_r2_blocks(_SPARSE_MATRIX* r2, double dt) {
  if (r2 == nullptr) return;
  if (!analysis_type.analysis_temp_depend && analysis_type.analysis_variant != 0) {
    // Runs before the gauge terms because it clears the view, to which they are then added.
    assemble_sliding_e(r2, dt, 1.0, 1);
    if (analysis_type.analysis_variant == 5) assemble_sliding_e_2(r2, dt, 1.0, 0);
  }
  set_sliding_disconnected_variables(r2);
  flush_check("");
}

void hold_folded_node_rows(_SPARSE_MATRIX* matrix, int32_t first) {
  QVX_CHECK(matrix != nullptr && matrix->profile != nullptr && first >= 0 && first <= matrix->n);
  // Acts on the matrix's own rows from the 0-based row first to the end; first equal to n changes
  // nothing. Interface rows may still hold entries in these columns, which
  // first_interface_row_on_folded_nodes looks for.
  for (int32_t r = first; r < matrix->n; ++r) identity_row(matrix, r);
}

// Returns the 1-based unknown of the first interface row that couples to a regular unknown above
// first, or 0 if there is none. With n = 10 and first = 8 it looks for columns 9 and 10; a hit in
// local row 1 returns 12.
int32_t first_interface_row_on_folded_nodes(const _SPARSE_MATRIX* matrix, int32_t first) {
  const _SPARSE_MATRIX* v = matrix->sliding_view;
  if (v == nullptr || v->profile == nullptr) return 0;
  const int32_t* rs = v->profile->row_start;
  // The view's row starts include the regular entry count, so they index the whole matrix's column
  // array directly.
  const int32_t* columns = matrix->profile->columns;
  for (int32_t r = 0; r < v->n; ++r)
    for (int32_t p = rs[r]; p < rs[r + 1]; ++p)
      if (columns[p] > first && columns[p] <= matrix->n) return matrix->n + r + 1;
  return 0;
}

void set_sliding_disconnected_variables(_SPARSE_MATRIX* matrix) {
  QVX_CHECK(matrix != nullptr);
  _SPARSE_MATRIX* v = matrix->sliding_view;
  if (v == nullptr || v->profile == nullptr) return;
  // The flags index the face's unknowns from the face's first slot, the
  // slots numbered face after face.
  int32_t base = 0;
  char line[96];
  for (int32_t i = 0; i < sliding_faces.no_faces; ++i) {
    const _SLIDING_FACE& face = sliding_faces.faces[i];
    if (face.disconnected != nullptr) {
      // Flags are kept per variable and rows per unknown slot, so only the part common to both is
      // read.
      const int32_t count = std::min(face.no_interface_variables, face.no_interface_unknowns);
      int32_t rows = 0;
      for (int32_t j = 0; j < count; ++j) {
        if (face.disconnected[j] == 0) continue;
        if (base + j >= v->n)
          fail_logic_error("Sliding face " + std::to_string(face.face_no) +
                           " flags an interface variable beyond the sliding extension.\n");
        identity_row(v, base + j);
        ++rows;
      }
      std::snprintf(line, sizeof line, "set disconnect variables in sliding_matrix =%d\n", rows);
      write_check_message(line);
    }
    // Advances for faces without flags too, otherwise later faces would hit the wrong rows. With 4
    // slots on the first face, flag 2 of the second face belongs to row 6.
    base += face.no_interface_unknowns;
  }
}

void set_face_disconnected_variables(const _SLIDING_FACES* table, int32_t face_index,
                                     _SPARSE_MATRIX* matrix, int32_t trailing_unknowns) {
  QVX_CHECK(table != nullptr && matrix != nullptr && face_index >= 0 && face_index < table->no_faces);
  const _SLIDING_FACE& face = table->faces[face_index];
  // The faces' variables are located from the end of the matrix: behind them lie only the trailing
  // unknowns. With n = 100, 5 trailing unknowns and faces of 10 and 20 variables, face 0 starts at
  // row 65 and face 1 at row 75.
  int64_t first = int64_t{matrix->n} - trailing_unknowns;
  for (int32_t k = face_index; k < table->no_faces; ++k) first -= table->faces[k].no_interface_variables;
  const int32_t* rs = matrix->profile->row_start;
  const int32_t w = matrix->complex_values ? 2 : 1;
  const bool upper = matrix->asymmetric && matrix->upper_values != nullptr;
  int32_t rows = 0;
  char line[96];
  for (int32_t i = 0; face.disconnected != nullptr && i < face.no_interface_variables; ++i) {
    if (face.disconnected[i] == 0) continue;
    const int64_t r = first + i;
    if (r < 0 || r >= matrix->n)
      fail_logic_error("Nonconformal face " + std::to_string(face.face_no) + " places variable " +
                       std::to_string(i) + " outside the " + std::to_string(matrix->n) +
                       " rows of the system matrix.\n");
    // A flagged variable is expected to have a row with just its diagonal. A longer row is
    // reported in the check file, its other entries stay as they are, and the diagonal is still
    // set.
    if (rs[r + 1] - rs[r] > 1) {
      std::snprintf(line, sizeof line, "wrong set disconnect variables[%d]\n", i);
      write_check_message(line);
    }
    // These are rows of the matrix itself, so the row start indexes the values without the offset
    // that identity_row removes for a view.
    const int32_t diagonal = rs[r + 1] - 1;
    matrix->values[static_cast<int64_t>(diagonal) * w] = 1.0;
    if (upper) matrix->upper_values[static_cast<int64_t>(diagonal) * w] = 1.0;
    ++rows;
  }
  std::snprintf(line, sizeof line, "set disconnect variables in matrix =%d\n", rows);
  write_check_message(line);
  matrix->modified = 1;
}

void set_disconnected_variables(const _SLIDING_FACES* table, _SPARSE_MATRIX* matrix,
                                int32_t trailing_unknowns) {
  // Each call works out its own first row from the table, so the faces do not depend on the order
  // of the calls.
  for (int32_t k = 0; k < table->no_faces; ++k)
    set_face_disconnected_variables(table, k, matrix, trailing_unknowns);
}
