// The element temperature table: building, linking, time interpolation and
// the temperature query of an element.
#include "property/temperature_depend/temperature.h"
#include "property/temperature_depend/temperature_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "basic/int_sort.h"
#include "basic/interpolation.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/gauss_points.h"
#include "mesh/meshed_model.h"
#include "property/mat_property.h"
#include "property/temperature_depend/read_temperature.h"
#include "property/temperature_depend/sigma_curves.h"

// Builds one temperature table for the elements whose material depends on temperature and answers
// what temperature such an element has. The build counts those elements and marks their nodes,
// lets the reader fill the table, prepares an id look-up and then links elements or nodes to their
// values by pointer. Element and material tables are served from a pair of current and previous
// temperatures per element, which time interpolation moves forward, while a node table is
// evaluated through the shape functions. The table, the pairs and the look-up are shared state:
// linking needs all three in place, and freeing them leaves the linked pointers invalid.
_TEMPERATURE_TABLE* temperature_table = nullptr;
// Two values per table entry i: the current temperature at 2*i and the previous one at 2*i + 1.
double* element_temperatures = nullptr;

namespace {

// Element and material tables: the ids in ascending order with the entry each
// belongs to, for an exact look-up whatever the order of the element tables.
std::vector<int32_t> sorted_entries;

// Size of the stack array for shape values; an element type with more nodes is stopped by a check
// before that array is written.
constexpr int32_t MAX_TEMPERATURE_NODES = 27;

}  // namespace

// A material counts when one of its masked temperature flags is set, or when its magnetic law is
// one of the two temperature-dependent kinds. The magnetic law is ignored in an electric analysis,
// and a missing material needs nothing.
bool material_needs_temperature(const _MAT_PROPERTY* m) {
  if (m == nullptr) return false;
  if ((m->temperature_flags & MAT_TEMPERATURE_MASK) != 0) return true;
  if (analysis_type.analysis_electric != 0 || m->magnetic == nullptr) return false;
  return m->magnetic->kind == MAGNETIC_TDEP_BH || m->magnetic->kind == MAGNETIC_TDEP_MAGNET;
}

bool element_needs_temperature(const _V_ELEMENT* e) {
  return material_needs_temperature(e->material.property);
}

// Width of one time row in values: the value of column c at time k stands at k * columns + c. A
// material table has a column per material, although its entries are elements.
int32_t temperature_table_columns(const _TEMPERATURE_TABLE* t) {
  switch (t->table_type) {
    case TEMPERATURE_MATERIAL_TABLE:
      return t->material_count;
    case TEMPERATURE_NODE_TABLE:
      return t->node_count;
    default:
      return t->element_count;
  }
}

// Drops the previous arrays, so pointers into the old values, such as those of linked nodes, no
// longer hold. At least one time and one column are allocated, and the product is formed in size_t
// to avoid int32 overflow.
void allocate_temperature_values(_TEMPERATURE_TABLE* t, int32_t time_count, int32_t columns) {
  free_and_null(&t->times);
  free_and_null(&t->values);
  t->times = double_calloc(static_cast<size_t>(std::max(time_count, 1)), __FILE__, __LINE__);
  t->values = double_calloc(static_cast<size_t>(std::max(time_count, 1)) *
                                static_cast<size_t>(std::max(columns, 1)),
                            __FILE__, __LINE__);
}

int32_t mark_temperature_nodes(int32_t node_count, _NODE* nodes, const _V_ELEMENT* elements,
                               int32_t element_count) {
  // Old marks are cleared first, so the result depends only on the present elements. Marking
  // before counting makes a node shared by several elements count once.
  for (int32_t i = 0; i < node_count; ++i) nodes[i].flags &= ~NODE_TEMPERATURE_MARK;
  for (int32_t i = 0; i < element_count; ++i) {
    const _V_ELEMENT* e = &elements[i];
    if (!element_needs_temperature(e)) continue;
    for (int32_t k = 0; k < e->type->node_count; ++k) e->nodes[k]->flags |= NODE_TEMPERATURE_MARK;
  }
  int32_t marked = 0;
  for (int32_t i = 0; i < node_count; ++i)
    if ((nodes[i].flags & NODE_TEMPERATURE_MARK) != 0) ++marked;
  return marked;
}

