// Sparse matrix records: creation, views, copies and release.
#include "matrix/sparse_matrix.h"

#include <cstdlib>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/shape_function_order.h"
#include "io/solver_settings.h"

namespace {

// The pattern of a sliding run changes with the position; a nonconformal
// face (QUAD_TRI 2) never moves, so its rows are regular rows of a pattern
// that stays.
bool sliding_run() { return analysis_type.motion_sliding != 0; }

// Solver codes 1 (diagonal), 2 and 10 need no incomplete factor.
int32_t needs_factor_for(int32_t solver) { return (solver == 1 || solver == 2 || solver == 10) ? 0 : 1; }

// Counts are 64-bit because callers multiply entries by two for complex systems, which could
// overflow 32 bits.
double* values_of(int64_t count) { return double_calloc(static_cast<size_t>(count), __FILE__, __LINE__); }

}  // namespace

// The solver code is read from cg_iteration at the moment of the call. With no settings loaded it
// falls back to 0, a code for which needs_factor_for answers 1, so the factor arrays are
// allocated.
_SPARSE_MATRIX* create_sparse_matrix(int32_t n, int32_t nnz, int32_t asymmetric, int32_t complex_values) {
  return create_sparse_matrix_for(n, nnz, asymmetric, complex_values,
                                  cg_iteration != nullptr ? cg_iteration->solver : 0);
}

namespace {

// sliding: the matrix takes the rows of a sliding interface, whose pattern
// is ordered again at every position.
_SPARSE_MATRIX* new_sparse_matrix(int32_t n, int32_t nnz, int32_t asymmetric,
                                  int32_t complex_values, int32_t solver_code, bool sliding) {
  QVX_CHECK(n >= 0 && nnz >= 0);
  // Doubles per entry: every numeric array sized with c holds real and imaginary parts side by
  // side when the matrix is complex.
  const int64_t c = complex_values ? 2 : 1;
  _SPARSE_MATRIX* m = QVX_CALLOC(_SPARSE_MATRIX, 1);
  m->n = n;
  m->nnz = nnz;
  m->capacity = nnz;
  m->asymmetric = asymmetric ? 1 : 0;
  m->complex_values = complex_values ? 1 : 0;
  m->solver_code = solver_code;
  m->scaling = cg_iteration != nullptr ? cg_iteration->diagonal_scaling : 0;
  m->needs_factor = needs_factor_for(m->solver_code);
  m->reserved_flag = 1;
  // The ordering option is honoured only for sliding matrices. A static pattern keeps 0 here and
  // so gets neither the permutation nor the doubled index arrays below.
  m->ordering = sliding && cg_iteration != nullptr ? cg_iteration->ordering : 0;
  m->static_pattern = sliding ? 0 : 1;
  m->values = values_of(nnz * c);
  if (m->scaling) m->scale = values_of(n * c);
  // A sliding matrix gets factor and pivots even when its solver code asks for none: with code 2,
  // needs_factor stays 0 but both arrays exist. The view and copy functions test motion_sliding
  // for the same reason.
  if (m->needs_factor || sliding) {
    m->factor = values_of(nnz * c);
    m->inverse_pivots = values_of(n * c);
  } else if (m->solver_code == 1) {
    // Code 1 works from the diagonal alone, so one value per row is enough and no factor is
    // allocated. copy_sparse_matrix_values copies the same n values.
    m->inverse_pivots = values_of(n);
  }
  _MATRIX_PROFILE* p = QVX_CALLOC(_MATRIX_PROFILE, 1);
  p->kind = PROFILE_LOWER;
  p->n = n;
  p->nnz = nnz;
  p->row_counts = int_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  // With an ordering the index arrays are made twice as long, so two patterns of the same size fit
  // behind one pointer. For n = 4 and nnz = 10, row_start gets 2 * 5 = 10 offsets and columns gets
  // 20 numbers.
  const int64_t copies = (sliding && m->ordering != 0) ? 2 : 1;
  p->row_start = int_calloc(static_cast<size_t>(copies * (static_cast<int64_t>(n) + 1)), __FILE__, __LINE__);
  p->columns = int_calloc(static_cast<size_t>(copies * nnz), __FILE__, __LINE__);
  if (copies == 2) m->permutation = int_calloc(static_cast<size_t>(n), __FILE__, __LINE__);
  m->profile = p;
  // Only the upper triangle's own values are added here; both triangles share the one lower
  // pattern, entry k of upper_values mirroring entry k of values.
  if (m->asymmetric) {
    m->upper_values = values_of(nnz * c);
    m->upper_factor = values_of(nnz * c);
  }
  return m;
}

}  // namespace

