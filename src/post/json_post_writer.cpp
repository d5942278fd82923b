// The JSON post writer set: its slots, and the mesh documents of the mesh
// outputs.
#include "post/json_post_writer.h"

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "controller/run_settings.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "mesh/mesh_records.h"
#include "post/foreign_element_nodes.h"
#include "post/parallel_rows.h"
#include "post/post_writers.h"
#include "post/result_json.h"
#include "post/text_fields.h"

namespace {

// This count sizes both type_rows and the lists of JSON_MESH, and the same index links the two: a
// code found at row r has its nodes in lists[r]. A new code needs a new row and a higher count
// together; a count above the number of rows leaves an entry with code 0 and a null name.
constexpr int32_t kTypeRows = 12;

struct JSON_TYPE_ROW {
  int32_t code;
  const char* name;  // in "elementType"
};
const JSON_TYPE_ROW type_rows[kTypeRows] = {
    {101, "101:1-Node Point"},  {102, "102:2-Node Bar"},        {203, "203:3-Node Triangle"},
    {204, "204:4 Node Quadangle"}, {206, "206:6-Node Triangle"}, {208, "208:8-Node Quadangle"},
    {304, "304:Tetra"},         {305, "305:Pyramid"},           {306, "306:Prism"},
    {308, "308:Hexa"},          {310, "310:10-Node Tetra"},     {320, "320:20-Node Hexa"},
};

// The elements of one type row: their node numbers, count nodes each.
struct JSON_TYPE_LIST {
  // Nodes per element of this row, 0 until the first element fixes it. It is also the stride by
  // which write_document cuts nodes back into elements, so nodes always grows by whole multiples
  // of it.
  int32_t count = 0;
  std::vector<int32_t> nodes;
};

// What the mesh slots gather until write_mesh_json puts it out as one document. clear_collections
// resets the lists between documents but leaves meta_text, which the step files also read through
// json_post_meta_text.
struct JSON_MESH {
  // The literal keeps the document valid JSON when no header has been written.
  std::string meta_text = "null";  // the metaData object as text
  std::vector<int32_t> coord_num;
  std::vector<double> coordinates;  // x, y, z per node
  std::vector<int32_t> elem_num;
  // Runs parallel to elem_num: both get one entry per element, even when the element's nodes are
  // not kept.
  std::vector<int32_t> property_num;
  bool element_types = false;  // begin_elements ran
  JSON_TYPE_LIST lists[kTypeRows];
  std::string path;  // of the open mesh document; empty when none
};
JSON_MESH json_mesh;

// Opening and writing a mesh document do nothing in another format; the collecting slots below do
// not test this themselves.
bool json_format() { return post_data_format == MESH_FORMAT_JSON; }

// Only stores the text. json_post_open copies it into the head of a step file, so a header that
// comes later does not reach files already open.
void json_post_header(FILE*, int32_t) {
  Json::Value meta;
  json_set_meta_data(&meta);
  meta["comments"] = "This file is converted from the Velquorant post data.";
  json_mesh.meta_text = json_document_text(meta);
}


void json_post_add_node(FILE*, int32_t node, MY_POINT p) {
  json_mesh.coord_num.push_back(node);
  json_mesh.coordinates.insert(json_mesh.coordinates.end(), {p.x, p.y, p.z});
}

void json_post_begin_elements(FILE*) { json_mesh.element_types = true; }

// An element whose code is in no row still gets its number and property, but no node list. For
// example, code 304 with 4 nodes matches row 6 and appends 4 numbers to lists[6].nodes.
void json_post_add_element(int32_t element, int32_t count, const int32_t* list, int32_t property,
                           int32_t code) {
  json_mesh.elem_num.push_back(element);
  json_mesh.property_num.push_back(property);
  for (int32_t r = 0; r < kTypeRows; ++r) {
    if (type_rows[r].code != code) continue;
    JSON_TYPE_LIST& l = json_mesh.lists[r];
    // A row holds elements of one node count; a type of another count
    // filed under the same code keeps its number without a node list.
    if (l.count == 0) l.count = count;
    if (l.count == count) l.nodes.insert(l.nodes.end(), list, list + count);
    return;
  }
}

void json_post_add_solid_element(FILE*, int32_t element, const _V_ELEMENT_TYPE* type,
                                 const int32_t* nodes, int32_t mat_id, double) {
  int32_t list[FOREIGN_MAX_NODES];
  int32_t code = 0;
  const int32_t count = foreign_volume_nodes(type, nodes, list, &code);
  json_post_add_element(element, count, list, mat_id, code);
}

void json_post_add_surface_element(FILE*, int32_t element, const _S_ELEMENT_TYPE* type,
                                   const int32_t* nodes, int32_t smat_id) {
  int32_t list[FOREIGN_MAX_NODES];
  int32_t code = 0;
  const int32_t count = foreign_surface_nodes(type, nodes, list, &code);
  json_post_add_element(element, count, list, smat_id, code);
}

// A line element needs no node conversion: its two nodes go in as given, under the 2-node bar
// code.
void json_post_add_line_element(FILE*, int32_t element, const int32_t* nodes, int32_t property) {
  json_post_add_element(element, 2, nodes, property, 102);
}

// The rows of an array collected on the job's threads, each into its own
// slots of the collections: the caller's thread only sizes them.

void json_post_add_node_array(const _POST_WRITERS&, FILE*, const _NODE* nodes, const int32_t* at,
                              int32_t count) {
  // A negative count would become a huge size in the casts below.
  if (count <= 0) return;
  // New rows go behind those already collected: with 10 nodes present, the numbers start at slot
  // 10 and the coordinates at slot 30.
  const size_t base = json_mesh.coord_num.size();
  json_mesh.coord_num.resize(base + static_cast<size_t>(count));
  json_mesh.coordinates.resize(3 * (base + static_cast<size_t>(count)));
  // The pointers are taken only after both vectors have their final size, since a resize may move
  // the storage.
  int32_t* numbers = json_mesh.coord_num.data() + base;
  double* x = json_mesh.coordinates.data() + 3 * base;
#pragma omp parallel for schedule(static) num_threads(array_fill_threads(count))
  for (int32_t i = 0; i < count; ++i) {
    // With at given, the i-th row is node at[i]; without it the nodes are taken in sequence.
    const _NODE& n = nodes[at != nullptr ? at[i] : i];
    numbers[i] = n.number;
    x[3 * i] = n.position.x;
    x[3 * i + 1] = n.position.y;
    x[3 * i + 2] = n.position.z;
  }
}

// Elements of one type fill their type row on the threads; an array of
// several types goes row by row, as the list of each row follows the order
// of the elements of its code.
void json_post_add_solid_array(const _POST_WRITERS& writers, FILE* s, const _V_ELEMENT* elements,
                               const int32_t* at, int32_t count, const int32_t* properties) {
  const _V_ELEMENT_TYPE* type = array_volume_type(elements, at, count);
  if (type == nullptr) {
    write_solid_element_rows(writers, s, elements, at, count, properties);
    return;
  }
  int32_t numbers[MAX_ELEMENT_NODES], list[FOREIGN_MAX_NODES], code = 0;
  // The first element stands for the whole array: its conversion yields the code and node count
  // needed to size the storage before the threads start.
  element_node_numbers(elements[at != nullptr ? at[0] : 0], numbers);
  const int32_t n = foreign_volume_nodes(type, numbers, list, &code);
  JSON_TYPE_LIST* l = nullptr;
  for (int32_t r = 0; r < kTypeRows; ++r)
    if (type_rows[r].code == code) l = &json_mesh.lists[r];
  if (l != nullptr && l->count == 0) l->count = n;
  if (l != nullptr && l->count != n) l = nullptr;  // kept without a node list, as json_post_add_element does
  // Example: a hexa row already holding 2 elements of 8 nodes gives node_base 16, so element i = 3
  // of this array fills slots 40 to 47.
  const size_t base = json_mesh.elem_num.size(), node_base = l != nullptr ? l->nodes.size() : 0;
  json_mesh.elem_num.resize(base + static_cast<size_t>(count));
  json_mesh.property_num.resize(base + static_cast<size_t>(count));
  if (l != nullptr) l->nodes.resize(node_base + static_cast<size_t>(count) * static_cast<size_t>(n));
  int32_t* ids = json_mesh.elem_num.data() + base;
  int32_t* props = json_mesh.property_num.data() + base;
  int32_t* nodes = l != nullptr ? l->nodes.data() + node_base : nullptr;
#pragma omp parallel for schedule(static) num_threads(array_fill_threads(count))
  for (int32_t i = 0; i < count; ++i) {
    const _V_ELEMENT& e = elements[at != nullptr ? at[i] : i];
    ids[i] = e.number;
    // The properties follow the order of the selection, so they are indexed by i and not by at[i].
    props[i] = properties[i];
    if (nodes == nullptr) continue;
    // These buffers are local to the iteration, so the threads share nothing but the result
    // arrays, where each i has its own slots.
    int32_t own[MAX_ELEMENT_NODES], written[FOREIGN_MAX_NODES], ignored = 0;
    element_node_numbers(e, own);
    foreign_volume_nodes(type, own, written, &ignored);
    std::copy(written, written + n, nodes + static_cast<size_t>(i) * static_cast<size_t>(n));
  }
}

// An int array on lines of 16; "null" when it received nothing.
void write_ints(FILE* f, const std::vector<int32_t>& v, const char* indent) {
  if (v.empty()) {
    std::fputs("null", f);
    return;
  }
  std::fputs("[", f);
  const size_t indent_length = std::strlen(indent);
  // The row bound covers a separator of at most two characters, the indent and an int of up to 11
  // characters.
  write_rows_in_order(f, static_cast<int64_t>(v.size()), 16 + indent_length,
                      [&v, indent, indent_length](int64_t r, char* p) {
                        const size_t i = static_cast<size_t>(r);
                        // Entry 16 starts the second line, entry 32 the third; the comma stays at
                        // the end of the line before.
                        if (i > 0 && i % 16 == 0) {
                          p = put_text(p, ",\n");
                          std::memcpy(p, indent, indent_length);
                          p += indent_length;
                        } else if (i > 0) {
                          p = put_text(p, ", ");
                        }
                        return put_int(p, v[i], 0);
                      });
  std::fputs("]", f);
}

void write_document(FILE* f) {
  const JSON_MESH& m = json_mesh;
  std::fputs("{\n\t\"elementData\" :\n\t{\n\t\t\"elemNum\" : ", f);
  write_ints(f, m.elem_num, "\t\t\t");
  // The whole name table is written, including types that have no elements in this mesh.
  if (m.element_types) {
    std::fputs(",\n\t\t\"elementType\" : [", f);
    for (int32_t r = 0; r < kTypeRows; ++r) std::fprintf(f, "%s\"%s\"", r > 0 ? ", " : "", type_rows[r].name);
    std::fputs("]", f);
  }
  // Without any node list the "elements" key is left out rather than written as an empty array.
  bool any = false;
  for (const JSON_TYPE_LIST& l : m.lists) any = any || !l.nodes.empty();
  if (any) {
    std::fputs(",\n\t\t\"elements\" :\n\t\t[", f);
    bool first_row = true;
    for (int32_t r = 0; r < kTypeRows; ++r) {
      const JSON_TYPE_LIST& l = m.lists[r];
      if (l.nodes.empty()) continue;
      // Empty rows are skipped, so the comma depends on whether a row has been written and not on
      // r.
      std::fprintf(f, "%s\n\t\t\t{\"%d\" : [", first_row ? "" : ",", type_rows[r].code);
      first_row = false;
      // Cannot be zero here: nodes is not empty, and it only grows by count numbers per element.
      const size_t n = static_cast<size_t>(l.count);
      // Room for one element: with 8 nodes the bound is 144 bytes, while the longest text takes 7
      // for the opening, 88 for the digits, 14 for the separators and 1 for the bracket, 110 in
      // all.
      write_rows_in_order(f, static_cast<int64_t>(l.nodes.size() / n), 16 + 16 * n, [&l, n](int64_t r, char* p) {
        const size_t e = static_cast<size_t>(r);
        p = e > 0 ? put_text(p, ",\n\t\t\t\t[") : put_text(p, "\n\t\t\t\t[");
        for (size_t k = 0; k < n; ++k) {
          if (k > 0) p = put_text(p, ", ");
          p = put_int(p, l.nodes[e * n + k], 0);
        }
        return put_text(p, "]");
      });
      std::fputs("]}", f);
    }
    std::fputs("\n\t\t]", f);
  }
  std::fputs(",\n\t\t\"propertyNum\" : ", f);
  write_ints(f, m.property_num, "\t\t\t");
  std::fputs("\n\t},\n\t\"metaData\" : ", f);
  // A tab after each newline shifts the stored object one level deeper, to match its place in this
  // document.
  for (char c : m.meta_text) {
    std::fputc(c, f);
    if (c == '\n') std::fputc('\t', f);
  }
  std::fputs(",\n\t\"nodeData\" :\n\t{\n\t\t\"comment\" : \"coordinates [x,y,z]\",\n\t\t\"coordNum\" : ", f);
  write_ints(f, m.coord_num, "\t\t\t");
  std::fputs(",\n\t\t\"coordinates\" : ", f);
  if (m.coordinates.empty()) {
    std::fputs("null", f);
  } else {
    std::fputs("\n\t\t[", f);
    // "%s\n\t\t\t[%.17e, %.17e, %.17e]", a comma before all but the first
    write_rows_in_order(f, static_cast<int64_t>(m.coordinates.size() / 3), 128, [&m](int64_t r, char* p) {
      // One row needs at most 86 characters, three reals of up to 25 each plus brackets and
      // separators, which fits the 128 given. 17 decimals are enough to read back the same double.
      const double* x = &m.coordinates[3 * static_cast<size_t>(r)];
      if (r > 0) *p++ = ',';
      p = put_text(p, "\n\t\t\t[");
      p = put_e(p, x[0], 0, 17);
      p = put_text(p, ", ");
      p = put_e(p, x[1], 0, 17);
      p = put_text(p, ", ");
      p = put_e(p, x[2], 0, 17);
      return put_text(p, "]");
    });
    std::fputs("\n\t\t]", f);
  }
  std::fputs("\n\t}\n}\n", f);
}

// Keeps meta_text and path; the vectors keep their capacity for the next mesh.
void clear_collections() {
  json_mesh.coord_num.clear();
  json_mesh.coordinates.clear();
  json_mesh.elem_num.clear();
  json_mesh.property_num.clear();
  json_mesh.element_types = false;
  for (JSON_TYPE_LIST& l : json_mesh.lists) {
    l.count = 0;
    l.nodes.clear();
  }
}

}  // namespace

