// Source edges, their coupling matrix and the work file "source_matrix".
//
// File body (after the seal, little-endian, no padding): int32
// no_source_edges, int32 nnz, int32 row pointers[n + 1], int32 columns[nnz],
// float64 values[nnz]; with REGULARIZATION on, the regularization system
// follows (source_regularization.cpp). n is not stored: the reader is given
// the number of system unknowns of the run.
#include "source/coil/source_edge_matrix.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/solver_settings.h"
#include "fem/element_types.h"
#include "matrix/matrix_profile.h"
#include "matrix/source_h_matrix.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "source/coil/source_regularization.h"

namespace {

// -1: not known yet (read from the edges' lists when asked).
int32_t no_source_edges = -1;
_SOURCE_EDGE_MATRIX* loaded_matrix = nullptr;

bool is_source_edge(const _EDGE& edge) { return (edge.flags & EDGE_INT_MASK) != 0; }

bool regularization_on() { return cg_iteration != nullptr && cg_iteration->regularization != 0; }

[[noreturn]] void damaged(_BLOCKED_FILE* file, const char* what) {
  fail_corrupt_work_file(file, (std::string(what) +
                                " Rerun the matrix phase (MAKE_SYSTEM_MATRICES 1).")
                                   .c_str());
}

void read_exactly(void* data, size_t size, size_t count, _BLOCKED_FILE* file) {
  if (count == 0) return;
  if (static_cast<int64_t>(size * count) > work_file_bytes_left(file))
    damaged(file, "ends inside its source-edge matrix.");
  blocked_fread_exact(data, size, count, file);
}

// The pattern: every (A_EDGE unknown, source edge) pair of the edges of one
// source-adjacent element, sorted by row and column without repeats.
void build_pattern(int32_t n, std::vector<int32_t>* row_pointers, std::vector<int32_t>* columns) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  std::vector<int32_t> rows, sources;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!source_adjacent_element(&e) || e.edges == nullptr) continue;
    rows.clear();
    sources.clear();
    for (int32_t k = 0; k < e.type->edge_count; ++k) {
      const _UNKNOWN_LIST* list = e.edges[k]->unknowns;
      if (list == nullptr) continue;
      for (uint32_t l = 0; l < list->count; ++l) {
        if (list->links[l].code == A_EDGE) rows.push_back(list->links[l].unknown);
        if (list->links[l].code == A_EDGE_SOURCE) sources.push_back(list->links[l].unknown);
      }
    }
    for (int32_t r : rows)
      for (int32_t s : sources) pairs.emplace_back(r, s);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  row_pointers->assign(static_cast<size_t>(n) + 1, 0);
  columns->resize(pairs.size());
  for (size_t p = 0; p < pairs.size(); ++p) {
    QVX_CHECK(pairs[p].first >= 1 && pairs[p].first <= n);
    ++(*row_pointers)[static_cast<size_t>(pairs[p].first)];
    (*columns)[p] = pairs[p].second;
  }
  for (size_t r = 1; r < row_pointers->size(); ++r) (*row_pointers)[r] += (*row_pointers)[r - 1];
}

}  // namespace

int32_t coil_source_edge_count() {
  if (no_source_edges >= 0) return no_source_edges;
  int32_t count = 0;
  for (int32_t i = 0; i < no_edges; ++i) {
    const _UNKNOWN_LIST* list = edges[i].unknowns;
    if (list == nullptr) continue;
    for (uint32_t l = 0; l < list->count; ++l)
      if (list->links[l].code == A_EDGE_SOURCE) count = std::max(count, list->links[l].unknown);
  }
  return count;
}

void setup_source_edge_matrix(int32_t n) {
  int32_t k = 0;
  // A scalar-potential region has no edges of its own to reduce: the file
  // then holds an empty matrix and the regularization system alone.
  const bool scalar_region = potential_option_b != 0;
  // Under POTENTIAL 4 the conductors, which carry no edge unknowns, take the
  // coil's potential on every edge as their drive.
  const bool every_edge = potential_option_c != 0;
  for (int32_t i = 0; i < no_edges && !scalar_region; ++i) {
    _EDGE& edge = edges[i];
    if (!is_source_edge(edge) && !every_edge) continue;
    ++k;
    edge.unknowns = grow_unknown_list(edge.unknowns, 1);
    edge.unknowns->links[edge.unknowns->count - 1] = {every_edge ? 1.0 : -1.0, k, A_EDGE_SOURCE};
  }
  no_source_edges = k;
  if (every_edge) {
    // The coil's load comes from the conductivity matrices: no coupling
    // matrix, the file holds the count alone.
    open_file_replacing(source_matrix_file);
    blocked_fwrite(&no_source_edges, 4, 1, source_matrix_file);
    close_file_replacing(source_matrix_file);
    return;
  }
  std::vector<int32_t> row_pointers, columns;
  build_pattern(n, &row_pointers, &columns);
  const int32_t nnz = static_cast<int32_t>(columns.size());
  double* values = assemble_source_h_matrix(n, row_pointers.data(), columns.data(), nnz);
  const ScopeExit release([&] { free_and_null(&values); });
  open_file_replacing(source_matrix_file);
  blocked_fwrite(&no_source_edges, 4, 1, source_matrix_file);
  blocked_fwrite(&nnz, 4, 1, source_matrix_file);
  blocked_fwrite(row_pointers.data(), 4, row_pointers.size(), source_matrix_file);
  blocked_fwrite(columns.data(), 4, columns.size(), source_matrix_file);
  blocked_fwrite(values, 8, static_cast<size_t>(nnz), source_matrix_file);
  if (regularization_on()) {
    _SOURCE_REGULARIZATION* system = build_source_regularization(n);
    const ScopeExit release_system([&] { free_regularization_system(&system); });
    save_regularization_system(source_matrix_file, system);
  }
  close_file_replacing(source_matrix_file);
}

