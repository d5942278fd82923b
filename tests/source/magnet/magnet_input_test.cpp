// The MAGNET reader in card and JSON form: the records it makes, the
// converted document of card input read back as JSON, the refusals, and the
// initial-magnetization file.
#include "source/magnet/magnet_input.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <sstream>
#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/control_input.h"
#include "io/files.h"
#include "io/json_input.h"
#include "property/magnetic_property.h"
#include "property/mat_property.h"
#include "post/solution_services.h"
#include "source/magnet/nonlinear_magnet.h"
#include "source/field_sources.h"
#include "source/magnet/magnetization_file.h"
#include "source/source_input.h"
#include "source/source_services.h"
#include "support/source_block_fixture.h"

namespace {

// Feeds MAGNET sources to the reader as cards and as JSON and compares what comes out as text, so
// that one string stands for all the records built. records() flattens the global field_sources
// into that string; a test reads one form, keeps the string, calls restart() and reads the next
// form against it. Refusals are provoked with a bad input and recognised by a fragment of the
// message. A derived fixture turns on the nonlinear analysis and prints material laws instead of
// source records. The last test writes small files and calls the magnetization file reader
// directly, without a source block.
class MagnetInputTest : public SourceBlockTest {
 protected:

  // Every record of every MAGNET source.
  static std::string records() {
    std::ostringstream out;
    for (int32_t s = 0; s < field_sources.count; ++s) {
      const _FIELD_SOURCE* source = field_source_at(s);
      out << "source " << source->series_id << " time=" << source->time_id << "\n";
      // The parts of a magnet are counted and given their material through the conductor_part
      // functions; the same index k then picks the record from magnet_source_record.
      for (int32_t k = 0; k < conductor_part_count(source); ++k) {
        const _MAGNET_INPUT* r = magnet_source_record(source, k);
        out << " mat=" << conductor_part_material_id(source, k) << " type=" << r->input_type
            << " coord=" << r->coord_id << " v=" << r->vector[0] << "," << r->vector[1] << ","
            << r->vector[2];
        // The series, table and formulas are printed only when their pointer is set, so a record
        // that carries a block of another input type changes the string and fails the comparison.
        if (r->series != nullptr) {
          const _MAGNET_SINE_SERIES* t = r->series;
          out << " poles=" << t->no_poles << " angle=" << t->angle << " v=" << t->vector[0] << ","
              << t->vector[1] << "," << t->vector[2] << " terms=";
          for (int32_t i = 0; i < t->no_orders; ++i)
            out << t->orders[i].order << ":" << t->orders[i].amplitude << " ";
        }
        // A row is printed as element:third component. The tables in this test put their vectors
        // along z, so that one number tells the rows apart.
        if (r->table != nullptr) {
          out << " option=" << r->table->read_option << " rows=";
          for (int32_t i = 0; i < r->table->count; ++i)
            out << r->table->entries[i].elem_id << ":" << r->table->entries[i].values[2] << " ";
        }
        // The parsed formulas are shown as present, without their text; the text is looked at
        // through FUNCTION_MZ of the converted document.
        if (r->functions != nullptr) out << " formulas";
        out << "\n";
      }
    }
    return out.str();
  }
};

// The header card holds SERIES_ID, TIME_ID, a count and INPUT_TYPE. For types 0, 2 and 3 the count
// is of parts, while for type 1 it is of element rows: "4 1 2 1" is followed by one card with
// material 3, coordinate system 0 and read option 0, and then by the rows of elements 7 and 9. In
// series 2 the card "2 4 30" gives two terms, four poles and the angle 30, and the term cards come
// before the part cards.
const char* const magnet_cards =
    "MAGNET 1 2 2 0\n1 0 0 0 1.2\n3 4 0.5 0 0\n"
    "MAGNET 2 1 2 2\n2 4 30\n1 1.0\n3 -0.2\n1 0 0 0 1\n2 0 0 1 0\n"
    "MAGNET 3 1 1 3\nf(x,y,z) = x;;\nf(x,y,z) = 0;;\nf(x,y,z) =\n 2*z;;\n2 0\n"
    "MAGNET 4 1 2 1\n3 0 0\n7 0 0 1.5\n9 0 0 -1.5\n";

// The cards, the JSON that says the same, and the document converted from
// the cards read back as JSON make the same records: the converted sine
// series carries its terms in ORDERS and AMPLITUDES, without a count.
TEST_F(MagnetInputTest, CardsJsonAndTheConvertedDocumentMakeTheSameRecords) {
  read_cards(magnet_cards);
  const std::string from_cards = records();
  // The vector of the record itself stays 0,0,0 for types 1 to 3. The direction on a sine part's
  // card goes into its series, as 0,0,1 for material 1 and 0,1,0 for material 2, and both parts
  // show the same two terms.
  EXPECT_EQ(from_cards,
            "source 1 time=2\n"
            " mat=1 type=0 coord=0 v=0,0,1.2\n"
            " mat=3 type=0 coord=4 v=0.5,0,0\n"
            "source 2 time=1\n"
            " mat=1 type=2 coord=0 v=0,0,0 poles=4 angle=30 v=0,0,1 terms=1:1 3:-0.2 \n"
            " mat=2 type=2 coord=0 v=0,0,0 poles=4 angle=30 v=0,1,0 terms=1:1 3:-0.2 \n"
            "source 3 time=1\n"
            " mat=2 type=3 coord=0 v=0,0,0 formulas\n"
            "source 4 time=1\n"
            " mat=3 type=1 coord=0 v=0,0,0 option=0 rows=7:1.5 9:-1.5 \n");
  // Held by value, so that the converted document stays whole whatever restart() and the next read
  // do to the input root.
  const Json::Value converted = input_json_root()["17_Field_Source"];
  EXPECT_FALSE(converted[1]["MAGNET"].isMember("ORDER"));
  // The third formula begins on one card and ends on the next. Finding its end here shows that the
  // continuation card was joined to it.
  EXPECT_NE(converted[2]["MAGNET"]["FUNCTION_MZ"].asString().find("2*z;;"), std::string::npos)
      << converted[2]["MAGNET"]["FUNCTION_MZ"];
  restart();
  read_json(Json::writeString(Json::StreamWriterBuilder(), converted));
  EXPECT_EQ(records(), from_cards);
  restart();
  // The hand-written form uses the freedom that JSON has over cards: a component given as the
  // string "1.2", a MAT_ID of 3.0, and INPUT_TYPE, COORD_ID and READ_OPTION left out where they
  // are 0. The values in ORDER do not show in the records; what the reader asks of it is as many
  // elements as ORDERS.
  read_json(R"([
    {"MAGNET": {"SERIES_ID": 1, "TIME_ID": 2, "data": [{"MAT_ID": 1, "MXYZ": [0, 0, "1.2"]},
                {"MAT_ID": 3.0, "COORD_ID": 4, "MXYZ": [0.5, 0, 0]}]}},
    {"MAGNET": {"SERIES_ID": 2, "TIME_ID": 1, "INPUT_TYPE": 2, "NO_POLES": 4, "ANGLE": 30,
                "ORDER": [0, 0], "ORDERS": [1, 3], "AMPLITUDES": [1, -0.2],
                "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1]}, {"MAT_ID": 2, "MXYZ": [0, 1, 0]}]}},
    {"MAGNET": {"SERIES_ID": 3, "TIME_ID": 1, "INPUT_TYPE": 3, "FUNCTION_MX": "f(x,y,z) = x;;",
                "FUNCTION_MY": "f(x,y,z) = 0;;", "FUNCTION_MZ": "f(x,y,z) = 2*z;;",
                "data": [{"MAT_ID": 2}]}},
    {"MAGNET": {"SERIES_ID": 4, "TIME_ID": 1, "INPUT_TYPE": 1, "MAT_ID": 3,
                "data": [{"ELEM_ID": 7, "MXYZ": [0, 0, 1.5]}, {"ELEM_ID": 9, "MXYZ": [0, 0, -1.5]}]}}])");
  EXPECT_EQ(records(), from_cards);
  // The echo shows an absent COORD_ID as null.
  EXPECT_TRUE(echo_json["17_Field_Source"][0]["MAGNET"]["data"][0].isMember("COORD_ID"));
  // isMember has to be checked as well, because operator[] on a missing key also yields null and
  // isNull alone would pass for a key that was not echoed.
  EXPECT_TRUE(echo_json["17_Field_Source"][0]["MAGNET"]["data"][0]["COORD_ID"].isNull());
}

// An id of the wrong kind is reported like a missing key, so SERIES_ID "1" gives "No SERIES_ID
// keys found", while a number out of range gives "check key". Keys that belong to another
// INPUT_TYPE are refused instead of being passed over.
TEST_F(MagnetInputTest, BadEntriesAreRefusedNamingWhatToFix) {
  // NO_POLES 1 is refused because the pole pairs are NO_POLES / 2 rounded down. That gives 0 here,
  // and a factor 0 in the argument would make each sine term vanish.
  const struct {
    const char* json;
    const char* message;
  } json_rows[] = {
      {R"([{"MAGNET": {"SERIES_ID": "1", "TIME_ID": 1}}])", " No SERIES_ID keys found."},
      {R"([{"MAGNET": {"SERIES_ID": 1}}])", " No TIME_ID keys found."},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 0}}])", "check key TIME_ID"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 6}}])", "check key INPUT_TYPE"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "data": []}}])",
       "MAGNET SERIES_ID 1 lists no magnet"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "NO_POLES": 4,
          "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1]}]}}])",
       "NO_POLES is not used by MAGNET INPUT_TYPE 0"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"MAT_ID": 1, "TYPE": 1,
          "MXYZ": [0, 0, 1]}]}}])",
       "TYPE is not used by MAGNET INPUT_TYPE 0"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"MAT_ID": 1}]}}])",
       " No MXYZ keys found."},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"MAT_ID": 1, "MXYZ": [0, 1]}]}}])",
       "MXYZ must hold three values"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"MAT_ID": "1", "MXYZ": [0, 0, 1]}]}}])",
       " No MAT_ID keys found."},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"MAT_ID": 1, "COORD_ID": -1,
          "MXYZ": [0, 0, 1]}]}}])",
       "check key COORD_ID"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 1, "MAT_ID": 1,
          "READ_OPTION": 2, "data": [{"ELEM_ID": 1, "MXYZ": [0, 0, 1]}]}}])",
       "check key READ_OPTION"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 1, "MAT_ID": 1,
          "READ_OPTION": 1, "data": [{"ELEM_ID": 1, "MXYZ": [0, 0, 1]}]}}])",
       "data is not used with READ_OPTION 1"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 2, "NO_POLES": 1,
          "ORDERS": [1], "AMPLITUDES": [1], "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1]}]}}])",
       "NO_POLES 1 has no pole pair"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 2, "NO_POLES": 4,
          "ORDERS": [1, 3], "AMPLITUDES": [1], "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1]}]}}])",
       "AMPLITUDES must hold one amplitude per element of ORDERS"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 2, "NO_POLES": 4, "ORDER": [1],
          "ORDERS": [1, 3], "AMPLITUDES": [1, 2], "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1]}]}}])",
       "ORDER must hold as many elements as ORDERS"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 2, "NO_POLES": 4,
          "ORDERS": [0], "AMPLITUDES": [1], "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1]}]}}])",
       "ORDERS = 0 is outside its allowed range"},
      {R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 3, "FUNCTION_MX": "f(x,y,z) = x;;",
          "FUNCTION_MY": "f(x,y,z) = 0;;", "data": [{"MAT_ID": 1}]}}])",
       " No FUNCTION_MZ keys found."},
  };
  for (const auto& row : json_rows) {
    SCOPED_TRACE(row.json);
    const std::string text = json_failure<std::invalid_argument>(row.json);
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
  }
  // Apart from the TIME_ID of 0, these report the card and not a key. The bad values are, in
  // order: an input type of 6, a count too large for the cards, a count of -1, a count of 0, a
  // coordinate system of -1, a read option of 2, a series of 0 terms and a term of order 0.
  const struct {
    const char* cards;
    const char* message;
  } card_rows[] = {
      {"MAGNET 1 0 1 0\n1 0 0 0 1\n", "MAGNET SERIES_NO 1 has TIME_ID 0"},
      {"MAGNET 1 1 1 6\n", "Error in card No."},
      // A count the cards cannot hold sizes nothing.
      {"MAGNET 1 1 200000000 1\n2 0 0\n1 0 0 1\n", "Error in card No."},
      {"MAGNET 1 1 1 -1\n", "Error in card No."},
      {"MAGNET 1 1 0 0\n", "Error in card No."},
      {"MAGNET 1 1 1 0\n1 -1 0 0 1\n", "Error in card No."},
      {"MAGNET 1 1 1 1\n1 0 2\n", "Error in card No."},
      {"MAGNET 1 1 1 2\n0 4 0\n", "Error in card No."},
      {"MAGNET 1 1 1 2\n1 4 0\n0 1\n", "Error in card No."},
  };
  for (const auto& row : card_rows) {
    SCOPED_TRACE(row.cards);
    const std::string text = card_failure<std::invalid_argument>(row.cards);
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
  }
  // The whole message is compared, since its use lies in the list of materials that the model does
  // have. It is asked for as std::logic_error, the base class of std::invalid_argument.
  EXPECT_EQ(
      json_failure<std::logic_error>(
          R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "data": [{"MAT_ID": 9, "MXYZ": [0, 0, 1]}]}}])"),
      "MAGNET SERIES_ID 1: MAT_ID names MAT_ID 9, which the model lacks (its materials: MAT_ID "
      "1, 2, 3). Give the MAT_ID of the magnet's volume group.\n");
  // A phasor solve cannot hold the static bias of a nonlinear magnet's
  // remanence (a linear magnet is a phasor source there).
  for (const int type : {4, 5}) {
    // The flags are set after restart(), so that nothing it sets up can undo them, and before the
    // read, whose refusal depends on them. Assigning a fresh _ANALYSIS_TYPE first clears whatever
    // other analysis was chosen.
    restart();
    analysis_type = _ANALYSIS_TYPE{};
    analysis_type.analysis_ac = 1;
    analysis_type.analysis_non_linear = 1;
    write_text_file(path("in.json"), R"({"17_Field_Source": [{"MAGNET": {"SERIES_ID": 1,
        "TIME_ID": 1, "INPUT_TYPE": )" + std::to_string(type) +
                                         R"(, "data": [{"MAT_ID": 1, "MXYZ": [0, 0, 1]}]}}]})");
    ASSERT_TRUE(load_json_input("in.json"));
    // Loading is asserted on its own above, so the refusal has to come from read_field_sources()
    // and not from the parsing of the file.
    EXPECT_NE(failure_of<std::invalid_argument>([] { read_field_sources(); })
                  .find("MAGNET INPUT_TYPE " + std::to_string(type) +
                        " (a nonlinear magnet) cannot be used in AC calculation"),
              std::string::npos);
  }
  // Nonlinear and temperature-dependent magnets outside the analyses that
  // read their curves are refused before any part card.
  EXPECT_EQ(card_failure("MAGNET 1 1 1 5\n"),
            " Need to NON_LINEAR=1 and TEMP_DEPEND=1 for MAGNET INPUT_TYPE=5!\n");
  EXPECT_EQ(card_failure("MAGNET 1 1 1 4\n"), " Need to NON_LINEAR=1 for MAGNET INPUT_TYPE=4!\n");
}