_SPARSE_MATRIX* create_sparse_matrix_for(int32_t n, int32_t nnz, int32_t asymmetric,
                                         int32_t complex_values, int32_t solver_code) {
  return new_sparse_matrix(n, nnz, asymmetric, complex_values, solver_code, sliding_run());
}

// Passing false overrides sliding_run(), which is why this form exists beside
// create_sparse_matrix_for. Diagonal scaling still follows cg_iteration.
_SPARSE_MATRIX* create_node_problem_matrix(int32_t n, int32_t nnz) {
  return new_sparse_matrix(n, nnz, 0, 0, 0, false);
}

// The view owns only its record and profile header; each array pointer is the parent's, moved past
// the regular part. The parent's n and nnz must therefore still count the regular rows alone, and
// complex_values must agree with the parent's, since it sets the offset. With nnz = 10 and
// total_entries = 14 the view starts at double 10 (real) or 20 (complex) and has capacity 4.
_SPARSE_MATRIX* create_sparse_sub_matrix(_SPARSE_MATRIX* matrix, int32_t total_entries,
                                         int32_t complex_values, int32_t without_profile,
                                         int32_t extension_rows) {
  // A second view would overwrite the pointer to the first, so a parent may carry one at a time.
  QVX_CHECK(matrix->sliding_view == nullptr && total_entries >= matrix->nnz && extension_rows >= 0);
  const int64_t c = complex_values ? 2 : 1;
  const int64_t skip = matrix->nnz * c;
  _SPARSE_MATRIX* v = QVX_CALLOC(_SPARSE_MATRIX, 1);
  v->asymmetric = matrix->asymmetric;
  v->complex_values = complex_values ? 1 : 0;
  v->n = extension_rows;
  v->capacity = total_entries - matrix->nnz;
  v->scaling = matrix->scaling;
  v->solver_code = matrix->solver_code;
  v->needs_factor = needs_factor_for(v->solver_code);
  v->reserved_flag = 1;
  v->values = matrix->values + skip;
  if (v->scaling && matrix->scale != nullptr) v->scale = matrix->scale + matrix->n;
  // The null tests cover a parent created without these arrays, for which the view's pointers stay
  // null rather than becoming an offset from null.
  if ((v->needs_factor || analysis_type.motion_sliding) && matrix->factor != nullptr) {
    v->factor = matrix->factor + skip;
    v->inverse_pivots = matrix->inverse_pivots + matrix->n;
  } else if (v->solver_code == 1 && matrix->inverse_pivots != nullptr) {
    v->inverse_pivots = matrix->inverse_pivots + matrix->n;
  }
  if (v->asymmetric) {
    v->upper_values = matrix->upper_values + skip;
    v->upper_factor = matrix->upper_factor + skip;
  }
  if (!without_profile) {
    _MATRIX_PROFILE* p = QVX_CALLOC(_MATRIX_PROFILE, 1);
    p->kind = PROFILE_LOWER;
    p->n = extension_rows;
    p->columns = matrix->profile->columns + matrix->nnz;
    p->row_counts = matrix->profile->row_counts + matrix->n;
    // Slot n is shared: it is the end offset of the parent's last row and at the same time the
    // first offset of the view.
    p->row_start = matrix->profile->row_start + matrix->n;
    v->profile = p;
  }
  // The parent now holds the view and free_sparse_matrix releases it, so the returned pointer must
  // not be freed separately.
  matrix->sliding_view = v;
  return v;
}

// Only the record is allocated; profile and values stay the caller's arrays. Once the record is
// hung into a matrix's gradient_matrix, however, free_sparse_matrix releases both of them with it.
_GRADIENT_MATRIX* create_sparse_matrix_wrapper(_MATRIX_PROFILE* profile, double* values) {
  _GRADIENT_MATRIX* g = QVX_CALLOC(_GRADIENT_MATRIX, 1);
  g->n = profile->n;
  g->nnz = profile->nnz;
  g->capacity = profile->nnz;
  g->profile = profile;
  g->values = values;
  g->static_pattern = 1;
  g->ordering = cg_iteration != nullptr ? cg_iteration->ordering : 0;
  return g;
}

