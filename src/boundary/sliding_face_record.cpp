// Writing and reading the sliding-face record of the mesh work files.
#include "boundary/sliding_face_record.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/blocked_io.h"
#include "io/files.h"
#include "io/potential_gauge.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_data_file.h"
#include "mesh/meshed_model.h"

namespace {

// Saves a sliding-face table to a binary work file and restores it into a table whose faces the
// input has already made. Writing streams each face and releases its cross points and sides
// straight afterwards. Reading first collects the whole record in _READ_FACE objects, with
// _RECORD_READER ending the job on a bad value, and only then changes the table and the mesh.
// Whether node parts are present is not stored: both directions ask node_condition, so the
// potential setting, the analysis variant and has_node_entries must be the same when reading as
// when writing, or the reader loses its place.
bool node_condition(const _SLIDING_FACE& face) {
  return potential_without_phi == 0 &&
         (face.has_node_entries != 0 || analysis_type.analysis_variant != 0);
}

void put_int(_BLOCKED_FILE* file, int32_t v) { blocked_fwrite(&v, 4, 1, file); }
void put_double(_BLOCKED_FILE* file, double v) { blocked_fwrite(&v, 8, 1, file); }

// The face number an edge or node carries for the table's kind.
int32_t& edge_face_number(_EDGE* e, bool nonconformal) {
  // A reference is returned so that the writer reads and make_side assigns through the same choice
  // of field; the two table kinds keep their numbers apart on one edge.
  return nonconformal ? e->nonconformal_face : e->slide;
}
int32_t& node_face_number(_NODE* n, bool nonconformal) {
  return nonconformal ? n->nonconformal_face : n->sliding_face;
}

void write_edge_part(_BLOCKED_FILE* file, _SLIDING_SIDE* side, bool nonconformal) {
  // A missing side is written as count 0, and the reader turns that back into a null side.
  const int32_t count = side != nullptr ? side->no_edges : 0;
  put_int(file, count);
  if (count == 0) return;
  put_int(file, static_cast<int32_t>(side->model->mesh_index));
  for (int32_t i = 0; i < count; ++i) {
    const _SLIDING_EDGE_ENTRY& e = side->edges[i];
    put_int(file, e.edge->number);
    put_int(file, edge_face_number(e.edge, nonconformal));
    put_int(file, e.start_index);
    put_int(file, e.end_index);
    put_double(file, e.start_s);
    put_double(file, e.end_s);
  }
}

void write_node_part(_BLOCKED_FILE* file, _SLIDING_SIDE* side, bool nonconformal) {
  // Node entries are optional even on a side that has edges, so the array is tested as well as the
  // side.
  const int32_t count = side != nullptr && side->nodes != nullptr ? side->no_nodes : 0;
  put_int(file, count);
  if (count == 0) return;
  put_int(file, static_cast<int32_t>(side->model->mesh_index));
  for (int32_t i = 0; i < count; ++i) {
    const _SLIDING_NODE_ENTRY& n = side->nodes[i];
    // The pointer difference is the node's place in its model's array. The check matters because
    // the reader uses this number as an index into the same array.
    const ptrdiff_t position = n.node - side->model->nodes;
    QVX_CHECK(position >= 0 && position < side->model->no_nodes);
    put_int(file, static_cast<int32_t>(position));
    put_int(file, node_face_number(n.node, nonconformal));
    put_int(file, n.index);
    put_double(file, n.s);
  }
}

// ---- reading ----

struct _RECORD_READER {
  _BLOCKED_FILE* file;
  [[noreturn]] void corrupt(const std::string& what) const {
    fail_runtime_error(std::string("file ") + file->name + " holds a sliding-face record that " +
                       what + "\n");
  }
  // Called before an array is sized from a stored count, so that a damaged count ends the job here
  // and does not first request a huge allocation.
  void need(int64_t bytes) const {
    if (bytes > blocked_bytes_left(file)) corrupt("ends before its last face.");
  }
  int32_t get_int() const {
    int32_t v = 0;
    // The result is compared with the number of bytes, not of items, so a partly read value is
    // refused too.
    if (blocked_fread(&v, 4, 1, file) != 4) corrupt("ends before its last face.");
    return v;
  }
  // Both limits are allowed values.
  int32_t get_int_in(int32_t low, int32_t high, const char* what) const {
    const int32_t v = get_int();
    if (v < low || v > high)
      corrupt("holds " + std::string(what) + " " + std::to_string(v) + " outside " +
              std::to_string(low) + ".." + std::to_string(high) + ".");
    return v;
  }
  double get_double(const char* what) const {
    double v = 0;
    if (blocked_fread(&v, 8, 1, file) != 8) corrupt("ends before its last face.");
    // NaN and infinities are refused here, since no later step tests the coordinates again.
    if (!std::isfinite(v)) corrupt("holds " + std::string(what) + " that is not a finite number.");
    return v;
  }
};

struct _READ_EDGE {
  _EDGE* edge;
  int32_t face_number;
  _SLIDING_EDGE_ENTRY entry;
};
struct _READ_NODE {
  _NODE* node;
  int32_t face_number;
  _SLIDING_NODE_ENTRY entry;
};
// Holds one side while the record is still being checked. The edge and node pointers refer to the
// mesh, but nothing is written through them before make_side.
struct _READ_SIDE {
  _MESHED_MODEL* model = nullptr;
  std::vector<_READ_EDGE> edges;
  std::vector<_READ_NODE> nodes;
};
struct _READ_FACE {
  int32_t n, ndiv, first_row, last_row, first_axis, last_axis, axis, unknowns;
  double period, pitch;
  std::vector<_FACE_POINT> cross_points;
  _READ_SIDE sides[2];
};

_MESHED_MODEL* model_at(const _RECORD_READER& r, const std::vector<_MESHED_MODEL*>& models) {
  // With no models the upper limit is -1, so any index is refused. Indices that the chain skips
  // are null in the list and are caught below.
  const int32_t index = r.get_int_in(0, static_cast<int32_t>(models.size()) - 1, "a mesh index");
  _MESHED_MODEL* model = models[static_cast<size_t>(index)];
  if (model == nullptr)
    r.corrupt("names mesh index " + std::to_string(index) + ", which this job does not have.");
  return model;
}

void read_edge_part(const _RECORD_READER& r, const std::vector<_MESHED_MODEL*>& models,
                    int32_t no_faces, int32_t n, _READ_SIDE* side) {
  const int32_t count = r.get_int_in(0, INT32_MAX, "an edge count");
  if (count == 0) return;
  // An entry takes 32 bytes, four int32 and two float64, after the 4 bytes of the mesh index: 10
  // edges need 324. The 64-bit product cannot overflow for any int32 count.
  r.need(4 + 32 * static_cast<int64_t>(count));
  side->model = model_at(r, models);
  if (count > side->model->no_edges) r.corrupt("holds more edges than its meshed model.");
  side->edges.resize(static_cast<size_t>(count));
  for (_READ_EDGE& e : side->edges) {
    const int32_t number = r.get_int_in(1, side->model->no_edges, "an edge number");
    // Edge numbers are 1-based, whereas node positions are stored 0-based and index the array
    // directly.
    e.edge = &side->model->edges[number - 1];
    e.face_number = r.get_int_in(0, no_faces, "a face number");
    e.entry.edge = e.edge;
    // Both ends of an edge must name one of the n + 1 cross points; the -1 that a node entry may
    // carry is not accepted here.
    e.entry.start_index = r.get_int_in(0, n, "a cross index");
    e.entry.end_index = r.get_int_in(0, n, "a cross index");
    e.entry.start_s = r.get_double("a moving coordinate");
    e.entry.end_s = r.get_double("a moving coordinate");
  }
}

void read_node_part(const _RECORD_READER& r, const std::vector<_MESHED_MODEL*>& models,
                    int32_t no_faces, int32_t n, _READ_SIDE* side) {
  const int32_t count = r.get_int_in(0, INT32_MAX, "a node count");
  if (count == 0) return;
  // An entry takes 20 bytes, three int32 and one float64, so 10 nodes need 204 with the mesh
  // index.
  r.need(4 + 20 * static_cast<int64_t>(count));
  _MESHED_MODEL* model = model_at(r, models);
  if (side->model != nullptr && side->model != model)
    r.corrupt("gives the nodes of a side to another meshed model than its edges.");
  // make_side builds no record for a side without edges, so nodes stored for one would have no
  // owner. This also relies on the edge part being read first, as that sets side->model.
  if (side->model == nullptr) r.corrupt("holds the nodes of a side without edges.");
  if (count > model->no_nodes) r.corrupt("holds more nodes than its meshed model.");
  side->nodes.resize(static_cast<size_t>(count));
  for (_READ_NODE& e : side->nodes) {
    const int32_t position = r.get_int_in(0, model->no_nodes - 1, "a node position");
    e.node = &model->nodes[position];
    e.face_number = r.get_int_in(0, no_faces, "a face number");
    e.entry.node = e.node;
    e.entry.index = r.get_int_in(-1, n, "a cross index");
    e.entry.s = r.get_double("a moving coordinate");
  }
}

// Besides building the record, this writes the stored face numbers into the mesh, so it may run
// only after the whole record has passed its checks. Link arrays and their counts stay zero; the
// record does not carry them.
_SLIDING_SIDE* make_side(const _READ_SIDE& read, bool nonconformal) {
  if (read.edges.empty()) return nullptr;
  _SLIDING_SIDE* side = QVX_CALLOC(_SLIDING_SIDE, 1);
  side->model = read.model;
  side->no_edges = static_cast<int32_t>(read.edges.size());
  side->edges = QVX_CALLOC(_SLIDING_EDGE_ENTRY, read.edges.size());
  for (size_t i = 0; i < read.edges.size(); ++i) {
    side->edges[i] = read.edges[i].entry;
    edge_face_number(read.edges[i].edge, nonconformal) = read.edges[i].face_number;
  }
  if (!read.nodes.empty()) {
    side->no_nodes = static_cast<int32_t>(read.nodes.size());
    side->nodes = QVX_CALLOC(_SLIDING_NODE_ENTRY, read.nodes.size());
    for (size_t i = 0; i < read.nodes.size(); ++i) {
      side->nodes[i] = read.nodes[i].entry;
      node_face_number(read.nodes[i].node, nonconformal) = read.nodes[i].face_number;
    }
  }
  return side;
}

std::vector<_MESHED_MODEL*> models_by_index(_MESHED_MODEL* models) {
  std::vector<_MESHED_MODEL*> list;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) {
    // The chain need not be in index order: the list grows as needed and gaps stay null. If two
    // models share an index, the later one in the chain is kept.
    const size_t i = m->mesh_index;
    if (list.size() <= i) list.resize(i + 1, nullptr);
    list[i] = m;
  }
  return list;
}

}  // namespace