// INPUT_TYPE 4 in a nonlinear analysis: the material's law becomes the
// kind-8 magnet law with the part's values, in both forms.
class NonlinearMagnetInputTest : public MagnetInputTest {
 protected:
  // The base settings go first and the flag is added on top; in the other order a base that
  // assigns the whole struct would clear it. Without the flag INPUT_TYPE 4 is refused at its
  // header card.
  void set_analysis() override {
    MagnetInputTest::set_analysis();
    analysis_type.analysis_non_linear = 1;
  }
  // Prints the law of each material that became a nonlinear magnet, followed by the global
  // nonlinear_magnet_mode. The stored permeability is absolute, so it is divided by mu0 = 4e-7 pi
  // to show the relative value of the input, such as 1.05.
  static std::string laws() {
    std::ostringstream out;
    for (int32_t i = 0; i < no_mat_ids; ++i) {
      const _MAGNETIC_PROPERTY* law = mat_properties[i].magnetic;
      // The type behind payload follows from kind, so the kind must be checked before the cast
      // below. Materials without a magnetic law are passed over.
      if (law == nullptr || law->kind != MAGNETIC_NONLINEAR_MAGNET) continue;
      const auto* p = static_cast<const _NONLINEAR_MAGNET_PARAMETERS*>(law->payload);
      out << "mat=" << mat_properties[i].mat_id << " type=" << p->type << " curve=" << p->curve_id
          << " mu=" << p->permeability / (4e-7 * 3.14159265358979323846)
          << " coord=" << p->magnet_part->coord_id << " v=" << p->magnet_part->vector[0] << ","
          << p->magnet_part->vector[1] << "," << p->magnet_part->vector[2] << "\n";
    }
    return out.str() + "mode=" + std::to_string(nonlinear_magnet_mode);
  }
};

