// NONCONFORMAL_CONDITION: the nonconformal face table from JSON and cards,
// the converted document read back, and what each form refuses.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "boundary/nonconformal_input.h"
#include "boundary/sliding_faces.h"
#include "boundary_blocks_fixture.h"
#include "io/card_reader.h"
#include "io/json_input.h"
#include "io/shape_function_order.h"
#include "mesh/mesh_settings.h"

namespace {

// The member stands without outer braces so that it can be joined with block 14 in document() or
// be wrapped alone, as the JSON case without NONCONFORMAL_CONDITION does.
const std::string b13 =
    R"("13_Boundary_Conditions": {"FAR_BOUNDARY_CONDITION": 0, "DISTANCE_JUDGE": 1e-4})";
// These six cards go in front of the text of each card case, so the first card of a case follows
// the eight zeros.
const std::string plain_13_14 = "0 0 0\n1e-4\n0 0\n0 0\n0\n0 0 0 0 0 0 0 0\n";

// The faces text is pasted in as it is, not parsed, so a case can also pass "[]", "{}" or a face
// with a missing key and leave the judgement to the reader.
std::string document(const std::string& faces) {
  return "{" + b13 + R"(, "14_Periodic_Boundary_Conditions": {"NONCONFORMAL_CONDITION": )" +
         faces + "}}";
}

// The table as text, one face a line.
std::string table() {
  // Two readings are compared through this text alone. Angles and displacements are not printed,
  // so a match says nothing about them.
  const _SLIDING_FACES& t = nonconformal_faces;
  std::string s = "kind " + std::to_string(t.nonconformal_table) + " line_input " +
                  std::to_string(t.line_input) + "\n";
  for (int32_t i = 0; i < t.no_faces; ++i) {
    const _SLIDING_FACE& f = t.faces[i];
    // The transform is dereferenced without a check, so each face in the table must have one by
    // the time the text is made.
    const _PERIODIC_CONDITION& c = *f.transform;
    s += "no " + std::to_string(f.face_no) + " type " + std::to_string(c.kind) + " sym " +
         std::to_string(c.symmetry) + " div " + std::to_string(f.slide_ndiv) + " smat " +
         std::to_string(f.slide_mat_id) + " moving " + std::to_string(f.moving_direction_mat_id) +
         " fit " + std::to_string(f.fitness) + " nc " + std::to_string(f.nonconformal) + " mesh " +
         std::to_string(f.mesh_no) + " lines " + std::to_string(f.no_lines);
    // A line shows only its start x, end z and division: 0.1 0 0 to 0.2 0 0.5 with division 4
    // prints as (0.100000,0.500000/4). std::to_string gives a double six decimals, so expected
    // rows must spell them out.
    for (int32_t l = 0; l < f.no_lines; ++l)
      s += " (" + std::to_string(f.lines[l].start.x) + "," + std::to_string(f.lines[l].end.z) +
           "/" + std::to_string(f.line_ndiv[l]) + ")";
    s += "\n";
  }
  return s;
}

// Each helper runs one reading and returns the resulting table as text; when the reader throws,
// the exception passes through the helper to failure_of in the refusal test.
class NonconformalInputTest : public BoundaryBlocksTest {
 protected:
  // The helpers copy this into the global quad_tri before each reading, so a test that wants
  // another value must change it here; setting quad_tri itself would be overwritten.
  int32_t quad_tri_setting = 2;
  // The face table and quad_tri are globals that outlive the fixture, so both are put back here,
  // or the next test would start with them.
  void TearDown() override {
    free_sliding_faces(&nonconformal_faces);
    quad_tri = 0;
    BoundaryBlocksTest::TearDown();
  }
  std::string json(const std::string& faces) {
    read_json_text(document(faces));
    // This has to precede the reader, which refuses faces when quad_tri is 0 or 1.
    quad_tri = quad_tri_setting;
    read_nonconformal_condition();
    return table();
  }
  std::string cards(const std::string& text) {
    read_cards(plain_13_14 + text);
    quad_tri = quad_tri_setting;
    clear_card_values();
    read_nonconformal_condition();
    return table();
  }
  // The converted document of a card reading, read back as JSON input.
  std::string converted_read_back() {
    // Must follow a card reading, whose converted document is in input_json. The copy keeps that
    // document apart from the global while it is read again, and freeing the table first means the
    // returned text can only come from the second reading.
    Json::Value document = input_json;
    free_sliding_faces(&nonconformal_faces);
    read_json(document);
    quad_tri = quad_tri_setting;
    read_nonconformal_condition();
    return table();
  }
};

TEST_F(NonconformalInputTest, JsonFaces) {
  struct ROW {
    const char* what;
    const char* faces;
    const char* table;
  };
  // Face numbers follow the list order from 1, and omitted members appear as 0, such as SYMMETRY
  // and MESH_NO in the first face. A FITNESS given as the string "0.05 * 2" is evaluated and
  // prints as 0.100000.
  const ROW rows[] = {
      {"material face and moving-direction face",
       R"([{"TYPE": 2, "ANGLE": 90, "SURFACE_CONDITION": {"DIVISION": 8, "SMAT_ID": 4,
            "FITNESS": "0.05 * 2"}},
           {"TYPE": 1, "SYMMETRY": 1, "DXYZ": [0, 0, 0.5],
            "SURFACE_CONDITION": {"DIVISION": 12, "MOVING_DIRECTION_MAT_ID": 3}}])",
       "kind 1 line_input 0\n"
       "no 1 type 2 sym 0 div 8 smat 4 moving 0 fit 0.100000 nc 1 mesh 0 lines 0\n"
       "no 2 type 1 sym 1 div 12 smat 0 moving 12 fit 0.000000 nc 1 mesh 0 lines 0\n"},
      // TYPE 4 and 5 are taken from JSON (cards stop at 3).
      {"line faces", R"([{"TYPE": 5, "DXYZ": [0.5, 0, 0], "PXYZ": [0, 0, 0.5], "SURFACE_CONDITION": {"DIVISION": 3,
            "LINE_INPUT": {"MESH_NO": 1, "START_END_XYZ": [[0.1, 0, 0, 0.2, 0, 0.5],
                                                           [1, 0, 0, 2, 0, 3]],
                           "DIVISION": [4, 6]}}}])",
       "kind 1 line_input 1\n"
       "no 1 type 5 sym 0 div 3 smat 0 moving 0 fit 0.000000 nc 1 mesh 1 lines 2 "
       "(0.100000,0.500000/4) (1.000000,3.000000/6)\n"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(json(row.faces), row.table);
  }
  // Without the member the table is empty, and no message.
  read_json_text("{" + b13 + "}");
  quad_tri = 2;
  read_nonconformal_condition();
  // The last row left one face and line_input 1, so this text also shows that a new reading drops
  // the old faces and resets the flag.
  EXPECT_EQ(table(), "kind 1 line_input 0\n");
}

