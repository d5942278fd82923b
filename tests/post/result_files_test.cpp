// The Gmsh and HDF5/XDMF result files, read back by the tools users open
// them with: meshio (cell shapes of every element type), gmsh (the file
// loads without a warning) and ParaView (every step and array of
// "post.xmf").
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "post/gmsh_writer.h"
#include "post/h5_file.h"
#include "post/h5_writer.h"
#include "post/post_writers.h"
#include "post/result_mesh.h"
#include "support/job_fixture.h"

namespace {

const std::string scripts = std::string(QVX_SOURCE_DIR) + "/tests/post/";

class ResultFilesTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    set_v_element_types(2, 1, 0);
  }
  void TearDown() override {
    free_post_writers();
    free_gmsh_writer();
    free_h5_writer();
    free_v_element_types();
    post_data_format = 0;
    JobFolderTest::TearDown();
  }
  void install(int32_t format) {
    post_data_format = format;
    install_post_writers();
  }
  // One BMAG record: per element (id, 1, 2, |B| = id) and per node a vector.
  void send_bmag(const std::vector<RESULT_MESH_ELEMENT>& elements, int32_t step, double time,
                 _BLOCKED_FILE* file) {
    post_writers.alloc_step_buffers(static_cast<int32_t>(elements.size()), 4, 2, 3);
    for (const RESULT_MESH_ELEMENT& e : elements) {
      const double v[4] = {1.0 * e.id, 1.0, 2.0, 1.0 * e.id};
      post_writers.write_values_with_property(nullptr, e.id, 4, v, 0);
    }
    post_writers.write_node_vector(nullptr, 1001, {0.0, 0.0, 1.0 * step});
    post_writers.write_node_vector(nullptr, 1002, {0.0, 0.0, 2.0});
    post_writers.write_step(file, step, "BMAG", 20, 2, time);
  }
  // The mesh output "name" through the HDF5 set.
  std::vector<RESULT_MESH_ELEMENT> h5_mesh(const char* name, bool solids, bool surfaces) {
    h5_set_case_name(name);
    post_writers.write_header(nullptr, 0);
    auto elements = send_result_mesh(solids, surfaces);
    h5_write_mesh();
    return elements;
  }
};

std::string gmsh_mesh_text(bool solids, bool surfaces) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  post_writers.write_header(f, 0);
  send_result_mesh(solids, surfaces);
  GMSH_PROPERTY_MAP properties;
  if (solids) properties = {{1, 3}, {2, 3}};
  if (surfaces) properties[10] = 2;
  gmsh_write_names_entities(f, properties);
  gmsh_write_nodes_elements(f);
  std::fclose(f);
  std::string s(text, size);
  std::free(text);
  return s;
}

TEST_F(ResultFilesTest, GmshMeshOfEveryElementTypeHasSoundCellsInMeshio) {
  if (!python_has("meshio")) GTEST_SKIP() << "meshio is not installed (Debian package python3-meshio)";
  install(MESH_FORMAT_GMSH);
  write_text_file(path("post_geom.msh"), gmsh_mesh_text(true, true));
  std::string out;
  ASSERT_EQ(run_tool("/usr/bin/python3 " + scripts + "check_cells.py " + path("post_geom.msh") + " 1", &out), 0)
      << out;
  for (const char* type : {"hexahedron ", "hexahedron20 ", "hexahedron27 ", "wedge ", "wedge15 ", "tetra ",
                           "tetra10 ", "pyramid ", "pyramid13 ", "quad ", "quad8 ", "quad9 ", "triangle ",
                           "triangle6 "})
    EXPECT_NE(out.find(type), std::string::npos) << type << " missing in\n" << out;
}

