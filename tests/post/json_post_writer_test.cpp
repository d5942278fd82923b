// The JSON post writer set: mesh documents and JSON post files, parsed
// back with jsoncpp (every file must be JSON that a reader takes).
#include <gtest/gtest.h>
#include <json/json.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "fem/element_types.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "post/json_post_writer.h"
#include "post/post_writers.h"
#include "support/job_fixture.h"

namespace {

Json::Value parse(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  Json::Value root;
  std::string errors;
  std::istringstream in(text);
  if (!Json::parseFromStream(builder, in, &root, &errors))
    ADD_FAILURE() << "not JSON: " << errors << "\n" << text.substr(0, 4000);
  return root;
}

class JsonPostWriterTest : public JobFolderTest {
 protected:
  void SetUp() override {
    JobFolderTest::SetUp();
    set_v_element_types(2, 1, 0);
    post_data_format = MESH_FORMAT_JSON;
    install_post_writers();
  }
  void TearDown() override {
    free_json_post_writer();
    free_post_writers();
    free_v_element_types();
    post_data_format = 0;
    post_wide = 0;
    post_file_magnetic = 0;
    JobFolderTest::TearDown();
  }
  Json::Value document(const char* name) { return parse(read_text_file(path(name))); }
};

const _V_ELEMENT_TYPE* volume(int32_t index) { return v_element_types[index]; }

// A hexahedron, a quadrilateral face, a 20-node hexahedron, a 13-node
// pyramid and a bar: "elements" in the order of the type table, the
// numbers in call order, the 20-node one in corner-first order.
TEST_F(JsonPostWriterTest, MeshDocumentFilesElementsByTypeInTableOrder) {
  json_open_mesh_file("post_geom");
  post_writers.write_header(nullptr, 1);
  for (int32_t n = 1; n <= 20; ++n) post_writers.write_node(nullptr, n, {0.5 * n, 0.0, -1.0});
  post_writers.begin_elements(nullptr);
  int32_t ids[20];
  for (int32_t k = 0; k < 20; ++k) ids[k] = k + 1;
  post_writers.write_solid_element(nullptr, 7, find_volume_type_by_code(308), ids, 3, 1.0);
  post_writers.write_surface_element(nullptr, 8, find_surface_type(QUAD_N4E4), ids, 11);
  post_writers.write_solid_element(nullptr, 9, find_volume_type_by_code(320), ids, 3, 1.0);
  ASSERT_NE(find_volume_type_by_code(313), nullptr);
  post_writers.write_solid_element(nullptr, 10, find_volume_type_by_code(313), ids, 4, 1.0);
  post_writers.write_line_element(nullptr, 11, ids + 4, 5);
  write_mesh_json();
  const Json::Value d = document("post_geom.json");
  const Json::Value& e = d["elementData"];
  EXPECT_EQ(e["elemNum"].toStyledString(), parse("[7, 8, 9, 10, 11]").toStyledString());
  EXPECT_EQ(e["propertyNum"].toStyledString(), parse("[3, 11, 3, 4, 5]").toStyledString());
  ASSERT_EQ(e["elements"].size(), 4u);  // the 13-node pyramid has no list
  EXPECT_EQ(e["elements"][0]["102"].toStyledString(), parse("[[5, 6]]").toStyledString());
  EXPECT_EQ(e["elements"][1]["204"].toStyledString(), parse("[[1, 2, 3, 4]]").toStyledString());
  EXPECT_EQ(e["elements"][2]["308"].toStyledString(), parse("[[1, 2, 3, 4, 5, 6, 7, 8]]").toStyledString());
  EXPECT_EQ(e["elements"][3]["320"].toStyledString(),
            parse("[[1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 10, 13, 17, 18, 19, 20, 12, 15, 11, 14]]").toStyledString());
  ASSERT_EQ(e["elementType"].size(), 12u);
  EXPECT_EQ(e["elementType"][3].asString(), "204:4 Node Quadangle");
  EXPECT_EQ(d["metaData"]["comments"].asString(), "This file is converted from the Velquorant post data.");
  EXPECT_EQ(d["nodeData"]["comment"].asString(), "coordinates [x,y,z]");
  ASSERT_EQ(d["nodeData"]["coordNum"].size(), 20u);
  // Coordinates keep every digit.
  EXPECT_EQ(d["nodeData"]["coordinates"][2][0].asDouble(), 1.5);
  EXPECT_EQ(d["nodeData"]["coordinates"][2][2].asDouble(), -1.0);
}

// Each document holds its own mesh: the boundary faces after the post
// geometry do not repeat its nodes; a pass without nodes or elements
// writes nulls; another format writes no document.
TEST_F(JsonPostWriterTest, EachDocumentHoldsOnlyItsOwnMesh) {
  int32_t ids[4] = {1, 2, 3, 4};
  json_open_mesh_file("post_geom");
  for (int32_t n = 1; n <= 4; ++n) post_writers.write_node(nullptr, n, {1.0 * n, 0.0, 0.0});
  post_writers.begin_elements(nullptr);
  post_writers.write_solid_element(nullptr, 1, volume(TETRA_N4E6), ids, 1, 1.0);
  write_mesh_json();
  json_open_mesh_file("boundary_surface");
  for (int32_t n = 1; n <= 3; ++n) post_writers.write_node(nullptr, n, {1.0 * n, 0.0, 0.0});
  post_writers.begin_elements(nullptr);
  post_writers.write_surface_element(nullptr, 1, find_surface_type(TRIANGLE_N3E3), ids, 3);
  write_mesh_json();
  const Json::Value b = document("boundary_surface.json");
  EXPECT_EQ(b["nodeData"]["coordNum"].size(), 3u);
  EXPECT_EQ(b["elementData"]["elemNum"].size(), 1u);
  ASSERT_EQ(b["elementData"]["elements"].size(), 1u);
  EXPECT_TRUE(b["elementData"]["elements"][0].isMember("203"));
  json_open_mesh_file("empty");
  write_mesh_json();
  const Json::Value e = document("empty.json");
  EXPECT_TRUE(e["nodeData"]["coordNum"].isNull());
  EXPECT_TRUE(e["nodeData"]["coordinates"].isNull());
  EXPECT_TRUE(e["elementData"]["elemNum"].isNull());
  EXPECT_FALSE(e["elementData"].isMember("elements"));
  EXPECT_TRUE(e["metaData"].isNull());  // no header in this run
  post_data_format = MESH_FORMAT_GMSH;
  json_open_mesh_file("other");
  write_mesh_json();
  EXPECT_EQ(read_text_file(path("other.json")), "");
}

struct FILE_RECORD {
  _BLOCKED_FILE* file;
  explicit FILE_RECORD(const char* name) : file(new_file(name, 0)) {}
  ~FILE_RECORD() { delete_file(file); }
};

void send_rows(_BLOCKED_FILE* f, const char* record, int32_t step, double time, int32_t element_width,
               int32_t node_width) {
  post_writers.alloc_step_buffers(element_width > 0 ? 2 : 0, element_width, node_width > 0 ? 2 : 0, node_width);
  post_writers.begin_step(f, step, 3, time);
  for (int32_t id = 1; id <= (element_width > 0 ? 2 : 0); ++id) {
    const double v[5] = {3.0 * id, 4.0 * id, 0.0, 5.0 * id + 0.5, -1.0 * id};
    post_writers.write_values_with_property(nullptr, id, element_width, v, 304);
  }
  for (int32_t id = 11; id <= (node_width > 0 ? 12 : 0); ++id) {
    const double v[5] = {1.0, 2.0, 2.0, 3.5, 7.0 * id};
    post_writers.write_values(nullptr, id, node_width, v);
  }
  post_writers.write_step(f, step, record, 0, 2, time);
}

// Three steps of B, a displacement step of nodes only and a record without
// rows: one step object each, in order, the vectors, magnitudes and fifth
// values as sent; the separators and the tail exactly once.
TEST_F(JsonPostWriterTest, PostFileHoldsOneStepObjectPerRecord) {
  post_file_magnetic = 11;
  FILE_RECORD magnetic("magnetic");
  post_writers.write_header(nullptr, 1);
  json_post_open("magnetic");
  send_rows(magnetic.file, "BMAG", 1, 0.001, 5, 5);
  send_rows(magnetic.file, "BMAG", 2, 0.002, 3, 0);
  send_rows(magnetic.file, "DISP", 3, 0.003, 0, 3);
  send_rows(magnetic.file, "BMAG", 4, 0.004, 0, 0);
  json_post_close();
  json_post_close();
  const std::string text = read_text_file(path("magnetic.json"));
  EXPECT_EQ(text.substr(text.size() - 8), "\n\t}\n]\n}\n") << text;
  EXPECT_NE(text.find("\"postData\" : \n[\n\t{\n\t\t\"stepNum\" : 1,\n\t\t\"time\" : 1.000000e-03,\n"), std::string::npos);
  EXPECT_NE(text.find("\t},\n\t{\n\t\t\"stepNum\" : 2"), std::string::npos);
  EXPECT_NE(text.find("\"stepNum\" : 4,\n\t\t\"time\" : 4.000000e-03\n\n\t}"), std::string::npos) << text;
  const Json::Value d = parse(text);
  ASSERT_EQ(d["postData"].size(), 4u);
  EXPECT_TRUE(d["analysisConditions"].isMember("analysisType"));
  EXPECT_EQ(d["metaData"]["comments"].asString(), "This file is converted from the Velquorant post data.");
  const Json::Value& s1 = d["postData"][0];
  EXPECT_EQ(s1["elementalData"]["elementID"][1].asInt(), 2);
  const Json::Value& v = s1["elementalData"]["vectorPostData"][0];
  EXPECT_EQ(v["postDataName"].asString(), "MagneticDensity");
  EXPECT_EQ(v["vector"][1][1].asDouble(), 8.0);
  EXPECT_EQ(v["absolute"][1].asDouble(), 10.5);  // the fourth value
  EXPECT_EQ(s1["elementalData"]["scalarPostData"][0]["postDataName"].asString(), "MagneticEnergy");
  EXPECT_EQ(s1["elementalData"]["scalarPostData"][0]["scalar"][1].asDouble(), -2.0);
  EXPECT_EQ(s1["nodalData"]["scalarPostData"][0]["postUnit"].asString(), "Wb");
  EXPECT_EQ(s1["nodalData"]["nodeID"][0].asInt(), 11);
  // Three values per row: the magnitude is the vector's length.
  EXPECT_EQ(d["postData"][1]["elementalData"]["vectorPostData"][0]["absolute"][0].asDouble(), 5.0);
  EXPECT_FALSE(d["postData"][1]["elementalData"].isMember("scalarPostData"));
  EXPECT_FALSE(d["postData"][2].isMember("elementalData"));
  EXPECT_EQ(d["postData"][2]["nodalData"]["vectorPostData"][0]["postDataName"].asString(), "Displacement");
  EXPECT_EQ(d["postData"][3].size(), 2u);
}

// Every record name the record writers end, with element and node rows of
// three to five values: each step object is JSON, the labels of its
// blocks are there, and the values of each row come back.
TEST_F(JsonPostWriterTest, EveryRecordKindGivesValidJson) {
  const struct {
    const char* record;
    int32_t magnetization, iron_loss_type;
    const char* element_name;
  } cases[] = {
      {"BMAG", 0, 0, "MagneticDensity"},   {"CURR", 0, 0, "CurrentDensity"},
      {"SCUR", 0, 0, "SurfaceCurrentDensity"}, {"LFOR", 0, 0, "LorentzForce"},
      {"NFOR", 0, 0, "NodalForce"},        {"ELEC", 0, 0, "CurrentDensity"},
      {"MAGNET", -1, 0, "MagneticIntensity"}, {"MAGNET", 1, 0, "Magnetization"},
      {"MAGNET", 2, 0, "DemagnetizationRate"}, {"HEAT", 0, 0, "HeatDensity"},
      {"SHET", 0, 0, "SurfaceHeatDensity"}, {"IRON_LOSS", 0, 1, "EddyCurrentLossKg"},
      {"IRON_LOSS", 0, 2, "EddyCurrentLossVol"}, {"TEMP", 0, 0, "HeatFluxDensity"},
      {"IRON_LOSS", 0, 7, "IRON_LOSS"},    {"REG", 0, 0, "REG"},
  };
  post_wide = 1;
  for (const auto& c : cases)
    for (int32_t width = 3; width <= 5; ++width) {
      SCOPED_TRACE(std::string(c.record) + " " + std::to_string(width));
      post_file_magnetization = c.magnetization;
      print_output.iron_loss = c.iron_loss_type;
      FILE_RECORD f("record");
      json_post_open("record");
      send_rows(f.file, c.record, 1, 0.5, width, width);
      send_rows(f.file, c.record, 2, 0.5, width, 0);
      json_post_close();
      const std::string text = read_text_file(path("record.json"));
      EXPECT_NE(text.find("\"time\" : 5.00000000e-01"), std::string::npos);
      const Json::Value d = parse(text);
      ASSERT_EQ(d["postData"].size(), 2u);
      const Json::Value& e = d["postData"][0]["elementalData"];
      const Json::Value& block = e.isMember("vectorPostData") ? e["vectorPostData"][0] : e["scalarPostData"][0];
      const Json::Value& name = block["postDataName"];
      EXPECT_EQ(name.isArray() ? name[0].asString() : name.asString(), c.element_name);
      if (e.isMember("vectorPostData")) {
        EXPECT_EQ(block["vector"][1][0].asDouble(), 6.0);
      } else {
        ASSERT_EQ(block["scalar"][1].size(), static_cast<unsigned>(width));
        EXPECT_EQ(block["scalar"][1][1].asDouble(), 8.0);
      }
      EXPECT_TRUE(d["postData"][0].isMember("nodalData"));
    }
  post_file_magnetization = 0;
  print_output.iron_loss = 0;
}

// A value that is not a number has no JSON form: null in its place keeps
// the file readable. A record ended for a file that was never opened is a
// program fault, not lost silently; opening a name again starts anew.
TEST_F(JsonPostWriterTest, UnwritableValuesAndUnopenedFilesAreNotLost) {
  FILE_RECORD f("current");
  json_post_open("current");
  post_writers.alloc_step_buffers(1, 4, 0, 0);
  post_writers.begin_step(f.file, 1, 1, 0.0);
  const double v[4] = {NAN, 1.0, INFINITY, 2.0};
  post_writers.write_values_with_property(nullptr, 5, 4, v, 304);
  post_writers.write_step(f.file, 1, "CURR", 10, 2, 0.0);
  json_post_open("current");  // replaces the file
  post_writers.alloc_step_buffers(1, 4, 0, 0);
  post_writers.begin_step(f.file, 2, 1, 0.0);
  post_writers.write_values_with_property(nullptr, 5, 4, v, 304);
  post_writers.write_step(f.file, 2, "CURR", 10, 2, 0.0);
  json_post_close();
  const Json::Value d = parse(read_text_file(path("current.json")));
  ASSERT_EQ(d["postData"].size(), 1u);
  EXPECT_EQ(d["postData"][0]["stepNum"].asInt(), 2);
  EXPECT_TRUE(d["postData"][0]["elementalData"]["vectorPostData"][0]["vector"][0][0].isNull());
  FILE_RECORD other("force");
  post_writers.alloc_step_buffers(0, 0, 0, 0);
  EXPECT_THROW(post_writers.begin_step(other.file, 1, 1, 0.0), std::logic_error);
  EXPECT_THROW(post_writers.write_step(other.file, 1, "NFOR", 80, 2, 0.0), std::logic_error);
}

}  // namespace
