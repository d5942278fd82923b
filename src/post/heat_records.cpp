// HEAT records through the output-writer table.
#include "post/heat_records.h"

#include <cstdio>
#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "mesh/meshed_model.h"
#include "io/format_codes.h"
#include "post/nastran_writer.h"
#include "post/post_services.h"
#include "post/post_writers.h"
#include "property/mat_property.h"
#include "property/surface_material.h"
#include "property/thin_conductor.h"
#include "source/source_services.h"

namespace {

// Elements of output materials with heat give rows.
bool heat_row(const _V_ELEMENT& e, double h) {
  const _MAT_PROPERTY* m = e.material.property;
  // The null test comes first because the flags are read through the property pointer. Heat is
  // compared with exactly zero, so a tiny or negative value still gives a row.
  return m != nullptr && (m->flags & MAT_OUTPUT) != 0 && h != 0.0;
}

// An element without positive volume reports density 0 instead of dividing, and its row is still
// written. For example, 6 W in 0.002 m3 gives 3000 W/m3.
double density(const _V_ELEMENT& e, double h) { return e.volume > 0.0 ? h / e.volume : 0.0; }

MY_POINT centre_of(const _V_ELEMENT& e) {
  // A stored centre is used as it is; otherwise the element type's local centre is mapped through
  // the element's geometry, with rec only receiving the by-products of that call.
  if (e.center != nullptr) return *e.center;
  MY_POINT p;
  _ELEMENT_POINT_DATA rec;
  const double* c = e.type->center;
  element_local_to_global_ws(&e, c[0], c[1], c[2], &p, &rec);
  return p;
}

bool output_face(const _S_ELEMENT& s) {
  const _SMAT_PROPERTY* m = s.material.property;
  return m != nullptr && (m->flags & SMAT_OUTPUT) != 0;
}

// visit(face, heat (W), sheet volume) of the faces of output surface
// materials with heat: the thin conductors, whose powers follow the volume
// elements' in the heat array, then the shell coils.
template <typename F>
void for_each_face_with_heat(const double* heat, F visit) {
  // These count the faces of each kind met so far, and that ordinal is the face's place in its
  // section of the heat array. With 100 volume elements and 4 thin conductors, the second shell
  // coil reads heat[100 + 4 + 1], entry 105.
  int32_t thin = 0, shell = 0;
  const int32_t shell_base = no_v_elements + no_thin_conductors;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    _S_ELEMENT* s = &input_s_elements[i];
    double h = 0.0, thickness = 0.0;
    // The counter moves as the heat is read, before the zero-heat and output tests below, so a
    // face that is filtered out still uses up its entry. Moving it later would shift the heat of
    // the faces that follow. The bound keeps the read inside the thin-conductor section.
    if (s->kind == S_KIND_THIN_CONDUCTOR && thin < no_thin_conductors) {
      h = heat[no_v_elements + thin++];
      thickness = thin_conductor_thickness(s);
    } else if (s->kind == S_KIND_SHELL_COIL && shell < no_shell_coils) {
      h = heat[shell_base + shell++];
      thickness = shell_coil_thickness(s);
    } else {
      // Faces of other kinds own no entry in the heat array, so neither counter moves for them.
      continue;
    }
    if (h == 0.0 || !output_face(*s)) continue;
    visit(*s, h, s_element_area(s) * thickness);
  }
}

}  // namespace

