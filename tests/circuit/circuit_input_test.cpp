// The CIRCUIT entry of block "17_Field_Source" in card and JSON form: both
// forms give one circuit (the card form through its converted document),
// the matrix forms and the value-line rules of the cards, and the refusals
// of both readers naming the card or the key.
#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "circuit/circuit_data.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "source/field_sources.h"
#include "source/source_input.h"
#include "source/source_services.h"
#include "support/input_fixture.h"

namespace {

// Two surface-current series, 5 and 6, for the circuits to drive.
const char* const series_cards = "SUFCUR 5 0 3\nSUFCUR 6 0 8\n";
const char* const series_json =
    R"({"SUFCUR": {"SERIES_ID": 5, "SMAT_ID": 3}}, {"SUFCUR": {"SERIES_ID": 6, "SMAT_ID": 8}})";

// Two series, two supplies, REGION_FACTOR 2 and REGION_PARALLEL 4, a lower
// triangular inductance, a diagonal resistance and a full connection.
const char* const circuit_cards =
    "CIRCUIT\n"
    "2 2 2 0 1 0 4\n"
    "5 6\n"
    "1\n"
    "* a comment line between the rows\n"
    "2 3\n"
    "0.5 0.25\n"
    "1 0\n"
    "1 1\n"
    "1 1 0 0\n"
    "2 0 3 1.5\n"
    "END\n";

class CircuitInputTest : public ControlInputTest {
 protected:
  void SetUp() override {
    ControlInputTest::SetUp();
    restart();
  }
  void TearDown() override {
    free_circuit();
    free_field_sources();
    ControlInputTest::TearDown();
  }
  void restart() {
    free_circuit();
    free_field_sources();
    input_card_file = delete_file(input_card_file);
    free_control_input();
    set_echo_file(check_file->stream);
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_transient = 1;
  }
  void read_cards(const std::string& entries) {
    write_text_file(path("in.dat"),
                    std::string("* SOURCE *\nSOURCE\n") + series_cards + entries + "END\n");
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_field_sources();
  }
  void read_json(const std::string& circuit) {
    write_text_file(path("in.json"), std::string("{\"17_Field_Source\": [") + series_json +
                                         ", {\"CIRCUIT\": " + circuit + "}]}");
    ASSERT_TRUE(load_json_input("in.json"));
    read_field_sources();
  }
  template <typename E>
  std::string card_failure(const std::string& entries) {
    restart();
    return failure_of<E>([&] { read_cards(entries); });
  }
  template <typename E>
  std::string json_failure(const std::string& circuit) {
    restart();
    return failure_of<E>([&] { read_json(circuit); });
  }

