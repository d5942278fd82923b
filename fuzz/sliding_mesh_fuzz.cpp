// Fuzz target: the rotor mesh of a sliding-mesh job (native text, "rotor_mesh")
// read beside a fixed stator quarter ring (inner radius 0.04, six divisions
// of a quarter turn) by the mesh input of pre-processing, its line elements
// of SLIDE_MAT_ID 9 collected for the sliding face, then taken through the
// mesh definition chain (detection, face marks) and the side records of
// both models, as pre-processing sets them up.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "boundary/sliding_edges.h"
#include "boundary/sliding_faces.h"
#include "fem/element_types.h"
#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/format_codes.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_definition.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

namespace {

int32_t no_kind(_V_MATERIAL_REF) { return 0; }

// Nodes (r, angle, z) on r 0.04 .. 0.06 (3 radii), 7 angles, z 0 and 0.01;
// hexahedra of MAT_ID 1.
std::string stator_mesh() {
  auto node = [](int32_t i, int32_t j, int32_t k) { return (k * 7 + j) * 3 + i + 1; };
  std::string text = "GRID\n";
  char line[128];
  for (int32_t k = 0; k <= 1; ++k)
    for (int32_t j = 0; j <= 6; ++j)
      for (int32_t i = 0; i <= 2; ++i) {
        const double r = 0.04 + 0.01 * i, a = M_PI / 12 * j;
        std::snprintf(line, sizeof line, "%d %.17g %.17g %.17g\n", node(i, j, k), r * std::cos(a),
                      r * std::sin(a), 0.01 * k);
        text += line;
      }
  text += "-1\nCONC\n";
  int32_t e = 0;
  for (int32_t j = 0; j < 6; ++j)
    for (int32_t i = 0; i < 2; ++i) {
      std::snprintf(line, sizeof line, "%d 308 1 %d %d %d %d %d %d %d %d\n", ++e, node(i, j, 0),
                    node(i + 1, j, 0), node(i + 1, j + 1, 0), node(i, j + 1, 0), node(i, j, 1),
                    node(i + 1, j, 1), node(i + 1, j + 1, 1), node(i, j + 1, 1));
      text += line;
    }
  return text + "-1\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_open_check();
  static const std::string stator = stator_mesh();
  fuzz_write_file("pre_geom", reinterpret_cast<const uint8_t*>(stator.data()), stator.size());
  fuzz_write_file("rotor_mesh", data, size);
  fuzz_free_mesh_job();
  free_sliding_faces(&sliding_faces);
  static _PERIODIC_CONDITION quarter{};
  quarter.kind = quarter.cyclic_type = 2;
  quarter.angle = M_PI / 2;
  quarter.cos_angle = 0.0;
  quarter.sin_angle = 1.0;
  fuzz_outcome([&] {
    node_order = edge_order = 1;
    fuzz_element_library_for(node_order);
    input_mesh_format = MESH_FORMAT_NATIVE;
    mesh_count = 2;
    analysis_type.motion_sliding = 1;
    mesh_settings.materials = {no_kind, no_kind, no_kind, no_kind};
    distance_judge = 1e-7;
    _SLIDING_FACE* face = grow_sliding_faces(&sliding_faces, 1);
    face->face_no = 1;
    face->slide_ndiv = 6;
    face->slide_mat_id = 9;
    face->transform = &quarter;
    meshed_models = create_meshed_models();
    input_mesh_data(meshed_models);
    define_mesh(meshed_models);
    for (_MESHED_MODEL* m = meshed_models; m != nullptr; m = m->next)
      setup_sliding_mesh_model(m, &sliding_faces);
  });
  free_sliding_faces(&sliding_faces);
  fuzz_free_mesh_job();
  fuzz_clear_check();
  return 0;
}
