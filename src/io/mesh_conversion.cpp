// The conversion step of the mesh input: the converter of the mesh-input
// format turns the foreign file into the native text the mesh reader reads.
#include <cstring>
#include <string>

#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/format_codes.h"
#include "io/gmsh_to_native.h"
#include "io/mesh_input_settings.h"
#include "mesh/interface_services.h"

namespace {

using MESH_CONVERTER = void (*)(const char* foreign_path, const char* native_path, int32_t* error,
                                char* line);

struct CONVERTER_ROW {
  int32_t format;
  MESH_CONVERTER converter;
  const char* extension;
};

// One row per converter this build holds; format_codes.cpp registers the
// same formats as built.
const CONVERTER_ROW converters[] = {
    {MESH_FORMAT_GMSH, GMSH_to_NATIVE, ".msh"},
};

const CONVERTER_ROW* converter_of(int32_t format) {
  for (const CONVERTER_ROW& row : converters)
    if (row.format == format) return &row;
  return nullptr;
}

}  // namespace

void convert_mesh_to_native(const char* base_name) {
  const CONVERTER_ROW* row = converter_of(input_mesh_format);
  if (row == nullptr) {
    const char* name = input_mesh_format >= 0 && input_mesh_format < MESH_FORMAT_COUNT
                           ? format_table[input_mesh_format].name
                           : "";
    fail_logic_error(std::string("The converter of mesh format ") + name + " (" +
                     std::to_string(input_mesh_format) + ") is not available in this build.\n");
  }
  const std::string native_path = std::string(work_directory) + base_name;
  const std::string foreign_path = native_path + row->extension;
  int32_t error = 0;
  char line[112];
  std::memset(line, 0, sizeof line);
  row->converter(foreign_path.c_str(), native_path.c_str(), &error, line);
  if (error != 0) {
    line[sizeof line - 1] = '\0';
    fail_runtime_error(std::string("**** Error in File ") + base_name +
                       " near data ****\n** CARD ** " + line);
  }
}
