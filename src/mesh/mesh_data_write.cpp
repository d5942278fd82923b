// Writing the binary mesh file "mesh_data" at the end of pre-processing.
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_faces.h"
#include "fem/element_types.h"
#include "io/analysis_type.h"
#include "mesh/mesh_data_file.h"
#include "io/shape_function_order.h"
#include "mesh/quad_tri_joints.h"
#include "mesh/mesh_data_io.h"

// Turns the linked in-memory mesh models into one binary stream of counts and records, then
// releases the tables the records came from. Pointers become positions or numbers: nodes through
// node_position, edges by their number, materials through mesh_file_materials. output_mesh_data
// opens the file and calls write_mesh_data, which puts out a head and totals and then hands each
// model to write_model. There the store sizes are counted before any record goes out, since the
// header carries them. Record layouts, counts and order must agree with the reader, which sizes
// its tables and stores from these values.
_MESH_FILE_MATERIALS mesh_file_materials = material_table_positions();

// The answer adds two integers to each node record, so the partner count sits at byte 80 instead
// of 72. write_mesh_data asks once and uses the same value for the head's flag and for the
// records, which keeps the two in step.
bool node_material_bits_stored() {
  return analysis_type.analysis_electric != 0 || analysis_type.analysis_ac_4 != 0 ||
         analysis_type.analysis_variant != 0;
}

