// The ABAQUS input data and punch cards against their column layout, and
// a mesh of every element type ABAQUS names read back by meshio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "fem/element_types.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/abaqus_writer.h"
#include "post/cell_node_orders.h"
#include "post/post_writers.h"
#include "post/result_mesh.h"
#include "support/job_fixture.h"

namespace {

class AbaqusWriterTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    set_v_element_types(2, 1, 0);
    post_data_format = MESH_FORMAT_ABAQUS;
    install_post_writers();
  }
  void TearDown() override {
    free_post_writers();
    free_abaqus_writer();
    free_cell_orders();
    free_v_element_types();
    post_data_format = 0;
    post_wide = 0;
    JobFolderTest::TearDown();
  }
};

// A tetrahedron, then two hexahedra of property 2 and one of property 3: an
// "*ELEMENT" line for each change of type or property (an element set per
// property keeps the materials apart); a 20-node hexahedron on two lines,
// its edge nodes bottom, top, then vertical (the element library lists
// them in another order).
TEST_F(AbaqusWriterTest, ElementLinesGroupByTypeAndProperty) {
  int32_t ids[20];
  for (int32_t k = 0; k < 20; ++k) ids[k] = k + 1;
  const std::string text = stream_text([&](FILE* f) {
    post_writers.write_header(f, 1);
    post_writers.begin_elements(f);
    post_writers.write_solid_element(f, 1, find_volume_type_by_code(304), ids, 2, 1.0);
    post_writers.write_solid_element(f, 2, find_volume_type_by_code(308), ids, 2, 1.0);
    post_writers.write_solid_element(f, 3, find_volume_type_by_code(308), ids, 2, 1.0);
    post_writers.write_solid_element(f, 4, find_volume_type_by_code(308), ids, 3, 1.0);
    post_writers.write_solid_element(f, 5, find_volume_type_by_code(320), ids, 3, 1.0);
    post_writers.write_line_element(f, 6, ids, 9);
    post_writers.end_block(f);
  });
  EXPECT_EQ(text,
            "**\n*ELEMENT, TYPE=C3D4, ELSET=P2\n"
            "       1,       1,       2,       3,       4\n"
            "*ELEMENT, TYPE=C3D8, ELSET=P2\n"
            "       2,       1,       2,       3,       4,       5,       6,       7,       8\n"
            "       3,       1,       2,       3,       4,       5,       6,       7,       8\n"
            "*ELEMENT, TYPE=C3D8, ELSET=P3\n"
            "       4,       1,       2,       3,       4,       5,       6,       7,       8\n"
            "*ELEMENT, TYPE=C3D20, ELSET=P3\n"
            "       5,       1,       2,       3,       4,       5,       6,       7,       8,       9,      16,"
            "      10,      13,      12,      15,      11,      14\n"
            "      17,      18,      19,      20\n"
            "*ELEMENT, TYPE=B31, ELSET=P9\n"
            "       6,       1,       2\n");
  // A new file starts with its own "*ELEMENT" line.
  const std::string next = stream_text([&](FILE* f) {
    post_writers.write_header(f, 1);
    post_writers.write_solid_element(f, 7, find_volume_type_by_code(320), ids, 3, 1.0);
    post_writers.end_block(f);
  });
  EXPECT_EQ(next.substr(0, 34), "**\n*ELEMENT, TYPE=C3D20, ELSET=P3\n");
}