TEST_F(NonconformalInputTest, CardFacesAndTheirConvertedDocument) {
  struct ROW {
    const char* what;
    const char* cards;
    const char* table;
  };
  // The first card carries TYPE, SYMMETRY, DIVISION, SMAT_ID, FITNESS, LINE_INPUT and N_FACES;
  // later faces have no count. LINE_INPUT 1 there holds for the second face too, though its own
  // sixth value is 0. Its card "1 0 0 2 0 3 2 2 5" gives start, end, mesh 2, two lines and
  // division 5, and "4 0 0 5 0 6 7" adds the line with division 7.
  const ROW rows[] = {
      {"two material faces, the second with the moving direction",
       "2 -1 8 4 0.1 0 2 0\n90\n1 1 12 3 0.2 1\n0 0 0.5\n",
       "kind 1 line_input 0\n"
       "no 1 type 2 sym -1 div 8 smat 4 moving 0 fit 0.100000 nc 1 mesh 0 lines 0\n"
       "no 2 type 1 sym 1 div 12 smat 3 moving 12 fit 0.200000 nc 1 mesh 0 lines 0\n"},
      // SMAT_ID -1: DIVISION and FITNESS are not checked; NO_LINES 0 is one
      // line, NO_LINES 2 one more card without heading.
      {"line faces", "2 0 0 -1 0.7 1 2 0\n90\n0.1 0 0 0.2 0 0.5 1 0 4\n"
                     "2 0 5 3 0 0\n45\n1 0 0 2 0 3 2 2 5\n4 0 0 5 0 6 7\n",
       "kind 1 line_input 1\n"
       "no 1 type 2 sym 0 div 0 smat -1 moving 0 fit 0.700000 nc 1 mesh 1 lines 1 "
       "(0.100000,0.500000/4)\n"
       "no 2 type 2 sym 0 div 5 smat 3 moving 0 fit 0.000000 nc 1 mesh 2 lines 2 "
       "(1.000000,3.000000/5) (4.000000,6.000000/7)\n"},
  };
  for (const ROW& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(cards(row.cards), row.table);
  }
  // The converted document reads back to the same faces, a moving-direction
  // face with its surface material included.
  const std::string read = cards("2 1 8 4 0.1 0 2 0\n90\n1 0 12 3 0.2 1\n0 0 0.5\n");
  // The symmetries in these cards are 1 and 0; -1, which cards accept, is refused as a JSON value.
  EXPECT_EQ(converted_read_back(), read);
}

