// The material block: card decks, their JSON twins and converted documents
// give the same tables; the refusals name the card or key.
#include "property/material_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/converted_json.h"
#include "io/files.h"
#include "io/json_input.h"
#include "material_input_support.h"
#include "mesh/material_services.h"
#include "mesh/mesh_listing.h"
#include "option/thin_element.h"
#include "property/bh_curve.h"
#include "property/surface_material.h"

namespace {

// Nonlinear static run: air, a per-axis conductor, laminated iron, an
// orthotropic material, a per-axis thin conductor and a shell coil.
const char* const NONLINEAR_CARDS =
    "* NO_MAT_IDS EXTEND_TOTAL NO_SMAT_IDS\n"
    "4 1 2\n"
    "* air\n"
    "1 0 0 0 1 0 0 0 0 0\n"
    "* conductor with per-axis conductivity\n"
    "2 1 0 -5.8e7 1000 0 0 0 0 0\n"
    "1 1.0 0.5 0.25\n"
    "* laminated iron\n"
    "3 0 7 0 0 0.95 0 0 0 0\n"
    "0 0 0 2\n"
    "* orthotropic\n"
    "4 2 0 0 1 0 1 0 0 0\n"
    "1 5 0 0 0 100 200\n"
    "* surfaces\n"
    "11 3 -2e6 1 0.0005\n"
    "1 1 1 0.5\n"
    "12 4 5e7 1 0.002\n";

// The same job as the card deck, written with the JSON reader's own means. Strings are arithmetic:
// "10*100" stands for the MU of 1000 and "1/2" for the factor 0.5. Per-axis conductivity is asked
// for by SIGMA_XYZ, where the cards use a negative value, -5.8e7, and an extra card of factors.
// Keys left out, such as the MU of air, must come out as the values the cards spell out.
const char* const NONLINEAR_JSON = R"({
  "16_Material_Properties": {
    "EXTEND_TOTAL_for_COIL": 1,
    "16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "POTENTIAL": 0},
      {"MAT_ID": 2, "POTENTIAL": 1, "MagneticProperty": {"MU": "10*100"},
       "ElectricProperty": {"conductivity": {"SIGMA": 5.8e7,
         "SIGMA_XYZ": {"COORD_ID": 1, "FACTOR_XYZ": [1, "1/2", 0.25]}}}},
      {"MAT_ID": 3, "MagneticProperty": {"BH_CURVE_ID": 7,
        "PACKING": {"PACKING_FACTOR": 0.95, "COORD_ID": 0, "PACKING_DIRECTION": [0, 0, "2"]}}},
      {"MAT_ID": 4, "POTENTIAL": 2, "MagneticProperty": {
        "BH_CURVE_XYZ": {"COORD_ID": 1, "BH_XYZ_ID": [5, 0, 0], "MU_XYZ": [0, 100, 200]}}}
    ],
    "16_2_2D_Element_Properties": [
      {"SMAT_ID": 11, "THIN_CONDUCTOR": {"THICKNESS": 0.0005, "SIGMA": 2e6,
        "SIGMA_XYZ": {"COORD_ID": 1, "FACTOR_XYZ": [1, 1, 0.5]}}},
      {"SMAT_ID": 12, "SHELL_COIL": {"THICKNESS": 0.002, "SIGMA": 5e7}}
    ]
  }
})";

}  // namespace

