// SLIDE_CONDITION: the sliding faces of each periodic condition in the
// inline and list forms, from JSON and cards, and what each form refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "boundary/sliding_faces.h"
#include "boundary_blocks_fixture.h"
#include "io/json_input.h"
#include "mesh/mesh_settings.h"

namespace {

// Each case puts a small periodic-condition input through read_json_text or read_cards, then
// compares the global table sliding_faces, written out as text by faces(), with the expected text.
// Accepted cases also look at the converted JSON entry, and refused ones look for a key or card
// number in the text of an std::invalid_argument. The table is shared by all the tests here and
// gathers the faces of every condition in an input, so the row loops release it after each row and
// TearDown releases whatever a test leaves behind.
const std::string b13 =
    R"("13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-4})";
// These are five cards, so a condition appended to them starts at card 6 and its angle is card 7.
// The card numbers expected in the refusals depend on this count.
const std::string plain_13 = "0 0 0\n1e-4\n0 0\n0 0\n0\n";

// The argument must be a complete JSON array, brackets included, because it is inserted unquoted
// as the value of PERIODIC_CONDITION.
std::string document(const std::string& conditions) {
  return "{" + b13 + R"(, "14_Periodic_Boundary_Conditions": {"PERIODIC_CONDITION": )" +
         conditions + "}}";
}

// Face members as text, one face a line.
std::string faces() {
  // std::to_string writes a double with six decimals, so a FITNESS of 0.1 appears as 0.100000 and
  // differences below that precision do not show.
  std::string s;
  for (int32_t i = 0; i < sliding_faces.no_faces; ++i) {
    const _SLIDING_FACE& f = sliding_faces.faces[i];
    // The transform is written as its offset in the current periodic_conditions array. A face of
    // the second condition must give 1, and a pointer left on an earlier copy of the array would
    // not give the expected index.
    s += "no " + std::to_string(f.face_no) + " ndiv " + std::to_string(f.slide_ndiv) + " mat " +
         std::to_string(f.slide_mat_id) + " moving " + std::to_string(f.moving_direction_mat_id) +
         " fit " + std::to_string(f.fitness) + " mesh " + std::to_string(f.mesh_no) + " lines " +
         std::to_string(f.no_lines) + " transform " +
         std::to_string(f.transform - mesh_settings.periodic_conditions);
    // Of the six coordinates of a line only the start x and the end z are written: 0.1 0 0 0.2 0
    // 0.5 gives (0.100000,0.500000). The other four are not compared.
    for (int32_t l = 0; l < f.no_lines; ++l)
      s += " (" + std::to_string(f.lines[l].start.x) + "," + std::to_string(f.lines[l].end.z) + ")";
    s += "\n";
  }
  // The flag belongs to the whole table and not to one face, so it is written once, after the last
  // face.
  return s + "line_input " + std::to_string(sliding_faces.line_input);
}

class SlideConditionsTest : public BoundaryBlocksTest {
 protected:
  // This covers tests that end with faces still in the table, such as the last read of
  // CardFacesInBothForms. The faces go first because they point into the periodic conditions.
  void TearDown() override {
    free_sliding_faces(&sliding_faces);
    BoundaryBlocksTest::TearDown();
  }
  // Both readers take this setting; with the default one the slide values on the cards produce no
  // face.
  MODEL_SETTING sliding() {
    MODEL_SETTING m;
    m.analysis.motion_sliding = 1;
    return m;
  }
};

