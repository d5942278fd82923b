// The Sources listing and the Joule-loss reports of the field sources.
#include "source/network/network_results.h"
#include "source/source_reports.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "io/thread_settings.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "source/claim_team.h"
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

// Below this many volume elements the source points stay on one thread.
constexpr int32_t kTeamElements = 4096;
// Bytes of point records the team fills before they are handed on: rounds
// this large keep the team's starts few (each start costs much on a busy
// machine), and the records small beside the model.
constexpr size_t kRoundBytes = size_t{16} << 20;

bool source_points_in_team() {
  return parallel_threads > 1 && no_v_elements >= kTeamElements;
}

// A point's record: what the evaluation gives (a code or a density, 0 where
// no source covers the point), the Joule density Q, det J (when asked for),
// then each source's loss by table index (0 where no loss was given).
constexpr int32_t kRecordHead = 3;

// The source losses of every Gauss point of the volume elements: the team
// evaluates the points of a round of elements into their own records with
// eval(element, a, b, c, w, record, point data), then take(e, p, record)
// sees them one by one in element and point order, the order of the
// one-thread walk, so whatever take sums does not depend on the thread
// count.
template <typename Eval, typename Take>
void walk_source_points(Eval eval, Take take) {
  const size_t width = kRecordHead + static_cast<size_t>(field_sources.count);
  const size_t budget = kRoundBytes / sizeof(double);
  std::vector<size_t> at;
  std::vector<double> records;
  for (int32_t first = 0, next = 0; first < no_v_elements; first = next) {
    // The round: elements from first while their records fit the budget.
    at.assign(1, 0);
    while (next < no_v_elements && (next == first || at.back() < budget)) {
      at.push_back(at.back() +
                   width * static_cast<size_t>((*v_elements[next].type->gauss_rule)->point_count));
      ++next;
    }
    const int32_t count = next - first;
    records.assign(at[static_cast<size_t>(count)], 0.0);
    for_each_item_in_team(count, true, [&](int64_t i) {
      const _V_ELEMENT* element = &v_elements[first + i];
      const _GAUSS_RULE* rule = *element->type->gauss_rule;
      _ELEMENT_POINT_DATA point;
      for (int32_t p = 0; p < rule->point_count; ++p)
        eval(element, rule->coordinates[0][p], rule->coordinates[1][p], rule->coordinates[2][p],
             rule->weights[p],
             &records[at[static_cast<size_t>(i)] + width * static_cast<size_t>(p)], &point);
    });
    for (int32_t i = 0; i < count; ++i) {
      const int32_t points = (*v_elements[first + i].type->gauss_rule)->point_count;
      for (int32_t p = 0; p < points; ++p)
        take(first + i, p, &records[at[static_cast<size_t>(i)] + width * static_cast<size_t>(p)]);
    }
  }
}

// The evaluation of a static point: the code of source_point_losses, Q, and
// det J when with_det.
template <bool with_det>
void static_point(const _V_ELEMENT* element, double a, double b, double c, double w, double* record,
                  _ELEMENT_POINT_DATA* point) {
  double J[3];
  const int32_t code =
      source_point_losses(element, a, b, c, w, J, &record[1], &record[kRecordHead]);
  record[0] = code;
  if (with_det && code != 0) record[2] = element_jacobian_det(element, a, b, c, point);
}

// Adds a point's losses to the sources, in table order as the one-thread
// walk does. A loss of zero changes no sum (the sums start at +0), so the
// entries of sources that do not cover the point are passed over.
void add_point_losses(const double* record) {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const double loss = record[kRecordHead + i];
    if (loss != 0.0) field_source_at(i)->joule_loss += loss;
  }
}

// The one-thread walks.
void accumulate_source_joule_loss_serially();
void add_source_joule_heat_serially(double* heat);
void source_joule_heat_cycle_serially(double* heat, const _AC_SOLUTION_DATA* ac);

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
    std::fprintf(out, "***  Power Sources   ***************************************************\n");
    std::fprintf(out, "       ID No.         Current            Voltage  \n");
    print_power_supply_rows(out, wide ? 1 : 0);
  }
  if (network_present != 0) print_network_elements(out, wide ? 1 : 0);
  std::fprintf(out, "\n\n");
  std::fflush(out);
  for (int32_t i = 0; i < field_sources.count; ++i)
    json_add_source_circuit_value(i, field_source_at(i));
  if (circuit_present != 0) json_add_power_supply_rows();
}

