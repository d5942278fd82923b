// The JSON result documents against their key trees: "output.json" and
// "mesh_info.json", the time-step block, the number form and the failure
// of a document that cannot be written.
#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>

#include "controller/run_settings.h"
#include "io/analysis_type.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "post/mesh_info_json.h"
#include "post/output_json.h"
#include "post/result_json.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "support/job_fixture.h"

namespace {

// Feeds the JSON result collectors by hand, writes the documents into the job folder, parses them
// back and compares keys, values and number text. For "output.json" the order is: set the global
// run flags, call json_set_post_data_list, record each step's time and then its rows, and call
// write_output_json. "mesh_info.json" has its own start, label, count and summary calls. The
// collectors and flags are process-wide state, so the fixture resets them after each test to keep
// one test's rows out of the next.
class ResultJsonTest : public JobFolderTest {
 protected:
  // Puts the shared collectors and run flags back to their defaults before the base fixture
  // finishes. mag_flux_loops and work_directory are not reset here; a test that changes them has
  // to restore them itself.
  void TearDown() override {
    clear_result_json();
    free_mesh_info_json();
    analysis_type = _ANALYSIS_TYPE{};
    print_output = decltype(print_output){};
    post_average = 0;
    circuit_present = 0;
    free_field_sources();
    JobFolderTest::TearDown();
  }
  // A parse error is a non-fatal failure: the test goes on with whatever root holds, and the
  // parser's message is in the log.
  Json::Value read(const std::string& name) {
    Json::Value root;
    std::string errors;
    const std::string text = read_text_file(path(name));
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
    return root;
  }
};

// Two steps of heat (a material and the total) and of magnetic energy.
TEST_F(ResultJsonTest, OutputDocumentHoldsOneValuePerStepInItsKeyTree) {
  // The selections must be in place before json_set_post_data_list, which builds the list of data
  // kinds from them.
  analysis_type.analysis_transient = 1;
  analysis_type.analysis_non_linear = 1;
  print_output.heat = 1;
  print_output.magnetic_energy = 1;
  json_set_post_data_list();
  for (int32_t step = 1; step <= 2; ++step) {
    json_add_step_time(step, 2.5e-7 * step);
    // The first argument is the row, the second the property number. Row 0 is property 3 and row
    // 1, with property 0, is the total; in step 2 each gets 0.5 * 2 = 1.0.
    json_add_heat(0, 3, 0.5 * step);
    json_add_heat(1, 0, 0.5 * step);
    json_add_magnetic_energy(0, 3, {-12.5});
    json_add_magnetic_energy(1, 0, {-12.5});
  }
  write_output_json();
  const Json::Value root = read("output.json");
  EXPECT_EQ(root["analysisCondition"]["analysisType"].asString(), "TRANSIENT");
  EXPECT_EQ(root["analysisCondition"]["nonlinear"].asString(), "NONLINEAR");
  EXPECT_EQ(root["analysisCondition"]["motionType"].asString(), "NONE");
  EXPECT_EQ(root["metaData"]["VelquorantVersion"].asString(), "2025.11.2");
  // The date changes from run to run, so only its length is checked.
  EXPECT_EQ(root["metaData"]["creationDate"].asString().size(), 24u);
  EXPECT_EQ(root["postDataList"]["numData"].asUInt(), 2u);
  // The list has an order of its own: energy stands first although heat was selected and recorded
  // first.
  EXPECT_EQ(root["postDataList"]["dataList"][0].asString(), "MAGNETIC_ENERGY");
  EXPECT_EQ(root["postDataList"]["dataList"][1].asString(), "HEAT");
  const Json::Value& steps = root["timeStep"];
  EXPECT_EQ(steps["numSteps"].asUInt(), 2u);
  EXPECT_EQ(steps["stepNo"][1].asInt(), 2);
  // Exact comparison works because 17 significant digits bring a double back unchanged.
  EXPECT_EQ(steps["time"][0].asDouble(), 2.5e-7);
  EXPECT_EQ(steps["timeUnit"].asString(), "second");
  const Json::Value& heat = root["postData"]["heat"];
  EXPECT_EQ(heat["heatUnit"].asString(), "W");
  EXPECT_EQ(heat["heatData"][0]["propertyNum"].asInt(), 3);
  // Heat writes the total row's property as the text "total", while the energy block below keeps
  // the number 0.
  EXPECT_EQ(heat["heatData"][1]["propertyNum"].asString(), "total");
  EXPECT_EQ(heat["heatData"][1]["heat"][1].asDouble(), 1.0);
  EXPECT_FALSE(heat.isMember("sourceHeatData"));
  const Json::Value& energy = root["postData"]["magneticEnergy"]["magneticEnergyData"];
  EXPECT_EQ(energy[1]["propertyNum"].asInt(), 0);
  EXPECT_EQ(energy[0]["energy"].size(), 2u);
  // Each energy row was given a single value, and the coenergy key is then absent, not empty.
  EXPECT_FALSE(energy[0].isMember("coenergy"));
  // Reals in exponent form with 17 digits; integers stay integers.
  const std::string text = read_text_file(path("output.json"));
  EXPECT_NE(text.find("-1.25000000000000000e+01"), std::string::npos) << text;
  EXPECT_NE(text.find("\"numSteps\" : 2"), std::string::npos);
  EXPECT_NE(text.find("\n\t\"analysisCondition\" : \n\t{"), std::string::npos) << text.substr(0, 200);
}

// Flux loops (set up with two loops) and current fluxes (created by their
// first row) over two steps.
// A circuit-driven SUFCUR has no flux of its own; a source without a
// circuit state keeps its row with empty lists.
TEST_F(ResultJsonTest, CircuitBlockListsEverySourceRowPerStep) {
  _SOURCE_STATE states[2] = {};
  const int32_t kinds[3] = {SOURCE_SUFCUR, SOURCE_ELMCUR, SOURCE_MPOTSUF};
  for (int32_t i = 0; i < 3; ++i) {
    _FIELD_SOURCE* s = add_field_source();
    s->series_id = static_cast<uint32_t>(10 + i);
    s->kind = kinds[i];
    // The third source stays without a state, which gives the row with empty lists checked below.
    if (i < 2) s->state = &states[i];
  }
  circuit_present = 1;
  json_set_post_data_list();
  for (int32_t step = 1; step <= 2; ++step) {
    json_add_step_time(step, 0.1 * step);
    // As the checks show, the second to fourth members are flux, voltage and current. For source 0
    // in step 2 the current is 2.0 * 2 + 0 = 4.0; for source 1 the flux in step 1 is 0.5 and the
    // voltage in step 2 is -2.0.
    for (int32_t i = 0; i < 2; ++i) states[i] = {nullptr, 0.5 * step, -1.0 * step, 2.0 * step + i, 0.0};
    for (int32_t i = 0; i < 3; ++i) json_add_source_circuit_value(i, field_source_at(i));
  }
  // The states array ends with this test, but the sources live until TearDown frees them, so they
  // must not keep pointers into it.
  for (int32_t i = 0; i < 2; ++i) field_source_at(i)->state = nullptr;
  write_output_json();
  const Json::Value root = read("output.json");
  EXPECT_EQ(root["postDataList"]["dataList"][0].asString(), "CIRCUIT");
  const Json::Value& data = root["postData"]["circuit"]["sourceData"];
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0]["serialNum"].asInt(), 10);
  EXPECT_FALSE(data[0].isMember("flux"));
  EXPECT_EQ(data[0]["current"][1].asDouble(), 4.0);
  EXPECT_EQ(data[1]["flux"][0].asDouble(), 0.5);
  EXPECT_EQ(data[1]["voltage"][1].asDouble(), -2.0);
  EXPECT_EQ(data[2]["current"].size(), 0u);
  EXPECT_EQ(root["postData"]["circuit"]["circuitUnit"][2].asString(), "Wb");
  circuit_present = 0;
  // Row 3 lies past the three rows recorded above and the circuit flag is now off; the call must
  // throw.
  EXPECT_THROW(json_add_source_circuit_value(3, field_source_at(0)), std::logic_error);
}

