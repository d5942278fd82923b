// The system-equation record: creation, solver work, matrix reloads, release
// and the iteration totals.
#include "solver/system_equation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "io/solver_settings.h"
#include "io/theta_weights.h"
#include "matrix/matrix_profile.h"
#include "matrix/preconditioner.h"
#include "matrix/sliding_assembly.h"
#include "property/temperature_depend/sigma_curves.h"
#include "solver/solver_services.h"
#include "source/source_services.h"

// Builds the record of a linear system and holds its matrices, vectors and solver work together
// from creation to release. Creation turns the input solver number into an internal code, reads
// the stored pattern and sizes the arrays. The load functions then fill the values from the T and
// R files and skip the read where the run's state lets the old values stand. When a matrix copy
// could not get arrays of its own, shared_storage ties the loads together: reading R overwrites T,
// so T is read again at its next load. Further functions combine the sliding blocks with the theta
// weights and form products over main and sliding rows.
_SYSTEM_EQUATION* system_equation = nullptr;

int32_t internal_solver_code(int32_t input, int32_t asymmetric, int32_t complex_values,
                             int32_t* restart, int32_t* reduced) {
  // Asymmetry is tested first, so an asymmetric AC system takes its code from this table and never
  // reaches the complex one below. Inputs outside 1 to 4, zero included, fall to code 6.
  if (asymmetric) {
    switch (input) {
      case 1:
        return 5;
      case 2:
        return 7;
      case 3:
        return 8;
      case 4:
        *restart = 60;
        return 16;
      default:
        return 6;
    }
  }
  // Real symmetric input passes through unchanged except 1, which becomes 12; input 3 stays 3 here
  // but becomes 13 for a complex system.
  if (!complex_values) return input == 1 ? 12 : input;
  switch (input) {
    case 0:
      return 0;
    case 1:
      return 12;
    case 3:
      return 13;
    case 4:
      return 14;
    // Inputs 10 and 11 pick the same codes as 0 and 1 and differ only in setting reduced, which
    // create_system_equation hands on to the profile reader.
    case 10:
      *reduced = 1;
      return 0;
    case 11:
      *reduced = 1;
      return 12;
    default:
      return 0;
  }
}

int64_t solver_work_size(int32_t code, int32_t n, int32_t m, int32_t complex_values) {
  // The sizes are formed in 64 bits because the restarted codes outgrow 32: with m = 60 and n = 20
  // million, 126 n is already 2.52e9 doubles.
  const int64_t f = complex_values ? 2 : 1, nn = n;
  switch (code) {
    case 0:
    case 1:
    case 6:
    case 12:
    case 13:
    case 18:
      return 8 * nn * f;
    case 2:
    case 8:
      return 5 * nn * f;
    case 3:
    case 4:
    case 5:
      return 7 * nn * f;
    case 7:
      return 14 * nn * f;
    case 9:
      return (2 * static_cast<int64_t>(m) + 3) * nn * f;
    case 14:
      return 9 * nn * f;
    case 16:
    case 17:
      // Only the vectors double for complex systems, the m + 1 extra doubles do not. For m = 60
      // and n = 1000 this gives 60 + 126000 + 1 = 126061 real and 252061 complex.
      return m + (2 * static_cast<int64_t>(m) + 6) * nn * f + 1;
    default:
      return 0;
  }
}

static double* doubles(int64_t count) {
  // A count of zero or less still requests one element, so an empty system does not ask for a
  // zero-length block.
  return double_calloc(static_cast<size_t>(count > 0 ? count : 1), __FILE__, __LINE__);
}

void allocate_solver_work(_SYSTEM_EQUATION* s) {
  // An existing work array ends the call, so its size stays that of the first call: a later change
  // of solver_code or of the restart length does not enlarge it.
  if (s->work != nullptr) return;
  const int64_t f = s->complex_values ? 2 : 1;
  // The restart length enters the size of codes 9, 16 and 17, so it has to be final before this
  // point. Without settings it counts as 0.
  const int32_t m = cg_iteration != nullptr ? cg_iteration->restart : 0;
  const int64_t size = solver_work_size(s->solver_code, s->n, m, s->complex_values);
  // Codes that solve nothing keep no work array; the dispatcher's copies are
  // allocated with the first solve all the same.
  if (size > 0) s->work = doubles(size);
  // Tested separately from work, because a code of size 0 leaves work null and lets later calls
  // come this far; without the tests here and below they would allocate these arrays a second
  // time.
  if (s->integer_work == nullptr)
    s->integer_work = int_calloc(static_cast<size_t>((s->n + 1) * f), __FILE__, __LINE__);
  if (s->rhs_work == nullptr) s->rhs_work = doubles(2 * s->n * f);
}

