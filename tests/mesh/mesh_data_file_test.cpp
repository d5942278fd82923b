/*
 * Builds a small meshed model by hand, writes it with output_mesh_data or write_mesh_data, and
 * reads it back with input_mesh_file to check what the file restores and what the reader refuses.
 * The fixture's SetUp fills model 0 from member arrays and allocated tables, and each test starts
 * from that model. Writing through output_mesh_data empties the model, so a test takes the node
 * numbers it needs beforehand and afterwards looks at the global tables the reader fills. The
 * refusal test keeps the written bytes, damages copies of them and compares the exception text.
 */
#include "mesh/mesh_data_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "fem/element_faces.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/files.h"
#include "io/mesh_input_settings.h"
#include "support/job_fixture.h"

namespace {

// Stand-in material tables: two volume and two surface materials whose
// records are addresses inside small arrays.
char volume_records[2];
char surface_records[2];
int32_t two() { return 2; }
// A record is one char, so the distance from the start of the array is the position:
// &volume_records[1] gives 1. A property outside the array gives -1.
int32_t volume_position(_V_MATERIAL_REF m) {
  const char* p = reinterpret_cast<const char*>(m.property);
  return p >= volume_records && p < volume_records + 2 ? static_cast<int32_t>(p - volume_records)
                                                       : -1;
}
// The pointer serves only as an address to compare. No _MAT_PROPERTY lies behind it, so nothing
// may read through it.
_V_MATERIAL_REF volume_at(int32_t i) {
  _V_MATERIAL_REF m;
  m.property = reinterpret_cast<_MAT_PROPERTY*>(&volume_records[i]);
  return m;
}
// Ids 100 and 101 differ from the positions 0 and 1, so the two cannot be confused unnoticed.
int32_t volume_id(_V_MATERIAL_REF m) { return 100 + volume_position(m); }
int32_t surface_position(const _SMAT_PROPERTY* m) {
  return static_cast<int32_t>(reinterpret_cast<const char*>(m) - surface_records);
}
_SMAT_PROPERTY* surface_at(int32_t i) {
  return reinterpret_cast<_SMAT_PROPERTY*>(&surface_records[i]);
}

// One model of two stacked hexahedra (nodes 1-12) and one extra node: the
// lower element carries edges, the upper none; a generated face, an
// impedance face, a gap face between the two elements with its region, a
// plain input face and one far-boundary face.
class MeshDataFileTest : public JobFolderTest {
 protected:
  // The element types must exist before build_model, which looks up the hexahedron and the
  // quadrilateral. mesh_count is 1 here, and the refusal test expects that count in its message.
  void SetUp() override {
    JobFolderTest::SetUp();
    create_gauss_integration(3, 7, 5);
    set_v_element_types(1, 1, 0);
    mesh_file_materials = {two, volume_position,  volume_at, volume_id,
                           two, surface_position, surface_at};
    mesh_data_file = new_file("mesh_data", 1);
    mesh_count = 1;
    models = create_meshed_models();
    build_model(&models[0]);
  }
  // The models go first, while the element types they point to still exist; the types and the
  // Gauss rules follow in reverse order of their creation. analysis_type is reset because the
  // round trip changes it.
  void TearDown() override {
    free_meshed_models(&models);
    free_mesh_file_tables();
    mesh_data_file = delete_file(mesh_data_file);
    mesh_file_materials = material_table_positions();
    analysis_type = _ANALYSIS_TYPE();
    free_v_element_types();
    free_gauss_integration();
    JobFolderTest::TearDown();
  }