// A BMAG record of four columns: eight header cards, then per element the
// card of BX, BY, BZ and the card of |B|, 0, 0, numbered from 1; every card
// 80 columns, also with a heading too long for its card.
TEST_F(AbaqusWriterTest, PunchCardsKeepTheirColumnsAndSequence) {
  const std::string sixty(60, 'H');
  for (const std::string& heading : {std::string("ELEMENT - BX, BY, BZ, |B|"), sixty, sixty + "TOO LONG"}) {
    const std::string text = stream_text([&](FILE* f) {
      post_writers.alloc_step_buffers(1, 4, 1, 3);
      post_writers.begin_step(nullptr, 1, 3, 0.5);
      post_writers.begin_element_results(f, 1, 3, 0.5, heading.c_str(), 4);
      const double v[4] = {1.0, -2.0, 2.0, 3.0};
      post_writers.write_values_with_property(f, 17, 4, v, 308);
      post_writers.begin_node_results(f, 1, 4, 0.5, heading.c_str(), 3);
      post_writers.write_node_vector(f, 5, {0.25, 0.0, -0.5});
      post_writers.end_result_block(f);
    });
    std::istringstream lines(text);
    std::string line;
    int32_t n = 0;
    while (std::getline(lines, line)) {
      ++n;
      ASSERT_EQ(line.size(), 80u) << line;
      EXPECT_EQ(std::atol(line.substr(72).c_str()), n) << line;
    }
    EXPECT_EQ(n, 8 + 2 + 7 + 2);
    EXPECT_NE(text.find("$SUBTITLE = " + heading.substr(0, 60) +
                        std::string(heading.size() < 60 ? 60 - heading.size() : 0, ' ') + "       2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("$MAGNETIC" + std::string(63, ' ') + "       4\n"), std::string::npos);
    EXPECT_NE(text.find("$TIME STEP =   5.00000e-01"), std::string::npos);
    EXPECT_NE(text.find("          17           G     1.00000e+00    -2.00000e+00     2.00000e+00       9\n"
                        "-CONT-                       3.00000e+00     0.00000e+00     0.00000e+00      10\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("           5           G     2.50000e-01     0.00000e+00    -5.00000e-01      18\n"),
              std::string::npos)
        << text;
  }
}

TEST_F(AbaqusWriterTest, MeshOfTheElementTypesAbaqusNamesHasSoundCellsInMeshio) {
  if (!python_has("meshio, numpy")) GTEST_SKIP() << "meshio is not installed (Debian package python3-meshio)";
  // meshio has no ABAQUS pyramid: the pyramids are left out of the file.
  static FILE* stream = nullptr;
  static _POST_WRITERS inner;
  inner = post_writers;
  char* data = nullptr;
  size_t size = 0;
  stream = open_memstream(&data, &size);
  post_writers.write_node = [](FILE*, int32_t n, MY_POINT p) { inner.write_node(stream, n, p); };
  post_writers.write_solid_element = [](FILE*, int32_t e, const _V_ELEMENT_TYPE* t, const int32_t* n, int32_t m,
                                        double v) {
    if (std::string(t->name).find("PYRAMID") == std::string::npos) inner.write_solid_element(stream, e, t, n, m, v);
  };
  post_writers.write_surface_element = [](FILE*, int32_t e, const _S_ELEMENT_TYPE* t, const int32_t* n,
                                          int32_t m) { inner.write_surface_element(stream, e, t, n, m); };
  inner.write_header(stream, 1);
  inner.begin_nodes(stream);
  send_result_mesh(true, true);
  inner.end_block(stream);  // the lines of a block are written when it ends
  std::fclose(stream);
  write_text_file(path("post_geom.inp"), std::string(data, size));
  std::free(data);
  std::string out;
  // An ABAQUS wedge lists its corners as a NASTRAN or Gmsh one does (the
  // ABAQUS mesh input reads them so), not as the XDMF wedge.
  ASSERT_EQ(run_tool("cd / && /usr/bin/python3 " + std::string(QVX_SOURCE_DIR) + "/tests/post/check_cells.py " +
                         path("post_geom.inp") + " 1",
                     &out),
            0)
      << out;
  for (const char* type : {"hexahedron ", "hexahedron20 ", "wedge ", "wedge15 ", "tetra ", "tetra10 ", "quad ",
                           "quad8 ", "triangle ", "triangle6 "})
    EXPECT_NE(out.find(type), std::string::npos) << type << " missing in\n" << out;
}

}  // namespace