// A header copy of from with value arrays of its own (lower, and upper when
// asymmetric). A failed allocation shares from's arrays and sets shared
// storage.
static _SPARSE_MATRIX* value_copy(_SYSTEM_EQUATION* s, const _SPARSE_MATRIX* from) {
  auto* copy = QVX_CALLOC(_SPARSE_MATRIX, 1);
  *copy = *from;
  // The header copy brought along from's pointers and flags. The sliding view stays with the
  // source matrix alone, and loaded is cleared because the new arrays hold no values from the file
  // yet.
  copy->sliding_view = nullptr;
  copy->gradient_matrix = nullptr;
  copy->loaded = 0;
  // Sized by capacity rather than by the current nnz, so the copy has the same room as its source.
  const size_t count = static_cast<size_t>(from->capacity) * (s->complex_values ? 2 : 1);
  copy->values =
      static_cast<double*>(calloc_or_null(count ? count : 1, sizeof(double), __FILE__, __LINE__));
  // Running out of memory is survivable here: the copy borrows the source's array, and
  // shared_storage makes load_system_matrix and load_r read the files at each load instead of
  // trusting what the arrays hold.
  if (copy->values == nullptr) {
    copy->values = from->values;
    s->shared_storage = 1;
  }
  copy->upper_values = nullptr;
  // The upper array has its own fallback, so a copy may own one triangle and borrow the other;
  // free_copy therefore compares the two pointers one by one.
  if (from->asymmetric) {
    copy->upper_values =
        static_cast<double*>(calloc_or_null(count ? count : 1, sizeof(double), __FILE__, __LINE__));
    if (copy->upper_values == nullptr) {
      copy->upper_values = from->upper_values;
      s->shared_storage = 1;
    }
  }
  return copy;
}

_SYSTEM_EQUATION* create_system_equation(int32_t n, int32_t nnz) {
  // The settings are read and rewritten below, so they must exist before a record is made.
  QVX_CHECK(cg_iteration != nullptr);
  auto* s = QVX_CALLOC(_SYSTEM_EQUATION, 1);
  s->asymmetric = matrix_asymmetric != 0 ? 1 : 0;
  s->complex_values = analysis_type.analysis_ac != 0 ? 1 : 0;
  // AC symmetric codes were mapped by the block reader already.
  if (!(s->complex_values && !s->asymmetric))
    cg_iteration->solver =
        internal_solver_code(cg_iteration->solver, s->asymmetric, s->complex_values,
                             &cg_iteration->restart, &cg_iteration->reduced_system);
  // Taken after the mapping above, because allocate_solver_work sizes the work by the internal
  // code and not by the input number.
  s->solver_code = cg_iteration->solver;
  const int32_t regular_n = n, regular_nnz = nnz;
  // Raises n and nnz to include the sliding extension. The regular counts were saved just before,
  // since the pattern in the file covers only those.
  if (analysis_type.motion_sliding) sliding_extension_counts(&n, &nnz);
  s->matrix = create_sparse_matrix(n, nnz, s->asymmetric, s->complex_values);
  // The stored pattern fills the regular rows; the sliding extension takes
  // the room behind them.
  s->matrix->profile->n = regular_n;
  s->matrix->profile->nnz = regular_nnz;
  blocked_rewind(system_matrices_file);
  try {
    read_matrix_profile(system_matrices_file, s->matrix->profile, cg_iteration->reduced_system);
  } catch (...) {
    // A damaged pattern: the caller never gets the equation to free.
    free_system_equation(&s);
    throw;
  }
  // The counts are taken back from the profile after the read, so the matrix header agrees with
  // the pattern as it was actually stored.
  s->matrix->n = s->matrix->profile->n;
  s->matrix->nnz = s->matrix->profile->nnz;
  set_profile_offdiagonal_counts(s->matrix->profile);
  // The record keeps the extended size while matrix->n follows the profile. x, b and the solver
  // work are sized from s->n and so have room for the sliding rows behind the main ones.
  s->n = n;
  s->capacity = nnz;
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.non_linear_any == 1 || a.analysis_non_linear == 2) {
    // Method 2 needs a second set of values. Otherwise a header copy is enough: it points at the
    // main matrix's arrays, so reloaded values show through both, while flags such as loaded and
    // scaled are separate from here on.
    if (nonlinear_iteration != nullptr && nonlinear_iteration->method == 2) {
      s->nonlinear_matrix = create_sparse_matrix(n, nnz, s->asymmetric, s->complex_values);
      copy_sparse_matrix_values(s->matrix, s->nonlinear_matrix);
    } else {
      s->nonlinear_matrix = QVX_CALLOC(_SPARSE_MATRIX, 1);
      *s->nonlinear_matrix = *s->matrix;
    }
  }
  if (a.analysis_transient == 1 && potential_option_c == 0) {
    // R must exist before the temperature matrix, which is copied from it and may end up borrowing
    // its arrays.
    s->r_matrix = value_copy(s, s->matrix);
    // The conductivity terms of the step's temperatures, added to R and T
    // at every load.
    if (conductivity_curves_used() != 0) s->temperature_matrix = value_copy(s, s->r_matrix);
  }
  const int64_t f = s->complex_values ? 2 : 1;
  s->x = doubles(n * f);
  allocate_solver_work(s);
  s->b = doubles(n * f);
  return s;
}

