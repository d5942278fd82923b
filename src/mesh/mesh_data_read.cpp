// Reading the binary mesh file "mesh_data" into contiguous tables that span
// all meshed models.
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "mesh/mesh_data_file.h"
#include "io/shape_function_order.h"
#include "mesh/quad_tri_joints.h"
#include "mesh/mesh_data_io.h"
#include "mesh/mesh_data_sections.h"

namespace {

// The far-boundary surfaces after reading; the chain points into it.
_S_ELEMENT* global_s_element_table = nullptr;

// Indexes of the 21 ints that open each model's part of the file, in stored order. The first six
// are offsets and number limits and may have either sign; from H_MATERIALS on each item is a
// count, and input_mesh_file refuses negative ones by looping from there, so the order here is
// part of the format.
enum MODEL_HEADER_ITEM {
  H_NODE_OFFSET,
  H_ELEMENT_OFFSET,
  H_MIN_NODE,
  H_MAX_NODE,
  H_MIN_ELEMENT,
  H_MAX_ELEMENT,
  H_MATERIALS,
  H_NODES,
  H_EDGES,
  H_V_ELEMENTS,
  H_S_ELEMENTS,
  H_INPUT_S_ELEMENTS,
  H_IMPEDANCE,
  H_THIN_CONDUCTORS,
  H_SHELL_COILS,
  H_S_REGIONS,
  H_EXTRA_NODES,
  H_NODE_REFS,
  H_EDGE_REFS,
  H_RELATED_LISTS,
  H_RELATED_ENTRIES,
  MODEL_HEADER_ITEMS
};

// What read_head returns of the six leading ints: magic and version are checked and dropped, these
// four follow them in this order.
struct _FILE_HEAD {
  int32_t flags;
  int32_t models;
  int32_t volume_materials;
  int32_t surface_materials;
};


// Lets seek_past work on a record in memory as it does on the stream. A negative n, or one past
// the record's end, returns -1 and leaves the reader where it was.
int skip_bytes(_RECORD_READER* r, int64_t n) {
  if (n < 0 || n > r->end - r->at) return -1;
  r->at += n;
  return 0;
}

// The type of r.file picks the failure: a _RECORD_READER throws _RECORD_FAULT for its team to
// report, a _VALUE_READER fails at once.
template <class R>
[[noreturn]] void store_overrun(const R& r) {
  mesh_file_corrupt(r.file, "holds more references than its model header announces.");
}

// Hands out the next n slots of a store sized beforehand, so the pointers given to earlier
// elements stay valid. With 10 slots left, a request for 8 leaves 2 and a second request for 8
// fails before anything moves.
template <class R>
_NODE** take_node_refs(R& r, int32_t n) {
  if (n > r.node_refs_left) store_overrun(r);
  _NODE** refs = r.node_refs;
  r.node_refs += n;
  r.node_refs_left -= n;
  return refs;
}

// Works like take_node_refs, on the store of edge references.
template <class R>
_EDGE** take_edge_refs(R& r, int32_t n) {
  if (n > r.edge_refs_left) store_overrun(r);
  _EDGE** refs = r.edge_refs;
  r.edge_refs += n;
  r.edge_refs_left -= n;
  return refs;
}

// Takes one list head and a run of count entries from two separate stores; both must have room
// before either is advanced.
template <class R>
_RELATED_LIST* take_related(R& r, int32_t count) {
  if (r.lists_left < 1 || count > r.entries_left) store_overrun(r);
  _RELATED_LIST* list = r.lists++;
  --r.lists_left;
  list->entries = r.entries;
  list->count = static_cast<uint32_t>(count);
  r.entries += count;
  r.entries_left -= count;
  return list;
}

// Translates a position in the file's full tables into one in the tables in memory. Without a map
// they are the same. A negative map value marks a record that was dropped, and a kept record that
// refers to one shows that the maps belong to another mesh. The position indexes the map, so
// callers check its range first.
template <class R>
int32_t mapped(const R& r, const int32_t* map, int32_t position) {
  if (map == nullptr) return position;
  if (map[position] < 0) mesh_file_corrupt(r.file, "does not hold the mesh this run compacted.");
  return map[position];
}

// Node positions are stored from 0. The bound is the file's own node count, also in a compact
// read, because the map is applied after the check. A model without nodes gives the range 0 .. -1,
// which refuses every value.
template <class R>
_NODE* node_at(R& r) {
  return &r.nodes[mapped(r, r.node_map, get_int_in(r.file, 0, r.no_nodes - 1, "a node position"))];
}

// Edge numbers are stored from 1, so number 1 becomes position 0 before the map is applied.
template <class R>
_EDGE* edge_numbered(R& r) {
  return &r.edges[mapped(r, r.edge_map, get_int_in(r.file, 1, r.no_edges, "an edge number") - 1)];
}

// Goes through the skip_bytes overload of the reader at hand and turns its -1 into the
// corrupt-file failure, so callers need not test a result.
template <class IN>
void seek_past(IN* file, int64_t bytes) {
  if (skip_bytes(file, bytes) != 0) mesh_file_corrupt(file, "cannot be positioned.");
}

// A partner list read past: its count and 8 bytes per entry.
template <class IN>
void skip_related_list(IN* file, int32_t high) {
  // An entry is two ints, the partner and its code. The count is widened first so that the product
  // cannot overflow 32 bits.
  seek_past(file, 8 * static_cast<int64_t>(get_int_in(file, 0, high, "a partner count")));
}

// Takes one int in either case, so a cleared flag occupies the same space in the file; every
// nonzero value counts as set.
template <class IN>
uint32_t flag_if(IN* file, uint32_t mask) { return get_int(file) != 0 ? mask : 0u; }

// The range check keeps a code inside its own bits: a limit of 3 fits two bits, while an unchecked
// 4 would set the flag next to them.
template <class IN>
uint32_t shifted(IN* file, int32_t high, uint32_t shift, const char* what) {
  return static_cast<uint32_t>(get_int_in(file, 0, high, what)) << shift;
}

// The order of the reads is the file format, and skip_node_record counts the same bytes, so the
// two must change together. Flags are merged with |=, which relies on the record starting out
// zeroed.
template <class IN>
void read_node(_MODEL_READ_FROM<IN>& r, _NODE& node) {
  IN* file = r.file;
  node.number = get_int(file);
  node.position.x = get_double(file);
  node.position.y = get_double(file);
  node.position.z = get_double(file);
  // These two ints are in the file only when its head carries MESH_DATA_NODE_MATERIAL_BITS;
  // reading them otherwise would shift every later field by 8 bytes.
  if (r.material_bits) {
    node.material_flags |= flag_if(file, NODE_DIELECTRIC);
    node.surface_flags |= flag_if(file, NODE_CONDUCTOR_SURFACE);
  }
  node.material_flags |= flag_if(file, NODE_CND);
  node.Bn0 = get_int_in(file, 0, 2, "a Bn0 code");
  node.Ht0 = get_int_in(file, 0, 2, "an Ht0 code");
  node.flags |= flag_if(file, NODE_BND);
  node.flags |= shifted(file, 3, NODE_INT_SHIFT, "an interface code");
  node.flags |= shifted(file, MAX_MESHED_MODELS - 1, NODE_MESH_INDEX_SHIFT, "a model index");
  node.sliding_face = get_int(file);
  // Flag bits 6 to 9 are stored as four separate ints, lowest bit first.
  for (uint32_t b = 6; b <= 9; ++b) node.flags |= flag_if(file, 1u << b);
  // Exactly one of these two lines reads the stored count. A compact read has no stores for
  // partner lists, so it passes over the list and leaves node.related unset.
  const int32_t count = r.compact ? 0 : get_int_in(file, 0, INT32_MAX, "a partner count");
  if (r.compact) skip_related_list(file, INT32_MAX / 8);
  if (count > 0) {
    node.related = take_related(r, count);
    for (int32_t k = 0; k < count; ++k) {
      _RELATED_ENTRY& entry = node.related->entries[k];
      // Partners are numbered from 1, unlike the positions node_at reads. Only the address is
      // taken, so the partner may come later in the table and still be unread.
      entry.partner = &r.nodes[get_int_in(file, 1, r.no_nodes, "a partner node") - 1];
      const int32_t code = get_int_in(file, -4, 4, "a partner code");
      // Zero has neither a sign nor a magnitude from 1 to 4, so the packing below could not
      // represent it.
      if (code == 0) mesh_file_corrupt(file, "holds a partner code 0.");
      // The low bits hold the magnitude less one and the sign bit marks a positive code: 3 becomes
      // 2 with RELATED_SIGN_BIT, -3 becomes plain 2.
      entry.code =
          static_cast<uint32_t>((code > 0 ? code : -code) - 1) | (code > 0 ? RELATED_SIGN_BIT : 0u);
    }
  }
  node.nonconformal_face = get_int(file);
}

// Fixed fields surround a partner list of at most three entries: ten ints before it and three
// after, the 40 and 12 bytes that skip_edge_record passes over.
template <class IN>
void read_edge(_MODEL_READ_FROM<IN>& r, _EDGE& edge) {
  IN* file = r.file;
  edge.number = get_int(file);
  edge.start = node_at(r);
  edge.end = node_at(r);
  edge.flags |= flag_if(file, EDGE_CND);
  edge.flags |= flag_if(file, EDGE_BN0);
  edge.flags |= flag_if(file, EDGE_HT0);
  edge.flags |= flag_if(file, EDGE_BND);
  edge.flags |= shifted(file, 3, EDGE_INT_SHIFT, "an interface code");
  edge.flags |= flag_if(file, EDGE_TOTAL);
  edge.flags |= flag_if(file, EDGE_TREE);
  // As for nodes, a compact read takes the count only inside skip_related_list, so it is consumed
  // once in either mode.
  const int32_t count = r.compact ? 0 : get_int_in(file, 0, 3, "an edge partner count");
  if (r.compact) skip_related_list(file, 3);
  if (count > 0) {
    edge.related = take_related(r, count);
    for (int32_t k = 0; k < count; ++k) {
      edge.related->entries[k].partner = edge_numbered(r);
      // Edge codes are kept as stored, 0 to 3, without the sign packing of node partners.
      edge.related->entries[k].code =
          static_cast<uint32_t>(get_int_in(file, 0, 3, "a periodic condition"));
    }
  }
  edge.flags |= flag_if(file, EDGE_NONCONFORMAL_INSIDE);
  edge.flags |= flag_if(file, EDGE_FORWARD);
  edge.slide = get_int(file);
}

// The node and edge counts are not stored but follow from the type, which must therefore be read
// and resolved before the references. A null center means the caller keeps no centers.
template <class IN>
void read_v_element(_MODEL_READ_FROM<IN>& r, _V_ELEMENT& element, MY_POINT* center) {
  IN* file = r.file;
  element.number = get_int(file);
  element.type = find_volume_type(get_int_in(file, 0, v_element_type_count - 1, "a volume type"));
  // An index within the range can still have no type behind it, and the counts below are read
  // through this pointer.
  if (element.type == nullptr) mesh_file_corrupt(file, "names a volume type that is not defined.");
  element.nodes = take_node_refs(r, element.type->node_count);
  for (int32_t k = 0; k < element.type->node_count; ++k) element.nodes[k] = node_at(r);
  // The edge list is optional: with a flag of 0 neither the edge numbers nor the two direction
  // words follow, and the element takes no slots from the edge store.
  if (get_int_in(file, 0, 1, "an edge-list flag") == 1) {
    element.edges = take_edge_refs(r, element.type->edge_count);
    for (int32_t k = 0; k < element.type->edge_count; ++k) element.edges[k] = edge_numbered(r);
    element.edge_directions[0] = static_cast<uint32_t>(get_int(file));
    element.edge_directions[1] = static_cast<uint32_t>(get_int(file));
  }
  // The index is checked against the file's count of volume materials, which read_head has found
  // equal to that of the input.
  element.material =
      mesh_file_materials.volume_at(get_int_in(file, 0, r.volume_materials - 1, "a material"));
  element.flags |= shifted(file, 3, V_ELEMENT_RGN_SHIFT, "a region code");
  element.flags |= shifted(file, 3, V_ELEMENT_INT_SHIFT, "an interface code");
  element.volume = get_double(file);
  // The three coordinates are in the file whether wanted or not; without a center slot they land
  // in this local so that the reader still moves past them.
  MY_POINT past;
  MY_POINT* c = center != nullptr ? center : &past;
  c->x = get_double(file);
  c->y = get_double(file);
  c->z = get_double(file);
  element.center = center;
  element.flags |= flag_if(file, V_ELEMENT_SLIDE);
  element.flags |= shifted(file, 3, V_ELEMENT_DESIGN_SHIFT, "a design flag");
  element.flags |=
      shifted(file, MAX_MESHED_MODELS - 1, V_ELEMENT_MESH_INDEX_SHIFT, "a model index");
}

// Tells for which kinds the stored int is an index into the surface materials; for the others it
// is a code kept as it is.
bool surface_material_is_record(int32_t kind) {
  return kind == S_KIND_IMPEDANCE || kind == S_KIND_GAP || kind == S_KIND_THIN_CONDUCTOR ||
         kind == S_KIND_SHELL_COIL;
}

// Kind-4 surfaces take their node and edge references from the counts of
// their gap region; they are read into the same stores.
void read_s_element(_MODEL_READ& r, _S_ELEMENT& element) {
  _VALUE_READER* file = r.file;
  element.number = get_int(file);
  element.kind = get_int(file);
  // The kind, read just before, decides how the next int is understood. Only the index form has a
  // range to check.
  if (surface_material_is_record(element.kind))
    element.material.property = mesh_file_materials.surface_at(
        get_int_in(file, 0, r.surface_materials - 1, "a surface material"));
  else
    element.material.code = get_int(file);
  element.type = find_surface_type(get_int_in(file, 0, s_element_type_count - 1, "a surface type"));
  if (element.type == nullptr) mesh_file_corrupt(file, "names a surface type that is not defined.");
  element.nodes = take_node_refs(r, element.type->node_count);
  for (int32_t k = 0; k < element.type->node_count; ++k) element.nodes[k] = node_at(r);
  // A surface has one direction word after its edges where a volume element has two.
  if (get_int_in(file, 0, 1, "an edge-list flag") == 1) {
    element.edges = take_edge_refs(r, element.type->edge_count);
    for (int32_t k = 0; k < element.type->edge_count; ++k) element.edges[k] = edge_numbered(r);
    element.edge_directions = static_cast<uint32_t>(get_int(file));
  }
}

// Reads one side of a gap: face index, rotation, node count and nodes. The shifts place the two
// codes in the word shared by both sides. region.surface must be set already, since its type gives
// the number of nodes.
_NODE** read_region_side(_MODEL_READ& r, const _S_REGION& region, uint32_t* faces,
                         uint32_t face_shift, uint32_t rotation_shift) {
  _VALUE_READER* file = r.file;
  *faces |= static_cast<uint32_t>(get_int_in(file, 0, 7, "a face index")) << face_shift;
  *faces |= static_cast<uint32_t>(get_int_in(file, 0, 3, "a face rotation")) << rotation_shift;
  const int32_t count = region.surface->type->node_count;
  // The range holds a single value, so this only demands that the stored count equals that of the
  // surface type; the result is not needed.
  get_int_in(file, count, count, "a face node count");
  _NODE** side = take_node_refs(r, count);
  for (int32_t k = 0; k < count; ++k) side[k] = node_at(r);
  return side;
}

// Resolves the surface first, then both elements, then the sides. The input surfaces must have
// been read before, because their types size the node lists.
void read_region(_MODEL_READ& r, _S_REGION& region) {
  _VALUE_READER* file = r.file;
  region.surface =
      &r.input_s_elements[get_int_in(file, 0, r.no_input_s_elements - 1, "a gap surface")];
  // A stored -1 means that the gap has no element on that side; no face data follows for it and
  // its node list stays null.
  const int32_t a = get_int_in(file, -1, r.no_v_elements - 1, "a gap element");
  const int32_t b = get_int_in(file, -1, r.no_v_elements - 1, "a gap element");
  region.element_a = a >= 0 ? &r.v_elements[a] : nullptr;
  region.element_b = b >= 0 ? &r.v_elements[b] : nullptr;
  uint32_t faces = 0;
  // Side a uses bits 2-4 for the face and 8-9 for the rotation, side b bits 5-7 and 10-11, so they
  // never overlap. Face 3 with rotation 1 on side a gives 12 + 256 = 268.
  if (region.element_a != nullptr) region.nodes_a = read_region_side(r, region, &faces, 2, 8);
  if (region.element_b != nullptr) region.nodes_b = read_region_side(r, region, &faces, 5, 10);
  region.faces = faces;
  // Both faces of a gap carry the gap mark alike.
  if (region.nodes_a == nullptr || region.nodes_b == nullptr) return;
  // Nodes at the same place k in both lists face each other; a mark on either one is copied to
  // both.
  for (int32_t k = 0; k < region.surface->type->node_count; ++k) {
    if (((region.nodes_a[k]->flags | region.nodes_b[k]->flags) & NODE_GAP) == 0) continue;
    region.nodes_a[k]->flags |= NODE_GAP;
    region.nodes_b[k]->flags |= NODE_GAP;
  }
}

// Compares the file with this run before any table is sized, from the most basic mismatch to the
// most specific, so that the message names the real cause.
_FILE_HEAD read_head(_VALUE_READER* file, const _MESHED_MODEL* models) {
  int32_t head[6] = {0, 0, 0, 0, 0, 0};
  // take_bytes rather than get_bytes, so that a file shorter than 8 bytes is reported as foreign
  // and not as one that ends too early.
  if (take_bytes(file, head, 8) != 8 || head[0] != MESH_DATA_MAGIC)
    mesh_file_corrupt(file, "is not a mesh file of this program.");
  if (head[1] != MESH_DATA_VERSION)
    mesh_file_corrupt(file, "was written by another version (" + std::to_string(head[1]) + ").");
  // The other four ints are read only after the version matches, as another version may lay them
  // out differently.
  get_bytes(file, head + 2, 16);
  _FILE_HEAD h = {head[2], head[3], head[4], head[5]};
  int32_t model_count = 0;
  // The models are counted along the chain; the file's parts are later handed out along the same
  // chain, one to each model.
  for (const _MESHED_MODEL* m = models; m != nullptr; m = m->next) ++model_count;
  if (h.models != model_count)
    mesh_file_corrupt(file, "was written for " + std::to_string(h.models) +
                                " meshed models; this run has " + std::to_string(model_count) +
                                ".");
  const int32_t volume = mesh_file_materials.volume_count();
  const int32_t surface = mesh_file_materials.surface_count();
  if (h.volume_materials != volume || h.surface_materials != surface)
    mesh_file_corrupt(file, "was written for " + std::to_string(h.volume_materials) +
                                " volume and " + std::to_string(h.surface_materials) +
                                " surface materials; the input defines " + std::to_string(volume) +
                                " and " + std::to_string(surface) + ".");
  // The sections behind the models are read according to this run's settings, so a file with other
  // settings would be misread there.
  const bool sliding = (h.flags & MESH_DATA_SLIDING_FACES) != 0;
  if (sliding != (analysis_type.motion_sliding != 0))
    mesh_file_corrupt(file, sliding ? "holds sliding faces; this run has no sliding mesh."
                                    : "holds no sliding faces; this run has a sliding mesh.");
  const bool joints = (h.flags & MESH_DATA_QUAD_TRI_JOINTS) != 0;
  if (joints != (quad_tri != 0))
    mesh_file_corrupt(file, joints ? "holds quadrilateral/triangle joints; this run has QUAD_TRI 0."
                                   : "holds no quadrilateral/triangle joints; this run has QUAD_TRI "
                                     "set.");
  const bool faces = (h.flags & MESH_DATA_NONCONFORMAL_FACES) != 0;
  // QUAD_TRI 2 needs both the joints and the faces, 1 the joints alone, 0 neither.
  if (faces != (quad_tri == 2))
    mesh_file_corrupt(file, faces ? "holds nonconformal faces; this run has no QUAD_TRI 2."
                                  : "holds no nonconformal faces; this run has QUAD_TRI 2.");
  return h;
}

// A slice of count records of a table whose cursor is advanced; a slice
// beyond the table's total is refused.
void advance(_VALUE_READER* file, int32_t total, int32_t* cursor, int32_t count) {
  // Comparing with what is left avoids the overflow that adding count to the cursor could cause.
  // With a total of 100 and the cursor at 90, a count of 20 is refused. Negative counts must be
  // ruled out before the call.
  if (count > total - *cursor)
    mesh_file_corrupt(file, "holds more records than its totals announce.");
  *cursor += count;
}

// A null table yields a null slice, but the cursor moves all the same, so the final comparison
// with the totals still counts it.
template <class T>
T* slice(_VALUE_READER* file, T* table, int32_t total, int32_t* cursor, int32_t count) {
  const int32_t first = *cursor;
  advance(file, total, cursor, count);
  return table == nullptr ? nullptr : table + first;
}

}  // namespace

