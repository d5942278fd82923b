// The external magnetization source: its mesh and magnetization files, the
// Gauss points of its distribution and their dipole sums.
#include "source/ex_mag.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/mesh_input_settings.h"
#include "io/native_geom_reader.h"
#include "io/native_geom_scan.h"
#include "io/native_post_readers.h"
#include "io/thread_settings.h"
#include "mesh/mesh_records.h"

// Turns a magnetized mesh into a flat list of weighted dipole points and sums their A and B at a
// field point. load_exmag reads the mesh, pairs elements with a magnetization, and has add_points
// expand each of them into one entry per Gauss point. The list is built in local storage and moved
// into exmag_data last, so a load that fails leaves the earlier distribution as it was. A_Field
// and B_Field only read exmag_data, both through dipole_sum; before a load, or after
// free_exmag_data, they give zero.
_EXMAG_DATA exmag_data = {0, {0, 0, 0}, 0, {}};

namespace {

constexpr double kFourPi = 4.0 * 3.14159265358979323846;

// The elements of the mesh file, with private nodes.
struct EXMAG_MESH {
  // The three vectors are tied by raw pointers: element_nodes points into nodes, and each
  // element's nodes pointer is the data of its element_nodes entry. A copy of this struct would
  // still point into the original.
  std::vector<_NODE> nodes;
  std::vector<std::vector<_NODE*>> element_nodes;
  std::vector<_V_ELEMENT> elements;
};

void read_mesh(EXMAG_MESH* mesh) {
  _NATIVE_MESH_LISTS lists;
  read_native_geom_lists("EXMAG_mesh", &lists);
  std::unordered_map<int32_t, size_t> node_at;
  // Sized once, before any address is taken: growing this vector later would leave the pointers in
  // element_nodes dangling.
  mesh->nodes.assign(lists.nodes.size(), _NODE{});
  for (size_t k = 0; k < lists.nodes.size(); ++k) {
    const _NATIVE_NODE_ENTRY& n = lists.nodes[k];
    if (!node_at.emplace(n.number, k).second)
      fail_logic_error("Node No." + std::to_string(n.number) + " is input in double in EXMAG_mesh\n");
    mesh->nodes[k].number = n.number;
    mesh->nodes[k].position = {n.x, n.y, n.z};
  }
  for (const _NATIVE_ELEMENT_ENTRY& e : lists.elements) {
    // Elements without a volume code are dropped here, so the magnetization records are matched
    // against volume elements only.
    if (native_volume_code(e.code) == 0) continue;
    _V_ELEMENT_TYPE* type = find_volume_type_by_code(e.code);
    if (type == nullptr || type->gauss_rule == nullptr || *type->gauss_rule == nullptr)
      fail_logic_error("EXMAG: element No. " + std::to_string(e.number) + " of EXMAG_mesh is of type " +
                       std::to_string(e.code) + ", which has no integration rule.\n");
    std::vector<_NODE*> pointers;
    for (int32_t k = 0; k < type->node_count; ++k) {
      // The node numbers of all elements lie in one flat list; first_node is where this element's
      // run begins.
      const int32_t number = lists.element_node_numbers[static_cast<size_t>(e.first_node + k)];
      const auto at = node_at.find(number);
      if (at == node_at.end())
        fail_logic_error("EXMAG: element No. " + std::to_string(e.number) + " of EXMAG_mesh names node " +
                         std::to_string(number) + ", which the file lacks.\n");
      pointers.push_back(&mesh->nodes[at->second]);
    }
    mesh->element_nodes.push_back(std::move(pointers));
    _V_ELEMENT element{};
    element.number = e.number;
    element.type = type;
    mesh->elements.push_back(element);
  }
  // Both vectors grew in step, so index i pairs an element with its own node list.
  for (size_t i = 0; i < mesh->elements.size(); ++i)
    mesh->elements[i].nodes = mesh->element_nodes[i].data();
  if (mesh->elements.empty())
    fail_logic_error("EXMAG: EXMAG_mesh holds no volume element, so the source has no "
                     "magnetized body.\n");
}

[[noreturn]] void count_mismatch() {
  fail_logic_error("EXMAG: The number of elements in the mesh and magnetization do not match.\n");
}

// The records must follow the mesh order and name distinct elements: each
// is searched forward from the element matched last.
std::vector<std::pair<size_t, MY_POINT>> read_magnetization(const EXMAG_MESH& mesh) {
  _ELEMENT_POST_TABLE table{};
  // The reader destroys the record once it has read the file; a file it
  // refuses leaves the record to us.
  _BLOCKED_FILE* file = new_file("EXMAG_magnetization", 0);
  try {
    read_native_post_data(&table, file);
  } catch (...) {
    delete_file(file);
    throw;
  }
  std::vector<std::pair<size_t, MY_POINT>> selected;
  size_t from = 0;
  bool any = false;
  // Only the first section is used, and a table without sections yields no records, which ends in
  // the mismatch failure below.
  for (int32_t r = 0; table.section_count > 0 && r < table.record_count; ++r) {
    const _ELEMENT_POST_RECORD& record = table.sections[0][r];
    // With mesh elements 10, 20, 30, the records 10, 30 match positions 0 and 2, and element 20
    // simply gets no points. Records 30, 10 stop at the second, since the search from position 2
    // never meets 10. A repeated 10 is found again at from and stops too; the flag any lets the
    // very first record match position 0.
    size_t i = from;
    while (i < mesh.elements.size() && mesh.elements[i].number != record.element) ++i;
    if (i == mesh.elements.size() || (any && i == from)) break;
    selected.push_back({i, {record.values[0], record.values[1], record.values[2]}});
    from = i;
    any = true;
  }
  // The count is taken before the table is released, and the release comes before the check
  // because count_mismatch does not return.
  const int32_t records = table.section_count > 0 ? table.record_count : 0;
  free_element_post_table(&table);
  if (static_cast<int32_t>(selected.size()) != records || records == 0) count_mismatch();
  return selected;
}

void add_points(const _V_ELEMENT& e, const MY_POINT& m, std::vector<_EXMAG_POINT>* out) {
  const _GAUSS_RULE* rule = *e.type->gauss_rule;
  _ELEMENT_POINT_DATA point;
  for (int32_t k = 0; k < rule->point_count; ++k) {
    const double a = rule->coordinates[0][k], b = rule->coordinates[1][k], c = rule->coordinates[2][k];
    _EXMAG_POINT p;
    element_local_to_global(&e, a, b, c, &p.x);
    // Rule weight times Jacobian determinant gives the volume this point stands for, so the field
    // sums need no further geometry.
    p.weight = rule->weights[k] * element_jacobian_det(&e, a, b, c, &point);
    p.m = m;
    out->push_back(p);
  }
}

// The points are cut into this many contiguous slots whatever the team, so
// the order of the sums is fixed.
constexpr int32_t kSlots = 32;

template <typename TERM>
void dipole_sum(const double point[3], double result[3], TERM term) {
  const std::vector<_EXMAG_POINT>& pts = exmag_data.points;
  const int32_t n = static_cast<int32_t>(pts.size());
  double partial[kSlots][3] = {};
  // The added 1 makes 32 chunks always cover n. For n = 100 the chunk is 4: slots 0 to 24 take all
  // the points, and from slot 25 on the start is not below end, so they stay empty and add zero.
  const int32_t chunk = n / kSlots + 1;
  // A call from inside a parallel region runs on one thread instead of opening a nested team.
  const int team = omp_in_parallel() || processor_count < 2 ? 1 : processor_count;
#pragma omp parallel for schedule(static) num_threads(team)
  // Each slot writes only its own row of partial, so the threads need no lock.
  for (int32_t s = 0; s < kSlots; ++s) {
    const int32_t end = std::min((s + 1) * chunk, n);
    for (int32_t i = s * chunk; i < end; ++i) {
      const _EXMAG_POINT& q = pts[static_cast<size_t>(i)];
      const MY_POINT r = {point[0] - q.x.x, point[1] - q.x.y, point[2] - q.x.z};
      term(q, r, partial[s]);
    }
  }
  // Adding the slots serially in index order keeps the rounding the same for any number of
  // threads.
  result[0] = result[1] = result[2] = 0.0;
  for (int32_t s = 0; s < kSlots; ++s)
    for (int k = 0; k < 3; ++k) result[k] += partial[s][k];
}

}  // namespace

