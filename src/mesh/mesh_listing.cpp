// The mesh tables of the listing "output".
#include "mesh/mesh_listing.h"

#include <vector>

#include "basic/blocked_array.h"
#include "fem/element_types.h"
#include "io/files.h"
#include "io/print_output.h"
#include "mesh/mesh_data_file.h"
#include "post/mesh_info_json.h"

namespace {

// Writes a border of 97 asterisks plus the newline. The title strings are spaced by hand to meet
// this width, so changing it means changing them and BLANK_BOX_LINE too.
void stars(FILE* out) {
  for (int i = 0; i < 97; ++i) std::fputc('*', out);
  std::fputc('\n', out);
}

const char* const BLANK_BOX_LINE =
    "*                                                                                             "
    "  *\n";

// Ends a table row with the numbers of the related nodes or edges, or a dash when the list is null
// or the masked count is zero. The entries hold untyped partner pointers, so the edges argument
// must match what the list really holds; the casts check nothing.
void print_related(FILE* out, const _RELATED_LIST* list, uint32_t mask, bool edges) {
  // The mask picks the bits of count that hold the length. print_nodes passes all bits,
  // print_edges passes 3, so a stored count of 6 lists 6 & 3 = 2 edges.
  const uint32_t count = list == nullptr ? 0u : (list->count & mask);
  if (count == 0) {
    std::fputs("        - ", out);
    return;
  }
  for (uint32_t k = 0; k < count; ++k) {
    const int32_t number = edges ? static_cast<const _EDGE*>(list->entries[k].partner)->number
                                 : static_cast<const _NODE*>(list->entries[k].partner)->number;
    std::fprintf(out, "        %d", number);
  }
}

// An element edge number, negative when the element runs against the edge.
int32_t signed_edge(const _EDGE* edge, const uint32_t* directions, int32_t k) {
  // Bit k is the direction bit that define_edges stored for local edge k, set when the edge runs
  // from the first to the second local end node. If edge 12 starts at node 7 and the element lists
  // that side as 3 to 7, the bit is 0 and -12 is printed. Numbering from 1 keeps the sign visible.
  return bit_test(directions, k) != 0 ? edge->number : -edge->number;
}

// Gives the ten-character type column of the node table. A type not listed yields an empty string,
// so the node numbers of that row follow the colon directly.
const char* surface_type_code(const _S_ELEMENT_TYPE* type) {
  switch (type->index) {
    case QUAD_N4E4:
      return "       LQ ";
    case QUAD_N8E10:
      return "       QQ ";
    case TRIANGLE_N3E3:
      return "       LP ";
    default:
      return "";
  }
}

// The node and edge connection tables of surface elements, in the order
// the caller gives.
void print_surface_tables(FILE* out, const std::vector<const _S_ELEMENT*>& elements) {
  const int32_t n = static_cast<int32_t>(elements.size());
  std::fputs("                          ---------- Node connection table ---------- \n\n", out);
  std::fputs(
      "       No.      Type       1       2       3       4       5       6       7       8 \n",
      out);
  for (int32_t i = 0; i < n; ++i) {
    const _S_ELEMENT* s = elements[i];
    std::fprintf(out, "   %6d:", s->number);
    std::fputs(surface_type_code(s->type), out);
    for (int32_t k = 0; k < s->type->node_count; ++k)
      std::fprintf(out, "  %6d", s->nodes[k]->number);
    std::fputc('\n', out);
  }
  std::fputs("\n                          ---------- Edge connection table ---------- \n\n", out);
  std::fputs(
      "       No.       1       2       3       4       5       6       7       8       9      10 "
      "\n",
      out);
  for (int32_t i = 0; i < n; ++i) {
    const _S_ELEMENT* s = elements[i];
    // An element without an edge list gets no row here, so this table can be shorter than the node
    // table above it. Match rows by element number, not by position.
    if (s->edges == nullptr) continue;
    std::fprintf(out, "   %6d:", s->number);
    // The direction bits of a surface element fit in one 32-bit word, hence the address of the
    // field. define_edges checks that a surface type has at most 32 edges.
    for (int32_t k = 0; k < s->type->edge_count; ++k)
      std::fprintf(out, "   %5d", signed_edge(s->edges[k], &s->edge_directions, k));
    std::fputc('\n', out);
  }
  std::fputs("\n\n", out);
}

}  // namespace