namespace {

// followed: the regularization system may come after the matrix.
_SOURCE_EDGE_MATRIX* read_matrix_part(_BLOCKED_FILE* file, int32_t n, int32_t expected, bool followed) {
  QVX_CHECK(n >= 0);
  int32_t head[2] = {0, 0};
  read_exactly(head, 4, 2, file);
  if (head[0] < 0 || head[1] < 0) damaged(file, "holds a negative count.");
  if (expected >= 0 && head[0] != expected)
    damaged(file, ("holds " + std::to_string(head[0]) + " source edges, the model has " +
                   std::to_string(expected) + ".")
                      .c_str());
  // Everything the counts promise must be in the file before it sizes an
  // allocation.
  const int64_t promised = 4 * (static_cast<int64_t>(n) + 1) + 12 * static_cast<int64_t>(head[1]);
  const int64_t left = work_file_bytes_left(file);
  if (promised > left) damaged(file, "does not hold a source-edge matrix of this model.");
  // What a run with REGULARIZATION on writes behind the matrix.
  if (!followed && promised < left)
    damaged(file, "holds more than a source-edge matrix of this model (a regularization system, "
                  "which a run with REGULARIZATION on writes behind it).");
  _SOURCE_EDGE_MATRIX* m = QVX_CALLOC(_SOURCE_EDGE_MATRIX, 1);
  m->n = n;
  m->no_source_edges = head[0];
  m->nnz = head[1];
  m->row_pointers = int_calloc(static_cast<size_t>(n) + 1, __FILE__, __LINE__);
  m->columns = int_calloc(m->nnz > 0 ? static_cast<size_t>(m->nnz) : 1, __FILE__, __LINE__);
  m->values = double_calloc(m->nnz > 0 ? static_cast<size_t>(m->nnz) : 1, __FILE__, __LINE__);
  try {
    read_exactly(m->row_pointers, 4, static_cast<size_t>(n) + 1, file);
    read_exactly(m->columns, 4, static_cast<size_t>(m->nnz), file);
    read_exactly(m->values, 8, static_cast<size_t>(m->nnz), file);
    if (m->row_pointers[0] != 0 || m->row_pointers[n] != m->nnz)
      damaged(file, "has row pointers that do not span its entries.");
    for (int32_t r = 0; r < n; ++r) {
      const int32_t first = m->row_pointers[r], last = m->row_pointers[r + 1];
      if (last < first || last > m->nnz) damaged(file, "has row pointers out of order.");
      for (int32_t p = first; p < last; ++p) {
        const int32_t c = m->columns[p];
        if (c < 1 || c > m->no_source_edges || (p > first && c <= m->columns[p - 1]))
          damaged(file, "has a source-edge column out of range or out of order.");
      }
    }
  } catch (...) {
    free_source_edge_matrix_record(m);
    throw;
  }
  return m;
}

}  // namespace

_SOURCE_EDGE_MATRIX* read_source_edge_matrix(_BLOCKED_FILE* file, int32_t n, int32_t expected) {
  return read_matrix_part(file, n, expected, false);
}

void free_source_edge_matrix_record(_SOURCE_EDGE_MATRIX* m) {
  if (m == nullptr) return;
  free_and_null(&m->row_pointers);
  free_and_null(&m->columns);
  free_and_null(&m->values);
  std::free(m);
}

void load_source_edge_matrix(int32_t n) {
  free_source_edge_matrix();
  const int32_t expected = coil_source_edge_count();
  open_file(source_matrix_file, "r");
  _SOURCE_EDGE_MATRIX* m = nullptr;
  _SOURCE_REGULARIZATION* system = nullptr;
  try {
    m = read_matrix_part(source_matrix_file, n, expected, regularization_on());
    if (regularization_on()) system = read_regularization_system(source_matrix_file, n);
  } catch (...) {
    free_source_edge_matrix_record(m);
    close_file(source_matrix_file);
    throw;
  }
  close_file(source_matrix_file);
  loaded_matrix = m;
  set_loaded_source_regularization(system);
  no_source_edges = m->no_source_edges;
}

const _SOURCE_EDGE_MATRIX* source_edge_matrix() { return loaded_matrix; }

void free_source_edge_matrix() {
  free_source_edge_matrix_record(loaded_matrix);
  loaded_matrix = nullptr;
  set_loaded_source_regularization(nullptr);
}

void free_source_edge_state() {
  free_source_edge_matrix();
  no_source_edges = -1;
}