void load_exmag(int32_t read_option, const double m[3]) {
  if (input_mesh_format != MESH_FORMAT_NATIVE)
    fail_logic_error(
        "EXMAG reads EXMAG_mesh in the native format only: with INPUT_MESH_FILE other than "
        "NATIVE, its conversion is not available in this build.\n");
  EXMAG_MESH mesh;
  read_mesh(&mesh);
  std::vector<_EXMAG_POINT> points;
  int32_t count = 0;
  if (read_option != 0) {
    // The uniform case magnetizes every volume element; the file case below takes only the
    // elements that have a record.
    for (const _V_ELEMENT& e : mesh.elements) add_points(e, {m[0], m[1], m[2]}, &points);
    count = static_cast<int32_t>(mesh.elements.size());
  } else {
    const auto selected = read_magnetization(mesh);
    for (const auto& [i, mi] : selected) add_points(mesh.elements[i], mi, &points);
    count = static_cast<int32_t>(selected.size());
  }
  exmag_data.read_option = read_option;
  for (int k = 0; k < 3; ++k) exmag_data.m[k] = read_option != 0 ? m[k] : 0.0;
  exmag_data.element_count = count;
  exmag_data.points = std::move(points);
}

void free_exmag_data() { exmag_data = _EXMAG_DATA{0, {0, 0, 0}, 0, {}}; }

