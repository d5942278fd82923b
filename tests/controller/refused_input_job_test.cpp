// Input that a job used to pass over, run as users run it: the bundled busbar
// jobs with one change each. A model that would compute nothing, or a result
// this build cannot give, ends through the failure protocol with a message
// that says what to fix, before any step is solved; a first-order mesh under
// NODE_ORDER 2 runs and says so.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/batch_job.h"
#include "support/job_fixture.h"

namespace {

// Reads a file of a bundled example straight from the source tree. The tables below therefore
// depend on the examples as they stand there: a change to a job.json can break an edit pattern,
// and a change to a mesh can alter the node, edge and element numbers quoted in the expected
// messages.
std::string example_file(const std::string& example, const std::string& name) {
  // The macro is turned into a std::string first because + cannot join two plain character
  // strings.
  return read_text_file(std::string(QVX_SOURCE_DIR) + "/examples/" + example + "/" + name);
}

// text with its first from replaced by to; empty when from is missing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // The search stops at the earliest match, so a pattern must be long enough for its first hit to
  // be the intended one. The edits that set POTENTIAL on one material include its MAT_ID for this
  // reason: "MagneticProperty" alone stands in more than one material entry.
  const size_t at = text.find(from);
  // An empty result carries through a chain of edits, since a non-empty pattern is not found in an
  // empty text. A caller can therefore apply several edits and test for a missing pattern once,
  // after the last of them.
  if (at == std::string::npos) return "";
  // text is a copy taken by value, so changing it in place leaves the caller's string as it was.
  // The NODE_ORDER test relies on this to derive two jobs from the same plain text.
  return text.replace(at, from.size(), to);
}

// Shared by the periodic and the anti-periodic row, whose edits differ in SYMMETRY 1 alone: the
// refusal must not depend on the sign of the repetition. SMAT 7 and node 45 are numbers of the
// busbar mesh and change with it.
const char* const PERIODIC_THROUGH_ELECTRODE =
    "PHICOIL SERIES_ID 1: the electrode (SMAT 7) lies on a face of periodic condition 1 (node 45), "
    "which "
    "cannot hold the electrode potential and repeat it on the partner face. Place the periodic "
    "planes so that they do not pass through the electrode.\n";

// One row of the tables below: an example job, the text edits that spoil it, and the exit code and
// message it must end with. Rows are filled by position, so the order of the fields matters to
// both tables. expect_refused turns a row into a run and its checks.
struct RefusedJob {
  // Label put on a failed check, so that a failure inside the loop over a table can be traced to
  // its row.
  const char* name;
  // Folder under examples that supplies both job.json and the mesh pre_geom; the mesh is used
  // unchanged.
  const char* example;
  // Pairs of old and new text, applied in order, each to the result of the one before. A pattern
  // that is not found empties the whole job, which fails the row before it is run. New text may
  // span several lines, as white space between JSON tokens has no meaning.
  std::vector<std::pair<std::string, std::string>> edits;  // of job.json
  // Expected exit code, which also selects the expected prefix: 1 goes with "Invalid argument
  // error: " and any other value with "Logic error: ". A row with a third code would need that
  // choice in expect_refused extended.
  int32_t code;
  // It is compared in full, line breaks included, and may end with or without a newline, just as
  // the program's own text does. It must not be empty, because expect_refused looks at its last
  // character.
  std::string message;  // what "stderr" and the console report
};