void write_nastran_heat_cards(int32_t step, const double* heat) {
  FILE* S = post_geom_file != nullptr ? post_geom_file->stream : nullptr;
  if (S == nullptr) fail_logic_error("The NASTRAN heat cards have no open post geometry.\n");
  // One flag per position in the node table, so a node shared by several heated elements gets a
  // single card from this set.
  std::vector<char> heated(static_cast<size_t>(no_nodes), 0);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!heat_row(e, heat[i])) continue;
    nastran_write_qvol(S, step, e.number, density(e, heat[i]));
    // Subtracting the table's base address turns the node pointer into its table position, which
    // is what the flags are indexed by.
    for (int32_t k = 0; k < e.type->node_count; ++k) heated[static_cast<size_t>(e.nodes[k] - nodes)] = 1;
  }
  std::vector<char> face_nodes(static_cast<size_t>(no_nodes), 0);
  for_each_face_with_heat(heat, [&](const _S_ELEMENT& s, double h, double volume) {
    nastran_write_qvol(S, step, s.number, volume > 0.0 ? h / volume : 0.0);
    // Shell-coil faces get their QVOL card above but flag no nodes here.
    if (s.kind == S_KIND_THIN_CONDUCTOR)
      for (int32_t k = 0; k < s.type->node_count; ++k) face_nodes[static_cast<size_t>(s.nodes[k] - nodes)] = 1;
  });
  // The reference temperature of every heated node (node-table order), then
  // of the nodes of the heated thin sheets: a node of both gets two cards.
  for (int32_t n = 0; n < no_nodes; ++n)
    if (heated[static_cast<size_t>(n)] != 0) nastran_write_temp(S, step, nodes[n].number);
  for (int32_t n = 0; n < no_nodes; ++n)
    if (face_nodes[static_cast<size_t>(n)] != 0) nastran_write_temp(S, step, nodes[n].number);
  std::fflush(S);
}

void write_heat_table(FILE* stream, double time, const double* heat) {
  std::fprintf(stream, "Time=%12.5e\n", time);
  std::fprintf(stream, "   No   Prop.No    X(m)         Y(m)        Z(m)        Q(W/m3)\n");
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!heat_row(e, heat[i])) continue;
    // The centre is computed only after the row test, so skipped elements cost no mapping.
    const MY_POINT c = centre_of(e);
    const double line[4] = {c.x, c.y, c.z, density(e, heat[i])};
    write_value_line(stream, e.number, e.material.property->mat_id, 4, line, 0);
  }
  // Faces: their SMAT_ID, the density in the sheet.
  for_each_face_with_heat(heat, [&](const _S_ELEMENT& s, double h, double volume) {
    MY_POINT c;
    s_element_center(&s, &c);
    const double line[4] = {c.x, c.y, c.z, volume > 0.0 ? h / volume : 0.0};
    write_value_line(stream, s.number, s.material.property->smat_id, 4, line, 0);
  });
  std::fputc('\n', stream);
}

void write_heat_record(_BLOCKED_FILE* file, int32_t step, double time, const double* heat) {
  // This format writes to the post geometry stream, so the branch returns before file is
  // dereferenced.
  if (post_data_format == MESH_FORMAT_NASTRAN) {
    write_nastran_heat_cards(step, heat);
    return;
  }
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
  // The row count passed is an upper bound, since elements and faces without heat or output are
  // dropped later: 100 volume elements, 4 thin conductors and 2 shell coils ask for 106 rows of
  // two columns.
  w.alloc_step_buffers(no_v_elements + no_thin_conductors + no_shell_coils, columns, 0, 0);
  w.begin_step(file, step, 13, time);
  w.begin_element_results(S, step, 13, time, "HEAT - Q, Q*V", columns);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if (!heat_row(e, heat[i])) continue;
    const double row[2] = {density(e, heat[i]), heat[i]};
    w.write_values_with_property(S, e.number, columns, row, e.type->native_code);
  }
  // Faces: Q the density in the sheet (area x thickness), Q*V its power.
  for_each_face_with_heat(heat, [&](const _S_ELEMENT& s, double h, double volume) {
    const double row[2] = {volume > 0.0 ? h / volume : 0.0, h};
    w.write_values_with_property(S, s.number, columns, row, s.type->native_code);
  });
  // The block is ended before the step is written, so a writer set that keeps its rows until the
  // block ends has put them out by then.
  w.end_result_block(S);
  w.write_step(file, step, "HEAT", 130, 0, time);
  // Only the plain table insists on a text stream; here it may be null, and then there is nothing
  // to flush.
  if (S != nullptr) std::fflush(S);
}
