// Starting values, FFT edge values and releases of the sliding faces.
#include "boundary/sliding_face_helpers.h"

#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "mesh/meshed_model.h"
#include "option/dynamic_motion/motion_block.h"
#include "potential/unknown_list.h"
#include "matrix/matrix_services.h"

namespace {

// The disconnect flag of face-local variable j (the flag of index 0 beyond
// the flagged variables, as the set-up leaves them).
bool disconnected_variable(const _SLIDING_FACE& face, int32_t j) {
  // A face without flags, or without interface variables, counts as connected throughout; the test
  // also keeps the fallback to index 0 from reading an array that is not there.
  if (face.disconnected == nullptr || face.no_interface_variables < 1) return false;
  return face.disconnected[j < face.no_interface_variables ? j : 0] != 0;
}

// Sets the face-local window [from, from + size) of x (at face position
// base) to its mean, writing only the positions below limit. The window
// must lie inside the face (0 .. m - 1).
void even_window(double* x, int32_t base, int32_t from, int32_t size, int32_t limit) {
  // The sum is complete before the first write, and positions at or above limit count in the mean
  // although they keep their value: 1, 2, 6 with only the first two below limit become 3, 3, 6.
  // The size must be at least 1; fill_face passes d + e, which is at least 2.
  double sum = 0.0;
  for (int32_t k = from; k < from + size; ++k) sum += x[base + k];
  const double mean = sum / size;
  for (int32_t k = from; k < from + size; ++k)
    if (k < limit) x[base + k] = mean;
}

void fill_face(const _SLIDING_FACE& face, const unsigned char* zero, double* x, int32_t base) {
  const int32_t m = face.no_interface_unknowns, nd = face.slide_ndiv;
  // Variables below u belong to the row edges, slide_ndiv per row, and those from u on to the
  // segment edges. With 4 divisions, 3 sliding edges and both end rows active, u = 4 * (1 + 3 + 1
  // - 1) = 16; with neither active it is 8.
  const int32_t u = nd * (face.first_row_active + face.no_sliding_edges + face.last_row_active - 1);
  for (int32_t j = 0; j < m; ++j) {
    const bool off = disconnected_variable(face, j);
    if (!zero[j]) {
      if (off) x[base + j] = 0.0;
      continue;
    }
    if (off || j < u) continue;
    // The search uses the flags, not x, so values already filled in the same run are not mistaken
    // for its neighbours.
    int32_t d = 1, e = 1;
    while (j - d >= 0 && zero[j - d]) ++d;
    while (j + e < m && zero[j + e]) ++e;
    // A run that reaches a face end has no neighbour on that side.
    if (j - d < 0 || j + e >= m) continue;
    // The nearer neighbour weighs more: values 4 and 8 at d = 1 and e = 3 give 0.75 * 4 + 0.25 * 8
    // = 5.
    const double weight = static_cast<double>(e) / (d + e);
    x[base + j] = weight * x[base + j - d] + (1.0 - weight) * x[base + j + e];
    // Since j - d and d + e do not change along a run, every j of it names the same window. With u
    // = 16, zeros at 21..23 and neighbours at 20 and 24, the window is 4..7, and with 4 divisions
    // the one a row further is 8..11.
    const int32_t from = j - u - d, size = d + e;
    if (from < 0 || from + size > m) continue;
    even_window(x, base, from, size, m);
    if (from + nd + size <= m) even_window(x, base, from + nd, size, u);
  }
}

}  // namespace

void fill_zero_sliding_values(const _SLIDING_FACES* table, int32_t first, double* x) {
  if (table->no_added_unknowns <= 0) return;
  std::vector<unsigned char> zero(static_cast<size_t>(table->no_added_unknowns));
  // The zeros are recorded before fill_face writes anything; testing x later would end a run at
  // the value just interpolated.
  for (int32_t i = 0; i < table->no_added_unknowns; ++i) zero[static_cast<size_t>(i)] = x[first + i] == 0.0;
  int32_t c = 0;
  for (int32_t f = 0; f < table->no_faces; ++f) {
    const _SLIDING_FACE& face = table->faces[f];
    const int32_t m = face.no_interface_unknowns;
    if (m <= 0) continue;
    // Checked before the face is touched, because the flags cover only no_added_unknowns variables
    // and fill_face would read past them.
    if (c + m > table->no_added_unknowns)
      fail_logic_error("Sliding face " + std::to_string(face.face_no) +
                       " numbers more interface unknowns than the table adds.\n");
    // A face without a fixed side keeps its values, but its unknowns still
    // hold their slots.
    if (face.sides[0] != nullptr) fill_face(face, zero.data() + c, x, first + c);
    c += m;
  }
}

