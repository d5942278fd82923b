// The coil element list in its card and JSON forms: the converted document
// of a card list reads back to the same coils, every refusal names its card
// or key, the end of the file inside a list is exit code 5, and a COIL
// source stops before the solve.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "io/potential_gauge.h"
#include "basic/failure.h"
#include "controller/run_phases.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "property/mat_property.h"
#include "source/coil/coil_assemblies.h"
#include "source/coil/coil_source.h"
#include "source/coil/meshed_coil.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "source/source_services.h"
#include "support/input_fixture.h"

namespace {

// Drives the coil element reader through small input files and checks the sources it builds, the
// converted JSON it leaves and the exceptions it throws. read_cards() and read_json() reset the
// global input state, write a file and call read_field_sources(); card_failure() and
// json_failure() wrap them and hand back the exception's text. coil_dump() turns the sources into
// text, so that two readings compare as strings. Almost all state is global (field_sources,
// analysis_type, input_card_file, the potential options), so a test that changes a global which
// neither SetUp() nor restart() sets must put it back itself.
class CoilInputTest : public ControlInputTest {
 protected:
  // The base fixture is set up first. analysis_type then starts from its defaults with only the
  // transient flag raised, so a test that needs a static or AC run has to change it after this
  // point.
  void SetUp() override {
    ControlInputTest::SetUp();
    free_field_sources();
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_transient = 1;
  }
  // Releases in the opposite order to SetUp(): the sources, the card file and the control input go
  // before the base fixture they were built on.
  void TearDown() override {
    free_field_sources();
    input_card_file = delete_file(input_card_file);
    free_control_input();
    ControlInputTest::TearDown();
  }
  // Allows several readings inside one test: without it, the sources and the open card file of the
  // previous reading would still be there at the next. The echo stream is set again after
  // free_control_input(), so the next reading's echo goes to the check file that check_text()
  // looks at. Of analysis_type only motion_sliding is written; the run type stays as SetUp() or
  // the test left it.
  void restart() {
    free_field_sources();
    input_card_file = delete_file(input_card_file);
    free_control_input();
    set_echo_file(check_file->stream);
    analysis_type.motion_sliding = sliding_mesh;
  }
  // The job's SLIDE_CONDITION, read before the sources.
  int32_t sliding_mesh = 0;
  // The END added here closes the SOURCE section; an element list brings its own END in the
  // entries. A list that leaves its END out therefore still finds this one after it, which is why
  // the test of a file that ends early writes its file itself.
  void read_cards(const std::string& entries) {
    restart();
    write_text_file(path("in.dat"), "* SOURCE *\nSOURCE\n" + entries + "END\n");
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_field_sources();
  }
  // The block is the bare value of the 17_Field_Source key, so callers pass a whole JSON array. If
  // the document does not load, ASSERT_TRUE leaves this function at once and no sources are read.
  void read_json(const std::string& block) {
    restart();
    write_text_file(path("in.json"), "{\"17_Field_Source\": " + block + "}");
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  // The reading runs inside failure_of(), which returns the text of an exception of type E, or "no
  // failure" when the reading goes through; tests compare with that string to show that an input
  // is accepted.
  template <typename E = std::invalid_argument>
  std::string card_failure(const std::string& entries) {
    return failure_of<E>([&] { read_cards(entries); });
  }
  // Same contract as card_failure(), for the JSON form. The sources of a failed reading stay until
  // the next restart() or TearDown().
  template <typename E = std::invalid_argument>
  std::string json_failure(const std::string& block) {
    return failure_of<E>([&] { read_json(block); });
  }
};

// Every entry of every COIL source: its kind, divisions, system and its
// A and B at a few points, which hold all of the element's members.
std::string coil_dump() {
  std::ostringstream out;
  // 17 significant digits tell any two different doubles apart, so equal dumps mean equal field
  // values and not merely close ones.
  out.precision(17);
  // No coordinate is zero and none occurs twice, so the points lie off the coordinate planes and a
  // swapped axis or a changed sign has a chance to show in the fields.
  const double points[3][3] = {{0.31, -0.17, 0.23}, {0.02, 0.05, -0.04}, {-0.2, 0.3, 0.11}};
  for (int32_t i = 0; i < field_sources.count; ++i) {
    const _FIELD_SOURCE* s = field_source_at(i);
    // The kind must be tested before the cast below: kind_data is an untyped pointer, and only a
    // SOURCE_COIL source holds a _COIL_SOURCE there.
    if (s->kind != SOURCE_COIL) continue;
    const auto* c = static_cast<const _COIL_SOURCE*>(s->kind_data);
    out << "COIL " << s->series_id << " time " << s->time_id << " region " << c->region << " n "
        << c->element_count << "\n";
    // entries and element_types are parallel arrays: index e means the same element in both.
    for (int32_t e = 0; e < c->element_count; ++e) {
      const _FIELD_PARAMETER& p = c->entries[e];
      out << c->element_types[e] << " " << p.element->type_name() << " ndiv " << p.ndiv << " "
          << p.int_x << " " << p.int_y << " " << p.int_z << " coord "
          << p.coordinate_system->coord_id;
      // The cast gives null for a kind that is not an assembly, and nothing is printed then. The
      // part count shows a cut at a symmetry plane directly, not only through the field.
      if (const auto* a = dynamic_cast<const EM_COIL_Assembly*>(p.element))
        out << " parts " << a->part_count;
      // The entry itself is passed with the point, so its coordinate system and divisions are at
      // hand for the evaluation.
      for (const auto& q : points) {
        double a[3], b[3];
        p.element->A_Field(q, a, &p);
        p.element->B_Field(q, b, &p);
        out << " | " << a[0] << " " << a[1] << " " << a[2] << " " << b[0] << " " << b[1] << " "
            << b[2];
      }
      // One line per entry after one header line per source; the test of the converted document
      // counts these line ends.
      out << "\n";
    }
  }
  return out.str();
}

// One list of every built kind with the option cards, a continuation card
// and the "-" forms.
const char* every_kind =
    "COIL 1 3 16 0 0 0 0\n"
    "LINE_APPROX 50.0\n"
    "* a comment card\n"
    "unif 0.1 -0.2 0.3 2\n"
    "DIPO 0.7\n"
    "CONSTA 1e-3 2e-3 -3e-3\n"
    "LINE 10\n"
    "0.01 0.02 0 0 0 2\n"
    "LOOP 100 0.1 0.02 0.01 0.02\n"
    "next 50 0.15 -0.02 0 0\n"
    "LOOP- 100 0.1 0.02 0.01 0.02\n"
    "0 0 0 0\n"
    "GCE 300\n"
    "0 0 0 0.1 0.05 0.2\n"
    "0.01 0 0 0 0.02 0\n"
    "GCE- 300\n"
    "0 0 0 0.1 0.05 0.2\n"
    "0.01 0 0 0 0.02 0\n"
    "4 2 0 7\n"
    "FGCE 250\n"
    "0 0 0 0 0 0.1\n"
    "ARC 500\n"
    "0.01 0.02 -0.01 0.1 0.02 0.01\n"
    "30 20 10 100 9\n"
    "ARC- 500\n"
    "0 0 0 0.1 0.02 0.01\n"
    "0 0 0 91\n"
    "1 0 0 0\n"
    "FARC 50\n"
    "0 0 0.05 0.2\n"
    "-40 75 -30 200\n"
    "INTEG 0 0 0 0\n"
    "SYMMETRY 1 0 0\n"
    "RECT 100 1\n"
    "0 0 0 0.1 0.05 0.02 0.01 0.02\n"
    "RACE 100 0\n"
    "0.01 -0.02 0.03 0.1 0.05 0.01 0.02\n"
    "INTEGRAL_METHOD 0\n"
    "UNIF 0.5\n"
    "end\n";

// Goes full circle: cards to sources, sources to a dump, the converted document to text, that text
// to new sources, and their dump against the first one.
TEST_F(CoilInputTest, TheConvertedDocumentOfACardListReadsBackToTheSameCoils) {
  read_cards(every_kind);
  const std::string from_cards = coil_dump();
  ASSERT_EQ(field_sources.count, 1);
  // 17 lines are one COIL header and 16 entries. Option cards such as LINE_APPROX, INTEG and
  // SYMMETRY and the comment card add no entry.
  EXPECT_EQ(std::count(from_cards.begin(), from_cards.end(), '\n'), 17);
  const auto* coil = static_cast<const _COIL_SOURCE*>(field_source_at(0)->kind_data);
  // The card form's own rules: LOOP- with NDIV 0 divides into 12, ARC- of
  // 91 degrees into 4, GCE- keeps 4 with the zero INTY made 5; the INTEG
  // option gives the RECT NDIV 1 and its counts as given; the SYMMETRY card
  // cuts the RECT's integration copy at x = 0 (5 parts after 8).
  const int32_t ndiv[16] = {0, 0, 0, 0, 0, 0, 12, 0, 4, 0, 0, 4, 0, 1, 1, 0};
  // The index counts elements and not cards: the "next" card is entry 5, LOOP- is 6, GCE- is 8,
  // ARC- is 11, RECT is 13 and RACE is 14.
  for (int32_t e = 0; e < 16; ++e) EXPECT_EQ(coil->entries[e].ndiv, ndiv[e]) << e;
  // The GCE- ends with the card 4 2 0 7, that is NDIV 4 and then the X, Y and Z counts; only the
  // zero in the Y place is replaced.
  EXPECT_EQ(coil->entries[8].int_y, 5);
  EXPECT_EQ(coil->entries[8].int_z, 7);
  // A zero from the INTEG option card stays zero, unlike the zero count on the GCE- element's own
  // card.
  EXPECT_EQ(coil->entries[13].int_x, 0);
  EXPECT_EQ(static_cast<const EM_COIL_Assembly*>(coil->entries[13].element)->part_count, 13);
  const auto* arc = static_cast<const ARC_ELEMENT*>(coil->entries[10].element);
  EXPECT_EQ(arc->axial_w, 0.02);  // fifth value: the height along the arc axis
  EXPECT_EQ(arc->radial_w, 0.01);
  // The card's limit has to arrive both in the global and in the value that the coil code hands
  // out.
  EXPECT_EQ(line_approx_limit, 50.0);
  EXPECT_EQ(coil_line_approx_limit(), 50.0);
  // The continuation card is a second plain LOOP.
  EXPECT_EQ(coil->element_types[5], COIL_TYPE_LOOP);
  EXPECT_EQ(coil->entries[5].ndiv, 0);

  // Reading cards also leaves their converted form in the input root, under the same key that the
  // JSON form is read from. The test works on a copy of it.
  Json::Value block = input_json_root()["17_Field_Source"];
  const Json::Value data = block[0]["COIL"]["data"];
  // Fatal on a mismatch, because the lookups below rely on the positions of the 16 items.
  ASSERT_EQ(data.size(), 16u);
  for (const Json::Value& item : data) EXPECT_TRUE(item.isObject() && item.isMember("type"));
  EXPECT_EQ(data[0]["type"].asString(), "UNIF");
  EXPECT_EQ(data[1]["DBZDX"].asDouble(), 0.7);
  // For this ARC the document's RADIAL_W holds 0.02, the value found above in the element's
  // axial_w. Key and member do not pair by name here, so a change to one side only would break the
  // comparison after the second reading.
  EXPECT_EQ(data[10]["RADIAL_W"].asDouble(), 0.02);
  // The LINE_APPROX card stands inside the element list, but its value becomes an array item of
  // its own beside the COIL, not a member of data.
  EXPECT_EQ(block[1]["COIL_LINE_APPROX_LIMIT"].asDouble(), 50.0);
  Json::StreamWriterBuilder w;
  const std::string text = Json::writeString(w, block);
  // Called between the two readings so that the second rests on the document's text and not on
  // what the cards left behind.
  free_coil_input_state();
  read_json(text);
  EXPECT_EQ(coil_dump(), from_cards);
  EXPECT_EQ(line_approx_limit, 50.0);
}

// A BRICK from cards: a meshed coil of its one hexahedron in the source
// that it makes meshed (the LOOP beside it too, and the BRICK- pick-up,
// which stays a pick-up path of one division with its counts); its
// converted document, which carries TO_MESHED_COIL 0 as the COIL card gave
// it, reads back to the same coils.
TEST_F(CoilInputTest, ABrickFromCardsReadsBackFromItsConvertedDocument) {
  read_cards("COIL 1 3 3 0 0 0 0\n"
             "BRICK 150\n"
             "0 0 0 0.1 0 0 0.1 0.05 0 0 0.05 0\n"
             "* the end face\n"
             "0 0 0.2 0.1 0 0.2 0.1 0.05 0.2 0 0.05 0.2\n"
             "LOOP 100 0.1 0.02 0.01 0.02\n"
             "BRICK- 20\n"
             "0 0 0 0.1 0 0 0.1 0.05 0 0 0.05 0\n"
             "0 0 0.2 0.1 0 0.2 0.1 0.05 0.2 0 0.05 0.2\n"
             "3 2 4 2\n"
             "END\n");
  const std::string from_cards = coil_dump();
  const auto* coil = static_cast<const _COIL_SOURCE*>(field_source_at(0)->kind_data);
  EXPECT_EQ(coil->element_types[0], COIL_TYPE_MESH);
  EXPECT_EQ(coil->element_types[1], COIL_TYPE_MESH);
  EXPECT_EQ(coil->element_types[2], COIL_TYPE_MESH);
  EXPECT_EQ(coil->entries[0].ndiv, 0);
  // The last card of the BRICK- is 3 2 4 2: its NDIV 3 becomes 1, while the counts 2, 4 and 2 are
  // kept, so int_y is 4.
  EXPECT_EQ(coil->entries[2].ndiv, 1);
  EXPECT_EQ(coil->entries[2].int_y, 4);
  EXPECT_EQ(static_cast<const MESHED_COIL*>(coil->entries[2].element)->elements.size(), 1u);
  const auto* brick = static_cast<const MESHED_COIL*>(coil->entries[0].element);
  // Fatal, since elements[0] is read next. The end face lies 0.2 above the start face in z, so the
  // current density is along +z: 150 / 0.005 = 30000.
  ASSERT_EQ(brick->elements.size(), 1u);
  // J = I / section along the edges from the start face: 150 / (0.1 x 0.05).
  EXPECT_NEAR(brick->elements[0].J.z, 150 / 0.005, 1e-9);
  Json::Value block = input_json_root()["17_Field_Source"];
  // The document keeps the BRICK as it was given, by kind, current and corners, although the
  // source holds it as a mesh. E3 is the third corner of the end face, (0.1, 0.05, 0.2).
  const Json::Value& data = block[0]["COIL"]["data"];
  EXPECT_EQ(data[0]["type"].asString(), "BRICK");
  EXPECT_EQ(data[0]["CURRENT"].asDouble(), 150.0);
  EXPECT_EQ(data[0]["E3_XYZ"][1].asDouble(), 0.05);
  free_coil_input_state();
  read_json(Json::writeString(Json::StreamWriterBuilder(), block));
  EXPECT_EQ(coil_dump(), from_cards);
}

// Refusals: each names the card (its number and what is wrong) or the key.
TEST_F(CoilInputTest, EveryRefusalNamesItsCardOrKey) {
  // The third number announces one element. A row with two LOOP cards therefore fails at the
  // second, where END is due.
  const std::string head = "COIL 1 3 1 0 0 0 0\n";
  const struct {
    const char* cards;
    const char* expected;
  } card_rows[] = {
      {"LOOP 100 0 0 0 0\nEND\n", "LOOP: RADIUS must be above 0."},
      {"LOOP 100 0.1 0 -0.01 0\nEND\n", "LOOP: RADIAL_W and AXIAL_W"},
      {"ARC 5\n0 0 0 0.1 0.02\n0 0 0 90\nEND\n", "ARC: RADIUS, AXIAL_W and RADIAL_W"},
      {"ARC 5\n0 0 0 0.1 0.02 0.01\n0 0 90 90\nEND\n", "PHI2 must be above PHI1"},
      {"FARC 5\n0 0 0 0.1\n0 0 0 361\nEND\n", "at most 360 degrees"},
      {"GCE 5\n0 0 0 0 0 1\n0 0 0 0 0.01 0\nEND\n", "the width vector W1"},
      {"GCE 5\n0 0 0 0 0 1\n0 0 0.1 0.01 0 0\nEND\n", "lies along its axis"},
      {"FGCE 5\n0.1 0 0 0.1 0 0\nEND\n", "start point equals the end point"},
      {"LINE 5\n0 0 0 0 0 0\nEND\n", "LINE: the direction"},
      {"UNIF 0 0 1 3\nEND\n", "UNIF: A_FORM must be 0, 1 or 2."},
      {"next 1 2 3\nEND\n", "names no element kind"},
      {"MESH 100 0\nEND\n", "MESH: MESH_ID must be the material number"},
      {"MESH- 100 0\n1 5 5 3\nEND\n", "MESH: MESH_ID must be the material number"},
      {"BRICK- 100\nEND\n", "BRICK: a corner card needs the twelve coordinates"},
      {"BRICK 100\n0 0 0 1 0 0 1 1 0 0 1\n0 0 1 1 0 1 1 1 1 0 1 1\nEND\n",
       "BRICK: a corner card needs the twelve coordinates"},
      {"DELTA 0.1\nLOOP 1 0.1 0 0 0\nEND\n", "DELTA is not read"},
      {"CONDUCTIVITY 5e7\nLOOP 1 0.1 0 0 0\nEND\n", "CONDUCTIVITY is not read"},
      {"SYMMETRY 2 0 0\nLOOP 1 0.1 0 0 0\nEND\n", "SYMMETRY: XSYM"},
      {"LOOP 1 0.1 0 0 0\nLOOP 1 0.1 0 0 0\n", "must be END"},
      {"RECT 100 0\n0 0 0 0.1 0.05 0.02 0 0.02\nEND\n", "RECT: A, B, R, W and H"},
      {"LOOP- 1 0.1 0 0 0\n-1 0 0 0\nEND\n", "INTEG card"},
  };
  for (const auto& row : card_rows) {
    // A card refusal speaks in two places: the exception gives the card number, and the check file
    // gives the reason. Both are looked at.
    const std::string failure = card_failure(head + row.cards);
    EXPECT_NE(failure.find("Error in card No."), std::string::npos) << row.cards << failure;
    EXPECT_NE(check_text().find(row.expected), std::string::npos) << row.cards;
  }
  const char* item = R"([{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "data": [%s]}}])";
  const struct {
    const char* element;
    const char* expected;
  } json_rows[] = {
      {R"({"type": "LOOP", "RADIUS": 0})", "check key RADIUS"},
      {R"({"type": "LOOP", "RADIUS": 0.1, "AXIAL_W": -1})", "check key AXIAL_W"},
      {R"({"type": "ARC", "XYZ": [0,0,0], "RADIUS": 1, "RADIAL_W": 0, "AXIAL_W": 0.1})",
       "check key RADIAL_W"},
      {R"({"type": "ARC", "XYZ": [0,0,0], "RADIUS": 1, "RADIAL_W": 0.1, "AXIAL_W": 0.1,
           "PHI1": 10, "PHI2": 5})",
       "check key PHI2"},
      {R"({"type": "UNIF", "B_XYZ": [0, 0, 1], "A_FORM": 3})", "check key A_FORM"},
      {R"({"type": "UNIF", "B_XYZ": [0, 1]})", "check key B_XYZ"},
      {R"({"type": "LINE", "XYZ0": [0,0,0], "D_XYZ": [0,0,0]})", "check key D_XYZ"},
      {R"({"type": "GCE", "S_XYZ": [0,0,0], "E_XYZ": [0,0,1], "W1_XYZ": [0,0,1],
           "W2_XYZ": [0,1,0]})",
       "check key W1_XYZ"},
      {R"({"type": "FGCE", "S_XYZ": [0,0,0], "E_XYZ": [0,0,0]})", "check key E_XYZ"},
      {R"({"type": "GCE-", "S_XYZ": [0,0,0], "E_XYZ": [0,0,1], "W1_XYZ": [0.1,0,0],
           "W2_XYZ": [0,0.1,0]})",
       "No INTEG key found."},
      {R"({"type": "LOOP-", "RADIUS": 1, "INTEG": {"NDIV": -1, "INT_XYZ": [0,0,0]}})",
       "check key NDIV"},
      {R"({"type": "LOOP", "RADIUS": 1, "COORD_ID": -1})", "check key COORD_ID"},
      {R"({"type": "RECT", "XYZ": [0,0,0], "A": 0.1, "B": 0.1, "R": 0.02, "W": 0.01, "H": 0})",
       "check key H"},
      {R"({"type": "RACE", "XYZ": [0,0,0], "A": 0.1, "R": 0.02, "W": 0.01, "H": 0.01,
           "SYMMETRY": [2, 0, 0]})",
       "check key SYMMETRY"},
      {R"({"type": "loop", "RADIUS": 1})", "\"loop\" is not one of"},
      {R"({"type": "EXMAG"})", " No READ_OPTION keys found."},
      {R"({"type": "EXMAG", "READ_OPTION": 2})", "check key READ_OPTION"},
      {R"({"type": "EXMAG", "READ_OPTION": 1, "MXYZ": [0, 0, 1]})", " No MAT_ID keys found."},
      {R"({"type": "EXMAG", "READ_OPTION": 1, "MAT_ID": 3, "MXYZ": [0, 1]})", "check key MXYZ"},
      {R"({"type": "MESH", "CURRENT": 1})", "check key MESH_ID"},
      {R"({"type": "MESH-", "CURRENT": 1, "INTEG": {"NDIV": 1, "INT_XYZ": [5, 5, 3]}})",
       "check key MESH_ID"},
      {R"({"type": "BRICK", "S1_XYZ": [0, 0, 0], "S2_XYZ": [1, 0, 0], "S3_XYZ": [1, 1, 0],
           "E1_XYZ": [0, 0, 1], "E2_XYZ": [1, 0, 1], "E3_XYZ": [1, 1, 1], "E4_XYZ": [0, 1, 1]})",
       "check key S4_XYZ"},
      {R"({"RADIUS": 1})", "No type keys found."},
  };
  for (const auto& row : json_rows) {
    // snprintf cuts the text at the buffer's size instead of writing past it, so a much longer row
    // would reach the reader as broken JSON and fail for the wrong reason. The line breaks inside
    // the raw strings are plain white space to the JSON parser.
    char block[2048];
    std::snprintf(block, sizeof block, item, row.element);
    EXPECT_NE(json_failure(block).find(row.expected), std::string::npos) << row.element;
  }
  // The header: a zero current at every step, and a region no material has.
  EXPECT_NE(json_failure(R"([{"COIL": {"SERIES_ID": 4, "data": [{"type": "LOOP", "RADIUS": 1}]}}])")
                .find("COIL SERIES_ID 4 has TIME_ID 0 and no CIRCUIT drives it"),
            std::string::npos);
  // The second number of the COIL card is TIME_ID, so the card form meets the same refusal as the
  // JSON header above.
  EXPECT_NE(card_failure("COIL 4 0 1 0 0 0 0\nLOOP 1 0.1 0 0 0\nEND\n").find("TIME_ID 0"),
            std::string::npos);
  EXPECT_NE(json_failure(R"([{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "TO_MESHED_COIL": 2}}])")
                .find("check key TO_MESHED_COIL"),
            std::string::npos);
  // A single material of region code 1 stands in for the job's material table. mat_properties
  // points at this local variable, so it must be null again before the test returns; the three
  // results are collected first and checked after the reset.
  _MAT_PROPERTY material{};
  material.mat_id = 1;
  material.flags = 1u << MAT_POTENTIAL_SHIFT;
  mat_properties = &material;
  no_mat_ids = 1;
  const std::string region =
      json_failure(R"([{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "POTENTIAL": 2, "data": []}}])");
  // The sixth number of the COIL card is POTENTIAL, here 2, which the only material does not
  // carry.
  const std::string region_card = card_failure("COIL 1 1 1 0 0 2 0\nLOOP 1 0.1 0 0 0\nEND\n");
  // POTENTIAL 5 passes with the same single material of code 1, so the check is not a plain
  // comparison of the given number with the codes.
  const std::string region_ok =
      json_failure(R"([{"COIL": {"SERIES_ID": 1, "TIME_ID": 1, "POTENTIAL": 5, "data": []}}])");
  mat_properties = nullptr;
  no_mat_ids = 0;
  EXPECT_NE(region.find("POTENTIAL 2 gives the region code 2, which no volume material carries "
                        "(their codes: 1)"),
            std::string::npos);
  EXPECT_NE(region_card.find("Error in card No."), std::string::npos);
  EXPECT_EQ(region_ok, "no failure");
}

