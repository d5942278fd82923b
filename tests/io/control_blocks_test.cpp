// Readers of control blocks 0 to 7: card and JSON forms give the same
// records, the converted document reads back to them, and bad values and
// forbidden combinations end the job with their reports.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "control_blocks_support.h"
#include "io/analysis_type.h"
#include "io/card_reader.h"
#include "io/json_input.h"
#include "io/solver_settings.h"

namespace {

// One setting in both input forms. The JSON read is compared with the card read over the whole
// dump, so expected needs only the lines that show the effect of the case, not every record.
struct BlockCase {
  const char* name;
  CARD_OVERRIDES cards;
  const char* json;                   // overrides of the base JSON job
  std::vector<const char*> expected;  // "name=value" lines of the records
};

// The two forms override differently: a card entry replaces the whole value card of its block,
// while the JSON text is merged into the base job member by member. A JSON override must therefore
// also reset base members that the new card no longer sets. The AC cases give TRANSIENT 0 for this
// reason, since the base job is transient and their cards have 0 in the fourth place.
const std::vector<BlockCase>& block_cases() {
  // Expected reals are spelled with up to 17 significant digits, enough to tell any two doubles
  // apart, so 0.05 appears as 0.050000000000000003. JSON values may be expressions or reals in
  // place of integers: "45*2" matches the card's 90 degrees and is held as 1.5707963267948966
  // radians, and an EDGE_ORDER of 2.0 gives 2. With theta 0.5 and theta_network 0.25 the network
  // weights are 0.5*0.25 = 0.125 and 0.5*0.75 = 0.375.
  static const std::vector<BlockCase> cases = {
      {"execution switches",
       {{"1a", "1 0"}, {"1b", "0 1"}},
       R"({"1_Execution_Control": {"MAKE_SYSTEM_MATRICES": 0, "SOLVE_EQUATION": 0.0}})",
       {"execute_pre_processing=1", "execute_make_system_matrices=0", "execute_solve_equation=0",
        "execute_post_processing=1"}},
      {"static with Darwin variant",
       {{"2", "1 0 3 0 0 1 0 0"}},
       R"({"2_Analysis_Type": {"STATIC": 1, "AC": 3, "TRANSIENT": 0, "NON_LINEAR": 1}})",
       {"analysis_static=1", "analysis_ac=0", "analysis_variant=3", "analysis_transient=0",
        "theta=1", "non_linear_any=1"}},
      {"AC electric-potential variant",
       {{"2", "0 0 -4 0 0 2 0 0"}},
       R"({"2_Analysis_Type": {"AC": -4, "TRANSIENT": 0, "NON_LINEAR": 2}})",
       {"analysis_ac=1", "analysis_variant=4", "phi_option=1", "analysis_non_linear=2"}},
      {"AC electric analysis is linear",
       {{"2", "2 0 1 0 0 1 0 0"}},
       R"({"2_Analysis_Type": {"STATIC": 2, "AC": 1, "TRANSIENT": 0, "NON_LINEAR": 1}})",
       {"analysis_static=0", "analysis_electric=1", "analysis_ac=1", "analysis_non_linear=0",
        "data_type=1"}},
      {"AC with complex material",
       {{"2", "0 0 2 0 0 0 0 0"}},
       R"({"2_Analysis_Type": {"AC": 2, "TRANSIENT": 0}})",
       {"analysis_ac=2", "complex_material=1"}},
      {"transient variant made asymmetric",
       {{"2", "0 0 0 3 0 0 0 0"}, {"3b", "0 0 0 0 0 1"}},
       R"({"2_Analysis_Type": {"TRANSIENT": 3},
           "3_Potential_Gauge_Conditions": {"MATRIX_ASYMMETRICITY": 1}})",
       {"analysis_transient=1", "analysis_variant=2", "matrix_asymmetric=1", "phi_option=1"}},
      {"steady current",
       {{"2", "0 0 1 0 0 0 0 1"}, {"3a", "2 0 1 0"}},
       R"({"2_Analysis_Type": {"AC": 1, "TRANSIENT": 0, "STEADY_CURRENT": 1},
           "3_Potential_Gauge_Conditions": {"POTENTIAL": 2, "PHI_OPTION": 1}})",
       {"analysis_static=1", "analysis_ac=0", "matrix_asymmetric=1", "phi_option=1",
        "potential_without_phi=0"}},
      {"gauge and matrix settings",
       {{"3a", "3 1 1 1"}, {"3b", "3 2 1 -1 1 0"}},
       R"({"3_Potential_Gauge_Conditions": {"POTENTIAL": 3, "NODAL_FORCE_OPTION": 1,
           "PHI_OPTION": 1, "FIXED_COORDINATE": 1, "TREE_GAUGE": 3, "REGULARIZATION": 2,
           "RENUMBERING": 1, "SCALING": -1, "LINE_SEARCH": 1}})",
       {"potential_without_phi=0", "potential_without_phi_input=0", "potential_option_b=1",
        "phi_option=0", "fixed_coordinate_copy=1", "tree_gauge=3", "regularization=2", "ordering=2",
        "diagonal_scaling=0", "line_search=1", "nodal_force_option=1"}},
      {"node-node conductivity form",
       {{"3a", "4 0 0 0"}},
       R"({"3_Potential_Gauge_Conditions": {"POTENTIAL": 4}})",
       {"potential_without_phi=0", "potential_option_b=0", "potential_option_c=1"}},
      {"second order with higher-order edges",
       {{"4", "2 2 1 2 1 1 0 1"}, {"4h", "1 -1 0"}},
       R"({"4_Shape_Function_Order_Added_Features": {"NODE_ORDER": 2, "EDGE_ORDER": 2.0,
           "METRIC_MOD": 1, "QUAD_TRI": 2, "CALC_IND": 1, "THIN_ELEM": 1, "PARALLEL_NO": 0,
           "PARALLEL_OPTION": 1, "EDGE_HIGH_ORDER": {"EDGE_TYPE": 1,
           "ELIMINATE_HIGHER_ORDER_EDGES": -1}}})",
       {"node_order=2", "edge_order=2", "edge_type=1", "eliminate_higher_order_edges=0",
        "biro_style=1", "thin_elem=1", "parallel_threads=1", "parallel_priority_memory=1",
        "nodes_per_element=27", "edges_per_element=54", "points_in_tetrahedron=4"}},
      {"orders 0 read as 1",
       {{"4", "0 0 -1"}},
       R"({"4_Shape_Function_Order_Added_Features": {"NODE_ORDER": 0, "EDGE_ORDER": 0,
           "METRIC_MOD": -1, "PARALLEL_NO": 0}})",
       {"node_order=1", "edge_order=1", "metric_mod=-1", "parallel_on=0", "edge_type=0",
        "biro_style=0"}},
      {"solver settings and theta weights",
       {{"5", "1e-8 -1.5 5 3 4 0.5 0.25 1 100"}},
       R"({"5_Convergence_Conditions": {"ICCG_CONV": 1e-8, "ACCEL_FACTOR": -1.5,
           "DIV_FACTOR": 5, "DIV_ITERATIONS": 3, "SOLVER": 4, "THETA": "1/2",
           "THETA_NETWORK": 0.25, "THETA_MOTION": "2-1", "MAX_ITERATIONS": 100}})",
       {"iccg_conv=1e-08", "accel_factor=1.5", "accel_factor_fixed=1", "div_factor=5",
        "div_iterations=3", "solver=4", "max_iterations=100", "theta=0.5", "theta_network=0.25",
        "theta_motion=1", "current_weight=0.5", "current_network_weight=0.125",
        "previous_network_weight=0.375", "iccg_conv_ratio=1.0000000000000001e-05"}},
      {"theta left to its defaults",
       {{"5", "1e-6 1.02 10 10"}},
       R"({"5_Convergence_Conditions": {"THETA": 0}})",
       {"theta=0.66666666666666663", "theta_network=0.5", "theta_motion=0.5", "solver=0",
        "previous_network_weight=0.33333333333333331"}},
      {"AC reduced system",
       {{"2", "0 0 1 0 0 0 0 0"}, {"5", "1e-6 1.02 10 10 11 0 0 0 0"}},
       R"({"2_Analysis_Type": {"AC": 1, "TRANSIENT": 0},
           "5_Convergence_Conditions": {"SOLVER": 11}})",
       {"solver=12", "reduced_system=1"}},
      {"AC with SOLVER 2 keeps complex ICCG",
       {{"2", "0 0 1 0 0 0 0 0"}, {"5", "1e-6 1.02 10 10 2 0 0 0 0"}},
       R"({"2_Analysis_Type": {"AC": 1, "TRANSIENT": 0},
           "5_Convergence_Conditions": {"SOLVER": 2}})",
       {"solver=0", "reduced_system=0"}},
      {"nonlinear settings",
       {{"52", "1e-4 2 30 1 0.05 -0.01 1 -1"}},
       R"({"5_Convergence_Conditions": {"5_2_Nonlinear_Convergence_Condition": {
           "NON_LINEAR_CONV": 1e-4, "RELAXATION": 2, "NO_ITERATIONS": 30.0, "INIT_OPTION": 1,
           "ICCG_CONV_RATIO": 0.05, "CHECK_B": -0.01, "DELTA_A": 1,
           "NON_LINEAR_METHOD": -1}}})",
       {"non_linear_conv=0.0001", "relaxation=2", "no_iterations=30", "init_option=1",
        "iccg_conv_ratio=0.050000000000000003", "check_b=0.01", "check_b_negative=1", "delta_a=1",
        "method=1", "method_negative=1"}},
      {"one linearised nonlinear step",
       {{"2", "0 0 0 1 0 -3 0 0"}, {"3b", "0 0 0 0 1 0"}, {"52", "1e-4 1 20 0 0 -0.01 0 2"}},
       R"({"2_Analysis_Type": {"NON_LINEAR": -3},
           "3_Potential_Gauge_Conditions": {"LINE_SEARCH": 1},
           "5_Convergence_Conditions": {"5_2_Nonlinear_Convergence_Condition": {
           "NON_LINEAR_CONV": 1e-4, "CHECK_B": -0.01, "NON_LINEAR_METHOD": 2}}})",
       {"non_linear_conv=9.9999999999999995e-07", "iccg_conv_ratio=9.9999999999999995e-07",
        "check_b=-0.01", "check_b_negative=0", "line_search=0", "no_iterations=1", "method=1"}},
      {"integration points",
       {{"4", "1 2"}, {"4h", "0 0 0"}, {"6", "12 -3 0"}},
       R"({"4_Shape_Function_Order_Added_Features": {"EDGE_ORDER": 2, "PARALLEL_NO": 0},
           "6_Gaussian_Integral_Point": {"POINTS_IN_1D": 12, "POINT_IN_TRIANGLE": -3,
           "MAT_POINTS": 0}})",
       {"points_in_1d=12", "point_in_triangle=-3", "mat_points=0", "points_in_tetrahedron=4",
        "eliminate_higher_order_edges=1", "biro_style=1"}},
      {"transient start from a stored AC solution",
       {{"2", "0 0 0 3 0 0 0 0"}, {"7", "5 1 90 2 100 0.02"}},
       R"({"2_Analysis_Type": {"TRANSIENT": 3},
           "7_Initial_Conditions": {"INITIAL_STEP": 5, "DATA_TYPE": 1,
           "INITIAL_PHASE": "45*2", "MULTI": 2, "OUTPUT_STEP_NO": 100, "CYCLE_AC": 0.02}})",
       {"initial_step=0", "data_type=1", "multi=2", "output_step_no=100",
        "initial_phase=1.5707963267948966", "cycle_ac=0.02"}},
      {"AC run takes its initial data as AC",
       {{"2", "0 0 1 0 0 0 0 0"}, {"7", "3 0"}},
       R"({"2_Analysis_Type": {"AC": 1, "TRANSIENT": 0},
           "7_Initial_Conditions": {"INITIAL_STEP": 3, "DATA_TYPE": 0}})",
       {"initial_step=0", "data_type=1"}},
      {"stored vector without a stored step",
       {{"7", "-1 3"}},
       R"({"7_Initial_Conditions": {"INITIAL_STEP": -1, "DATA_TYPE": 3}})",
       {"initial_step=-1", "data_type=0"}},
  };
  // The list is built on the first call and lives until the program ends, so the reference stays
  // valid and does not depend on the order in which static objects are set up.
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BlockCase. Without it a failing case would be reported as the raw bytes of the struct instead of
// its name.
void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds the parameter to a fixture that already derives from the GoogleTest base
// class; TestWithParam would bring in that base a second time.
class BlockFormsTest : public ControlBlocksTest, public ::testing::WithParamInterface<BlockCase> {};