// Models and combinations of settings that are refused as a whole. Several cases come in pairs
// that reach the same rule by two routes, such as AVERAGE in an AC run (ac-rod) and over stored
// steps (transient-step), where the message must quote the AVERAGE value and the record names of
// that job. Counts in the messages belong to the example meshes: with a DISTANCE_JUDGE of 1 m the
// busbar has 430 of its 430 edges on the plane, which leaves 0 unknowns.
const std::vector<RefusedJob>& refused_jobs() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for the loop that walks it.
  static const std::vector<RefusedJob> jobs = {
      {"every node on a Bn = 0 plane",
       "busbar",
       {{R"("DISTANCE_JUDGE": 0.0001)",
         R"("DISTANCE_JUDGE": 1.0, "DIRICHLET_PLANE": {"CXYZ": [[0, 0, 1, 0, 0]]})"}},
       2,
       "The model has no unknowns, so its field would be zero: of its 430 edges, 430 lie on Bn = "
       "0 planes, 0 on the outer boundary (FAR_BOUNDARY_CONDITION 0) and 0 are tree edges. Check "
       "FAR_BOUNDARY_CONDITION, the planes and DISTANCE_JUDGE (1 m) of block "
       "\"13_Boundary_Conditions\": every node "
       "nearer to a plane than DISTANCE_JUDGE lies on it.\n"},
      {"NON_LINEAR 2 in a static run",
       "busbar-bh",
       {{R"("NON_LINEAR": 1)", R"("NON_LINEAR": 2)"}},
       1,
       "NON_LINEAR 2 (nonlinear surface impedances) is for AC runs only: a static or transient "
       "run with B-H curves takes NON_LINEAR 1.\n"},
      {"periodic planes through the electrode",
       "busbar",
       {{R"("13_Boundary_Conditions")",
         R"("14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [
             {"CYCLIC": 1, "DXYZ": [0.04, 0, 0]}]}, "13_Boundary_Conditions")"}},
       2,
       PERIODIC_THROUGH_ELECTRODE},
      {"anti-periodic planes through the electrode",
       "busbar",
       {{R"("13_Boundary_Conditions")",
         R"("14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": [
             {"CYCLIC": 1, "SYMMETRY": 1, "DXYZ": [0.04, 0, 0]}]}, "13_Boundary_Conditions")"}},
       2,
       PERIODIC_THROUGH_ELECTRODE},
      // The ends of the bar lie on the outer boundary, which grounds them
      // only while the potential is held there.
      {"conductor without a grounded node",
       "busbar",
       {{R"("FAR_BOUNDARY_CONDITION": 0)", R"("FAR_BOUNDARY_CONDITION": 1)"}},
       2,
       "PHICOIL SERIES_ID 1: no node of the conductor fed through the electrode (SMAT 7) is "
       "grounded, so its "
       "current cannot leave it. The current leaves through nodes on the outer boundary (with "
       "FAR_BOUNDARY_CONDITION 0) or on a Bn = 0 plane.\n"},
      // A linear analysis has no material with a B-H curve to magnetize.
      {"a magnetizing analysis without magnetization curves",
       "busbar",
       {{R"("CURRENT": 1})", R"("CURRENT": 1, "MAGNETIZATION": 4})"}},
       1,
       "MAGNETIZATION 4 of \"10_3_Post_Files\" (the magnetization of a magnetizing analysis) "
       "needs the magnetization curves of \"20_6_Magnetization_BH_Curve\" for the materials "
       "with a B-H curve of a nonlinear analysis (NON_LINEAR 1): give them, or choose another "
       "MAGNETIZATION.\n"},
      {"magnetization curves in a linear analysis",
       "busbar",
       {{R"("18_Time_Function": [])",
         R"("18_Time_Function": [], "20_6_Magnetization_BH_Curve": [{"BH_CURVE_ID": 1,
             "REF_BH_CURVE_ID": 1, "data": {"H": [0, 1], "RATE": [0, 1]}}])"}},
       1,
       "\"20_6_Magnetization_BH_Curve\" is read in nonlinear analyses with curve blocks only, "
       "for the materials with a B-H curve: set NON_LINEAR 1 in \"2_Analysis_Type\" and give "
       "the B-H curves, or remove the block.\n"},
      // Averages have no phase or step to put a field of one phase or step
      // into; the files would stay empty.
      {"field records of an averaged AC run",
       "ac-rod",
       {{R"("POST_DATA_FILE": "NONE", "AVERAGE": 1},)",
         R"("POST_DATA_FILE": "HDF5", "AVERAGE": 1},
          "10_3_Post_Files": {"MAGNETIC": 1, "CURRENT": 1, "HEAT": 1},)"}},
       1,
       "AVERAGE 1 of \"10_2_Output_Files\" writes averages only, so the records MAGNETIC, CURRENT "
       "of \"10_3_Post_Files\" would get no step.\nSet them to 0, or set AVERAGE 0 to have them "
       "written per phase (AC, the phases of \"8_2_Calculation_Frequency\") or per output step.\n"},
      {"field records of averages over stored steps",
       "transient-step",
       {{R"("POST_DATA_FILE": "NONE"})",
         R"("POST_DATA_FILE": "GMSH", "AVERAGE": -1}, "10_3_Post_Files": {"FORCE_NODAL": 1})"}},
       1,
       "AVERAGE -1 of \"10_2_Output_Files\" writes averages only, so the records FORCE_NODAL "
       "of \"10_3_Post_Files\" would get no step.\nSet them to 0, or set AVERAGE 0 to have them "
       "written per phase (AC, the phases of \"8_2_Calculation_Frequency\") or per output step.\n"},
      // A flux density has no average over a period: its points would not
      // be listed.
      {"B_INTEG of an averaged AC run",
       "ac-rod",
       {{R"("11_Print_Output": {"MAGNETIC_ENERGY": 1,)",
         R"("11_Print_Output": {"B_INTEG": {"POINTS": [[0, 0, 0.05]], "MAT_IDS": [1]}, "MAGNETIC_ENERGY": 1,)"}},
       1,
       "B_INTEG of \"11_Print_Output\" lists the flux density at its points per phase or output "
       "step, and AVERAGE 1 of \"10_2_Output_Files\" lists the averages over a period only, "
       "which hold no flux density, so the points would not be listed.\nSet AVERAGE 0 to have "
       "them listed per phase (AC, the phases of \"8_2_Calculation_Frequency\") or per output "
       "step, or remove B_INTEG.\n"},
      {"B_INTEG of averages over stored steps",
       "transient-step",
       {{R"("POST_DATA_FILE": "NONE"})", R"("POST_DATA_FILE": "NONE", "AVERAGE": -1})"},
        {R"("11_Print_Output": {"MAGNETIC_ENERGY": 1,)",
         R"("11_Print_Output": {"B_INTEG": {"POINTS": [[0, 0, 0.05]], "MAT_IDS": [1]}, "MAGNETIC_ENERGY": 1,)"}},
       1,
       "B_INTEG of \"11_Print_Output\" lists the flux density at its points per phase or output "
       "step, and AVERAGE -1 of \"10_2_Output_Files\" lists the averages over a period only, "
       "which hold no flux density, so the points would not be listed.\nSet AVERAGE 0 to have "
       "them listed per phase (AC, the phases of \"8_2_Calculation_Frequency\") or per output "
       "step, or remove B_INTEG.\n"},
      // Nor do the other listings of a phase or step.
      {"listings of a phase in an averaged AC run",
       "ac-rod",
       {{R"("11_Print_Output": {"MAGNETIC_ENERGY": 1,)",
         R"("11_Print_Output": {"A": 1, "FORCE_NODAL": {"TYPE": 1}, "MAGNETIC_ENERGY": 1,)"}},
       1,
       "AVERAGE 1 of \"10_2_Output_Files\" lists the averages over a period only (the Joule heat "
       "and the magnetic energy, and at AC the coil forces), so A, FORCE_NODAL of "
       "\"11_Print_Output\", listed per phase or output step, would not be listed.\nSet AVERAGE 0 "
       "to have them listed per phase (AC, the phases of \"8_2_Calculation_Frequency\") or per "
       "output step, or remove them.\n"},
      {"listings of a step in averages over stored steps",
       "transient-step",
       {{R"("POST_DATA_FILE": "NONE"})", R"("POST_DATA_FILE": "NONE", "AVERAGE": -1})"},
        {R"("11_Print_Output": {"MAGNETIC_ENERGY": 1,)",
         R"("11_Print_Output": {"V": 1, "FORCE_J_B": 1, "MAGNETIC_ENERGY": 1,)"}},
       1,
       "AVERAGE -1 of \"10_2_Output_Files\" lists the averages over a period only (the Joule heat "
       "and the magnetic energy, and at AC the coil forces), so V, FORCE_J_B of "
       "\"11_Print_Output\", listed per phase or output step, would not be listed.\nSet AVERAGE 0 "
       "to have them listed per phase (AC, the phases of \"8_2_Calculation_Frequency\") or per "
       "output step, or remove them.\n"},
      // Over stored steps only the indicator maxima of MAGNETIZATION 2 are kept.
      {"magnet records of averages over stored steps",
       "transient-step",
       {{R"("POST_DATA_FILE": "NONE"})",
         R"("POST_DATA_FILE": "GMSH", "AVERAGE": 1}, "10_3_Post_Files": {"MAGNETIZATION": 1})"}},
       1,
       "AVERAGE 1 of \"10_2_Output_Files\" writes averages only, so the records MAGNETIZATION "
       "(other than 2) of \"10_3_Post_Files\" would get no step.\nSet them to 0, or set AVERAGE "
       "0 to have them written per phase (AC, the phases of \"8_2_Calculation_Frequency\") or "
       "per output step.\n"},
      {"the plain heat table in HDF5 files",
       "ac-rod",
       {{R"("POST_DATA_FILE": "NONE", "AVERAGE": 1},)",
         R"("POST_DATA_FILE": "HDF5", "AVERAGE": 1}, "10_3_Post_Files": {"HEAT": 2},)"}},
       1,
       "HEAT 2 (the plain heat table) of \"10_3_Post_Files\" cannot be written to the result "
       "files of post format HDF5.\nSet HEAT 1.\n"},
      // The NASTRAN bulk data holds the mesh and the heat loads only.
      {"field records in NASTRAN bulk data",
       "busbar",
       {{R"("POST_DATA_FILE": "HDF5")", R"("POST_DATA_FILE": "NASTRAN")"}},
       1,
       "POST_DATA_FILE NASTRAN writes the mesh (MESH) and the heat loads (HEAT: QVOL and TEMP "
       "cards) only, so the records MAGNETIC, CURRENT of \"10_3_Post_Files\" would stay "
       "empty.\nSet them to 0, or choose another POST_DATA_FILE.\n"},
      {"a comma-separated table in JSON post files",
       "busbar",
       {{R"("POST_DATA_FILE": "HDF5")", R"("POST_DATA_FILE": "JSON")"},
        {R"("MAGNETIC": 1, "CURRENT": 1)", R"("MAGNETIC": 3, "CURRENT": 1)"}},
       1,
       "MAGNETIC 3 (the comma-separated flux density) of \"10_3_Post_Files\" cannot be written "
       "to the result files of post format JSON.\nChoose another MAGNETIC value.\n"},
      {"iron losses of a static step",
       "busbar",
       {{R"("MAGNETIC_ENERGY": 1,)", R"("MAGNETIC_ENERGY": 1, "IRON_LOSS": {"TYPE": 1},)"}},
       2,
       "The iron losses of stored steps, of IRON_LOSS types other than 1 and the iron_loss post "
       "records is not available in this build.\n"},
      // The air around the bar in a scalar-potential region: a loop round
      // the bar in the air would carry no H.
      {"a current circled by a scalar potential region",
       "busbar",
       {{R"("STATIC": 1},)", R"("STATIC": 1}, "3_Potential_Gauge_Conditions": {"POTENTIAL": 1},)"},
        {R"({"MAT_ID": 2, "MagneticProperty")", R"({"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty")"}},
       2,
       "POTENTIAL 1 of block \"3_Potential_Gauge_Conditions\" gives the elements of a nonzero "
       "POTENTIAL region (element 1) a magnetic scalar potential, which carries no circulation of "
       "H: the currents of the PHICOIL source SERIES_ID 1 would lose their field in it wherever a "
       "loop through it circles them.\nSet POTENTIAL to 0, or give every material POTENTIAL 0.\n"},
      // The scalar region's element matrix is that of air.
      {"iron in a scalar potential region",
       "busbar",
       {{R"("STATIC": 1},)", R"("STATIC": 1}, "3_Potential_Gauge_Conditions": {"POTENTIAL": 1},)"},
        {R"({"MAT_ID": 3, "MagneticProperty")", R"({"MAT_ID": 3, "POTENTIAL": 1, "MagneticProperty")"}},
       2,
       "POTENTIAL 1 of block \"3_Potential_Gauge_Conditions\" gives the elements of a nonzero "
       "POTENTIAL region a magnetic scalar potential in air, but element 41 (MAT_ID 3) has a "
       "permeability other than that of air (MU 1).\nGive that material POTENTIAL 0, or set "
       "POTENTIAL to 0.\n"},
  };
  return jobs;
}