namespace {

// Bounds the local array in write_region_side, which checks the face's node count against it
// before filling the array.
constexpr int32_t MAX_FACE_NODES = 16;

// Surface kinds whose material is a surface-material record.
bool surface_material_is_record(int32_t kind) {
  // These kinds are stored with a surface-material position taken from material.property; for the
  // others write_s_element_record stores material.code as it is.
  return kind == S_KIND_IMPEDANCE || kind == S_KIND_GAP || kind == S_KIND_THIN_CONDUCTOR ||
         kind == S_KIND_SHELL_COIL;
}

// During pre-processing the extra nodes of gap processing have a table of
// their own; after "mesh_data" is read they are the tail of the node table
// and no_nodes counts them.
int32_t main_node_count(const _MESHED_MODEL* model) {
  // With 100 nodes and 5 extra nodes, no_nodes is 100 while the extra table exists and 105 once
  // they are the tail, and both cases give 100. Without extra nodes the subtraction takes away 0.
  // Once extra_nodes has been freed, the result is right only if no_nodes includes the extra
  // nodes.
  return model->extra_nodes != nullptr ? model->no_nodes : model->no_nodes - model->no_extra_nodes;
}
// The tail case relies on main_node_count taking its second branch, so that the address is the
// first slot after the main nodes.
const _NODE* extra_node_table(const _MESHED_MODEL* model) {
  return model->extra_nodes != nullptr ? model->extra_nodes : model->nodes + main_node_count(model);
}

// The 0-based position of a node in the model's table, the extra nodes
// following the nodes.
int32_t node_position(const _MESHED_MODEL* model, const _NODE* node) {
  // With 100 main nodes, the node in slot 3 of the extra table gets position 103, whether that
  // table is separate or the tail. A pointer in neither range stops the program, so no made-up
  // position reaches the file.
  const int32_t main = main_node_count(model);
  if (node >= model->nodes && node < model->nodes + main)
    return static_cast<int32_t>(node - model->nodes);
  const _NODE* extra = extra_node_table(model);
  if (node >= extra && node < extra + model->no_extra_nodes)
    return main + static_cast<int32_t>(node - extra);
  qvx_check_failed("node of the model's tables", __FILE__, __LINE__);
}

// Sums are kept in 64 bits so that write_model can compare them with INT32_MAX before narrowing
// them into the header.
struct _STORE_SIZES {
  int64_t node_refs;
  int64_t edge_refs;
  int64_t related_lists;
  int64_t related_entries;
};

// Edge references are counted only where the element has an edge list, the same condition under
// which its record stores edge numbers.
void count_surface(const _S_ELEMENT* element, _STORE_SIZES* sizes) {
  sizes->node_refs += element->type->node_count;
  if (element->edges != nullptr) sizes->edge_refs += element->type->edge_count;
}

// The mask picks the bits of count that hold the number of partners. A missing or empty list adds
// neither a list nor entries, just as the reader takes a list slot only when a record has entries.
void count_related(const _RELATED_LIST* list, uint32_t mask, _STORE_SIZES* sizes) {
  const uint32_t count = list == nullptr ? 0u : (list->count & mask);
  if (count == 0) return;
  ++sizes->related_lists;
  sizes->related_entries += count;
}

// Walks the same tables and chains as write_model. A new kind of record with references has to be
// added in both places, or the announced stores no longer fit the records.
_STORE_SIZES store_sizes(const _MESHED_MODEL* model, bool first) {
  _STORE_SIZES sizes = {0, 0, 0, 0};
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& element = model->v_elements[i];
    sizes.node_refs += element.type->node_count;
    if (element.edges != nullptr) sizes.edge_refs += element.type->edge_count;
  }
  for (const _S_ELEMENT* s = model->s_elements; s != nullptr; s = s->next) count_surface(s, &sizes);
  // Global surface elements are written after the first model alone, so their references are
  // charged to that model's stores.
  if (first)
    for (const _S_ELEMENT* s = global_s_elements; s != nullptr; s = s->next)
      count_surface(s, &sizes);
  // Gap elements take no share of the stores here, although write_model still writes their
  // records.
  for (int32_t i = 0; i < model->no_input_s_elements; ++i)
    if (model->input_s_elements[i].kind != S_KIND_GAP)
      count_surface(&model->input_s_elements[i], &sizes);
  for (int32_t i = 0; i < model->no_s_regions; ++i) {
    const _S_REGION& region = model->s_regions[i];
    const bool both = region.element_a != nullptr && region.element_b != nullptr;
    // Counts one set of nodes for each side present plus one more: a surface of 4 nodes takes 12
    // references with both sides and 8 with one.
    sizes.node_refs += static_cast<int64_t>(region.surface->type->node_count) * (both ? 3 : 2);
    if (region.surface->edges != nullptr) sizes.edge_refs += region.surface->type->edge_count;
  }
  for (int32_t i = 0; i < main_node_count(model); ++i)
    count_related(model->nodes[i].related, ~0u, &sizes);
  for (int32_t i = 0; i < model->no_extra_nodes; ++i)
    count_related(extra_node_table(model)[i].related, ~0u, &sizes);
  // For edges only the low two bits of count are the number of partners, so at most 3; write_edge
  // uses the same mask.
  for (const _EDGE* e = model->edges; e != nullptr; e = e->next)
    count_related(e->related, 3u, &sizes);
  return sizes;
}

int32_t bit(uint32_t word, uint32_t mask) { return (word & mask) != 0 ? 1 : 0; }

// The mask is given in place, not shifted down: field(20, 7u << 2, 2) keeps 20 and returns 5.
int32_t field(uint32_t word, uint32_t mask, uint32_t shift) {
  return static_cast<int32_t>((word & mask) >> shift);
}

