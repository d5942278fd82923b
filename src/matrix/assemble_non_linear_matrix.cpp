// Nonlinear Jacobians, element vectors and residuals scattered over all
// volume elements, serially or by an OpenMP team whose threads never write
// the same memory.
#include "matrix/assemble_non_linear_matrix.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/potential_gauge.h"
#include "io/theta_weights.h"
#include "io/thread_settings.h"
#include "matrix/element_walk.h"
#include "matrix/non_linear_element_matrix.h"
#include "matrix/step_services.h"
#include "mesh/meshed_model.h"
#include "potential/node_potentials.h"
#include "source/source_services.h"

// Start state and released state are the same: null pointers and zero counts. A non-null pointer
// therefore means alloc_thread_partial_arrays has run for that array. The parallel residual reads
// its slices straight from here, while the parallel Jacobian forms take theirs as arguments.
_THREAD_PARTIAL_VECTORS thread_partial_vectors = {nullptr, nullptr, 0, 0, 0};
_THREAD_PARTIAL_ASYMMETRIC_VALUES thread_partial_asymmetric_values = {nullptr, nullptr};
int32_t thread_partial_nnz = 0;

namespace {

// The first three forms build a matrix and, when the vector factor is not 0, a vector. The two
// residual forms produce a vector only and leave element_pass's loop body before any matrix code,
// so their pass may carry null matrix pointers. FORM_FULL differs from the other matrix forms in
// that its nonlinear elements fill a full n x n array rather than a packed one.
enum ELEMENT_FORM : int32_t {
  FORM_NEWTON,
  FORM_RELUCTIVITY,
  FORM_FULL,
  FORM_RESIDUAL,
  FORM_RHS_RESIDUAL
};

// What one pass computes and how it scatters.
struct _PASS {
  int32_t form;
  double matrix_factor;  // m; the periodic form: the factor of unmasked rows
  double vector_factor;  // Jacobians: f; residuals: -theta or -(1 - theta)
  // For packed element matrices this mirrors each value into both arrays. scatter_full does not
  // read it and picks the array by comparing the unknowns.
  bool both;             // values go to the upper triangle too
  // Indexed by unknown - 1, and consulted only when periodic is set.
  const unsigned char* row_mask;
  bool periodic;
  const int32_t* row_start;
  const int32_t* columns;
};

// Where one thread writes: the shared arrays (thread 0) or its slices,
// and the span of positions (unknowns) it wrote, so that the reduction
// reads only that part of a slice.
struct _PASS_TARGETS {
  double* values;
  double* upper;
  double* vector;
  // The initial span is empty because lo > hi, so a thread that writes nothing drops out of the
  // reduction. Writing position 7 and then 3 gives the span 3 to 7; positions between that were
  // not written are still zero in a slice and add nothing.
  int32_t value_lo = INT32_MAX, value_hi = -1;
  int32_t vector_lo = INT32_MAX, vector_hi = -1;
  void touch_value(int32_t p) {
    if (p < value_lo) value_lo = p;
    if (p > value_hi) value_hi = p;
  }
  void touch_vector(int32_t u) {
    if (u < vector_lo) vector_lo = u;
    if (u > vector_hi) vector_hi = u;
  }
};

// Given to the walk for both its row and its column filter, so only couplings between two A_EDGE
// links reach the matrix.
bool code_a_edge(int32_t, bool, int32_t code) { return code == A_EDGE; }

// Lives on the stack of element_pass, so every thread has its own scratch space. The one Ke array
// serves the packed and the full layout.
struct _ELEMENT_BUFFERS {
  double Ke[NON_LINEAR_FULL_BUFFER];
  double fe[NON_LINEAR_EDGE_LIMIT];
};

// Spreads each edge value over the unknowns its edge is linked to; an edge without a list
// contributes nothing. With fe 2.0, factor -0.5, edge sign -1, region_factor 1 and coefficient 1,
// the unknown gains +1.0. Edges that share an unknown accumulate, hence the += on the target.
void scatter_vector(const _V_ELEMENT* e, const double* fe, double factor, _PASS_TARGETS& t) {
  double* target = t.vector;
  const int32_t n = e->edges != nullptr ? e->type->edge_count : 0;
  for (int32_t i = 0; i < n; ++i) {
    const _UNKNOWN_LIST* list = e->edges[i]->unknowns;
    if (!list_present(list)) continue;
    const double f = fe[i] * factor * edge_sign(e->edge_directions, i) * region_factor;
    for (uint32_t k = 0; k < list->count; ++k)
      if (list->links[k].code == A_EDGE) {
        // Unknown numbers start at 1, array positions at 0.
        const int32_t u = list->links[k].unknown - 1;
        target[u] += f * list->links[k].coefficient;
        t.touch_vector(u);
      }
  }
}

// Hands the element's edge lists to the common element walk, with no nodes, and adds each coupling
// it reports. The unknown pair may come from different edges or from several links of one edge, so
// one matrix position can be hit repeatedly for a single element.
void scatter_packed(const _V_ELEMENT* e, const double* Ke, const _PASS& pass, _PASS_TARGETS& t) {
  const int32_t n = e->edges != nullptr ? e->type->edge_count : 0;
  const _UNKNOWN_LIST* lists[MAX_ELEMENT_EDGES];
  for (int32_t i = 0; i < n; ++i) lists[i] = e->edges[i]->unknowns;
  const _ELEMENT_DOFS dofs{lists, nullptr, e->edge_directions, n, 0};
  walk_element_matrix(
      Ke, dofs, false, code_a_edge, code_a_edge,
      [&](int32_t, const _UNKNOWN_LINK& a, const _UNKNOWN_LINK& b, double x, double d) {
        double m = pass.matrix_factor;
        // A masked row ignores the pass factor: with factor 0.5 an element value of 4.0 adds 2.0
        // in an unmasked row and 4.0 in a masked one, before signs, coefficients and
        // region_factor.
        if (pass.periodic && pass.row_mask != nullptr && pass.row_mask[a.unknown - 1] != 0) m = 1.0;
        const double v = x * m * d * region_factor;
        const int32_t p = locate_matrix_entry(a.unknown, b.unknown, pass.row_start, pass.columns);
        t.values[p] += v;
        if (pass.both) t.upper[p] += v;
        t.touch_value(p);
      });
}

// Full n x n element matrix: (row link k, column link l) lands in the
// lower array when u_k >= u_l and in the upper one when u_l >= u_k.
void scatter_full(const _V_ELEMENT* e, const double* Ke, const _PASS& pass, _PASS_TARGETS& t) {
  const int32_t n = e->edges != nullptr ? e->type->edge_count : 0;
  for (int32_t i = 0; i < n; ++i) {
    const _UNKNOWN_LIST* ri = e->edges[i]->unknowns;
    if (!list_present(ri)) continue;
    const double si = edge_sign(e->edge_directions, i);
    for (uint32_t k = 0; k < ri->count; ++k) {
      const _UNKNOWN_LINK& a = ri->links[k];
      if (a.code != A_EDGE) continue;
      double m = pass.matrix_factor;
      if (pass.periodic && pass.row_mask != nullptr && pass.row_mask[a.unknown - 1] != 0) m = 1.0;
      for (int32_t j = 0; j < n; ++j) {
        const _UNKNOWN_LIST* rj = e->edges[j]->unknowns;
        if (!list_present(rj)) continue;
        // Ke is stored by rows here, so i * n + j is row edge i, column edge j. All n x n pairs
        // are visited because the entries (i, j) and (j, i) may differ.
        const double x = Ke[i * n + j] * m * si * edge_sign(e->edge_directions, j) * a.coefficient *
                         region_factor;
        for (uint32_t l = 0; l < rj->count; ++l) {
          const _UNKNOWN_LINK& b = rj->links[l];
          if (b.code != A_EDGE) continue;
          const double v = x * b.coefficient;
          const int32_t p = locate_matrix_entry(a.unknown, b.unknown, pass.row_start, pass.columns);
          // Both tests hold on the diagonal, so a diagonal term enters both arrays. For the pair
          // 5, 3 the value goes to the lower array; for 3, 5 it goes to the upper array at the
          // position of the same stored entry. Turning the second test into an else would leave
          // the upper diagonal without these terms.
          if (a.unknown >= b.unknown) t.values[p] += v;
          if (b.unknown >= a.unknown) t.upper[p] += v;
          t.touch_value(p);
        }
      }
    }
  }
}

// Runs the elements begin to end - 1 in ascending order. That order matters for the fixed-point
// form, whose history is found through the cursor: the cursor must stand at the slot belonging to
// begin on entry.
void element_pass(const _PASS& pass, int32_t begin, int32_t end, _PASS_TARGETS& t,
                  _FIX_POINT_CURSOR* cursor) {
  _ELEMENT_BUFFERS buffers;
  double* Ke = buffers.Ke;
  double* fe = buffers.fe;
  const double f = pass.vector_factor;
  for (int32_t i = begin; i < end; ++i) {
    const _V_ELEMENT* e = &v_elements[i];
    // Elements without edges have no A_EDGE unknowns to assemble into.
    if (e->edges == nullptr) continue;
    const bool non_linear = element_is_non_linear(e);
    int32_t size = 0;
    switch (pass.form) {
      case FORM_RESIDUAL:
        if (non_linear)
          non_linear_element_residual(e, fe, cursor);
        else if (element_in_design_domain(e))
          curl_curl_element_vector(e, fe);
        else
          continue;
        scatter_vector(e, fe, f, t);
        // Inside the switch this continues the element loop, so the matrix code below is not
        // reached.
        continue;
      case FORM_RHS_RESIDUAL:
        if (non_linear && analysis_type.analysis_non_linear == 1)
          non_linear_element_residual(e, fe, cursor);
        else if (!non_linear && analysis_type.motion_deform == 1 && element_in_deforming_set(e))
          curl_curl_element_vector(e, fe);
        else
          continue;
        scatter_vector(e, fe, f, t);
        continue;
      default:
        break;
    }
    if (non_linear) {
      if (pass.form == FORM_FULL) {
        non_linear_asymmetric_element_matrix(e, Ke, fe, &size, f, cursor);
        scatter_full(e, Ke, pass, t);
      } else {
        if (pass.form == FORM_RELUCTIVITY)
          non_linear_reluctivity_element_matrix(e, Ke, fe, &size, f, cursor);
        else
          non_linear_element_matrix(e, Ke, fe, &size, f, cursor);
        scatter_packed(e, Ke, pass, t);
      }
    } else if (element_in_design_domain(e)) {
      // Linear elements of the design domain give a packed symmetric matrix even in a FORM_FULL
      // pass. The asymmetric callers set both, which makes scatter_packed fill the upper triangle
      // for them as well.
      curl_curl_element_matrix(e, Ke, &size);
      if (f != 0.0) curl_curl_element_vector(e, fe);
      scatter_packed(e, Ke, pass, t);
    } else {
      continue;
    }
    // A zero factor is what lets Jacobian callers pass a null right-hand side.
    if (f != 0.0) scatter_vector(e, fe, f, t);
  }
}

// Per-element history of the fixed-point form: the serial pass walks the
// job cursor, which the caller resets.
void serial_pass(const _PASS& pass, _PASS_TARGETS t) {
  element_pass(pass, 0, no_v_elements, t, &fix_point_cursor);
}

// Thread 0 writes t, thread k >= 1 the k-th slices; then the slices are
// added in thread order over the span each thread wrote, and cleared as
// they are read (entries outside a span are zero, so the sums are those of
// the whole slices). Errors inside the team are carried out and rethrown
// here, after the slices have been cleared again.
// entries is the length of a value slice; the matrix itself may be
// smaller (matrix_entries).
void parallel_pass(const _PASS& pass, _PASS_TARGETS t, double* partial_vector, int32_t unknowns,
                   double* partial_lower, double* partial_upper, int32_t entries,
                   int32_t matrix_entries) {
  // A thread count of zero or less is treated as one.
  const int32_t requested = parallel_threads > 0 ? parallel_threads : 1;
  const int32_t count = no_v_elements;
  const bool fixed_point = non_linear_field_method() == 3;
  // Read before the team starts, so that each thread can work out its own starting slot from the
  // same base.
  const int64_t base = fix_point_cursor.slot;
  std::vector<std::exception_ptr> errors(static_cast<size_t>(requested));
  std::vector<_PASS_TARGETS> spans(static_cast<size_t>(requested));
  int32_t team = 1;
  const bool with_vector = pass.vector_factor != 0.0 && t.vector != nullptr;
#pragma omp parallel num_threads(requested)
  {
    const int32_t nt = omp_get_num_threads();
    const int32_t id = omp_get_thread_num();
#pragma omp single
    // OpenMP may deliver fewer threads than requested. Chunks and reductions must follow the
    // actual team size, otherwise elements would be left out or unused slices read.
    team = nt;
    _PASS_TARGETS& mine = spans[static_cast<size_t>(id)];
    mine = t;
    try {
      if (id > 0) {
        QVX_CHECK(id < requested);
        // Thread 0 has no slice, so thread 1 uses slice 0. The offset is formed in size_t because
        // slices times entries can exceed 32 bits.
        const size_t k = static_cast<size_t>(id - 1);
        mine.values =
            partial_lower != nullptr ? partial_lower + k * static_cast<size_t>(entries) : nullptr;
        mine.upper =
            partial_upper != nullptr ? partial_upper + k * static_cast<size_t>(entries) : nullptr;
        mine.vector = nullptr;
        if (with_vector) {
          QVX_CHECK(partial_vector != nullptr && unknowns > 0);
          mine.vector = partial_vector + k * static_cast<size_t>(unknowns);
        }
      }
      int32_t begin = 0, end = 0;
      element_chunk(count, nt, id, &begin, &end);
      _FIX_POINT_CURSOR cursor{base};
      // Skips the slots of the elements in earlier chunks, so a thread finds the history of its
      // own elements without waiting for the others.
      if (fixed_point) cursor.slot = base + fix_point_first_slot(v_elements, begin);
      if (begin < end) element_pass(pass, begin, end, mine, &cursor);
    } catch (...) {
      // An exception may not leave an OpenMP region, so it is parked under the thread's number
      // until the team has ended.
      errors[static_cast<size_t>(id)] = std::current_exception();
      // What this thread may have written anywhere in its slices.
      mine.value_lo = mine.vector_lo = 0;
      mine.value_hi = matrix_entries - 1;
      mine.vector_hi = unknowns - 1;
    }
  }
  // The threads advanced private cursors only, so the job cursor is moved past the slots of all
  // elements here.
  if (fixed_point) fix_point_cursor.slot = base + fix_point_first_slot(v_elements, count);
  const bool matrix = pass.form != FORM_RESIDUAL && pass.form != FORM_RHS_RESIDUAL;
  const bool failed = std::any_of(errors.begin(), errors.end(),
                                  [](const std::exception_ptr& e) { return bool(e); });
  // Outside the union of the spans every slice is zero.
  int32_t value_lo = INT32_MAX, value_hi = -1, vector_lo = INT32_MAX, vector_hi = -1;
  // Starts at 1 because thread 0 wrote straight into the shared arrays and has nothing to be
  // added.
  for (int32_t k = 1; k < team; ++k) {
    const _PASS_TARGETS& span = spans[static_cast<size_t>(k)];
    value_lo = std::min(value_lo, span.value_lo);
    // Slices can be longer than this matrix, so the upper bound is capped at its last entry to
    // keep the reduction inside the shared arrays.
    value_hi = std::max(value_hi, std::min(span.value_hi, matrix_entries - 1));
    vector_lo = std::min(vector_lo, span.vector_lo);
    vector_hi = std::max(vector_hi, std::min(span.vector_hi, unknowns - 1));
  }
  if (team >= 2 && matrix && value_lo <= value_hi && partial_lower != nullptr &&
      (!pass.both || partial_upper != nullptr)) {
#pragma omp parallel for schedule(static) num_threads(requested)
    // Each position is handled by one thread, which reads all slices at that position, so no two
    // threads write the same entry. Adding in order of k makes the rounding independent of how
    // this loop is divided.
    for (int32_t p = value_lo; p <= value_hi; ++p) {
      double lower = t.values[p], upper = pass.both ? t.upper[p] : 0.0;
      for (int32_t k = 1; k < team; ++k) {
        const _PASS_TARGETS& span = spans[static_cast<size_t>(k)];
        if (p < span.value_lo || p > span.value_hi) continue;
        // With 1000 entries per slice, position 7 of thread 3 is found at 2 * 1000 + 7 = 2007.
        const size_t q =
            static_cast<size_t>(k - 1) * static_cast<size_t>(entries) + static_cast<size_t>(p);
        lower += partial_lower[q];
        // The next pass adds into the slices without clearing them first, so they must be zero
        // again when this one ends, also after an error.
        partial_lower[q] = 0.0;
        if (pass.both) {
          upper += partial_upper[q];
          partial_upper[q] = 0.0;
        }
      }
      // After an error the slices are cleared but not added. The shared arrays then keep whatever
      // thread 0 had already written, so their content is incomplete.
      if (!failed) {
        t.values[p] = lower;
        if (pass.both) t.upper[p] = upper;
      }
    }
  }
  if (team >= 2 && with_vector && vector_lo <= vector_hi && partial_vector != nullptr) {
#pragma omp parallel for schedule(static) num_threads(requested)
    for (int32_t u = vector_lo; u <= vector_hi; ++u) {
      double sum = t.vector[u];
      for (int32_t k = 1; k < team; ++k) {
        const _PASS_TARGETS& span = spans[static_cast<size_t>(k)];
        if (u < span.vector_lo || u > span.vector_hi) continue;
        const size_t q =
            static_cast<size_t>(k - 1) * static_cast<size_t>(unknowns) + static_cast<size_t>(u);
        sum += partial_vector[q];
        partial_vector[q] = 0.0;
      }
      if (!failed) t.vector[u] = sum;
    }
  }
  // If several threads failed, the error of the lowest thread number is the one reported.
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

_PASS jacobian_pass(const _SPARSE_MATRIX* matrix, int32_t form, double m, double f, bool both) {
  return {form, m, f, both, nullptr, false, matrix->profile->row_start, matrix->profile->columns};
}

// The partial arrays handed in must cover the matrix.
void check_slices(const _SPARSE_MATRIX* matrix, double* values, int32_t entries) {
  if ((parallel_threads > 1) && values == nullptr)
    fail_logic_error(
        "The parallel nonlinear assembly has no per-thread matrix slices (memory priority uses the "
        "serial assembly).\n");
  // Consecutive slices lie entries apart, so a matrix with more non-zeros than that would make one
  // thread write into the next thread's slice.
  QVX_CHECK(parallel_threads <= 1 || matrix->profile->nnz <= entries);
}

_PASS residual_pass(int32_t form, double factor) {
  return {form, 0.0, factor, false, nullptr, false, nullptr, nullptr};
}

}  // namespace

// Ten elements on four threads give chunks of 3: [0, 3), [3, 6), [6, 9) and [9, 10). Five elements
// give chunks of 2, and the last thread gets [5, 5), which is empty. The products are formed in 64
// bits so that they cannot overflow before being capped at count.
void element_chunk(int32_t count, int32_t team, int32_t t, int32_t* begin, int32_t* end) {
  const int64_t chunk = team > 0 ? (static_cast<int64_t>(count) + team - 1) / team : count;
  const int64_t b = chunk * t, e = chunk * (t + 1);
  *begin = static_cast<int32_t>(b < count ? b : count);
  *end = static_cast<int32_t>(e < count ? e : count);
}

// Thread k uses slice k - 1, so threads must be no smaller than the parallel_threads in force when
// the slices are used. With fewer than two threads the holders simply stay in their released
// state.
void alloc_thread_partial_arrays(int32_t threads, int32_t unknowns, int32_t entries,
                                 int32_t with_values, int32_t asymmetric) {
  free_thread_partial_arrays();
  if (threads < 2) return;
  const size_t slices = static_cast<size_t>(threads - 1);
  thread_partial_vectors.threads = threads;
  thread_partial_vectors.unknowns = unknowns;
  thread_partial_vectors.entries = entries;
  thread_partial_nnz = entries;
  // Needed even without value slices, because the parallel residual reduces only a vector. The
  // minimum length of 1 avoids a zero-sized allocation.
  thread_partial_vectors.rhs =
      double_calloc(slices * static_cast<size_t>(unknowns > 0 ? unknowns : 1), __FILE__, __LINE__);
  // Leaves values null, which check_slices turns into an error if a parallel Jacobian is then
  // given that pointer.
  if (!with_values) return;
  const size_t n = slices * static_cast<size_t>(entries > 0 ? entries : 1);
  thread_partial_vectors.values = double_calloc(n, __FILE__, __LINE__);
  if (asymmetric) {
    thread_partial_asymmetric_values.lower = double_calloc(n, __FILE__, __LINE__);
    thread_partial_asymmetric_values.upper = double_calloc(n, __FILE__, __LINE__);
  }
}

void free_thread_partial_arrays() {
  free_and_null(&thread_partial_vectors.rhs);
  free_and_null(&thread_partial_vectors.values);
  free_and_null(&thread_partial_asymmetric_values.lower);
  free_and_null(&thread_partial_asymmetric_values.upper);
  thread_partial_vectors = {nullptr, nullptr, 0, 0, 0};
  thread_partial_nnz = 0;
}

// The fixed-point cursor is not reset here, in contrast to the residual functions, so it has to
// stand at the first slot before the call.
void assemble_non_linear_matrix(_SPARSE_MATRIX* matrix, double* rhs, double*, double matrix_factor,
                                double vector_factor) {
  serial_pass(jacobian_pass(matrix, FORM_NEWTON, matrix_factor, vector_factor, false),
              {matrix->values, nullptr, rhs});
}

void assemble_non_linear_matrix_2(_SPARSE_MATRIX* matrix, double* rhs, double*,
                                  double matrix_factor, double vector_factor) {
  serial_pass(jacobian_pass(matrix, FORM_RELUCTIVITY, matrix_factor, vector_factor, false),
              {matrix->values, nullptr, rhs});
}

// Gives the same sums as the serial form apart from round-off. The partial arrays must be zero on
// entry, since their old content would be added to the matrix.
void assemble_non_linear_matrix_openmp(_SPARSE_MATRIX* matrix, double* rhs, double*,
                                       double matrix_factor, double vector_factor,
                                       double* partial_rhs, int32_t unknowns,
                                       double* partial_values, int32_t entries) {
  check_slices(matrix, partial_values, entries);
  parallel_pass(jacobian_pass(matrix, FORM_NEWTON, matrix_factor, vector_factor, false),
                {matrix->values, nullptr, rhs}, partial_rhs, unknowns, partial_values, nullptr,
                entries, matrix->profile->nnz);
}

void assemble_non_linear_asymmetric_matrix(_SPARSE_MATRIX* matrix, double* rhs, double*,
                                           double matrix_factor, double vector_factor) {
  QVX_CHECK(matrix->upper_values != nullptr);
  serial_pass(jacobian_pass(matrix, FORM_FULL, matrix_factor, vector_factor, true),
              {matrix->values, matrix->upper_values, rhs});
}

void assemble_non_linear_asymmetric_matrix_openmp(_SPARSE_MATRIX* matrix, double* rhs, double*,
                                                  double matrix_factor, double vector_factor,
                                                  double* partial_rhs, int32_t unknowns,
                                                  double* partial_lower, double* partial_upper,
                                                  int32_t entries) {
  QVX_CHECK(matrix->upper_values != nullptr);
  check_slices(matrix, partial_lower, entries);
  // check_slices covers the lower slices only, so the upper ones are tested separately.
  QVX_CHECK(parallel_threads <= 1 || partial_upper != nullptr);
  parallel_pass(jacobian_pass(matrix, FORM_FULL, matrix_factor, vector_factor, true),
                {matrix->values, matrix->upper_values, rhs}, partial_rhs, unknowns, partial_lower,
                partial_upper, entries, matrix->profile->nnz);
}

void assemble_non_linear_matrix_periodic(_SPARSE_MATRIX* matrix, double factor,
                                         const unsigned char* row_mask) {
  QVX_CHECK(matrix->upper_values != nullptr);
  _PASS pass =
      jacobian_pass(matrix, matrix_asymmetric != 0 ? FORM_FULL : FORM_NEWTON, factor, 0.0, true);
  pass.periodic = true;
  pass.row_mask = row_mask;
  serial_pass(pass, {matrix->values, matrix->upper_values, nullptr});
}

void non_linear_residual(double*, double* residual) {
  if (non_linear_field_method() == 3) reset_fix_point_cursor();
  serial_pass(residual_pass(FORM_RESIDUAL, -theta), {nullptr, nullptr, residual});
}

// With more than one thread the vector slices must already have been allocated. The matrix slices
// and their lengths are null and 0 because a residual pass has no matrix reduction.
void non_linear_residual_openmp(double*, double* residual) {
  if (non_linear_field_method() == 3) reset_fix_point_cursor();
  parallel_pass(residual_pass(FORM_RESIDUAL, -theta), {nullptr, nullptr, residual},
                thread_partial_vectors.rhs, thread_partial_vectors.unknowns, nullptr, nullptr, 0,
                0);
}

void non_linear_residual_for_rhs(double* rhs, double* previous_solution) {
  // Not restored on return: later evaluations use the previous solution until the caller sets the
  // pointer again.
  solution = previous_solution;
  if (non_linear_field_method() == 3) reset_fix_point_cursor();
  // Complements the residual's weight: with theta 0.75 this term is scaled by -0.25 and the
  // residual by -0.75, so the two time levels together carry the full weight.
  serial_pass(residual_pass(FORM_RHS_RESIDUAL, -(1.0 - theta)), {nullptr, nullptr, rhs});
}