// Reads the whole file for a chain of models: head, totals, one part per model, then the sliding
// faces, joints and nonconformal faces. Each kind of record has one table across all models, and
// each model gets a consecutive slice of it.
void input_mesh_file(_MESHED_MODEL* models) {
  open_file(mesh_data_file, "r");
  _VALUE_READER reader(mesh_data_file);
  _VALUE_READER* file = &reader;
  // The table pointers of model 0 are overwritten below without being freed, so they must be empty
  // on entry.
  QVX_CHECK(models->nodes == nullptr && models->v_elements == nullptr);
  const _FILE_HEAD head = read_head(file, models);
  // In stored order: nodes, edges, volume elements, generated surfaces, input surfaces, impedance
  // elements, thin conductors, gap regions. The cursors below use the same indexes.
  int32_t totals[8];
  for (int32_t& t : totals) t = get_int_in(file, 0, INT32_MAX, "a total");
  // Every record takes at least one stored int: a total the rest of the file
  // cannot hold is corrupt, and never sizes a table.
  int64_t records = 0;
  // Summed in 64 bits, since two totals near INT32_MAX would already overflow an int32.
  for (int32_t t : totals) records += t;
  if (records > bytes_left(file) / 4) mesh_file_corrupt(file, "holds totals larger than the file.");
  // Model 0 owns each table as soon as it exists, so a failure below (a
  // later allocation included) frees every one made before it.
  _NODE* node_table = models->nodes = QVX_CALLOC(_NODE, totals[0]);
  _EDGE* edge_table = models->edges = QVX_CALLOC(_EDGE, totals[1]);
  _V_ELEMENT* v_table = models->v_elements = QVX_CALLOC(_V_ELEMENT, totals[2]);
  _S_ELEMENT* s_table = models->s_elements = QVX_CALLOC(_S_ELEMENT, totals[3]);
  _S_ELEMENT* input_table = models->input_s_elements = QVX_CALLOC(_S_ELEMENT, totals[4]);
  _S_REGION* region_table = models->s_regions = QVX_CALLOC(_S_REGION, totals[7]);
  set_global_mesh_view(models);
  int32_t cursor[8] = {0, 0, 0, 0, 0, 0, 0, 0};

  // Slices follow the chain: with models of 100 and 50 nodes, the first gets positions 0 to 99 and
  // the second 100 to 149. Positions stored in a model's records count from the start of its own
  // slice.
  for (_MESHED_MODEL* model = models; model != nullptr; model = model->next) {
    int32_t h[MODEL_HEADER_ITEMS];
    for (int32_t& value : h) value = get_int(file);
    // Must come before the slices and allocations, which take these counts as nonnegative.
    for (int32_t k = H_MATERIALS; k < MODEL_HEADER_ITEMS; ++k)
      if (h[k] < 0) mesh_file_corrupt(file, "holds a negative count in a model header.");
    if (h[H_MATERIALS] != head.volume_materials || h[H_EXTRA_NODES] > h[H_NODES])
      mesh_file_corrupt(file, "holds an inconsistent model header.");
    // Left zeroed, the maps are null and compact is false, which makes node_at and edge_numbered
    // use stored positions unchanged.
    _MODEL_READ r = {};
    r.file = file;
    r.material_bits = (head.flags & MESH_DATA_NODE_MATERIAL_BITS) != 0;
    r.volume_materials = head.volume_materials;
    r.surface_materials = head.surface_materials;
    r.nodes = slice(file, node_table, totals[0], &cursor[0], h[H_NODES]);
    r.no_nodes = h[H_NODES];
    r.edges = slice(file, edge_table, totals[1], &cursor[1], h[H_EDGES]);
    r.no_edges = h[H_EDGES];
    r.v_elements = slice(file, v_table, totals[2], &cursor[2], h[H_V_ELEMENTS]);
    r.no_v_elements = h[H_V_ELEMENTS];
    _S_ELEMENT* generated = slice(file, s_table, totals[3], &cursor[3], h[H_S_ELEMENTS]);
    r.input_s_elements = slice(file, input_table, totals[4], &cursor[4], h[H_INPUT_S_ELEMENTS]);
    r.no_input_s_elements = h[H_INPUT_S_ELEMENTS];
    // Impedance elements and thin conductors have no table of their own here; their counts are
    // still added up so that the totals can be checked.
    advance(file, totals[5], &cursor[5], h[H_IMPEDANCE]);
    advance(file, totals[6], &cursor[6], h[H_THIN_CONDUCTORS]);
    _S_REGION* regions = slice(file, region_table, totals[7], &cursor[7], h[H_S_REGIONS]);

    model->node_number_offset = h[H_NODE_OFFSET];
    model->element_number_offset = h[H_ELEMENT_OFFSET];
    model->min_node_number = h[H_MIN_NODE];
    model->max_node_number = h[H_MAX_NODE];
    model->min_element_number = h[H_MIN_ELEMENT];
    model->max_element_number = h[H_MAX_ELEMENT];
    // Each reference and partner entry is stored as at least one int.
    const int64_t stored = static_cast<int64_t>(h[H_NODE_REFS]) + h[H_EDGE_REFS] +
                           h[H_RELATED_LISTS] + h[H_RELATED_ENTRIES];
    // Checked before the allocations below, so that a damaged header cannot ask for more slots
    // than the remaining bytes could fill.
    if (stored > bytes_left(file) / 4)
      mesh_file_corrupt(file, "holds a model header larger than the file.");
    // These stores belong to the single model, unlike the tables shared along the chain. Records
    // keep pointers into them, so they must not be reallocated while the mesh is in use.
    model->node_ref_store = QVX_CALLOC(_NODE*, h[H_NODE_REFS]);
    model->edge_ref_store = QVX_CALLOC(_EDGE*, h[H_EDGE_REFS]);
    model->related_store = QVX_CALLOC(_RELATED_LIST, h[H_RELATED_LISTS]);
    model->related_entry_store = QVX_CALLOC(_RELATED_ENTRY, h[H_RELATED_ENTRIES]);
    model->center_store = QVX_CALLOC(MY_POINT, h[H_V_ELEMENTS]);
    r.node_refs = model->node_ref_store;
    r.node_refs_left = h[H_NODE_REFS];
    r.edge_refs = model->edge_ref_store;
    r.edge_refs_left = h[H_EDGE_REFS];
    r.lists = model->related_store;
    r.lists_left = h[H_RELATED_LISTS];
    r.entries = model->related_entry_store;
    r.entries_left = h[H_RELATED_ENTRIES];

    // Sections are read in stored order. The null argument stands where a compact read passes its
    // map, and the auto& parameter lets the same body work with either kind of reader.
    read_section(r, r.no_nodes, nullptr, measure_node,
                 [](auto& tables, int32_t i) { read_node(tables, tables.nodes[i]); });
    read_section(r, r.no_edges, nullptr, measure_edge,
                 [](auto& tables, int32_t i) { read_edge(tables, tables.edges[i]); });
    // Center i belongs to element i of this model, so the store has one slot for each volume
    // element.
    MY_POINT* centers = model->center_store;
    read_section(r, r.no_v_elements, nullptr, measure_v_element,
                 [centers](auto& tables, int32_t i) {
      read_v_element(tables, tables.v_elements[i], &centers[i]);
    });
    for (int32_t i = 0; i < h[H_S_ELEMENTS]; ++i) read_s_element(r, generated[i]);
    // Has to precede the regions, which point to these surfaces and use their types.
    for (int32_t i = 0; i < r.no_input_s_elements; ++i) read_s_element(r, r.input_s_elements[i]);
    for (int32_t i = 0; i < h[H_S_REGIONS]; ++i) read_region(r, regions[i]);
    // The tables stay walkable as chains, in table order.
    for (int32_t i = 1; i < r.no_edges; ++i) r.edges[i - 1].next = &r.edges[i];
    for (int32_t i = 1; i < h[H_S_ELEMENTS]; ++i) generated[i - 1].next = &generated[i];
    // Only the first model's part carries the far-boundary surfaces. They refer to its nodes and
    // edges and take their slots from its reference stores, so they are read while r still
    // describes it.
    if (model == models) {
      const int32_t count = get_int_in(file, 0, INT32_MAX, "a far-boundary count");
      // A surface takes more than one int, so a count above a quarter of the remaining bytes
      // cannot be real and must not size the table.
      if (count > bytes_left(file) / 4)
        mesh_file_corrupt(file, "holds a far-boundary count larger than the file.");
      if (count > 0) {
        // A table left from an earlier read is released before its pointer is replaced.
        free_and_null(&global_s_element_table);
        global_s_element_table = QVX_CALLOC(_S_ELEMENT, count);
        for (int32_t i = 0; i < count; ++i) {
          read_s_element(r, global_s_element_table[i]);
          if (i > 0) global_s_element_table[i - 1].next = &global_s_element_table[i];
        }
        global_s_elements = global_s_element_table;
        no_global_s_elements = count;
      }
    }
    model->no_nodes = h[H_NODES];
    model->no_edges = h[H_EDGES];
    model->no_v_elements = h[H_V_ELEMENTS];
    model->no_s_elements = h[H_S_ELEMENTS];
    model->no_input_s_elements = h[H_INPUT_S_ELEMENTS];
    model->no_impedance_elements = h[H_IMPEDANCE];
    model->no_thin_conductors = h[H_THIN_CONDUCTORS];
    model->no_shell_coils = h[H_SHELL_COILS];
    model->no_s_regions = h[H_S_REGIONS];
    model->no_extra_nodes = h[H_EXTRA_NODES];
    model->extra_nodes = nullptr;
    model->extra_node_refs = nullptr;
    // For model 0 the slice starts at the table itself, so it keeps the pointer that owns the
    // memory. Later models point into the middle of the tables, and those pointers must not be
    // freed.
    model->nodes = r.nodes;
    model->edges = r.edges;
    model->v_elements = r.v_elements;
    model->s_elements = generated;
    model->input_s_elements = r.input_s_elements;
    model->s_regions = regions;
  }
  // advance has already refused cursors beyond their totals, so a difference here means that the
  // models hold fewer records than announced.
  for (int32_t k = 0; k < 8; ++k)
    if (cursor[k] != totals[k])
      mesh_file_corrupt(file, "holds totals that disagree with its model headers.");
  // Set once more now that the models have their final slices and counts.
  set_global_mesh_view(models);
  // The readers below and the fgetc use the file directly, while the buffer may have run far
  // ahead; without this they would start at the wrong byte.
  release_values(file);
  if (analysis_type.motion_sliding) read_sliding_faces(mesh_data_file, models);
  if (quad_tri != 0) read_quad_tri_joints(mesh_data_file, models);
  read_nonconformal_faces(mesh_data_file, models);
  // A single byte left over shows that the sections were not read the way they were written.
  if (std::fgetc(mesh_data_file->stream) != EOF)
    mesh_file_corrupt(file, "runs on past its last record.");
  close_file(mesh_data_file);
}

