// The NASTRAN, ABAQUS and I-DEAS converters: one model meshed by gmsh,
// written by meshio in every form it has (and by gmsh as a universal
// file), converted back, gives the model of the Gmsh converter (nodes, elements in their native
// node order, materials and surface ids); hand-written cards of the forms meshio does not write;
// and the files they refuse, each with the file, the line and the card.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/abaqus_to_native.h"
#include "io/ideas_to_native.h"
#include "io/nastran_to_native.h"
#include "mesh/interface_services.h"
#include "mesh_chain_fixture.h"
#include "mesh_validity.h"
#include "post/post_writers.h"
#include "support/batch_job.h"

namespace {

// The command runs through the shell, and exit status 0 is what counts as present.
bool tool_available(const char* command) { return std::system(command) == 0; }

// meshio is looked for with /usr/bin/python3 because the writer script is run with that same
// interpreter; a meshio installed for another python would not help.
bool gmsh_and_meshio() {
  return tool_available("command -v gmsh >/dev/null 2>&1") &&
         tool_available("/usr/bin/python3 -c 'import meshio' >/dev/null 2>&1");
}

// An element as the later phases see it: kind (volume 3, surface 2), node
// count, material, node numbers in the element's node order.
typedef std::vector<int32_t> ELEMENT_IMAGE;

// A model reduced to plain values, so that two readings can be compared without regard to pointers
// or to the order in which the elements were stored.
struct MODEL_IMAGE {
  std::vector<std::array<double, 4>> nodes;  // number, x, y, z; by number
  std::vector<ELEMENT_IMAGE> elements;       // sorted
};

// Volume elements give material.id and surface elements material.code, since the two kinds keep
// their number in different members. Element numbers are left out, so a renumbering of the
// elements goes unnoticed, but the node order inside an element is kept and a turned element
// counts as different.
MODEL_IMAGE image_of(const _MESHED_MODEL* m) {
  MODEL_IMAGE image;
  for (int32_t i = 0; i < m->no_nodes; ++i) {
    const _NODE& n = m->nodes[i];
    image.nodes.push_back({double(n.number), n.position.x, n.position.y, n.position.z});
  }
  // Arrays compare from their first entry, which is the node number, so this sorts by number and
  // makes nodes[i] of two images the same node when their numbering agrees.
  std::sort(image.nodes.begin(), image.nodes.end());
  for (int32_t i = 0; i < m->no_v_elements; ++i) {
    const _V_ELEMENT& e = m->v_elements[i];
    ELEMENT_IMAGE el = {3, e.type->node_count, e.material.id};
    for (int32_t k = 0; k < e.type->node_count; ++k) el.push_back(e.nodes[k]->number);
    image.elements.push_back(el);
  }
  for (int32_t i = 0; i < m->no_input_s_elements; ++i) {
    const _S_ELEMENT& e = m->input_s_elements[i];
    ELEMENT_IMAGE el = {2, e.type->node_count, e.material.code};
    for (int32_t k = 0; k < e.type->node_count; ++k) el.push_back(e.nodes[k]->number);
    image.elements.push_back(el);
  }
  // Surface elements (2) come before volume elements (3), then the node count, the material and
  // the nodes decide. The expected lists in the tests have to be written in this order.
  std::sort(image.elements.begin(), image.elements.end());
  return image;
}

class ForeignMeshConverterTest : public MeshChainTest {
 protected:
  // The writers and node_order are global, so they are put back before the base fixture is torn
  // down. Freeing the writers also ends what the FEMAP converter remembers between files.
  void TearDown() override {
    free_post_writers();
    node_order = 1;
    MeshChainTest::TearDown();
  }
  // The element type table depends on the node order, so the old table is freed and a new one is
  // set whenever the order changes. This has to happen before a mesh of that order is converted or
  // read.
  void use_node_order(int32_t order) {
    node_order = order;
    free_v_element_types();
    set_v_element_types(order, 1, 0);
  }
  void fresh_models() {
    free_meshed_models_if_any();
    meshed_models = create_meshed_models();
  }
  // The mesh file pre_geom<extension> of the format converted and read.
  void convert_and_read(int32_t format) {
    // Starts from empty models so that nothing of an earlier mesh is left. The format is a global
    // that the converter consults, hence it is set first; the converter then turns pre_geom with
    // the format's extension into the native file pre_geom, which read loads.
    fresh_models();
    input_mesh_format = format;
    install_post_writers();
    convert_mesh_to_native("pre_geom");
    read(meshed_models);
  }
  // The refusal text of converting text as the mesh file of format.
  std::string refusal_of(int32_t format, const std::string& extension, const std::string& text) {
    write_text_file(path("pre_geom" + extension), text);
    // Only exceptions are caught, and a conversion that succeeds falls through to "no failure".
    // The callers compare the start of the text, so a missing refusal shows up as a plain
    // mismatch.
    try {
      convert_and_read(format);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }
};

// file is appended to "foreign" to find what was written, and extension to "pre_geom" to name the
// copy the converter looks for. They differ where several forms share one extension, as
// foreign_small.nas is copied to pre_geom.nas.
struct FOREIGN_FORM {
  const char* name;
  int32_t format;
  const char* file;       // written by the script
  const char* extension;  // of the mesh input
  double tolerance;       // of the coordinates the form keeps
};

// The small-field form has the wider tolerance because a coordinate has to fit in eight columns
// and loses digits there. The first and the fourth entry use the same file and differ only in the
// format number.
const FOREIGN_FORM forms[] = {
    {"NASTRAN large-field grids", 3, ".nas", ".nas", 1e-8},
    {"NASTRAN small-field grids, large-field cards", 3, "_small.nas", ".nas", 1e-5},
    {"NASTRAN free-field grids", 3, "_free.nas", ".nas", 1e-8},
    {"HyperView (NASTRAN bulk data)", 9, ".nas", ".nas", 1e-8},
    {"ABAQUS", 7, ".inp", ".inp", 1e-8},
    {"IDEAS (written by gmsh, materials in its groups)", 1, ".unv", ".unv", 1e-8},
};

// Three points on a curve give two divisions, so a box becomes 2 x 2 x 2 = 8 hexahedra and the
// model 16. Coherence merges the common face at x = 1, so both boxes share its nodes. The physical
// volume numbers end up as the materials 1 and 2.
const char* const TWO_HEX_BOXES =
    "SetFactory(\"OpenCASCADE\");\n"
    "Box(1) = {0, 0, 0, 1, 1, 1};\n"
    "Box(2) = {1, 0, 0, 1, 1, 1};\n"
    "Coherence;\n"
    "Transfinite Curve{:} = 3;\n"
    "Transfinite Surface{:};\n"
    "Recombine Surface{:};\n"
    "Transfinite Volume{:};\n"
    "Physical Volume(1) = {1};\n"
    "Physical Volume(2) = {2};\n"
    "Physical Surface(5) = {1};\n";

const char* const TETRA_BOX =
    "SetFactory(\"OpenCASCADE\");\n"
    "Box(1) = {0, 0, 0, 1, 2, 1};\n"
    "Physical Volume(4) = {1};\n"
    "Physical Surface(6) = {1};\n"
    "Mesh.MeshSizeMax = 0.7;\n";

// A triangulated rectangle is extruded in two layers, and Recombine makes these prisms instead of
// tetrahedra. There is no physical surface, and gmsh saves only what belongs to a physical group
// once one exists, so the model has volume elements only.
const char* const PRISM_SLAB =
    "SetFactory(\"OpenCASCADE\");\n"
    "Rectangle(1) = {0, 0, 0, 2, 1};\n"
    "Extrude {0, 0, 1} { Surface{1}; Layers{2}; Recombine; }\n"
    "Physical Volume(3) = {1};\n"
    "Mesh.MeshSizeMax = 0.6;\n";

// The gmsh file converted with format 11 is the reference. The same mesh is then written in the
// other forms, converted back one by one and compared: elements exactly, coordinates within the
// tolerance of the form.
TEST_F(ForeignMeshConverterTest, EveryFormOfAGmshModelGivesTheModelOfTheGmshConverter) {
  if (!gmsh_and_meshio()) GTEST_SKIP() << "gmsh or meshio is not installed";
  struct MODEL {
    const char* geo;
    int32_t order;
  };
  // meshio 5 reads no 15-node prism from gmsh: the prisms are first order.
  const MODEL models[] = {
      {TWO_HEX_BOXES, 1}, {TWO_HEX_BOXES, 2}, {TETRA_BOX, 1}, {TETRA_BOX, 2}, {PRISM_SLAB, 1}};
  for (const MODEL& model : models) {
    // The first 26 characters are the SetFactory statement that the models share, so the trace
    // shows the start of the following line, which tells them apart.
    SCOPED_TRACE(std::string(model.geo).substr(26, 24) + " order " + std::to_string(model.order));
    // The element types must match the order of the mesh before the first conversion below.
    use_node_order(model.order);
    // With this option gmsh puts second-order nodes on the edges only, so a hexahedron gets 20
    // nodes and not 27. It has no effect on the first-order models.
    write_text_file(path("model.geo"),
                    std::string(model.geo) + "Mesh.SecondOrderIncomplete = 1;\n");
    const std::string mesh = "gmsh '" + path("model.geo") + "' -3 -order " +
                             std::to_string(model.order) + " -format msh41 -v 0 -o '" +
                             path("pre_geom.msh") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(mesh.c_str()), 0) << mesh;
    convert_and_read(11);
    const MODEL_IMAGE reference = image_of(meshed_models);
    // Two empty models would also compare equal, so the reference has to hold elements before it
    // is worth comparing with.
    ASSERT_GT(reference.elements.size(), 0u);
    // meshio numbers the nodes in the order of the file, as gmsh tags them.
    for (size_t i = 0; i < reference.nodes.size(); ++i)
      ASSERT_EQ(reference.nodes[i][0], double(i + 1));
    // The script takes the gmsh mesh and the path prefix "foreign", to which the suffixes in forms
    // are added.
    const std::string write = "/usr/bin/python3 '" QVX_SOURCE_DIR
                              "/tests/mesh/write_foreign_meshes.py' '" +
                              path("pre_geom.msh") + "' '" + path("foreign") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(write.c_str()), 0) << write;
    // gmsh meshes the same model again into its own universal file.
    const std::string unv = "gmsh '" + path("model.geo") + "' -3 -order " +
                            std::to_string(model.order) + " -format unv -v 0 -o '" +
                            path("foreign.unv") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(unv.c_str()), 0) << unv;
    for (const FOREIGN_FORM& form : forms) {
      SCOPED_TRACE(form.name);
      // The native file pre_geom, without an extension, is replaced by each conversion, while the
      // foreign files stay in place for the rest of the loop.
      write_text_file(path(std::string("pre_geom") + form.extension),
                      read_text_file(path(std::string("foreign") + form.file)));
      convert_and_read(form.format);
      const MODEL_IMAGE converted = image_of(meshed_models);
      EXPECT_TRUE(converted.elements == reference.elements);
      ASSERT_EQ(converted.nodes.size(), reference.nodes.size());
      // The largest deviation is collected over all nodes and checked once, so a poor conversion
      // gives one failure and not one per coordinate.
      double worst = 0.0;
      for (size_t i = 0; i < reference.nodes.size(); ++i) {
        EXPECT_EQ(converted.nodes[i][0], reference.nodes[i][0]);
        for (int32_t d = 1; d < 4; ++d)
          worst = std::max(worst, std::fabs(converted.nodes[i][d] - reference.nodes[i][d]));
      }
      EXPECT_LE(worst, form.tolerance);
    }
  }
}