TEST_F(NonlinearMagnetInputTest, CardsJsonAndConvertedDocumentGiveTheSameLaws) {
  // The mode is a global that reading the magnets sets. It is put to 0 before each read, as a 2
  // left from an earlier one would satisfy the expected "mode=2" by itself.
  nonlinear_magnet_mode = 0;
  // Each part takes two cards. The first holds the material, the type, the curve, the relative
  // permeability and a last field that is 0 here; the second holds the coordinate system and the
  // vector. So "2 0 3 1.05 0" and "0 0 1 0" give material 2, type 0, curve 3, MU 1.05 and the
  // direction 0,1,0.
  read_cards("MAGNET 1 1 2 4\n2 0 3 1.05 0\n0 0 1 0\n3 1 3 1.1 0\n4 1 0 0\n");
  const std::string from_cards = laws();
  // A demagnetizable material anywhere makes the run keep states.
  EXPECT_EQ(from_cards,
            "mat=2 type=0 curve=3 mu=1.05 coord=0 v=0,1,0\n"
            "mat=3 type=1 curve=3 mu=1.1 coord=4 v=1,0,0\nmode=2");
  const Json::Value converted = input_json_root()["17_Field_Source"];
  restart();
  nonlinear_magnet_mode = 0;
  read_json(Json::writeString(Json::StreamWriterBuilder(), converted));
  EXPECT_EQ(laws(), from_cards);
}

