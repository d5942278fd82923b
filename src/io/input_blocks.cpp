// The order of the control input's blocks and the registration of their
// readers: the one place where a subsystem enters its block reader.
#include <string>

#include "analysis/conductor_charges.h"
#include "analysis/regular_mesh_region.h"
#include "boundary/boundary_conditions.h"
#include "boundary/nonconformal_input.h"
#include "boundary/periodic_conditions.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/analysis_type.h"
#include "io/control_block_readers.h"
#include "io/gauss_points.h"
#include "io/geometry_input.h"
#include "io/initial_conditions.h"
#include "io/input_driver.h"
#include "io/input_files.h"
#include "io/json_input.h"
#include "io/json_keys.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "io/shape_function_order.h"
#include "io/time_axis.h"
#include "mesh/block_mesh.h"
#include "option/dynamic_motion/motion_block.h"
#include "parser/formula.h"
#include "post/forces.h"
#include "post/output_step.h"
#include "post/post_files.h"
#include "post/post_writers.h"
#include "property/material_input.h"
#include "property/play_shape_file.h"
#include "property/temperature_depend/sigma_curves.h"
#include "source/source_input.h"
#include "time_function/time_function_input.h"

// Block 2 always writes these three itself; every other flag starts from 0.
static int32_t clear_analysis_type() {
  // The copy has to be taken before the next line wipes the record, since the three restored
  // members have no other source. The row of this action stands first in input_block_steps, above
  // block 2, so it never clears a flag that block 2 has just set.
  const _ANALYSIS_TYPE kept = analysis_type;
  // Resets the whole record in one assignment, so a flag added to the type later is cleared
  // without an edit here. A flag that must survive needs its own line of restoring below.
  analysis_type = _ANALYSIS_TYPE{};
  analysis_type.analysis_thermal = kept.analysis_thermal;
  analysis_type.complex_material = kept.complex_material;
  analysis_type.analysis_variant = kept.analysis_variant;
  // The step tables hold readers of one signature, no arguments and an int32_t result. Functions
  // of another shape are therefore wrapped as here and return 0.
  return 0;
}

// Uses node_order as it stands when the step runs, not when the table is built, so its row must
// stay below that of block 4.
static int32_t element_sizes_from_node_order() {
  set_element_sizes(node_order);
  return 0;
}

// The three point counts are globals read at the moment of the call. The row follows that of block
// 6 directly; moved above it, the rules would be built from the counts held before the block was
// read.
static int32_t integration_rules_from_block_6() {
  create_gauss_integration(points_in_1d, point_in_triangle, points_in_tetrahedron);
  return 0;
}

// Needs the orders and the edge type left by block 4. Its row comes after the element sizes and
// the integration rules and before block 7.
static int32_t element_types_from_block_4() {
  set_v_element_types(node_order, edge_order, edge_type);
  return 0;
}

// The table row gives the name of the wrapped function, read_time_functions, as reader name, while
// its pointer leads here.
static int32_t read_time_function_block() {
  read_time_functions();
  return 0;
}

// FORCE_REGIONS name materials by MAT_ID; once every material is read the
// members become the material records that the force pass compares.
static int32_t resolve_force_regions() {
  // The row stands in input_closing_steps, so the block 16 row of the main table is already done
  // when the MAT_ID values are looked up.
  resolve_force_region_materials();
  return 0;
}

// Runs among the closing steps, after the rows of the main table. A step that still needs the
// formula parser's line buffer belongs above this one.
static int32_t release_parser_buffer() {
  free_parser_buffer();
  return 0;
}