// Three ways into the tables are compared: the cards, the document converted from them (inside
// round_trip) and the hand-written JSON. The checks on single records then catch an error that all
// three would share. non_linear_ is set first because round_trip() begins with the reset that
// copies it.
TEST_F(MaterialInputTest, CardDeckJsonTwinAndConvertedDocumentGiveTheSameTables) {
  non_linear_ = 1;
  const std::string from_cards = round_trip(NONLINEAR_CARDS);
  reset_tables();
  read_json(NONLINEAR_JSON);
  EXPECT_EQ(dump(), from_cards);

  // Hand-checked records.
  ASSERT_EQ(no_mat_ids, 4);
  const double mu0 = 4e-07 * 3.141592653589793;
  EXPECT_EQ(mat_properties[0].flags, 0u);  // air
  const _MAT_PROPERTY& conductor = mat_properties[1];
  // Compared as a whole and not bit by bit, so an extra flag fails the test as well as a missing
  // one.
  EXPECT_EQ(conductor.flags, MAT_CONDUCTOR | MAT_MAGNETIC | MAT_ACTIVE | (1u << 8));
  ASSERT_EQ(conductor.conductivity->anisotropic, 1);
  // The tensor holds the product, not the factor: 5.8e7 * 0.5 = 2.9e7 on the y axis.
  EXPECT_DOUBLE_EQ(conductor.conductivity->axes->y, 2.9e7);
  const auto* mu = static_cast<const _PROPERTY_TENSOR*>(conductor.magnetic->payload);
  // The decks give a relative permeability and the record holds the absolute one, 1000 * mu0.
  EXPECT_DOUBLE_EQ(mu->value, 1000 * mu0);
  EXPECT_EQ(mat_properties[2].magnetic->kind, MAGNETIC_PACKING);
  EXPECT_EQ(mat_properties[3].magnetic->kind, MAGNETIC_ORTHOTROPIC);
  ASSERT_EQ(no_smat_ids, 2);
  EXPECT_DOUBLE_EQ(static_cast<_SHELL_COIL_PROPERTY*>(smat_properties[1].data)->sigma, 5e7);
  EXPECT_EQ(thin_conductor_used, 1);
}

// Gap elements are not built: a gap material would be read and then passed
// over, so both forms end the job naming it, after its values are checked.
// Both forms give the same gap record: absolute permeability and thickness;
// a relative permeability below 1 is refused with the card named.
TEST_F(MaterialInputTest, GapElementMaterialIsReadInBothForms) {
  const double mu0 = 1.2566370614359173e-6;
  for (const bool cards : {true, false}) {
    SCOPED_TRACE(cards);
    reset_tables();
    if (cards)
      read_cards("0 0 1\n10 2 0 1000 0.001\n");
    else
      read_json(R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [],
                "16_2_2D_Element_Properties": [
                {"SMAT_ID": 10, "GAP_ELEMENT": {"THICKNESS": "2*0.5e-3", "MU": 1000}}]}})");
    // Both decks describe one gap: the JSON thickness "2*0.5e-3" works out to the 0.001 of the
    // card.
    const _SMAT_PROPERTY* gap = find_smat_property(10);
    // An unknown surface id gives a null pointer and no exception, so the test has to stop here
    // before it reads the record.
    ASSERT_NE(gap, nullptr);
    ASSERT_EQ(gap->type, SMAT_GAP_ELEMENT);
    EXPECT_DOUBLE_EQ(static_cast<const _GAP_PROPERTY*>(gap->data)->mu, 1000 * mu0);
    EXPECT_DOUBLE_EQ(static_cast<const _GAP_PROPERTY*>(gap->data)->thickness, 0.001);
    EXPECT_EQ(gap_element_used, 1);
  }
  reset_tables();
  EXPECT_NE(failure_of<std::invalid_argument>([&] {
              read_cards("0 0 1\n10 2 0 0.5 0.001\n");
            }).find("card No.2"),
            std::string::npos);
}

// A linear run: a card with a curve id takes MU; the AC complex and
// temperature-dependent forms convert too.
TEST_F(MaterialInputTest, LinearComplexAndTemperatureCardsBuildTheirRecords) {
  static_ = 0;
  ac_ = 2;
  analysis_type.complex_material = 1;
  // Material 1 names curve 9 and also MU 500; in this linear run the curve is passed over. It also
  // ties its SIGMA of 3e7 to temperature curve 4. The card "1000 200" belongs to material 2.
  // Surface 21 is a thin conductor that follows temperature curve 3.
  const std::string cards =
      "2 0 2\n"
      "1 0 9 3e7 500 0 0 0 4 0\n"
      "2 0 0 0 1 0 1 0 0 0\n"
      "1000 200\n"
      "20 1 1e6 1 0 0\n"
      "21 3 7 1 0.001 3\n";
  // round_trip resets the analysis: keep the complex switch of AC = 2.
  reset_tables();
  analysis_type.complex_material = 1;
  read_cards(cards);
  const std::string from_cards = dump();
  EXPECT_NE(from_cards.find("mat 1 flags 15 temp 1 design 0 sigma_curve 4"), std::string::npos)
      << from_cards;
  // With a temperature curve the conductivity is held as the factor 1, not as the 3e7 of the card.
  // The line end in the searched text matters: without it, any value starting with 1 would match
  // too.
  EXPECT_NE(from_cards.find("sigma type 1 iso 1\n"), std::string::npos) << from_cards;
  EXPECT_NE(from_cards.find("magnetic kind 0 mu type 2 iso"), std::string::npos) << from_cards;
  // The thin conductor's temperature curve is its own id, not its SIGMA.
  EXPECT_NE(from_cards.find("smat 21 type 4"), std::string::npos);
  EXPECT_NE(from_cards.find("flags 1 curve 3"), std::string::npos) << from_cards;
}