namespace {

int32_t count_needed(const _V_ELEMENT* elements, int32_t count) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i)
    if (element_needs_temperature(&elements[i])) ++n;
  return n;
}

// An entry is what owns a temperature pair: a node in a node table, otherwise an element. This is
// not the same as a column when the table is by material.
int32_t entry_count(const _TEMPERATURE_TABLE* t) {
  return t->table_type == TEMPERATURE_NODE_TABLE ? t->node_count : t->element_count;
}

// Steps 4 to 6 of the build, once the reader has filled the table.
void finish_build(const std::vector<std::pair<_V_ELEMENT*, int32_t>>& views) {
  _TEMPERATURE_TABLE* t = temperature_table;
  // A material table carries no element numbers, so they are collected here from the elements that
  // need a temperature. entry_columns is allocated now and filled during linking.
  if (t->table_type == TEMPERATURE_MATERIAL_TABLE) {
    free_and_null(&t->ids);
    t->ids = int_calloc(static_cast<size_t>(std::max(t->element_count, 1)), __FILE__, __LINE__);
    int32_t k = 0;
    for (const auto& view : views)
      for (int32_t i = 0; i < view.second; ++i)
        if (element_needs_temperature(&view.first[i])) t->ids[k++] = view.first[i].number;
    t->entry_columns =
        int_calloc(static_cast<size_t>(std::max(t->element_count, 1)), __FILE__, __LINE__);
  }
  const int32_t entries = entry_count(t);
  // The order matters: the look-up sorts the ids gathered above, and linking uses both the look-up
  // and the addresses inside element_temperatures.
  rebuild_temperature_lookup();
  element_temperatures =
      double_calloc(2 * static_cast<size_t>(std::max(entries, 1)), __FILE__, __LINE__);
  for (const auto& view : views) link_element_temperatures(view.second, view.first);
}

// The entry of an element number in an element or material table, or -1.
int32_t find_entry(int32_t number) {
  const _TEMPERATURE_TABLE* t = temperature_table;
  // The sorted list holds entry indices, so the comparison goes through ids. For ids {30, 10, 20}
  // the list is {1, 2, 0}; number 20 is found at its second place, which gives entry 2.
  auto less = [t](int32_t entry, int32_t key) { return t->ids[entry] < key; };
  const auto it = std::lower_bound(sorted_entries.begin(), sorted_entries.end(), number, less);
  if (it == sorted_entries.end() || t->ids[*it] != number) return -1;
  return *it;
}

// Returns the first column with this material id or -1; the caller turns -1 into an error that
// names the material.
int32_t material_column(int32_t mat_id) {
  const _TEMPERATURE_TABLE* t = temperature_table;
  for (int32_t c = 0; c < t->material_count; ++c)
    if (t->material_ids[c] == mat_id) return c;
  return -1;
}

[[noreturn]] void element_not_found(int32_t number) {
  fail_invalid_argument("Temperature data for element No. " + std::to_string(number) +
                        " is not found\n");
}

// The column entry i reads.
int32_t entry_column(int32_t i) {
  const _TEMPERATURE_TABLE* t = temperature_table;
  // Elements of the same material share one column; in the other tables each entry has the column
  // with its own index.
  return t->table_type == TEMPERATURE_MATERIAL_TABLE ? t->entry_columns[i] : i;
}

