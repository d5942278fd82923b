// Element current sources (ELMCUR): each element of a part's material
// carries the part's current from its IN face to its OUT face. The current
// density is the curl of an edge-valued current vector potential taken from
// a fixed table per element type, so it is divergence-free in every element
// and its flux through the faces is exact.
#include <cmath>
#include <string>

#include "basic/failure.h"
#include "fem/element_faces.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/s_element_geometry.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/solver_settings.h"
#include "property/mat_property.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/source_values.h"

namespace {

// e_k of a type: {face k, edge (1-based), value}. The current vector
// potential of e_k circulates -1 around face 1 and +1 around face k (outward
// normals), so e_out - e_in carries one ampere from face in to face out.
struct FACE_EDGE_VALUE {
  int8_t face;
  int8_t edge;
  double value;
};

const FACE_EDGE_VALUE hexa12_table[] = {{2, 1, 1.0}, {2, 4, 1.0}, {3, 1, 1.0},
                                        {4, 8, 1.0}, {5, 2, -1.0}, {6, 5, -1.0}};
const FACE_EDGE_VALUE hexa36_table[] = {
    {2, 1, 0.5},   {2, 4, 0.5},   {2, 5, 0.5},   {2, 8, 0.5},   {2, 9, 0.5},   {2, 11, 0.5},
    {2, 12, 1.0},  {3, 1, 0.5},   {3, 5, 0.5},   {3, 9, 0.5},   {3, 12, 0.5},  {4, 16, 0.5},
    {4, 20, 0.5},  {4, 23, 0.5},  {4, 24, 0.5},  {5, 2, -0.5},  {5, 6, -0.5},  {5, 9, -0.5},
    {5, 10, -0.5}, {6, 13, -0.5}, {6, 17, -0.5}, {6, 21, -0.5}, {6, 24, -0.5}};
const FACE_EDGE_VALUE prism9_table[] = {{2, 1, 1.0}, {2, 4, 1.0}, {3, 1, 1.0}, {4, 2, 1.0}, {5, 3, 1.0}};
const FACE_EDGE_VALUE tetra6_table[] = {{2, 5, -1.0}, {3, 6, -1.0}, {4, 4, -1.0}};
const FACE_EDGE_VALUE pyramid8_table[] = {{2, 5, 1.0}, {3, 8, 1.0}, {4, 6, -1.0}, {5, 7, -1.0}};

struct FACE_PAIR_TABLE {
  const FACE_EDGE_VALUE* entries;
  int32_t count;
};

template <size_t N>
constexpr FACE_PAIR_TABLE table_of(const FACE_EDGE_VALUE (&t)[N]) {
  return {t, static_cast<int32_t>(N)};
}

// By volume type index; {null, 0}: the type has no table.
const FACE_PAIR_TABLE face_pair_tables[V_ELEMENT_TYPE_TOTAL] = {
    table_of(hexa12_table),   // HEXA_N8E12
    table_of(hexa12_table),   // HEXA_N20E12
    table_of(hexa36_table),   // HEXA_N20E36
    {nullptr, 0},             // HEXA_N27E54
    table_of(prism9_table),   // PRISM_N6E9
    table_of(prism9_table),   // PRISM_N15E9
    table_of(tetra6_table),   // TETRA_N4E6
    {nullptr, 0},             // TETRA_N10E6
    {nullptr, 0},             // TETRA_N10E18
    {nullptr, 0},             // TETRA_N10E24
    table_of(pyramid8_table), // PYRAMID_N5E8
    table_of(pyramid8_table), // PYRAMID_N5E8_WEDGE
    table_of(pyramid8_table), // PYRAMID_N13E8
    table_of(pyramid8_table), // PYRAMID_N13E8_WEDGE
};
static_assert(sizeof(face_pair_tables) / sizeof(face_pair_tables[0]) == V_ELEMENT_TYPE_TOTAL,
              "one face-pair table slot per volume type");

void add_face(const FACE_PAIR_TABLE& table, int32_t face, double sign, double* values) {
  for (int32_t i = 0; i < table.count; ++i)
    if (table.entries[i].face == face) values[table.entries[i].edge - 1] += sign * table.entries[i].value;
}

bool face_in_range(int32_t face) { return face >= 1 && face <= 6; }

// An element of the part's material that cannot carry the part: a type
// without a table, or a face number beyond the type's faces.
[[noreturn]] void refuse_element(const _ELMCUR_PART* part, const _V_ELEMENT* element,
                                 const char* why) {
  fail_logic_error("ELMCUR: element " + std::to_string(element->number) + " (" +
                   element->type->name + ") " + why + " (IN_SURFACE " +
                   std::to_string(part->in_surface) + ", OUT_SURFACE " +
                   std::to_string(part->out_surface) + ").\n");
}

}  // namespace

bool face_pair_current(int32_t type_index, int32_t in_face, int32_t out_face, double* values) {
  if (type_index < 0 || type_index >= V_ELEMENT_TYPE_TOTAL) return false;
  const FACE_PAIR_TABLE& table = face_pair_tables[type_index];
  if (table.entries == nullptr) return false;
  const _V_ELEMENT_TYPE* type = v_element_types[type_index];
  const int32_t m = type != nullptr ? type->edge_count : MAX_ELEMENT_EDGES;
  for (int32_t k = 0; k < m; ++k) values[k] = 0.0;
  add_face(table, out_face, 1.0, values);
  add_face(table, in_face, -1.0, values);
  return true;
}