// The global chain is cleared only if it still starts at this table; a chain set from elsewhere is
// left alone.
void free_mesh_file_tables() {
  if (global_s_elements == global_s_element_table) {
    global_s_elements = nullptr;
    no_global_s_elements = 0;
  }
  free_and_null(&global_s_element_table);
}

namespace {

// Passes over what read_node takes: 4 bytes of number, 24 of coordinates and eleven ints make 72,
// and the two optional material flags make 80. The last 4 are the int behind the partner list.
template <class IN>
void skip_node_record(IN* file, bool material_bits) {
  seek_past(file, material_bits ? 80 : 72);
  skip_related_list(file, INT32_MAX / 8);
  seek_past(file, 4);
}

// Number, two node positions and seven flags or codes make 40 bytes; two flags and the slide value
// follow the partner list.
template <class IN>
void skip_edge_record(IN* file) {
  seek_past(file, 40);
  skip_related_list(file, 3);
  seek_past(file, 12);
}

// The length depends on the type, so the type is read even though the element is dropped. With 8
// nodes, the references alone take 32 bytes.
template <class IN>
void skip_v_element_record(IN* file) {
  seek_past(file, 4);
  const _V_ELEMENT_TYPE* type =
      find_volume_type(get_int_in(file, 0, v_element_type_count - 1, "a volume type"));
  if (type == nullptr) mesh_file_corrupt(file, "names a volume type that is not defined.");
  seek_past(file, 4 * static_cast<int64_t>(type->node_count));
  if (get_int_in(file, 0, 1, "an edge-list flag") == 1)
    seek_past(file, 4 * static_cast<int64_t>(type->edge_count) + 8);
  // Material and two codes take 12 bytes, volume and center 32, the last three ints 12.
  seek_past(file, 56);
}

// The first 12 bytes are number, kind and the material int, which has the same size in both of its
// forms, so the kind need not be looked at.
void skip_s_element_record(_VALUE_READER* file) {
  seek_past(file, 12);
  const _S_ELEMENT_TYPE* type =
      find_surface_type(get_int_in(file, 0, s_element_type_count - 1, "a surface type"));
  if (type == nullptr) mesh_file_corrupt(file, "names a surface type that is not defined.");
  seek_past(file, 4 * static_cast<int64_t>(type->node_count));
  if (get_int_in(file, 0, 1, "an edge-list flag") == 1)
    seek_past(file, 4 * static_cast<int64_t>(type->edge_count) + 4);
}

}  // namespace