void build_table(int32_t needed, int32_t marked) {
  temperature_table = QVX_CALLOC(_TEMPERATURE_TABLE, 1);
  // The counts are set before the reader runs, and it receives them as arguments too. single_point
  // = 0 means that a constant table has not been copied into the pairs yet.
  temperature_table->element_count = needed;
  temperature_table->node_count = marked;
  temperature_table->single_point = 0;
  read_temperature_input(needed, marked, temperature_table);
}

}  // namespace

// Has to be repeated whenever ids or the number of entries change, because find_entry trusts this
// order. Without a table, or with a node table, the list is left empty.
void rebuild_temperature_lookup() {
  const _TEMPERATURE_TABLE* t = temperature_table;
  sorted_entries.clear();
  if (t == nullptr || t->table_type == TEMPERATURE_NODE_TABLE) return;
  const int32_t entries = entry_count(t);
  sorted_entries.resize(static_cast<size_t>(entries));
  for (int32_t i = 0; i < entries; ++i) sorted_entries[static_cast<size_t>(i)] = i;
  if (entries > 0) sort_indices_by_value(entries, sorted_entries.data(), t->ids);
}

void link_element_temperatures(int32_t count, _V_ELEMENT* elements) {
  _TEMPERATURE_TABLE* t = temperature_table;
  QVX_CHECK(t != nullptr && element_temperatures != nullptr);
  for (int32_t i = 0; i < count; ++i) {
    _V_ELEMENT* e = &elements[i];
    if (!element_needs_temperature(e)) continue;
    if (t->table_type == TEMPERATURE_NODE_TABLE) {
      for (int32_t k = 0; k < e->type->node_count; ++k) {
        _NODE* node = e->nodes[k];
        // Node tables are searched directly in ids, which must therefore be in ascending order.
        const int32_t p = binary_search_int(t->node_count, t->ids, node->number);
        // A node of a heated element without a value would give the element
        // a temperature made up of zeros.
        if (p < 0)
          fail_invalid_argument("Temperature data for node No. " + std::to_string(node->number) +
                                " of element No. " + std::to_string(e->number) +
                                " is not found in temperature.bdf: give a TEMP card for every "
                                "grid of the elements whose material needs a temperature.\n");
        // The node points into the first row of values and not into element_temperatures. Linking
        // a shared node again just stores the same address.
        node->temperature = &t->values[p];
      }
      continue;
    }
    // Reached only for element and material tables. An element that needs a temperature but has no
    // entry ends the job, so none is left with an unset pointer.
    const int32_t p = find_entry(e->number);
    if (p < 0) element_not_found(e->number);
    if (t->table_type == TEMPERATURE_MATERIAL_TABLE) {
      const int32_t c = material_column(e->material.property->mat_id);
      if (c < 0)
        fail_invalid_argument("Temperature data for element No. " + std::to_string(e->number) +
                              " is not found: temperature.dat has no column for its MAT_ID " +
                              std::to_string(e->material.property->mat_id) + "\n");
      // Remembering the column here spares the material search at every time step.
      t->entry_columns[p] = c;
    }
    // The element gets the address of its pair, so later updates of element_temperatures reach it
    // without linking again.
    e->temperature = &element_temperatures[2 * static_cast<size_t>(p)];
  }
}

// Does nothing once a table exists. All meshes are counted before the single table is built, and
// the views are kept so that each mesh can be linked to it afterwards.
void init_mesh_temperatures(_MESHED_MODEL* models) {
  if (temperature_table != nullptr) return;
  int32_t needed = 0, marked = 0;
  std::vector<std::pair<_V_ELEMENT*, int32_t>> views;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) {
    needed += count_needed(m->v_elements, m->no_v_elements);
    marked += mark_temperature_nodes(m->no_nodes, m->nodes, m->v_elements, m->no_v_elements);
    views.emplace_back(m->v_elements, m->no_v_elements);
  }
  build_table(needed, marked);
  finish_build(views);
}