// Conditions are functions, not stored values, because analysis_type is filled only while the
// table is being worked through. A row using one must stand below block 2. A nonzero analysis_ac
// of whatever value counts as AC.
static bool is_ac() { return analysis_type.analysis_ac != 0; }
// The exact complement of is_ac, needed because a row can name a condition but not negate it.
// Together they select either block 8_2 or the pair 8 and 9, never both and never neither.
static bool is_not_ac() { return analysis_type.analysis_ac == 0; }
// A JSON block 19 whose entries give no motion type is read too, so that it
// is refused rather than passed over.
static bool has_motion() {
  // The JSON test is reached only when motion_present is not 1, and input_json is consulted only
  // for JSON input. The closing row of refuse_unsolved_motions uses the same condition, so a JSON
  // block 19 without a motion type reaches that check as well.
  return analysis_type.motion_present == 1 || (is_json_input() && input_json.isMember("19_Motion"));
}
// An AC job takes its output phases from block 8_2 and reads neither block 8
// nor block 9; any other job reads those two and not 8_2. A block the job
// passes over is named in the check listing, so that nobody takes it for
// what chose the steps written.
static int32_t note_unread_time_blocks() {
  // Card input and a JSON root that is not an object leave without a message. The object test also
  // has to precede isMember below, which JsonCpp defines for objects and null values only.
  if (!is_json_input() || !input_json.isObject()) return 0;
  const bool ac = is_ac();
  // An AC job gets the names of blocks 8 and 9; any other job gets 8_2 and a null second entry.
  // The strings must match the block names in input_block_steps letter for letter, or a block that
  // is present would go unnoticed.
  const char* const unread[] = {ac ? "8_Calculation_Step" : "8_2_Calculation_Frequency",
                                ac ? "9_Output_Step" : nullptr};
  // Gives one message for each unread block that is present: an AC job holding both 8 and 9 gets
  // two. The null test comes first because isMember must not receive a null name.
  for (const char* block : unread)
    if (block != nullptr && input_json.isMember(block))
      input_message(std::string("'") + block + "' is not read by " +
                    (ac ? "an AC job: its output phases are those of '8_2_Calculation_Frequency'."
                        : "a job without AC: its steps are those of '8_Calculation_Step' and "
                          "'9_Output_Step'."));
  // The result is 0 whether or not a block was named.
  return 0;
}

// Evaluated for a closing step, when the rows of the main table have had their chance to set
// play_model_used.
static bool has_play_models() { return play_model_used != 0; }
static bool has_temperature_dependence() { return analysis_type.analysis_temp_depend != 0; }
// Tests for exactly 1, unlike the AC and temperature conditions, which take any nonzero value. Two
// closing rows depend on it: the linking of the regular mesh materials, then the refusal of
// unstepped runs.
static bool is_steady_current() { return analysis_type.analysis_steady_current == 1; }
// JSON faces given without QUAD_TRI 2 are read too, so that they are refused
// rather than passed over.
static bool has_nonconformal_faces() {
  // The tests run from the outside in, and each guards the next. JsonCpp's operator[] on a
  // writable value adds a missing member as null, so isMember has to come before it. A block 14
  // given as an array stops at the inner isObject, and the result is then false unless quad_tri is
  // 2.
  return quad_tri == 2 ||
         (is_json_input() && input_json.isObject() &&
          input_json.isMember("14_Periodic_Boundary_Conditions") &&
          input_json["14_Periodic_Boundary_Conditions"].isObject() &&
          input_json["14_Periodic_Boundary_Conditions"].isMember("NONCONFORMAL_CONDITION"));
}
// Depends on block 2 for the steady-current flag and on block 7 for data_type and multi, so the
// row of block 14_2 must stay below both. Without steady current, data_type 2 with multi 3 gives
// true, while data_type 2 with multi 0 gives false, as there is no repetition to read for.
static bool uses_regular_meshes() {
  return analysis_type.analysis_steady_current == 1 || (data_type == 2 && multi != 0);
}

// Block rows: {kind, block, reader name, reader, condition name, condition,
// required}. Blocks 0 and 1 are mandatory in both forms.
const _INPUT_STEP input_release_step = {INPUT_STEP_BLOCK,
                                        "0_Release_Number",
                                        "read_release_number",
                                        read_release_number,
                                        nullptr,
                                        nullptr,
                                        1};
