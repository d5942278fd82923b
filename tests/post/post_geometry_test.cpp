// The post geometry file and "elem": all elements and nodes, or only those
// of the output materials, through the writer table.
#include "post/post_geometry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "field_fixture.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "mesh/meshed_model.h"
#include "post/gmsh_writer.h"
#include "post/h5_file.h"
#include "post/h5_writer.h"
#include "post/post_writers.h"
#include "property/mat_property.h"

namespace {

using namespace field_fixture;

// The slots of the writer table are plain functions with no argument for a test object, so what
// they record goes to these two globals. They outlive each test, hence the clearing in SetUp.
std::vector<int32_t> written_nodes, written_solids;
void node_slot(FILE*, int32_t node, MY_POINT) { written_nodes.push_back(node); }
void solid_slot(FILE*, int32_t element, const _V_ELEMENT_TYPE*, const int32_t*, int32_t, double) {
  written_solids.push_back(element);
}

// Moves the element 3 along x, so the second tetrahedron lies apart from the first and shares no
// node with it.
MY_POINT shifted(const double* x) { return {x[0] + 3.0, x[1], x[2]}; }

// Holds a two-element model whose elements differ in material and have no common node, so a
// restriction by material shows in the node list as well as in the element list.
class PostGeometryTest : public ElementLibraryTest {
 protected:
  void SetUp() override {
    ElementLibraryTest::SetUp();
    written_nodes.clear(), written_solids.clear();
    post_geom_file = new_file("post_geom", 0);
    elem_file = new_file("elem", 0);
    a_ = new FieldElement(v_element_types[TETRA_N4E6]);
    b_ = new FieldElement(v_element_types[TETRA_N4E6], shifted);
    // One model of two tetrahedra on nodes 1-8 (b's nodes renumbered 5-8).
    all_nodes_.insert(all_nodes_.end(), a_->nodes.begin(), a_->nodes.end());
    all_nodes_.insert(all_nodes_.end(), b_->nodes.begin(), b_->nodes.end());
    for (int i = 0; i < 8; i++) all_nodes_[i].number = i + 1;
    // The pointers into all_nodes_ are taken only after both inserts: an insert can move the
    // vector's storage, and addresses taken earlier would dangle.
    for (int i = 0; i < 4; i++) {
      a_->node_ptrs[i] = &all_nodes_[i];
      b_->node_ptrs[i] = &all_nodes_[4 + i];
    }
    // Only the element structs are copied here. The node_ptrs arrays stay inside a_ and b_, which
    // are therefore kept until TearDown.
    elements_ = {a_->element, b_->element};
    elements_[0].number = 1, elements_[1].number = 2;
    // 1/6 is the volume of a tetrahedron with three perpendicular unit edges.
    elements_[0].volume = 1.0 / 6, elements_[1].volume = 1.0 / 6;
    elements_[0].center = &centres_[0], elements_[1].center = &centres_[1];
    mats_[0].mat_id = 3, mats_[1].mat_id = 4;
    // Only material 3 is flagged for output; material 4 keeps its zero flags.
    mats_[0].flags = MAT_OUTPUT;
    elements_[0].material.property = &mats_[0];
    elements_[1].material.property = &mats_[1];
    // The model borrows the storage of the two vectors, so neither may grow after this point.
    model_.no_nodes = 8, model_.nodes = all_nodes_.data();
    model_.no_v_elements = 2, model_.v_elements = elements_.data();
  }
  void TearDown() override {
    post_geom_file = delete_file(post_geom_file);
    elem_file = delete_file(elem_file);
    delete a_;
    delete b_;
    free_post_settings();
    free_unknown_list_pools();
    ElementLibraryTest::TearDown();
  }
  FieldElement* a_ = nullptr;
  FieldElement* b_ = nullptr;
  std::vector<_NODE> all_nodes_;
  std::vector<_V_ELEMENT> elements_;
  _MAT_PROPERTY mats_[2] = {};
  MY_POINT centres_[2] = {{0.25, 0.5, 0.75}, {3.25, 0.5, 0.75}};
  _MESHED_MODEL model_{};
};

TEST_F(PostGeometryTest, OutputMaterialsRestrictElementsAndNodes) {
  post_data_format = 2;
  // A copy takes the recording slots, which leaves the global table as it was.
  _POST_WRITERS w = post_writers;
  w.write_node = node_slot;
  w.write_solid_element = solid_slot;
  output_geom_file(&model_, w);
  // Material 3 already carries its flag here, yet both elements are written: with output_mat_count
  // at 0 the flags do not restrict the geometry.
  EXPECT_EQ(written_solids, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(written_nodes.size(), 8u);
  written_nodes.clear(), written_solids.clear();
  output_mat_count = 1;  // material 3 alone carries the output flag
  output_geom_file(&model_, w);
  EXPECT_EQ(written_solids, (std::vector<int32_t>{1}));
  // Nodes 5 to 8 belong to element 2 alone, so they drop out together with it.
  EXPECT_EQ(written_nodes, (std::vector<int32_t>{1, 2, 3, 4}));
  output_mat_count = 0;
}

// Gmsh writes the geometry with one physical group per material; HDF5
// writes "post_geom.h5" with its description and no text file.
TEST_F(PostGeometryTest, GmshAndHdf5GeometryThroughTheirWriterSets) {
  post_data_format = MESH_FORMAT_GMSH;
  install_post_writers();
  output_geom_file(&model_, post_writers);
  const std::string gmsh = read_text_file(path("post_geom"));
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the text begins with this header.
  EXPECT_EQ(gmsh.rfind("$MeshFormat\n4.1 0 8\n$EndMeshFormat\n$PhysicalNames\n2\n3 3 \"Volume3\"\n"
                       "3 4 \"Volume4\"\n",
                       0),
            0u)
      << gmsh;
  // One block holds all 8 nodes, numbered 1 to 8.
  EXPECT_NE(gmsh.find("$Nodes\n1 8 1 8\n3 1 0 8\n"), std::string::npos) << gmsh;
  // Each material has its own block: in "3 3 4 1" the dimension is 3, the entity is material 3,
  // the type 4 is Gmsh's four-node tetrahedron, and one element follows.
  EXPECT_NE(gmsh.find("$Elements\n2 2 1 2\n3 3 4 1\n1 1 2 3 4\n3 4 4 1\n2 5 6 7 8\n$EndElements\n"),
            std::string::npos)
      << gmsh;
  // Without this the Gmsh text would still be there, and the empty read below could not show that
  // HDF5 writes no text file.
  std::remove(path("post_geom").c_str());
  post_data_format = MESH_FORMAT_HDF5;
  install_post_writers();
  output_geom_file(&model_, post_writers);
  EXPECT_EQ(read_text_file(path("post_geom")), "");
  EXPECT_NE(read_text_file(path("post_geom.xmf")).find("<Grid Name=\"Vol3D\""), std::string::npos);
  H5Id file = h5_open_file(path("post_geom.h5"), false);
  // Each tetrahedron takes five entries, a type code and its four nodes, so two of them give 10.
  EXPECT_EQ(h5_dataset_rows(file.get(), "/Mesh/Elements/Mixed3D/Connectivity"), 10);
  EXPECT_EQ(h5_dataset_rows(file.get(), "/Mesh/Nodes/Coordinates"), 8);
  free_post_writers();
  free_gmsh_writer();
  free_h5_writer();
}

// The volume list holds element 1 alone although this test does not set output_mat_count, unlike
// the geometry, which needs that count before it looks at the flags.
TEST_F(PostGeometryTest, ElementVolumeListOfTheOutputMaterials) {
  post_data_format = 2;
  post_file_elem = 1;
  write_element_volumes(&model_);
  const std::string text = read_text_file(path("elem"));
  char line[128];
  const MY_POINT c = centres_[0];
  std::snprintf(line, sizeof line, "%8d%13.5e%13.5e%13.5e%13.5e\n", 1, 1.0 / 6, c.x, c.y, c.z);
  // Comparing the whole text also proves that element 2 has no line.
  EXPECT_EQ(text, std::string("      No  Volume(m**3)    X(m)         Y(m)        Z(m)\n") + line);
}

}  // namespace