// A point within DISTANCE_JUDGE of a Gauss point: that point's A term is
// dropped (its dipole is singular there), as its B term becomes -M/(4 pi).
void EXMAG_FIELD::A_Field(const double p[3], double result[3], const _FIELD_PARAMETER*) const {
  // Squared distances are compared, so points that are dropped cost no square root.
  const double near2 = distance_judge * distance_judge;
  dipole_sum(p, result, [near2](const _EXMAG_POINT& q, const MY_POINT& r, double* sum) {
    const double R2 = r.x * r.x + r.y * r.y + r.z * r.z;
    if (R2 < near2) return;
    // R2 times its root is |r|^3. With M = (0, 0, 1), r = (2, 0, 0) and weight 4 pi, f is 1/8 and
    // the y component gains 0.25.
    const double f = q.weight / (kFourPi * R2 * std::sqrt(R2));
    sum[0] += f * (q.m.y * r.z - q.m.z * r.y);
    sum[1] += f * (q.m.z * r.x - q.m.x * r.z);
    sum[2] += f * (q.m.x * r.y - q.m.y * r.x);
  });
}

void EXMAG_FIELD::B_Field(const double p[3], double result[3], const _FIELD_PARAMETER*) const {
  const double near2 = distance_judge * distance_judge;
  dipole_sum(p, result, [near2](const _EXMAG_POINT& q, const MY_POINT& r, double* sum) {
    const double R2 = r.x * r.x + r.y * r.y + r.z * r.z;
    if (R2 < near2) {
      sum[0] -= q.m.x * q.weight / kFourPi;
      sum[1] -= q.m.y * q.weight / kFourPi;
      sum[2] -= q.m.z * q.weight / kFourPi;
      return;
    }
    const double R = std::sqrt(R2);
    // The factors a and b are 3 (M . r) / |r|^5 and 1 / |r|^3. For M = (0, 0, 1) and weight 4 pi,
    // r = (0, 0, 2) gives a = 0.1875, b = 0.125 and a z term of 0.25; beside the dipole at r = (2,
    // 0, 0), mr is 0 and the z term is -0.125.
    const double mr = q.m.x * r.x + q.m.y * r.y + q.m.z * r.z;
    const double a = 3.0 * mr / (R2 * R2 * R), b = 1.0 / (R2 * R);
    const double f = q.weight / kFourPi;
    sum[0] += f * (a * r.x - b * q.m.x);
    sum[1] += f * (a * r.y - b * q.m.y);
    sum[2] += f * (a * r.z - b * q.m.z);
  });
}