// The record's length depends on material_bits and on the partner count: without the bits and with
// two partners it is 72 + 8 + 16 = 96 bytes. measure_node computes the same length, so any value
// added here must be added there and in the reader.
void write_node(_VALUE_WRITER* file, const _MESHED_MODEL* model, const _NODE& node,
                bool material_bits) {
  put_int(file, node.number);
  put_double(file, node.position.x);
  put_double(file, node.position.y);
  put_double(file, node.position.z);
  if (material_bits) {
    put_int(file, bit(node.material_flags, NODE_DIELECTRIC));
    put_int(file, bit(node.surface_flags, NODE_CONDUCTOR_SURFACE));
  }
  put_int(file, bit(node.material_flags, NODE_CND));
  put_int(file, node.Bn0);
  put_int(file, node.Ht0);
  put_int(file, bit(node.flags, NODE_BND));
  put_int(file, field(node.flags, NODE_INT_MASK, NODE_INT_SHIFT));
  put_int(file, field(node.flags, NODE_MESH_INDEX_MASK, NODE_MESH_INDEX_SHIFT));
  put_int(file, node.sliding_face);
  // Bits 6 to 9 of flags go out as four separate integers, lowest bit first.
  for (uint32_t b = 6; b <= 9; ++b) put_int(file, bit(node.flags, 1u << b));
  const uint32_t count = node.related == nullptr ? 0u : node.related->count;
  put_int(file, static_cast<int32_t>(count));
  for (uint32_t k = 0; k < count; ++k) {
    const _RELATED_ENTRY& entry = node.related->entries[k];
    // Partner positions are stored from 1, unlike the node positions in edge and element records,
    // which start at 0.
    put_int(file, node_position(model, static_cast<const _NODE*>(entry.partner)) + 1);
    // One is added so that condition 0 can still carry a sign: it is stored as 1 with the sign bit
    // set and as -1 without it.
    const int32_t condition = static_cast<int32_t>(entry.code & RELATED_CONDITION_MASK) + 1;
    put_int(file, (entry.code & RELATED_SIGN_BIT) != 0 ? condition : -condition);
  }
  put_int(file, node.nonconformal_face);
}

// The partner count lies after ten integers, at byte 40, where measure_edge looks for it. The
// record takes 56 bytes plus 8 for each partner.
void write_edge(_VALUE_WRITER* file, const _MESHED_MODEL* model, const _EDGE& edge) {
  put_int(file, edge.number);
  put_int(file, node_position(model, edge.start));
  put_int(file, node_position(model, edge.end));
  put_int(file, bit(edge.flags, EDGE_CND));
  put_int(file, bit(edge.flags, EDGE_BN0));
  put_int(file, bit(edge.flags, EDGE_HT0));
  put_int(file, bit(edge.flags, EDGE_BND));
  put_int(file, field(edge.flags, EDGE_INT_MASK, EDGE_INT_SHIFT));
  put_int(file, bit(edge.flags, EDGE_TOTAL));
  put_int(file, bit(edge.flags, EDGE_TREE));
  const uint32_t count = edge.related == nullptr ? 0u : (edge.related->count & 3u);
  put_int(file, static_cast<int32_t>(count));
  for (uint32_t k = 0; k < count; ++k) {
    // A partner is stored by its number, which write_model has checked to be its place in the
    // chain counted from 1.
    put_int(file, static_cast<const _EDGE*>(edge.related->entries[k].partner)->number);
    put_int(file, static_cast<int32_t>(edge.related->entries[k].code & RELATED_CONDITION_MASK));
  }
  put_int(file, bit(edge.flags, EDGE_NONCONFORMAL_INSIDE));
  put_int(file, bit(edge.flags, EDGE_FORWARD));
  put_int(file, edge.slide);
}

// An element with 4 nodes and 6 edges takes 8 + 16 + 4 + 24 + 8 + 56 = 116 bytes, and 84 without
// edges. measure_v_element derives the same lengths from the type and the edge flag.
void write_v_element(_VALUE_WRITER* file, const _MESHED_MODEL* model, const _V_ELEMENT& element) {
  put_int(file, element.number);
  put_int(file, element.type->index);
  for (int32_t k = 0; k < element.type->node_count; ++k)
    put_int(file, node_position(model, element.nodes[k]));
  put_int(file, element.edges != nullptr ? 1 : 0);
  if (element.edges != nullptr) {
    for (int32_t k = 0; k < element.type->edge_count; ++k) put_int(file, element.edges[k]->number);
    put_int(file, static_cast<int32_t>(element.edge_directions[0]));
    put_int(file, static_cast<int32_t>(element.edge_directions[1]));
  }
  const int32_t material = mesh_file_materials.volume_position(element.material);
  // A material absent from the table has no position to store, so writing stops here instead of
  // storing a negative one.
  QVX_CHECK(material >= 0);
  put_int(file, material);
  put_int(file, field(element.flags, V_ELEMENT_RGN_MASK, V_ELEMENT_RGN_SHIFT));
  put_int(file, field(element.flags, V_ELEMENT_INT_MASK, V_ELEMENT_INT_SHIFT));
  put_double(file, element.volume);
  // A missing centre is stored as zeros, which keeps the part after the edges at a fixed 56 bytes.
  const MY_POINT center = element.center != nullptr ? *element.center : MY_POINT{0, 0, 0};
  put_double(file, center.x);
  put_double(file, center.y);
  put_double(file, center.z);
  put_int(file, bit(element.flags, V_ELEMENT_SLIDE));
  put_int(file, field(element.flags, V_ELEMENT_DESIGN_MASK, V_ELEMENT_DESIGN_SHIFT));
  put_int(file, field(element.flags, V_ELEMENT_MESH_INDEX_MASK, V_ELEMENT_MESH_INDEX_SHIFT));
}