// A value users commonly get wrong: the message names the key, what the value
// belongs to (block, material, surface material or source) and what is
// allowed, and the exit code tells an input error (1) from a model that
// does not fit its mesh (2).
const std::vector<RefusedJob>& refused_values() {
  // Most messages here end with the key to check and no newline, while those about the conductor,
  // the electrode and the DYNAMIC time function end with one; expect_refused accepts both. Two
  // rows differ by a single step: MAT_IDS [5] alone names a material the model lacks, whereas
  // MAT_IDS [1, 5] together with an added entry for MAT_ID 5 gets past that check and is refused
  // because no element has the material.
  static const std::vector<RefusedJob> jobs = {
      {"a unit after a number",
       "busbar",
       {{R"("CURRENT": 100)", R"("CURRENT": "100 A")"}},
       1,
       "ERROR: CURRENT is \"100 A\", which is neither a number nor an expression: write the "
       "value alone, in SI units (no unit and no name is taken).\n check key CURRENT of PHICOIL "
       "SERIES_ID 1 (17_Field_Source entry 1)"},
      {"a unit in a block's value",
       "busbar",
       {{R"("DISTANCE_JUDGE": 0.0001)", R"("DISTANCE_JUDGE": "0.1 mm")"}},
       1,
       "ERROR: DISTANCE_JUDGE in 13_Boundary_Conditions is \"0.1 mm\", which is neither a number "
       "nor an expression: write the value alone, in SI units (no unit and no name is taken).\n "
       "check key DISTANCE_JUDGE"},
      {"a boolean for an integer",
       "busbar",
       {{R"("STATIC": 1)", R"("STATIC": true)"}},
       1,
       "ERROR: STATIC in 2_Analysis_Type is a boolean, which is not of its type: the key takes an "
       "integer.\n check key STATIC"},
      {"a boolean for a code",
       "busbar",
       {{R"("INPUT_MESH_FILE": 2)", R"("INPUT_MESH_FILE": true)"}},
       1,
       "ERROR: INPUT_MESH_FILE in 10_1_Input_Files is a boolean, which is not of its type: the key "
       "takes an integer code or its name.\n check key INPUT_MESH_FILE"},
      {"an object for an array",
       "busbar",
       {{R"("MAT_IDS": [1])", R"("MAT_IDS": {"1": 1})"}},
       1,
       "ERROR: MAT_IDS in 17_Field_Source entry 1 / PHICOIL / data entry 1 is an object, which is "
       "not of its type: the key takes an array (or a single number).\n check key MAT_IDS"},
      {"a permeability below 1",
       "busbar",
       {{R"("MU": 1000)", R"("MU": 0.5)"}},
       1,
       "ERROR: MU = 0.5 is outside its allowed range: at least 1.\n check key MU of material "
       "MAT_ID 3"},
      {"a thin conductor without thickness",
       "busbar",
       {{R"("MU": 1000}}]},)", R"("MU": 1000}}], "16_2_2D_Element_Properties": [
          {"SMAT_ID": 9, "THIN_CONDUCTOR": {"THICKNESS": 0, "SIGMA": 1e6}}]},)"}},
       1,
       "ERROR: THICKNESS = 0 is outside its allowed range: above 0.\n check key THICKNESS of "
       "surface material SMAT_ID 9"},
      {"a gap element of negative thickness",
       "busbar",
       {{R"("MU": 1000}}]},)", R"("MU": 1000}}], "16_2_2D_Element_Properties": [
          {"SMAT_ID": 9, "GAP_ELEMENT": {"THICKNESS": -0.001}}]},)"}},
       1,
       "ERROR: THICKNESS = -0.001 is outside its allowed range: 0 or more.\n check key THICKNESS "
       "of surface material SMAT_ID 9"},
      {"a negative conductivity of a source",
       "busbar",
       {{R"("SIGMA": 5.8e7)", R"("SIGMA": -1)"}},
       1,
       "ERROR: SIGMA = -1 is outside its allowed range: 0 or more.\n check key SIGMA of PHICOIL "
       "SERIES_ID 1 (17_Field_Source entry 1)"},
      {"a conductor material the model lacks",
       "busbar",
       {{R"("MAT_IDS": [1])", R"("MAT_IDS": [5])"}},
       2,
       "PHICOIL SERIES_ID 1: MAT_IDS names MAT_ID 5, which the model lacks (its materials: MAT_ID "
       "1, 2, 3). Give the MAT_ID of the conductor's volume group.\n"},
      {"a conductor material without elements",
       "busbar",
       {{R"("MAT_IDS": [1])", R"("MAT_IDS": [1, 5])"},
        {R"({"MAT_ID": 3, "MagneticProperty": {"MU": 1000}})",
         R"({"MAT_ID": 3, "MagneticProperty": {"MU": 1000}}, {"MAT_ID": 5})"}},
       2,
       "PHICOIL SERIES_ID 1: MAT_IDS names MAT_ID 5, which no element of the mesh has. Give the "
       "MAT_ID of the conductor's volume group.\n"},
      {"a DYNAMIC time function without a motion",
       "busbar",
       {{R"("18_Time_Function": [])",
         R"("18_Time_Function": [{"TIME_ID": 4, "OPTION": 3, "DYNAMIC": {"INITIAL_POSITION": 0,
           "LOWER_LIMIT": -999, "UPPER_LIMIT": 999, "MASS": 1,
           "FORCE_INTEGRATION_REGION": {"MOTION_TYPE": 1}}}])"}},
       1,
       "ERROR: time function TIME_ID 4 is DYNAMIC (OPTION 3): its position follows the equation "
       "of motion of a part moved by block \"19_Motion\", and this job has no motion. Give the "
       "motion or use another OPTION.\n"},
      {"an electrode the mesh lacks",
       "busbar",
       {{R"("SMAT_ID": 7)", R"("SMAT_ID": 8)"}},
       2,
       "PHICOIL SERIES_ID 1: the electrode SMAT_ID 8 is on no surface element of the mesh. Give "
       "the SMAT_ID of the surface group that holds the electrode faces.\n"},
  };
  return jobs;
}

