// Thin-layer elements: signed edge classes that share one unknown.
#include "option/thin_element.h"

#include <algorithm>
#include <vector>

#include "basic/allocation.h"
#include "basic/blocked_array.h"
#include "fem/element_types.h"
#include "mesh/mesh_data_file.h"
#include "mesh/mesh_settings.h"
#include "mesh/partner_lists.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"

double thin_criterion = 0.0;
int32_t thin_element_mat_id_count = 0;
int32_t* thin_element_mat_ids = nullptr;

void free_thin_element_settings() {
  thin_criterion = 0.0;
  thin_element_mat_id_count = 0;
  free_and_null(&thin_element_mat_ids);
}

namespace {

// {tie a, tie b, thickness 1, thickness 2}; the thickness is the larger.
const int32_t HEXA_TESTS[12][4] = {{0, 1, 4, 7},  {1, 2, 10, 11}, {2, 3, 5, 6},   {3, 0, 8, 9},
                                   {4, 5, 8, 11}, {5, 6, 2, 3},   {6, 7, 9, 10},  {7, 4, 0, 1},
                                   {8, 9, 0, 3},  {9, 10, 6, 7},  {10, 11, 1, 2}, {11, 8, 4, 5}};
// {tie a, tie b, thickness 1, thickness 2, sign}: tests 0-5 two edges of a
// triangle, which run in opposite senses.
const int32_t PRISM_TESTS[12][5] = {{0, 1, 2, 2, -1}, {1, 2, 0, 0, -1}, {2, 0, 1, 1, -1},
                                    {3, 4, 5, 5, -1}, {4, 5, 3, 3, -1}, {5, 3, 4, 4, -1},
                                    {0, 3, 6, 7, 1},  {1, 4, 7, 8, 1},  {2, 5, 6, 8, 1},
                                    {6, 7, 0, 3, 1},  {7, 8, 1, 4, 1},  {8, 6, 2, 5, 1}};

int32_t tie(const double* lengths, const int32_t* row, int32_t sign, int32_t* a, int32_t* b) {
  *a = row[0];
  *b = row[1];
  const double thickness = std::max(lengths[row[2]], lengths[row[3]]);
  return std::min(lengths[row[0]], lengths[row[1]]) >= thin_criterion * thickness ? sign : 0;
}

bool thin_material(const _V_ELEMENT& element) {
  if (thin_element_mat_ids == nullptr) return false;
  const int32_t id = mesh_file_materials.volume_id(element.material);
  return std::find(thin_element_mat_ids, thin_element_mat_ids + thin_element_mat_id_count, id) !=
         thin_element_mat_ids + thin_element_mat_id_count;
}

// The classes of one merge: class number (0 none) and sign per edge.
struct _CLASSES {
  std::vector<int32_t> id;
  std::vector<int8_t> sign;
  int32_t count = 0;

  // Every edge of class from joins class to, its sign times factor.
  void move(int32_t from, int32_t to, int32_t factor) {
    for (size_t e = 0; e < id.size(); ++e) {
      if (id[e] != from) continue;
      id[e] = to;
      sign[e] = static_cast<int8_t>(sign[e] * factor);
    }
  }
  void dissolve(int32_t c) {
    for (int32_t& value : id)
      if (value == c) value = 0;
  }
  // Ties x_j = s x_i between edges i and j (s = +1 or -1).
  void join(size_t i, size_t j, int32_t s) {
    if (id[i] == 0 && id[j] == 0) {
      id[i] = id[j] = ++count;
      sign[i] = 1;
      sign[j] = static_cast<int8_t>(s);
    } else if (id[j] == 0) {
      id[j] = id[i];
      sign[j] = static_cast<int8_t>(s * sign[i]);
    } else if (id[i] == 0) {
      id[i] = id[j];
      sign[i] = static_cast<int8_t>(s * sign[j]);
    } else if (id[i] != id[j]) {
      // x_j = s x_i with x = sign c gives c_j = s sign_i sign_j c_i: the
      // moved class takes that factor, so both tied edges keep the tie.
      const int32_t factor = s * sign[i] * sign[j];
      if (id[i] < id[j])
        move(id[j], id[i], factor);
      else
        move(id[i], id[j], factor);
    }
  }
};

}  // namespace

int32_t hexa_thin_test(const double* lengths, int32_t i, int32_t* a, int32_t* b) {
  return tie(lengths, HEXA_TESTS[i], 1, a, b);
}

