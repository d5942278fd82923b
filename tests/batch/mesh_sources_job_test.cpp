// A whole job whose mesh comes from a Gmsh file or from the block mesher,
// run by the console program: the mesh input converts or generates the mesh,
// reads it; the later phases of these jobs are switched off.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/job_fixture.h"

namespace {

class MeshSourcesJobTest : public JobFolderTest {
 protected:
  // The shell changes to the job folder first, so relative names in args and console_err resolve
  // there. A process that does not exit by itself, for example one killed by a signal, gives -1,
  // which no expected exit code matches.
  int run(const std::string& args) {
    const char* program = std::getenv("QVX_BATCH");
    EXPECT_NE(program, nullptr);
    const std::string command =
        "cd '" + folder() + "' && '" + program + "' " + args + " 2> console_err";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Builds the control input around two variable parts. mesh_file becomes the value of
  // INPUT_MESH_FILE, and extra lands between the last section and the closing brace, so a section
  // passed in it has to bring its own leading comma.
  static std::string job(const std::string& mesh_file, const std::string& extra) {
    return R"({"0_Release_Number": {"RLS_NO": "R2025.11"},
      "1_Execution_Control": {"PRE_PROCESSING": 1, "MAKE_SYSTEM_MATRICES": 0,
                              "SOLVE_EQUATION": 0, "POST_PROCESSING": 0},
      "2_Analysis_Type": {"STATIC": 1},
      "8_Calculation_Step": {"NO_STEPS": [1], "DELTA_TIME": [1.0], "INITIAL_TIME": 0},
      "9_Output_Step": {"OUTPUT_STEP_SET": [[1, 1, 1]]},
      "10_1_Input_Files": {"INPUT_MESH_FILE": ")" +
           mesh_file + R"(", "UNIT": 1},
      "12_Geometry": {"GEOMETRY": 0},
      "13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-6},
      "16_Material_Properties": {"16_1_3D_Element_Properties": [
        {"MAT_ID": 1, "POTENTIAL": 0}, {"MAT_ID": 2, "POTENTIAL": 0},
        {"MAT_ID": 9, "POTENTIAL": 0}]},
      "17_Field_Source": [],
      "18_Time_Function": [])" +
           extra + "}";
  }
  // The job goes through pre-processing; every later phase is switched off.
  void expect_mesh_read(const std::string& summary) {
    const std::string err = read_text_file(path("console_err"));
    EXPECT_EQ(err, "");
    EXPECT_FALSE(read_text_file(path("mesh_data")).empty());
    const std::string check = read_text_file(path("check"));
    // The wall time is searched from the banner onwards, so a line of that form printed earlier
    // cannot satisfy the check. If the banner is absent, the search starts at npos and finds
    // nothing, and the checks that follow fail as well.
    const size_t banner = check.find("Pre_processing is completed");
    EXPECT_NE(banner, std::string::npos);
    // The banner's last line: the phase's wall time and the peak memory so far.
    const size_t wall = check.find("\n          wall ", banner);
    EXPECT_NE(wall, std::string::npos);
    EXPECT_NE(check.find(" MB\n", wall), std::string::npos);
    EXPECT_NE(read_text_file(path("check")).find(summary), std::string::npos)
        << read_text_file(path("check"));
  }
};

TEST_F(MeshSourcesJobTest, GmshFileIsConvertedAndRead) {
  write_text_file(path("job.json"), job("GMSH", ""));
  // Two tetrahedra that share the face 2 3 4, on five nodes, in MSH 4.1 text form. Their volume
  // carries physical tag 9, which is also one of the MAT_ID values the job defines.
  write_text_file(path("pre_geom.msh"),
                  "$MeshFormat\n4.1 0 8\n$EndMeshFormat\n"
                  "$Entities\n0 0 0 1\n1 0 0 0 1 1 1 1 9 0\n$EndEntities\n"
                  "$Nodes\n1 5 1 5\n3 1 0 5\n1\n2\n3\n4\n5\n"
                  "0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 1 1\n$EndNodes\n"
                  "$Elements\n1 2 1 2\n3 1 4 2\n1 1 2 3 4\n2 2 5 3 4\n$EndElements\n");
  EXPECT_EQ(run("-f job.json"), 0);
  expect_mesh_read(
      "*** pre_geom file has been read ******************\n"
      "    Number of elements 2 : min 1 : max 2\n"
      "    Number of nodes    5 : min 1 : max 5\n");
  // The test wrote only pre_geom.msh, so pre_geom can only come from the conversion during the
  // run.
  EXPECT_NE(read_text_file(path("pre_geom")).find("GRID    (I12,3E16.8)\n"), std::string::npos);
}

TEST_F(MeshSourcesJobTest, BlockMeshIsGenerated) {
  // No mesh file is written here, so the mesh has to come from section 15. Each axis runs from 0
  // to 3 with the material between 1 and 2, in 1 + 2 + 1 = 4 divisions. The section starts with
  // the comma that job() needs.
  write_text_file(path("job.json"), job("NONE", R"(, "15_Block_Mesh_Generation": {"ELEMENT_TYPE": 2,
      "X_AIR_LOWER": 0, "X_MAT_LOWER": 1, "X_MAT_UPPER": 2, "X_AIR_UPPER": 3,
      "Y_AIR_LOWER": 0, "Y_MAT_LOWER": 1, "Y_MAT_UPPER": 2, "Y_AIR_UPPER": 3,
      "Z_AIR_LOWER": 0, "Z_MAT_LOWER": 1, "Z_MAT_UPPER": 2, "Z_AIR_UPPER": 3,
      "XDIV_AIR_LOWER": 1, "XDIV_MAT": 2, "XDIV_AIR_UPPER": 1,
      "YDIV_AIR_LOWER": 1, "YDIV_MAT": 2, "YDIV_AIR_UPPER": 1,
      "ZDIV_AIR_LOWER": 1, "ZDIV_MAT": 2, "ZDIV_AIR_UPPER": 1})"));
  EXPECT_EQ(run("-f job.json"), 0);
  expect_mesh_read("");
  // The last key of the section shows up in the check listing, so the section was echoed to its
  // end.
  EXPECT_NE(read_text_file(path("check")).find("\"ZDIV_AIR_UPPER\" : 1"), std::string::npos);
}

}  // namespace
