// The previous step's eddy-current term of a turning rotor's conductors at
// a sliding face.
#include "matrix/sliding_conductor_terms.h"

#include <vector>

#include "basic/blocked_array.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/element_walk.h"
#include "matrix/lamination_matrices.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "source/source_services.h"

namespace {

// The kept terms: per element its number and, after it, one value a edge.
std::vector<int32_t> kept_elements;
// The values lie back to back in the order of kept_elements with no offsets stored, so a reader
// must walk both vectors together and step by each element's edge_count.
std::vector<double> kept_values;
bool pending = false;

bool turning_conductor(const _V_ELEMENT& e) {
  return (e.flags & V_ELEMENT_SLIDE) != 0 && e.edges != nullptr &&
         v_element_model_data(&e) != nullptr && e.material.property != nullptr &&
         e.material.property->conductivity != nullptr;
}

// b[u - 1] += factor x the interface rows of the element values y.
void scatter_interface_rows(const _V_ELEMENT& e, const double* y, double factor, int32_t n,
                            double* b) {
  for_each_interface_link(e, y, n, [&](int32_t at, double v) { b[at] += factor * v; });
}

}  // namespace

// Starts from empty stores, so terms kept by an earlier call and not yet put back are dropped.
void take_out_turning_conductor_rows(double* b, const double* x, int32_t n, double dt) {
  kept_elements.clear();
  kept_values.clear();
  pending = false;
  double K[ELEMENT_C_BUFFER], a[MAX_ELEMENT_EDGES], y[MAX_ELEMENT_EDGES];
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!turning_conductor(e)) continue;
    const int32_t ne = e.type->edge_count;
    for (int32_t k = 0; k < ne; ++k) {
      // The edge value is the signed sum over the edge's A_EDGE links, 0 without a list.
      // Coefficients 0.25 and 0.75 on x values 2 and 4 give 3.5, and a reversed edge turns it into
      // -3.5.
      a[k] = 0.0;
      const _UNKNOWN_LIST* list = e.edges[k]->unknowns;
      for (uint32_t j = 0; list != nullptr && j < list->count; ++j)
        if (list->links[j].code == A_EDGE)
          a[k] += list->links[j].coefficient * x[list->links[j].unknown - 1];
      a[k] *= edge_sign(e.edge_directions, k);
    }
    conductivity_element_matrix(&e, e.material.property->conductivity, K, ELEMENT_C_BUFFER);
    for (int32_t k = 0; k < ne; ++k) {
      double sum = 0.0;
      // K holds one packed triangle of a symmetric matrix, so the larger index goes first.
      for (int32_t l = 0; l < ne; ++l)
        sum += K[k >= l ? packed_index(k, l) : packed_index(l, k)] * a[l];
      y[k] = sum * region_factor / dt;
    }
    scatter_interface_rows(e, y, -1.0, n, b);
    kept_elements.push_back(i);
    // All edges are kept, not just those with interface links now, because the new position may
    // link other edges to interface unknowns.
    kept_values.insert(kept_values.end(), y, y + ne);
  }
  pending = !kept_elements.empty();
}

void put_back_turning_conductor_rows(double* b, int32_t n) {
  if (!pending) return;
  size_t at = 0;
  // The mesh's elements must be the same as at the take-out, since the kept numbers index
  // v_elements. The scatter reads each element's present links, which is what moves the term to
  // the new rows.
  for (const int32_t i : kept_elements) {
    const _V_ELEMENT& e = v_elements[i];
    scatter_interface_rows(e, kept_values.data() + at, 1.0, n, b);
    at += static_cast<size_t>(e.type->edge_count);
  }
  pending = false;
}