int32_t prism_thin_test(const double* lengths, int32_t i, int32_t* a, int32_t* b) {
  return tie(lengths, PRISM_TESTS[i], PRISM_TESTS[i][4], a, b);
}

int32_t merge_thin_element_edges(int32_t element_count, _V_ELEMENT* elements, int32_t edge_count,
                                 _EDGE* edge_table, int32_t last) {
  if (thin_element_mat_ids == nullptr) return last;
  v_element_types[HEXA_N8E12]->thin_element_routine = hexa_thin_test;
  v_element_types[PRISM_N6E9]->thin_element_routine = prism_thin_test;
  _CLASSES classes;
  classes.id.assign(edge_count, 0);
  classes.sign.assign(edge_count, 1);
  auto position = [edge_table](const _EDGE* e) { return static_cast<size_t>(e - edge_table); };

  for (int32_t n = 0; n < element_count; ++n) {
    const _V_ELEMENT& element = elements[n];
    if (element.edges == nullptr || !thin_material(element)) continue;
    const _V_ELEMENT_TYPE* type = element.type;
    std::vector<double> lengths(type->edge_count);
    for (int32_t k = 0; k < type->edge_count; ++k) lengths[k] = edge_length(element.edges[k]);
    for (int32_t i = 0; i < type->thin_check_count; ++i) {
      int32_t a = 0, b = 0;
      const int32_t g = type->thin_element_routine(lengths.data(), i, &a, &b);
      if (g == 0) continue;
      // Local edge functions: w_a = B x_e1, w_b = A x_e2; the tie
      // w_a = g w_b gives x_e2 = g A B x_e1.
      const int32_t B = bit_test(element.edge_directions, a) != 0 ? 1 : -1;
      const int32_t A = bit_test(element.edge_directions, b) != 0 ? 1 : -1;
      classes.join(position(element.edges[a]), position(element.edges[b]), g * A * B);
    }
  }

  if (mesh_settings.periodic_condition_count > 0) {
    const _PERIODIC_CONDITION* condition = &mesh_settings.periodic_conditions[0];
    const bool anti = condition->symmetry == 1;
    if (anti) {
      for (int32_t e = 0; e < edge_count; ++e) {
        const _EDGE* partner = get_cyclic_edge(&edge_table[e], condition, nullptr);
        if (partner == nullptr) continue;
        const int32_t c = classes.id[e];
        if (c != 0 && classes.id[position(partner)] == c) classes.dissolve(c);
      }
    }
    for (int32_t e = 0; e < edge_count; ++e) {
      if (get_cyclic_edge(&edge_table[e], condition, nullptr) == nullptr) continue;
      int32_t s = 1;
      const _EDGE* partner = get_cyclic_edge(&edge_table[e], condition, &s);
      if (anti) s = -s;
      const size_t p = position(partner);
      const size_t self = static_cast<size_t>(e);
      if (classes.id[self] == 0 && classes.id[p] == 0) continue;
      // x_p = s x_e; between two classes, e's class moves into p's.
      if (classes.id[self] != 0 && classes.id[p] != 0 && classes.id[self] != classes.id[p])
        classes.move(classes.id[self], classes.id[p], s * classes.sign[self] * classes.sign[p]);
      else
        classes.join(self, p, s);
    }
  }

  for (int32_t e = 0; e < edge_count; ++e)
    if (classes.id[e] != 0 && !edge_has_unknown(&edge_table[e])) classes.dissolve(classes.id[e]);

  // One new unknown per class, in the order of its first edge.
  std::vector<int32_t> first(classes.count + 1, -1);
  std::vector<int32_t> unknown(classes.count + 1, 0);
  for (int32_t e = 0; e < edge_count; ++e) {
    const int32_t c = classes.id[e];
    if (c == 0 || first[c] >= 0) continue;
    first[c] = e;
    unknown[c] = ++last;
  }
  for (int32_t e = 0; e < edge_count; ++e) {
    const int32_t c = classes.id[e];
    if (c == 0) continue;
    const double coefficient = classes.sign[e] * classes.sign[first[c]];
    edge_table[e].unknowns = merge_unknown_link(edge_table[e].unknowns, unknown[c], coefficient,
                                                THIN_EDGE_CLASS, nullptr);
  }
  for (int32_t e = 0; e < edge_count; ++e) {
    _UNKNOWN_LIST* list = edge_table[e].unknowns;
    if (list == nullptr) continue;
    for (uint32_t k = 0; k < list->count; ++k)
      if (list->links[k].code == THIN_EDGE_CLASS) list->links[k].code = A_EDGE;
  }
  return last;
}