// The formats this system both writes and reads: the post geometry of a
// model written in each converts back to the model of its native post
// geometry (nodes, volume elements in native node order, materials). The
// busbar example (first-order hexahedra) runs its whole job; the gmsh
// models of every element order the writers lay out run pre-processing only,
// which writes the post geometry.
class PostGeometryRoundTripTest : public ForeignMeshConverterTest {
 protected:
  // The post geometry of job (with POST_DATA_FILE "@FORMAT@") over the
  // native mesh pre_geom, written in format.
  std::string post_geometry(const std::string& format, const std::string& pre_geom,
                            std::string job) {
    // Each format gets its own directory, so the output files of one job cannot be mistaken for
    // those of another. The checks are EXPECT and not ASSERT because ASSERT returns without a
    // value and cannot be used in a function that returns a string.
    const std::string dir = path(format + "/");
    EXPECT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    write_text_file(dir + "pre_geom", pre_geom);
    const std::string mark = "@FORMAT@";
    EXPECT_NE(job.find(mark), std::string::npos);
    // The mark has to be present: with npos as the position, replace throws std::out_of_range.
    job.replace(job.find(mark), mark.size(), format);
    write_text_file(dir + "job.json", job);
    EXPECT_EQ(run_batch_job(dir), 0) << read_text_file(dir + "stderr");
    return read_text_file(dir + "post_geom");
  }
  // Drops the entries whose kind is not 3, so that surface elements play no part in the comparison
  // of post geometries.
  MODEL_IMAGE volume_image() {
    MODEL_IMAGE image = image_of(meshed_models);
    image.elements.erase(std::remove_if(image.elements.begin(), image.elements.end(),
                                        [](const ELEMENT_IMAGE& e) { return e[0] != 3; }),
                         image.elements.end());
    return image;
  }
  // Every written format converts back to the native post geometry, but
  // the one that has no element type for the model (empty: none).
  void expect_round_trips(const std::string& pre_geom, const std::string& job,
                          size_t element_count, const std::string& untyped = "") {
    // The native post geometry is itself a native mesh file, so it is placed as pre_geom and read
    // without a converter. Later conversions overwrite that file, which does no harm because
    // pre_geom and the reference are held in memory.
    write_text_file(path("pre_geom"), post_geometry("NATIVE", pre_geom, job));
    fresh_models();
    read(meshed_models);
    const MODEL_IMAGE reference = volume_image();
    // Guards the reference itself: a post geometry that lost elements would otherwise be compared
    // with copies that lost the same ones.
    ASSERT_EQ(reference.elements.size(), element_count);
    const struct {
      const char* name;
      int32_t format;
      const char* extension;
    } formats[] = {{"NASTRAN", 3, ".nas"}, {"HYPERVIEW", 9, ".nas"}, {"ABAQUS", 7, ".inp"},
                   {"IDEAS", 1, ".unv"},   {"FEMAP", 5, ".neu"},     {"VELMO", 6, ".vlm"},
                   {"DRAVK", 4, ".dvk"}};
    for (const auto& f : formats) {
      SCOPED_TRACE(f.name);
      // The comparison is by content, because untyped is a std::string. The empty default equals
      // no format name, so nothing is skipped then.
      if (f.name == untyped) continue;
      write_text_file(path(std::string("pre_geom") + f.extension),
                      post_geometry(f.name, pre_geom, job));
      convert_and_read(f.format);
      const MODEL_IMAGE converted = volume_image();
      EXPECT_TRUE(converted.elements == reference.elements);
      ASSERT_EQ(converted.nodes.size(), reference.nodes.size());
      double worst = 0.0;
      for (size_t i = 0; i < reference.nodes.size(); ++i) {
        EXPECT_EQ(converted.nodes[i][0], reference.nodes[i][0]);
        for (int32_t d = 1; d < 4; ++d)
          worst = std::max(worst, std::fabs(converted.nodes[i][d] - reference.nodes[i][d]));
      }
      // The native and the NASTRAN small-field grids keep six digits.
      EXPECT_LE(worst, 1e-5);
    }
  }
};

