/*
 * Builds a row of three unit cubes, binds two to copper and one to iron, and checks how a domain
 * list is searched and how the nodes of a domain are gathered. The domain entries are set up by
 * hand, while the node lists come from the loaded mesh view and must be freed per entry.
 */
#include "mesh/domain_lists.h"

#include <gtest/gtest.h>

#include "mesh_chain_fixture.h"
#include "support/native_grid.h"

namespace {

using DomainListTest = MeshChainTest;

// Stand-ins for bound material records: only their addresses matter here.
alignas(8) char iron_record[8], copper_record[8];
_MAT_PROPERTY* const iron = reinterpret_cast<_MAT_PROPERTY*>(iron_record);
_MAT_PROPERTY* const copper = reinterpret_cast<_MAT_PROPERTY*>(copper_record);

TEST_F(DomainListTest, LookupsAndDomainNodes) {
  ASSERT_TRUE(write_native_grid(path("pre_geom"), 3, 1, 1, false));
  read(meshed_models);
  load_mesh_view(meshed_models);
  // Cubes 1 and 2 copper, cube 3 iron (materials bound).
  v_elements[0].material.property = copper;
  v_elements[1].material.property = copper;
  v_elements[2].material.property = iron;

  int refs[3];
  _DOMAIN_PART iron_parts[1] = {{{5}, &refs[0]}};
  _DOMAIN_PART copper_parts[2] = {{{7}, &refs[1]}, {{}, &refs[2]}};
  _DOMAIN_ENTRY entries[2] = {{iron, iron_parts, nullptr, 1}, {copper, copper_parts, nullptr, 2}};
  _DOMAIN_LIST list{2, entries};
  EXPECT_EQ(domain_find_by_material(&list, copper), &entries[1]);
  EXPECT_EQ(domain_find_by_material(&list, nullptr), nullptr);
  EXPECT_EQ(domain_find_by_material(nullptr, copper), nullptr);
  EXPECT_EQ(domain_find_second(&list, &refs[2]), &entries[1]);
  EXPECT_EQ(domain_find_second(&list, &refs[0]), &entries[0]);
  EXPECT_EQ(domain_find_second(&list, nullptr), nullptr);

  // Copper covers x = 0 .. 2: 3 x 2 x 2 nodes, in node-table order.
  collect_domain_nodes(&entries[1]);
  ASSERT_NE(entries[1].domain_nodes, nullptr);
  ASSERT_EQ(entries[1].domain_nodes->count, 12);
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_LE(entries[1].domain_nodes->nodes[i]->position.x, 2.0);
    if (i == 0) continue;
    // A strict rise of the addresses proves both the table order and that a node shared by the two
    // copper cubes is listed once.
    EXPECT_LT(entries[1].domain_nodes->nodes[i - 1], entries[1].domain_nodes->nodes[i]);
  }
  // Iron is the single cube from x = 2 to 3. Its four nodes at x = 2 are in the copper list as
  // well, so 12 + 8 exceeds the 16 nodes of the grid.
  collect_domain_nodes(&entries[0]);
  EXPECT_EQ(entries[0].domain_nodes->count, 8);
  free_domain_nodes(&entries[0]);
  free_domain_nodes(&entries[1]);
  EXPECT_EQ(entries[1].domain_nodes, nullptr);
}

}  // namespace
