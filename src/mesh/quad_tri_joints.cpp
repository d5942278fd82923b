// Quadrilateral/triangle joints: pairing, work-file section, constraint.
#include "mesh/quad_tri_joints.h"

#include <algorithm>
#include <string>
#include <utility>

#include "basic/failure.h"
#include "boundary/nonconformal_faces.h"
#include "fem/element_faces.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_records.h"
#include "mesh/interface_services.h"
#include "mesh/meshed_model.h"
#include "potential/unknown_list.h"
#include "potential/unknown_numbering.h"

namespace {

// Per model: count, then nine words a joint (edges by number).
std::vector<int32_t> section_words;
int32_t section_count = 0;
std::vector<_NONCONFORMAL_EDGE> joints;

constexpr int32_t WORDS_PER_JOINT = 9;
// A second-order face has at most twelve edge functions.
constexpr int32_t FACE_EDGES = 12;

// The position of node n among the quadrilateral's corners, -1 none.
int32_t corner_index(const _QUAD_TRI_FACE& q, const _NODE* n) {
  for (int32_t i = 0; i < 4; ++i)
    if (q.corners[i] == n) return i;
  return -1;
}

// The diagonal's face-edge position in triangle t when t lies on three
// corners of q and runs around it in the opposite sense (as the face of an
// element on the other side does); -1 otherwise. Face edge k joins corners
// k and k + 1.
int32_t diagonal_position(const _QUAD_TRI_FACE& q, const _QUAD_TRI_FACE& t) {
  const int32_t e = corner_index(q, t.corners[0]);
  if (e < 0) return -1;
  const _NODE* before = q.corners[(e + 3) % 4];
  const _NODE* after = q.corners[(e + 1) % 4];
  const _NODE* across = q.corners[(e + 2) % 4];
  if (t.corners[1] == before && t.corners[2] == across) return 2;
  if (t.corners[1] == before && t.corners[2] == after) return 1;
  if (t.corners[1] == across && t.corners[2] == after) return 0;
  return -1;
}

// The unordered corner pair of a triangle's face edge k.
bool same_edge(const _QUAD_TRI_FACE& a, int32_t ka, const _QUAD_TRI_FACE& b, int32_t kb) {
  const _NODE* a0 = a.corners[ka];
  const _NODE* a1 = a.corners[(ka + 1) % 3];
  const _NODE* b0 = b.corners[kb];
  const _NODE* b1 = b.corners[(kb + 1) % 3];
  return (a0 == b0 && a1 == b1) || (a0 == b1 && a1 == b0);
}

// The two masters of triangle t with its diagonal at d.
void add_masters(const _QUAD_TRI_FACE& t, int32_t d, int32_t slot, _NONCONFORMAL_EDGE* joint) {
  _EDGE* edges[FACE_EDGES];
  int32_t signs[FACE_EDGES];
  const int32_t n = v_element_face_edges(t.element, t.face, 1, edges, signs);
  if (n < 3) fail_logic_error("A triangle face of a quadrilateral/triangle joint has no edges.\n");
  if (slot == 0) joint->inside_edge = edges[d];
  for (int32_t j = 1; j <= 2; ++j) {
    const int32_t m = (d + j) % 3;
    joint->master_edges[slot + j - 1] = edges[m];
    joint->master_signs[slot + j - 1] = -(signs[d] * signs[m]);
  }
}

[[noreturn]] void damaged(const _BLOCKED_FILE* file, const std::string& what) {
  fail_runtime_error(std::string("file ") + file->name +
                     " holds quadrilateral/triangle joints that " + what +
                     " The file is damaged or from another mesh: run pre-processing again.\n");
}

int32_t get_word(_BLOCKED_FILE* file) {
  int32_t v = 0;
  if (blocked_fread(&v, 4, 1, file) != 4) damaged(file, "end early.");
  return v;
}

}  // namespace

void clear_quad_tri_joints() {
  section_words.clear();
  section_count = 0;
  joints.clear();
  joints.shrink_to_fit();
}

