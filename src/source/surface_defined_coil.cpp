// Surface-defined coils (SDEFCOIL): a solid conductor bounded by four face
// sets. Two nodal coil potentials u and v, fixed on the faces and spread
// through the conductor by distance interpolation, give J = grad v x grad u,
// which is divergence-free and carries CURRENT through every cross-section.
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/card_reader.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/solver_settings.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "property/mat_property.h"
#include "source/conductor_sources.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/source_values.h"

namespace {

constexpr double UNSET = -999999.0;
constexpr double FAR = 999999.0;

MY_POINT sub(const MY_POINT& a, const MY_POINT& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const MY_POINT& a, const MY_POINT& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
MY_POINT cross(const MY_POINT& a, const MY_POINT& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
MY_POINT scaled(const MY_POINT& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
MY_POINT add(const MY_POINT& a, const MY_POINT& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Surface elements whose stored id is a plain surface id (not a record).
bool plain_surface_kind(int32_t kind) {
  return kind != S_KIND_IMPEDANCE && kind != S_KIND_GAP && kind != S_KIND_THIN_CONDUCTOR &&
         kind != S_KIND_SHELL_COIL;
}

// One surface element of a face set; reversed when its node order makes
// (B - A) x (C - A) point away from the conductor.
struct FACE {
  const _S_ELEMENT* element;
  bool reversed;
};

int32_t corner_count(const _S_ELEMENT* s) { return s->type->index == TRIANGLE_N3E3 ||
                                                       s->type->index == TRIANGLE_N6E3 ||
                                                       s->type->index == TRIANGLE_N6E6 ||
                                                       s->type->index == TRIANGLE_N6E9
                                                   ? 3
                                                   : 4; }

double distance_to_face_set(const std::vector<FACE>& faces, const MY_POINT& p) {
  double a = FAR;
  for (const FACE& f : faces) {
    _NODE* const* n = f.element->nodes;
    const int32_t corners = corner_count(f.element);
    for (int32_t t = 0; t + 2 <= corners - 1; ++t) {
      // Triangles (1, 2, 3) and (1, 3, 4), turned over for a reversed face.
      const MY_POINT& A = n[0]->position;
      const MY_POINT& B = f.reversed ? n[t + 2]->position : n[t + 1]->position;
      const MY_POINT& C = f.reversed ? n[t + 1]->position : n[t + 2]->position;
      const double d = distance_to_triangle(A, B, C, p, distance_judge);
      if (d > 0.0 && d < a) a = d;
    }
  }
  return a;
}

[[noreturn]] void report_face(const _CONDUCTOR_SOURCE* data, const _SDEFCOIL_PART& part,
                              int32_t face, const std::string& why) {
  fail_logic_error(" *** Error in SDEFCOIL( " + std::to_string(data->series_id) + "-th series, " +
                   std::to_string(part.part_number) + "-th part, " + std::to_string(face) +
                   "-th face)\n      " + why + "\n");
}

// Orients every face of the sets toward the part's element it bounds.
void orient_faces(const _CONDUCTOR_SOURCE* data, const _SDEFCOIL_PART& part,
                  const _MAT_PROPERTY* material, std::vector<FACE> (&sets)[4]) {
  std::unordered_map<const _NODE*, std::vector<const _V_ELEMENT*>> around;
  for (int32_t e = 0; e < no_v_elements; ++e) {
    const _V_ELEMENT* element = &v_elements[e];
    if (element->material.property != material) continue;
    for (int32_t k = 0; k < element->type->node_count; ++k) around[element->nodes[k]].push_back(element);
  }
  for (int32_t n = 0; n < 4; ++n)
    for (FACE& f : sets[n]) {
      const _S_ELEMENT* s = f.element;
      const int32_t corners = corner_count(s);
      const _V_ELEMENT* owner = nullptr;
      auto found = around.find(s->nodes[0]);
      if (found != around.end())
        for (const _V_ELEMENT* element : found->second) {
          int32_t hits = 0;
          for (int32_t i = 0; i < corners; ++i)
            for (int32_t k = 0; k < element->type->node_count; ++k)
              if (element->nodes[k] == s->nodes[i]) {
                ++hits;
                break;
              }
          if (hits == corners) {
            owner = element;
            break;
          }
        }
      if (owner == nullptr)
        report_face(data, part, n + 1,
                    "Surface element " + std::to_string(s->number) +
                        " of the face bounds no element of the coil.");
      MY_POINT centre = {0.0, 0.0, 0.0};
      for (int32_t k = 0; k < owner->type->node_count; ++k) centre = add(centre, owner->nodes[k]->position);
      centre = scaled(centre, 1.0 / owner->type->node_count);
      const MY_POINT& A = s->nodes[0]->position;
      const MY_POINT normal = cross(sub(s->nodes[1]->position, A), sub(s->nodes[2]->position, A));
      f.reversed = dot(normal, sub(centre, A)) < 0.0;
    }
}

_UNKNOWN_LINK* link_of(_NODE* node, int32_t code) {
  _UNKNOWN_LINK* last = nullptr;
  if (node->unknowns == nullptr) return nullptr;
  for (uint32_t j = 0; j < node->unknowns->count; ++j)
    if (node->unknowns->links[j].code == code) last = &node->unknowns->links[j];
  return last;
}

void add_potential_links(_NODE* node, int32_t code_u) {
  if (link_of(node, code_u) != nullptr) return;
  node->unknowns = grow_unknown_list(node->unknowns, 2);
  _UNKNOWN_LINK* l = &node->unknowns->links[node->unknowns->count - 2];
  // The unknown number of a potential link is never used; 1 keeps the
  // link a valid entry of the potentials file.
  l[0] = {UNSET, 1, code_u};
  l[1] = {UNSET, 1, code_u + 1};
}

void setup_part(const _CONDUCTOR_SOURCE* data, int32_t k) {
  const _SDEFCOIL_PART& part = data->sdefcoil[k];
  _DOMAIN_ENTRY* entry = &data->list.entries[k];
  collect_domain_nodes(entry);
  std::vector<FACE> sets[4];
  int32_t matches = 0;
  for (int32_t i = 0; i < no_input_s_elements; ++i) {
    const _S_ELEMENT* s = &input_s_elements[i];
    if (!plain_surface_kind(s->kind)) continue;
    for (int32_t n = 0; n < 4; ++n)
      if (s->material.code == part.smat_ids[n]) {
        sets[n].push_back({s, false});
        ++matches;
      }
  }
  if (no_input_s_elements == 0 || matches <= 3) {
    free_domain_nodes(entry);
    fail_logic_error("SDEFCOIL: SMATs are not found!\n");
  }
  try {
    orient_faces(data, part, entry->key_material, sets);
  } catch (...) {
    free_domain_nodes(entry);
    throw;
  }
  const double s = std::sqrt(std::fabs(part.current));
  const double K = s != 0.0 ? part.current / s : 0.0;
  const int32_t code_u = 2 * part.part_number + 9998, code_v = code_u + 1;
  const _DOMAIN_NODES* list = entry->domain_nodes;
  for (int32_t i = 0; i < list->count; ++i) add_potential_links(list->nodes[i], code_u);
  // Faces 1 to 4 in order; a node on two faces keeps the later value.
  const int32_t codes[4] = {code_u, code_v, code_u, code_v};
  const double values[4] = {0.0, K, s, 0.0};
  for (int32_t n = 0; n < 4; ++n)
    for (const FACE& f : sets[n])
      for (int32_t j = 0; j < f.element->type->node_count; ++j) {
        _NODE* node = f.element->nodes[j];
        add_potential_links(node, code_u);
        for (uint32_t m = 0; m < node->unknowns->count; ++m)
          if (node->unknowns->links[m].code == codes[n]) node->unknowns->links[m].coefficient = values[n];
      }
  for (int32_t i = 0; i < list->count; ++i) {
    _NODE* node = list->nodes[i];
    for (uint32_t m = 0; m < node->unknowns->count; ++m) {
      _UNKNOWN_LINK& link = node->unknowns->links[m];
      if (link.coefficient != UNSET || (link.code != code_u && link.code != code_v)) continue;
      const bool is_u = link.code == code_u;
      const int32_t zero_face = is_u ? 1 : 4, top_face = is_u ? 3 : 2;
      const double d0 = distance_to_face_set(sets[zero_face - 1], node->position);
      const double d1 = distance_to_face_set(sets[top_face - 1], node->position);
      if (d0 == FAR || d1 == FAR) {
        free_domain_nodes(entry);
        report_face(data, part, d0 == FAR ? zero_face : top_face, "Possibly, the face is inverted.");
      }
      link.coefficient = d0 / (d1 + d0) * (is_u ? s : K);
    }
  }
  free_domain_nodes(entry);
}

}  // namespace

double distance_to_triangle(const MY_POINT& a, const MY_POINT& b, const MY_POINT& c,
                            const MY_POINT& p, double tolerance) {
  const MY_POINT ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
  // A unit normal, so the tolerance is a length: the height of p over the
  // plane, not that height times twice the triangle's area.
  MY_POINT n = cross(ab, ac);
  const double length = std::sqrt(dot(n, n));
  if (length == 0.0) return UNSET;
  n = scaled(n, 1.0 / length);
  if (dot(n, ap) < -tolerance) return UNSET;
  // The nearest point of the triangle by its Voronoi regions.
  const double d1 = dot(ab, ap), d2 = dot(ac, ap);
  MY_POINT q;
  if (d1 <= 0.0 && d2 <= 0.0) {
    q = a;
  } else {
    const MY_POINT bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    const MY_POINT cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d3 >= 0.0 && d4 <= d3) {
      q = b;
    } else if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
      q = add(a, scaled(ab, d1 / (d1 - d3)));
    } else if (d6 >= 0.0 && d5 <= d6) {
      q = c;
    } else if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
      q = add(a, scaled(ac, d2 / (d2 - d6)));
    } else if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
      q = add(b, scaled(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    } else {
      const double denominator = 1.0 / (va + vb + vc);
      q = add(a, add(scaled(ab, vb * denominator), scaled(ac, vc * denominator)));
    }
  }
  const MY_POINT r = sub(p, q);
  return std::sqrt(dot(r, r));
}

void setup_sdefcoil_sources() {
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* source = field_source_at(i);
    if (source->kind != SOURCE_SDEFCOIL) continue;
    const _CONDUCTOR_SOURCE* data = conductor_source(source);
    if (data == nullptr) continue;
    for (int32_t k = 0; k < data->part_count; ++k) setup_part(data, k);
  }
}

void sdefcoil_point_current(_FIELD_SOURCE* source, const void* part_record, double scale,
                            const _V_ELEMENT* element, double a, double b, double c,
                            const double*, double* current_density, double* joule_density,
                            int32_t regularize) {
  const auto* part = static_cast<const _SDEFCOIL_PART*>(part_record);
  const int32_t code_u = 2 * part->part_number + 9998, code_v = code_u + 1;
  MY_POINT gradients[MAX_ELEMENT_NODES];
  element_global_gradients(element, a, b, c, gradients);
  MY_POINT gu = {0.0, 0.0, 0.0}, gv = {0.0, 0.0, 0.0};
  for (int32_t i = 0; i < element->type->node_count; ++i) {
    const _UNKNOWN_LINK* u = link_of(element->nodes[i], code_u);
    const _UNKNOWN_LINK* v = link_of(element->nodes[i], code_v);
    if (u != nullptr) gu = add(gu, scaled(gradients[i], u->coefficient));
    if (v != nullptr) gv = add(gv, scaled(gradients[i], v->coefficient));
  }
  const MY_POINT j = scaled(cross(gv, gu), scale);
  double J[3] = {j.x, j.y, j.z};
  if (regularize != 0 && cg_iteration != nullptr && cg_iteration->regularization != 0)
    subtract_regularization_gradient(source, element, a, b, c, scale, J);
  for (int i = 0; i < 3; ++i) current_density[i] = J[i];
  *joule_density = part->sigma != 0.0 ? (J[0] * J[0] + J[1] * J[1] + J[2] * J[2]) / part->sigma : 0.0;
}

void read_sdefcoil(_FIELD_SOURCE* source, int32_t parts, int32_t* part_counter, Json::Value& data,
                   Json::Value& echo) {
  const bool json = is_json_input();
  _CONDUCTOR_SOURCE* kind = create_conductor_source(source, parts);
  if (!json)
    write_card_heading(
        "* MAT_ID * S_MAT_ID1 * S_MAT_ID2 * S_MAT_ID3 * S_MAT_ID4 * CURRENT *  SIGMA  * CAL_Je *\n");
  for (int32_t i = 0; i < parts; ++i) {
    int32_t mat_id = 0, cal_je = 0, ids[4] = {0, 0, 0, 0};
    double current = 0.0, sigma = 0.0;
    if (json) {
      const Json::Value& object = data[i];
      Json::Value& out = echo[i];
      if (!object.isObject() || !json_int_member(object, "MAT_ID", &mat_id))
        json_fatal_error(" No MAT_ID keys found.", object);
      if (mat_id < 1) json_block_error("MAT_ID");
      std::vector<int32_t> list;
      json_int_array(object, "SMAT_IDS", list);
      // Four positive face ids, as the card form always has.
      if (list.size() < 4) json_block_error("SMAT_IDS");
      for (int n = 0; n < 4; ++n) {
        ids[n] = list[static_cast<size_t>(n)];
        if (ids[n] < 1) json_block_error("SMAT_IDS");
      }
      if (object.isMember("CURRENT")) current = json_expression_value(object, "CURRENT");
      if (object.isMember("SIGMA")) {
        sigma = json_expression_value(object, "SIGMA");
        if (!(sigma >= 0.0)) json_block_error("SIGMA");
      }
      if (json_int_member(object, "CAL_Je", &cal_je) && cal_je != 0 && cal_je != 1)
        json_block_error("CAL_Je");
      for (const char* key : {"MAT_ID", "SMAT_IDS", "CURRENT", "SIGMA", "CAL_Je"})
        if (object.isMember(key)) out[key] = object[key];
    } else {
      read_card_values(input_card_file, "%d %d %d %d %d %lf %lf %d", &mat_id, &ids[0], &ids[1],
                       &ids[2], &ids[3], &current, &sigma, &cal_je);
      if (mat_id < 1 || ids[0] < 1 || ids[1] < 1 || ids[2] < 1 || ids[3] < 1 || !(sigma >= 0.0) ||
          (cal_je != 0 && cal_je != 1))
        card_error(input_card_file);
      Json::Value object;
      object["MAT_ID"] = mat_id;
      for (int n = 0; n < 4; ++n) object["SMAT_IDS"].append(ids[n]);
      object["CURRENT"] = current;
      object["SIGMA"] = sigma;
      object["CAL_Je"] = cal_je;
      data.append(object);
    }
    _SDEFCOIL_PART& part = kind->sdefcoil[i];
    part.part_number = ++*part_counter;
    for (int n = 0; n < 4; ++n) part.smat_ids[n] = ids[n];
    part.current = current;
    part.sigma = sigma;
    _MAT_PROPERTY* material = find_mat_property(mat_id);
    kind->list.entries[i].key_material = material;
    kind->list.entries[i].parts[0].mat_ids = {mat_id};
    kind->list.entries[i].parts[0].reference = &part;
    if (cal_je == 0) remove_coil_material_conductivity(material, "SDEFCOIL");
  }
}