// A single element with SLIDE_MAT_ID is the inline form. In the material list
// MOVING_DIRECTION_MAT_ID 9 is dropped from both the face and the echo, while in the LINE_INPUT
// list absent keys are echoed as null. An expression is evaluated for the face, "0.1 * 2" giving
// 0.2, but echoed as written. Face numbers start again at 1 in each condition.
TEST_F(SlideConditionsTest, JsonFacesInBothForms) {
  struct ROW {
    const char* what;
    const char* conditions;
    const char* faces;
    const char* echo;  // the converted SLIDE_CONDITION of the last condition
  };
  const ROW rows[] = {
      {"inline face", R"([{"CYCLIC": 2, "ANGLE": 90,
         "SLIDE_CONDITION": [{"SLIDE_NDIV": 90, "SLIDE_MAT_ID": 3, "FITNESS": 0.1}]}])",
       "no 1 ndiv 90 mat 3 moving 0 fit 0.100000 mesh 0 lines 0 transform 0\nline_input 0",
       R"([{"FITNESS":0.1,"SLIDE_MAT_ID":3,"SLIDE_NDIV":90}])"},
      // Without SLIDE_MAT_ID on the first element the faces are a list.
      {"list form with LINE_INPUT", R"([{"CYCLIC": 2, "ANGLE": 90, "SLIDE_CONDITION": [
         {"SLIDE_NDIV": 4, "LINE_INPUT": {"MESH_NO": 1, "START_END_XYZ": [[0.1, 0, 0, 0.2, 0, 0.5]]}},
         {"SLIDE_NDIV": 5, "FITNESS": "0.1 * 2", "LINE_INPUT": {}}]}])",
       "no 1 ndiv 4 mat 0 moving 0 fit 0.000000 mesh 1 lines 1 transform 0 (0.100000,0.500000)\n"
       "no 2 ndiv 5 mat 0 moving 0 fit 0.200000 mesh 0 lines 0 transform 0\nline_input 1",
       R"([{"LINE_INPUT":{"MESH_NO":1,"START_END_XYZ":[[0.1,0,0,0.2,0,0.5]]},)"
       R"("MOVING_DIRECTION_MAT_ID":null,"SLIDE_NDIV":4},)"
       R"({"FITNESS":"0.1 * 2","LINE_INPUT":{"MESH_NO":null,"START_END_XYZ":null},)"
       R"("MOVING_DIRECTION_MAT_ID":null,"SLIDE_NDIV":5}])"},
      // Two faces each with SLIDE_MAT_ID: both are read (the inline form
      // would keep only the first).
      {"list of material faces", R"([{"CYCLIC": 2, "ANGLE": 90, "SLIDE_CONDITION": [
         {"SLIDE_NDIV": 8, "SLIDE_MAT_ID": 3}, {"SLIDE_NDIV": 6, "SLIDE_MAT_ID": 4,
          "MOVING_DIRECTION_MAT_ID": 9}]}])",
       "no 1 ndiv 8 mat 3 moving 0 fit 0.000000 mesh 0 lines 0 transform 0\n"
       "no 2 ndiv 6 mat 4 moving 0 fit 0.000000 mesh 0 lines 0 transform 0\nline_input 0",
       R"([{"SLIDE_MAT_ID":3,"SLIDE_NDIV":8},{"SLIDE_MAT_ID":4,"SLIDE_NDIV":6}])"},
      // A second condition's faces follow the first's, which stay as they were.
      {"two conditions", R"([{"CYCLIC": 2, "ANGLE": 90,
         "SLIDE_CONDITION": [{"SLIDE_NDIV": 9, "SLIDE_MAT_ID": 3}]},
        {"CYCLIC": 1, "DXYZ": [0, 0, 0.5],
         "SLIDE_CONDITION": [{"SLIDE_NDIV": 2, "SLIDE_MAT_ID": 5, "FITNESS": 0}]}])",
       "no 1 ndiv 9 mat 3 moving 0 fit 0.000000 mesh 0 lines 0 transform 0\n"
       "no 1 ndiv 2 mat 5 moving 0 fit 0.000000 mesh 0 lines 0 transform 1\nline_input 0",
       R"([{"FITNESS":0.0,"SLIDE_MAT_ID":5,"SLIDE_NDIV":2}])"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    read_json_text(document(row.conditions), sliding());
    // EXPECT is used rather than ASSERT so that a mismatch does not leave the loop before the
    // table is released for the next row.
    EXPECT_EQ(faces(), row.faces);
    const Json::Value& list = echo_json["14_Periodic_Boundary_Conditions"]["PERIODIC_CONDITION"];
    Json::StreamWriterBuilder w;
    // An empty indentation puts the value on one line, and JsonCpp writes object keys in sorted
    // order, which is why the expected echoes are alphabetical and not in input order.
    w["indentation"] = "";
    // With 15 significant digits 0.1 prints as 0.1; the 17 digits JsonCpp uses by default would
    // print 0.10000000000000001.
    w["precision"] = 15;
    // Every row has at least one condition, so size() - 1 does not wrap around.
    EXPECT_EQ(Json::writeString(w, list[list.size() - 1]["SLIDE_CONDITION"]), row.echo);
    free_sliding_faces(&sliding_faces);
  }
}

