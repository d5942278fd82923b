// The sliding link record of the solution files, and small helpers of the
// sliding faces.
#include "boundary/sliding_links.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "boundary/sliding_edges.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "mesh/mesh_records.h"
#include "option/dynamic_motion/motion.h"
#include "post/solution_services.h"
#include "potential/unknown_list.h"

namespace {

// Stores the links of the moving sides in a solution file and brings them back. The writer puts
// out one record per face, and the reading and skipping functions walk it in the same order
// through _LINK_READER. A read checks the records of all faces before take_record installs them,
// rotating up to three link buffers per side behind headers that the mesh points at.
// take_newest_sliding_links later shifts the headers alone. The remaining functions compute how
// far a motion displaces a point and find the face on which a set of nodes lies.
void put_int(_BLOCKED_FILE* file, int32_t v) { blocked_fwrite(&v, 4, 1, file); }

// A null list is written as length 0. Each entry takes 16 bytes in the order code, unknown,
// coefficient, and the reader's list relies on both the size and the order.
void put_list(_BLOCKED_FILE* file, const _UNKNOWN_LIST* list) {
  const int32_t count = list != nullptr ? static_cast<int32_t>(list->count) : 0;
  put_int(file, count);
  for (int32_t i = 0; i < count; ++i) {
    put_int(file, list->links[i].code);
    put_int(file, list->links[i].unknown);
    blocked_fwrite(&list->links[i].coefficient, 8, 1, file);
  }
}

struct _LINK_READER {
  _BLOCKED_FILE* file;
  [[noreturn]] void corrupt(const std::string& what) const {
    fail_runtime_error(std::string("file ") + file->name + " holds a sliding link record that " +
                       what + "\n");
  }
  int32_t get_int() const {
    int32_t v = 0;
    if (blocked_fread(&v, 4, 1, file) != 4) corrupt("ends early.");
    return v;
  }
  int32_t get_count(const char* what) const {
    const int32_t v = get_int();
    if (v < 0) corrupt("holds a negative " + std::string(what) + ".");
    return v;
  }
  // A list's entries; values are taken in by read, skipped otherwise.
  void list(std::vector<_UNKNOWN_LINK>* into, std::vector<uint32_t>* starts) const {
    const int32_t m = get_count("list length");
    // Bounds the length by what is left of the file before the loop starts; the product is formed
    // in 64 bits because m * 16 can pass the 32-bit range.
    if (int64_t{m} * 16 > blocked_bytes_left(file)) corrupt("ends early.");
    for (int32_t k = 0; k < m; ++k) {
      _UNKNOWN_LINK link = {};
      link.code = get_int();
      link.unknown = get_int();
      if (blocked_fread(&link.coefficient, 8, 1, file) != 8) corrupt("ends early.");
      if (link.unknown < 1) corrupt("links to unknown " + std::to_string(link.unknown) + ".");
      if (!std::isfinite(link.coefficient)) corrupt("holds a coefficient that is not finite.");
      if (into != nullptr) into->push_back(link);
    }
    // starts may only be given together with into, whose size it records.
    if (starts != nullptr) starts->push_back(static_cast<uint32_t>(into->size()));
  }
};

struct _READ_SIDE_LINKS {
  // Stays false when the record has no edges, and the face then loses its moving side.
  bool present = false;
  int32_t link_count = 0;
  std::vector<_UNKNOWN_LINK> links;
  std::vector<uint32_t> starts{0};  // per list, edges then nodes
};

// Allocates at least one element, so an empty set still has a buffer while count keeps the true 0.
// The buffer can move, so headers that point into it have to be set again.
void resize_links(_UNKNOWN_LINK** buffer, int32_t* count, int32_t n) {
  *buffer = static_cast<_UNKNOWN_LINK*>(checked_realloc(
      *buffer, static_cast<size_t>(n > 0 ? n : 1) * sizeof(_UNKNOWN_LINK), __FILE__, __LINE__));
  *count = n;
}

// With keep_two a header can hold three sets: previous_links, links and, as the newest,
// second_links. Without it the new set goes straight into links.
void take_record(_SLIDING_SIDE* side, const _READ_SIDE_LINKS& r, bool keep_two) {
  const int32_t entries = side->no_edges + side->no_nodes;
  const int32_t n = r.link_count;
  if (side->link_lists == nullptr) {
    side->link_lists = QVX_CALLOC(_UNKNOWN_LIST, static_cast<size_t>(entries));
    resize_links(&side->links, &side->no_links, n);
    if (keep_two) {
      resize_links(&side->previous_links, &side->no_previous_links, n);
      resize_links(&side->older_links, &side->no_older_links, n);
    }
  } else {
    // The buffers rotate so that the sets the lists keep stay where they
    // point; the buffer whose set is dropped receives the new links.
    std::swap(side->previous_links, side->links);
    std::swap(side->no_previous_links, side->no_links);
    // With buffers a, b and c as previous, current and older, the swaps leave b, c and a. The
    // oldest set, a, now sits in older_links and is overwritten, while b and c keep their
    // addresses for the headers that still use them.
    if (side->older_links != nullptr) {
      std::swap(side->links, side->older_links);
      std::swap(side->no_links, side->no_older_links);
    }
  }
  _UNKNOWN_LINK** receiving = keep_two ? &side->older_links : &side->links;
  int32_t* receiving_count = keep_two ? &side->no_older_links : &side->no_links;
  resize_links(receiving, receiving_count, n);
  if (!keep_two) side->no_links = n;
  // This fits the buffer because read_sliding_links has compared the announced count with the
  // number of links it read.
  for (size_t i = 0; i < r.links.size(); ++i) (*receiving)[i] = r.links[i];
  for (int32_t e = 0; e < entries; ++e) {
    _UNKNOWN_LIST& h = side->link_lists[e];
    // Needs one start more than there are entries; the reader pads starts for nodes that the
    // record leaves out.
    const uint32_t from = r.starts[static_cast<size_t>(e)],
                   to = r.starts[static_cast<size_t>(e) + 1];
    _UNKNOWN_LINK* fresh = to > from ? *receiving + from : nullptr;
    if (keep_two) {
      if (h.second_links != nullptr || h.second_count != 0) {
        // The headers follow the buffers by one step: the current set becomes the previous one,
        // and the set taken in by the last read becomes current.
        h.previous_links = h.links;
        h.previous_count = h.count;
        h.links = h.second_links;
        h.count = h.second_count;
      } else {
        std::swap(h.links, h.previous_links);
        std::swap(h.count, h.previous_count);
      }
      h.second_links = fresh;
      h.second_count = to - from;
    } else {
      h.links = fresh;
      h.count = to - from;
    }
    // The mesh points at the header and not at its links, so a later shift of the header reaches
    // it without another visit.
    if (e < side->no_edges)
      side->edges[e].edge->unknowns = &h;
    else
      side->nodes[e - side->no_edges].node->unknowns = &h;
  }
}

}  // namespace