// The card form, its converted document and the JSON fixture give the
// same records, and those records hold the case's values.
TEST_P(BlockFormsTest, CardsConvertedJsonAndJsonGiveTheSameRecords) {
  const BlockCase& c = GetParam();
  // This one call covers two of the three forms: it reads the cards, then the document converted
  // from them, and itself expects equal records. The dump it returns is the reference for the JSON
  // fixture below.
  const std::string from_cards = round_trip(card_document(c.cards));
  // The line breaks on both sides make this a match of whole lines: "solver=1" is not found in
  // "solver=12", nor "theta=0.5" in a longer name or number. The dump's leading "records:" line
  // gives even the first record a line break before it.
  for (const char* line : c.expected)
    EXPECT_NE(from_cards.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n"
                                                                                   << from_cards;
  // Values left from the card form would hide a member that the JSON reader fails to set, so the
  // records go back to their start state first.
  free_records();
  read_json(json_document(c.json));
  // The full dumps are compared, so a difference in a record that the case does not list fails as
  // well.
  EXPECT_EQ(records(), from_cards);
}

// Test names may hold only letters, digits and underscores and must differ within the suite. "AC
// reduced system" becomes AC_reduced_system; two case names that differ only in spaces or
// punctuation would collide.
std::string case_name(const ::testing::TestParamInfo<BlockCase>& info) {
  std::string name;
  // isalnum is defined only for values of unsigned char and EOF, so the case names have to stay
  // plain ASCII where char is signed.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(*p) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Blocks0To7, BlockFormsTest, ::testing::ValuesIn(block_cases()), case_name);

// The card's MOTION and TEMP_DEPEND come in JSON from the motion block and
// the temperature-dependent curve blocks; a deformation combines with moving
// coils or a sliding mesh in both forms.
TEST_F(ControlBlocksTest, MotionAndTemperatureOfJsonMatchTheCardValues) {
  // In the card the fifth value is the motion and the seventh the temperature dependence; the
  // other values are those of the base job, so the JSON side needs no block 2. The motion entries
  // combine: a deformation alone matches 3, with a coil motion 4, and with a sliding mesh 5. A
  // curve block counts by its presence, since both an empty object and an empty array match a 1 on
  // the card.
  const struct {
    const char* card;
    const char* json;
  } rows[] = {
      {"0 0 0 1 0 0 0 0", R"({})"},
      {"0 0 0 1 1 0 0 0", R"({"19_Motion": [{"type": "MESH_MOTION_for_COIL"}]})"},
      {"0 0 0 1 2 0 0 0", R"({"19_Motion": [{"type": "SLIDE_MOTION"}]})"},
      {"0 0 0 1 3 0 1 0", R"({"19_Motion": [{"type": "DEFORM_MOTION"}],
                             "20_5_TempDepend_Magnet_BH_Curve": {}})"},
      {"0 0 0 1 4 0 0 0", R"({"19_Motion": [{"type": "DEFORM_MOTION"}, {"type": "COIL_MOTION"}]})"},
      {"0 0 0 1 5 0 1 0", R"({"19_Motion": [{"type": "SLIDE_MOTION"}, {"type": 3},
                             {"type": "DEFORM_MOTION"}], "21_TempDepend_Sigma_Curve": []})"},
  };
  for (const auto& row : rows) {
    // Both reads of a row start from freed records. Otherwise a motion or temperature flag of the
    // row before could stay set and make the two dumps agree or differ for the wrong reason.
    free_records();
    read_cards(card_document({{"2", row.card}}));
    const std::string from_cards = records();
    free_records();
    read_json(json_document(row.json));
    EXPECT_EQ(records(), from_cards) << row.json;
  }
  // Equal dumps alone would also result if both readers ignored motion and temperature. The
  // records still hold the last row, motion 5 with temperature 1, whose four members must add up
  // to 4.
  EXPECT_EQ(analysis_type.motion_sliding + analysis_type.motion_deform +
                analysis_type.motion_present + analysis_type.analysis_temp_depend,
            4);
}