TEST_F(SlideConditionsTest, CardFacesInBothForms) {
  struct ROW {
    const char* what;
    // The text is joined to plain_13 at run time, so the row must own it; a const char* would
    // point into a destroyed temporary.
    std::string cards;
    const char* faces;
  };
  // SLIDE_NDIV, SLIDE_MAT_ID and FITNESS are the third to fifth values of the condition card and
  // the sixth turns LINE_INPUT on. A SLIDE_MAT_ID of -1 goes with a face list, whose count follows
  // the angle card. A line card holds six coordinates, MESH_NO and NO_LINES, so "1 0 0 2 0 3 2 3"
  // is mesh 2 with three lines.
  const ROW rows[] = {
      {"inline", plain_13 + "2 0 90 3 0.1 0 1 0\n90\n",
       "no 1 ndiv 90 mat 3 moving 0 fit 0.100000 mesh 0 lines 0 transform 0\nline_input 0"},
      {"list of two", plain_13 + "2 0 0 -1 0 0 1 0\n90\n2\n8 3 0.2 0\n6 4 0 0\n",
       "no 1 ndiv 8 mat 3 moving 0 fit 0.200000 mesh 0 lines 0 transform 0\n"
       "no 2 ndiv 6 mat 4 moving 0 fit 0.000000 mesh 0 lines 0 transform 0\nline_input 0"},
      // NO_LINES 0 is one line; NO_LINES 3 reads two more cards without headings.
      {"line input",
       plain_13 + "2 0 0 -1 0 1 1 0\n90\n2\n8 3 0 0\n0.1 0 0 0.2 0 0.5 1 0\n"
                  "8 3 0 0\n1 0 0 2 0 3 2 3\n4 0 0 5 0 6\n7 0 0 8 0 9\n",
       "no 1 ndiv 8 mat 3 moving 0 fit 0.000000 mesh 1 lines 1 transform 0 (0.100000,0.500000)\n"
       "no 2 ndiv 8 mat 3 moving 0 fit 0.000000 mesh 2 lines 3 transform 0 (1.000000,3.000000) "
       "(4.000000,6.000000) (7.000000,9.000000)\nline_input 1"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    read_cards(row.cards, sliding());
    EXPECT_EQ(faces(), row.faces);
    free_sliding_faces(&sliding_faces);
  }
  // Under LINE_INPUT the converted entry has no SLIDE_MAT_ID.
  read_cards(rows[2].cards, sliding());
  // This is the first face of the first condition in the JSON converted from the cards; the
  // reference is good only until the next read replaces that document.
  const Json::Value& first =
      input_json["14_Periodic_Boundary_Conditions"]["PERIODIC_CONDITION"][0]["SLIDE_CONDITION"][0];
  EXPECT_FALSE(first.isMember("SLIDE_MAT_ID"));
  // Index 5 is the last of the six coordinates, the end z from the line card.
  EXPECT_EQ(first["LINE_INPUT"]["START_END_XYZ"][0][5].asDouble(), 0.5);
}

TEST_F(SlideConditionsTest, NothingWithoutSlidingOrWithoutAMaterial) {
  // Cards without sliding mode read no slide values at all.
  read_cards(plain_13 + "2 0 90 3 0.1 0 1 0\n90\n");
  EXPECT_EQ(sliding_faces.no_faces, 0);
  // A direct call outside sliding mode, or with SLIDE_MAT_ID 0, makes nothing.
  Json::Value list(Json::arrayValue), echo(Json::objectValue);
  // The material is valid here, so only the mode left by the read above can stop the call. It must
  // therefore run before sliding is switched on below.
  read_slide_conditions(3, 9, 0.0, nullptr, 0, list, echo);
  analysis_type.motion_sliding = 1;
  read_slide_conditions(0, 9, 0.0, nullptr, 0, list, echo);
  // A negative material makes no face either; -2 is not the -1 that goes with a face list on the
  // cards.
  read_slide_conditions(-2, 9, 0.0, nullptr, 0, list, echo);
  EXPECT_EQ(sliding_faces.no_faces, 0);
  // The JSON list must stay empty too, so a skipped call leaves no converted entry behind.
  EXPECT_TRUE(list.empty());
}

TEST_F(SlideConditionsTest, RefusalsNameTheKeyOrCard) {
  struct JSON_ROW {
    const char* what;
    const char* slide;
    const char* report;
  };
  // FITNESS is refused at 0.5 and at -0.1, whereas 0, 0.1 and 0.2 are accepted above. The short
  // line has five coordinates instead of six. The first face settles whether a list uses
  // LINE_INPUT, so the key on a later face alone is refused.
  const JSON_ROW json_rows[] = {
      {"FITNESS 0.5", R"([{"SLIDE_NDIV": 4, "SLIDE_MAT_ID": 3, "FITNESS": 0.5}])",
       "check key FITNESS"},
      {"FITNESS negative in a list",
       R"([{"SLIDE_NDIV": 4, "SLIDE_MAT_ID": 3}, {"SLIDE_NDIV": 4, "SLIDE_MAT_ID": 3,
         "FITNESS": -0.1}])",
       "check key FITNESS"},
      {"SLIDE_NDIV 0", R"([{"SLIDE_NDIV": 0, "SLIDE_MAT_ID": 3}])", "check key SLIDE_NDIV"},
      {"no SLIDE_NDIV", R"([{"SLIDE_MAT_ID": 3}, {"SLIDE_MAT_ID": 4}])", "check key SLIDE_NDIV"},
      {"no material", R"([{"SLIDE_NDIV": 4}])", "check key SLIDE_MAT_ID"},
      {"moving direction", R"([{"SLIDE_NDIV": 7, "MOVING_DIRECTION_MAT_ID": 3}])",
       "check key MOVING_DIRECTION_MAT_ID"},
      {"moving direction inline", R"([{"MOVING_DIRECTION_MAT_ID": 3, "SLIDE_MAT_ID": 2}])",
       "check key MOVING_DIRECTION_MAT_ID"},
      {"MESH_NO -1", R"([{"SLIDE_NDIV": 4, "LINE_INPUT": {"MESH_NO": -1}}])", "check key MESH_NO"},
      {"short line", R"([{"SLIDE_NDIV": 4, "LINE_INPUT": {"START_END_XYZ": [[0, 0, 0, 1, 1]]}}])",
       "check key START_END_XYZ"},
      {"LINE_INPUT on a later face only",
       R"([{"SLIDE_NDIV": 4, "SLIDE_MAT_ID": 3}, {"SLIDE_NDIV": 4, "LINE_INPUT": {}}])",
       "check key LINE_INPUT"},
      {"empty list", "[]", "check key SLIDE_CONDITION"},
  };
  for (const JSON_ROW& row : json_rows) {
    SCOPED_TRACE(row.what);
    const std::string conditions =
        std::string(R"([{"CYCLIC": 2, "ANGLE": 90, "SLIDE_CONDITION": )") + row.slide + "}]";
    const std::string report =
        failure_of<std::invalid_argument>([&] { read_json_text(document(conditions), sliding()); });
    EXPECT_NE(report.find(row.report), std::string::npos) << report;
    // A refusal can come after valid faces, as with the negative FITNESS on the second element, so
    // the table is released after failures as well.
    free_sliding_faces(&sliding_faces);
  }
  // Two conditions that find their faces in different ways.
  const std::string mixed = R"([{"CYCLIC": 2, "ANGLE": 90,
      "SLIDE_CONDITION": [{"SLIDE_NDIV": 9, "SLIDE_MAT_ID": 3}]},
     {"CYCLIC": 2, "ANGLE": 90, "SLIDE_CONDITION": [{"SLIDE_NDIV": 9, "LINE_INPUT": {}}]}])";
  // The line_input flag is shared by all conditions, so the second one cannot bring LINE_INPUT
  // after a first that finds its faces by material.
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_json_text(document(mixed), sliding());
            }).find("check key LINE_INPUT"),
            std::string::npos);
  free_sliding_faces(&sliding_faces);

  struct CARD_ROW {
    const char* what;
    std::string cards;
    const char* report;
  };
  // After five cards, the condition and the angle, card 8 is the face count or the first line
  // card, and card 9 the first face. When following cards run out, the card that gave the count is
  // named: NO_LINES 2 with one line card reports card 8, as does a count of 1000000000 with no
  // faces after it.
  const CARD_ROW card_rows[] = {
      {"face count 0", plain_13 + "2 0 0 -1 0 0 1 0\n90\n0\n", "Error in card No.8"},
      {"SLIDE_NDIV 0 in the list", plain_13 + "2 0 0 -1 0 0 1 0\n90\n1\n0 3 0 0\n",
       "Error in card No.9"},
      {"SLIDE_MAT_ID 0 in the list", plain_13 + "2 0 0 -1 0 0 1 0\n90\n1\n4 0 0 0\n",
       "Error in card No.9"},
      {"FITNESS 0.5 in the list", plain_13 + "2 0 0 -1 0 0 1 0\n90\n1\n4 3 0.5 0\n",
       "Error in card No.9"},
      {"DIV_OPTION", plain_13 + "2 0 0 -1 0 0 1 0\n90\n1\n7 3 0.1 1\n", "DIV_OPTION"},
      {"SLIDE_OPTION", plain_13 + "2 0 7 3 0.1 0 1 1\n90\n", "SLIDE_OPTION"},
      {"NO_LINES -1", plain_13 + "2 0 4 3 0.1 1 1 0\n90\n0 0 0 1 0 0 0 -1\n", "Error in card No.8"},
      {"a line card missing", plain_13 + "2 0 4 3 0.1 1 1 0\n90\n0 0 0 1 0 0 0 2\n",
       "Error in card No.8"},
      {"a face count beyond the file", plain_13 + "2 0 0 -1 0 0 1 0\n90\n1000000000\n",
       "Error in card No.8"},
  };
  for (const CARD_ROW& row : card_rows) {
    SCOPED_TRACE(row.what);
    const std::string report =
        failure_of<std::invalid_argument>([&] { read_cards(row.cards, sliding()); });
    // The expected text need only occur somewhere in the report, and the whole report is printed
    // when it does not.
    EXPECT_NE(report.find(row.report), std::string::npos) << report;
    free_sliding_faces(&sliding_faces);
  }
}

}  // namespace