// The reference is to the shared text itself, so a later header or free_json_post_writer changes
// what it shows.
const std::string& json_post_meta_text() { return json_mesh.meta_text; }

void install_json_post_writer() {
  // The other slots keep the empty operations that install_post_writers
  // put there.
  post_writers.write_header = json_post_header;
  post_writers.write_node = json_post_add_node;
  post_writers.write_node_array = json_post_add_node_array;
  post_writers.begin_elements = json_post_begin_elements;
  post_writers.write_solid_element = json_post_add_solid_element;
  post_writers.write_solid_element_array = json_post_add_solid_array;
  post_writers.write_surface_element = json_post_add_surface_element;
  post_writers.write_line_element = json_post_add_line_element;
  post_writers.begin_step = json_post_begin_step;
  post_writers.write_values = json_post_add_node_values;
  post_writers.write_values_with_property = json_post_add_element_values;
  post_writers.write_node_vector = json_post_add_node_vector;
  post_writers.write_step = json_post_write_step;
  post_writers.alloc_step_buffers = json_post_alloc_step_buffers;
}

// No file is opened yet, only its path is noted. Call it before the nodes and elements are
// collected, as it discards what is there. The name is appended directly to work_directory, which
// must therefore end with its own separator.
void json_open_mesh_file(const char* name) {
  if (!json_format()) return;
  // A document begun and never written is replaced, with what it collected.
  clear_collections();
  json_mesh.path = std::string(work_directory != nullptr ? work_directory : "") + name + ".json";
}

void write_mesh_json() {
  if (!json_format() || json_mesh.path.empty()) return;
  const std::string path = json_mesh.path;
  // Cleared before anything can fail, so a second call without a new json_open_mesh_file writes
  // nothing.
  json_mesh.path.clear();
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    clear_collections();
    fail_runtime_error("The mesh document \"" + path + "\" cannot be opened for writing.\n");
  }
  write_document(f);
  // The error flag must be read before fclose ends the stream, and fclose is checked too because
  // it flushes the last buffered text. The collections are emptied before the failure is reported.
  const bool failed = std::ferror(f) != 0;
  const bool closed = std::fclose(f) == 0;
  clear_collections();
  if (failed || !closed) fail_runtime_error("The mesh document \"" + path + "\" cannot be written.\n");
}

// Assigning a fresh object also releases the vectors' memory and sets meta_text back to "null",
// which clear_collections does not do.
void free_json_post_writer() {
  free_json_post_files();
  json_mesh = JSON_MESH{};
}