// Does the work of round_trip() by hand, because the complex switch has to be set between the
// reset and the reading of the cards. It is not set again before the converted document is read;
// the last check expects it to be 1 by then.
TEST_F(MaterialInputTest, ConvertedComplexDeckReadsBackTheSameTables) {
  static_ = 0;
  ac_ = 2;
  const std::string cards =
      "1 0 0\n"
      "1 0 0 0 1 0 2 0 0 0\n"
      "0 1000 10 2000 20 3000 30\n";
  reset_tables();
  analysis_type.complex_material = 1;
  read_cards(cards);
  const std::string from_cards = dump();
  write_converted_json(input_json, echo_json, "in.dat");
  const std::string converted = read_text_file(path("in.json"));
  input_card_file = delete_file(input_card_file);
  reset_tables();
  read_json(converted);
  EXPECT_EQ(dump(), from_cards) << converted;
  EXPECT_EQ(analysis_type.complex_material, 1);
}

namespace {

struct Refusal {
  // Becomes the last part of the test name, so gtest needs it to be unique and made of letters,
  // digits and underscores only.
  const char* name;
  // Copied to non_linear_ before the read. Some refusals hang on it: a JSON IMP_TYPE of 2 is
  // refused in a linear run, while at 2 it takes a value such as 5 or 2.5 to be refused.
  int32_t non_linear;
  const char* input;  // cards, or JSON when it starts with '{'
  // A part of the expected text; the rest of the message is free to change.
  const char* message;
};

// In the card rows, No.1 is the card of counts, No.2 the card of the first material or surface,
// and No.3 the extra card that follows it. A packing factor of 1.5 stands on the second card, for
// instance, but is reported as No.3, since it is checked together with the direction.
const Refusal REFUSALS[] = {
    // Linear laws need a positive permeability.
    {"curve_id_and_mu_0_in_a_linear_run", 0, "1 0 0\n1 0 5 0 0 0 0 0 0 0\n", "card No.2"},
    {"orthotropic_axis_without_curve_and_mu_0", 1, "1 0 0\n1 0 0 0 1 0 1 0 0 0\n0 0 5 5 0 1 1\n",
     "card No.3"},
    {"packing_factor_above_1", 1, "1 0 0\n1 0 5 0 0 1.5 0 0 0 0\n0 0 0 1\n", "card No.3"},
    {"zero_packing_direction", 1, "1 0 0\n1 0 5 0 0 0.9 0 0 0 0\n0 0 0 0\n", "card No.3"},
    {"extend_total_2", 0, "1 2 0\n", "card No.1"},
    {"temperature_sigma_without_sigma", 0, "1 0 0\n1 0 0 0 1 0 0 0 3 0\n", "card No.2"},
    {"temperature_sigma_per_axis", 0, "1 0 0\n1 0 0 -5 1 0 0 0 3 0\n1 1 1 1\n", "card No.2"},
    {"thin_conductor_mu_not_1", 0, "0 0 1\n5 3 1e6 1.0001 0.001\n", "card No.2"},
    {"impedance_model_outside_non_linear_2", 1, "0 0 1\n5 1 1e6 1 1\n", "card No.2"},
    {"impedance_model_above_4", 2, "0 0 1\n5 1 1e6 1 5\n", "card No.2"},
    {"json_impedance_model_above_4", 2,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [],
        "16_2_2D_Element_Properties": [{"SMAT_ID": 5,
        "SURFACE_IMPEDANCE": {"SIGMA": 1e6, "IMP_TYPE": 5}}]}})",
     "check key IMP_TYPE of surface material SMAT_ID 5"},
    {"json_impedance_model_not_an_integer", 2,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [],
        "16_2_2D_Element_Properties": [{"SMAT_ID": 5,
        "SURFACE_IMPEDANCE": {"SIGMA": 1e6, "IMP_TYPE": 2.5}}]}})",
     "check key IMP_TYPE of surface material SMAT_ID 5"},
    {"json_impedance_model_in_a_linear_run", 0,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [],
        "16_2_2D_Element_Properties": [{"SMAT_ID": 5,
        "SURFACE_IMPEDANCE": {"SIGMA": 1e6, "IMP_TYPE": 2}}]}})",
     "check key IMP_TYPE of surface material SMAT_ID 5"},
    {"json_impedance_without_sigma", 0,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [],
        "16_2_2D_Element_Properties": [{"SMAT_ID": 6, "SURFACE_IMPEDANCE": {"MU": 1}}]}})",
     "check key SIGMA of surface material SMAT_ID 6"},
    {"duplicate_mat_id", 0, "2 0 0\n3 0 0 0 1 0 0 0 0 0\n3 0 0 0 1 0 0 0 0 0\n",
     "mat_property 3 is overlapped in input file!"},
    {"json_mu_below_1", 0,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
        {"MAT_ID": 1, "MagneticProperty": {"MU": 0.5}}]}})",
     "check key MU"},
    {"json_two_factors", 0,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
        {"MAT_ID": 1, "MagneticProperty": {"MU": 2, "MU_XYZ": {"COORD_ID": 0,
         "FACTOR_XYZ": [1, 2]}}}]}})",
     "check key FACTOR_XYZ"},
    {"json_packing_two_values", 1,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
        {"MAT_ID": 1, "MagneticProperty": {"BH_CURVE_ID": 3, "PACKING": {"PACKING_FACTOR": 0.9,
         "COORD_ID": 0, "PACKING_DIRECTION": [0, 1]}}}]}})",
     "check key PACKING_DIRECTION"},
    {"json_no_mat_id", 0,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [{"POTENTIAL": 1}]}})",
     "No MAT_ID keys found."},
    {"json_surface_thickness_0", 0,
     R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [],
        "16_2_2D_Element_Properties": [{"SMAT_ID": 4,
        "THIN_CONDUCTOR": {"THICKNESS": 0, "SIGMA": 1e6}}]}})",
     "check key THICKNESS"},
    {"json_thin_criterion_below_2", 0,
     R"({"16_Material_Properties": {"THIN_CRITERION": 1.5, "16_1_3D_Element_Properties": []}})",
     "check key THIN_CRITERION"},
    {"json_no_block", 0, R"({"1_Execution_Control": {}})", "No 16_Element_Properties key found."},
};