  // Every value the readers set.
  static std::string circuit_dump() {
    const _CIRCUIT& c = circuit;
    std::ostringstream out;
    out << "present=" << circuit_present << " factor=" << region_factor
        << " parallel_inverse=" << region_parallel_inverse << " series=" << c.no_series
        << " supplies=" << c.no_power_supplies << " full=" << c.connection_matrix_given << "\n";
    const uint32_t n = c.no_series;
    for (uint32_t i = 0; i < n; ++i) {
      out << "series " << c.series_ids[i] << " driven=" << c.series_sources[i]->circuit_driven
          << " L";
      for (uint32_t j = 0; j < n; ++j) out << " " << c.external_inductance[i * n + j];
      out << " R";
      for (uint32_t j = 0; j < n; ++j) out << " " << c.external_resistance[i * n + j];
      out << " C";
      for (int32_t k = 0; k < c.no_power_supplies; ++k) out << " " << connection_coefficient(i, k);
      out << "\n";
    }
    for (int32_t k = 0; k < c.no_power_supplies; ++k) {
      const _POWER_SUPPLY& s = c.power_supplies[k];
      out << "supply " << s.ps_id << " type=" << s.type << " time=" << s.time_id
          << " current=" << s.current << "\n";
    }
    return out.str();
  }
};

TEST_F(CircuitInputTest, CardAndJsonFormsGiveTheSameCircuit) {
  read_cards(circuit_cards);
  const std::string from_cards = circuit_dump();
  EXPECT_EQ(from_cards,
            "present=1 factor=0.5 parallel_inverse=0.25 series=2 supplies=2 full=1\n"
            "series 5 driven=1 L 1 2 R 0.5 0 C 1 0\n"
            "series 6 driven=1 L 2 3 R 0 0.25 C 1 1\n"
            "supply 1 type=1 time=0 current=0\n"
            "supply 2 type=0 time=3 current=1.5\n");
  const Json::Value converted = input_json_root()["17_Field_Source"][2]["CIRCUIT"];
  EXPECT_EQ(converted["INDUCTANCE_MATRIX"]["MATRIX"][1][1].asDouble(), 3.0);
  EXPECT_EQ(converted["RESISTANCE_MATRIX"]["IN_RES"].asInt(), 1);
  EXPECT_EQ(converted["POWER_SUPPLIES"][1]["INITIAL_CURRENT"].asDouble(), 1.5);

  restart();
  Json::StreamWriterBuilder writer;
  read_json(Json::writeString(writer, converted));
  EXPECT_EQ(circuit_dump(), from_cards);
  EXPECT_EQ(find_power_supply(2), &circuit.power_supplies[1]);
  EXPECT_EQ(find_power_supply(3), nullptr);
}

// A JSON row longer than its position needs keeps its leading values; a
// supply without INITIAL_CURRENT starts at 0; absent matrices are zero.
TEST_F(CircuitInputTest, JsonMatrixFormsAndDefaults) {
  read_json(R"({"SERIES_IDS": [5, 6], "REGION_FACTOR": 2, "REGION_PARALLEL": 4,
                "INDUCTANCE_MATRIX": {"IN_IND": 0, "MATRIX": [[1, 9], [2, 3, 9]]},
                "CONNECTION_MATRIX": {"IN_CON": 1},
                "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 1, "TIME_ID": 0},
                                   {"PS_ID": 1, "TYPE": 0, "TIME_ID": 2}]})");
  EXPECT_EQ(circuit_dump(),
            "present=1 factor=0.5 parallel_inverse=0.25 series=2 supplies=2 full=0\n"
            "series 5 driven=1 L 1 2 R 0 0 C 1 0\n"
            "series 6 driven=1 L 2 3 R 0 0 C 0 1\n"
            "supply 1 type=1 time=0 current=0\n"
            "supply 1 type=0 time=2 current=0\n");
  // Two supplies of one PS_ID: the first is found.
  EXPECT_EQ(find_power_supply(1), &circuit.power_supplies[0]);
  EXPECT_FALSE(
      echo_json["17_Field_Source"][2]["CIRCUIT"]["POWER_SUPPLIES"][0].isMember("INITIAL_CURRENT"));
}

TEST_F(CircuitInputTest, JsonRefusalsNameTheKey) {
  const struct {
    const char* circuit;
    const char* message;
  } rows[] = {
      {R"({"SERIES_IDS": [5], "CONNECTION_MATRIX": {"IN_CON": 1}, "REGION_FACTOR": 0.5, "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "check key REGION_FACTOR"},
      {R"({"SERIES_IDS": [5], "CONNECTION_MATRIX": {"IN_CON": 1}, "REGION_PARALLEL": 0, "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "check key REGION_PARALLEL"},
      {R"({"POWER_SUPPLIES": [{"PS_ID": 1}]})", "No SERIES_IDS is found."},
      {R"({"SERIES_IDS": [], "POWER_SUPPLIES": []})", "No SERIES_IDS is found."},
      {R"({"SERIES_IDS": [5], "CONNECTION_MATRIX": {"IN_CON": 1}, "POWER_SUPPLIES": [{"PS_ID": 0}]})",
       "check key PS_ID"},
      {R"({"SERIES_IDS": [5], "CONNECTION_MATRIX": {"IN_CON": 1}, "POWER_SUPPLIES": [{"TYPE": 0}]})",
       "check key PS_ID"},
      {R"({"SERIES_IDS": [5], "CONNECTION_MATRIX": {"IN_CON": 1}, "POWER_SUPPLIES": [{"PS_ID": 1, "TYPE": 2}]})",
       "check key TYPE"},
      {R"({"SERIES_IDS": [5], "CONNECTION_MATRIX": {"IN_CON": 1}, "POWER_SUPPLIES": [{"PS_ID": 1, "TIME_ID": -1}]})",
       "check key TIME_ID"},
      {R"({"SERIES_IDS": 5, "CONNECTION_MATRIX": {"IN_CON": 1}, "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "SERIES_IDS is not array."},
      {R"({"SERIES_IDS": [9], "CONNECTION_MATRIX": {"IN_CON": 1}, "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "Field source is not found for Field_source ID 9"},
      {R"({"SERIES_IDS": [0], "CONNECTION_MATRIX": {"IN_CON": 1}, "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "Field source is not found for Field_source ID 0"},
      {R"({"SERIES_IDS": [5, 5], "CONNECTION_MATRIX": {"IN_CON": 1},
           "POWER_SUPPLIES": [{"PS_ID": 1}, {"PS_ID": 2}]})",
       "Field source 5 is named twice in SERIES_IDS"},
      {R"({"SERIES_IDS": [5, 6], "CONNECTION_MATRIX": {"IN_CON": 1}, "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "one power supply per series"},
      {R"({"SERIES_IDS": [5], "CONNECTION_MATRIX": 3, "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "MATRIX of CONNECTION_MATRIX holds fewer values"},
      // IN_CON absent reads 0: a full connection, whose matrix is missing.
      {R"({"SERIES_IDS": [5], "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "MATRIX of CONNECTION_MATRIX holds fewer values"},
      {R"({"SERIES_IDS": [5, 6], "INDUCTANCE_MATRIX": {"IN_IND": 0, "MATRIX": [[1], [2]]},
           "CONNECTION_MATRIX": {"IN_CON": 0, "MATRIX": [[1], [1]]},
           "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "MATRIX of INDUCTANCE_MATRIX holds fewer values"},
      {R"({"SERIES_IDS": [5, 6], "CONNECTION_MATRIX": {"IN_CON": 0, "MATRIX": [[1]]},
           "POWER_SUPPLIES": [{"PS_ID": 1}]})",
       "MATRIX of CONNECTION_MATRIX holds fewer values"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.circuit);
    const std::string what = json_failure<std::invalid_argument>(row.circuit);
    EXPECT_NE(what.find(row.message), std::string::npos) << what;
  }
}