// The volume-element records, formatted by the threads and written in
// element order: a record reads the numbers of its edges, which lie anywhere
// in memory.
void write_v_elements(_VALUE_WRITER* file, const _MESHED_MODEL* model) {
  put_records_in_threads(file, model->no_v_elements, 8192, 12,
                         [model](_VALUE_WRITER* out, int32_t i) {
                           write_v_element(out, model, model->v_elements[i]);
                         });
}

}  // namespace

// The surface record; generated elements are stored with kind 1.
void write_s_element_record(_VALUE_WRITER* file, const _MESHED_MODEL* model,
                            const _S_ELEMENT& element, int32_t kind) {
  // The kind comes from the caller and not from element.kind, and it also decides which member of
  // material is read; it must therefore suit what the element holds.
  put_int(file, element.number);
  put_int(file, kind);
  if (surface_material_is_record(kind)) {
    const int32_t position = mesh_file_materials.surface_position(element.material.property);
    QVX_CHECK(position >= 0);
    put_int(file, position);
  } else {
    put_int(file, element.material.code);
  }
  put_int(file, element.type->index);
  for (int32_t k = 0; k < element.type->node_count; ++k)
    put_int(file, node_position(model, element.nodes[k]));
  put_int(file, element.edges != nullptr ? 1 : 0);
  if (element.edges != nullptr) {
    for (int32_t k = 0; k < element.type->edge_count; ++k) put_int(file, element.edges[k]->number);
    // Surface elements store one word of edge directions, volume elements two.
    put_int(file, static_cast<int32_t>(element.edge_directions));
  }
}

