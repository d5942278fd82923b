// Temperature-dependent B-H curve sets: the working curve at a temperature and
// the kind-5 material laws.
#include "property/temperature_depend/temperature_dependent_nonlinear.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/interpolation.h"
#include "io/card_reader.h"
#include "io/json_input.h"
#include "io/thread_settings.h"
#include "mesh/mesh_records.h"
#include "property/curve_services.h"
#include "property/mat_property.h"
#include "property/temperature_depend/temperature.h"

// Evaluates magnetic materials whose B-H curve changes with temperature. A set is allocated by
// create_tdep_bh_curves, filled by a reader, completed by finish_tdep_bh_curve and bound to a
// material's reference by resolve_temperature_dependent_bh_curve. During assembly the two law
// functions take the element's temperature, blend a curve into the calling thread's slot and hand
// it to the ordinary B-H routines. Bound references point into the array here, so they must not be
// used once the sets are freed or created anew.
_TDEP_BH_CURVE* tdep_bh_curves = nullptr;
int32_t tdep_bh_curve_count = 0;

namespace {

// Must lie outside the temperatures elements can take: the equality test on last_temperature would
// otherwise accept a zero-filled slot as built.
constexpr double UNSET_TEMPERATURE = -999.0;

// Curves may borrow the set's H column instead of owning one. The pointer comparison keeps it from
// being freed once per curve, so h_values must be released after both loops.
void free_set(_TDEP_BH_CURVE* s) {
  for (int32_t k = 0; k < s->no_curves && s->curves != nullptr; ++k) {
    _BH_CURVE& c = s->curves[k];
    if (c.h != s->h_values) free_and_null(&c.h);
    free_and_null(&c.b);
    free_and_null(&c.coenergy);
  }
  free_and_null(&s->curves);
  for (int32_t k = 0; k < s->working_count; ++k) {
    _BH_CURVE& c = s->working[k].curve;
    if (c.h != s->h_values) free_and_null(&c.h);
    free_and_null(&c.b);
    free_and_null(&c.coenergy);
  }
  free_and_null(&s->working);
  free_and_null(&s->h_values);
  free_and_null(&s->temperatures);
  free_and_null(&s->bm_table.temperatures);
  free_and_null(&s->bm_table.bm);
}

// Callers rely on this not returning: their checks have no else branch and would go on to use the
// bad table.
[[noreturn]] void set_fault(bool json, const char* key) {
  if (json) json_block_error(key);
  card_error(input_card_file);
}

// Takes the largest count so that a thread number still finds its slot if the team grows later: 4
// OpenMP threads on 16 processors give at least 16 slots.
int32_t thread_slots() {
  return std::max({omp_get_max_threads(), omp_get_num_procs(), parallel_threads, processor_count, 1});
}

// X's value column y at h on X's H column, extrapolated on its end intervals.
double sample(const _BH_CURVE& X, const double* y, double h) {
  int32_t hint = 1;
  return linear_interpolate(X.count, X.h, y, h, &hint, nullptr);
}

}  // namespace

void create_tdep_bh_curves(int32_t count) {
  free_tdep_bh_curves();
  tdep_bh_curve_count = count;
  tdep_bh_curves = count > 0 ? QVX_CALLOC(_TDEP_BH_CURVE, static_cast<size_t>(count)) : nullptr;
}

void finish_tdep_bh_curve(_TDEP_BH_CURVE* s, bool json, const char* key) {
  if (s->no_curves < 2 || !abscissae_are_ascending(s->no_curves, s->temperatures))
    set_fault(json, "TEMPERATURE");
  int32_t room = 0;
  for (int32_t k = 0; k < s->no_curves; ++k) {
    _BH_CURVE& c = s->curves[k];
    int32_t point = 0;
    const std::string fault = bh_table_fault(c.count, c.h, c.b, &point);
    if (!fault.empty()) {
      write_check_message("curve " + std::to_string(k + 1) + " of temperature-dependent set " +
                          std::to_string(s->bh_curve_id) + ": " + fault + "\n");
      set_fault(json, key);
    }
    // The blend reads co-energy columns as well as B, so each curve gets its table here, after its
    // points have passed the check.
    bh_curve_coenergy_table(&c);
    room = std::max(room, c.count);
  }
  const _TDEP_BM_TABLE& t = s->bm_table;
  if (t.no_bm_data < 2 || !abscissae_are_ascending(t.no_bm_data, t.temperatures))
    set_fault(json, "TEMPERATURE");
  for (int32_t k = 0; k < t.no_bm_data; ++k)
    if (!(t.bm[k] > 0.0) || !std::isfinite(t.bm[k])) set_fault(json, "BM");
  // A working curve holds as many points as the lower curve of any pair.
  s->no_data = std::max(s->no_data, room);
  s->working_count = thread_slots();
  s->working = QVX_CALLOC(_TDEP_WORKING_CURVE, static_cast<size_t>(s->working_count));
  for (int32_t k = 0; k < s->working_count; ++k) {
    _BH_CURVE& w = s->working[k].curve;
    w.id = 0;
    w.count = s->curves[0].count;
    w.h = s->type == 0 ? s->h_values : double_calloc(static_cast<size_t>(s->no_data), __FILE__, __LINE__);
    w.b = double_calloc(static_cast<size_t>(s->no_data), __FILE__, __LINE__);
    w.coenergy = double_calloc(static_cast<size_t>(s->no_data), __FILE__, __LINE__);
    s->working[k].last_temperature = UNSET_TEMPERATURE;
  }
}