// The example job is altered in two places: the post format becomes the @FORMAT@ mark, and the
// field outputs are dropped so that only the mesh is written. The texts are searched for exactly,
// so a reworded example stops at the ASSERT lines and not inside replace.
TEST_F(PostGeometryRoundTripTest, TheBusbarJobsPostGeometryConvertsBackFromEveryWrittenFormat) {
  const std::string example = std::string(QVX_SOURCE_DIR) + "/examples/busbar/";
  std::string job = read_text_file(example + "job.json");
  const std::string post = R"("POST_DATA_FILE": "HDF5")";
  const std::string files = R"("MESH": 1, "MAGNETIC": 1, "CURRENT": 1)";
  ASSERT_NE(job.find(post), std::string::npos);
  ASSERT_NE(job.find(files), std::string::npos);
  job.replace(job.find(post), post.size(), R"("POST_DATA_FILE": "@FORMAT@")");
  job.replace(job.find(files), files.size(), R"("MESH": 1)");
  expect_round_trips(read_text_file(example + "pre_geom"), job, 96u);
}

// Meshes a gmsh model, converts it to the native form and uses that as the input of small batch
// jobs, one for each post format. The materials are listed by hand, since the job needs a property
// entry for the numbers the physical volumes carry.
TEST_F(PostGeometryRoundTripTest, EveryElementOrderConvertsBackFromEveryWrittenFormat) {
  if (!tool_available("command -v gmsh >/dev/null 2>&1")) GTEST_SKIP() << "gmsh is not installed";
  struct MODEL {
    const char* geo;
    int32_t order;
    const char* materials;
    const char* untyped;  // the format with no element type for the model
  };
  const MODEL models[] = {{TWO_HEX_BOXES, 2, "1, 2", ""},
                          {TETRA_BOX, 2, "4", ""},
                          {PRISM_SLAB, 1, "3", ""},
                          {PRISM_SLAB, 2, "3", "IDEAS"}};
  for (const MODEL& model : models) {
    SCOPED_TRACE(std::string(model.geo).substr(26, 24) + " order " + std::to_string(model.order));
    use_node_order(model.order);
    write_text_file(path("model.geo"),
                    std::string(model.geo) + "Mesh.SecondOrderIncomplete = 1;\n");
    const std::string mesh = "gmsh '" + path("model.geo") + "' -3 -order " +
                             std::to_string(model.order) + " -format msh41 -v 0 -o '" +
                             path("pre_geom.msh") + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(mesh.c_str()), 0) << mesh;
    convert_and_read(11);
    // Taken now, because expect_round_trips replaces meshed_models with other readings.
    const size_t element_count = static_cast<size_t>(meshed_models->no_v_elements);
    std::string properties;
    std::string ids = model.materials;
    // Splits the list at its commas. For "1, 2" the first turn takes "1" and the second " 2",
    // whose blank is harmless in JSON. At the last id find returns npos, which min cuts to the
    // length, and end + 1 then passes the end and stops the loop.
    for (size_t start = 0; start < ids.size();) {
      const size_t end = std::min(ids.find(',', start), ids.size());
      if (!properties.empty()) properties += ",\n";
      properties += R"(    {"MAT_ID": )" + ids.substr(start, end - start) +
                    R"(, "MagneticProperty": {"MU": 1}})";
      start = end + 1;
    }
    // Pre-processing is switched on and the matrix, solution and post-processing phases are off,
    // so the job ends after the mesh output. NODE_ORDER has to agree with the order gmsh meshed
    // with, and the @FORMAT@ mark is filled in later.
    const std::string job =
        std::string(R"({
  "0_Release_Number": {"RLS_NO": "R2025.11"},
  "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 0,
                          "SOLVE_EQUATION": 0, "POST_PROCESSING": 0},
  "2_Analysis_Type": {"STATIC": 1},
  "4_Shape_Function_Order_Added_Features": {"NODE_ORDER": )") +
        std::to_string(model.order) + R"(},
  "8_Calculation_Step": {"INITIAL_TIME": 0.0, "NO_STEPS": [1], "DELTA_TIME": [1.0]},
  "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
  "10_1_Input_Files": {"INPUT_MESH_FILE": 2},
  "10_2_Output_Files": {"POST_DATA_FILE": "@FORMAT@"},
  "10_3_Post_Files": {"MESH": 1},
  "12_Geometry": {"GEOMETRY": 0},
  "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 0.0001},
  "16_Material_Properties": {"16_1_3D_Element_Properties": [
)" + properties + R"(]},
  "17_Field_Source": [],
  "18_Time_Function": []
}
)";
    // Read before expect_round_trips, which writes other meshes to the same path.
    const std::string pre_geom = read_text_file(path("pre_geom"));
    expect_round_trips(pre_geom, job, element_count, model.untyped);
    // The format skipped above must be refused by the job and not written wrongly. post_geometry
    // cannot be used for this because it expects exit status 0, so the directory and its files are
    // prepared here; 8 is the length of the @FORMAT@ mark.
    if (*model.untyped != '\0') {
      const std::string dir = path(std::string(model.untyped) + "/");
      ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
      write_text_file(dir + "pre_geom", pre_geom);
      std::string refused = job;
      refused.replace(refused.find("@FORMAT@"), 8, model.untyped);
      write_text_file(dir + "job.json", refused);
      EXPECT_EQ(run_batch_job(dir), 3);
      EXPECT_NE(read_text_file(dir + "stderr").find("has no I-DEAS universal-file element type"),
                std::string::npos);
    }
  }
}

// The corners of the unit cube (grid points 1-8) and an apex (9).
const char* const CUBE_GRIDS_SMALL =
    "GRID    1               0.      0.      0.\n"
    "grid    2               1.      0.      0.\n"
    "GRID    3               1.      1.      0.\n"
    "GRID    4               0.      1.      0.\n"
    "GRID*   5                               0.              0.\n"
    "*       1.\n"
    "GRID*   6                               1.              0.              +G6\n"
    "*G6     1.\n"
    "GRID,7,,1.,1.,1.\n"
    "GRID,8,0,,1.,1.\n"
    "GRID    9       1       1.41421445.     1.5\n";