_SYSTEM_EQUATION* create_system_equation_for(_SPARSE_MATRIX* matrix, int32_t solver_code) {
  auto* s = QVX_CALLOC(_SYSTEM_EQUATION, 1);
  s->n = matrix->n;
  // The code is stored as given: no mapping through internal_solver_code takes place, so the
  // caller passes an internal code.
  s->solver_code = solver_code;
  s->asymmetric = matrix->asymmetric;
  s->complex_values = matrix->complex_values;
  s->capacity = matrix->nnz;
  s->matrix = matrix;
  // Makes free_system_equation release the vectors and the record but leave the matrix alone.
  s->borrowed_matrices = 1;
  const int64_t f = s->complex_values ? 2 : 1;
  s->x = doubles(s->n * f);
  s->b = doubles(s->n * f);
  allocate_solver_work(s);
  return s;
}

// The run's state asks for the values to be read again on every load. Moving coils are
// sources only: the matrix changes with them only through the network terms of their
// inductances (CALC_IND beside a network).
static bool values_change_each_solve() {
  const _ANALYSIS_TYPE& a = analysis_type;
  const bool coil_terms = a.motion_coil == 1 && (calc_ind != 0 || network_present != 0);
  return a.non_linear_any == 1 || coil_terms || a.motion_sliding == 1 ||
         a.motion_deform == 1 || a.motion_position_iteration == 1 ||
         matrix_reload_requested() || network_flags_set();
}

// T gains the conductivity terms of the step's temperatures (null: none).
static void add_temperature_terms(_SPARSE_MATRIX* m, const _SPARSE_MATRIX* t) {
  // The terms are added in place, so m must hold freshly read values; a second call on the same
  // values would count them twice.
  if (t == nullptr) return;
  for (int32_t p = 0; p < m->nnz; ++p) m->values[p] += t->values[p];
  if (m->asymmetric && m->upper_values != nullptr && t->upper_values != nullptr)
    for (int32_t p = 0; p < m->nnz; ++p) m->upper_values[p] += t->upper_values[p];
}

static void read_values(_BLOCKED_FILE* file, double* into, int64_t count) {
  // The count is in doubles, so callers double it for complex pairs beforehand.
  blocked_fread_exact(into, sizeof(double), static_cast<size_t>(count), file);
}

