// Fuzz target: a DRAVK mesh file converted to the native text by the mesh
// input of pre-processing (input_mesh_data with INPUT_MESH_FILE dravk), read
// back and taken through the mesh definition chain (define_mesh).
//
// The first byte chooses the settings of earlier blocks: bit 0 second-order
// elements (NODE_ORDER 2), bit 1 the tree gauge, bits 2-3 the unit. The rest
// is the file "pre_geom.dvk".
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
#include "mesh/mesh_definition.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "post/post_writers.h"

namespace {

int32_t even_id(_V_MATERIAL_REF m) { return m.id % 2 == 0; }
int32_t third_id(_V_MATERIAL_REF m) { return m.id % 3 == 0; }
int32_t never(_V_MATERIAL_REF) { return 0; }

// The mesh job's reset, and the converter this target installs.
void free_mesh_job() {
  fuzz_free_mesh_job();
  free_post_writers();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_open_check();
  const uint8_t settings = data[0];
  fuzz_write_file("pre_geom.dvk", data + 1, size - 1);
  free_mesh_job();
  fuzz_outcome([&] {
    node_order = (settings & 1) != 0 ? 2 : 1;
    edge_order = 1;
    fuzz_element_library_for(node_order);
    tree_gauge = (settings & 2) != 0 ? 1 : 0;
    mesh_unit = (settings >> 2) % 3;
    input_mesh_format = MESH_FORMAT_DRAVK;
    install_post_writers();  // the converter of the mesh-input format
    mesh_count = 1;
    mesh_settings.materials = {even_id, third_id, never, never};
    meshed_models = create_meshed_models();
    input_mesh_data(meshed_models);
    define_mesh(meshed_models);
  });
  free_mesh_job();
  fuzz_clear_check();
  return 0;
}