// MaterialInputTest is already a gtest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class MaterialRefusal : public MaterialInputTest, public ::testing::WithParamInterface<Refusal> {};

}  // namespace

TEST_P(MaterialRefusal, EndsTheJobNamingTheCardOrKey) {
  const Refusal& r = GetParam();
  non_linear_ = r.non_linear;
  // SetUp() ran before the row was known and used the default of 0, so the tables are reset once
  // more with the row's non_linear.
  reset_tables();
  const std::string input = r.input;
  // The reader is picked by the first character: an opening brace means JSON, anything else is
  // taken as cards.
  const std::string text = failure_of<std::invalid_argument>([&] {
    if (input[0] == '{')
      read_json(input);
    else
      read_cards(input);
  });
  EXPECT_NE(text.find(r.message), std::string::npos) << text;
}

// One test for each row, named after it, as in
// Table/MaterialRefusal.EndsTheJobNamingTheCardOrKey/extend_total_2. A new refusal needs only a
// new row.
INSTANTIATE_TEST_SUITE_P(Table, MaterialRefusal, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                           return std::string(info.param.name);
                         });

// Checks the lower limit itself: 2.0 is taken, while the refusal table has 1.5 turned down. Only
// material 3 carries is_THIN_ELEMENT, so it alone enters the list of thin materials.
TEST_F(MaterialInputTest, ThinCriterionTwoIsAcceptedInBothForms) {
  read_json(R"({"16_Material_Properties": {"THIN_CRITERION": 2.0,
    "16_1_3D_Element_Properties": [{"MAT_ID": 3, "is_THIN_ELEMENT": 1}, {"MAT_ID": 4}]}})");
  EXPECT_EQ(thin_criterion, 2.0);
  ASSERT_EQ(thin_element_mat_id_count, 1);
  EXPECT_EQ(thin_element_mat_ids[0], 3);
}