TEST_F(ResultJsonTest, FluxBlocksListEveryLoopAndSurface) {
  mag_flux_loops.present = 1;
  // The loop count has to be known before the list is built, since it fixes the number of loop
  // rows.
  mag_flux_loops.loop_count = 2;
  json_set_post_data_list();
  for (int32_t step = 1; step <= 2; ++step) {
    json_add_step_time(step, step);
    json_add_flux_loop(0, 0, 1, 1e-3 * step, 0.0);
    json_add_flux_loop(0, 1, 2, 2e-3 * step, 0.0);
    json_add_current_flux(0, 7, 10.0);
  }
  // With two loops the valid rows are 0 and 1. The refused row 2 must also leave the recorded rows
  // intact, as the checks after it show.
  EXPECT_THROW(json_add_flux_loop(0, 2, 3, 0.0, 0.0), std::logic_error);
  write_output_json();
  // TearDown does not touch mag_flux_loops; without this a later test would still see two loops.
  mag_flux_loops.present = 0;
  mag_flux_loops.loop_count = 0;
  const Json::Value data = read("output.json")["postData"];
  EXPECT_EQ(data["magFlux"]["fluxUnit"].size(), 1u);
  EXPECT_EQ(data["magFlux"]["fluxUnit"][0].asString(), "Wb");
  EXPECT_EQ(data["magFlux"]["numLoops"].asInt(), 2);
  EXPECT_EQ(data["magFlux"]["fluxData"][1]["loopNum"].asInt(), 2);
  EXPECT_EQ(data["magFlux"]["fluxData"][1]["flux"][1].asDouble(), 4e-3);
  EXPECT_FALSE(data["magFlux"]["fluxData"][0].isMember("absB"));
  EXPECT_EQ(data["curFlux"]["currentData"][0]["surfaceNum"].asInt(), 7);
  EXPECT_EQ(data["curFlux"]["currentData"][0]["current"].size(), 2u);
  EXPECT_EQ(data["curFlux"]["currentUnit"][0].asString(), "A");
}