void elmcur_edge_current_density(const _ELMCUR_PART* part, const _V_ELEMENT* element,
                                 double scale, double* values) {
  const _V_ELEMENT_TYPE* type = element->type;
  if (part->in_surface > type->face_count || part->out_surface > type->face_count)
    refuse_element(part, element, "has fewer faces than the part names");
  double f = scale * part->current;
  if (part->option == 1) {
    // The face's nodes in a local array (not the shared face scratch): the
    // source points of several threads reach this at once.
    _NODE* face_nodes[MAX_S_ELEMENT_NODES];
    _S_ELEMENT face{};
    face.type = v_element_face_nodes(element, part->in_surface - 1, 0, 0, face_nodes);
    face.nodes = face_nodes;
    f *= s_element_area(&face);
  }
  if (!face_pair_current(type->index, part->in_surface, part->out_surface, values))
    refuse_element(part, element, "has no face-pair current table");
  for (int32_t k = 0; k < type->edge_count; ++k) values[k] *= f;
}

void elmcur_point_current(_FIELD_SOURCE* source, const void* part_record, double scale,
                          const _V_ELEMENT* element, double a, double b, double c,
                          const double* edge_values, double* current_density,
                          double* joule_density, int32_t regularize) {
  const auto* part = static_cast<const _ELMCUR_PART*>(part_record);
  MY_POINT curls[MAX_ELEMENT_EDGES];
  element_edge_curls_ws(element, a, b, c, curls);
  double J[3] = {0.0, 0.0, 0.0};
  for (int32_t k = 0; k < element->type->edge_count; ++k) {
    J[0] += edge_values[k] * curls[k].x;
    J[1] += edge_values[k] * curls[k].y;
    J[2] += edge_values[k] * curls[k].z;
  }
  for (double& x : J) x *= scale;
  if (regularize != 0 && cg_iteration != nullptr && cg_iteration->regularization != 0)
    subtract_regularization_gradient(source, element, a, b, c, scale, J);
  for (int i = 0; i < 3; ++i) current_density[i] = J[i];
  *joule_density =
      part->sigma != 0.0 ? (J[0] * J[0] + J[1] * J[1] + J[2] * J[2]) / part->sigma : 0.0;
}

void read_elmcur(_FIELD_SOURCE* source, int32_t parts, int32_t option, Json::Value& data,
                 Json::Value& echo) {
  const bool json = is_json_input();
  _CONDUCTOR_SOURCE* kind = create_conductor_source(source, parts);
  if (!json)
    write_card_heading("* MAT_ID  * IN_SURFACE  * OUT_SURFACE  *  CURRENT *    SIGMA  * CAL_Je *\n");
  for (int32_t i = 0; i < parts; ++i) {
    int32_t mat_id = 0, in_face = 0, out_face = 0, cal_je = 0;
    double current = 0.0, sigma = 0.0;
    if (json) {
      const Json::Value& object = data[i];
      Json::Value& out = echo[i];
      if (!object.isObject() || !json_int_member(object, "MAT_ID", &mat_id))
        json_fatal_error(" No MAT_ID keys found.", object);
      if (mat_id < 1) json_range_error("MAT_ID", mat_id, "at least 1");
      // A missing face, or one beyond the six a hexahedron has, leaves the
      // element without a defined current: refused as the card form does.
      if (!json_int_member(object, "IN_SURFACE", &in_face) || !face_in_range(in_face))
        json_block_error("IN_SURFACE");
      if (!json_int_member(object, "OUT_SURFACE", &out_face) || !face_in_range(out_face))
        json_block_error("OUT_SURFACE");
      if (object.isMember("CURRENT")) current = json_expression_value(object, "CURRENT");
      if (object.isMember("SIGMA")) {
        sigma = json_expression_value(object, "SIGMA");
        if (!(sigma >= 0.0)) json_range_error("SIGMA", sigma, "0 or more");
      }
      if (json_int_member(object, "CAL_Je", &cal_je) && cal_je != 0 && cal_je != 1)
        json_range_error("CAL_Je", cal_je, "0 or 1");
      for (const char* key : {"MAT_ID", "IN_SURFACE", "OUT_SURFACE", "CURRENT", "SIGMA", "CAL_Je"})
        if (object.isMember(key)) out[key] = object[key];
    } else {
      read_card_values(input_card_file, "%d %d %d %lf %lf %d", &mat_id, &in_face, &out_face,
                       &current, &sigma, &cal_je);
      if (mat_id < 1 || !face_in_range(in_face) || !face_in_range(out_face) || !(sigma >= 0.0) ||
          (cal_je != 0 && cal_je != 1))
        card_error(input_card_file);
      Json::Value object;
      object["MAT_ID"] = mat_id;
      object["IN_SURFACE"] = in_face;
      object["OUT_SURFACE"] = out_face;
      object["CURRENT"] = current;
      object["SIGMA"] = sigma;
      object["CAL_Je"] = cal_je;
      data.append(object);
    }
    _MAT_PROPERTY* material = source_material(source, "MAT_ID", mat_id);
    kind->list.entries[i].key_material = material;
    kind->list.entries[i].parts[0].mat_ids = {mat_id};
    kind->list.entries[i].parts[0].reference = &kind->elmcur[i];
    kind->elmcur[i] = {in_face, out_face, current, sigma, option};
    if (cal_je == 0) remove_coil_material_conductivity(material, "ELMCUR");
  }
}