// A coil's field is taken in the fixed frame, its region in the stator:
// IN_ROTOR 1 is refused in both forms, with and without a sliding mesh,
// naming the series and its region code.
TEST_F(CoilInputTest, ACoilMarkedInTheRotorIsRefused) {
  const struct {
    int32_t sliding;
    bool json;
    const char* message;
  } rows[] = {
      {0, true, "COIL SERIES_ID 3 is marked IN_ROTOR 1, and its region (the volume elements of "
                "POTENTIAL region code 2) has no rotor to lie in"},
      {0, false, "POTENTIAL region code 2) has no rotor to lie in"},
      {1, true, "POTENTIAL region code 2) lies in the stator: a coil's field is taken in the "
                "fixed frame"},
      {1, false, "COIL SERIES_ID 3 is marked IN_ROTOR 1, and its region (the volume elements of "
                 "POTENTIAL region code 2) lies in the stator"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    // Takes effect through restart(), which copies it into analysis_type before the row is read.
    sliding_mesh = row.sliding;
    // Both forms describe the same coil: on the card, the fifth number is IN_ROTOR 1 and the sixth
    // is POTENTIAL 2.
    const std::string failure =
        row.json ? json_failure(R"([{"COIL": {"SERIES_ID": 3, "TIME_ID": 1, "IN_ROTOR": 1,
                                   "POTENTIAL": 2, "data": [{"type": "LOOP", "RADIUS": 1}]}}])")
                 : card_failure("COIL 3 1 1 0 1 2 0\nLOOP 1 0.1 0 0 0\nEND\n");
    EXPECT_NE(failure.find(row.message), std::string::npos) << failure;
  }
  // sliding_mesh is still 1 from the last row, so this shows that a sliding mesh alone does not
  // cause a refusal.
  EXPECT_EQ(json_failure(R"([{"COIL": {"SERIES_ID": 3, "TIME_ID": 1, "IN_ROTOR": 0,
                            "data": [{"type": "LOOP", "RADIUS": 1}]}}])"),
            "no failure");
}