std::vector<_QUAD_TRI_PAIR> pair_quad_tri_faces(const std::vector<_QUAD_TRI_FACE>& faces) {
  // The tie is one value per edge over corner nodes: it does not hold the
  // second functions of higher-order edges or the mid-side nodes.
  if (node_order != 1 || edge_order != 1)
    fail_invalid_argument(
        "QUAD_TRI of block \"4_Shape_Function_Order_Added_Features\" joins quadrilateral and "
        "triangle faces of first-order elements only (NODE_ORDER 1, EDGE_ORDER 1).\n");
  std::vector<_QUAD_TRI_PAIR> pairs;
  std::vector<char> used(faces.size(), 0);
  // Triangles by corner, so that a quadrilateral looks only at its
  // neighbours: the search is linear in the faces.
  std::vector<std::pair<const _NODE*, int32_t>> by_corner;
  for (size_t i = 0; i < faces.size(); ++i)
    if (faces[i].corner_count == 3)
      by_corner.push_back({faces[i].corners[0], static_cast<int32_t>(i)});
  std::sort(by_corner.begin(), by_corner.end());
  const size_t count_at = section_words.size();
  section_words.push_back(0);
  for (size_t qi = 0; qi < faces.size(); ++qi) {
    const _QUAD_TRI_FACE& q = faces[qi];
    if (q.corner_count != 4 || used[qi]) continue;
    // Candidates in list order: every triangle that starts at a corner of q.
    std::vector<int32_t> candidates;
    for (int32_t c = 0; c < 4; ++c) {
      auto it = std::lower_bound(by_corner.begin(), by_corner.end(),
                                 std::pair<const _NODE*, int32_t>{q.corners[c], -1});
      for (; it != by_corner.end() && it->first == q.corners[c]; ++it)
        candidates.push_back(it->second);
    }
    std::sort(candidates.begin(), candidates.end());
    int32_t first = -1, second = -1, d1 = -1, d2 = -1;
    for (int32_t ti : candidates) {
      if (used[static_cast<size_t>(ti)]) continue;
      const int32_t d = diagonal_position(q, faces[static_cast<size_t>(ti)]);
      if (d < 0) continue;
      if (first < 0) {
        first = ti;
        d1 = d;
      } else if (same_edge(faces[static_cast<size_t>(first)], d1, faces[static_cast<size_t>(ti)],
                           d)) {
        second = ti;
        d2 = d;
        break;
      }
    }
    if (second < 0) continue;
    _NONCONFORMAL_EDGE joint{};
    add_masters(faces[static_cast<size_t>(first)], d1, 0, &joint);
    add_masters(faces[static_cast<size_t>(second)], d2, 2, &joint);
    joint.inside_edge->flags |= EDGE_NONCONFORMAL_INSIDE;
    joints.push_back(joint);
    section_words.push_back(joint.inside_edge->number);
    for (_EDGE* m : joint.master_edges) section_words.push_back(m->number);
    for (int32_t s : joint.master_signs) section_words.push_back(s);
    ++section_words[count_at];
    used[qi] = used[static_cast<size_t>(first)] = used[static_cast<size_t>(second)] = 1;
    pairs.push_back({static_cast<int32_t>(qi), first, second});
  }
  ++section_count;
  return pairs;
}

void write_quad_tri_joints(_BLOCKED_FILE* file) {
  if (!section_words.empty())
    blocked_fwrite(section_words.data(), 4, section_words.size(), file);
}

void read_quad_tri_joints(_BLOCKED_FILE* file, _MESHED_MODEL* models) {
  joints.clear();
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) {
    const int32_t count = get_word(file);
    if (count < 0 || count > m->no_edges) damaged(file, "count more joints than edges.");
    if (static_cast<int64_t>(count) * WORDS_PER_JOINT * 4 > blocked_bytes_left(file))
      damaged(file, "end early.");
    for (int32_t r = 0; r < count; ++r) {
      _NONCONFORMAL_EDGE joint{};
      _EDGE* refs[5];
      for (_EDGE*& e : refs) {
        const int32_t number = get_word(file);
        if (number < 1 || number > m->no_edges) damaged(file, "name an edge outside its model.");
        e = &m->edges[number - 1];
      }
      joint.inside_edge = refs[0];
      for (int32_t k = 0; k < 4; ++k) {
        joint.master_edges[k] = refs[k + 1];
        joint.master_signs[k] = get_word(file);
        if (joint.master_signs[k] != 1 && joint.master_signs[k] != -1)
          damaged(file, "hold a sign other than 1 or -1.");
        if ((refs[k + 1]->flags & EDGE_NONCONFORMAL_INSIDE) != 0)
          damaged(file, "tie an inside edge to another inside edge.");
      }
      if ((joint.inside_edge->flags & EDGE_NONCONFORMAL_INSIDE) == 0)
        damaged(file, "name an inside edge that the mesh does not mark as one.");
      joints.push_back(joint);
    }
  }
}

int32_t quad_tri_joint_count() { return static_cast<int32_t>(joints.size()); }
const _NONCONFORMAL_EDGE* quad_tri_joints() { return joints.data(); }

// The diagonal holds A = 0.5 x (sign 1 A1 + ... + sign 4 A4): the two
// triangles then carry half the quadrilateral's circulation each, and a
// field the quadrilateral side represents is represented on the triangles.
// The joints stay: every numbering clears all lists first and ties the
// diagonals again.
int32_t constrain_nonconformal_edges(_EDGE*, int32_t last) {
  for (const _NONCONFORMAL_EDGE& j : joints) {
    for (int32_t k = 0; k < 4; ++k) {
      const _UNKNOWN_LIST* list = j.master_edges[k]->unknowns;
      if (list == nullptr) continue;
      for (uint32_t i = 0; i < list->count; ++i) {
        const _UNKNOWN_LINK& link = list->links[i];
        j.inside_edge->unknowns = add_unknown_link_entry(
            j.inside_edge->unknowns, link.code, link.unknown, 0.5 * j.master_signs[k] * link.coefficient);
      }
    }
  }
  if (quad_tri != 2) return last;
  return number_nonconformal_faces(last);
}