// The lines of one row or diagonal: every line but the one completing it
// holds 10 values, and none holds more than are still needed. IN_IND 2
// reads no line, and REGION_FACTOR / REGION_PARALLEL 0 read as 1.
TEST_F(CircuitInputTest, CardValueLinesOfTenAndTheCompletingLine) {
  std::string ids, diagonal_one_line, diagonal_ten_five;
  for (int32_t k = 1; k <= 15; ++k) {
    ids += std::to_string(k) + (k == 7 ? "\n" : " ");
    diagonal_one_line += std::to_string(k) + " ";
    diagonal_ten_five += std::to_string(k) + (k == 10 ? "\n" : " ");
  }
  std::string sources;
  for (int32_t k = 1; k <= 15; ++k) sources += "SUFCUR " + std::to_string(100 + k) + " 0 3\n";
  auto cards = [&](const std::string& inductance) {
    std::string ids_line;
    for (int32_t k = 1; k <= 15; ++k) ids_line += std::to_string(100 + k) + (k == 4 ? "\n" : " ");
    return sources + "CIRCUIT\n15 15 0 1 2 1 0\n" + ids_line + "\n" + inductance + "\n" + [] {
      std::string s;
      for (int32_t k = 1; k <= 15; ++k) s += std::to_string(k) + " 0 0 0\n";
      return s;
    }() + "END\n";
  };
  for (const std::string& inductance : {diagonal_one_line, diagonal_ten_five}) {
    restart();
    write_text_file(path("in.dat"), "* SOURCE *\nSOURCE\n" + cards(inductance) + "END\n");
    input_card_file = new_file("in.dat", 0);
    open_file(input_card_file, "r");
    read_field_sources();
    ASSERT_EQ(circuit.no_series, 15u);
    EXPECT_EQ(circuit.external_inductance[14 * 15 + 14], 15.0);
    EXPECT_EQ(circuit.external_resistance[0], 0.0);
    EXPECT_EQ(region_factor, 1.0);
    EXPECT_EQ(region_parallel_inverse, 1.0);
    EXPECT_EQ(input_json_root()["17_Field_Source"][15]["CIRCUIT"]["REGION_FACTOR"].asDouble(), 1.0);
  }
  // Eight and seven: the first line neither holds ten nor completes.
  std::string eight_seven;
  for (int32_t k = 1; k <= 15; ++k) eight_seven += std::to_string(k) + (k == 8 ? "\n" : " ");
  restart();
  write_text_file(path("in.dat"), "* SOURCE *\nSOURCE\n" + cards(eight_seven) + "END\n");
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  EXPECT_NE(
      failure_of<std::invalid_argument>([] { read_field_sources(); }).find("Error in card No."),
      std::string::npos);
}

// A row of 12 values (the twelfth lower-triangle row) given as 10 + 2.
TEST_F(CircuitInputTest, CardRowOfTwelveSpreadsOverTwoLines) {
  std::string sources, ids, rows;
  for (int32_t k = 1; k <= 12; ++k) {
    sources += "SUFCUR " + std::to_string(100 + k) + " 0 3\n";
    ids += std::to_string(100 + k) + " ";
    for (int32_t j = 1; j <= k; ++j) rows += std::to_string(j) + (j == 10 && k > 10 ? "\n" : " ");
    rows += "\n";
  }
  std::string supplies;
  for (int32_t k = 1; k <= 12; ++k) supplies += std::to_string(k) + " 0 0 0\n";
  read_cards(sources + "CIRCUIT\n12 12 0.5 0 2 1 2\n" + ids + "\n" + rows + supplies + "END\n");
  EXPECT_EQ(circuit.external_inductance[11 * 12 + 11], 12.0);
  EXPECT_EQ(circuit.external_inductance[0 * 12 + 11], 1.0);  // mirrored
  // REGION_FACTOR 0.5 is a card value the JSON form would refuse.
  EXPECT_EQ(region_factor, 0.25);
}

