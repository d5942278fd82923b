// HEAT records through the output-writer table.
#include "post/heat_records.h"

#include <cstdio>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "mesh/meshed_model.h"
#include "post/post_services.h"
#include "post/post_writers.h"
#include "property/mat_property.h"

namespace {

// Elements of output materials with heat give rows.
bool heat_row(const _V_ELEMENT& e, double h) {
  const _MAT_PROPERTY* m = e.material.property;
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0 && h != 0.0;
}

double density(const _V_ELEMENT& e, double h) { return e.volume > 0.0 ? h / e.volume : 0.0; }

MY_POINT centre_of(const _V_ELEMENT& e) {
  if (e.center != nullptr) return *e.center;
  MY_POINT p;
  _ELEMENT_POINT_DATA rec;
  const double* c = e.type->center;
  element_local_to_global_ws(&e, c[0], c[1], c[2], &p, &rec);
  return p;
}

}  // namespace

void write_heat_table(FILE* stream, double time, const double* heat) {
  std::fprintf(stream, "Time=%12.5e\n", time);
  std::fprintf(stream, "   No   Prop.No    X(m)         Y(m)        Z(m)        Q(W/m3)\n");
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!heat_row(e, heat[i])) continue;
    const MY_POINT c = centre_of(e);
    const double line[4] = {c.x, c.y, c.z, density(e, heat[i])};
    write_value_line(stream, e.number, e.material.property->mat_id, 4, line, 0);
  }
  std::fputc('\n', stream);
}

void write_heat_record(_BLOCKED_FILE* file, int32_t step, double time, const double* heat) {
  // The face rows need the thin-conductor and shell-coil heats, which the
  // step passes end the job for before any record is written.
  if (no_thin_conductors > 0 || no_shell_coils > 0) thin_conductor_heat_missing();
  FILE* S = file->stream;
  if (post_file_heat == 2) {
    if (S == nullptr)
      fail_invalid_argument(
          "HEAT 2 (the plain heat table) cannot be written to the result files of this "
          "post format.\nSet HEAT 1 in \"10_3_Post_Files\".\n");
    write_heat_table(S, time, heat);
    std::fflush(S);
    return;
  }
  const _POST_WRITERS& w = post_writers;
  const int32_t columns = 2;
  w.alloc_step_buffers(no_v_elements + no_thin_conductors + no_shell_coils, columns, 0, 0);
  w.begin_step(file, step, 13, time);
  w.begin_element_results(S, step, 13, time, "HEAT - Q, Q*V", columns);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!heat_row(e, heat[i])) continue;
    const double row[2] = {density(e, heat[i]), heat[i]};
    w.write_values_with_property(S, e.number, columns, row, e.type->native_code);
  }
  w.end_result_block(S);
  w.write_step(file, step, "HEAT", 130, 0, time);
  if (S != nullptr) std::fflush(S);
}