_SPARSE_MATRIX* load_system_matrix(_SYSTEM_EQUATION* s) {
  _SPARSE_MATRIX* m = s->matrix;
  const _ANALYSIS_TYPE& a = analysis_type;
  // In this combination the matrix is returned as it stands, with neither its values nor its flags
  // touched.
  if (a.analysis_electric != 0 && a.analysis_temp_depend) return m;
  // Old values may stay only if nothing could have altered or outdated them. Shared storage rules
  // it out because a load of R may have overwritten them, a temperature matrix because its terms
  // were added into the values and have to start from plain T again.
  const bool keep = m->loaded && s->shared_storage != 1 && !values_change_each_solve() &&
                    s->temperature_matrix == nullptr &&
                    a.analysis_non_linear != 2 && a.analysis_non_linear != 3 &&
                    a.analysis_non_linear != -3;
  if (keep) return m;
  const int64_t count = static_cast<int64_t>(m->nnz) * (s->complex_values ? 2 : 1);
  blocked_rewind(system_t_matrix_file);
  read_values(system_t_matrix_file, m->values, count);
  // Both triangles lie one after the other in the file for the two cases tested here, lower first.
  // In the others the file's single triangle serves for both.
  if (m->asymmetric) {
    if (a.analysis_steady_current == 1 || a.analysis_variant != 0)
      read_values(system_t_matrix_file, m->upper_values, count);
    else
      std::memcpy(m->upper_values, m->values, sizeof(double) * static_cast<size_t>(count));
  }
  // Follows the copy of lower into upper, so that each triangle receives its own terms once; the
  // other way round the upper one would start with the lower terms already in it.
  add_temperature_terms(m, s->temperature_matrix);
  // Fresh values: whatever scaling and factor the matrix held belong to the
  // values just replaced. The sliding rows are not in the file: they keep
  // their values, unscaled like the rest.
  unscale_sliding_block(m);
  // A factor or scaling left marked as valid would be applied to values it was not made from.
  m->factor_done = 0;
  m->scaled = 0;
  if (!a.motion_sliding) m->static_pattern = 1;
  m->loaded = 1;
  return m;
}

static _SPARSE_MATRIX* load_r(_SYSTEM_EQUATION* s, bool from_start) {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_transient != 1 || potential_option_c != 0 || s->r_matrix == nullptr)
    return nullptr;
  // Unlike T, R is kept through nonlinear iterations unless a reload is requested or one of the
  // other conditions below holds. A kept R reads nothing and leaves the file position where it
  // was.
  _SPARSE_MATRIX* r = s->r_matrix;
  // With conductivity curves R gains the step's terms after every load.
  if (r->loaded && !matrix_reload_requested() && a.motion_sliding != 1 &&
      a.analysis_variant == 0 && s->shared_storage != 1 && s->temperature_matrix == nullptr)
    return r;
  const int64_t count = static_cast<int64_t>(r->nnz) * (s->complex_values ? 2 : 1);
  // Without the rewind the read continues where the last one stopped, which is how
  // load_next_r_matrix steps through consecutive matrices in the file.
  if (from_start) blocked_rewind(system_r_matrix_file);
  read_values(system_r_matrix_file, r->values, count);
  // Whether an upper triangle follows in the file depends on the kind of run. Reading one too many
  // or too few would shift every later read that continues from this position.
  const bool upper = from_start
                         ? (a.analysis_steady_current || (a.analysis_variant && matrix_asymmetric))
                         : matrix_asymmetric != 0;
  if (upper && r->upper_values != nullptr)
    read_values(system_r_matrix_file, r->upper_values, count);
  r->loaded = 1;
  // Shared storage: R now sits in the main matrix's arrays.
  if (s->shared_storage == 1) {
    s->matrix->loaded = 0;
    s->matrix->factor_done = 0;
    s->matrix->scaled = 0;
  }
  return r;
}

_SPARSE_MATRIX* load_r_matrix(_SYSTEM_EQUATION* s, double) { return load_r(s, true); }

_SPARSE_MATRIX* load_next_r_matrix(_SYSTEM_EQUATION* s, double) { return load_r(s, false); }

static void free_copy(_SPARSE_MATRIX** copy, const _SPARSE_MATRIX* main) {
  if (*copy == nullptr) return;
  // Borrowed arrays are detached first, so the release below frees only what the copy owns and the
  // main matrix's arrays are not freed twice.
  if ((*copy)->values == main->values) (*copy)->values = nullptr;
  if ((*copy)->upper_values == main->upper_values) (*copy)->upper_values = nullptr;
  free_sparse_matrix_copy(copy);
}