void write_sliding_faces(_BLOCKED_FILE* file, _MESHED_MODEL*, _SLIDING_FACES* table) {
  const bool nc = table->nonconformal_table != 0;
  put_int(file, table->no_faces);
  for (int32_t f = 0; f < table->no_faces; ++f) {
    _SLIDING_FACE& face = table->faces[f];
    const int32_t n = face.no_sliding_edges;
    put_int(file, n);
    put_int(file, face.slide_ndiv);
    put_int(file, face.first_row_active);
    put_int(file, face.last_row_active);
    put_int(file, face.first_on_axis);
    put_int(file, face.last_on_axis);
    put_double(file, face.period);
    put_int(file, face.period_axis);
    put_double(file, face.pitch);
    put_int(file, face.no_interface_unknowns);
    // The points are released further down, so a table cannot be written a second time until its
    // faces have been given cross points again.
    QVX_CHECK(face.cross_points != nullptr);
    // A polyline of n segments has n + 1 points, hence the inclusive limit.
    for (int32_t i = 0; i <= n; ++i) {
      put_double(file, face.cross_points[i].u);
      put_double(file, face.cross_points[i].s);
      put_double(file, face.cross_points[i].v);
    }
    free_and_null(&face.cross_points);
    write_edge_part(file, face.sides[0], nc);
    write_edge_part(file, face.sides[1], nc);
    if (node_condition(face)) {
      write_node_part(file, face.sides[0], nc);
      write_node_part(file, face.sides[1], nc);
    }
    // The loop variable refers to the pointer in the face itself, so setting it to null leaves no
    // pointer to the released side in the table.
    for (_SLIDING_SIDE*& side : face.sides) {
      free_sliding_side(side);
      side = nullptr;
    }
  }
}

