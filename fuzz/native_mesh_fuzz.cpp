// Fuzz target: a native mesh file read by the mesh input of pre-processing
// (input_mesh_data) and taken through the mesh definition chain
// (define_mesh), set up as pre-processing sets them up.
//
// The first byte chooses the settings of earlier blocks: bit 0 the comma
// form ("pre_geom.csv"), bit 1 second-order elements (NODE_ORDER 2), bit 2
// the tree gauge, bits 3-4 the unit (metre, millimetre, micrometre), bits
// 5-6 the far-boundary mode, bit 7 EXTEND_TOTAL. The rest is the mesh file.
// Inputs of odd size are read by a team of threads, whose node-list filling
// differs from the one-thread walk; even sizes take the walk.
#include <cstddef>
#include <cstdint>

#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "fuzz_support.h"
#include "io/analysis_type.h"
#include "io/format_codes.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "io/thread_settings.h"
#include "mesh/mesh_definition.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

namespace {

// Material answers that vary with the MAT_ID, so that conductor, dielectric
// and design regions all occur.
int32_t even_id(_V_MATERIAL_REF m) { return m.id % 2 == 0; }
int32_t third_id(_V_MATERIAL_REF m) { return m.id % 3 == 0; }
int32_t fifth_id(_V_MATERIAL_REF m) { return m.id % 5 == 0; }
int32_t seventh_id(_V_MATERIAL_REF m) { return m.id % 7 == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_open_check();
  const uint8_t settings = data[0];
  const bool comma_form = (settings & 1) != 0;
  fuzz_write_file(comma_form ? "pre_geom.csv" : "pre_geom", data + 1, size - 1);
  fuzz_free_mesh_job();
  parallel_threads = size % 2 == 1 ? 3 : 1;
  fuzz_outcome([&] {
    node_order = (settings & 2) != 0 ? 2 : 1;
    edge_order = 1;
    fuzz_element_library_for(node_order);
    tree_gauge = (settings & 4) != 0 ? 1 : 0;
    mesh_unit = (settings >> 3) % 3;
    input_mesh_format = comma_form ? MESH_FORMAT_NATIVE_CSV : MESH_FORMAT_NATIVE;
    mesh_count = 1;
    mesh_settings.materials = {even_id, third_id, fifth_id, seventh_id};
    mesh_settings.far_boundary_condition = (settings >> 5) & 3;
    mesh_settings.extend_total = (settings >> 7) & 1;
    meshed_models = create_meshed_models();
    input_mesh_data(meshed_models);
    define_mesh(meshed_models);
  });
  fuzz_free_mesh_job();
  parallel_threads = 1;
  fuzz_clear_check();
  return 0;
}