TEST_F(ResultJsonTest, RunWithoutSelectionsHasNoPostData) {
  json_set_post_data_list();
  write_output_json();
  const Json::Value root = read("output.json");
  EXPECT_EQ(root["postDataList"]["numData"].asUInt(), 0u);
  // isNull holds for a null value and for an absent key alike, so these checks do not tell the two
  // apart.
  EXPECT_TRUE(root["postDataList"]["dataList"].isNull());
  EXPECT_TRUE(root["postData"].isNull());
  EXPECT_TRUE(root["timeStep"]["stepNo"].isNull());
  EXPECT_EQ(root["timeStep"]["numSteps"].asUInt(), 0u);
}

TEST_F(ResultJsonTest, AveragedAcStepsKeepTheLastFrequency) {
  analysis_type.analysis_ac = 1;
  post_average = 1;
  JsonOutputData data;
  json_set_post_data_list();
  // In an AC run the second argument is the frequency. With averaging on, the second call replaces
  // the first instead of adding a step, hence 60.0 and one step below.
  json_add_step_time(1, 50.0);
  json_add_step_time(2, 60.0);
  write_output_json();
  const Json::Value steps = read("output.json")["timeStep"];
  // JsonCpp returns member names sorted, so this comparison also proves that no step or time lists
  // were written.
  EXPECT_EQ(steps.getMemberNames(), (std::vector<std::string>{"frequency", "frequencyUnit", "numSteps", "timeAverage"}));
  EXPECT_EQ(steps["frequency"].asDouble(), 60.0);
  EXPECT_EQ(steps["numSteps"].asInt(), 1);
}

TEST_F(ResultJsonTest, MotionFlagsNameTheMotionType) {
  // Two flags give two names joined by " & ". With all three set the coil name drops out and only
  // sliding and deformation remain.
  const struct {
    int32_t coil, sliding, deform;
    const char* type;
  } cases[] = {{1, 0, 0, "COIL_MOTION"}, {0, 1, 0, "SLIDE_MOTION"}, {0, 0, 1, "DEFORM_MOTION"},
               {1, 0, 1, "COIL_MOTION & DEFORM_MOTION"}, {1, 1, 0, "COIL_MOTION & SLIDE_MOTION"},
               {1, 1, 1, "SLIDE_MOTION & DEFORM_MOTION"}};
  for (const auto& c : cases) {
    analysis_type.motion_coil = c.coil;
    analysis_type.motion_sliding = c.sliding;
    analysis_type.motion_deform = c.deform;
    // A fresh value per case keeps the previous motion type from passing for this one.
    Json::Value condition;
    json_set_analysis_condition(&condition);
    EXPECT_EQ(condition["motionType"].asString(), c.type);
  }
}

TEST_F(ResultJsonTest, MeshInfoHasOneEntryPerLabelledModel) {
  json_start_mesh_info();
  json_add_mesh_label("Stator Mesh");
  json_set_mesh_count("mesh", "no_nodes", 12);
  json_set_mesh_count("volumeElements", "TETRA_N4E6", 5);
  // A count for an unknown group must be tolerated; an exception here would fail the test.
  json_set_mesh_count("unknown", "no_nodes", 1);
  json_add_mesh_summary();
  // White space is removed from labels to form the key, inside as well as at the ends: this one
  // becomes "RotorMesh".
  json_add_mesh_label(" Rotor\tMesh ");
  json_set_mesh_count("mesh", "no_nodes", 7);
  json_add_mesh_summary();
  write_mesh_info_json();
  const Json::Value info = read("mesh_info.json")["meshInfo"];
  EXPECT_EQ(info["no_meshes"].asUInt(), 2u);
  EXPECT_EQ(info["StatorMesh"]["meshSummary"]["no_nodes"].asInt(), 12);
  EXPECT_EQ(info["StatorMesh"]["volumeElementSummary"]["TETRA_N4E6"].asInt(), 5);
  EXPECT_EQ(info["RotorMesh"]["meshSummary"]["no_nodes"].asInt(), 7);
  // The first model's volume counts must not carry over to the second, which set none.
  EXPECT_TRUE(info["RotorMesh"]["volumeElementSummary"].isNull());
  EXPECT_FALSE(read("mesh_info.json").isMember("timeStep"));
}

TEST_F(ResultJsonTest, UnwritableDocumentIsReported) {
  const std::string missing = path("no_such_folder/");
  const char* kept = work_directory;
  // work_directory is a bare pointer into the string missing, so the string must outlive its use
  // and the pointer must be put back before the fixture needs the real folder.
  work_directory = missing.c_str();
  EXPECT_THROW(write_output_json(), std::runtime_error);
  work_directory = kept;
  EXPECT_NE(stderr_text().find("\"output.json\" cannot be opened"), std::string::npos) << stderr_text();
}

}  // namespace
