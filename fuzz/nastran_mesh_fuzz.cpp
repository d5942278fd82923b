// Fuzz target: A NASTRAN bulk-data file as mesh input (converted_mesh_fuzz.h: the first
// byte chooses the settings, the rest is "pre_geom.nas").
#include <cstddef>
#include <cstdint>

#include "converted_mesh_fuzz.h"
#include "io/format_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_converted_mesh(MESH_FORMAT_NASTRAN, "pre_geom.nas", data, size);
  return 0;
}
