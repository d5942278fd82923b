// The up-wind conductivity terms of steady-current runs.
#include "matrix/upwind_assembly.h"

#include <cmath>
#include <cstring>
#include <string>

#include "analysis/regular_mesh_region.h"
#include "basic/failure.h"
#include "fem/element_types.h"
#include "io/potential_gauge.h"
#include "io/thread_settings.h"
#include "matrix/assembly_engine.h"
#include "matrix/element_matrices.h"
#include "matrix/element_matrix_file.h"
#include "matrix/element_walk.h"
#include "matrix/sparse_matrix.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"

namespace {

// One element's terms go to the sink of the thread that walks it; the
// engine adds them to the lower (values) or upper triangle, or to both on
// the diagonal, in record order, so any thread count gives the same bits.
struct UpwindFrame {
  const _MATRIX_PROFILE* profile;
  _ASSEMBLY_SINK* sink;
  void add(int32_t row, int32_t column, double x) const {
    const int32_t p = locate_matrix_entry(row, column, profile->row_start, profile->columns);
    const int8_t side = row > column ? TARGET_VALUES : (row < column ? TARGET_UPPER : TARGET_BOTH);
    sink_add(sink, p, side, 0, x);
  }
};

// Entry (p, q) of a packed symmetric element matrix.
double entry(const double* K, int32_t p, int32_t q) {
  return p >= q ? K[packed_index(p, q)] : K[packed_index(q, p)];
}

[[noreturn]] void refuse_still_conductor(const _V_ELEMENT* e) {
  fail_invalid_argument(
      "PHI_OPTION 0 of block \"3_Potential_Gauge_Conditions\" counts the scalar potential of a "
      "STEADY_CURRENT run in layers of the moving conductors, but element " +
      std::to_string(e->number) + " (MAT_ID " + std::to_string(e->material.property->mat_id) +
      ") conducts and moves in no region of block "
      "\"14_2_Regular_Mesh_Condition_for_STEADY_CURRENT\" (or with VELOCITY 0), so its nodes would "
      "have no equation.\nSet PHI_OPTION 1, or list its material in the REGULAR_MAT_IDS of a moving "
      "region.\n");
}

void add_element(const UpwindFrame& f, const _V_ELEMENT* e, const double* K) {
  const double o = regular_mesh_shift_rate(e);
  const double t = std::fabs(o);
  const int32_t image = o > 0.0 ? UPWIND : DOWNWIND;
  const bool layered_phi = phi_option == 0;
  if (layered_phi && o == 0.0 && potential_without_phi == 0) refuse_still_conductor(e);
  const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0, nn = e->type->node_count;
  const uint32_t* bits = e->edge_directions;
  // The edge rows: the conductor's current sigma (v . grad) A taken up-wind.
  if (o != 0.0) {
    for (int32_t i = 0; i < ne; ++i) {
      const _UNKNOWN_LIST* li = e->edges[i]->unknowns;
      if (!list_present(li)) continue;
      for (int32_t j = 0; j < ne; ++j) {
        const _UNKNOWN_LIST* lj = e->edges[j]->unknowns;
        if (!list_present(lj)) continue;
        const double G = edge_sign(bits, i) * edge_sign(bits, j) * entry(K, i, j) * t;
        for (uint32_t ka = 0; ka < li->count; ++ka) {
          const _UNKNOWN_LINK& a = li->links[ka];
          if (a.code != A_EDGE) continue;
          for (uint32_t kb = 0; kb < lj->count; ++kb) {
            const _UNKNOWN_LINK& b = lj->links[kb];
            if (b.code == A_EDGE)
              f.add(a.unknown, b.unknown, G * a.coefficient * b.coefficient);
            else if (b.code == image)
              f.add(a.unknown, b.unknown, -G * a.coefficient * b.coefficient);
          }
        }
      }
    }
  }
  if (potential_without_phi != 0) return;
  // PHI_OPTION 1: the node rows take the conductor's own rate, so that
  // conductors of different speed (or none) sharing a node add into one
  // current balance. PHI_OPTION 0: V = o (phi - phi_image).
  const double node_rate = layered_phi ? o : t;
  const double edge_rate = layered_phi ? o : 1.0;
  for (int32_t k = 0; k < nn; ++k) {
    const _UNKNOWN_LIST* lk = e->nodes[k]->unknowns;
    if (!list_present(lk)) continue;
    for (int32_t j = 0; j < ne; ++j) {
      const _UNKNOWN_LIST* lj = e->edges[j]->unknowns;
      if (!list_present(lj)) continue;
      const double Kkj = edge_sign(bits, j) * entry(K, ne + k, j);
      for (uint32_t ka = 0; ka < lk->count; ++ka) {
        const _UNKNOWN_LINK& a = lk->links[ka];
        const bool own = a.code == PHI_NODE;
        const bool node_image = layered_phi && o != 0.0 && a.code == image;
        if (!own && !node_image) continue;
        for (uint32_t kb = 0; kb < lj->count; ++kb) {
          const _UNKNOWN_LINK& b = lj->links[kb];
          const double Y = a.coefficient * Kkj * b.coefficient;
          if (own && b.code == A_EDGE) {
            f.add(a.unknown, b.unknown, node_rate * Y);
            f.add(b.unknown, a.unknown, edge_rate * Y);
          } else if (own && o != 0.0 && b.code == image) {
            f.add(a.unknown, b.unknown, -node_rate * Y);
          } else if (node_image && b.code == A_EDGE) {
            f.add(b.unknown, a.unknown, -edge_rate * Y);
          }
        }
      }
    }
    for (int32_t m = 0; m < nn; ++m) {
      const _UNKNOWN_LIST* lm = e->nodes[m]->unknowns;
      if (!list_present(lm)) continue;
      const double D = entry(K, ne + k, ne + m);
      for (uint32_t ka = 0; ka < lk->count; ++ka) {
        const _UNKNOWN_LINK& a = lk->links[ka];
        if (a.code != PHI_NODE) continue;
        for (uint32_t kb = 0; kb < lm->count; ++kb) {
          const _UNKNOWN_LINK& b = lm->links[kb];
          const double x = a.coefficient * D * b.coefficient;
          if (b.code == PHI_NODE)
            f.add(a.unknown, b.unknown, layered_phi ? x * t : x);
          else if (layered_phi && b.code == image)
            f.add(a.unknown, b.unknown, -x * t);
        }
      }
    }
  }
}

const _V_ELEMENT* conductor_record(int32_t number, int32_t count);

void scatter_upwind(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink, const void* context) {
  const _V_ELEMENT* e = conductor_record(number, count);
  if (e != nullptr) add_element(UpwindFrame{static_cast<const _MATRIX_PROFILE*>(context), sink}, e, K);
}

// The conductivity block of a time-stepped run, d/dt of what the up-wind
// rows difference along the motion, over the links they take (A_EDGE,
// PHI_NODE). With PHI_OPTION 0 the layer potentials give V = o (phi -
// phi_image), which is (v . grad) phi moving forward and -(v . grad) phi
// moving backward, where the node rows also carry the sign of o: there the
// rate is that of A - grad phi, tested by -grad N, so the edge-node
// couplings change sign and the node-node ones keep it.
void add_element_rate(const UpwindFrame& f, const _V_ELEMENT* e, const double* K) {
  const double o = regular_mesh_shift_rate(e);
  const double node_sign = phi_option == 0 && o < 0.0 ? -1.0 : 1.0;
  const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0, nn = e->type->node_count;
  const uint32_t* bits = e->edge_directions;
  for (int32_t i = 0; i < ne; ++i) {
    const _UNKNOWN_LIST* li = e->edges[i]->unknowns;
    if (!list_present(li)) continue;
    for (int32_t j = 0; j < ne; ++j) {
      const _UNKNOWN_LIST* lj = e->edges[j]->unknowns;
      if (!list_present(lj)) continue;
      const double G = edge_sign(bits, i) * edge_sign(bits, j) * entry(K, i, j);
      for (uint32_t ka = 0; ka < li->count; ++ka) {
        const _UNKNOWN_LINK& a = li->links[ka];
        if (a.code != A_EDGE) continue;
        for (uint32_t kb = 0; kb < lj->count; ++kb) {
          const _UNKNOWN_LINK& b = lj->links[kb];
          if (b.code == A_EDGE) f.add(a.unknown, b.unknown, G * a.coefficient * b.coefficient);
        }
      }
    }
  }
  if (potential_without_phi != 0) return;
  for (int32_t k = 0; k < nn; ++k) {
    const _UNKNOWN_LIST* lk = e->nodes[k]->unknowns;
    if (!list_present(lk)) continue;
    for (uint32_t ka = 0; ka < lk->count; ++ka) {
      const _UNKNOWN_LINK& a = lk->links[ka];
      if (a.code != PHI_NODE) continue;
      for (int32_t j = 0; j < ne; ++j) {
        const _UNKNOWN_LIST* lj = e->edges[j]->unknowns;
        if (!list_present(lj)) continue;
        const double Kkj = edge_sign(bits, j) * entry(K, ne + k, j);
        for (uint32_t kb = 0; kb < lj->count; ++kb) {
          const _UNKNOWN_LINK& b = lj->links[kb];
          if (b.code != A_EDGE) continue;
          const double Y = a.coefficient * Kkj * b.coefficient;
          f.add(a.unknown, b.unknown, node_sign * Y);
          f.add(b.unknown, a.unknown, node_sign * Y);
        }
      }
      for (int32_t m = 0; m < nn; ++m) {
        const _UNKNOWN_LIST* lm = e->nodes[m]->unknowns;
        if (!list_present(lm)) continue;
        const double D = entry(K, ne + k, ne + m);
        for (uint32_t kb = 0; kb < lm->count; ++kb) {
          const _UNKNOWN_LINK& b = lm->links[kb];
          if (b.code == PHI_NODE) f.add(a.unknown, b.unknown, a.coefficient * D * b.coefficient);
        }
      }
    }
  }
}

// Checks a record of "element_c_matrices" against its element; null for
// an element that does not conduct.
const _V_ELEMENT* conductor_record(int32_t number, int32_t count) {
  const _V_ELEMENT* e = &v_elements[number - 1];
  if (!mesh_settings.materials.has_conductivity(e->material)) return nullptr;
  const int32_t ne = e->edges != nullptr ? e->type->edge_count : 0;
  const int64_t expected = packed_size(ne + (potential_without_phi == 0 ? e->type->node_count : 0));
  if (count != expected)
    fail_runtime_error("An element matrix does not fit its element (" + std::to_string(count) + " values for " +
                       std::to_string(expected) + ").\n");
  return e;
}

void scatter_rate(int32_t number, int32_t count, const double* K, _ASSEMBLY_SINK* sink, const void* context) {
  const _V_ELEMENT* e = conductor_record(number, count);
  if (e != nullptr) add_element_rate(UpwindFrame{static_cast<const _MATRIX_PROFILE*>(context), sink}, e, K);
}

}  // namespace