// One file mixes small, large and free fields, keywords in lower case, continuations with and
// without a mark, and cards such as PSOLID and MAT1 that give neither a node nor an element. The
// property id of an element card becomes the material.
TEST_F(ForeignMeshConverterTest, NastranCardsOfEveryFormAndTheCardsPassedOver) {
  write_text_file(
      path("pre_geom.nas"),
      std::string("$ comment line\nBEGIN BULK\nPSOLID  2       1\nMAT1    1       2.1+5\n") +
          CUBE_GRIDS_SMALL +
          // G9 blank on the continuation: the 8-node hexahedron.
          "CHEXA   10      2       1       2       3       4       5       6       +H10\n"
          "+H10    7       8                                                       \n"
          "CTETRA* 11              3               5               6               \n"
          "*       7               9\n"
          "CQUAD4,40,7,1,2,3,4\n"
          "CTRIA3  41      8       5       6       9\n"
          "CONM2   30      9       0       1.0\n"
          "GRID    12              2.      0.      0.\n"
          "CPENTA  12      4       2       12      3       6       7       8\n"
          "ENDDATA\n");
  convert_and_read(3);
  const MODEL_IMAGE image = image_of(meshed_models);
  ASSERT_EQ(image.nodes.size(), 10u);
  // Grid 9 is cylindrical: radius sqrt(2), 45 degrees.
  EXPECT_NEAR(image.nodes[8][1], 1.0, 1e-6);
  // The fields are cut by column: "1.41421445." is the eight characters 1.414214 followed by 45.
  // in the next field. The radius times the cosine and the sine of 45 degrees gives 1 within 1e-6.
  EXPECT_NEAR(image.nodes[8][2], 1.0, 1e-6);
  EXPECT_EQ(image.nodes[8][3], 1.5);
  EXPECT_EQ(image.nodes[7][1], 0.0);  // the empty field of the free grid
  EXPECT_EQ(image.nodes[4][3], 1.0);  // X3 of a large-field grid, on its continuation
  // An entry reads kind, node count, material, nodes. {3, 6, 4, 2, 12, ...} is thus the CPENTA
  // card with property 4, which uses grid 12 although that grid is defined after other elements.
  const std::vector<ELEMENT_IMAGE> expected = {{2, 3, 8, 5, 6, 9},
                                               {2, 4, 7, 1, 2, 3, 4},
                                               {3, 4, 3, 5, 6, 7, 9},
                                               {3, 6, 4, 2, 12, 3, 6, 7, 8},
                                               {3, 8, 2, 1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_TRUE(image.elements == expected);
  // The concentrated mass: a point element with id 0 and its EID as material.
  const std::string native = read_text_file(path("pre_geom"));
  EXPECT_NE(native.find("           0         101          30           9\n"), std::string::npos)
      << native;
  // Grid cards after elements open a new node section.
  EXPECT_EQ(std::count(native.begin(), native.end(), 'G'), 2);

  // A file with only the ".bdf" extension beside the ".nas" name given.
  std::remove(path("pre_geom.nas").c_str());
  // The converter is still asked for format 3, and with the .nas file gone it has to find this
  // one. The two globals checked below tell which file it really used.
  write_text_file(path("pre_geom.bdf"),
                  std::string(CUBE_GRIDS_SMALL) +
                      "CHEXA   10      2       1       2       3       4       "
                      "5       6\n        7       8\n");
  convert_and_read(3);
  EXPECT_EQ(meshed_models->no_v_elements, 1);
  EXPECT_STREQ(mesh_file_extension, ".bdf");
  EXPECT_EQ(std::string(converted_mesh_path), path("pre_geom.bdf"));
}

TEST_F(ForeignMeshConverterTest, NastranRefusalsNameTheFileTheLineAndTheCard) {
  struct CASE {
    std::string cards;
    std::string expected;
    int32_t line;
  };
  const std::string tetra = "CTETRA  1       3       1       2       3       4\n";
  const CASE cases[] = {
      {"GRID*   5                               0.              0.\n",
       "GRID has no continuation line with its X3", 12},
      {"GRID*   5                               0.              0.\n" + tetra,
       "GRID has no continuation line with its X3", 12},
      {"CTETRA  1       0       1       2       3       4\n", "CTETRA property id PID 0 is below 1",
       12},
      {"CHEXA   10      2       1       2       3       4       5       6\nCTETRA\n",
       "CHEXA 10 needs 8 grid points: a continuation line is missing", 12},
      {"CTETRA  1       3       1       0       3       4\n",
       "CTETRA 1: grid point G2 is 0, not a grid point id", 12},
      {"GRID    20              abc     0.      0.\n", "GRID X1 (field 3) is not a number: 'abc'",
       12},
      {"GRID    20      5       0.      0.      0.\n",
       "GRID coordinate system CP 5 is not supported", 12},
      {"GRID,20,,0.,1.e999,0.\n", "GRID X2 (field 4) is not a number: '1.e999'", 12},
      {"CTETRA,1,3,1,2,3,4.5\n", "CTETRA grid point (field 6) is not an integer: '4.5'", 12},
      {"INCLUDE 'elements.bdf'\n", "INCLUDE is not supported", 12},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.cards);
    const std::string what = refusal_of(3, ".nas", std::string(CUBE_GRIDS_SMALL) + c.cards);
    // rfind with position 0 can match only at the very start, so this is a test for the prefix.
    EXPECT_EQ(what.rfind("NASTRAN_to_NATIVE: " + c.expected, 0), 0u) << what;
    // The card quoted in the message is the first line of the case, also where the case has two
    // cards.
    EXPECT_NE(what.find("(file " + path("pre_geom.nas") + ", line " + std::to_string(c.line) +
                        ")\n** CARD ** " + c.cards.substr(0, c.cards.find('\n'))),
              std::string::npos)
        << what;
  }
}

// These are 10 lines: the keyword and nine nodes. The line numbers expected in the refusals rest
// on this count.
const char* const CUBE_NODES_ABAQUS =
    "*Node, nset=all\n"
    "1, 0, 0, 0\n2, 1, 0, 0\n3, 1, 1, 0\n4, 0, 1, 0\n"
    "5, 0, 0, 1\n6, 1, 0, 1\n7, 1, 1, 1\n8, 0, 1\n"  // a missing z is 0
    "9, 0.5, 0.5, 1.5E+00\n";

TEST_F(ForeignMeshConverterTest, AbaqusKeywordsWithoutCaseAndMaterialsFromElementSets) {
  // The material is the number at the end of a set name: P3 gives 3, Iron7 gives 7 and skin12
  // gives 12, while ALL holds the elements too but has no number and changes nothing. Element 1
  // goes on over a second line after its trailing comma, and the generated set 3, 4, 1 means the
  // elements 3 and 4.
  write_text_file(path("pre_geom.inp"),
                  std::string(CUBE_NODES_ABAQUS) +  // the first line is read too
                      "** a comment\n*Heading\n a title, not a node\n"
                      "*Element, type=c3d8r, elset=P3\n1, 1, 2, 3, 4,\n 5, 6, 7, 8\n"
                      "*ELEMENT, TYPE=C3D4\n2, 5, 6, 7, 9\n"
                      "*Element, Type=S4R\n3, 1, 2, 3, 4\n4, 5, 6, 7, 8\n"
                      "*Solid Section, elset=P3, material=iron\n,\n"
                      "*Elset, elset=Iron7\n2,\n"
                      "*Elset, elset=skin12, generate\n3, 4, 1\n"
                      "*Elset, elset=ALL\n1, 2, 3, 4\n");
  convert_and_read(7);
  const MODEL_IMAGE image = image_of(meshed_models);
  ASSERT_EQ(image.nodes.size(), 9u);
  EXPECT_EQ(image.nodes[7][3], 0.0);
  EXPECT_EQ(image.nodes[8][3], 1.5);
  const std::vector<ELEMENT_IMAGE> expected = {{2, 4, 12, 1, 2, 3, 4},
                                               {2, 4, 12, 5, 6, 7, 8},
                                               {3, 4, 7, 5, 6, 7, 9},
                                               {3, 8, 3, 1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_TRUE(image.elements == expected);
}

TEST_F(ForeignMeshConverterTest, AbaqusRefusalsNameTheFileTheLineAndTheCard) {
  struct CASE {
    std::string elements;
    std::string expected;
    int32_t line;
  };
  const CASE cases[] = {
      {"*Element, type=C3D27, elset=P1\n", "element type C3D27 is not supported", 12},
      {"*Element, type=C3D8, elset=iron\n1, 1, 2, 3, 4, 5, 6, 7, 8\n",
       "element 1 is in element set 'iron' that names its material", 13},
      {"*Element, type=C3D4\n1, 1, 2, 3, 4\n*Elset, elset=P2\n5\n",
       "element 1 has no element set that names its material", 13},
      {"*Element, type=C3D4, elset=P2\n1, 1, 2, 3,\n*Elset, elset=P2\n1\n",
       "element 1 has 3 of its 4 nodes", 13},
      {"*Element, type=C3D4, elset=P2\n1, 1, 2, 3, 4, 5\n",
       "element 1 has more nodes than its type", 13},
      {"*Element, type=C3D4, elset=P2\n1, 1, 2, 3, four\n",
       "element node is not an integer: 'four'", 13},
      {"*Node\n10, 0, zero, 0\n", "y is not a number: 'zero'", 13},
      {"*Node\n10, 0\n", "a node line holds its number and two or three coordinates", 13},
      {"*Instance, name=a, part=b\n 1., 0., 0.\n", "an instance placed by a translation", 13},
      {"*Elset, elset=P2, generate\n1, 4, 0\n",
       "a GENERATE range needs first <= last and a step of 1 or more", 13},
      {"*Element\n", "an *ELEMENT line needs its TYPE", 12},
      {"*Include, input=part.inp\n", "*INCLUDE is not supported", 12},
      {"*NGEN, nset=a\n1, 9\n", "*NGEN is not supported", 12},
      {"*Node, input=nodes.inp\n", "*NODE with INPUT= is not supported", 12},
      {"*Node, system=C\n10, 1, 90, 0\n", "*NODE with SYSTEM=C is not supported", 12},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.elements);
    const std::string what =
        refusal_of(7, ".inp", std::string("*Heading\n") + CUBE_NODES_ABAQUS + c.elements);
    EXPECT_EQ(what.rfind("abaqus_to_native: " + c.expected, 0), 0u) << what;
    EXPECT_NE(what.find("(file " + path("pre_geom.inp") + ", line " + std::to_string(c.line) + ")"),
              std::string::npos)
        << what;
  }
}

}  // namespace

namespace {

// Dataset 2411 of the unit cube's corners 1-8 (19 lines).
std::string ideas_cube_nodes() {
  std::string text = "    -1\n  2411\n";
  const double corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                               {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // A node takes a label line of 41 characters and a coordinate line of 76, 118 bytes with the
  // closing zero, so 128 is enough for both.
  char line[128];
  for (int32_t i = 0; i < 8; ++i) {
    std::snprintf(line, sizeof line, "%10d         1         1        11\n%25.16E%25.16E%25.16E\n",
                  i + 1, corner[i][0], corner[i][1], corner[i][2]);
    text += line;
  }
  return text + "    -1\n";
}

}  // namespace

TEST_F(ForeignMeshConverterTest, IdeasDatasetsOldAndNewAndTheToscaBrickOrder) {
  // The nodes are split between the old datasets 15 and 781, the latter with D exponents, and the
  // elements between 2412 and 780. The units dataset 164 lies in between and has to be passed over
  // without upsetting the search for the next one.
  write_text_file(
      path("pre_geom.unv"),
      "    -1\n   151\nTOSCA model\n    -1\n"
      "    -1\n    15\n"
      "         1         0         0         0  0.00000E+00  0.00000E+00  0.00000E+00\n"
      "         2         0         0         0  1.00000E+00  0.00000E+00  0.00000E+00\n"
      "         3         0         0         0  1.00000E+00  1.00000E+00  0.00000E+00\n"
      "         4         0         0         0  0.00000E+00  1.00000E+00  0.00000E+00\n"
      "    -1\n    -1\n   781\n"
      "         5         0         0         0\n  0.0D+00  0.0D+00  1.0D+00\n"
      "         6         0         0         0\n  1.0D+00  0.0D+00  1.0D+00\n"
      "         7         0         0         0\n  1.0D+00  1.0D+00  1.0D+00\n"
      "         8         0         0         0\n  0.0D+00  1.0D+00  1.0D+00\n"
      "    -1\n    -1\n   164\n\n  units\n    -1\n"
      // The brick's rings run the other way after the TOSCA header.
      "    -1\n  2412\n"
      "        10       115         1         3         7         8\n"
      "         1         4         3         2         5         8         7         6\n"
      "        12        94         1         0         7         4\n"
      "         1         2         3         4\n"
      "    -1\n    -1\n   780\n"
      "        11       111         1         1         1         4         7         4\n"
      "         1         2         3         5\n"
      "    -1\n"
      "    -1\n  2477\n"
      "         1         0         0         0         0         0         0         1\n"
      "Bottom9\n"
      "         8        12         0         0\n"
      "    -1\n");
  convert_and_read(1);
  const MODEL_IMAGE image = image_of(meshed_models);
  ASSERT_EQ(image.nodes.size(), 8u);
  EXPECT_EQ(image.nodes[6][1], 1.0);
  EXPECT_EQ(image.nodes[6][3], 1.0);
  // The brick is written as 1 4 3 2 5 8 7 6 and comes back as 1 to 8 because of the TOSCA header.
  // The quadrilateral has material number 0 in its record, so it takes the 9 from the name of the
  // group Bottom9 that lists element 12.
  const std::vector<ELEMENT_IMAGE> expected = {
      {2, 4, 9, 1, 2, 3, 4}, {3, 4, 4, 1, 2, 3, 5}, {3, 8, 3, 1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_TRUE(image.elements == expected);
}

TEST_F(ForeignMeshConverterTest, IdeasRefusalsNameTheFileTheLineAndTheCard) {
  struct CASE {
    std::string elements;
    std::string expected;
    int32_t line;
  };
  const std::string tetra = "         1         2         3         5\n";
  const CASE cases[] = {
      {"        10        44         1         3         7         4\n" + tetra,
       "FE descriptor 44 is not supported", 22},
      {"        10       111         1         3         7        10\n" + tetra,
       "FE descriptor 111 has 4 nodes, the record gives 10", 22},
      {"        10       111         1         0         7         4\n" + tetra,
       "element 10 has material property number 0 and no group", 22},
      {"        10       111         1         3         7         4\n    -1\n",
       "dataset 2412 ends inside a record", 23},
      {"        10       111         1         3         7         4\n         1         2\n",
       "dataset 2412 ends inside a record", 24},
      {"        10       111         1         3         7         4\n" + tetra + "         6\n",
       "the record has no FE descriptor", 24},
      {"        10       111         1         3         7         4\n         1         2  "
       "       3         5         6\n",
       "element 10 has more than 4 node labels", 23},
      {"        10       111         1         3         7         4\n         1         2  "
       "       3         x\n",
       "node label is not an integer: 'x'", 23},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.elements);
    const std::string what =
        refusal_of(1, ".unv", ideas_cube_nodes() + "    -1\n  2412\n" + c.elements + "    -1\n");
    EXPECT_EQ(what.rfind("ideas_to_native: " + c.expected, 0), 0u) << what;
    EXPECT_NE(what.find("(file " + path("pre_geom.unv") + ", line " + std::to_string(c.line) + ")"),
              std::string::npos)
        << what;
  }
  // A coordinate that is not a number, in the node pass.
  std::string nodes = ideas_cube_nodes();
  // The first coordinate of 1 in the text is the x of node 2. The replacement has the same 22
  // characters, so the columns stay where they were and only the exponent letter is unreadable.
  nodes.replace(nodes.find("1.0000000000000000E+00"), 22, "1.0000000000000000Q+00");
  const std::string what = refusal_of(1, ".unv", nodes);
  EXPECT_NE(what.find("x is not a number: '1.0000000000000000Q+00' (file "), std::string::npos)
      << what;
}

namespace {

// A FEMAP neutral file of the unit cube: its corners (block 403), a brick
// of property 3, a tetrahedron of property 4 (corner slots 1, 2, 3, 5), a
// quadrilateral of property 9 (block 404), and a block 401 passed over; the
// records carry the fields of version, which header names it when given.
// element_override replaces the element block's records.
std::string femap_cube(double version, bool header, const std::string& element_override = "") {
  std::string text;
  char line[256];
  if (header) {
    std::snprintf(line, sizeof line, "   -1\n   100\n<NULL>\n%g,\n   -1\n", version);
    text += line;
  }
  text += "   -1\n   401\n1,124,1,\nsteel\n   -1\n   -1\n   403\n";
  const int32_t corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int32_t i = 0; i < 8; ++i) {
    // Above version 4.41 a coordinate line carries one more field, so 4.41 itself still gets the
    // short form.
    std::snprintf(line, sizeof line, "%d,0,0,1,46,0,0,0,0,0,0,\n%d.,%d.,%d.,%s\n", i + 1,
                  corner[i][0], corner[i][1], corner[i][2], version > 4.41 ? "0," : "");
    text += line;
  }
  text += "   -1\n   -1\n   404\n";
  // The given records are not examined here; only the closing -1 is added, so a record can be cut
  // short on purpose.
  if (!element_override.empty()) return text + element_override + "   -1\n";
  const double v = version;
  // The element line grew with the versions, and the true comparisons count as 1. This gives 0
  // more fields for 4.5, 1 + 3 + 1 = 5 for 8.3 and 1 + 3 + 1 + 1 + 13 = 19 for 12.0.
  const int32_t extra = (v >= 5) + 3 * (v >= 6) + (v >= 8) + (v >= 11) + 13 * (v >= 12);
  auto element = [&](int32_t id, int32_t property, int32_t topology, std::vector<int32_t> slots) {
    std::string r = std::to_string(id) + ",124," + std::to_string(property) + ",25," +
                    std::to_string(topology) + ",1,0,0,";
    for (int32_t k = 0; k < extra; ++k) r += "0,";
    r += "\n";
    // Short slot lists are filled with zeros to the fixed 20 slots, which are then written as two
    // lines of ten. A zero means an empty slot.
    slots.resize(20, 0);
    for (int32_t k = 0; k < 20; ++k) r += std::to_string(slots[k]) + (k % 10 == 9 ? ",\n" : ",");
    r += "0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,\n0,0,";
    if (v > 4.1) r += "0,0,0,0,";
    return r + "\n";
  };
  // The tetrahedron leaves its fourth slot empty and has its apex in the fifth, as {1, 2, 3, 0,
  // 5}, so the converter must pick slots by topology and cannot simply take the first four.
  return text + element(10, 3, 8, {1, 2, 3, 4, 5, 6, 7, 8}) + element(11, 4, 6, {1, 2, 3, 0, 5}) +
         element(12, 9, 4, {1, 2, 3, 4}) + "   -1\n";
}

}  // namespace

TEST_F(ForeignMeshConverterTest, FemapRecordsOfEachVersion) {
  const std::vector<ELEMENT_IMAGE> expected = {
      {2, 4, 9, 1, 2, 3, 4}, {3, 4, 4, 1, 2, 3, 5}, {3, 8, 3, 1, 2, 3, 4, 5, 6, 7, 8}};
  // The versions are chosen to reach the different layouts: 4.41 has the short coordinate line,
  // 4.5 adds a field to it, and 8.3 and 12.0 lengthen the element line by 5 and 19 fields. 12.0
  // has to be the last, because the file without a header below relies on it.
  for (double version : {4.41, 4.5, 8.3, 12.0}) {
    SCOPED_TRACE(version);
    write_text_file(path("pre_geom.neu"), femap_cube(version, true));
    convert_and_read(5);
    const MODEL_IMAGE image = image_of(meshed_models);
    ASSERT_EQ(image.nodes.size(), 8u);
    EXPECT_EQ(image.nodes[6][1] + image.nodes[6][2] + image.nodes[6][3], 3.0);
    EXPECT_TRUE(image.elements == expected);
  }
  // A file without a header: the version of the last file that had one.
  write_text_file(path("pre_geom.neu"), femap_cube(12.0, false));
  convert_and_read(5);
  EXPECT_TRUE(image_of(meshed_models).elements == expected);
  // A new job starts from 4.5.
  free_post_writers();
  // The remembered 12.0 would misread these shorter records, so this passes only because
  // free_post_writers dropped it. Installing the writers again for each conversion does not drop
  // it, as the step before shows.
  write_text_file(path("pre_geom.neu"), femap_cube(4.5, false));
  convert_and_read(5);
  EXPECT_TRUE(image_of(meshed_models).elements == expected);
}

TEST_F(ForeignMeshConverterTest, FemapRefusalsNameTheFileTheLineAndTheCard) {
  // Completes an element line and its slots with the remaining lines in the layout of version 4.5,
  // the version the cases are read with.
  auto record = [](const std::string& head, const std::string& slots) {
    return head + "\n" + slots +
           "\n0.,0.,0.,\n0.,0.,0.,\n0.,0.,0.,\n0,0,0,0,0,0,0,0,0,0,\n0,0,0,0,0,0,\n";
  };
  const std::string slots8 = "1,2,3,4,5,6,7,8,0,0,0,0,0,0,0,0,0,0,0,0,";
  struct CASE {
    std::string elements;
    std::string expected;
    int32_t line;
  };
  // The header, block 401 and the nodes take the 31 lines before the first element line.
  const CASE cases[] = {
      {record("10,124,3,25,13,1,0,0,", slots8), "topology 13 of element 10 is not supported", 32},
      {record("10,124,0,25,8,1,0,0,", slots8), "property id 0 of element 10 is below 1", 32},
      {record("10,124,3,25,8,1,0,0,", "1,2,3,4,5,6,0,8,0,0,0,0,0,0,0,0,0,0,0,0,"),
       "node slot 7 of element 10 is empty", 32},
      {"10,124,3,25,8,1,0,0,\n1,2,3,\n", "data block 404 ends inside a record", 34},
      {record("10,124,3,25,8,1,0,0,", "1,2,3,4,5,6,seven,8,0,0,0,0,0,0,0,0,0,0,0,0,"),
       "node slot is not an integer: 'seven'", 33},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.elements);
    const std::string what = refusal_of(5, ".neu", femap_cube(4.5, true, c.elements));
    EXPECT_EQ(what.rfind("femap_to_native: " + c.expected, 0), 0u) << what;
    EXPECT_NE(what.find("(file " + path("pre_geom.neu") + ", line " + std::to_string(c.line) + ")"),
              std::string::npos)
        << what;
  }
}

TEST_F(ForeignMeshConverterTest, AdventureTetMeshGroupsGiveTheMaterials) {
  // Two tetrahedra on five nodes; element 0 in both groups keeps the later.
  const std::string file =
      "2\n0 1 2 4\n1 2 3 4\n5\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 0.5 1\n2\n2\n0\n1\n1\n0\n";
  for (int32_t format : {26, 22}) {  // ADVENTURE_TETMESH and PELUX
    write_text_file(path("pre_geom.msh"), file);
    convert_and_read(format);
    const MODEL_IMAGE image = image_of(meshed_models);
    ASSERT_EQ(image.nodes.size(), 5u);
    EXPECT_EQ(image.nodes[4][3], 1.0);
    // Indices in the file start at 0 and become numbers from 1, so the nodes 1 2 3 4 turn into 2 3
    // 4 5. The first group lists the elements 0 and 1, the second only 0, which leaves material 2
    // for element 0 and material 1 for the other.
    const std::vector<ELEMENT_IMAGE> expected = {{3, 4, 1, 2, 3, 4, 5}, {3, 4, 2, 1, 2, 3, 5}};
    EXPECT_TRUE(image.elements == expected);
  }
  struct CASE {
    std::string file, expected;
    int32_t line;
  };
  // The files are complete here, so the lines count from the start of each text. An element
  // without a group is reported at its own line, and a count of 2000000000 only leads to the
  // message about the end of the file.
  const CASE cases[] = {
      {"2\n0 1 2 4\n1 2 3 4\n5\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 0.5 1\n1\n1\n0\n",
       "element 1 is in no group", 3},
      {"1\n0 1 2 5\n5\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 0.5 1\n1\n1\n0\n",
       "node index 5 is not one of the 5 nodes", 2},
      {"1\n0 1 2 4\n5\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 0.5 1\n1\n1\n1\n",
       "element index 1 is not one of the 1 elements", 11},
      {"2000000000\n0 1 2 4\n", "the file ends inside the element part", 2},
      {"1\n0 1 2 4\n5\n0 0 0\n1 0 zero\n", "z is not a number: 'zero'", 5},
      {"-1\n", "the count of the element part is below 0", 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string what = refusal_of(26, ".msh", c.file);
    EXPECT_EQ(what.rfind("Adventure_TetMesh_to_NATIVE: " + c.expected, 0), 0u) << what;
    EXPECT_NE(what.find("(file " + path("pre_geom.msh") + ", line " + std::to_string(c.line) + ")"),
              std::string::npos)
        << what;
  }
}

namespace {

// A VELMO file of the unit cube: a brick (top face first, material 3), a
// tetrahedron (material 4) and a line (material 5); wide: the 24-column
// coordinates.
std::string velmo_cube(bool wide, const std::string& elements = "") {
  // The two layouts differ in the first line, where EX8D in columns 77 to 80 announces the wide
  // one, and in the coordinate columns: 8 + 3 x 24 = 80 against 8 + 3 x 13 = 47 characters.
  char line[160];
  std::string text = wide ? std::string(76, ' ') + "EX8D\n" : "VELMO cube\n";
  text += "       8       3\n";
  const int32_t corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (int32_t i = 0; i < 8; ++i) {
    // The factor 1.0 turns the integer corners into doubles, which the E conversion of snprintf
    // needs; an int passed there is undefined behaviour.
    if (wide)
      std::snprintf(line, sizeof line, "%8d%24.16E%24.16E%24.16E\n", i + 1, 1.0 * corner[i][0],
                    1.0 * corner[i][1], 1.0 * corner[i][2]);
    else
      std::snprintf(line, sizeof line, "%8d%13.5E%13.5E%13.5E\n", i + 1, 1.0 * corner[i][0],
                    1.0 * corner[i][1], 1.0 * corner[i][2]);
    text += line;
  }
  if (!elements.empty()) return text + elements;
  // The brick lists its top face 5 6 7 8 first, while the native order expected by the test begins
  // with the bottom face.
  return text +
         "      10    3080       3\n       5       6       7       8       1       2       3       "
         "4\n"
         "      11    3040       4\n       1       2       5       3\n"
         "      12    1020       5\n       1       7\n";
}

}  // namespace

TEST_F(ForeignMeshConverterTest, VelmoBothLayoutsInNativeOrder) {
  for (bool wide : {false, true}) {
    SCOPED_TRACE(wide);
    write_text_file(path("pre_geom.vlm"), velmo_cube(wide));
    convert_and_read(6);
    const MODEL_IMAGE image = image_of(meshed_models);
    ASSERT_EQ(image.nodes.size(), 8u);
    EXPECT_EQ(image.nodes[6][1] + image.nodes[6][2] + image.nodes[6][3], 3.0);
    const std::vector<ELEMENT_IMAGE> expected = {{3, 4, 4, 1, 2, 3, 5},
                                                 {3, 8, 3, 1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_TRUE(image.elements == expected);
    // The line element is neither a volume nor a surface element and does not appear in the image,
    // so it is looked for in the native file.
    EXPECT_NE(read_text_file(path("pre_geom")).find("          12         102           5"),
              std::string::npos);
  }
  struct CASE {
    std::string elements, expected;
    int32_t line;
  };
  const CASE cases[] = {
      {"      10    2500       3\n       1\n", "VELMO type 2500 has no element", 11},
      {"      10    3040       0\n       1       2       5       3\n", "material 0 of element 10",
       11},
      {"      10    3040       3\n       1       2       0       3\n", "node 3 of element 10 is 0",
       11},
      {"      10    3040       3\n       1       2\n", "the file ends before the node numbers", 12},
      {"      10    3040       3\n       1       2       x       3\n",
       "node number is not an integer: 'x'", 12},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.elements);
    const std::string what = refusal_of(6, ".vlm", velmo_cube(false, c.elements));
    EXPECT_EQ(what.rfind("velmo_to_native: " + c.expected, 0), 0u) << what;
    EXPECT_NE(what.find("(file " + path("pre_geom.vlm") + ", line " + std::to_string(c.line) + ")"),
              std::string::npos)
        << what;
  }
  // The title, the counts and two of the eight nodes.
  std::string short_nodes = velmo_cube(false);
  size_t cut = 0;
  // Each turn moves cut just past the next line end, so after four turns it stands behind the
  // second node.
  for (int32_t k = 0; k < 4; ++k) cut = short_nodes.find('\n', cut) + 1;
  short_nodes.resize(cut);
  EXPECT_NE(refusal_of(6, ".vlm", short_nodes).find("the file ends before all its nodes"),
            std::string::npos);
}

TEST_F(ForeignMeshConverterTest, MarcBlocksInTheirOrderWithTheMaterialOfEachBlock) {
  const std::string head =
      "title MARC cube\nconnectivity\n         8         0         1         0         0         "
      "3\n";
  // The second block spreads its six numbers over two lines and ends with material 4. The first
  // number of a block does not match its elements, 8 for one and 1 for two, yet all three must be
  // found. The last z is written 1.0+0, an exponent without its letter, and has to be read as 1.
  write_text_file(path("pre_geom.dat"),
                  head +
                      "        10       113         1         2         3         4         5  "
                      "       6         7         8\n"
                      "connectivity\n 1 0 1\n 0 0 4\n"
                      "        11       134         1         2         3         5\n"
                      "        12       111         1         2         3         4\n"
                      "no print\ncoordinates\n         3         8         0         1\n"
                      "1 0. 0. 0.\n2 1. 0. 0.\n3 1. 1. 0.\n4 0. 1. 0.\n"
                      "5 0. 0. 1.\n6 1. 0. 1.\n7 1. 1. 1.\n8 0. 1. 1.0+0\n"
                      "end option\n");
  convert_and_read(8);
  const MODEL_IMAGE image = image_of(meshed_models);
  ASSERT_EQ(image.nodes.size(), 8u);
  EXPECT_EQ(image.nodes[7][3], 1.0);
  const std::vector<ELEMENT_IMAGE> expected = {
      {2, 4, 4, 1, 2, 3, 4}, {3, 4, 4, 1, 2, 3, 5}, {3, 8, 3, 1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_TRUE(image.elements == expected);
  struct CASE {
    std::string text, expected;
    int32_t line;
  };
  // In the coordinates block the second number is the node count, so 8 with a single node line
  // runs into the end of the file. The material 0 is reported at the line of the block's numbers.
  const CASE cases[] = {
      {head + "        10         7         1         2         3         4\n",
       "MARC type 7 is not supported", 4},
      {head + "        10       134         1         2         3\n",
       "element 10 of MARC type 134 needs 4 node numbers", 4},
      {"t\nconnectivity\n 8 0 1 0 0 0\n", "material 0 of the connectivity block", 3},
      {"t\ncoordinates\n 3 8 0 1\n1 0. 0. 0.\n", "the file ends before the 8 nodes", 4},
      {"t\ncoordinates\n 3 1 0 1\n1 0. zero 0.\n", "y is not a number: 'zero'", 4},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string what = refusal_of(8, ".dat", c.text);
    EXPECT_EQ(what.rfind("MARC_to_NATIVE: " + c.expected, 0), 0u) << what;
    EXPECT_NE(what.find("(file " + path("pre_geom.dat") + ", line " + std::to_string(c.line) + ")"),
              std::string::npos)
        << what;
  }
}

TEST_F(ForeignMeshConverterTest, SiteReadersNorvalikaAndVrn) {
  // A square of 2 x 2 mm in two triangles, the second listed for material 2.
  write_text_file(path("pre_geom"), "-1 0\n4 2\n0 0\n2 0\n2 2\n0 2\n1 2 3\n1 3 4\n0 1\n2\n0 0\n");
  // The site formats are read straight into the models, with no converter and no native file in
  // between.
  read_site_geom_data(meshed_models, 23);
  MODEL_IMAGE image = image_of(meshed_models);
  ASSERT_EQ(image.nodes.size(), 8u);
  EXPECT_EQ(image.nodes[2][1], 0.002);  // millimetres
  EXPECT_EQ(image.nodes[6][3], 1.0);    // the layer is 1 m thick
  // The flat mesh becomes one layer of prisms: a second set of nodes is added above, numbered 4
  // higher, so the triangle 1 2 3 turns into 1 2 3 5 6 7.
  std::vector<ELEMENT_IMAGE> expected = {{3, 6, 1, 1, 2, 3, 5, 6, 7}, {3, 6, 2, 1, 3, 4, 5, 7, 8}};
  EXPECT_TRUE(image.elements == expected);

  fresh_models();
  write_text_file(path("pre_geom"),
                  "5\n10 0 0 0 0\n11 0 1 0 0\n12 0 1 1 0\n13 0 0 1 0\n14 0 0 0 1\n"
                  "1 0 0\n7 4 5 0 10 11 12 14\n");
  read_site_geom_data(meshed_models, 24);
  image = image_of(meshed_models);
  ASSERT_EQ(image.nodes.size(), 5u);
  // The node numbers 10 to 14 are kept as they are and need not start at 1. Node 13 belongs to no
  // element and still counts among the five nodes.
  expected = {{3, 4, 5, 10, 11, 12, 14}};
  EXPECT_TRUE(image.elements == expected);

  struct CASE {
    int32_t format;
    std::string file, expected;
  };
  const CASE cases[] = {
      {23, "3 1\n0 0\n1 0\n0 1\n1 2 4\n0 0\n0 0\n", "triangle node 4 is not one of the 3 nodes"},
      {23, "3 1\n0 0\n1 0\n0 1\n1 2 3\n0 1\n2\n0 0\n",
       "element position 2 is not one of the 1 elements"},
      {23, "3 1\n0 0\n1 0\n0 1\n1 2 3\n", "the file ends before the material list"},
      {24, "1\n10 0 0 0 x\n", "z is not a number: 'x'"},
      {24, "1\n10 0 0 0 0\n1 0 0\n7 5 5 0 10 10 10 10 10\n", "element 7 has 5 nodes"},
      {24, "1\n10 0 0 0 0\n1 0 0\n7 4 5 0 10 10 10 11\n", "Node 11 is not found for element No.7"},
      // Counts far beyond what the file holds: read up to its end, nothing
      // set aside for them.
      {23, "2000000000 2000000000\n0 0\n1 0\n", "the file ends before x (file"},
      {23, "3 1\n0 0\n1 0\n0 1\n1 2 3\n0 2000000000\n1\n", "the file ends before an element"},
      {24, "2147483647\n10 0 0 0 0\n", "the file ends before a node number (file"},
      {24, "1\n10 0 0 0 0\n2147483647 0 0\n7 4 5 0 10 10 10 10\n",
       "the file ends before an element number (file"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.file);
    // A case starts with fresh models, so nothing an earlier reading stored before it failed can
    // influence the next.
    fresh_models();
    write_text_file(path("pre_geom"), c.file);
    std::string what = "no failure";
    try {
      read_site_geom_data(meshed_models, c.format);
    } catch (const std::exception& e) {
      what = e.what();
    }
    // The expected text is searched for anywhere in the message, unlike in the converter tests,
    // which require it right after the converter's name.
    EXPECT_NE(what.find(c.expected), std::string::npos) << what;
  }
}