namespace {

void write_region_side(_VALUE_WRITER* file, const _MESHED_MODEL* model, const _S_REGION& region,
                       const _V_ELEMENT* element, int32_t face, int32_t rotation, int32_t variant) {
  put_int(file, face);
  put_int(file, rotation);
  const int32_t count = region.surface->type->node_count;
  // Must come before the face nodes are fetched, because they are placed in an array of fixed
  // size.
  QVX_CHECK(count <= MAX_FACE_NODES);
  put_int(file, count);
  _NODE* face_nodes[MAX_FACE_NODES] = {};
  v_element_face_nodes(element, face, rotation, variant, face_nodes);
  for (int32_t k = 0; k < count; ++k) put_int(file, node_position(model, face_nodes[k]));
}

void write_region(_VALUE_WRITER* file, const _MESHED_MODEL* model, const _S_REGION& region) {
  // The surface is stored as its index in input_s_elements, so it must point into that table; the
  // volume elements likewise must lie in v_elements. A missing side is stored as -1 and has no
  // side record after the indices.
  put_int(file, static_cast<int32_t>(region.surface - model->input_s_elements));
  put_int(file, region.element_a != nullptr
                    ? static_cast<int32_t>(region.element_a - model->v_elements)
                    : -1);
  put_int(file, region.element_b != nullptr
                    ? static_cast<int32_t>(region.element_b - model->v_elements)
                    : -1);
  // Bits 0 and 1 hold the variants of sides a and b, bits 2-4 and 5-7 their faces, bits 8-9 and
  // 10-11 their rotations. For example, 0xD55 gives side a face 5, rotation 1, variant 1, and side
  // b face 2, rotation 3, variant 0.
  const uint32_t f = region.faces;
  if (region.element_a != nullptr)
    write_region_side(file, model, region, region.element_a, field(f, 7u << 2, 2),
                      field(f, 3u << 8, 8), bit(f, 1u));
  if (region.element_b != nullptr)
    write_region_side(file, model, region, region.element_b, field(f, 7u << 5, 5),
                      field(f, 3u << 10, 10), bit(f, 2u));
}

void write_model(_VALUE_WRITER* file, _MESHED_MODEL* model, bool first, bool material_bits) {
  const _STORE_SIZES sizes = store_sizes(model, first);
  // The number of lists needs no check of its own, since each counted list has at least one entry
  // and so cannot outnumber the entries.
  QVX_CHECK(sizes.node_refs <= INT32_MAX && sizes.edge_refs <= INT32_MAX &&
            sizes.related_entries <= INT32_MAX);
  const int32_t header[21] = {model->node_number_offset,
                              model->element_number_offset,
                              model->min_node_number,
                              model->max_node_number,
                              model->min_element_number,
                              model->max_element_number,
                              mesh_file_materials.volume_count(),
                              main_node_count(model) + model->no_extra_nodes,
                              model->no_edges,
                              model->no_v_elements,
                              model->no_s_elements,
                              model->no_input_s_elements,
                              model->no_impedance_elements,
                              model->no_thin_conductors,
                              model->no_shell_coils,
                              model->no_s_regions,
                              model->no_extra_nodes,
                              static_cast<int32_t>(sizes.node_refs),
                              static_cast<int32_t>(sizes.edge_refs),
                              static_cast<int32_t>(sizes.related_lists),
                              static_cast<int32_t>(sizes.related_entries)};
  put_bytes(file, header, sizeof header);
  const int32_t main_nodes = main_node_count(model);
  put_records_in_threads(file, main_nodes, 16384, 12,
                         [model, material_bits](_VALUE_WRITER* out, int32_t i) {
                           write_node(out, model, model->nodes[i], material_bits);
                         });
  for (int32_t i = 0; i < model->no_extra_nodes; ++i)
    write_node(file, model, extra_node_table(model)[i], material_bits);
  // Edges are numbered 1, 2, ... along the chain; the reader relies on it.
  // The chain is walked once, so that the threads can format the records.
  std::vector<const _EDGE*> chain;
  chain.reserve(static_cast<size_t>(model->no_edges));
  for (const _EDGE* e = model->edges; e != nullptr; e = e->next) {
    // The third edge of the chain must have number 3. Elements and partner lists refer to edges by
    // number, so a gap or a changed order would make them point at other records.
    QVX_CHECK(e->number == static_cast<int32_t>(chain.size()) + 1);
    chain.push_back(e);
  }
  // The header has already announced no_edges, and the loop over the records indexes the chain up
  // to that count.
  QVX_CHECK(static_cast<int32_t>(chain.size()) == model->no_edges);
  put_records_in_threads(file, model->no_edges, 16384, 12,
                         [model, &chain](_VALUE_WRITER* out, int32_t i) {
                           write_edge(out, model, *chain[static_cast<size_t>(i)]);
                         });
  // Assigning an empty vector gives the memory back before the volume elements are written, which
  // clear() would not do. The lambda above holds chain by reference, so this must stay after that
  // call.
  chain = std::vector<const _EDGE*>();
  write_v_elements(file, model);
  int32_t generated = 0;
  for (const _S_ELEMENT* s = model->s_elements; s != nullptr; s = s->next, ++generated)
    write_s_element_record(file, model, *s, S_KIND_GENERATED);
  // The count went out in the header before the chain was walked; a chain of another length would
  // shift everything the reader takes after it.
  QVX_CHECK(generated == model->no_s_elements);
  for (int32_t i = 0; i < model->no_input_s_elements; ++i)
    write_s_element_record(file, model, model->input_s_elements[i],
                           model->input_s_elements[i].kind);
  for (int32_t i = 0; i < model->no_s_regions; ++i) write_region(file, model, model->s_regions[i]);
  if (!first) return;
  put_int(file, no_global_s_elements);
  int32_t global = 0;
  for (const _S_ELEMENT* s = global_s_elements; s != nullptr; s = s->next, ++global)
    write_s_element_record(file, model, *s, s->kind);
  QVX_CHECK(global == no_global_s_elements);
}

}  // namespace

