// Fuzz target: the matrix work files a later phase reads back (they may come
// from an earlier run in the job folder). The first byte picks the reader:
// 0 a matrix pattern read into the solver's matrix and used in a
// matrix-vector product (bit 2 of the byte: reduced system, bit 3:
// asymmetric storage), 1 a sparse matrix, 2 an element-matrix file of 8
// elements assembled into a pattern of 10 entries (bit 4 of the byte: then
// its gap section over two gap faces), 3 a sparse vector over 16 unknowns;
// the rest of the input is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fem/element_types.h"
#include "fuzz_support.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "matrix/assembly_engine.h"
#include "matrix/element_matrix_file.h"
#include "matrix/gap_element_assembly.h"
#include "matrix/matrix_profile.h"
#include "matrix/sparse_matrix.h"
#include "matrix/sparse_vector.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"

namespace {

// Adds every record value to entry (number - 1) mod 10.
void scatter_sum(int32_t number, int32_t count, const double* values, _ASSEMBLY_SINK* sink, const void*) {
  for (int32_t k = 0; k < count; ++k) sink_add(sink, (number - 1) % 10, TARGET_VALUES, 0, values[k]);
}

// The gap section that follows: two gap faces of three edges, edge k the
// unknown k + 1 of a full 3 x 3 lower pattern.
void read_gap_section(_BLOCKED_FILE* file) {
  _UNKNOWN_LINK links[3] = {{1.0, 1, A_EDGE}, {-1.0, 2, A_EDGE}, {1.0, 3, A_EDGE}};
  _UNKNOWN_LIST lists[3] = {};
  _EDGE edge_table[3] = {};
  _EDGE* face_edges[3];
  for (int32_t k = 0; k < 3; ++k) {
    lists[k].count = 1;
    lists[k].links = &links[k];
    edge_table[k].unknowns = &lists[k];
    face_edges[k] = &edge_table[k];
  }
  _S_ELEMENT_TYPE triangle{};
  triangle.edge_count = 3;
  _S_ELEMENT faces[2] = {};
  _S_REGION regions[2] = {};
  for (int32_t r = 0; r < 2; ++r) {
    faces[r].type = &triangle;
    faces[r].edges = face_edges;
    faces[r].edge_directions = r == 0 ? 0xA0000000u : 0u;
    regions[r].surface = &faces[r];
  }
  int32_t columns[6] = {1, 1, 2, 1, 2, 3}, row_start[4] = {0, 1, 3, 6}, row_counts[3] = {0, 1, 2};
  _MATRIX_PROFILE profile{};
  profile.kind = 1;
  profile.n = 3;
  profile.nnz = 6;
  profile.columns = columns;
  profile.row_counts = row_counts;
  profile.row_start = row_start;
  double values[6] = {};
  _S_REGION* const saved = s_regions;
  const int32_t saved_count = no_s_regions;
  s_regions = regions, no_s_regions = 2;
  fuzz_outcome([&] { assemble_gap_element_matrices(file, &profile, values); });
  s_regions = saved, no_s_regions = saved_count;
}

void read_one(uint8_t selector, _BLOCKED_FILE* file) {
  switch (selector % 4) {
    case 0: {
      // As the solve builds its matrix: counts, the matrix, the pattern into
      // it, then a product over the pattern.
      const int32_t reduced_system = selector & 4 ? 1 : 0;
      int32_t n = 0, nnz = 0, reduced[2];
      read_matrix_profile_counts(file, reduced_system, &n, &nnz, reduced);
      _SPARSE_MATRIX* m = create_sparse_matrix(n, nnz, selector & 8 ? 1 : 0, 0);
      fuzz_outcome([&] {
        blocked_rewind(file);
        read_matrix_profile(file, m->profile, reduced_system);
        for (int32_t k = 0; k < nnz; ++k) m->values[k] = 1.0 + k % 3;
        if (m->upper_values != nullptr)
          for (int32_t k = 0; k < nnz; ++k) m->upper_values[k] = 0.5;
        std::vector<double> x(static_cast<size_t>(n) + 1, 1.0), y(static_cast<size_t>(n) + 1, 0.0);
        subtract_matrix_vector_product(n, m, x.data(), y.data());
      });
      free_sparse_matrix(&m);
      break;
    }
    case 1: {
      _SPARSE_MATRIX* m = read_sparse_matrix(file, nullptr);
      free_sparse_matrix(&m);
      break;
    }
    case 2: {
      read_element_matrix_head(file, ELEMENT_MATRIX_H, 8);
      double values[10] = {};
      _ASSEMBLY_TARGETS targets{10, values, nullptr, nullptr};
      assemble_element_section(file, 8, 1485, scatter_sum, nullptr, &targets, 2, nullptr);
      if (selector & 16) read_gap_section(file);
      break;
    }
    default:
      free_sparse_vector(read_sparse_vector(file, 16));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  fuzz_write_file("matrix_file", data + 1, size - 1);
  _BLOCKED_FILE* file = new_file("matrix_file", 1);
  open_file(file, "r");
  const uint8_t selector = data[0];
  fuzz_outcome([&] { read_one(selector, file); });
  delete_file(file);
  fuzz_clear_check();
  return 0;
}
