// The post file "temperature_check" of the temperatures and conductivities
// a run applied.
#include "property/temperature_depend/temperature_check.h"

#include <cstdio>

#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "mesh/mesh_records.h"
#include "mesh/meshed_model.h"
#include "post/post_writers.h"
#include "property/mat_property.h"
#include "property/property_tensor.h"
#include "property/temperature_depend/sigma_curves.h"
#include "property/temperature_depend/temperature.h"

namespace {

_BLOCKED_FILE* check_record = nullptr;

// The thermal result kinds of the element and node blocks, and the record.
constexpr int32_t kElementKind = 21;
constexpr int32_t kNodeKind = 22;
constexpr int32_t kRecordCode = 210;

bool native_format() {
  return post_data_format == MESH_FORMAT_NATIVE || post_data_format == MESH_FORMAT_NATIVE_CSV ||
         post_data_format == MESH_FORMAT_NATIVE_TOVRA;
}

// The formats whose writer sets lay out the listing: native and Gmsh as a
// text file of their own, HDF5 in "temperature_check.h5" (its writer set
// keeps that file, and its header slot would reset the mesh it collects).
bool listing_format() {
  return native_format() || post_data_format == MESH_FORMAT_GMSH || post_data_format == MESH_FORMAT_HDF5;
}

bool follows_curve(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->temperature_flags & MAT_TEMPERATURE_MASK) != 0;
}

}  // namespace

void write_temperature_check(int32_t step, double time) {
  if (analysis_type.analysis_temp_depend == 0 || !listing_format() || temperature_table == nullptr)
    return;
  const _POST_WRITERS& w = post_writers;
  if (check_record == nullptr) {
    check_record = new_file(TEMPERATURE_CHECK_NAME, 0);
    if (post_data_format != MESH_FORMAT_HDF5) w.write_header(open_file(check_record, "w"), 0);
  }
  FILE* S = check_record->stream;
  w.alloc_step_buffers(no_v_elements, 2, no_nodes, 1);
  w.begin_step(check_record, step, kElementKind, time);
  w.begin_element_results(S, step, kElementKind, time, "ELEMENT - QX, QY, QZ, |Q|", 2);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!follows_curve(e)) continue;
    _PROPERTY_TENSOR scratch;
    const _PROPERTY_TENSOR* sigma = element_conductivity_tensor(&e, &scratch);
    // The conductivity the fields of the element see at its temperature.
    const double row[2] = {element_temperature(&e), sigma != nullptr ? sigma->value : 0.0};
    w.write_values_with_property(S, e.number, 2, row, e.type->native_code);
  }
  w.end_result_block(S);
  if (temperature_table->table_type == TEMPERATURE_NODE_TABLE) {
    w.begin_node_results(S, step, kNodeKind, time, "NODE - QX, QY, QZ, |Q|, PHI", 1);
    for (int32_t i = 0; i < no_nodes; ++i) {
      const _NODE& n = nodes[i];
      if ((n.flags & NODE_TEMPERATURE_MARK) == 0 || n.temperature == nullptr) continue;
      const double value = node_temperature(&n);
      w.write_values(S, n.number, 1, &value);
    }
    w.end_result_block(S);
  }
  w.end_geometry(S);
  w.write_step(check_record, step, "TEMP", kRecordCode, 2, time);
  if (S != nullptr) std::fflush(S);
}

void close_temperature_check() {
  if (check_record == nullptr) return;
  if (check_record->stream != nullptr) close_written_file(check_record);
  check_record = delete_file(check_record);
}