// The title must bring its own side borders and newline, since it is written as it stands. A null
// first_blank selects the standard blank line; print_nodes passes one spaced with tabs like its
// title.
void print_title_box(FILE* out, const char* title, const char* first_blank) {
  stars(out);
  std::fputs(first_blank != nullptr ? first_blank : BLANK_BOX_LINE, out);
  std::fputs(title, out);
  std::fputs(BLANK_BOX_LINE, out);
  stars(out);
  std::fputc('\n', out);
}

void print_nodes(FILE* out, const _MESHED_MODEL* model) {
  char title[128];
  // The field width is a minimum, so a count of more than six digits pushes the right border
  // outward. snprintf bounds the write to the buffer.
  std::snprintf(title, sizeof title,
                "*\t\t\t   NODE\t\tnumber of nodes = %6d                                *\n",
                model->no_nodes);
  print_title_box(out, title,
                  "* \t\t                                                         \t\t        *\n");
  std::fputs("                                                           on   on   on   on   on \n",
             out);
  std::fputs(
      "        No.         X (m)         Y (m)         Z (m)      cnd  Bn0  Ht0  bnd  int "
      "related\n",
      out);
  for (int32_t i = 0; i < model->no_nodes; ++i) {
    const _NODE& n = model->nodes[i];
    std::fprintf(out, "    %6d:  %12.5e  %12.5e  %12.5e", n.number, n.position.x, n.position.y,
                 n.position.z);
    std::fprintf(out, "       %d", (n.material_flags & NODE_CND) != 0 ? 1 : 0);
    // Bn0 and Ht0 are printed as stored and bnd as 0 or 1, while int is a bit field shifted down
    // to its value. The order must follow the header line above.
    std::fprintf(out, "    %d    %d    %d    %d", n.Bn0, n.Ht0, (n.flags & NODE_BND) != 0 ? 1 : 0,
                 static_cast<int32_t>((n.flags & NODE_INT_MASK) >> NODE_INT_SHIFT));
    print_related(out, n.related, ~0u, false);
    std::fputc('\n', out);
  }
  std::fputs("\n\n", out);
}

void print_v_elements(FILE* out, const _MESHED_MODEL* model) {
  char title[128];
  std::snprintf(title, sizeof title,
                "*                        Volume elements        no_v_elements = %5d              "
                "             *\n",
                model->no_v_elements);
  print_title_box(out, title, nullptr);
  std::fputs("                        rgn    mat                       Center \n", out);
  std::fputs(
      "       No.      Type    No.    No.        X (m)          Y (m)          Z (m)    "
      "Volume(m**3)\n",
      out);
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& e = model->v_elements[i];
    // Centres are attached by define_v_elements; an element that has none is listed at the origin
    // instead of dereferencing null.
    const MY_POINT c = e.center != nullptr ? *e.center : MY_POINT{0, 0, 0};
    // The region printed is the current flag value, so an element that trim_element_region_flags
    // moved into region 0 shows 0, not the region it was read with.
    std::fprintf(out, "   %6d:       %s     %2d     %2d     %12.5e   %12.5e   %12.5e   %12.5e\n",
                 e.number, e.type->short_name,
                 static_cast<int32_t>((e.flags & V_ELEMENT_RGN_MASK) >> V_ELEMENT_RGN_SHIFT),
                 mesh_file_materials.volume_id(e.material), c.x, c.y, c.z, e.volume);
  }
  std::fputs("\n\n", out);
  std::fputs("                          ---------- Node connection table ---------- \n\n", out);
  std::fputs(
      "       No.       1       2       3       4       5       6       7       8       9      10 "
      "\n",
      out);
  std::fputs(
      "                11      12      13      14      15      16      17      18      19      20 "
      "\n\n",
      out);
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& e = model->v_elements[i];
    std::fprintf(out, "   %6d:", e.number);
    for (int32_t k = 0; k < e.type->node_count; ++k) {
      // Ten nodes fill a line, matching the two header lines: a 20-node element breaks once,
      // before its eleventh node.
      if (k == 10) std::fputs("\n          ", out);
      std::fprintf(out, "  %6d", e.nodes[k]->number);
    }
    std::fputc('\n', out);
  }
  std::fputs("\n                          ---------- Edge connection table ---------- \n\n", out);
  std::fputs(
      "       No.      1      2      3      4      5      6      7      8      9     10     11     "
      "12 \n",
      out);
  std::fputs(
      "               13     14     15     16     17     18     19     20     21     22     23     "
      "24 \n",
      out);
  std::fputs(
      "               25     26     27     28     29     30     31     32     33     34     35     "
      "36 \n\n",
      out);
  for (int32_t i = 0; i < model->no_v_elements; ++i) {
    const _V_ELEMENT& e = model->v_elements[i];
    // With potential_option_b set, define_edges leaves the edge list null for elements of a
    // nonzero region, and these get no row.
    if (e.edges == nullptr) continue;
    std::fprintf(out, "   %6d:", e.number);
    for (int32_t k = 0; k < e.type->edge_count; ++k) {
      // Twelve edges fill a line, so an element with 36 edges takes three lines under the three
      // header lines.
      if (k == 12 || k == 24) std::fputs("\n          ", out);
      std::fprintf(out, "  %5d", signed_edge(e.edges[k], e.edge_directions, k));
    }
    std::fputc('\n', out);
  }
  std::fputs("\n\n", out);
  std::fflush(out);
}

