// Listing of the unknown links of the current mesh view.
#include "potential/unknown_listing.h"

#include "io/analysis_type.h"
#include "mesh/mesh_listing.h"
#include "potential/node_potentials.h"
#include "potential/unknown_list.h"

namespace {

// The names carry their own padding for the columns. A code without a case gives an empty string,
// not null, so print_links can pass the result straight to fputs.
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

// Writes one line per edge or node, its links side by side in list order. A null or empty list
// writes nothing, so numbers missing from the listing belong to entities without unknowns.
void print_links(FILE* out, int32_t number, const _UNKNOWN_LIST* list,
                 const char* (*name)(int32_t)) {
  if (list == nullptr || list->count == 0) return;
  std::fprintf(out, "   %5d:", number);
  for (uint32_t k = 0; k < list->count; ++k) {
    const _UNKNOWN_LINK& link = list->links[k];
    std::fputs(name(link.code), out);
    // One decimal is enough for the signs of periodic partners, 1.0 and -1.0; a coefficient such
    // as 0.26 appears as 0.3.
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

// Reads the unknown lists as they stand, so it shows what the last numbering left on the current
// view.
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

namespace {

void print_node_values(FILE* out, const char* title, const char* header,
                       double (*value)(const _NODE*)) {
  std::fputs(title, out);
  std::fputs(header, out);
  // Counts printed values, not visited nodes, so skipped zeros leave no gaps in the rows.
  int32_t printed = 0;
  for (int32_t i = 0; i < no_nodes; ++i) {
    const double v = value(&nodes[i]);
    // The test is exact: tiny nonzero values are still printed, and so is a NaN, which compares
    // unequal to zero.
    if (v == 0.0) continue;
    // The break comes before a value, not after one: the sixth and eleventh values open new rows,
    // while exactly five values leave no empty row behind them.
    if (printed > 0 && printed % 5 == 0) std::fputc('\n', out);
    std::fprintf(out, " %4d: %11.4e ", nodes[i].number, v);
    ++printed;
  }
  std::fputs("\n\n\n", out);
}

// Adapts the two-argument node_scalar_potential to the one-argument callback of print_node_values.
double v_at_rest(const _NODE* node) { return node_scalar_potential(node, 0.0); }

}  // namespace

void print_node_potentials(FILE* out, int32_t option) {
  const char* const c_header =
      "   No.      C         No.      C         No.      C         No.      C         No.      C  "
      "       \n";
  print_node_values(out,
                    "***    V (  Electric scalar potential at nodes    )  (Volt)     "
                    "*********************************\n",
                    "   No.      V         No.      V         No.      V         No.      V        "
                    " No.      V         \n",
                    v_at_rest);
  if (option != 2) return;
  const int32_t variant = analysis_type.analysis_variant;
  // These ranges match the ones under which number_node_marks hands out GAUGE_NODE and CHARGE_NODE
  // unknowns, so both places have to change together.
  if (variant >= 2 && variant <= 5)
    print_node_values(out,
                      "***    Gauge (  Gauge variable at nodes    )  (-)     "
                      "*********************************\n",
                      c_header, gauge_node_value);
  else if (variant == 6)
    print_node_values(out,
                      "***    Charge (  Charge variable at nodes    )  (-)     "
                      "*********************************\n",
                      c_header, charge_node_value);
}
