// The Sources listing and the Joule-loss reports of the field sources.
#include "source/source_reports.h"

#include <cstdio>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

bool resistive(int32_t kind) {
  return kind == SOURCE_ELMCUR || kind == SOURCE_SDEFCOIL || kind == SOURCE_PHICOIL ||
         kind == SOURCE_DCCURR;
}

bool any_resistive() {
  for (int32_t i = 0; i < field_sources.count; ++i)
    if (resistive(field_source_at(i)->kind)) return true;
  return false;
}

bool any_resistive_loss() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (resistive(s->kind) && s->joule_loss != 0.0) return true;
  }
  return false;
}

void print_loss_heading(FILE* out, const char* title) {
  std::fprintf(out, "%s", title);
  std::fprintf(out, "        ID No.       Q (W)\n");
}

// The rows of the resistive sources with a loss, times factor; the JSON
// rows follow the listing. Returns the number of rows.
int32_t print_loss_rows(FILE* out, double factor) {
  int32_t rows = 0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (!resistive(s->kind) || s->joule_loss == 0.0) continue;
    std::fprintf(out, "         %4d      %11.4e\n", static_cast<int32_t>(s->series_id),
                 s->joule_loss * factor);
    ++rows;
  }
  std::fprintf(out, "\n\n");
  int32_t row = 0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (!resistive(s->kind) || s->joule_loss == 0.0) continue;
    json_add_source_heat(row++, static_cast<int32_t>(s->series_id), s->joule_loss * factor);
  }
  return rows;
}

// Shell-coil surface elements in input order, with their position among them.
template <typename F>
void for_each_shell_coil(F visit) {
  int32_t j = 0;
  for (int32_t s = 0; s < no_input_s_elements; ++s) {
    const _S_ELEMENT* element = &input_s_elements[s];
    if (element->kind != S_KIND_SHELL_COIL) continue;
    visit(element, j++);
  }
}

}  // namespace

bool source_lists_circuit_state(const _FIELD_SOURCE* s) {
  switch (s->kind) {
    case SOURCE_ELMCUR:
    case SOURCE_SUFCUR:
    case SOURCE_SDEFCOIL:
    case SOURCE_PHICOIL:
    case SOURCE_DCCURR:
    case SOURCE_WGMODE:
      return true;
    case SOURCE_COIL:
      return s->time_function == nullptr;
    default:
      return false;
  }
}

void print_sources_table() {
  FILE* out = output_file->stream;
  const bool wide = post_wide != 0;
  std::fprintf(out, "***  Sources   *********************************************************\n");
  std::fprintf(out, "       ID No.      Amplitude(Current)    Voltage              Flux \n");
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    const int32_t id = static_cast<int32_t>(s->series_id);
    if (source_lists_circuit_state(s)) {
      const _SOURCE_STATE zero = {};
      const _SOURCE_STATE& st = s->state != nullptr ? *s->state : zero;
      std::fprintf(out,
                   wide ? "       %5d       %16.8e      %16.8e      %16.8e\n"
                        : "       %5d       %13.5e      %13.5e      %13.5e\n",
                   id, st.current, st.voltage, st.flux);
    } else {
      std::fprintf(out, wide ? "       %5d       %16.8e\n" : "       %5d       %13.5e\n", id,
                   s->amplitude);
    }
  }
  if (circuit_present != 0) {
    std::fprintf(out,
                 "***  Power Sources   ***************************************************\n");
    std::fprintf(out, "       ID No.         Current            Voltage  \n");
    print_power_supply_rows(out, wide ? 1 : 0);
  }
  std::fprintf(out, "\n\n");
  std::fflush(out);
  for (int32_t i = 0; i < field_sources.count; ++i)
    json_add_source_circuit_value(i, field_source_at(i));
  if (circuit_present != 0) json_add_power_supply_rows();
}

void accumulate_source_joule_loss() {
  double J[3];
  double q = 0.0;
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT* element = &v_elements[e];
    const _GAUSS_RULE* rule = *element->type->gauss_rule;
    for (int32_t p = 0; p < rule->point_count; ++p)
      source_current_density_at_point(element, rule->coordinates[0][p], rule->coordinates[1][p],
                                      rule->coordinates[2][p], rule->weights[p], J, &q);
  }
  if (no_shell_coils > 0)
    for (int32_t s = 0; s < no_input_s_elements; ++s)
      phi_coil_joule_heat_in_surface(&input_s_elements[s]);
}

