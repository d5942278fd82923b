// The field of a coil element list at many points, parallel over points.
#include "source/coil/coil_field.h"

#include <omp.h>

#include "basic/coordinate_system.h"
#include "io/analysis_type.h"
#include "option/dynamic_motion/motion.h"
#include "option/dynamic_motion/motion_block.h"

bool coil_entry_is_field_source(const _FIELD_PARAMETER& entry, int32_t type) {
  return entry.ndiv == 0 || type == COIL_TYPE_RECT || type == COIL_TYPE_RACE;
}

void coil_entries_field(const _FIELD_PARAMETER* entries, const int32_t* types, int32_t count,
                        int64_t n, const double* points, double* a, double* b, int32_t threads) {
  moved_coil_entries_field(entries, types, count, nullptr, n, points, a, b, threads);
}

void moved_coil_entries_field(const _FIELD_PARAMETER* entries, const int32_t* types,
                              int32_t count, const _MOTION* motion, int64_t n,
                              const double* points, double* a, double* b, int32_t threads) {
  // The points are the mesh's; a mesh that moves against the coils
  // (MESH_MOTION_for_COIL) carries them to where the coils see them, and
  // the field is turned back into the mesh's frame.
  const _MOTION* mesh = analysis_type.motion_coil != 0 && analysis_type.motion_deform == 0
                            ? global_motion
                            : nullptr;
  moved_coil_entries_field_in_mesh(entries, types, count, motion, mesh, n, points, a, b, threads);
}

void moved_coil_entries_field_in_mesh(const _FIELD_PARAMETER* entries, const int32_t* types,
                                      int32_t count, const _MOTION* motion, const _MOTION* mesh,
                                      int64_t n, const double* points, double* a, double* b,
                                      int32_t threads) {
  const int team = threads > 1 ? threads : 1;
#pragma omp parallel for schedule(dynamic, 256) num_threads(team)
  for (int64_t i = 0; i < n; ++i) {
    // A moved coil's field at a point is its field at rest at the point
    // moved back, turned by the motion's rotation.
    double p[3] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    move_point(p, mesh);
    move_point_back(p, motion);
    double sum_a[3] = {0, 0, 0}, sum_b[3] = {0, 0, 0};
    for (int32_t e = 0; e < count; ++e) {
      const _FIELD_PARAMETER& entry = entries[e];
      if (entry.element == nullptr || !coil_entry_is_field_source(entry, types[e])) continue;
      const _COORDINATE_SYSTEM* cs = entry.coordinate_system;
      double local[3], v[3], g[3];
      point_to_local(cs, p, local);
      if (a != nullptr) {
        entry.element->A_Field(local, v, &entry);
        vector_to_global(cs, v, g, nullptr);
        for (int k = 0; k < 3; ++k) sum_a[k] += g[k];
      }
      if (b != nullptr) {
        entry.element->B_Field(local, v, &entry);
        vector_to_global(cs, v, g, nullptr);
        for (int k = 0; k < 3; ++k) sum_b[k] += g[k];
      }
    }
    rotate_vector(sum_a, motion);
    rotate_vector(sum_b, motion);
    rotate_vector_back(sum_a, mesh);
    rotate_vector_back(sum_b, mesh);
    for (int k = 0; k < 3; ++k) {
      if (a != nullptr) a[3 * i + k] = sum_a[k];
      if (b != nullptr) b[3 * i + k] = sum_b[k];
    }
  }
}