// Kept outside input_block_steps like the release row, so a walk over that array does not reach
// either of them.
const _INPUT_STEP input_execution_control_step = {INPUT_STEP_BLOCK,
                                                  "1_Execution_Control",
                                                  "read_execution_control",
                                                  read_execution_control,
                                                  nullptr,
                                                  nullptr,
                                                  1};

// The order of rows carries the dependencies: conditions and actions look at globals that earlier
// rows have filled. Clearing comes before block 2, sizes and element types after block 4, the
// integration rules after block 6, and the conditions on analysis_type or data_type after blocks 2
// and 7. Block 14 has two rows with different readers, so a block name does not identify a row. A
// condition name and its function are given together or are both null.
const _INPUT_STEP input_block_steps[] = {
    {INPUT_STEP_ACTION, "clearing of the analysis-type record", "clear_analysis_type",
     clear_analysis_type, nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "2_Analysis_Type", "read_analysis_type", read_analysis_type, nullptr,
     nullptr, 0},
    {INPUT_STEP_BLOCK, "3_Potential_Gauge_Conditions", "read_potential_gauge_conditions",
     read_potential_gauge_conditions, nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "4_Shape_Function_Order_Added_Features", "read_shape_function_order",
     read_shape_function_order, nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "5_Convergence_Conditions", "read_convergence_conditions",
     read_convergence_conditions, nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "5_2_Nonlinear_Convergence_Condition",
     "read_nonlinear_convergence_condition", read_nonlinear_convergence_condition, nullptr, nullptr,
     0},
    {INPUT_STEP_ACTION, "element sizes from NODE_ORDER", "set_element_sizes",
     element_sizes_from_node_order, nullptr, nullptr, 1},
    {INPUT_STEP_BLOCK, "6_Gaussian_Integral_Point", "read_gaussian_integral_point",
     read_gaussian_integral_point, nullptr, nullptr, 0},
    {INPUT_STEP_ACTION, "integration rules", "create_gauss_integration",
     integration_rules_from_block_6, nullptr, nullptr, 1},
    {INPUT_STEP_ACTION, "volume element types", "set_v_element_types", element_types_from_block_4,
     nullptr, nullptr, 1},
    {INPUT_STEP_BLOCK, "7_Initial_Conditions", "read_initial_conditions", read_initial_conditions,
     nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "8_2_Calculation_Frequency", "read_calculation_frequency",
     read_calculation_frequency, "analysis_ac", is_ac, 0},
    {INPUT_STEP_BLOCK, "8_Calculation_Step", "read_calculation_step", read_calculation_step,
     "no analysis_ac", is_not_ac, 0},
    {INPUT_STEP_BLOCK, "9_Output_Step", "read_output_step", read_output_step, "no analysis_ac", is_not_ac,
     0},
    {INPUT_STEP_ACTION, "time-axis blocks the analysis does not read", "note_unread_time_blocks",
     note_unread_time_blocks, nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "10_1_Input_Files", "read_input_files", read_input_files, nullptr, nullptr,
     0},
    {INPUT_STEP_BLOCK, "10_2_Output_Files", "read_output_files", read_output_files, nullptr,
     nullptr, 0},
    {INPUT_STEP_ACTION, "writer set of the post-processing format", "install_post_writers",
     install_post_writers,
     nullptr, nullptr, 1},
    {INPUT_STEP_BLOCK, "10_3_Post_Files", "read_post_files", read_post_files, nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "11_Print_Output", "read_print_output", read_print_output, nullptr, nullptr,
     0},
    {INPUT_STEP_BLOCK, "12_Geometry", "read_geometry", read_geometry, nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "13_Boundary_Conditions", "read_boundary_conditions",
     read_boundary_conditions, nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "14_Periodic_Boundary_Conditions", "read_periodic_conditions",
     read_periodic_conditions, nullptr, nullptr, 0},
    // Reads NONCONFORMAL_CONDITION of block 14 when the faces of QUAD_TRI 2 are
    // on; in card mode its cards follow those of the periodic conditions.
    {INPUT_STEP_BLOCK, "14_Periodic_Boundary_Conditions", "read_nonconformal_condition",
     read_nonconformal_condition,
     "QUAD_TRI 2", has_nonconformal_faces, 0},
    {INPUT_STEP_BLOCK, "14_2_Regular_Mesh_Condition_for_STEADY_CURRENT",
     "read_regular_mesh_condition", read_regular_mesh_condition, "STEADY_CURRENT or regular-mesh start",
     uses_regular_meshes, 0},
    {INPUT_STEP_BLOCK, "15_Block_Mesh_Generation", "read_block_mesh_input", read_block_mesh_input,
     nullptr, nullptr, 0},
    {INPUT_STEP_BLOCK, "16_Material_Properties", "read_mat_property", read_mat_property, nullptr,
     nullptr, 0},
    {INPUT_STEP_BLOCK, "17_Field_Source", "read_field_sources", read_field_sources, nullptr,
     nullptr, 0},
    {INPUT_STEP_BLOCK, "18_Time_Function", "read_time_functions", read_time_function_block, nullptr,
     nullptr, 0},
    {INPUT_STEP_BLOCK, "19_Motion", "read_motion_block", read_motion_block, "motion_present",
     has_motion, 0},
    // The curve counts and "20_BH_Curve" up to the temperature-dependent magnet curves.
    {INPUT_STEP_BLOCK, "20_BH_Curve", "read_magnetic_curves", read_magnetic_curves, nullptr, nullptr,
     0},
    {INPUT_STEP_BLOCK, "21_TempDepend_Sigma_Curve", "read_sigma_temperature_curves",
     read_sigma_temperature_curves,
     "analysis_temp_depend", has_temperature_dependence, 0},
};
// Derived from the array, so adding or removing a row needs no edit here. The division works only
// where the full array type is visible, so the count is stored beside the array for code that sees
// just a declaration without a bound.
const int32_t input_block_step_count =
    static_cast<int32_t>(sizeof(input_block_steps) / sizeof(input_block_steps[0]));