// Solids and surfaces each with the views of two steps; gmsh checks the
// coherence of each file without a warning.
TEST_F(ResultFilesTest, GmshOpensMeshAndResultsWithoutAWarning) {
  std::string out;
  if (run_tool("command -v gmsh", &out) != 0) GTEST_SKIP() << "gmsh is not installed (Debian package gmsh)";
  install(MESH_FORMAT_GMSH);
  for (const bool solids : {true, false}) {
    const std::string text = gmsh_mesh_text(solids, !solids);
    _BLOCKED_FILE file{};
    char* data = nullptr;
    size_t size = 0;
    file.stream = open_memstream(&data, &size);
    std::vector<RESULT_MESH_ELEMENT> elements;
    const int32_t count = solids ? v_element_type_count : s_element_type_count;
    for (int32_t id = 1; id <= count; ++id) elements.push_back({id, solids});
    send_bmag(elements, 1, 2.5e-7, &file);
    send_bmag(elements, 2, 5e-7, &file);
    std::fclose(file.stream);
    const std::string views(data, size);
    std::free(data);
    EXPECT_NE(views.find("\"BMAG-elemental-vector\""), std::string::npos);
    EXPECT_NE(views.find("\"BMAG-elemental-scalar-4\""), std::string::npos);
    EXPECT_NE(views.find("\"BMAG-nodal-vector\""), std::string::npos);
    write_text_file(path("results.msh"), text + views);
    ASSERT_EQ(run_tool("gmsh -v 4 -check " + path("results.msh"), &out), 0) << out;
    EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_NE(out.find("Done checking mesh coherence"), std::string::npos) << out;
  }
}