// Accepts a null record and one that is only partly built. Copies go before the matrix they were
// taken from, because ownership is decided by comparing their pointers with those of the source.
void free_system_equation(_SYSTEM_EQUATION** holder) {
  _SYSTEM_EQUATION* s = *holder;
  if (s == nullptr) return;
  free_and_null(&s->x);
  free_and_null(&s->b);
  free_and_null(&s->work);
  free_and_null(&s->integer_work);
  free_and_null(&s->mask);
  free_and_null(&s->extra);
  free_and_null(&s->extra_next);
  free_and_null(&s->rhs_work);
  if (!s->borrowed_matrices && s->matrix != nullptr) {
    // The sliding elements' records were kept for this system's positions.
    if (s->matrix->sliding_view != nullptr) forget_sliding_element_records();
    // The temperature matrix goes first: it was copied from R, and R's pointers must still be
    // there to tell borrowed arrays from its own.
    if (s->temperature_matrix != nullptr && s->r_matrix != nullptr)
      free_copy(&s->temperature_matrix, s->r_matrix);
    free_copy(&s->r_matrix, s->matrix);
    if (s->nonlinear_matrix != nullptr) {
      // Equal value pointers mark the header copy made at creation, whose arrays belong to the
      // main matrix and are released with it.
      if (s->nonlinear_matrix->values == s->matrix->values)
        free_and_null(&s->nonlinear_matrix);  // a header copy only
      else
        free_sparse_matrix(&s->nonlinear_matrix);
    }
    free_sparse_matrix(&s->matrix);
  }
  free_and_null(holder);
}

void copy_doubles(int32_t n, const double* src, double* dst) {
  // With overlap the first value spreads: copying two values of {1, 2, 3} one place up gives {1,
  // 1, 1}.
  for (int32_t i = 0; i < n; ++i) dst[i] = src[i];
}

void print_iteration_totals() {
  // The total is printed under the ICCG heading whatever solver code ran.
  if (output_file == nullptr || output_file->stream == nullptr || cg_iteration == nullptr) return;
  std::fprintf(output_file->stream, "**** Total number of ICCG interations:      %d *********\n",
               cg_iteration->total_iterations);
  if ((analysis_type.non_linear_any == 1 || analysis_type.analysis_non_linear == 2) &&
      nonlinear_iteration != nullptr)
    std::fprintf(output_file->stream, "**** Total number of nonlinear interations: %d *********\n",
                 nonlinear_iteration->total_iterations);
  std::fputc('\n', output_file->stream);
}

void subtract_sliding_block(_SPARSE_MATRIX* a, _SPARSE_MATRIX* b) {
  if (b == nullptr || b->sliding_view == nullptr || a->sliding_view == nullptr) return;
  const _SPARSE_MATRIX* vb = b->sliding_view;
  // A factor of -1 in b's view marks a block that must not be subtracted again.
  if (vb->applied_factor == -1.0) return;
  _SPARSE_MATRIX* va = a->sliding_view;
  const int64_t count = static_cast<int64_t>(vb->nnz) * (a->complex_values ? 2 : 1);
  for (int64_t k = 0; k < count; ++k) va->values[k] -= vb->values[k];
  if (a->asymmetric)
    for (int64_t k = 0; k < count; ++k) va->upper_values[k] -= vb->upper_values[k];
}

void add_theta_complement_sliding_block(_SPARSE_MATRIX* a, _SPARSE_MATRIX* b) {
  _SPARSE_MATRIX* va = a->sliding_view;
  if (va == nullptr) return;
  const double f = -(1.0 - theta);
  if (va->applied_factor == f) return;
  // Dividing by the factor a's view already carries gives b the share f of the unweighted block.
  // With theta = 0.75 and a factor of 1, f and r are both -0.25 and b gains -0.25 times the view's
  // values.
  const double r = f / va->applied_factor;
  // The factor is recorded even when b has no view, and a's values themselves stay as they are.
  va->applied_factor = f;
  if (b == nullptr || b->sliding_view == nullptr) return;
  _SPARSE_MATRIX* vb = b->sliding_view;
  const int64_t count = static_cast<int64_t>(va->nnz) * (a->complex_values ? 2 : 1);
  for (int64_t k = 0; k < count; ++k) vb->values[k] += r * va->values[k];
  if (a->asymmetric)
    for (int64_t k = 0; k < count; ++k) vb->upper_values[k] += r * va->upper_values[k];
}