void accumulate_source_joule_loss() {
  if (source_points_in_team()) {
    walk_source_points(static_point<false>,
                       [](int32_t, int32_t, const double* record) { add_point_losses(record); });
  } else {
    accumulate_source_joule_loss_serially();
  }
  if (no_shell_coils > 0)
    for (int32_t s = 0; s < no_input_s_elements; ++s)
      phi_coil_joule_heat_in_surface(&input_s_elements[s]);
}

namespace {

void accumulate_source_joule_loss_serially() {
  double J[3];
  double q = 0.0;
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT* element = &v_elements[e];
    const _GAUSS_RULE* rule = *element->type->gauss_rule;
    for (int32_t p = 0; p < rule->point_count; ++p)
      source_current_density_at_point(element, rule->coordinates[0][p], rule->coordinates[1][p],
                                      rule->coordinates[2][p], rule->weights[p], J, &q);
  }
}

}  // namespace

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
  // The document's rows are sources by their series id: a DCCURR
  // sub-region (listed by its MAT_ID in parentheses) would read as a second
  // source, so only the listing shows it.
  int32_t row = 0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    _FIELD_SOURCE* s = field_source_at(i);
    if (resistive(s->kind) && s->joule_loss != 0.0)
      json_add_source_heat(row++, static_cast<int32_t>(s->series_id), s->joule_loss);
  }
}

void add_source_joule_heat(double* heat) {
  if (source_points_in_team()) {
    walk_source_points(static_point<true>, [heat](int32_t e, int32_t p, const double* record) {
      if (record[0] == 0.0) return;
      add_point_losses(record);
      heat[e] += (*v_elements[e].type->gauss_rule)->weights[p] * record[2] * record[1];
    });
  } else {
    add_source_joule_heat_serially(heat);
  }
  if (no_shell_coils <= 0) return;
  const int32_t base = no_v_elements + no_thin_conductors;
  // Powers, as the volume elements get: the record divides by the sheet's
  // volume where it lists densities.
  for_each_shell_coil([&](const _S_ELEMENT* element, int32_t j) {
    heat[base + j] += phi_coil_shell_face_power(element, true);
  });
}

namespace {

void add_source_joule_heat_serially(double* heat) {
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
}

}  // namespace

void clear_source_joule_loss() {
  for (int32_t i = 0; i < field_sources.count; ++i) field_source_at(i)->joule_loss = 0.0;
}

void print_source_joule_loss_scaled(double factor) {
  FILE* out = output_file->stream;
  print_loss_heading(out, "*** Joule loss in sources  **********************\n");
  print_loss_rows(out, factor);
}

void source_joule_heat_cycle(double* heat, const _AC_SOLUTION_DATA* ac) {
  if (source_points_in_team()) {
    // The record holds the cycle-mean density and, where it is not 0, det J.
    auto eval = [ac](const _V_ELEMENT* element, double a, double b, double c, double w,
                     double* record, _ELEMENT_POINT_DATA* point) {
      record[0] = source_cycle_losses(element, ac, a, b, c, w, &record[kRecordHead]);
      if (record[0] != 0.0) record[2] = element_jacobian_det(element, a, b, c, point);
    };
    int32_t open = -1;
    double sum = 0.0;
    walk_source_points(eval, [&](int32_t e, int32_t p, const double* record) {
      if (e != open) open = e, sum = 0.0;
      add_point_losses(record);
      if (record[0] == 0.0) return;
      sum += (*v_elements[e].type->gauss_rule)->weights[p] * record[2] * record[0];
      heat[e] = sum;
    });
  } else {
    source_joule_heat_cycle_serially(heat, ac);
  }
  if (no_shell_coils <= 0) return;
  const int32_t base = no_v_elements + no_thin_conductors;
  for_each_shell_coil([&](const _S_ELEMENT* element, int32_t j) {
    const double q = source_current_density_phi(element, ac);
    if (q != 0.0) heat[base + j] = q;
  });
}

namespace {

void source_joule_heat_cycle_serially(double* heat, const _AC_SOLUTION_DATA* ac) {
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
}

}  // namespace

double source_joule_loss_cycle_average(double* heat, const _AC_SOLUTION_DATA* ac) {
  clear_source_joule_loss();
  if (!any_resistive()) return 0.0;
  source_joule_heat_cycle(heat, ac);
  return listed_source_joule_loss(1.0);
}

double listed_source_joule_loss(double factor) {
  double sum = 0.0;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (resistive(s->kind)) sum += s->joule_loss * factor;
  }
  return sum;
}

void print_source_joule_loss_cycle_average() {
  if (!any_resistive_loss()) return;
  FILE* out = output_file->stream;
  print_loss_heading(out, "*** Joule loss in sources ( 1 cycle average ) **********************\n");
  print_loss_rows(out, 1.0);
}
