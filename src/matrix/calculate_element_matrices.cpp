// The driver of the element-matrix step of pre-processing.
#include "analysis/scalar_analysis.h"
#include "matrix/calculate_element_matrices.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "basic/failure.h"
#include "boundary/far_boundary.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/background_writer.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_services.h"
#include "matrix/sliding_assembly.h"
#include "matrix/gap_element_assembly.h"
#include "mesh/mesh_settings.h"
#include "property/gap_element.h"

namespace {

struct OutputFile {
  _BLOCKED_FILE* file;
  int32_t kind;
  bool open;
};

void open_output(OutputFile* out, _BLOCKED_FILE* file, int32_t kind, int32_t elements) {
  out->file = file;
  out->kind = kind;
  out->open = true;
  open_file_replacing(file);
  write_element_matrix_head(file, kind, elements);
}

// What one element's routine said: whether it gave matrices, and whether
// its curl-curl matrix stays out of the H file.
enum { M_H, M_C, M_E, M_Q, M_HI, M_EI, MATRIX_SLOTS };
struct ELEMENT_RESULT {
  int32_t ok;
  int32_t skip_h;
};

// One thread's share of a batch: the results of a contiguous run of
// elements, the records of that run packed per file as the file holds them
// ({int32 number, int32 count, float64[count]}), and the full-size buffers
// the element routine writes into.
struct THREAD_SHARE {
  std::vector<ELEMENT_RESULT> results;
  std::vector<char> records[MATRIX_SLOTS];
  std::vector<double> buffer[MATRIX_SLOTS];
  double nu[9], nu_imag[9];
};

void pack_record(std::vector<char>* bytes, int32_t number, int32_t count, const double* values) {
  const int32_t head[2] = {number, count};
  const size_t at = bytes->size();
  bytes->resize(at + sizeof head + sizeof(double) * static_cast<size_t>(count));
  std::memcpy(bytes->data() + at, head, sizeof head);
  std::memcpy(bytes->data() + at + sizeof head, values, sizeof(double) * static_cast<size_t>(count));
}

// What the step decides once for all elements.
struct STEP {
  bool complex_material;
  bool electric;
  bool q_matrices;
};

// The matrices of element number, packed into the records of the files
// that take them (nothing for an element whose routine failed).
void compute_element(const STEP& step, _V_ELEMENT* element, int32_t number, THREAD_SHARE* share) {
  ELEMENT_RESULT r{};
  int32_t count[MATRIX_SLOTS] = {};
  double* b[MATRIX_SLOTS];
  for (int32_t k = 0; k < MATRIX_SLOTS; ++k) b[k] = share->buffer[k].data();
  if (potential_option_b && v_element_rgn(element) != 0)
    r.ok = element->type->node_matrix(element, b[M_H], &count[M_H]);
  else
    r.ok = element->type->element_matrices(element, b[M_H], b[M_C], b[M_E], b[M_Q], b[M_HI],
                                           b[M_EI], &count[M_H], &count[M_C], &count[M_E],
                                           &count[M_Q], &count[M_HI], &count[M_EI]);
  // A deforming material rebuilds its curl-curl matrix at every step; a
  // nonlinear design-domain element gets its matrix from the nonlinear
  // assembly.
  const bool design = (element->flags & V_ELEMENT_DESIGN_MASK) != 0;
  r.skip_h = matrix_material_queries.deforming(element) ||
             (analysis_type.analysis_non_linear && design &&
              !matrix_material_queries.linear_reluctivity(element, share->nu, share->nu_imag));
  if (!step.complex_material) count[M_HI] = count[M_EI] = 0;
  if (!step.electric) count[M_E] = count[M_EI] = 0;
  if (!step.q_matrices) count[M_Q] = 0;
  if (r.ok)
    for (int32_t k = 0; k < MATRIX_SLOTS; ++k) {
      const bool wanted = k == M_H ? !r.skip_h : count[k] > 0;
      if (wanted) pack_record(&share->records[k], number, count[k], b[k]);
    }
  share->results.push_back(r);
}

// Values one element of the model may produce at most: its batches are
// sized so that a thread's store stays within a few megabytes.
int64_t largest_element_values(const _MESHED_MODEL* m) {
  int64_t most = 1;
  const _V_ELEMENT_TYPE* last = nullptr;
  for (int32_t k = 0; k < m->no_v_elements; ++k) {
    const _V_ELEMENT_TYPE* type = m->v_elements[k].type;
    if (type == last) continue;
    last = type;
    const int64_t ne = type->edge_count, nn = type->node_count;
    most = std::max(most, 2 * packed_size(ne) + 3 * packed_size(ne + nn) + packed_size(nn));
  }
  return most;
}

}  // namespace