// The helpers work on the JSON document by id. An edit reports whether it found its entry:
// material 9 is absent, and the document has no surface list at all, so both of those edits return
// false. The lists afterwards show that only material 4 was changed.
TEST_F(MaterialInputTest, JsonEditHelpersFindEntriesById) {
  read_json(R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
    {"MAT_ID": 3, "is_RIGID": 1}, {"MAT_ID": 4}]}})");
  EXPECT_FALSE(set_json_material_value("is_DEFORM", 9, 1));
  EXPECT_TRUE(set_json_material_value("is_DEFORM", 4, 1));
  EXPECT_EQ(list_json_materials_with_key("is_DEFORM"), std::vector<int32_t>{4});
  EXPECT_EQ(list_json_materials_with_key("is_RIGID"), std::vector<int32_t>{3});
  EXPECT_FALSE(set_json_surface_material_value("is_RIGID", 1, 1));
  // The two lookups treat an unknown id differently: the material one throws, the surface one
  // returns null. Callers of the surface lookup have to test the result.
  EXPECT_THROW(find_mat_property(9), std::invalid_argument);
  EXPECT_EQ(find_smat_property(1), nullptr);
}

// The listing of a hand-checked table: air, a per-axis conductor with an
// isotropic permeability of 1000, laminated iron and an orthotropic law.
TEST_F(MaterialInputTest, ListingShowsRegionsConductivityAndPermeability) {
  non_linear_ = 1;
  // Prints the table to a scratch file by swapping the global output_file and putting the saved
  // one back afterwards. The file is closed before it is read, so that buffered text is on disk.
  auto listing = [this] {
    _BLOCKED_FILE* saved = output_file;
    output_file = new_file("output", 0);
    open_file(output_file, "w");
    print_material_table();
    close_file(output_file);
    output_file = delete_file(output_file);
    output_file = saved;
    return read_text_file(path("output"));
  };
  reset_tables();
  read_json(NONLINEAR_JSON);
  const std::string from_json = listing();
  reset_tables();
  read_cards(NONLINEAR_CARDS);
  // The card deck has to give the same listing as the JSON; the layout is then checked once for
  // both.
  EXPECT_EQ(listing(), from_json);
  // The frame is 97 characters wide; a blank row is 95 spaces between two stars.
  const std::string rule(97, '*');
  const std::string blank = "*" + std::string(95, ' ') + "*";
  // Conductivity is listed per axis as 5.8e7 times 1, 0.5 and 0.25, which gives the rows 5.8e7,
  // 2.9e7 and 1.45e7. Permeability is listed as the relative value, 1000, although the record
  // holds it times mu0. The packed iron shows its curve id instead, and the orthotropic material
  // shows neither quantity.
  const std::string expected =
      rule + "\n" + blank + "\n" +
      "*                     Material properties           no_mat_propertie =     4                "
      "    *\n" +
      blank + "\n" + rule + "\n\n" +
      "                           Potential            Electric                Relative \n"
      "             No.           Region No            conductivity            permeability \n"
      // Row pieces: number and region (32 characters), conductivity (27),
      // permeability or curve; the axis rows start one column earlier.
      "              1:" +
      "               0" + std::string(27, ' ') + "            " + " 1.00000e+00\n" +
      "              2:" + "               1" + "               " + " 5.80000e+07" +
      "            " + " 1.00000e+03\n" + std::string(31, ' ') + "               " +
      " 2.90000e+07\n" + std::string(31, ' ') + "               " + " 1.45000e+07\n" +
      "              3:" + "               0" + std::string(27, ' ') +
      "           Pack B_H    7\n" + "              4:" + "               2" +
      std::string(27, ' ') + "\n" + "\n\n";
  EXPECT_EQ(read_text_file(path("output")), expected);
  // A conductivity that follows a temperature curve is listed by the curve,
  // not by the factor 1.0 it holds for it.
  reset_tables();
  read_json(R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [{"MAT_ID": 3,
    "ElectricProperty": {"conductivity": {"SIGMA": 1e6, "TEMP_DEPEND_SIGMA_ID": 5}},
    "MagneticProperty": {"MU": 1}}]}})");
  EXPECT_NE(listing().find("              3:               0           sigma curve    5"),
            std::string::npos)
      << read_text_file(path("output"));
}