// Runs a job in the fixture's folder and judges it by its exit code and the files left there:
// console_err and stderr for the message, check for the same message among other text, and output
// for signs that a time step was begun.
class RefusedInputJobTest : public JobFolderTest {
 protected:
  // Puts a job text, edited or not, beside the untouched mesh of its example. Tests that change
  // the mesh write the two files themselves instead.
  void write_job(const std::string& example, const std::string& job) {
    write_text_file(path("job.json"), job);
    // The mesh has to be rewritten along with the job, since successive rows of a table may come
    // from different examples and run in the same fixture.
    write_text_file(path("pre_geom"), example_file(example, "pre_geom"));
  }

  // Edits the example, runs it and compares what it reports with the row. It returns void because
  // the ASSERT inside needs that; a failed ASSERT leaves this function alone, so the calling loop
  // still goes on to the next row.
  void expect_refused(const RefusedJob& row) {
    // The label lasts until this call returns, so it covers the checks of this row and no other.
    SCOPED_TRACE(row.name);
    std::string job = example_file(row.example, "job.json");
    // Later edits see the text made by earlier ones, so a row's second pattern must still be
    // present after its first replacement.
    for (const auto& edit : row.edits) job = replaced(job, edit.first, edit.second);
    // Guards against a pattern that no longer matches the example. Without it an empty job.json
    // would be run and refused for a reason that has nothing to do with the row.
    ASSERT_FALSE(job.empty());
    write_job(row.example, job);
    // A wrong exit code does not end the check: the files are still compared, which shows what the
    // program reported instead.
    EXPECT_EQ(run_batch_job(folder()), row.code);
    const std::string kind = row.code == 1 ? "Invalid argument error: " : "Logic error: ";
    // The message ends with exactly one newline here, whichever way the row wrote it: "check key
    // STATIC" gains one, "Set HEAT 1.\n" stays as it is.
    const std::string line = row.message.back() == '\n' ? row.message : row.message + "\n";
    // The newline is added even when the message already ends with one, so "Set HEAT 1.\n" must
    // leave an empty line behind it. Comparing the whole file also shows that nothing else, such
    // as a second error, was printed.
    EXPECT_EQ(read_text_file(path("console_err")), kind + row.message + "\n");
    // This file holds the message twice: first plain, then with the prefix as on the console.
    // Whole-file equality also requires that a run starts the file afresh, because an earlier
    // row's text left in it would fail the comparison.
    EXPECT_EQ(read_text_file(path("stderr")), line + kind + row.message + "\n");
    // The check file may hold other text around the message, so it is searched rather than
    // compared.
    EXPECT_NE(read_text_file(path("check")).find(row.message), std::string::npos);
    // Each is refused before the first step is solved.
    EXPECT_EQ(read_text_file(path("output")).find("----- Time step"), std::string::npos);
  }
};