// After the final echo and the closing of the card file.
const _INPUT_STEP input_closing_steps[] = {
    {INPUT_STEP_ACTION, "uses of hysteresis materials this build cannot serve",
     "refuse_hysteresis_materials", refuse_hysteresis_materials, nullptr, nullptr, 0},
    {INPUT_STEP_ACTION, "play-model shape file", "read_play_model_shape_file",
     read_play_model_shape_file, "play_model_used", has_play_models, 0},
    {INPUT_STEP_ACTION, "materials of the force regions", "resolve_force_region_materials",
     resolve_force_regions, nullptr, nullptr, 0},
    {INPUT_STEP_ACTION, "materials of the regular steady-current meshes",
     "link_regular_mesh_materials", link_regular_mesh_materials, "analysis_steady_current", is_steady_current, 0},
    {INPUT_STEP_ACTION, "time-stepped steady-current runs this build cannot serve",
     "refuse_unstepped_steady_current", refuse_unstepped_steady_current, "analysis_steady_current",
     is_steady_current, 0},
    {INPUT_STEP_ACTION, "release of the formula parser's line buffer", "free_parser_buffer",
     release_parser_buffer, nullptr, nullptr, 0},
    {INPUT_STEP_ACTION, "post output this build cannot write", "refuse_unbuilt_post_output",
     refuse_unbuilt_post_output, nullptr, nullptr, 0},
    {INPUT_STEP_ACTION, "motions this build cannot solve", "refuse_unsolved_motions",
     refuse_unsolved_motions, "motion_present", has_motion, 0},
    {INPUT_STEP_ACTION, "surface charges of conductors this run cannot list",
     "check_surface_charge_listing", check_surface_charge_listing, nullptr, nullptr, 0},
};
// The nine rows above give 9. Their order matters as well: force regions and regular meshes get
// their material records only after the hysteresis check.
const int32_t input_closing_step_count =
    static_cast<int32_t>(sizeof(input_closing_steps) / sizeof(input_closing_steps[0]));