TEST_F(ResultFilesTest, GmshSectionsFollowTheCollection) {
  install(MESH_FORMAT_GMSH);
  const std::string text = gmsh_mesh_text(false, true);
  EXPECT_NE(text.find("$PhysicalNames\n1\n2 10 \"Surface10\"\n$EndPhysicalNames\n$Entities\n0 0 1 0\n"),
            std::string::npos);
  // Every 6-node triangle is a Gmsh 6-node triangle (type 9), none type 0.
  EXPECT_NE(text.find("2 10 9 3\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" 10 0 "), std::string::npos);
  char* empty = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&empty, &size);
  gmsh_write_nodes_elements(f);
  std::fclose(f);
  EXPECT_EQ(std::string(empty, size), "$Nodes\n0 0 1 0\n$EndNodes\n$Elements\n0 0 1 0\n$EndElements\n");
  std::free(empty);
}

TEST_F(ResultFilesTest, XdmfMeshesOfEveryElementTypeHaveSoundCellsInMeshio) {
  if (!python_has("meshio, h5py"))
    GTEST_SKIP() << "meshio with h5py is not installed (Debian packages python3-meshio, python3-h5py)";
  install(MESH_FORMAT_HDF5);
  h5_mesh("post_geom", true, false);
  h5_mesh("boundary_surface", false, true);
  std::string out;
  for (const char* name : {"post_geom.xmf", "boundary_surface.xmf"})
    ASSERT_EQ(run_tool("/usr/bin/python3 " + scripts + "check_cells.py " + path(name) + " -1", &out), 0)
        << name << "\n" << out;
  for (const char* type : {"quad ", "quad8 ", "quad9 ", "triangle ", "triangle6 "})
    EXPECT_NE(out.find(type), std::string::npos) << type << " missing in\n" << out;
  ASSERT_EQ(run_tool("/usr/bin/python3 " + scripts + "check_cells.py " + path("post_geom.xmf") + " -1", &out), 0);
  for (const char* type : {"hexahedron ", "hexahedron20 ", "hexahedron27 ", "wedge ", "wedge15 ", "tetra ",
                           "tetra10 ", "pyramid ", "pyramid13 "})
    EXPECT_NE(out.find(type), std::string::npos) << type << " missing in\n" << out;
}

// Two steps of B on a mesh with solids and surfaces: ParaView finds both
// times (a small one kept apart from zero), and in every step the cell
// arrays of the mesh and of B with one tuple per element.
TEST_F(ResultFilesTest, ParaviewReadsEveryStepAndArrayOfTheTimeSeries) {
  const std::string paraview = paraview_runner(false);
  if (paraview.empty()) GTEST_SKIP() << "ParaView is not installed (Debian package paraview: pvpython/pvbatch)";
  install(MESH_FORMAT_HDF5);
  const auto elements = h5_mesh("post_geom", true, true);
  h5_create_post_file("magnetic");
  // A later mesh output must not change what the steps refer to.
  h5_mesh("t_r_interface", false, true);
  send_bmag(elements, 1, 2.5e-7, nullptr);
  xdmf_write_time_series(1, 2.5e-7);
  send_bmag(elements, 2, 5e-7, nullptr);
  xdmf_write_time_series(2, 5e-7);
  xdmf_close();
  std::string out;
  ASSERT_EQ(run_tool(paraview + " " + scripts + "check_series.py " + path("post.xmf"), &out), 0) << out;
  EXPECT_NE(out.find("STEP 2.4999999999999999e-07"), std::string::npos) << out;
  EXPECT_NE(out.find("STEP 4.9999999999999998e-07"), std::string::npos) << out;
  const std::string solids = std::to_string(v_element_type_count);
  const std::string surfaces = std::to_string(s_element_type_count);
  for (const std::string& line :
       {"ARRAY cell magnetic_vector 3 " + solids, "ARRAY cell magnetic_magnitude 1 " + solids,
        "ARRAY cell elem_id 1 " + solids, "ARRAY cell prop_id 1 " + solids,
        "ARRAY cell magnetic_vector 3 " + surfaces, "ARRAY cell elem_type2D 1 " + surfaces}) {
    size_t count = 0;
    for (size_t at = out.find(line + "\n"); at != std::string::npos; at = out.find(line + "\n", at + 1)) ++count;
    EXPECT_EQ(count, 2u) << line << "\n" << out;
  }
}

// The rendering script of the README draws |B| of a written series without
// a display, and starts a new virtual display when the first one fails: the
// Xvfb it finds first dies at its first start as a dropped server does.
// The step drawn is at time 0, the first phase of an AC run.
TEST_F(ResultFilesTest, RenderingScriptDrawsTheCutPlane) {
  const std::string paraview = paraview_runner(true);
  if (paraview.empty())
    GTEST_SKIP() << "ParaView, Xvfb or xauth is not installed (Debian packages python3-paraview, xvfb, "
                    "xauth)";
  install(MESH_FORMAT_HDF5);
  const auto elements = h5_mesh("post_geom", true, false);
  h5_create_post_file("magnetic");
  send_bmag(elements, 1, 0.0, nullptr);
  xdmf_write_time_series(1, 0.0);
  send_bmag(elements, 2, 1.0, nullptr);
  xdmf_write_time_series(2, 1.0);
  xdmf_close();
  std::string out;
  ASSERT_EQ(run_tool("command -v Xvfb", &out), 0);
  const std::string xvfb = out.substr(0, out.find('\n'));
  const std::string started = path("started");
  std::filesystem::create_directories(path("bin"));
  write_text_file(path("bin/Xvfb"), "#!/bin/sh\nif [ ! -e '" + started + "' ]; then\n  touch '" + started +
                                        "'\n  exit 1\nfi\nexec '" + xvfb + "' \"$@\"\n");
  std::filesystem::permissions(path("bin/Xvfb"), std::filesystem::perms::owner_all);
  const std::string command = "env -u DISPLAY PATH='" + path("bin") + "':\"$PATH\" " + paraview +
                              " " + QVX_SOURCE_DIR + "/scripts/render-b-cut.py " +
                              path("post.xmf") + " " + path("b.png") +
                              " --normal 0 1 0 --size 320 240 --time 0";
  const int code = run_tool(command, &out);
  // A machine whose virtual displays let no client in at all (a sandbox
  // that shares its socket namespace) cannot draw; that is not the script's
  // fault.
  if (code != 0 && out.find("no virtual display could be reached") != std::string::npos)
    GTEST_SKIP() << out;
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("the virtual display did not start (attempt 1 of 5"), std::string::npos) << out;
  EXPECT_NE(out.find("|B| (magnetic_magnitude) at t = 0 s"), std::string::npos) << out;
  const std::string png = read_text_file(path("b.png"));
  ASSERT_GT(png.size(), 1000u) << out;
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST_F(ResultFilesTest, StepDatasetsPlaceRowsOnTheAnalysisMesh) {
  install(MESH_FORMAT_HDF5);
  const auto elements = h5_mesh("post_geom", true, false);
  h5_create_post_file("magnetic");
  // Rows for the first two elements only: the others get zeros.
  post_writers.alloc_step_buffers(2, 3, 0, 0);
  const double a[3] = {3.0, 4.0, 0.0}, b[3] = {0.0, 0.0, -2.0};
  post_writers.write_values_with_property(nullptr, elements[1].id, 3, b, 0);
  post_writers.write_values_with_property(nullptr, elements[0].id, 3, a, 0);
  post_writers.write_step(nullptr, -1, "BMAG", 20, 2, 0.0);
  H5Id file = h5_open_file(path("magnetic.h5"), false);
  std::vector<double> magnitude(elements.size(), -1.0);
  std::vector<int32_t> ids(elements.size(), 0);
  H5Id set(H5Dopen2(file.get(), "/postData/step_-1/elementalData/magnitude", H5P_DEFAULT));
  H5Id id_set(H5Dopen2(file.get(), "/postData/step_-1/elementalData/elementID", H5P_DEFAULT));
  ASSERT_GE(H5Dread(set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, magnitude.data()), 0);
  ASSERT_GE(H5Dread(id_set.get(), H5T_NATIVE_INT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, ids.data()), 0);
  for (size_t i = 0; i < ids.size(); ++i)  // 3 columns: the magnitude is the length
    EXPECT_DOUBLE_EQ(magnitude[i], ids[i] == elements[0].id ? 5.0 : ids[i] == elements[1].id ? 2.0 : 0.0);
  EXPECT_EQ(h5_dataset_rows(file.get(), "/postData/step_-1/elementalData/elementID"),
            static_cast<int64_t>(elements.size()));
  EXPECT_FALSE(h5_link_exists(file.get(), "/postData/step_-1/nodalData"));
  EXPECT_FALSE(h5_link_exists(file.get(), "/postData/step_-1/elementalData2D"));
}

TEST_F(ResultFilesTest, WriterFaultsEndTheJobWithTheirCause) {
  install(MESH_FORMAT_HDF5);
  h5_mesh("post_geom", true, false);
  h5_create_post_file("magnetic");
  // A row beyond the announced count is refused, not written past the end.
  post_writers.alloc_step_buffers(1, 3, 0, 0);
  const double v[3] = {1, 2, 3};
  post_writers.write_values_with_property(nullptr, 1, 3, v, 0);
  EXPECT_THROW(post_writers.write_values_with_property(nullptr, 2, 3, v, 0), std::runtime_error);
  post_writers.write_step(nullptr, 1, "BMAG", 20, 2, 1.0);
  // The same step twice.
  post_writers.alloc_step_buffers(1, 3, 0, 0);
  post_writers.write_values_with_property(nullptr, 1, 3, v, 0);
  try {
    post_writers.write_step(nullptr, 1, "BMAG", 20, 2, 1.0);
    FAIL() << "a second step 1 was written";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "HDF5 post data write error in file magnetic.h5: step 1 is already in magnetic.h5");
  }
  EXPECT_NE(check_text().find("step 1 is already in magnetic.h5"), std::string::npos);
  // A record without an announced file (the temperature of a thermal run,
  // which belongs in the heat file) gets a file of its own.
  post_writers.alloc_step_buffers(0, 0, 1, 1);
  const double t = 300.0;
  post_writers.write_values(nullptr, 1001, 1, &t);
  post_writers.write_step(nullptr, 1, "TEMP", 10, 0, 1.0);
  H5Id file = h5_open_file(path("heat.h5"), false);
  EXPECT_TRUE(h5_link_exists(file.get(), "/postData/step_1/nodalData/scalar/Temperature"));
  // A node that the mesh output did not collect.
  post_writers.write_header(nullptr, 0);
  post_writers.begin_elements(nullptr);
  const int32_t nodes[4] = {1, 2, 3, 4};
  try {
    post_writers.write_solid_element(nullptr, 77, v_element_types[TETRA_N4E6], nodes, 1, 1.0);
    FAIL() << "an element of unknown nodes was collected";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("element 77 refers to node 1"), std::string::npos) << e.what();
  }
}