int32_t calculate_element_matrices(_MESHED_MODEL* models) {
  // The scalar analyses form their element matrices when they assemble;
  // here every element's volume is checked.
  if (scalar_analysis_selected()) return check_scalar_element_volumes(models);
  install_element_matrix_routines();
  int32_t elements = 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) elements += m->no_v_elements;

  STEP step;
  step.complex_material = analysis_type.complex_material != 0;
  step.electric = analysis_type.analysis_ac_4 || analysis_type.analysis_variant != 0;
  step.q_matrices = analysis_type.analysis_variant == 6;
  OutputFile files[MATRIX_SLOTS] = {};
  forget_sliding_element_records();
  open_output(&files[M_H], element_h_matrices_file, ELEMENT_MATRIX_H, elements);
  open_output(&files[M_C], element_c_matrices_file, ELEMENT_MATRIX_C, elements);
  if (step.complex_material)
    open_output(&files[M_HI], element_hi_matrices_file, ELEMENT_MATRIX_HI, elements);
  if (step.electric) {
    open_output(&files[M_E], element_e_matrices_file, ELEMENT_MATRIX_E, elements);
    if (step.complex_material)
      open_output(&files[M_EI], element_ei_matrices_file, ELEMENT_MATRIX_EI, elements);
  }
  if (step.q_matrices)
    open_output(&files[M_Q], element_q_matrices_file, ELEMENT_MATRIX_Q, elements);

  // Each element's matrices depend on that element alone: a batch is
  // computed on the job's threads, each thread a contiguous run of it whose
  // records it packs, and the packed runs are written in element order, so
  // the files are the same for any thread count. The writes of one batch go
  // out on a helper thread while the team computes the next batch into the
  // other set of shares. Buffers that no file takes still receive the
  // routine's output.
  const int32_t wanted_threads = std::max<int32_t>(1, parallel_threads);
  std::vector<THREAD_SHARE> shares[2];
  for (std::vector<THREAD_SHARE>& set : shares) {
    set.resize(static_cast<size_t>(wanted_threads));
    for (THREAD_SHARE& share : set) {
      share.buffer[M_H].assign(ELEMENT_H_BUFFER, 0.0);
      share.buffer[M_Q].assign(ELEMENT_Q_BUFFER, 0.0);
      for (int32_t k : {M_C, M_E, M_HI, M_EI}) share.buffer[k].assign(ELEMENT_C_BUFFER, 0.0);
    }
  }
  _BACKGROUND_WRITER writer;
  int32_t failures = 0, number = 0, batches = 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) {
    const int64_t per_thread =
        std::clamp<int64_t>((int64_t{1} << 20) / largest_element_values(m), 64, 8192);
    const int32_t batch = static_cast<int32_t>(per_thread * wanted_threads);
    for (int32_t first = 0; first < m->no_v_elements; first += batch) {
      const int32_t count = std::min(batch, m->no_v_elements - first);
      std::vector<THREAD_SHARE>& set = shares[batches++ % 2];
      int32_t team = 1;
      std::exception_ptr failure = nullptr;
#pragma omp parallel num_threads(wanted_threads)
      {
        const int32_t threads = omp_get_num_threads(), t = omp_get_thread_num();
#pragma omp single
        team = threads;
        const int32_t chunk = (count + threads - 1) / threads;
        const int32_t begin = std::min(t * chunk, count), end = std::min((t + 1) * chunk, count);
        THREAD_SHARE& share = set[static_cast<size_t>(t)];
        share.results.clear();
        for (std::vector<char>& records : share.records) records.clear();
        try {
          for (int32_t i = begin; i < end; ++i)
            compute_element(step, &m->v_elements[first + i], number + i + 1, &share);
        } catch (...) {
#pragma omp critical(element_matrix_failure)
          if (!failure) failure = std::current_exception();
        }
      }
      if (failure) std::rethrow_exception(failure);
      // The previous batch's writes end before this batch's go out (and
      // before the team may fill their shares again).
      finish_background_writes(&writer);
      int32_t i = first;
      for (int32_t t = 0; t < team; ++t)
        for (const ELEMENT_RESULT& r : set[static_cast<size_t>(t)].results) {
          _V_ELEMENT* element = &m->v_elements[i++];
          if (!r.ok) {
            const bool node_matrix = potential_option_b && v_element_rgn(element) != 0;
            check_element_volume(element, element->volume, !node_matrix);
            ++failures;
          }
        }
      number += count;
      // A batch with a failed element writes nothing: the job ends without
      // the files.
      if (failures != 0) continue;
      for (int32_t t = 0; t < team; ++t)
        for (int32_t k = 0; k < MATRIX_SLOTS; ++k) {
          const std::vector<char>& records = set[static_cast<size_t>(t)].records[k];
          if (files[k].open && !records.empty())
            queue_background_write(&writer, files[k].file, records.data(), records.size());
        }
    }
  }
  finish_background_writes(&writer);
  if (failures != 0) return 0;

  for (const OutputFile& out : files)
    if (out.open) write_element_matrix_section_end(out.file);
  if (gap_elements_used()) {
    // Section 2: one record per gap element, numbered over the models'
    // region tables, also when its matrix is zero.
    double gap[GAP_ELEMENT_BUFFER];
    int32_t region = 0;
    for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
      for (int32_t r = 0; r < m->no_s_regions; ++r) {
        int32_t n = 0;
        gap_element_matrix(&m->s_regions[r], gap, &n);
        write_element_matrix_record(files[M_H].file, ++region, n, gap);
      }
    write_element_matrix_section_end(files[M_H].file);
  }
  if (potential_option_b) {
    // Section 3: record k belongs to entry k - 1 of the generated surface
    // elements, numbered across the models.
    std::vector<double> matrix(ELEMENT_C_BUFFER);
    int32_t surface = 0;
    for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
      for (_S_ELEMENT* s = m->s_elements; s != nullptr; s = s->next) {
        int32_t n = 0;
        two_d_element_matrix(s, matrix.data(), &n);
        write_element_matrix_record(files[M_H].file, ++surface, n, matrix.data());
      }
    write_element_matrix_section_end(files[M_H].file);
  }
  for (const OutputFile& out : files)
    if (out.open) close_file_replacing(out.file);
  if (mesh_settings.far_boundary_condition == 2) write_boundary_matrix_file();
  return 1;
}