void init_element_temperatures(int32_t element_count, _V_ELEMENT* elements, int32_t node_count,
                               _NODE* nodes) {
  // With a table already present the elements are only linked, so their numbers must occur in it;
  // otherwise linking fails.
  if (temperature_table != nullptr) {
    link_element_temperatures(element_count, elements);
    return;
  }
  const int32_t needed = count_needed(elements, element_count);
  const int32_t marked = mark_temperature_nodes(node_count, nodes, elements, element_count);
  build_table(needed, marked);
  finish_build({{elements, element_count}});
}

void set_initial_element_temperatures() {
  const _TEMPERATURE_TABLE* t = temperature_table;
  QVX_CHECK(t != nullptr);
  const int32_t entries = entry_count(t);
  for (int32_t i = 0; i < entries; ++i) {
    // Without a row offset this is the first time row. Both slots get the same value, so there is
    // no temperature change at the start.
    const double v = t->values[entry_column(i)];
    element_temperatures[2 * i] = v;
    element_temperatures[2 * i + 1] = v;
  }
}

// T(t) = a + w (b - a), w = (t - t[k-1]) / (t[k] - t[k-1]).
void interpolate_temperatures_in_time(double time) {
  _TEMPERATURE_TABLE* t = temperature_table;
  QVX_CHECK(t != nullptr && element_temperatures != nullptr);
  const int32_t entries = entry_count(t);
  const int32_t columns = temperature_table_columns(t);
  int32_t hint = 1;
  const int32_t k = search_table_interval(t->time_count, t->times, time, &hint);
  // Interval 0 is handled as a table without two times to blend: the values are copied once, and
  // single_point makes later calls return at once.
  if (k == 0) {
    if (t->single_point != 0) return;
    for (int32_t i = 0; i < entries; ++i) {
      const double v = t->values[entry_column(i)];
      element_temperatures[2 * i] = element_temperatures[2 * i + 1] = v;
    }
    t->single_point = 1;
    return;
  }
  const double span = t->times[k] - t->times[k - 1];
  // Two equal times would divide by zero; the weight 0 then picks the earlier row.
  const double w = span != 0.0 ? (time - t->times[k - 1]) / span : 0.0;
  const double* lo = &t->values[static_cast<size_t>(k - 1) * columns];
  const double* hi = &t->values[static_cast<size_t>(k) * columns];
  for (int32_t i = 0; i < entries; ++i) {
    const int32_t c = entry_column(i);
    // The current value must be saved before the next line overwrites it. Every call shifts the
    // pair, so a second call for the same time makes both slots equal.
    element_temperatures[2 * i + 1] = element_temperatures[2 * i];
    // With 20 at time 0 and 60 at time 10, time 2.5 gives w = 0.25 and 20 + 0.25 * 40 = 30.
    element_temperatures[2 * i] = lo[c] + w * (hi[c] - lo[c]);
  }
}

// Makes previous equal to current without moving in time; without a table it has no effect.
void keep_previous_temperatures() {
  if (temperature_table == nullptr || element_temperatures == nullptr) return;
  const int32_t entries = entry_count(temperature_table);
  for (int32_t i = 0; i < entries; ++i) element_temperatures[2 * i + 1] = element_temperatures[2 * i];
}

// The node must have been linked before; the check stops a node that never received a value.
double node_temperature(const _NODE* node) {
  QVX_CHECK(node->temperature != nullptr);
  return *static_cast<const double*>(node->temperature);
}