// Covers the table of refused models and setting combinations; a new case needs a row there and no
// new test.
TEST_F(RefusedInputJobTest, EachEndsThroughTheFailureProtocolNamingWhatToFix) {
  for (const RefusedJob& row : refused_jobs()) expect_refused(row);
}

// The same checks as for the first table, applied to single wrong values, so both kinds of refusal
// are held to one layout of message, prefix and files.
TEST_F(RefusedInputJobTest, ARefusedValueNamesItsKeyOwnerAndWhatIsAllowed) {
  for (const RefusedJob& row : refused_values()) expect_refused(row);
}

// An element code that no element type has would drop the element and leave
// a hole in the model: the mesh line is reported instead.
TEST_F(RefusedInputJobTest, NativeMeshElementOfUnknownCodeNamesItsLine) {
  // The fault is in the mesh and the job stays as bundled, so expect_refused, which edits
  // job.json, does not fit; the files are written here directly.
  const std::string mesh = example_file("busbar", "pre_geom");
  // The leading newline ties the pattern to the start of a line. Without it the text would also
  // match the tail of a longer element number, as in "41 308 2 ".
  const std::string first = "\n1 308 2 ";
  const size_t at = mesh.find(first);
  // This has to stop the test: with no match, at would be the largest size_t and the loop below
  // would read far past the end of the mesh.
  ASSERT_NE(at, std::string::npos);
  int32_t line = 2;  // the element's line: one after the newline before it
  for (size_t i = 0; i < at; ++i) line += mesh[i] == '\n';
  write_text_file(path("job.json"), example_file("busbar", "job.json"));
  // The replacement finds the same first match as the search above, so the changed line is the one
  // that was counted. It swaps the element code and keeps the line count.
  write_text_file(path("pre_geom"), replaced(mesh, first, "\n1 307 2 "));
  EXPECT_EQ(run_batch_job(folder()), 1);
  // The reader's card number must equal the plain line number in the file, header lines included.
  // The two newlines at the end are the message's own and the one added after it, as in
  // expect_refused.
  EXPECT_EQ(read_text_file(path("console_err")), "Invalid argument error: Error in card No." +
                                                     std::to_string(line) +
                                                     " in file pre_geom\n Job stops.\n\n");
}

