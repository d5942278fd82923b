// Fuzz target: a NORVALIKA site mesh file as mesh input, read into the model
// without conversion (converted_mesh_fuzz.h: the first byte chooses the
// settings, the rest is "pre_geom").
#include <cstddef>
#include <cstdint>

#include "converted_mesh_fuzz.h"
#include "io/format_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_converted_mesh(MESH_FORMAT_NORVALIKA, "pre_geom", data, size);
  return 0;
}