// A surface impedance without MU is non-magnetic (mu0), not mu = 0.
TEST_F(MaterialInputTest, SurfaceImpedanceWithoutMuIsNonMagnetic) {
  read_json(R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [],
    "16_2_2D_Element_Properties": [{"SMAT_ID": 2, "SURFACE_IMPEDANCE": {"SIGMA": 1e6}}]}})");
  // With no IMP_TYPE in a linear run the surface becomes the linear impedance. The test stops on
  // another type because the cast below depends on it.
  ASSERT_EQ(smat_properties[0].type, SMAT_LINEAR_IMPEDANCE);
  EXPECT_DOUBLE_EQ(static_cast<_LINEAR_IMPEDANCE*>(smat_properties[0].data)->mu,
                   4e-07 * 3.141592653589793);
  EXPECT_TRUE(surface_material_kinds_used());
}

// Block 20 after the materials: the curves a nonlinear run names are read
// and bound; a missing one is reported, also when no curve block exists.
TEST_F(MaterialInputTest, CurveIdsAreResolvedOrReported) {
  // The material read stores only the curve's id; read_magnetic_curves() has to run after it to
  // fill in the pointer.
  non_linear_ = 1;
  reset_tables();
  read_json(R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"BH_CURVE_ID": 9}}]},
    "20_BH_Curve": [{"BH_CURVE_ID": 9, "data": {"H": [0, 100, 1000], "B": [0, 1.0, 1.5]}}]})");
  read_magnetic_curves();
  // This points into the material tables, so it must not be used after the next reset_tables().
  const auto* reference = static_cast<const _CURVE_REF*>(mat_properties[0].magnetic->payload);
  ASSERT_NE(reference->curve, nullptr);
  EXPECT_EQ(reference->curve->id, 9);

  reset_tables();
  read_json(R"({"16_Material_Properties": {"16_1_3D_Element_Properties": [
      {"MAT_ID": 1, "MagneticProperty": {"BH_CURVE_ID": 9}}]}})");
  // The whole message is compared here, not a part of it.
  EXPECT_EQ(failure_of<std::invalid_argument>([] { read_magnetic_curves(); }),
            "BH_Curve ID 9 is not found.");
}

// A linear card run passes over the B-H curve cards by their counts, so
// the cards after them are not taken for curves.
TEST_F(MaterialInputTest, LinearCardRunPassesOverTheCurveCards) {
  // After the material block, the card "1 0 0 0 0" announces one curve and "9 3" gives its id and
  // three points, so five cards in all have to be passed over. Stopping one card short would leave
  // 1000 as the next value read.
  reset_tables();
  read_cards(
      "1 0 0\n1 0 9 0 1000 0 0 0 0 0\n"
      "1 0 0 0 0\n9 3\n0 0\n100 1.0\n1000 1.5\n"
      "* next block\n7 7\n");
  read_magnetic_curves();
  // The count is kept even though the curve itself is not wanted in a linear run.
  EXPECT_EQ(no_curves, 1);
  std::string first;
  // Continues on the file that read_cards() left open. The star line is a comment, so the next
  // value is the first 7 of the following block.
  read_card(input_card_file, first);
  EXPECT_EQ(first, "7");
}