// An element whose nodes run the wrong way round has a negative volume: the
// job names it, its nodes and what to do, writes the mesh to the post files
// and stops before any matrix file.
TEST_F(RefusedInputJobTest, MirroredElementIsNamedWithItsNodesAndTheFix) {
  // As in the previous test the job is left as bundled and the mesh alone is changed.
  const std::string mesh = example_file("busbar", "pre_geom");
  write_text_file(path("job.json"), example_file("busbar", "job.json"));
  // A code 308 element lists the four nodes of one face and then the four opposite them.
  // Exchanging 1 2 7 6 with 36 37 42 41 keeps the same eight corners but turns the element inside
  // out, so its volume changes sign while the rest of the mesh is unaffected.
  write_text_file(path("pre_geom"),
                  replaced(mesh, "\n1 308 2 1 2 7 6 36 37 42 41\n", "\n1 308 2 36 37 42 41 1 2 7 6\n"));
  // The mesh can be read, unlike the one with the unknown code, but describes an impossible model,
  // hence 2 and not 1.
  EXPECT_EQ(run_batch_job(folder()), 2);
  const std::string err = read_text_file(path("stderr"));
  // The report is searched in two pieces because the computed volume stands between them, and its
  // printed digits are left open.
  EXPECT_NE(err.find("**** Volume of the element No. 1:"), std::string::npos) << err;
  // The nodes must appear in the order given in the mesh file, 36 first, so that a user can find
  // the line. Three spaces precede each number whatever its length; they are not padded to a
  // column width.
  EXPECT_NE(err.find("is negative in Material ID = 2. ****\n Node IDs =   36   37   42   41   1   2   7   6\n"),
            std::string::npos)
      << err;
  // The advice on how to mend the mesh is looked for on the console, apart from the element's own
  // details in stderr.
  EXPECT_NE(read_text_file(path("console_err")).find("A negative volume means an element's nodes are "
                                                     "given in mirrored order"),
            std::string::npos)
      << read_text_file(path("console_err"));
  // The job has to stop before a step is begun, even though it goes on long enough to write the
  // mesh.
  EXPECT_EQ(read_text_file(path("output")).find("----- Time step"), std::string::npos);
  // The mesh is in the post files for a look at the element.
  EXPECT_FALSE(read_text_file(path("post_geom.xmf")).empty());
}