// A face's record is its edge count, then, only if that is not 0, the total link count and the
// edge lists, then the node count and the node lists. The total covers the node links as well, and
// the reader compares it with what it finds.
void write_sliding_links(_SLIDING_FACES* table, _BLOCKED_FILE* file) {
  for (int32_t f = 0; f < table->no_faces; ++f) {
    const _SLIDING_SIDE* side = table->faces[f].sides[1];
    const int32_t edges = side != nullptr ? side->no_edges : 0;
    put_int(file, edges);
    if (edges != 0) {
      // The count of the lists as the mesh holds them (after a read with
      // two kept sets the side's buffers count differently).
      int32_t links = 0;
      for (int32_t k = 0; k < edges; ++k)
        if (side->edges[k].edge->unknowns != nullptr)
          links += static_cast<int32_t>(side->edges[k].edge->unknowns->count);
      for (int32_t k = 0; side->nodes != nullptr && k < side->no_nodes; ++k)
        if (side->nodes[k].node->unknowns != nullptr)
          links += static_cast<int32_t>(side->nodes[k].node->unknowns->count);
      put_int(file, links);
      for (int32_t k = 0; k < edges; ++k) put_list(file, side->edges[k].edge->unknowns);
    }
    const int32_t nodes = side != nullptr && side->nodes != nullptr ? side->no_nodes : 0;
    put_int(file, nodes);
    for (int32_t k = 0; k < nodes; ++k) put_list(file, side->nodes[k].node->unknowns);
  }
}