void print_edges(FILE* out, const _MESHED_MODEL* model) {
  char title[128];
  std::snprintf(title, sizeof title,
                "*                              Edges        no_edges = %5d                        "
                "            *\n",
                model->no_edges);
  print_title_box(out, title, nullptr);
  std::fputs("               Start        End      on      on      on      on     on     on\n",
             out);
  std::fputs(
      "      No.      node         nod      cnd     Bn0     Ht0     bnd     int    slide  total    "
      "tree      related \n",
      out);
  // Edges are read by index from model->edges and not through next, so this relies on no_edges
  // records lying in one contiguous run.
  for (int32_t i = 0; i < model->no_edges; ++i) {
    const _EDGE& e = model->edges[i];
    std::fprintf(out, "   %5d:     %6d     %6d", e.number, e.start->number, e.end->number);
    // The eight values stand in header order, from cnd to tree. Adding or moving one means
    // changing the header text as well.
    const int32_t values[8] = {(e.flags & EDGE_CND) != 0,
                               (e.flags & EDGE_BN0) != 0,
                               (e.flags & EDGE_HT0) != 0,
                               (e.flags & EDGE_BND) != 0,
                               static_cast<int32_t>((e.flags & EDGE_INT_MASK) >> EDGE_INT_SHIFT),
                               e.slide,
                               (e.flags & EDGE_TOTAL) != 0,
                               (e.flags & EDGE_TREE) != 0};
    for (int32_t v : values) std::fprintf(out, "       %d", v);
    print_related(out, e.related, 3u, true);
    std::fputc('\n', out);
  }
  std::fputs("\n\n", out);
}

void print_s_elements(FILE* out, const _MESHED_MODEL* model) {
  char title[160];
  std::snprintf(title, sizeof title,
                "*                        Surface elements (Total Reduce Boundary )       "
                "no_s_elements = %5d  *\n",
                model->no_s_elements);
  print_title_box(out, title, nullptr);
  const int32_t n = model->no_s_elements;
  std::vector<const _S_ELEMENT*> order;
  // Surface elements are listed from the highest index down: with three elements the rows come
  // from entries 2, 1 and 0.
  for (int32_t i = n - 1; i >= 0; --i) order.push_back(&model->s_elements[i]);
  print_surface_tables(out, order);
  // Without impedance elements the second box and its tables are left out altogether.
  if (model->no_impedance_elements <= 0) return;
  std::snprintf(title, sizeof title,
                "*                    Surface elements (Impedance Boundary )   "
                "no_impedance_elements = %5d     *\n",
                model->no_impedance_elements);
  print_title_box(out, title, nullptr);
  std::vector<const _S_ELEMENT*> impedance;
  // Impedance surfaces are picked by kind from the input surface elements, in ascending order,
  // whereas the total in the title comes from the model's own counter.
  for (int32_t i = 0; i < model->no_input_s_elements; ++i)
    if (model->input_s_elements[i].kind == S_KIND_IMPEDANCE)
      impedance.push_back(&model->input_s_elements[i]);
  print_surface_tables(out, impedance);
  std::fputs("\n\n", out);
}

// Walks the model chain after define_mesh has filled in numbers, flags and centres. The run
// summary is printed for each model even when the tables are switched off, and the JSON mesh
// information is started before the walk and written after it.
void print_mesh(_MESHED_MODEL* models) {
  const bool tables = print_output.mesh != 0;
  json_start_mesh_info();
  for (const _MESHED_MODEL* model = models; model != nullptr; model = model->next) {
    print_run_summary(model);
    if (!tables) continue;
    print_material_table();
    // The listing stream is looked up only once tables are wanted, so a run without them does not
    // touch output_file here.
    FILE* out = output_file->stream;
    print_nodes(out, model);
    print_v_elements(out, model);
    print_edges(out, model);
    print_s_elements(out, model);
    std::fflush(out);
  }
  write_mesh_info_json();
  // Freeing has to come last, after the JSON information has been written.
  free_mesh_info_json();
}