void assemble_moving_frame_c_matrix(const _MATRIX_PROFILE* profile, double* values, double* upper) {
  std::memset(values, 0, sizeof(double) * static_cast<size_t>(profile->nnz));
  std::memset(upper, 0, sizeof(double) * static_cast<size_t>(profile->nnz));
  open_file(element_c_matrices_file, "r");
  read_element_matrix_head(element_c_matrices_file, ELEMENT_MATRIX_C, no_v_elements);
  _ASSEMBLY_TARGETS targets{profile->nnz, values, upper, nullptr};
  assemble_element_section(element_c_matrices_file, no_v_elements, ELEMENT_C_BUFFER, scatter_rate, profile,
                           &targets, parallel_threads, nullptr);
  close_file(element_c_matrices_file);
}

void assemble_c_matrix_with_up_wind_from(_BLOCKED_FILE* file, const _MATRIX_PROFILE* profile, double* values,
                                         double* upper, int32_t threads) {
  // PHI_OPTION 0 works in the moving frame of each layer.
  if (phi_option == 0) fixed_coordinate_copy = 0;
  // values and upper hold the curl-curl matrix: added to, not cleared.
  _ASSEMBLY_TARGETS targets{profile->nnz, values, upper, nullptr};
  assemble_element_section(file, no_v_elements, ELEMENT_C_BUFFER, scatter_upwind, profile, &targets, threads,
                           nullptr);
}

void assemble_c_matrix_with_up_wind(const _MATRIX_PROFILE* profile, double* values, double* upper) {
  open_file(element_c_matrices_file, "r");
  read_element_matrix_head(element_c_matrices_file, ELEMENT_MATRIX_C, no_v_elements);
  assemble_c_matrix_with_up_wind_from(element_c_matrices_file, profile, values, upper, parallel_threads);
  close_file(element_c_matrices_file);
}