// The target is allocated only when it is still null; an existing one is overwritten in place and
// must hold count values. A null source or a zero count leaves the target as it was.
static void copy_values(const double* from, double** to, int64_t count) {
  if (count <= 0 || from == nullptr) return;
  if (*to == nullptr) *to = values_of(count);
  for (int64_t k = 0; k < count; ++k) (*to)[k] = from[k];
}

// Walks both chains of sliding views in step and stops at the shorter one, so a source view is
// copied only if the destination already has a view to receive it.
void copy_sparse_matrix_values(const _SPARSE_MATRIX* source, _SPARSE_MATRIX* destination) {
  for (; source != nullptr && destination != nullptr;
       source = source->sliding_view, destination = destination->sliding_view) {
    const int64_t c = source->complex_values ? 2 : 1;
    destination->asymmetric = source->asymmetric;
    destination->complex_values = source->complex_values;
    destination->n = source->n;
    destination->nnz = source->nnz;
    destination->capacity = source->nnz;
    destination->scaling = source->scaling;
    destination->scaled = source->scaled;
    destination->needs_factor = source->needs_factor;
    destination->factor_done = source->factor_done;
    destination->reserved_flag = source->reserved_flag;
    destination->modified = source->modified;
    destination->loaded = 0;
    copy_values(source->values, &destination->values, source->nnz * c);
    if (source->needs_factor || analysis_type.motion_sliding) {
      copy_values(source->factor, &destination->factor, source->nnz * c);
      copy_values(source->inverse_pivots, &destination->inverse_pivots, source->n * c);
      if (source->scaling) copy_values(source->scale, &destination->scale, source->n * c);
    } else if (source->solver_code == 1) {
      copy_values(source->inverse_pivots, &destination->inverse_pivots, source->n);
    }
    if (source->asymmetric) {
      copy_values(source->upper_values, &destination->upper_values, source->nnz * c);
      copy_values(source->upper_factor, &destination->upper_factor, source->nnz * c);
    }
    // After this two records point at one profile, so only one of them may go through
    // free_sparse_matrix; free_sparse_matrix_copy drops the pointer without freeing it.
    destination->profile = source->profile;
    destination->gradient_matrix = nullptr;
  }
}

static void free_view(_SPARSE_MATRIX** holder) {
  if (*holder == nullptr) return;
  free_and_null(&(*holder)->profile);  // the header only; its arrays are the parent's
  free_and_null(holder);
}

// The view's arrays lie inside the ones freed here, so it goes through free_view, which leaves
// them alone. Pointers obtained from the view are dead afterwards.
void free_sparse_matrix(_SPARSE_MATRIX** holder) {
  _SPARSE_MATRIX* m = *holder;
  if (m == nullptr) return;
  free_and_null(&m->values);
  free_and_null(&m->scale);
  free_and_null(&m->factor);
  free_and_null(&m->inverse_pivots);
  free_matrix_profile(&m->profile);
  free_and_null(&m->permutation);
  free_view(&m->sliding_view);
  free_and_null(&m->upper_values);
  free_and_null(&m->upper_factor);
  if (m->gradient_matrix != nullptr) {
    free_and_null(&m->gradient_matrix->values);
    free_matrix_profile(&m->gradient_matrix->profile);
    free_and_null(&m->gradient_matrix);
  }
  free_and_null(holder);
}

// For a record filled by copy_sparse_matrix_values: the shared pattern is detached first, so the
// source matrix stays usable after the copy is gone.
void free_sparse_matrix_copy(_SPARSE_MATRIX** holder) {
  _SPARSE_MATRIX* m = *holder;
  if (m == nullptr) return;
  // Borrowed from the matrix the copy was made of.
  m->inverse_pivots = nullptr;
  m->profile = nullptr;
  m->factor = nullptr;
  m->scale = nullptr;
  m->permutation = nullptr;
  m->upper_factor = nullptr;
  if (m->gradient_matrix != nullptr) {
    m->gradient_matrix->profile = nullptr;
    m->gradient_matrix->values = nullptr;
  }
  free_and_null(&m->values);
  free_view(&m->sliding_view);
  free_and_null(&m->upper_values);
  free_and_null(holder);
}