TEST_F(CircuitInputTest, CardRefusalsAreCardErrors) {
  const char* const rows[] = {
      "CIRCUIT\n0 1 1 0 2 1 1\n",                 // no series
      "CIRCUIT\n1 0 1 0 2 1 1\n",                 // no supply
      "CIRCUIT\n1 1 -1 2 2 1 1\n",                // negative REGION_FACTOR
      "CIRCUIT\n1 1 1 3 2 1 1\n",                 // IN_IND 3
      "CIRCUIT\n1 1 1 2 2 2 1\n",                 // IN_CON 2
      "CIRCUIT\n1 1 1 2 2 1 x\n",                 // not a number
      "CIRCUIT\n2 1 1 2 2 1 1\n5 6\n",            // diagonal connection, 2 series, 1 supply
      "CIRCUIT\n1 1 1 2 2 1 1\n0\n",              // series id 0
      "CIRCUIT\n1 1 1 2 2 1 1\n5 6\n",            // too many ids
      "CIRCUIT\n1 1 1 2 2 1 1\n5\n0 0 0 0\n",     // PS_ID 0
      "CIRCUIT\n1 1 1 2 2 1 1\n5\n1 2 0 0\n",     // TYPE 2
      "CIRCUIT\n1 1 1 2 2 1 1\n5\n1 0 -1 0\n",    // TIME_ID -1
      "CIRCUIT\n2 2 1 0 2 1 1\n5 6\n1\n2 3 4\n",  // a row overshot
      "CIRCUIT\n1 1 1 1 2 1 1\n5\nx\n",           // a value that is not a number
  };
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    const std::string what =
        card_failure<std::invalid_argument>(std::string(row) + "1 0 0 0\nEND\n");
    EXPECT_NE(what.find("Error in card No."), std::string::npos) << what;
  }
  // The end of the file inside a matrix.
  restart();
  write_text_file(path("in.dat"), std::string("* SOURCE *\nSOURCE\n") + series_cards +
                                      "CIRCUIT\n2 1 1 0 2 0 1\n5 6\n1\n");
  input_card_file = new_file("in.dat", 0);
  open_file(input_card_file, "r");
  EXPECT_NE(
      failure_of<std::invalid_argument>([] { read_field_sources(); }).find("Error in card No."),
      std::string::npos);
  // A series id no source has.
  EXPECT_NE(card_failure<std::invalid_argument>("CIRCUIT\n1 1 1 2 2 1 1\n9\n1 0 0 0\nEND\n")
                .find("Field source is not found for Field_source ID 9"),
            std::string::npos);
}

// The comment line inside a matrix counts as a card of the error report:
// the overshooting line is card 10 of the file.
TEST_F(CircuitInputTest, CommentLinesCountInTheCardNumber) {
  const std::string what =
      card_failure<std::invalid_argument>("CIRCUIT\n2 2 1 0 2 1 1\n5 6\n1\n* comment\n2 3 4\n");
  EXPECT_NE(what.find("Error in card No.10 "), std::string::npos) << what;
}

// The release restores the start state, and a second reading after it
// gives the first circuit again.
TEST_F(CircuitInputTest, ReleaseRestoresTheStartState) {
  read_cards(circuit_cards);
  const std::string first = circuit_dump();
  free_circuit();
  EXPECT_EQ(circuit_present, 0);
  EXPECT_EQ(region_factor, 1.0);
  EXPECT_EQ(region_parallel_inverse, 1.0);
  EXPECT_EQ(coil_inductance_coupling, 0);
  EXPECT_EQ(circuit.power_supplies, nullptr);
  EXPECT_EQ(circuit.no_series, 0u);
  restart();
  read_cards(circuit_cards);
  EXPECT_EQ(circuit_dump(), first);
}

// A CIRCUIT card followed by its END card reads no circuit.
TEST_F(CircuitInputTest, EmptyCardEntryLeavesNoCircuit) {
  read_cards("CIRCUIT\nEND\n");
  EXPECT_EQ(circuit_present, 0);
  EXPECT_NE(check_text().find("* END of CIRCUIT"), std::string::npos);
  EXPECT_NE(check_text().find("No. of field sources != no. of coils in circuit"),
            std::string::npos);
}

}  // namespace