  void build_model(_MESHED_MODEL* m) {
    _V_ELEMENT_TYPE* hexa = find_volume_type(HEXA_N8E12);
    _S_ELEMENT_TYPE* quad = find_surface_type(QUAD_N4E4);
    m->no_nodes = 12;
    m->nodes = QVX_CALLOC(_NODE, 12);
    for (int i = 0; i < 12; ++i) {
      m->nodes[i].number = i + 1;
      // Four nodes per layer: index 7 lies at (0.1, 0.1, 0.1) and index 11 at z = 0.2.
      m->nodes[i].position = {0.1 * (i % 2), 0.1 * (i % 4 / 2), 0.1 * (i / 4)};
      // Runs through 0, 1 and 2, the whole range the reader accepts.
      m->nodes[i].Bn0 = i % 3;
      m->nodes[i].flags = (i % 2 ? NODE_BND : 0u) | (2u << NODE_INT_SHIFT);
      m->nodes[i].material_flags = i < 8 ? NODE_CND | NODE_DIELECTRIC : 0u;
      m->nodes[i].sliding_face = i == 5 ? 2 : 0;
    }
    // The extra node has its own table here. After reading it follows the 12 others, at position
    // 12 of the joint node table.
    m->no_extra_nodes = 1;
    m->extra_nodes = QVX_CALLOC(_NODE, 1);
    m->extra_nodes[0].number = 99;
    m->extra_node_refs = QVX_CALLOC(_NODE*, 1);
    m->extra_node_refs[0] = &m->nodes[4];
    // One partner lies in the extra table and one in the main table, and both come later in the
    // file than the node that names them. The codes cover a set sign bit and plain zero.
    relate(&m->nodes[0], &m->extra_nodes[0], 1u | RELATED_SIGN_BIT);
    relate(&m->nodes[3], &m->nodes[5], 0u);
    m->min_node_number = 1;
    m->max_node_number = 99;
    m->min_element_number = 1;
    m->max_element_number = 30;

    // The vector gets its full size before any address is taken; growing it later would invalidate
    // next, edge_refs and the related entry.
    edge_table.assign(12, _EDGE{});
    for (int k = 0; k < 12; ++k) {
      edge_table[k].number = k + 1;
      // The edges form a ring over the first eight nodes, not the true edges of a hexahedron: k =
      // 7 joins node 8 to node 1, and k = 8 to 11 repeat the node pairs of k = 0 to 3.
      edge_table[k].start = &m->nodes[k % 8];
      edge_table[k].end = &m->nodes[(k + 1) % 8];
      edge_table[k].flags = EDGE_FORWARD | (k % 2 ? EDGE_TREE : EDGE_CND) | (1u << EDGE_INT_SHIFT);
      edge_table[k].slide = k == 3 ? 1 : 0;
      // The edges are chained through next as well as lying side by side, and the last one ends
      // the chain with null.
      edge_table[k].next = k < 11 ? &edge_table[k + 1] : nullptr;
      edge_refs[k] = &edge_table[k];
    }
    edge_related = {&edge_related_entry, 1};
    // Edge 0 names edge 7, so the reader has to resolve a partner whose record comes after the one
    // that names it.
    edge_related_entry = {&edge_table[7], 2};
    edge_table[0].related = &edge_related;
    m->no_edges = 12;
    m->edges = &edge_table[0];

    m->no_v_elements = 2;
    m->v_elements = QVX_CALLOC(_V_ELEMENT, 2);
    for (int e = 0; e < 2; ++e) {
      _V_ELEMENT& v = m->v_elements[e];
      v.number = 21 + e;
      v.type = hexa;
      // The lower element takes node numbers 1-8 and the upper one 5-12, so they share 5-8.
      for (int k = 0; k < 8; ++k) element_nodes[e][k] = &m->nodes[4 * e + k];
      v.nodes = element_nodes[e];
      v.material = volume_at(e);
      v.volume = 1e-3 * (e + 1);
      centers[e] = {0.05, 0.05, 0.05 + 0.1 * e};
      v.center = &centers[e];
      v.flags = (1u << V_ELEMENT_RGN_SHIFT) * e | V_ELEMENT_SLIDE;
    }
    m->v_elements[0].edges = edge_refs;
    // A pattern with the top bit set, which has to come back unchanged.
    m->v_elements[0].edge_directions[0] = 0xA5000000u;

    generated = {};
    generated.number = 1;
    generated.type = quad;
    generated.material.code = 2;
    generated.nodes = element_nodes[0];
    generated.edges = edge_refs;
    generated.edge_directions = 0x90000000u;
    m->no_s_elements = 1;
    m->s_elements = &generated;

    m->no_input_s_elements = 3;
    m->input_s_elements = QVX_CALLOC(_S_ELEMENT, 3);
    const int kinds[3] = {S_KIND_IMPEDANCE, S_KIND_GAP, S_KIND_PLAIN};
    for (int i = 0; i < 3; ++i) {
      _S_ELEMENT& s = m->input_s_elements[i];
      s.number = 25 + i;
      s.kind = kinds[i];
      s.type = quad;
      // Faces 0 and 2 take nodes 5-8, the layer between the elements; face 1, the gap face, takes
      // nodes 9-12 on top.
      s.nodes = element_nodes[1] + 4 * (i % 2);
    }
    // Impedance and gap faces refer to a surface material record, while the plain face carries a
    // bare code in the same material field.
    m->input_s_elements[0].material.property = surface_at(1);
    m->input_s_elements[1].material.property = surface_at(0);
    m->input_s_elements[2].material.code = 77;
    m->no_impedance_elements = 1;

    m->no_s_regions = 1;
    m->s_regions = QVX_CALLOC(_S_REGION, 1);
    _S_REGION& region = m->s_regions[0];
    // The region points into the input faces and the volume elements, so both tables must be
    // filled before it.
    region.surface = &m->input_s_elements[1];
    region.element_a = &m->v_elements[0];
    region.element_b = &m->v_elements[1];
    // The gap lies between the bottom face of the lower element and the top
    // face of the upper one, so the two faces have no node in common.
    face_a = face_within(&m->v_elements[0], 1, 4, 1, side_a);
    face_b = face_within(&m->v_elements[1], 9, 12, 2, side_b);
    // Packs each face number in three bits from bit 2 and bit 5, and the rotations 1 and 2 in two
    // bits from bit 8 and bit 10. Faces 4 and 5, for instance, would give 16 + 160 + 256 + 2048 =
    // 2480. The rotations must equal those passed to face_within, or side_a and side_b would list
    // the corners in another order than the region does.
    region.faces = (static_cast<uint32_t>(face_a) << 2) | (static_cast<uint32_t>(face_b) << 5) |
                   (1u << 8) | (2u << 10);
    // Corner 1 of each side, counted after rotation, carries the mark; the round trip looks for it
    // at that corner alone.
    side_a[1]->flags |= NODE_GAP;
    side_b[1]->flags |= NODE_GAP;

    far = {};
    far.number = 1;
    far.type = quad;
    far.nodes = element_nodes[1] + 4;
    global_s_elements = &far;
    no_global_s_elements = 1;
  }
  // The face of the element whose nodes all have numbers in [low, high],
  // with its nodes from corner rotation.
  static int32_t face_within(const _V_ELEMENT* element, int32_t low, int32_t high, int32_t rotation,
                             _NODE** out) {
    // Each try overwrites out, so returning at the first match leaves the nodes of the matching
    // face in it.
    for (int32_t f = 0; f < 6; ++f) {
      v_element_face_nodes(element, f, rotation, 0, out);
      bool inside = true;
      for (int k = 0; k < 4; ++k)
        inside = inside && out[k]->number >= low && out[k]->number <= high;
      if (inside) return f;
    }
    // Without a match the test is marked as failed but goes on, with face 0 and the nodes of the
    // last face tried.
    ADD_FAILURE() << "no such face";
    return 0;
  }
  // Each call uses up one slot of node_entries and node_lists. They hold two, just enough for the
  // two calls in build_model, and being fixed arrays they keep the addresses stored in the nodes
  // valid.
  void relate(_NODE* node, _NODE* partner, uint32_t code) {
    node_entries[related_used] = {partner, code};
    node_lists[related_used] = {&node_entries[related_used], 1};
    node->related = &node_lists[related_used++];
  }
  std::string write_bytes(const char* name) {
    _BLOCKED_FILE* file = new_file(name, 1);
    open_file(file, "w");
    write_mesh_data(file, models);
    delete_file(file);
    return read_text_file(path(name));
  }
  // Reads the given bytes as the mesh file and returns the message of the exception E. An
  // exception of another type passes through and fails the test.
  template <class E>
  std::string failure_of(const std::string& bytes) {
    write_text_file(path("mesh_data"), bytes);
    try {
      input_mesh_file(models);
    } catch (const E& e) {
      // The exception left the reader midway, so the file has to be closed here before the next
      // call rewrites it.
      close_file(mesh_data_file);
      // A failed read leaves model 0 owning what it read so far.
      free_meshed_models(&models);
      free_mesh_file_tables();
      // A fresh set of models lets the next damaged file start from the same state.
      models = create_meshed_models();
      return e.what();
    }
    return "no failure";
  }
  // Gives the integer's bytes as they lie in memory, ready to be put over four bytes of the file.
  static std::string int_bytes(int32_t v) { return std::string(reinterpret_cast<char*>(&v), 4); }