// A run after a run starts from the same records as the first one.
TEST_F(ControlBlocksTest, FreeingRestoresTheStartState) {
  // Tests run earlier in the same process may have left values behind, so the reference dump is
  // taken only after a release.
  free_records();
  const std::string start = records();
  // The cards move records of several blocks away from their start values, among them motion,
  // orders, threads and initial conditions. A record that the release forgets shows up only if
  // some card here changes it.
  read_cards(card_document({{"2", "0 0 -2 0 4 -3 1 0"},
                            {"4", "2 2 1 1 1 1 4 1"},
                            {"4h", "1 -1 -1"},
                            {"7", "4 3 30 1 1 1"}}));
  // Without this check the test would pass even if the cards had changed nothing.
  EXPECT_NE(records(), start);
  free_records();
  EXPECT_EQ(records(), start);
  // The comparison above shows only that two releases agree, so some start values are also checked
  // by themselves. Several are not zero, which means that clearing the records to zero would not
  // be enough: 9.8 for the release number, 5 points in a tetrahedron, where the second-order cases
  // expect 4, and -1 for the initial step.
  EXPECT_NE(start.find("\ninput_release_number=9.8000000000000007\n"), std::string::npos);
  EXPECT_NE(start.find("\ncg_iteration=0\n"), std::string::npos);
  EXPECT_NE(start.find("\npoints_in_tetrahedron=5\n"), std::string::npos);
  EXPECT_NE(start.find("\ninitial_step=-1\n"), std::string::npos);
}

}  // namespace