TEST_F(NonlinearMagnetInputTest, BadPartsAreRefusedNamingWhatToFix) {
  // Wraps the given keys in a complete INPUT_TYPE 4 source for material 2, so that a row shows
  // only the keys that matter to its refusal.
  const auto part = [](const std::string& keys) {
    return R"([{"MAGNET": {"SERIES_ID": 1, "TIME_ID": 1, "INPUT_TYPE": 4, "data": [{"MAT_ID": 2, )" +
           keys + "}]}}]";
  };
  const struct {
    std::string json;
    const char* message;
  } rows[] = {
      {part(R"("TYPE": 2, "BH_MAGNET_CURVE_ID": 1, "MU": 1, "MXYZ": [0, 1, 0])"),
       "TYPE is 2; give 0"},
      {part(R"("MU": 1, "MXYZ": [0, 1, 0])"), "names no magnet B-H curve"},
      {part(R"("BH_MAGNET_CURVE_ID": 1, "MXYZ": [0, 1, 0])"), "MU (the relative permeability"},
      {part(R"("BH_MAGNET_CURVE_ID": 1, "MU": 1)"), " No MXYZ keys found."},
      {part(R"("BH_MAGNET_CURVE_ID": 1, "MU": 1, "COORD_ID": -1, "MXYZ": [0, 1, 0])"),
       "check key COORD_ID"},
      {part(R"("BH_MAGNET_CURVE_ID": 1, "MU": 1, "ELEM_ID": 4, "MXYZ": [0, 1, 0])"),
       "ELEM_ID is not used by MAGNET INPUT_TYPE 4"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    const std::string text = json_failure(row.json);
    EXPECT_NE(text.find(row.message), std::string::npos) << text;
  }
  // The last field of the first part card is 1 here, which asks for per-element coercivities. It
  // is refused as unavailable and not as a malformed card.
  EXPECT_NE(card_failure<std::logic_error>("MAGNET 1 1 1 4\n2 0 1 1 1\n")
                .find("per-element coercivities) is not available"),
            std::string::npos);
  // In order: a material of 0, a coordinate system of -1 on the second card, and a part whose
  // second card is absent.
  for (const char* cards : {"MAGNET 1 1 1 4\n0 0 1 1 0\n0 0 1 0\n",
                            "MAGNET 1 1 1 4\n2 0 1 1 0\n-1 0 1 0\n", "MAGNET 1 1 1 4\n2 0 1 1 0\n"})
    EXPECT_NE(card_failure(cards).find("Error in card No."), std::string::npos) << cards;
}

// The file reader: which rows fill the table, and the files it refuses.
TEST_F(MagnetInputTest, MagnetizationFileFillsTheRowsOfItsMaterial) {
  const std::string heading =
      "   No   Prop.No        Mx(T)        My(T)        Mz(T)        |M|(T)      Rate\n";
  // count is the number of element rows the file may hold over all its sections: in the last row
  // each of two sections holds one element, which is already more than 1. A file that yields no
  // row for the material is refused, so filled is never 0. The row after a -1 line does not reach
  // the table, which is why the third case fills 1.
  const struct {
    std::string text;
    int32_t count;
    int32_t filled;     // -1: refused
    const char* error;  // part of the message when refused
  } rows[] = {
      {"Time=  1.00000e+00\n" + heading + "  5  2  0 0 1.1 1.1 0\n  6  2  0 0 1.2 1.2 0\n", 2, 2,
       ""},
      // Rows of another material count toward the section but are skipped.
      {heading + "4 1 1 0 0\n5 2 0 0 1\n", 2, 1, ""},
      {"no\n5 2 0 0 1\n-1\nEVAL\n6 2 0 0 1\n", 3, 1, ""},
      {"Evaluated\n5 2 0 0 1\n", 1, 1, ""},
      {"\n" + heading + "5 2 0 0 1\n", 1, -1, "holds no row of MAT_ID 2"},
      {"No.\n5 2 0 0 1\n", 1, -1, "holds no row of MAT_ID 2"},
      {heading + "5 2 0 0\n", 1, -1, "is not \"element MAT_ID MX MY MZ\""},
      {heading + "5 2 0 nan 1\n", 1, -1, "is not \"element MAT_ID MX MY MZ\""},
      {heading + "5 2 0 0 1\n" + heading + "6 2 0 0 1\n", 1, -1, "more than the 1 elements"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    write_text_file(path("m.dat"), row.text);
    if (row.filled >= 0) {
      const std::vector<_MAGNET_ELEMENT_VALUE> entries =
          read_initial_magnetization_file("m.dat", row.count, 2);
      // This must be an ASSERT, because the lines below read entries[0].
      ASSERT_EQ(static_cast<int32_t>(entries.size()), row.filled);
      EXPECT_EQ(entries[0].elem_id, 5);
      // Only the first case has both a count of 2 and two filled rows, and its first row carries
      // 1.1; the first row kept in the other accepted files carries 1.
      EXPECT_EQ(entries[0].values[2], row.count == 2 && row.filled == 2 ? 1.1 : 1.0);
    } else {
      const std::string text = failure_of<std::invalid_argument>(
          [&] { read_initial_magnetization_file("m.dat", row.count, 2); });
      EXPECT_NE(text.find(row.error), std::string::npos) << text;
    }
  }
  // The message is a fixed text, which names initial_magnetization.dat whatever file name was
  // passed in.
  EXPECT_EQ(failure_of<std::invalid_argument>(
                [] { read_initial_magnetization_file("absent.dat", 1, 2); }),
            "No initial_magnetization.dat file. job is stopped.\n");
}

}  // namespace