  _MESHED_MODEL* models = nullptr;
  // From here to the faces at the end, the members back the pointers build_model puts into the
  // model, so they must outlive its use there. Nodes, volume elements, input faces and regions are
  // allocated instead.
  std::vector<_EDGE> edge_table;
  _EDGE* edge_refs[12] = {};
  _RELATED_LIST edge_related{};
  _RELATED_ENTRY edge_related_entry{};
  _RELATED_LIST node_lists[2] = {};
  _RELATED_ENTRY node_entries[2] = {};
  int related_used = 0;
  _NODE* element_nodes[2][8] = {};
  MY_POINT centers[2] = {};
  int32_t face_a = 0, face_b = 0;
  _NODE* side_a[4] = {};
  _NODE* side_b[4] = {};
  _S_ELEMENT generated{}, far{};
};

TEST_F(MeshDataFileTest, RoundTripRestoresTheModelAndRewritesByteForByte) {
  analysis_type.analysis_electric = 1;  // node records with their material bits
  // Taken before writing, because output_mesh_data gives up the nodes that side_a points to.
  const int32_t face_a_numbers[4] = {side_a[0]->number, side_a[1]->number, side_a[2]->number,
                                     side_a[3]->number};
  output_mesh_data(models);
  EXPECT_EQ(models[0].nodes, nullptr);
  EXPECT_EQ(models[0].v_elements, nullptr);
  const std::string bytes = read_text_file(path("mesh_data"));
  analysis_type.analysis_electric = 0;  // the file, not the reading run, decides
  input_mesh_file(models);

  _MESHED_MODEL& m = models[0];
  // 12 nodes and the extra one, now counted together.
  ASSERT_EQ(no_nodes, 13);
  EXPECT_EQ(m.no_nodes, 13);
  EXPECT_EQ(m.no_extra_nodes, 1);
  EXPECT_EQ(nodes[12].number, 99);
  ASSERT_NE(nodes[0].related, nullptr);
  EXPECT_EQ(nodes[0].related->entries[0].partner, &nodes[12]);
  EXPECT_EQ(nodes[0].related->entries[0].code, 1u | RELATED_SIGN_BIT);
  EXPECT_EQ(nodes[3].related->entries[0].partner, &nodes[5]);
  EXPECT_EQ(nodes[3].related->entries[0].code, 0u);
  EXPECT_EQ(nodes[2].material_flags, NODE_CND | NODE_DIELECTRIC);
  EXPECT_EQ(nodes[5].sliding_face, 2);
  EXPECT_DOUBLE_EQ(nodes[7].position.z, 0.1);
  ASSERT_EQ(no_edges, 12);
  EXPECT_EQ(edges[4].start, &nodes[4]);
  EXPECT_EQ(edges[0].related->entries[0].partner, &edges[7]);
  EXPECT_EQ(edges[0].related->entries[0].code, 2u);
  EXPECT_EQ(edges[3].slide, 1);
  EXPECT_EQ(edges[1].flags, EDGE_FORWARD | EDGE_TREE | (1u << EDGE_INT_SHIFT));
  ASSERT_EQ(no_v_elements, 2);
  EXPECT_EQ(v_elements[0].edges[11], &edges[11]);
  EXPECT_EQ(v_elements[0].edge_directions[0], 0xA5000000u);
  EXPECT_EQ(v_elements[1].edges, nullptr);
  EXPECT_EQ(v_elements[1].nodes[7], &nodes[11]);
  EXPECT_EQ(volume_position(v_elements[1].material), 1);
  EXPECT_DOUBLE_EQ(v_elements[1].center->z, 0.15);
  EXPECT_DOUBLE_EQ(v_elements[1].volume, 2e-3);
  EXPECT_EQ(v_elements[1].flags, V_ELEMENT_SLIDE | (1u << V_ELEMENT_RGN_SHIFT));
  ASSERT_EQ(no_s_elements, 1);
  EXPECT_EQ(s_elements[0].kind, S_KIND_GENERATED);
  EXPECT_EQ(s_elements[0].edge_directions, 0x90000000u);
  EXPECT_EQ(input_s_elements[0].material.property, surface_at(1));
  EXPECT_EQ(input_s_elements[2].material.code, 77);
  ASSERT_EQ(no_s_regions, 1);
  const _S_REGION& region = s_regions[0];
  EXPECT_EQ(region.surface, &input_s_elements[1]);
  EXPECT_EQ(region.element_b, &v_elements[1]);
  // The reader rebuilds nodes_a from the packed face and rotation, so the order of the corners is
  // checked as well as the set.
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(region.nodes_a[k]->number, face_a_numbers[k]);
    // The gap mark is shared by the two faces of the gap.
    EXPECT_EQ(region.nodes_a[k]->flags & NODE_GAP, k == 1 ? NODE_GAP : 0u);
  }
  ASSERT_EQ(no_global_s_elements, 1);
  EXPECT_EQ(global_s_elements->nodes[0], &nodes[8]);

