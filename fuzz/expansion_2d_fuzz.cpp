// Fuzz target: the expansion of a two-dimensional mesh. The first byte
// chooses: below 128, the bytes after it are the 2-D native mesh
// "pre_geom2D", expanded by GEOMETRY 1, 2 or 3 (byte % 3 + 1; bit 2 a twist,
// bits 3-5 NO_LAYERS) and read as the model's mesh; from 128 on, they are
// the card file "2D_to_3D" of GEOMETRY 4, whose record then expands a fixed
// 2-D mesh (two quadrilaterals, a triangle at the axis and a line of three
// materials) and is read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "controller/run_settings.h"
#include "fuzz_support.h"
#include "io/2D_to_3D/expansion_input.h"
#include "io/2D_to_3D/mesh_2d.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/geometry_input.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "mesh/mesh_pools.h"
#include "mesh/mesh_records.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"

namespace {

const char* const kMesh2d =
    "GRID\n1 0 0 0\n2 1 0 0\n3 2 0 0\n4 0 0 1\n5 1 0 1\n6 2 0 1\n7 0 0 2\n-1\n"
    "CONC\n1 204 1 1 2 5 4\n2 204 2 2 3 6 5\n3 203 3 4 5 7\n4 102 1 1 2\n-1\n";

void reset_geometry() {
  geometry_kind = 0;
  delta_z = delta_theta = pitch = 0.0;
  no_layers = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz_job_folder();
  fuzz_open_check();
  set_echo_file(check_file->stream);
  const uint8_t settings = data[0];
  const bool cards = settings >= 128;
  fuzz_free_mesh_job();
  fuzz_outcome([&] {
    if (cards) {
      input_file_name = "in.dat";
      if (two_d_to_three_d_file == nullptr) two_d_to_three_d_file = new_file("2D_to_3D", 0);
      fuzz_write_file("2D_to_3D", data + 1, size - 1);
      fuzz_write_file("pre_geom2D", reinterpret_cast<const uint8_t*>(kMesh2d),
                      std::char_traits<char>::length(kMesh2d));
      read_2d_to_3d_expansion();
      geometry_kind = 4;
    } else {
      fuzz_write_file("pre_geom2D", data + 1, size - 1);
      geometry_kind = settings % 3 + 1;
      delta_z = 0.5;
      delta_theta = 0.5;
      pitch = (settings & 4) != 0 ? 3.0 : 0.0;
      no_layers = (settings >> 3) & 7;
    }
    distance_judge = 1e-6;
    input_mesh_format = MESH_FORMAT_NATIVE;
    expand_2d_mesh("pre_geom2D", "pre_geom", 0);
    fuzz_element_library_for(1);
    create_mesh_pools();
    mesh_count = 1;
    meshed_models = create_meshed_models();
    _BLOCKED_FILE* file = new_file("pre_geom", 0);
    try {
      read_native_geom_data(meshed_models, file, 0, 0, mesh_pools.node_lists);
    } catch (...) {
      delete_file(file);
      throw;
    }
    delete_file(file);
  });
  free_2d_to_3d_expansion();
  reset_geometry();
  fuzz_free_mesh_job();
  if (cards) {
    close_file(two_d_to_three_d_file);
    free_control_input();
  }
  fuzz_clear_check();
  return 0;
}
