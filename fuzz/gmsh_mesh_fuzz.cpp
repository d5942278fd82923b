// Fuzz target: A Gmsh mesh file as mesh input (converted_mesh_fuzz.h: the first
// byte chooses the settings, the rest is "pre_geom.msh").
#include <cstddef>
#include <cstdint>

#include "converted_mesh_fuzz.h"
#include "io/format_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_converted_mesh(MESH_FORMAT_GMSH, "pre_geom.msh", data, size);
  return 0;
}