  // Set again so that the second file gets the same form of node record as the first; otherwise
  // the bytes could not match.
  analysis_type.analysis_electric = 1;
  EXPECT_EQ(write_bytes("mesh_data_again"), bytes);
}

TEST_F(MeshDataFileTest, GapMarkIsSharedByTheTwoFacesOfAGap) {
  // Leaves the mark on side a alone before writing. After reading, the partner corner on side b
  // must have it again.
  side_b[1]->flags &= ~NODE_GAP;
  const int32_t number = side_b[1]->number;
  output_mesh_data(models);
  input_mesh_file(models);
  // Nodes 1-12 keep their order in the table, so number n sits at position n - 1.
  EXPECT_EQ(nodes[number - 1].flags & NODE_GAP, NODE_GAP);
  EXPECT_EQ(s_regions[0].nodes_b[1], &nodes[number - 1]);
}

TEST_F(MeshDataFileTest, DamagedForeignAndStaleFilesAreRefused) {
  output_mesh_data(models);
  const std::string bytes = read_text_file(path("mesh_data"));
  const std::string eof = "unexpected end of file mesh_data\n";
  // The cuts fall in an empty file, the head (5), the totals (30), the model header (100) and the
  // records after it; the last one drops only the final four bytes.
  for (size_t cut : {size_t{0}, size_t{5}, size_t{30}, size_t{100}, size_t{400}, bytes.size() / 2,
                     bytes.size() - 4}) {
    const std::string text = failure_of<std::runtime_error>(bytes.substr(0, cut));
    // A cut file ends early, or announces more than it still holds.
    EXPECT_TRUE(text == eof || text == "file mesh_data is not a mesh file of this program.\n" ||
                text == "file mesh_data holds totals larger than the file.\n" ||
                text == "file mesh_data holds a model header larger than the file.\n")
        << "cut " << cut << ": " << text;
  }
  // One four-byte integer to overwrite and the message this must cause. Offset 56 + 4 * 20 = 136
  // is the last integer of the 84-byte model header, and 140 + 32 = 172 lies in the first node
  // record.
  struct Patch {
    size_t offset;
    int32_t value;
    const char* message;
  };
  // Offsets: head 0-23, totals 24-55, model header 56-139, nodes from 140.
  const Patch patches[] = {
      {0, 0x12345678, "file mesh_data is not a mesh file of this program.\n"},
      {4, 2, "file mesh_data was written by another version (2).\n"},
      {12, 2, "file mesh_data was written for 2 meshed models; this run has 1.\n"},
      {16, 3,
       "file mesh_data was written for 3 volume and 2 surface materials; the input defines 2 "
       "and 2.\n"},
      {8, 2, "file mesh_data holds sliding faces; this run has no sliding mesh.\n"},
      {24, 14, "file mesh_data holds totals that disagree with its model headers.\n"},
      {28, 11, "file mesh_data holds more records than its totals announce.\n"},
      // Totals and model counts far beyond the file size no table.
      {24, 2000000000, "file mesh_data holds totals larger than the file.\n"},
      {40, 0x7fffffff, "file mesh_data holds totals larger than the file.\n"},
      {56 + 4 * 20, 2000000000, "file mesh_data holds a model header larger than the file.\n"},
      {56 + 4 * 17, 3, "file mesh_data holds more references than its model header announces.\n"},
      {140 + 32, 5, "file mesh_data holds a Bn0 code 5 outside 0 .. 2.\n"},
  };
  for (const Patch& p : patches) {
    // Each patch starts from the intact bytes, so a message belongs to one change only.
    std::string damaged = bytes;
    damaged.replace(p.offset, 4, int_bytes(p.value));
    EXPECT_EQ(failure_of<std::runtime_error>(damaged), p.message) << "offset " << p.offset;
  }
  // Even a single byte after a complete file is refused.
  EXPECT_EQ(failure_of<std::runtime_error>(bytes + "x"),
            "file mesh_data runs on past its last record.\n");
}

}  // namespace
