// The conversion step of the mesh input: the converter of the mesh-input
// format (set by install_post_writers) turns the foreign file into the
// native text the mesh reader reads.
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/format_codes.h"
#include "io/mesh_input_settings.h"
#include "mesh/interface_services.h"
#include "post/post_writers.h"

void set_converted_mesh_path(const char* foreign_path) {
  free_and_null(&converted_mesh_path);
  const size_t size = std::strlen(foreign_path);
  converted_mesh_path = static_cast<char*>(checked_calloc(size + 1, 1, __FILE__, __LINE__));
  std::memcpy(converted_mesh_path, foreign_path, size);
}

void convert_mesh_to_native(const char* base_name) {
  if (mesh_converter == nullptr) {
    const char* name = input_mesh_format >= 0 && input_mesh_format < MESH_FORMAT_COUNT
                           ? format_table[input_mesh_format].name
                           : "";
    fail_logic_error(std::string("The converter of mesh format ") + name + " (" +
                     std::to_string(input_mesh_format) + ") is not available in this build.\n");
  }
  // Both files live in the job folder, as every other file of the job: a
  // converter given bare names would read and write in whatever folder the
  // process was started from.
  const std::string native_path = std::string(work_directory) + base_name;
  const std::string foreign_path = native_path + mesh_file_extension;
  set_converted_mesh_path(foreign_path.c_str());
  int32_t error = 0;
  char line[112];
  std::memset(line, 0, sizeof line);
  mesh_converter(foreign_path.c_str(), native_path.c_str(), &error, line);
  if (error != 0) {
    line[sizeof line - 1] = '\0';
    const std::string text =
        std::string("**** Error in File ") + base_name + " near data ****\n** CARD ** " + line;
    fail_runtime_error(text);
  }
}