TEST_F(NonconformalInputTest, RefusalsNameTheKeyOrCard) {
  // A valid surface condition, so that a row using it fails for the one thing its name tells.
  const char* const ok = R"("SURFACE_CONDITION": {"DIVISION": 4, "SMAT_ID": 3})";
  // Left open on purpose: each row adds the rest of the face and the closing brackets. Its
  // substr(1) drops the "[" to begin a second face in the same list.
  const std::string rotation = R"([{"TYPE": 2, "ANGLE": 90, )";
  const std::string f_ok = rotation + ok + "}]";
  struct JSON_ROW {
    const char* what;
    std::string faces;
    const char* report;
  };
  // The report is a part of the expected message, not the whole of it. The rows run with
  // quad_tri_setting still 2, so the QUAD_TRI refusal cannot stand in for the one meant.
  const JSON_ROW json_rows[] = {
      {"TYPE 6", R"([{"TYPE": 6, )" + std::string(ok) + "}]", "check key TYPE"},
      {"no TYPE", std::string("[{") + ok + "}]", "check key TYPE"},
      {"TYPE a real", R"([{"TYPE": 2.5, "ANGLE": 90, )" + std::string(ok) + "}]",
       "TYPE must be an integer"},
      {"SYMMETRY -1", R"([{"TYPE": 2, "ANGLE": 90, "SYMMETRY": -1, )" + std::string(ok) + "}]",
       "check key SYMMETRY"},
      {"no SURFACE_CONDITION", R"([{"TYPE": 2, "ANGLE": 90}])", "check key SURFACE_CONDITION"},
      {"DIVISION 0", rotation + R"("SURFACE_CONDITION": {"DIVISION": 0, "SMAT_ID": 3}}])",
       "check key DIVISION"},
      {"no DIVISION", rotation + R"("SURFACE_CONDITION": {"SMAT_ID": 3}}])", "check key DIVISION"},
      {"no surface", rotation + R"("SURFACE_CONDITION": {"DIVISION": 3}}])", "check below"},
      {"FITNESS 0.5",
       rotation + R"("SURFACE_CONDITION": {"DIVISION": 3, "SMAT_ID": 3, "FITNESS": 0.5}}])",
       "check key FITNESS"},
      {"MESH_NO -1", rotation + R"("SURFACE_CONDITION": {"DIVISION": 3, "LINE_INPUT":
          {"MESH_NO": -1, "START_END_XYZ": [[0, 0, 0, 1, 1, 1]], "DIVISION": [2]}}}])",
       "check key MESH_NO"},
      {"short line", rotation + R"("SURFACE_CONDITION": {"DIVISION": 3, "LINE_INPUT":
          {"START_END_XYZ": [[0, 0, 0, 1, 1]], "DIVISION": [2]}}}])",
       "check key START_END_XYZ"},
      {"a line without its division", rotation + R"("SURFACE_CONDITION": {"DIVISION": 3,
          "LINE_INPUT": {"START_END_XYZ": [[0, 0, 0, 1, 1, 1], [1, 1, 1, 2, 2, 2]],
          "DIVISION": [2]}}}])",
       "check key DIVISION"},
      {"lines on the second face only", rotation + ok + "}, " + rotation.substr(1) +
          R"("SURFACE_CONDITION": {"DIVISION": 3, "LINE_INPUT":
          {"START_END_XYZ": [[0, 0, 0, 1, 1, 1]], "DIVISION": [2]}}}])",
       "check key LINE_INPUT"},
      {"empty list", "[]", "check key NONCONFORMAL_CONDITION"},
      {"not a list", "{}", "check key NONCONFORMAL_CONDITION"},
  };
  for (const JSON_ROW& row : json_rows) {
    SCOPED_TRACE(row.what);
    const std::string report = failure_of<std::invalid_argument>([&] { json(row.faces); });
    EXPECT_NE(report.find(row.report), std::string::npos) << report;
  }
  // Faces without QUAD_TRI 2 would be read by no one.
  for (int32_t q : {0, 1}) {
    // The faces are valid here, which leaves the setting as the only cause of the refusal.
    quad_tri_setting = q;
    const std::string report = failure_of<std::invalid_argument>([&] { json(f_ok); });
    EXPECT_NE(report.find("read only with QUAD_TRI 2"), std::string::npos) << report;
  }
  // Without this the card rows below would run with the 1 left by the loop.
  quad_tri_setting = 2;

  struct CARD_ROW {
    const char* what;
    const char* cards;
  };
  // A count of 1000000000 must end in std::invalid_argument like the others; running out of memory
  // would raise a different exception and fail the row.
  const CARD_ROW card_rows[] = {
      {"TYPE 4", "4 0 8 4 0.1 0 1 0\n"},
      {"SYMMETRY 2", "2 2 8 4 0.1 0 1 0\n90\n"},
      {"FITNESS 0.5", "2 0 8 4 0.5 0 1 0\n90\n"},
      {"no material, not -1", "2 0 8 0 0.1 0 1 0\n90\n"},
      {"SMAT_ID -1 without lines", "2 0 0 -1 0 0 1 0\n90\n"},
      {"LINE_INPUT 2", "2 0 8 4 0.1 2 1 0\n90\n"},
      {"N_FACES 0", "2 0 8 4 0.1 0 0 0\n90\n"},
      {"N_FACES beyond the file", "2 0 8 4 0.1 0 1000000000 0\n90\n"},
      {"second face DIVISION 0", "2 0 8 4 0.1 0 2 0\n90\n2 0 0 4 0.1 0\n90\n"},
      {"second face SMAT_ID -1", "2 0 8 4 0.1 0 2 0\n90\n2 0 8 -1 0.1 0\n90\n"},
      {"NO_LINES -1", "2 0 8 4 0.1 1 1 0\n90\n0 0 0 1 0 0 0 -1 2\n"},
      {"line DIVISION -1", "2 0 8 4 0.1 1 1 0\n90\n0 0 0 1 0 0 0 2 2\n0 0 0 1 1 1 -1\n"},
      {"a line card missing", "2 0 8 4 0.1 1 1 0\n90\n0 0 0 1 0 0 0 2 2\n"},
      {"the second face missing", "2 0 8 4 0.1 0 2 0\n90\n"},
  };
  for (const CARD_ROW& row : card_rows) {
    SCOPED_TRACE(row.what);
    const std::string report = failure_of<std::invalid_argument>([&] { cards(row.cards); });
    // Only the common start of the message is compared, so a row does not pin down which card is
    // named.
    EXPECT_NE(report.find("Error in card No."), std::string::npos) << report;
  }
}

}  // namespace