void print_source_joule_loss() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    s->joule_loss = 0.0;
    if (s->kind == SOURCE_DCCURR)
      for (int32_t k = 0; k < dccurr_region_count(s); ++k) *dccurr_region_loss(s, k) = 0.0;
  }
  if (!any_resistive()) return;
  accumulate_source_joule_loss();
  if (!any_resistive_loss()) return;
  FILE* out = output_file->stream;
  print_loss_heading(out, "*** Joule loss in sources  **********************\n");
  // A DCCURR source lists the sub-regions of its first part after its own
  // row, whatever its total.
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (resistive(s->kind) && s->joule_loss != 0.0)
      std::fprintf(out, "         %4d      %11.4e\n", static_cast<int32_t>(s->series_id),
                   s->joule_loss);
    if (s->kind == SOURCE_DCCURR)
      for (int32_t k = 0; k < dccurr_region_count(s); ++k)
        std::fprintf(out, "       ( %4d )    %11.4e\n", dccurr_region_id(s, k),
                     *dccurr_region_loss(s, k));
  }
  std::fprintf(out, "\n\n");
  std::fflush(out);
  int32_t row = 0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (resistive(s->kind) && s->joule_loss != 0.0)
      json_add_source_heat(row++, static_cast<int32_t>(s->series_id), s->joule_loss);
    if (s->kind == SOURCE_DCCURR)
      for (int32_t k = 0; k < dccurr_region_count(s); ++k)
        json_add_source_heat(row++, dccurr_region_id(s, k), *dccurr_region_loss(s, k));
  }
}

void add_source_joule_heat(double* heat) {
  double J[3];
  double q = 0.0;
  _ELEMENT_POINT_DATA point;
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT* element = &v_elements[e];
    const _GAUSS_RULE* rule = *element->type->gauss_rule;
    for (int32_t p = 0; p < rule->point_count; ++p) {
      const double a = rule->coordinates[0][p], b = rule->coordinates[1][p];
      const double c = rule->coordinates[2][p], w = rule->weights[p];
      if (!source_current_density_at_point(element, a, b, c, w, J, &q)) continue;
      heat[e] += w * element_jacobian_det(element, a, b, c, &point) * q;
    }
  }
  if (no_shell_coils <= 0) return;
  const int32_t base = no_v_elements + no_thin_conductors;
  // Powers, as the volume elements get: the record divides by the sheet's
  // volume where it lists densities.
  for_each_shell_coil([&](const _S_ELEMENT* element, int32_t j) {
    heat[base + j] += phi_coil_shell_face_power(element, true);
  });
}

void clear_source_joule_loss() {
  for (int32_t i = 0; i < field_sources.count; ++i) field_source_at(i)->joule_loss = 0.0;
}

void print_source_joule_loss_scaled(double factor) {
  FILE* out = output_file->stream;
  print_loss_heading(out, "*** Joule loss in sources  **********************\n");
  print_loss_rows(out, factor);
}

void source_joule_heat_cycle(double* heat, const _AC_SOLUTION_DATA* ac) {
  _ELEMENT_POINT_DATA point;
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT* element = &v_elements[e];
    const _GAUSS_RULE* rule = *element->type->gauss_rule;
    double sum = 0.0;
    bool any = false;
    for (int32_t p = 0; p < rule->point_count; ++p) {
      const double a = rule->coordinates[0][p], b = rule->coordinates[1][p];
      const double c = rule->coordinates[2][p], w = rule->weights[p];
      const double q = source_current_density(element, ac, a, b, c, w);
      if (q == 0.0) continue;
      sum += w * element_jacobian_det(element, a, b, c, &point) * q;
      any = true;
    }
    if (any) heat[e] = sum;
  }
  if (no_shell_coils <= 0) return;
  const int32_t base = no_v_elements + no_thin_conductors;
  for_each_shell_coil([&](const _S_ELEMENT* element, int32_t j) {
    const double q = source_current_density_phi(element, ac);
    if (q != 0.0) heat[base + j] = q;
  });
}

void print_source_joule_loss_cycle_average(double* heat, const _AC_SOLUTION_DATA* ac) {
  clear_source_joule_loss();
  if (!any_resistive()) return;
  source_joule_heat_cycle(heat, ac);
  if (!any_resistive_loss()) return;
  FILE* out = output_file->stream;
  print_loss_heading(out,
                     "*** Joule loss in sources ( 1 cycle average ) **********************\n");
  print_loss_rows(out, 1.0);
}