void write_mesh_data(_BLOCKED_FILE* file, _MESHED_MODEL* models) {
  const bool material_bits = node_material_bits_stored();
  int32_t model_count = 0;
  int32_t totals[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (const _MESHED_MODEL* m = models; m != nullptr; m = m->next) {
    ++model_count;
    totals[0] += main_node_count(m) + m->no_extra_nodes;
    totals[1] += m->no_edges;
    totals[2] += m->no_v_elements;
    totals[3] += m->no_s_elements;
    totals[4] += m->no_input_s_elements;
    totals[5] += m->no_impedance_elements;
    totals[6] += m->no_thin_conductors;
    totals[7] += m->no_s_regions;
  }
  // A quad_tri of 2 sets both the joint flag and the nonconformal flag, while any other nonzero
  // value sets the joint flag alone.
  const int32_t flags = (material_bits ? MESH_DATA_NODE_MATERIAL_BITS : 0) |
                        (analysis_type.motion_sliding ? MESH_DATA_SLIDING_FACES : 0) |
                        (quad_tri != 0 ? MESH_DATA_QUAD_TRI_JOINTS : 0) |
                        (quad_tri == 2 ? MESH_DATA_NONCONFORMAL_FACES : 0);
  const int32_t head[6] = {MESH_DATA_MAGIC,
                           MESH_DATA_VERSION,
                           flags,
                           model_count,
                           mesh_file_materials.volume_count(),
                           mesh_file_materials.surface_count()};
  _VALUE_WRITER writer(file);
  put_bytes(&writer, head, sizeof head);
  put_bytes(&writer, totals, sizeof totals);
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next)
    write_model(&writer, m, m == models, material_bits);
  // The sections below write to the file directly and not through writer, so values still held by
  // writer must go out first or they would land after those sections.
  flush_values(&writer);
  if (analysis_type.motion_sliding) write_sliding_faces(file);
  if (quad_tri != 0) write_quad_tri_joints(file);
  write_nonconformal_faces(file);
}

void output_mesh_data(_MESHED_MODEL* models) {
  _BLOCKED_FILE* file = mesh_data_file;
  // A failed re-run keeps the previous good file.
  open_file_replacing(file);
  // A few hundred megabytes go out in pieces of a megabyte, not of the
  // library's few kilobytes. The buffer outlives every stream of this file:
  // open_file_replacing closes an earlier one before it opens the next.
  static char stream_buffer[1 << 20];
  // The C library allows setvbuf only after the stream is opened and before any other operation on
  // it, so this stays between the opening and the first write.
  std::setvbuf(file->stream, stream_buffer, _IOFBF, sizeof stream_buffer);
  write_mesh_data(file, models);
  close_file_replacing(file);

  // The records are formatted from these tables, so they are released only after the file has been
  // written and closed.
  free_pre_processing_tables(models);
}

// Edge and surface-element chains are only detached here, not freed. The counts in the models keep
// their values although the tables are gone, so a nonzero count does not mean that a table exists.
void free_pre_processing_tables(_MESHED_MODEL* models) {
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) {
    free_and_null(&m->v_elements);
    free_and_null(&m->input_s_elements);
    free_and_null(&m->s_regions);
    free_and_null(&m->extra_node_refs);
    free_and_null(&m->extra_nodes);
    m->edges = nullptr;
    m->s_elements = nullptr;
  }
  global_s_elements = nullptr;
  no_global_s_elements = 0;
  for (_MESHED_MODEL* m = models; m != nullptr; m = m->next) free_and_null(&m->nodes);
  reset_mesh_view();
}
