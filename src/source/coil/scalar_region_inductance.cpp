// The part of a coil's flux linkage that the load vector misses when its
// region carries a scalar potential (POTENTIAL 1 or 3).
//
// With H_s the coil's own field (B_s / mu0, its Biot-Savart field at unit
// current) and B_r = B - B_s the reaction, the winding links L_s + int H_s
// . B_r over all space. In the coil's region B_r is the scalar potential's
// field; outside it the unknowns hold the whole field, and the load vector
// . solution, which the circuit rows take as the field's flux, is the
// surface form of int H_s . B there. What is left is int H_s . B_s over the
// elements outside the coil's region, subtracted here.
#include <cmath>
#include <cstdint>
#include <vector>

#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "mesh/meshed_model.h"
#include "source/coil/coil_field.h"
#include "source/coil/coil_source.h"
#include "source/coil/coil_source_vector.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

constexpr double MU0 = 4e-7 * 3.141592653589793;
constexpr int32_t ELEMENTS_PER_BLOCK = 16384;

int32_t team() { return parallel_threads > 1 ? parallel_threads : 1; }

const _COIL_SOURCE* coil_data(const _FIELD_SOURCE* s) { return static_cast<const _COIL_SOURCE*>(s->kind_data); }

// The rule points (global) and weights times |det J| of elements [begin,
// end) outside region.
void outside_points(int32_t begin, int32_t end, int32_t region, std::vector<double>* points,
                    std::vector<double>* weights) {
  points->clear();
  weights->clear();
  _ELEMENT_POINT_DATA scratch;
  for (int32_t e = begin; e < end; ++e) {
    const _V_ELEMENT* element = &v_elements[e];
    if (v_element_rgn(element) == region) continue;
    const _GAUSS_RULE& rule = **element->type->gauss_rule;
    for (int32_t g = 0; g < rule.point_count; ++g) {
      const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
      MY_POINT x;
      element_local_to_global_ws(element, a, b, c, &x, &scratch);
      points->insert(points->end(), {x.x, x.y, x.z});
      weights->push_back(rule.weights[g] * std::fabs(element_jacobian_det(element, a, b, c, &scratch)));
    }
  }
}

}  // namespace

void subtract_outside_field_energy_from_inductances(double* L) {
  if (potential_option_b == 0) return;
  std::vector<const _FIELD_SOURCE*> coils;
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    if (s->kind == SOURCE_COIL && s->kind_data != nullptr) coils.push_back(s);
  }
  if (coils.empty()) return;
  const size_t n = static_cast<size_t>(field_sources.count);
  std::vector<double> points, weights, Ba, Bb;
  const auto field = [&](const _FIELD_SOURCE* source, std::vector<double>* out) {
    const _COIL_SOURCE* s = coil_data(source);
    out->assign(points.size(), 0.0);
    if (!weights.empty())
      moved_coil_entries_field(s->entries, s->element_types, s->element_count, s->motion,
                               static_cast<int64_t>(weights.size()), points.data(), nullptr, out->data(),
                               team());
  };
  for (int32_t begin = 0; begin < no_v_elements; begin += ELEMENTS_PER_BLOCK) {
    const int32_t end = begin + ELEMENTS_PER_BLOCK < no_v_elements ? begin + ELEMENTS_PER_BLOCK : no_v_elements;
    for (size_t a = 0; a < coils.size(); ++a) {
      const int32_t region = coil_source_region(coil_data(coils[a]));
      outside_points(begin, end, region, &points, &weights);
      field(coils[a], &Ba);
      for (size_t b = 0; b <= a; ++b) {
        if (coil_source_region(coil_data(coils[b])) != region) continue;
        if (b != a) field(coils[b], &Bb);
        const std::vector<double>& other = b != a ? Bb : Ba;
        double sum = 0.0;
        for (size_t p = 0; p < weights.size(); ++p)
          sum += weights[p] * (Ba[3 * p] * other[3 * p] + Ba[3 * p + 1] * other[3 * p + 1] +
                               Ba[3 * p + 2] * other[3 * p + 2]);
        L[static_cast<size_t>(coils[a]->index) * n + static_cast<size_t>(coils[b]->index)] -=
            region_factor * sum / MU0;
      }
    }
  }
}