// NODE_ORDER 2 on a first-order mesh runs with first-order elements (the
// conversion serves the elements with nodal potentials only): the job gives
// the first-order result, exit code 0 and an empty "stderr", and says so.
TEST_F(RefusedInputJobTest, FirstOrderMeshUnderNodeOrderTwoRunsAndSaysSo) {
  // Kept unedited as the source of the reference run and of both variants, so that the added block
  // is the one difference between them.
  const std::string plain = example_file("busbar", "job.json");
  write_job("busbar", plain);
  ASSERT_EQ(run_batch_job(folder()), 0);
  // Reference values from the unedited job, taken now because the later runs write to the same
  // output file.
  const std::vector<double> first_order = total_energies(read_text_file(path("output")));
  // The static job must give exactly one energy. This also keeps the comparison at the end from
  // passing on two empty lists.
  ASSERT_EQ(first_order.size(), 1u);
  // The orders are strings because they are pasted into the JSON text and into the expected
  // notice.
  for (const char* edge_order : {"1", "2"}) {
    SCOPED_TRACE(edge_order);
    // The new block goes in front of "2_Analysis_Type", and the key is repeated at the end of the
    // new text because replaced drops what it matched. The order of the blocks does not matter in
    // a JSON object.
    write_job("busbar", replaced(plain, R"("2_Analysis_Type")",
                                 std::string(R"("4_Shape_Function_Order_Added_Features": {)") +
                                     R"("NODE_ORDER": 2, "EDGE_ORDER": )" + edge_order +
                                     R"(}, "2_Analysis_Type")"));
    EXPECT_EQ(run_batch_job(folder()), 0);
    // The expected text stops at the opening bracket, so whatever the program adds inside it is
    // not fixed by this test.
    const std::string notice = " *** warning *** NODE_ORDER 2 with EDGE_ORDER " +
                               std::string(edge_order) +
                               ": every volume element stays of first order, so the job runs "
                               "with first-order elements (";
    // rfind with position 0 can match at the very start alone, so this requires the console text
    // to begin with the notice; other text may follow it.
    EXPECT_EQ(read_text_file(path("console_err")).rfind(notice, 0), 0u)
        << read_text_file(path("console_err"));
    EXPECT_NE(read_text_file(path("check")).find(notice), std::string::npos);
    // The notice is a warning on the console and in check. stderr is where refused jobs leave
    // their message, so it has to stay empty for a job that succeeds.
    EXPECT_EQ(read_text_file(path("stderr")), "");
    // Compared without a tolerance: if the elements really stay of first order, the run repeats
    // the reference calculation and must give the same number for either edge order.
    EXPECT_EQ(total_energies(read_text_file(path("output"))), first_order);
  }
}

}  // namespace