int32_t sliding_edge_values(const _SLIDING_FACES* table, const double* solution, int32_t length,
                            double* output, int32_t stride) {
  int32_t k = 0;
  for (int32_t f = 0; f < table->no_faces; ++f) {
    const _SLIDING_SIDE* side = table->faces[f].sides[1];
    if (side == nullptr) continue;
    for (int32_t i = 0; i < side->no_edges; ++i) {
      const _UNKNOWN_LIST* list = side->edges[i].edge != nullptr ? side->edges[i].edge->unknowns : nullptr;
      if (list == nullptr) continue;
      // An empty list yields 0 and still takes a place in the output, while an edge without a list
      // takes none, so k can fall behind the entry position.
      double value = 0.0;
      for (uint32_t l = 0; l < list->count; ++l) {
        const _UNKNOWN_LINK& link = list->links[l];
        if (link.unknown < 1 || link.unknown > length)
          fail_logic_error("A moving-side edge of sliding face " + std::to_string(table->faces[f].face_no) +
                           " links to unknown " + std::to_string(link.unknown) + " of " +
                           std::to_string(length) + ".\n");
        value += link.coefficient * solution[link.unknown - 1];
      }
      // The product is formed in 64 bits, as k * stride may exceed int32_t. With stride 3 the
      // fifth value goes to output[12].
      output[static_cast<int64_t>(k) * stride] = value;
      ++k;
    }
  }
  return k;
}

int32_t assign_sliding_edge_unknowns(_SLIDING_FACES* table, int32_t first) {
  int32_t s = 0;
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_SIDE* side = table->faces[f].sides[1];
    if (side == nullptr) continue;
    const int32_t ne = side->no_edges, nn = side->nodes != nullptr ? side->no_nodes : 0;
    // An array that exists already is kept, because its headers behind the first ne still describe
    // the node links to be moved. A new one starts zeroed, so its node counts add up to 0.
    if (side->link_lists == nullptr) side->link_lists = QVX_CALLOC(_UNKNOWN_LIST, static_cast<size_t>(ne + nn));
    // The node lists point into the present array: their links move behind
    // the edges' new ones, so none is left pointing at released storage.
    int64_t node_links = 0;
    for (int32_t k = 0; k < nn; ++k) node_links += side->link_lists[ne + k].count;
    _UNKNOWN_LINK* links = QVX_CALLOC(_UNKNOWN_LINK, static_cast<size_t>(ne + node_links));
    for (int32_t k = 0; k < ne; ++k) {
      // Unknown numbers are 1-based: with first = 100, 8 edges in earlier faces and k = 2 the edge
      // gets 111.
      links[k] = {1.0, first + s + k + 1, A_EDGE};
      side->link_lists[k] = _UNKNOWN_LIST{1, &links[k], nullptr, 0, 0, nullptr, nullptr};
      // The mesh edge now points into the side's own array, so its list must not be used once the
      // side is released.
      if (side->edges[k].edge != nullptr) side->edges[k].edge->unknowns = &side->link_lists[k];
    }
    int64_t at = ne;
    for (int32_t k = 0; k < nn; ++k) {
      _UNKNOWN_LIST& list = side->link_lists[ne + k];
      // The links are copied while the old array still exists; releasing side->links before this
      // loop would leave list.links pointing at freed storage.
      for (uint32_t l = 0; l < list.count; ++l) links[at + l] = list.links[l];
      list.links = list.count != 0 ? links + at : nullptr;
      at += list.count;
    }
    free_and_null(&side->links);
    side->links = links;
    side->no_links = static_cast<int32_t>(at);
    // Entries without a mesh edge use up a number too, which keeps the total equal to
    // moving_side_edge_count.
    s += ne;
  }
  return s;
}

int32_t moving_side_edge_count(const _SLIDING_FACES* table) {
  int32_t s = 0;
  for (int32_t f = 0; f < table->no_faces; ++f)
    if (table->faces[f].sides[1] != nullptr) s += table->faces[f].sides[1]->no_edges;
  return s;
}

void free_sliding_mesh_data(_MESHED_MODEL* first) {
  for (_MESHED_MODEL* model = first; model != nullptr; model = model->next) {
    free_and_null(&model->sliding_links[0]);
    free_and_null(&model->sliding_links[1]);
  }
}

double first_sliding_motion_slip() {
  if (sliding_motions == nullptr || sliding_motion_count < 1 || sliding_motions[0] == nullptr)
    fail_logic_error(
        "An AC run with sliding meshes takes the rotor's slip from the first SLIDE_MOTION of block "
        "\"19_Motion\", and the job has none.\n");
  const double slip = sliding_motions[0]->suberi;
  if (slip == 0.0)
    fail_logic_error(
        "The first SLIDE_MOTION of block \"19_Motion\" gives SUBERI 0: an AC run with sliding meshes "
        "divides the rotor's terms by the slip, so give SUBERI a value other than 0.\n");
  return slip;
}

// Uses the motion of the element itself, not the first of the job as first_sliding_motion_slip
// does. An element without a motion, or with one that is not MOTION_SLIDE, gets 1.0.
double element_slip(const _V_ELEMENT* element) {
  const _MOTION* motion = v_element_model_data(element);
  if (motion == nullptr || motion->type != MOTION_SLIDE) return 1.0;
  // A slip of 0 (the default of SUBERI) would leave the rotor's conductors
  // without eddy currents while the job reports success.
  if (motion->suberi == 0.0)
    fail_invalid_argument("Volume element " + std::to_string(element->number) +
                          " conducts in a rotor of an AC run, and its SLIDE_MOTION (MOTION_ID " +
                          std::to_string(motion->motion_id) +
                          " of block \"19_Motion\") gives SUBERI 0: the rotor's currents are "
                          "induced at the slip frequency SUBERI times FREQUENCY, so give SUBERI "
                          "the slip (1 for a rotor at rest).\n");
  return motion->suberi;
}