void read_sliding_faces(_BLOCKED_FILE* file, _MESHED_MODEL* models, _SLIDING_FACES* table) {
  const _RECORD_READER r{file};
  const std::vector<_MESHED_MODEL*> by_index = models_by_index(models);
  const int32_t count = r.get_int();
  // The table is not resized to fit the record; a different count means that the file belongs to
  // another input.
  if (count != table->no_faces)
    r.corrupt("holds " + std::to_string(count) + " faces; the input gives " +
              std::to_string(table->no_faces) + ".");
  std::vector<_READ_FACE> read(static_cast<size_t>(count));
  for (int32_t f = 0; f < count; ++f) {
    const _SLIDING_FACE& face = table->faces[f];
    _READ_FACE& x = read[static_cast<size_t>(f)];
    // The upper limit keeps n + 1 within int32_t, which the writer's loop over the cross points
    // depends on.
    x.n = r.get_int_in(1, INT32_MAX - 1, "a cross segment count");
    x.ndiv = r.get_int_in(1, INT32_MAX, "a division count");
    // The division count is compared only for faces without a moving-direction material; for the
    // others the stored count is taken over as it is.
    if (face.moving_direction_mat_id == 0 && x.ndiv != face.slide_ndiv)
      r.corrupt("holds SLIDE_NDIV " + std::to_string(x.ndiv) + " for face " +
                std::to_string(f + 1) + "; the input gives " + std::to_string(face.slide_ndiv) +
                ".");
    x.first_row = r.get_int_in(0, 1, "a row flag");
    x.last_row = r.get_int_in(0, 1, "a row flag");
    x.first_axis = r.get_int_in(0, 1, "an axis flag");
    x.last_axis = r.get_int_in(0, 1, "an axis flag");
    x.period = r.get_double("a period");
    x.axis = r.get_int_in(0, 2, "a period axis");
    x.pitch = r.get_double("a pitch");
    x.unknowns = r.get_int_in(0, INT32_MAX, "an interface unknown count");
    // A point takes 24 bytes, so n = 5 needs 6 * 24 = 144.
    r.need(24 * (static_cast<int64_t>(x.n) + 1));
    x.cross_points.resize(static_cast<size_t>(x.n) + 1);
    for (_FACE_POINT& p : x.cross_points) {
      p.u = r.get_double("a cross point");
      p.s = r.get_double("a cross point");
      p.v = r.get_double("a cross point");
    }
    read_edge_part(r, by_index, count, x.n, &x.sides[0]);
    read_edge_part(r, by_index, count, x.n, &x.sides[1]);
    if (node_condition(face)) {
      read_node_part(r, by_index, count, x.n, &x.sides[0]);
      read_node_part(r, by_index, count, x.n, &x.sides[1]);
    }
  }
  // From here on nothing more is read from the file, so a bad record cannot leave the table half
  // replaced.
  for (int32_t f = 0; f < count; ++f) {
    _SLIDING_FACE& face = table->faces[f];
    const _READ_FACE& x = read[static_cast<size_t>(f)];
    face.no_sliding_edges = x.n;
    face.slide_ndiv = x.ndiv;
    face.first_row_active = x.first_row;
    face.last_row_active = x.last_row;
    face.first_on_axis = x.first_axis;
    face.last_on_axis = x.last_axis;
    face.period = x.period;
    face.period_axis = x.axis;
    face.pitch = x.pitch;
    face.no_interface_unknowns = x.unknowns;
    std::free(face.cross_points);
    face.cross_points = QVX_CALLOC(_FACE_POINT, x.cross_points.size());
    for (size_t i = 0; i < x.cross_points.size(); ++i) face.cross_points[i] = x.cross_points[i];
    for (int32_t k = 0; k < 2; ++k) {
      // The old side goes first, since the assignment below overwrites the only pointer the face
      // has to it; a null side is accepted.
      free_sliding_side(face.sides[k]);
      face.sides[k] = make_side(x.sides[k], table->nonconformal_table != 0);
    }
  }
}

void write_sliding_faces(_BLOCKED_FILE* file) {
  write_sliding_faces(file, meshed_models, &sliding_faces);
}

void read_sliding_faces(_BLOCKED_FILE* file, _MESHED_MODEL* models) {
  read_sliding_faces(file, models, &sliding_faces);
}

void write_nonconformal_faces(_BLOCKED_FILE* file) {
  // The reader tests the same setting, so quad_tri must have the same value in both steps for the
  // record to be looked for exactly when it was written.
  if (quad_tri == 2) write_sliding_faces(file, meshed_models, &nonconformal_faces);
}

void read_nonconformal_faces(_BLOCKED_FILE* file, _MESHED_MODEL* models) {
  if (quad_tri == 2) read_sliding_faces(file, models, &nonconformal_faces);
}
