// The driver of the element-matrix step of pre-processing.
#include "matrix/calculate_element_matrices.h"

#include <vector>

#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/matrix_services.h"
#include "matrix/gap_element_assembly.h"
#include "mesh/mesh_settings.h"
#include "property/gap_element.h"

namespace {

struct OutputFile {
  _BLOCKED_FILE* file;
  int32_t kind;
  std::vector<double> buffer;
  bool open;
};

void open_output(OutputFile* out, _BLOCKED_FILE* file, int32_t kind, size_t size, int32_t elements) {
  out->file = file;
  out->kind = kind;
  out->buffer.assign(size, 0.0);
  out->open = true;
  open_file_replacing(file);
  write_element_matrix_head(file, kind, elements);
}

}  // namespace

int32_t calculate_element_matrices(_MESHED_MODEL* models) {
  if (analysis_type.analysis_electric || analysis_type.analysis_thermal)
    fail_logic_error("The element matrices of electric and thermal analyses are not available in this build.\n");
  install_element_matrix_routines();
  int32_t elements = 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) elements += m->no_v_elements;

  const bool complex_material = analysis_type.complex_material != 0;
  const bool electric = analysis_type.analysis_ac_4 || analysis_type.analysis_variant != 0;
  OutputFile h{}, c{}, hi{}, e{}, ei{}, q{};
  open_output(&h, element_h_matrices_file, ELEMENT_MATRIX_H, ELEMENT_H_BUFFER, elements);
  open_output(&c, element_c_matrices_file, ELEMENT_MATRIX_C, ELEMENT_C_BUFFER, elements);
  if (complex_material) open_output(&hi, element_hi_matrices_file, ELEMENT_MATRIX_HI, ELEMENT_C_BUFFER, elements);
  if (electric) {
    open_output(&e, element_e_matrices_file, ELEMENT_MATRIX_E, ELEMENT_C_BUFFER, elements);
    if (complex_material) open_output(&ei, element_ei_matrices_file, ELEMENT_MATRIX_EI, ELEMENT_C_BUFFER, elements);
  }
  if (analysis_type.analysis_variant == 6)
    open_output(&q, element_q_matrices_file, ELEMENT_MATRIX_Q, ELEMENT_Q_BUFFER, elements);
  // Buffers that no file takes still receive the routine's output.
  std::vector<double> spare(ELEMENT_C_BUFFER);
  auto buffer = [&](OutputFile& out) { return out.open ? out.buffer.data() : spare.data(); };

  int32_t failures = 0, number = 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
    for (int32_t k = 0; k < m->no_v_elements; ++k) {
      _V_ELEMENT* element = &m->v_elements[k];
      ++number;
      int32_t nH = 0, nC = 0, nE = 0, nQ = 0, nHI = 0, nEI = 0;
      int32_t ok;
      if (potential_option_b && v_element_rgn(element) != 0)
        ok = element->type->node_matrix(element, h.buffer.data(), &nH);
      else
        ok = element->type->element_matrices(element, h.buffer.data(), c.buffer.data(), buffer(e), buffer(q),
                                             buffer(hi), buffer(ei), &nH, &nC, &nE, &nQ, &nHI, &nEI);
      if (!ok) {
        ++failures;
        continue;
      }
      // A deforming material rebuilds its curl-curl matrix at every step; a
      // nonlinear design-domain element gets its matrix from the nonlinear
      // assembly.
      const bool design = (element->flags & V_ELEMENT_DESIGN_MASK) != 0;
      const bool skip_h = matrix_material_queries.deforming(element) ||
                          (analysis_type.analysis_non_linear && design &&
                           !matrix_material_queries.linear_reluctivity(element, spare.data(), spare.data() + 9));
      if (!skip_h) write_element_matrix_record(h.file, number, nH, h.buffer.data());
      if (nC > 0) write_element_matrix_record(c.file, number, nC, c.buffer.data());
      if (complex_material && nHI > 0) write_element_matrix_record(hi.file, number, nHI, hi.buffer.data());
      if (electric && nE > 0) {
        write_element_matrix_record(e.file, number, nE, e.buffer.data());
        if (complex_material && nEI > 0) write_element_matrix_record(ei.file, number, nEI, ei.buffer.data());
      }
      if (analysis_type.analysis_variant == 6 && nQ > 0) write_element_matrix_record(q.file, number, nQ, q.buffer.data());
    }
  if (failures != 0) return 0;

  for (OutputFile* out : {&h, &c, &hi, &e, &ei, &q})
    if (out->open) write_element_matrix_section_end(out->file);
  if (gap_elements_used()) {
    // Section 2: one record per gap element, numbered over the models'
    // region tables, also when its matrix is zero.
    double gap[GAP_ELEMENT_BUFFER];
    int32_t region = 0;
    for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
      for (int32_t r = 0; r < m->no_s_regions; ++r) {
        int32_t n = 0;
        gap_element_matrix(&m->s_regions[r], gap, &n);
        write_element_matrix_record(h.file, ++region, n, gap);
      }
    write_element_matrix_section_end(h.file);
  }
  if (potential_option_b) {
    // Section 3: record k belongs to entry k - 1 of the generated surface
    // elements, numbered across the models.
    int32_t surface = 0;
    for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
      for (_S_ELEMENT* s = m->s_elements; s != nullptr; s = s->next) {
        int32_t n = 0;
        two_d_element_matrix(s, c.buffer.data(), &n);
        write_element_matrix_record(h.file, ++surface, n, c.buffer.data());
      }
    write_element_matrix_section_end(h.file);
  }
  for (OutputFile* out : {&h, &c, &hi, &e, &ei, &q})
    if (out->open) close_file_replacing(out->file);
  if (mesh_settings.far_boundary_condition == 2)
    fail_logic_error("The far-boundary matrix is not available in this build.\n");
  return 1;
}