namespace {

// sum_k N_k(p) T_k with the shape values kept on this call's stack.
double node_sum(const _V_ELEMENT* e, double a, double b, double c) {
  // Because the array is local, several threads can evaluate elements at the same time.
  double N[MAX_TEMPERATURE_NODES];
  e->type->shape_functions(a, b, c, N);
  double T = 0.0;
  for (int32_t k = 0; k < e->type->node_count; ++k) T += N[k] * node_temperature(e->nodes[k]);
  return T;
}

double node_interpolated_element_temperature(const _V_ELEMENT* e) {
  QVX_CHECK(e->type->node_count <= MAX_TEMPERATURE_NODES);
  // One evaluation at the element centre is used when mat_points is 0 or the type has no Gauss
  // rule; otherwise the temperature is averaged over the rule's points.
  if (mat_points == 0 || e->type->gauss_rule == nullptr || *e->type->gauss_rule == nullptr)
    return node_sum(e, e->type->center[0], e->type->center[1], e->type->center[2]);
  const _GAUSS_RULE* rule = *e->type->gauss_rule;
  double sum = 0.0;
  for (int32_t g = 0; g < rule->point_count; ++g)
    sum += node_sum(e, rule->coordinates[0][g], rule->coordinates[1][g], rule->coordinates[2][g]);
  // A plain mean without the integration weights: points at 40 and 60 give 50. A rule without
  // points returns 0 instead of dividing by zero.
  return rule->point_count > 0 ? sum / rule->point_count : 0.0;
}

}  // namespace

// Gives write access to the current and previous values of the element. Linking does not set this
// pointer when the table is by node.
double* element_temperature_pair(const _V_ELEMENT* e) { return static_cast<double*>(e->temperature); }

double element_temperature(const _V_ELEMENT* e) {
  const _TEMPERATURE_TABLE* t = temperature_table;
  QVX_CHECK(t != nullptr);
  // Node tables have to be handled first, since their elements carry no linked pair and would fail
  // the check below.
  if (t->table_type == TEMPERATURE_NODE_TABLE) return node_interpolated_element_temperature(e);
  QVX_CHECK(e->temperature != nullptr);
  return static_cast<const double*>(e->temperature)[0];
}

void prepare_element_temperatures(_MESHED_MODEL* models, double initial_time) {
  // The steps build on each other: the pairs must exist before they receive the first row, and
  // interpolation then moves that value to the previous slot. The conductivities come last because
  // they follow from the temperatures.
  init_mesh_temperatures(models);
  set_initial_element_temperatures();
  interpolate_temperatures_in_time(initial_time);
  update_all_temperature_dependent_sigma();
}

void refuse_unbuilt_temperature_uses() {
  if (analysis_type.analysis_temp_depend == 0) return;
  const _ANALYSIS_TYPE& a = analysis_type;
  // The magnetic drivers take conductivity curves (and say themselves
  // which runs they cannot serve); the scalar analyses take none.
  const bool scalar = a.analysis_electric != 0 || a.analysis_thermal != 0;
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const uint32_t flags = mat_properties[i].temperature_flags & MAT_TEMPERATURE_MASK;
    // Passes materials without temperature flags and, outside the scalar analyses, those whose
    // only flag is the conductivity one. Another masked flag beside it is refused in a magnetic
    // run as well.
    if (flags == 0 || (flags == MAT_TEMPERATURE_SIGMA && !scalar)) continue;
    fail_logic_error(
        "Material " + std::to_string(mat_properties[i].mat_id) +
        " follows a conductivity-temperature curve (TEMP_DEPEND_SIGMA_ID): the electro-static, "
        "conduction and heat-conduction analyses do not take temperature curves in this "
        "build. Give the material a constant SIGMA.\n");
  }
}

void free_temperature_tables() {
  close_temperature_check();
  // The member arrays go before the structure that holds their addresses. The pointers kept in
  // elements and nodes are not reset, so they must be linked again before the next use.
  if (temperature_table != nullptr) {
    free_and_null(&temperature_table->times);
    free_and_null(&temperature_table->values);
    free_and_null(&temperature_table->ids);
    free_and_null(&temperature_table->material_ids);
    free_and_null(&temperature_table->entry_columns);
    free_and_null(&temperature_table);
  }
  free_and_null(&element_temperatures);
  sorted_entries.clear();
  // clear keeps the capacity of the vector; this asks for the memory back as well.
  sorted_entries.shrink_to_fit();
}