// Reads a file with one model into tables that hold only the records the maps keep. Every dropped
// record is still passed over at its exact length, since nothing in the file tells where the next
// one starts. Centers, partner lists and gap regions are not kept.
void read_compact_mesh_file(const _MESH_FILE_MAPS& maps, _MESHED_MODEL* model) {
  open_file(mesh_data_file, "r");
  _VALUE_READER reader(mesh_data_file);
  _VALUE_READER* file = &reader;
  QVX_CHECK(model->next == nullptr && model->nodes == nullptr);
  const _FILE_HEAD head = read_head(file, model);
  seek_past(file, 32);  // the totals
  int32_t h[MODEL_HEADER_ITEMS];
  for (int32_t& value : h) value = get_int(file);
  // Arranged in the order of maps.full and maps.kept: volume elements, generated surfaces, input
  // surfaces, nodes, edges.
  const int32_t full[5] = {h[H_V_ELEMENTS], h[H_S_ELEMENTS], h[H_INPUT_S_ELEMENTS], h[H_NODES],
                           h[H_EDGES]};
  // The maps are indexed by the file's positions below, so every count must match the mesh they
  // were made for.
  for (int32_t k = 0; k < 5; ++k)
    if (full[k] != maps.full[k])
      mesh_file_corrupt(file, "does not hold the mesh this run compacted.");
  model->nodes = QVX_CALLOC(_NODE, maps.kept[3]);
  model->edges = QVX_CALLOC(_EDGE, maps.kept[4]);
  model->v_elements = QVX_CALLOC(_V_ELEMENT, maps.kept[0]);
  model->s_elements = QVX_CALLOC(_S_ELEMENT, maps.kept[1]);
  model->input_s_elements = QVX_CALLOC(_S_ELEMENT, maps.kept[2]);
  // The header counts references for the full mesh; the maps give the smaller numbers that the
  // kept elements need.
  model->node_ref_store = QVX_CALLOC(_NODE*, maps.node_refs);
  model->edge_ref_store = QVX_CALLOC(_EDGE*, maps.edge_refs);
  _MODEL_READ r = {};
  r.file = file;
  r.material_bits = (head.flags & MESH_DATA_NODE_MATERIAL_BITS) != 0;
  r.volume_materials = head.volume_materials;
  r.surface_materials = head.surface_materials;
  r.nodes = model->nodes;
  // The file's count, not the kept one: stored positions refer to the full table. Position 700 of
  // 1000 passes the check and may then map to 40, the slot in the smaller table.
  r.no_nodes = h[H_NODES];
  r.edges = model->edges;
  r.no_edges = h[H_EDGES];
  r.node_refs = model->node_ref_store;
  r.node_refs_left = maps.node_refs;
  r.edge_refs = model->edge_ref_store;
  r.edge_refs_left = maps.edge_refs;
  r.node_map = maps.nodes;
  r.edge_map = maps.edges;
  // Makes read_node and read_edge pass over partner lists, for which no stores are set up here.
  r.compact = true;
  // maps.nodes[i] is the slot of the file's record i in the compacted table, or negative when it
  // is dropped. Both branches must use up the whole record.
  read_section(r, h[H_NODES], maps.nodes, measure_node, [&maps](auto& tables, int32_t i) {
    if (maps.nodes[i] >= 0)
      read_node(tables, tables.nodes[maps.nodes[i]]);
    else
      skip_node_record(tables.file, tables.material_bits);
  });
  read_section(r, h[H_EDGES], maps.edges, measure_edge, [&maps](auto& tables, int32_t i) {
    if (maps.edges[i] >= 0)
      read_edge(tables, tables.edges[maps.edges[i]]);
    else
      skip_edge_record(tables.file);
  });
  _V_ELEMENT* kept_elements = model->v_elements;
  // The null center makes read_v_element discard the coordinates and leave the element without
  // one.
  read_section(r, h[H_V_ELEMENTS], maps.v_elements, measure_v_element,
               [&maps, kept_elements](auto& tables, int32_t i) {
                 if (maps.v_elements[i] >= 0)
                   read_v_element(tables, kept_elements[maps.v_elements[i]], nullptr);
                 else
                   skip_v_element_record(tables.file);
               });
  // Generated surfaces come before input surfaces in the file, so the two loops cannot change
  // places.
  for (int32_t i = 0; i < h[H_S_ELEMENTS]; ++i)
    if (maps.s_elements[i] >= 0)
      read_s_element(r, model->s_elements[maps.s_elements[i]]);
    else
      skip_s_element_record(file);
  for (int32_t i = 0; i < h[H_INPUT_S_ELEMENTS]; ++i)
    if (maps.input_s_elements[i] >= 0)
      read_s_element(r, model->input_s_elements[maps.input_s_elements[i]]);
    else
      skip_s_element_record(file);
  // Closed with the later sections unread. Nothing else reads from this position, so the
  // read-ahead need not be handed back.
  close_file(mesh_data_file);
  model->no_nodes = maps.kept[3];
  model->no_edges = maps.kept[4];
  model->no_v_elements = maps.kept[0];
  model->no_s_elements = maps.kept[1];
  model->no_input_s_elements = maps.kept[2];
  model->no_s_regions = 0;
  model->no_extra_nodes = 0;
  // Links the kept edges in table order; with no edge or only one the loop does not run.
  for (int32_t i = 1; i < model->no_edges; ++i) model->edges[i - 1].next = &model->edges[i];
  set_global_mesh_view(model);
}

// Meant for the model that owns the tables, the first of a chain, since later models only point
// into them. The far-boundary table is separate and goes with free_mesh_file_tables.
void free_mesh_file_model(_MESHED_MODEL* model) {
  // The joints point into the edge table.
  clear_quad_tri_joints();
  free_and_null(&model->nodes);
  free_and_null(&model->edges);
  free_and_null(&model->v_elements);
  free_and_null(&model->s_elements);
  free_and_null(&model->input_s_elements);
  free_and_null(&model->s_regions);
  free_and_null(&model->node_ref_store);
  free_and_null(&model->edge_ref_store);
  free_and_null(&model->related_store);
  free_and_null(&model->related_entry_store);
  free_and_null(&model->center_store);
  // The global view was set from the tables just freed, so it must not outlive them.
  reset_mesh_view();
}