// Works in two passes: the first only fills read, so a corrupt record stops the call before any
// side has changed, and the second installs the links. A record with edges must match the face's
// moving side in its edge count, and in its node count unless that is 0.
void read_sliding_links(_SLIDING_FACES* table, _BLOCKED_FILE* file, int32_t keep) {
  const _LINK_READER r{file};
  std::vector<_READ_SIDE_LINKS> read(static_cast<size_t>(table->no_faces));
  for (int32_t f = 0; f < table->no_faces; ++f) {
    const _SLIDING_SIDE* side = table->faces[f].sides[1];
    _READ_SIDE_LINKS& x = read[static_cast<size_t>(f)];
    const int32_t edges = r.get_count("edge count");
    if (edges == 0) {
      if (r.get_count("node count") != 0) r.corrupt("holds nodes of a face without a moving side.");
      continue;
    }
    if (side == nullptr || edges != side->no_edges)
      r.corrupt("holds " + std::to_string(edges) + " edges for face " + std::to_string(f + 1) +
                ", whose moving side has " + std::to_string(side != nullptr ? side->no_edges : 0) +
                ".");
    x.present = true;
    x.link_count = r.get_count("link count");
    for (int32_t k = 0; k < edges; ++k) r.list(&x.links, &x.starts);
    const int32_t nodes = r.get_count("node count");
    if (nodes != 0 && (side->nodes == nullptr || nodes != side->no_nodes))
      r.corrupt("holds " + std::to_string(nodes) + " nodes for face " + std::to_string(f + 1) +
                ", whose moving side has " +
                std::to_string(side->nodes != nullptr ? side->no_nodes : 0) + ".");
    for (int32_t k = 0; k < nodes; ++k) r.list(&x.links, &x.starts);
    // A side with node entries whose record gives none: the nodes take no
    // links at this step.
    for (int32_t k = nodes; side->nodes != nullptr && k < side->no_nodes; ++k)
      x.starts.push_back(static_cast<uint32_t>(x.links.size()));
    if (static_cast<size_t>(x.link_count) != x.links.size())
      r.corrupt("announces " + std::to_string(x.link_count) + " links for face " +
                std::to_string(f + 1) + " and holds " + std::to_string(x.links.size()) + ".");
  }
  // keep alone is not enough: outside a transient analysis only one set is taken in.
  const bool keep_two = analysis_type.analysis_transient != 0 && keep != 0;
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_FACE& face = table->faces[f];
    const _READ_SIDE_LINKS& x = read[static_cast<size_t>(f)];
    if (!x.present) {
      free_sliding_side(face.sides[1]);
      face.sides[1] = nullptr;
      continue;
    }
    take_record(face.sides[1], x, keep_two);
  }
}

// Makes the newest set current through the headers alone. The buffers stay in place and
// second_links keeps its value, so links and second_links name the same set afterwards. An entry
// whose second_links is null ends up with no links.
void take_newest_sliding_links(_SLIDING_FACES* table) {
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_SIDE* side = table->faces[f].sides[1];
    if (side == nullptr || side->link_lists == nullptr) continue;
    for (int32_t e = 0; e < side->no_edges + side->no_nodes; ++e) {
      _UNKNOWN_LIST& h = side->link_lists[e];
      h.previous_links = h.links;
      h.previous_count = h.count;
      h.links = h.second_links;
      h.count = h.second_count;
    }
  }
}

// The record holds no total size, so its end is found by reading through each list, with the same
// checks on the entries. The number of records comes from sliding_faces, whose face count must
// equal the one at writing.
void skip_sliding_links(_BLOCKED_FILE* file) {
  const _LINK_READER r{file};
  for (int32_t f = 0; f < sliding_faces.no_faces; ++f) {
    const int32_t edges = r.get_count("edge count");
    if (edges > 0) {
      r.get_count("link count");
      for (int32_t k = 0; k < edges; ++k) r.list(nullptr, nullptr);
    }
    const int32_t nodes = r.get_count("node count");
    for (int32_t k = 0; k < nodes; ++k) r.list(nullptr, nullptr);
  }
}

// Serves the global table and asks for the earlier sets to be kept, which takes effect only in a
// transient analysis.
void read_sliding_links(_BLOCKED_FILE* file) { read_sliding_links(&sliding_faces, file, 1); }

// Moves a copy of the point and subtracts the original, so p stays unchanged and a null motion
// gives a displacement of zero.
void node_motion_displacement(const MY_POINT& p, MY_POINT* d, const _MOTION* motion) {
  double q[3] = {p.x, p.y, p.z};
  if (motion != nullptr) move_point(q, motion);
  *d = {q[0] - p.x, q[1] - p.y, q[2] - p.z};
}

// Negates the forward displacement at the node's position, which for a rotation differs from
// turning back. A quarter turn about the origin takes (1, 0) to (0, 1), so the result is (1, -1),
// while the inverse turn would displace the point by (-1, -1).
void node_motion_displacement_reversed(const _NODE* node, MY_POINT* d, const _MOTION* motion) {
  node_motion_displacement(node->position, d, motion);
  *d = {-d->x, -d->y, -d->z};
}

// Returns the first matching face counted from 1, which leaves 0 to mean none. The nodes must all
// lie on cross points of the same face. With count 0 no node can fail the test, so the first face
// matches.
int32_t nodes_on_sliding_face(const _SLIDING_FACES* table, _NODE* const* nodes, int32_t count) {
  for (int32_t f = 0; f < table->no_faces; ++f) {
    const _SLIDING_FACE* face = &table->faces[f];
    if (face->cross_points == nullptr && count > 0) continue;
    bool all = true;
    for (int32_t i = 0; i < count && all; ++i)
      all = cross_point_index(nodes[i]->position, face) >= 0;
    if (all) return f + 1;
  }
  return 0;
}