void interpolate_bh_curve_at_temperature(double T, _TDEP_BH_CURVE* s, int32_t slot) {
  QVX_CHECK(slot >= 0 && slot < s->working_count);
  _TDEP_WORKING_CURVE& work = s->working[slot];
  if (T == work.last_temperature) return;
  int32_t hint = 1;
  // k counts from 1 and names the upper curve of the pair in zero-based terms, so it runs from 1
  // to no_curves - 1.
  const int32_t k = search_table_interval(s->no_curves, s->temperatures, T, &hint);
  const _BH_CURVE& L = s->curves[k - 1];
  const _BH_CURVE& U = s->curves[k];
  const _TDEP_BM_TABLE& t = s->bm_table;
  int32_t h1 = 1;
  // The BM table has its own temperatures, which need not match those of the curves, so BM is
  // interpolated at both curve ends as well as at T.
  const double b_lo = linear_interpolate(t.no_bm_data, t.temperatures, t.bm, s->temperatures[k - 1], &h1, nullptr);
  const double b_t = linear_interpolate(t.no_bm_data, t.temperatures, t.bm, T, &h1, nullptr);
  const double b_hi = linear_interpolate(t.no_bm_data, t.temperatures, t.bm, s->temperatures[k], &h1, nullptr);
  _BH_CURVE& W = work.curve;
  W.count = L.count;
  // With BM 1.6 at the lower curve, 1.2 at the upper and 1.4 at T, w is 0.5, and B values of 1.0
  // and 0.8 blend to 0.9. Equal end values would divide by zero.
  const double w = b_lo == b_hi ? 0.0 : (b_t - b_lo) / (b_hi - b_lo);
  for (int32_t i = 0; i < L.count; ++i) {
    // Points with the same index share one H in type 0 and blend directly. Otherwise the lower
    // curve's H points are kept and the upper curve is sampled there: at H 100, between (0, 0) and
    // (200, 1.2), it gives 0.6.
    if (s->type == 0) {
      W.b[i] = w * U.b[i] + (1.0 - w) * L.b[i];
      W.coenergy[i] = w * U.coenergy[i] + (1.0 - w) * L.coenergy[i];
    } else {
      const double h = L.h[i];
      W.h[i] = h;
      W.b[i] = w * sample(U, U.b, h) + (1.0 - w) * sample(L, L.b, h);
      W.coenergy[i] = w * sample(U, U.coenergy, h) + (1.0 - w) * sample(L, L.coenergy, h);
    }
  }
  work.last_temperature = T;
}

namespace {

// The reference must already be resolved. The returned curve holds only until the same thread
// evaluates this set at another temperature, so use it at once.
const _BH_CURVE* working_curve_of(const _V_ELEMENT* element) {
  const _MAT_PROPERTY* m = element->material.property;
  const auto* ref = static_cast<const _TDEP_BH_REF*>(m->magnetic->payload);
  auto* set = static_cast<_TDEP_BH_CURVE*>(ref->set);
  QVX_CHECK(set != nullptr);
  const int32_t slot = omp_get_thread_num();
  interpolate_bh_curve_at_temperature(element_temperature(element), set, slot);
  return &set->working[slot].curve;
}

}  // namespace

// The unnamed arguments are ignored: one temperature, and so one curve, serves the whole element.
void tdep_bh_h_and_tensor(const double B[3], const _V_ELEMENT* element, double, double, double,
                          double H[3], double* tensor) {
  bh_curve_h_and_tensor(working_curve_of(element), B, H, tensor);
}

void tdep_bh_h_and_coenergy(const double B[3], const _V_ELEMENT* element, double, double, double,
                            double H[3], double* coenergy) {
  bh_curve_h_and_coenergy(working_curve_of(element), B, H, coenergy);
}

// A bound reference is left as it is; if several sets share an ID, the first one in the array is
// taken.
void resolve_temperature_dependent_bh_curve(_TDEP_BH_REF* reference) {
  if (reference->set != nullptr) return;
  for (int32_t i = 0; i < tdep_bh_curve_count; ++i)
    if (tdep_bh_curves[i].bh_curve_id == reference->id) {
      reference->set = &tdep_bh_curves[i];
      return;
    }
  fail_invalid_argument("Temparature_Dependent_BH_curve ID " + std::to_string(reference->id) +
                        " is not found\n");
}

void free_tdep_bh_curves() {
  for (int32_t i = 0; i < tdep_bh_curve_count; ++i) free_set(&tdep_bh_curves[i]);
  free_and_null(&tdep_bh_curves);
  tdep_bh_curve_count = 0;
}
