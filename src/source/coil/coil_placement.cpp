// The check that a coil's conductors lie in its region
// (source/coil/coil_placement.h).
#include "source/coil/coil_placement.h"

#include <cstdio>
#include <string>
#include <vector>

#include "basic/coordinate_system.h"
#include "basic/failure.h"
#include "mesh/meshed_model.h"
#include "mesh/point_locator.h"
#include "property/mat_property.h"
#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_bricks.h"
#include "source/coil/coil_field.h"
#include "source/coil/coil_source.h"
#include "source/field_sources.h"

namespace {

// The conductors of an entry: an assembly's own parts (its pick-up parts
// follow them and carry no current), any other entry whole.
void conductor_bricks(const COIL_ELEMENT* element, int32_t type, _COIL_BRICKS* out) {
  // Only the two assembly kinds can be cast and taken apart below. Other kinds give their bricks
  // directly from the element.
  if (type != COIL_TYPE_RECT && type != COIL_TYPE_RACE) {
    coil_entry_bricks(element, type, out);
    return;
  }
  const auto* c = static_cast<const EM_COIL_Assembly*>(element);
  for (int32_t k = 0; k < c->part_count; ++k) {
    const COIL_ELEMENT* part = c->parts[k];
    if (!part->own_part) continue;
    // The class of a part selects the type code to pass on. A part of neither class adds no
    // bricks.
    if (dynamic_cast<const GENERAL_CURRENT_ELEMENT*>(part) != nullptr)
      coil_entry_bricks(part, COIL_TYPE_GCE, out);
    else if (dynamic_cast<const ARC_ELEMENT*>(part) != nullptr)
      coil_entry_bricks(part, COIL_TYPE_ARC, out);
  }
}

// Averages n consecutive nodes of a cell. With n = 4, first 0 takes nodes 0 to 3, the start
// section, and first 4 takes nodes 4 to 7, the end section.
MY_POINT mean_of(const _COIL_BRICKS& b, const std::array<int32_t, 8>& cell, int first, int n) {
  MY_POINT m{0, 0, 0};
  for (int k = first; k < first + n; ++k) {
    const MY_POINT& p = b.nodes[static_cast<size_t>(cell[k])];
    m.x += p.x / n;
    m.y += p.y / n;
    m.z += p.z / n;
  }
  return m;
}

std::string point_text(const MY_POINT& p) {
  // Large enough: a %.6g number takes at most 13 characters, as in -1.23457e-308, so three of them
  // with the punctuation stay under 50.
  char text[96];
  std::snprintf(text, sizeof text, "(%.6g, %.6g, %.6g) m", p.x, p.y, p.z);
  return text;
}

}  // namespace

// Samples the centreline of each conductor brick and looks up the mesh elements that hold each
// point. The first point found only in elements of other regions ends the run with a message;
// otherwise the function returns with nothing changed.
void refuse_coil_outside_its_region(const _FIELD_SOURCE* s, int32_t region,
                                    const _POINT_LOCATOR& grid) {
  const auto* coil = static_cast<const _COIL_SOURCE*>(s->kind_data);
  std::vector<int32_t> holders;
  for (int32_t i = 0; i < coil->element_count; ++i) {
    const _FIELD_PARAMETER& entry = coil->entries[i];
    const int32_t type = coil->element_types[i];
    // Entries that are not field sources are left out of the check.
    if (!coil_entry_is_field_source(entry, type)) continue;
    _COIL_BRICKS bricks;
    conductor_bricks(entry.element, type, &bricks);
    for (const auto& cell : bricks.cells) {
      // The centreline from the centre of the start section to that of the
      // end section (a line's own two nodes).
      const MY_POINT start =
          bricks.lines ? bricks.nodes[static_cast<size_t>(cell[0])] : mean_of(bricks, cell, 0, 4);
      const MY_POINT end =
          bricks.lines ? bricks.nodes[static_cast<size_t>(cell[1])] : mean_of(bricks, cell, 4, 4);
      // Five points, both ends included: from x = 0 to x = 2 they lie at 0, 0.5, 1, 1.5 and 2. A
      // stretch outside the region that falls between two points is not noticed.
      for (int q = 0; q <= 4; ++q) {
        const double t = q / 4.0;
        const double local[3] = {start.x + t * (end.x - start.x), start.y + t * (end.y - start.y),
                                 start.z + t * (end.z - start.z)};
        double global[3];
        // The bricks are in the entry's own coordinate system and the grid is searched in global
        // coordinates, so the point must be converted before the lookup.
        point_to_global(entry.coordinate_system, local, global);
        const MY_POINT p{global[0], global[1], global[2]};
        elements_holding_point(grid, p, &holders);
        bool in_region = false;
        // A point on a shared face or edge can have several holders. One of them in the coil's
        // region is enough, so a conductor may run along the region's boundary.
        for (int32_t e : holders) in_region = in_region || v_element_rgn(&grid.table[e]) == region;
        // A point that no element holds is accepted, so a conductor may reach beyond the mesh.
        if (holders.empty() || in_region) continue;
        // The message names the first holder only. holders cannot be empty here, because the line
        // above has passed over that case.
        const _V_ELEMENT& element = grid.table[holders.front()];
        // May be null, in which case the message gives MAT_ID 0.
        const _MAT_PROPERTY* m = element.material.property;
        fail_logic_error("COIL SERIES_ID " + std::to_string(s->series_id) + " element " +
                         std::to_string(i + 1) + ": its conductor passes through the point " +
                         point_text(p) + ", which lies in volume element " +
                         std::to_string(element.number) + " (MAT_ID " +
                         std::to_string(m != nullptr ? m->mat_id : 0) + ", region code " +
                         std::to_string(v_element_rgn(&element)) +
                         ") outside the coil's region (region code " + std::to_string(region) +
                         "): the coil acts on the mesh only through the faces of its region, so "
                         "its field would be wrong. Give the material around the coil the coil's "
                         "POTENTIAL code " +
                         std::to_string(region) + ", or move the coil into its region.\n");
      }
    }
  }
}