void theta_combine_sliding_blocks(_SPARSE_MATRIX* a, _SPARSE_MATRIX* b) {
  _SPARSE_MATRIX* va = a->sliding_view;
  if (va == nullptr) return;
  const int64_t width = a->complex_values ? 2 : 1;
  const int64_t count = static_cast<int64_t>(va->nnz) * width;
  // The recorded factor keeps a second call from multiplying by theta again; the addition of b's
  // view below is not guarded and happens on each call.
  if (va->applied_factor != theta) {
    va->applied_factor = theta;
    for (int64_t k = 0; k < count; ++k) va->values[k] *= theta;
    if (a->asymmetric)
      for (int64_t k = 0; k < count; ++k) va->upper_values[k] *= theta;
  }
  if (b == nullptr || b->sliding_view == nullptr) return;
  _SPARSE_MATRIX* vb = b->sliding_view;
  vb->applied_factor = theta;
  const int64_t b_count = static_cast<int64_t>(vb->nnz) * width;
  for (int64_t k = 0; k < b_count; ++k) va->values[k] += vb->values[k];
  if (a->asymmetric)
    for (int64_t k = 0; k < b_count; ++k) va->upper_values[k] += vb->upper_values[k];
}

// Rows 0 .. rows - 1 of the parent's arrays (the sliding rows follow the
// main rows in every array); lower and upper are the same array for a
// symmetric matrix.
static void product_rows(const _SPARSE_MATRIX* a, int32_t rows, const double* lower,
                         const double* upper, const double* x, double* y,
                         const unsigned char* mask) {
  const int32_t* start = a->profile->row_start;
  const int32_t* cols = a->profile->columns;
  auto m = [&](int32_t i) { return mask != nullptr ? static_cast<double>(mask[i]) : 1.0; };
  for (int32_t i = 0; i < rows; ++i) {
    // The diagonal is the last entry of its row, so the loop below stops before it.
    const int32_t diag = start[i + 1] - 1;
    double s = 0.0;
    // Each stored off-diagonal entry serves twice, once in row i and once mirrored into row c. For
    // rows {4} and {1, 3} with x = {1, 2}: row 0 gives y0 = 4, row 1 adds 1 * 2 to y0 and gives y1
    // = 1 + 3 * 2, so y = {6, 7}. x and y must be different arrays, since y changes while x is
    // still being read.
    for (int32_t k = start[i]; k < diag; ++k) {
      const int32_t c = cols[k] - 1;
      s += lower[k] * x[c] * m(c);
      y[c] += upper[k] * x[i] * m(i);
    }
    // Added rather than assigned, so what y held before survives when the caller did not ask for
    // clearing.
    y[i] += s + upper[diag] * x[i] * m(i);
  }
}

static void product_with_sliding(const _SPARSE_MATRIX* a, const double* upper, const double* x,
                                 double* y, const unsigned char* mask, int32_t clear) {
  // Main and sliding rows are handled in one pass; x, y and the mask must therefore reach n +
  // extra entries when a view exists.
  const int32_t n = a->n;
  const int32_t extra = a->sliding_view != nullptr ? a->sliding_view->n : 0;
  if (clear)
    for (int32_t i = 0; i < n + extra; ++i) y[i] = 0.0;
  if (a->sliding_view != nullptr && check_file != nullptr && check_file->stream != nullptr)
    std::fprintf(check_file->stream, "no_unknowns_on_slide=%d\n", extra);
  product_rows(a, n + extra, a->values, upper, x, y, mask);
}

void matrix_vector_product_with_sliding(const _SPARSE_MATRIX* a, const double* x, double* y,
                                        const unsigned char* mask, int32_t clear) {
  // Passing the lower values as upper too makes the mirrored entries equal, which is the symmetric
  // product.
  product_with_sliding(a, a->values, x, y, mask, clear);
}

void asymmetric_matrix_vector_product_with_sliding(const _SPARSE_MATRIX* a, const double* x,
                                                   double* y, const unsigned char* mask,
                                                   int32_t clear) {
  // The upper array supplies the mirrored entries and also the diagonal.
  product_with_sliding(a, a->upper_values, x, y, mask, clear);
}