// A disk that fills under a step's datasets: the write ends the job through
// the failure protocol naming the file, and the process still ends cleanly
// (the library's own clean-up at exit used to close the failed file again
// and crash).
TEST_F(ResultFilesTest, FullDiskUnderAStepIsARuntimeErrorNamingTheFile) {
  install(MESH_FORMAT_HDF5);
  const auto elements = h5_mesh("post_geom", true, false);
  h5_create_post_file("magnetic");
  const rlim_t size = static_cast<rlim_t>(std::filesystem::file_size(path("magnetic.h5")));
  // Runs in the child process of the death test.
  const auto write_on_full_disk = [&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {size, size};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      send_bmag(elements, 1, 1.0, nullptr);
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "%s\n", e.what());
      std::exit(3);
    }
    std::exit(0);
  };
  EXPECT_EXIT(
      write_on_full_disk(), ::testing::ExitedWithCode(3),
      "^HDF5 post data write error in file magnetic.h5: cannot [a-z ]+ [^:]+: File too large\n$");
  EXPECT_NE(stderr_text().find("HDF5 post data write error in file magnetic.h5: "),
            std::string::npos);
}

TEST_F(ResultFilesTest, TimeSeriesTextKeepsSmallTimesAndStartsFresh) {
  install(MESH_FORMAT_HDF5);
  // A stale document of an earlier run: closing without a step replaces it.
  write_text_file(path("post.xmf"), "stale");
  xdmf_close();
  const std::string empty = read_text_file(path("post.xmf"));
  EXPECT_EQ(empty.find("stale"), std::string::npos);
  EXPECT_NE(empty.find("</Xdmf>"), std::string::npos);
  const auto elements = h5_mesh("post_geom", true, true);
  h5_create_post_file("magnetic");
  send_bmag(elements, 3, 2.5e-7, nullptr);
  xdmf_write_time_series(3, 2.5e-7);
  xdmf_close();
  const std::string text = read_text_file(path("post.xmf"));
  EXPECT_EQ(text.find("0.000000"), std::string::npos) << text;
  size_t count = 0;
  for (size_t at = text.find("<Time Value=\"2.4999999999999999e-07\" />"); at != std::string::npos;
       at = text.find("<Time Value=\"2.4999999999999999e-07\" />", at + 1))
    ++count;
  EXPECT_EQ(count, 2u) << text;  // the volume and the surface grid
  EXPECT_NE(text.find("post_geom.h5:/Mesh/Nodes/Coordinates"), std::string::npos);
}

TEST_F(ResultFilesTest, UnwritableDescriptionIsAnError) {
  install(MESH_FORMAT_HDF5);
  h5_mesh("post_geom", true, false);
  h5_create_post_file("magnetic");
  h5_writer_state.xdmf_base_path = path("no_such_folder/post");
  EXPECT_THROW(xdmf_write_time_series(1, 1.0), std::runtime_error);
}

}  // namespace