TEST_F(CoilInputTest, AListThatEndsEarlyIsExitCodeFive) {
  // Four places to run out of cards: one LOOP where two were announced, a GCE without its width
  // vectors, a BRICK without its end face, and a complete LOOP with no END.
  const char* lists[] = {"COIL 1 1 2 0 0 0 0\nLOOP 1 0.1 0 0 0\n",
                         "COIL 1 1 1 0 0 0 0\nGCE 5\n0 0 0 0 0 1\n",
                         "COIL 1 1 1 0 0 0 0\nBRICK 5\n0 0 0 1 0 0 1 1 0 0 1 0\n",
                         "COIL 1 1 1 0 0 0 0\nLOOP 1 0.1 0 0 0\n"};
  for (const char* list : lists) {
    restart();
    write_text_file(path("in.dat"), std::string("SOURCE\n") + list);
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    // Stays 0 if nothing is thrown, so a reading that wrongly succeeds fails the comparison with
    // 5.
    int32_t code = 0;
    std::string message;
    try {
      read_field_sources();
    } catch (...) {
      // Works on the exception being handled, so it has to be called inside the catch block; it
      // also fills in the message.
      code = exit_code_of_current_exception(&message);
    }
    EXPECT_EQ(code, 5) << list;
    EXPECT_NE(message.find("The COIL element list ends before its last card"), std::string::npos);
  }
}

