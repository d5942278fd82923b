// Listing of the unknown links of the current mesh view.
#include "potential/unknown_listing.h"

#include "mesh/mesh_listing.h"
#include "potential/unknown_list.h"

namespace {

const char* edge_link_name(int32_t code) {
  switch (code) {
    case A_EDGE:
      return "  A_EDGE        ";
    case A_EDGE_SOURCE:
      return "  A_EDGE_SOURCE ";
    case UPWIND:
      return "  UPWIND        ";
    case DOWNWIND:
      return "  DOWNWIND        ";
    case A_EDGE_GIVEN:
      return "  A_EDGE_GIVEN ";
    default:
      return "";
  }
}

const char* node_link_name(int32_t code) {
  switch (code) {
    case PHI_NODE:
      return "    PHI_NODE    ";
    case PHI_NODE_GIVEN:
      return "    PHI_NODE_GIVEN    ";
    case OMEGA_NODE:
      return "    OMEGA_NODE  ";
    case UPWIND:
      return "  UPWIND        ";
    case DOWNWIND:
      return "  DOWNWIND        ";
    case GAUGE_NODE:
      return "    GAUGE_NODE    ";
    case CHARGE_NODE:
      return "    CHARGE_NODE    ";
    default:
      return "";
  }
}

void print_links(FILE* out, int32_t number, const _UNKNOWN_LIST* list,
                 const char* (*name)(int32_t)) {
  if (list == nullptr || list->count == 0) return;
  std::fprintf(out, "   %5d:", number);
  for (uint32_t k = 0; k < list->count; ++k) {
    const _UNKNOWN_LINK& link = list->links[k];
    std::fputs(name(link.code), out);
    std::fprintf(out, "  %6d  %5.1f", link.unknown, link.coefficient);
  }
  std::fputs(" \n", out);
}

void print_heading(FILE* out, const char* title) {
  print_title_box(out, title, nullptr);
  std::fputs("                  Variable\n", out);
  std::fputs("      No.  name         position    coefficient  \n", out);
}

}  // namespace

void print_unknown_links(FILE* out) {
  print_heading(out,
                "*                              Edge potentials                                  "
                "                *\n");
  for (int32_t i = 0; i < no_edges; ++i)
    print_links(out, edges[i].number, edges[i].unknowns, edge_link_name);
  std::fputs("\n\n", out);
  print_heading(out,
                "*                              Node potentials                                  "
                "                *\n");
  for (int32_t i = 0; i < no_nodes; ++i)
    print_links(out, nodes[i].number, nodes[i].unknowns, node_link_name);
  std::fputs("\n\n", out);
}