// The forms a coil cannot take are refused before the pre-processing,
// naming the setting to change. POTENTIAL 1 or 3 passes here, also for a
// coil that a circuit drives; POTENTIAL 4 in AC and transient runs, with the coil fed by its time function and no result of the
// magnetic field asked for (the run solves for the conductors' current
// alone).
TEST_F(CoilInputTest, ACoilSourceStopsBeforeTheSolveUnderTheFormsItCannotTake) {
  read_json(
      R"([{"COIL": {"SERIES_ID": 7, "TIME_ID": 1, "data": [{"type": "LOOP", "RADIUS": 1}]}}])");
  EXPECT_NO_THROW(refuse_unbuilt_coil_source_uses());
  potential_option_b = 1;
  EXPECT_NO_THROW(refuse_unbuilt_coil_source_uses());
  // The flag is set directly on the source, so no CIRCUIT input is needed to try the
  // circuit-driven case.
  field_source_at(0)->circuit_driven = 1;
  EXPECT_NO_THROW(refuse_unbuilt_coil_source_uses());
  potential_option_b = 0;
  // With option b cleared and option c set, the refusals below speak of POTENTIAL 4.
  potential_option_c = 1;
  field_source_at(0)->circuit_driven = 0;
  // The rows overwrite these globals, so copies are kept for the end of the test.
  const _ANALYSIS_TYPE kept = analysis_type;
  const _PRINT_OUTPUT kept_print = print_output;
  struct Case {
    const char* name;
    int32_t transient, ac, circuit, energy, average;
    const char* says;  // null: accepted
  };
  // Each refused row departs from an accepted run in one respect, so its message can be tied to
  // one cause. The static run is the row with neither the transient nor the AC flag.
  const Case cases[] = {
      {"a static run", 0, 0, 0, 0, 0, "a static run drives no current in the conductors"},
      {"a circuit-driven coil", 1, 0, 1, 0, 0, "driven by a CIRCUIT or NETWORK"},
      {"the magnetic energy", 1, 0, 0, 1, 0, "MAGNETIC_ENERGY would list a field it never solved for"},
      {"the averages over a period", 1, 0, 0, 0, 1, "the averages over a period (AVERAGE"},
      {"the averages of an AC run", 0, 1, 0, 0, 1, "the averages over a period (AVERAGE"},
      {"a transient run of the conductors' current", 1, 0, 0, 0, 0, nullptr},
      {"an AC run of the conductors' current", 0, 1, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All five settings are written for every row, so nothing carries over from the row before.
    analysis_type.analysis_transient = c.transient;
    analysis_type.analysis_ac = c.ac;
    field_source_at(0)->circuit_driven = c.circuit;
    print_output.magnetic_energy = c.energy;
    post_average = c.average;
    // An accepted row must leave here, since a null says cannot be searched for below.
    if (c.says == nullptr) {
      EXPECT_NO_THROW(refuse_unbuilt_coil_source_uses());
      continue;
    }
    const std::string message = failure_of<std::logic_error>([] { refuse_unbuilt_coil_source_uses(); });
    // rfind with start position 0 can match only at the beginning, so this requires the message to
    // open with the series and the POTENTIAL setting.
    EXPECT_EQ(message.rfind("COIL SERIES_ID 7: under POTENTIAL 4", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find("POTENTIAL 0 or 2"), std::string::npos) << message;
  }
  // SetUp() as written here resets analysis_type but not the print, averaging or potential
  // options. Left as they are, those would reach later tests in the same process.
  analysis_type = kept;
  print_output = kept_print;
  post_average = 0;
  field_source_at(0)->circuit_driven = 0;
  potential_option_b = potential_option_c = 0;
}

}  // namespace
