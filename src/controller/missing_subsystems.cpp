// Stand-ins for the subsystems this build does not contain yet. A job that
// needs one ends through the failure protocol with a logic error that names
// what is missing; none of them pretends that work was done. Each stand-in
// goes away when its subsystem is built.
#include <string>

#include "basic/failure.h"
#include "controller/output_signal.h"
#include "controller/phase_drivers.h"
#include "io/geometry_input.h"
#include "io/residual_monitor.h"
#include "io/time_axis.h"
#include "post/output_step.h"
#include "time_function/motion_services.h"

[[noreturn]] static void missing(const char* what) {
  fail_logic_error(std::string(what) + " is not available in this build.\n");
}





// Motion and coupling: loop-current series of time functions.

void read_iter_currents(int32_t) { missing("The loop-current series of the ITER source"); }

// Mesh model: what it needs of the materials, the boundary interfaces, the
// motions, the mesh generators and converters, and the post writers.
#include "mesh/domain_lists.h"
#include "mesh/interface_services.h"
#include "mesh/mesh_settings.h"
#include "mesh/meshed_model.h"
#include "fem/element_types.h"
#include "property/mat_property.h"

// Motions of block "19_Motion" that this build reads but cannot move. The
// deformation data are read first, so that bad input is named before the
// missing solver is.
#include "option/deformation/deform_input.h"
#include "option/dynamic_motion/motion_block.h"
#include "option/dynamic_motion/motion.h"

// A sliding-mesh job is solved in magnetostatic and transient runs, linear
// or with the nonlinear iteration: the rotor takes the position its motion
// gives at each step. What the formulation options and the analysis
// variants need at the interface is not built.
#include "basic/coordinate_system.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/initial_conditions.h"
#include "io/time_axis.h"
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "io/solver_settings.h"
#include "mesh/material_services.h"
#include "option/time_periodic_correction.h"
#include "property/magnetic_property.h"
#include "source/field_sources.h"
#include "source/source_services.h"
#include "source/network/network_rotor_parts.h"
#include "boundary/sliding_interface.h"
#include "io/theta_weights.h"
#include "matrix/matrix_services.h"
#include "matrix/sliding_source_terms.h"
static const char* unsolved_sliding_part() {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_ac != 0) {
    // One complex solve at the rotor's position of time 0, linear or by the
    // Newton iteration of the material law.
    if (a.non_linear_any != 0 && a.analysis_non_linear != 1)
      return "in nonlinear AC runs other than NON_LINEAR 1";
    // A CIRCUIT's rotor supplies and a NETWORK's parts wired to a rotor
    // series run at the rotor's slip; one part cannot run at two, unless the
    // slip is 1 and the two frequencies are one.
    const bool slip_of_one = sliding_motion_count > 0 && sliding_motions != nullptr &&
                             sliding_motions[0] != nullptr && sliding_motions[0]->suberi == 1.0;
    if (network_present != 0 && !slip_of_one && network_joins_rotor_and_stator())
      return "in AC runs with a NETWORK whose connected part feeds series in both the rotor "
             "(IN_ROTOR 1) and the stator, or whose mutual inductances join a rotor part to a "
             "stator part, at a SUBERI other than 1 (the rotor's loops run at the slip "
             "frequency, the stator's at the run's: wire each side's series in parts of their "
             "own, or take SUBERI 1, at which the two frequencies are one)";
  }
  // A steady-current run moves its conductors through a fixed mesh, and a
  // sliding rotor moves its mesh: the two motions do not make one model.
  if (a.analysis_steady_current != 0)
    return "in STEADY_CURRENT runs (a steady-current run moves its conductors through a fixed "
           "mesh at the VELOCITY of block \"14_2_Regular_Mesh_Condition_for_STEADY_CURRENT\", a "
           "sliding rotor moves its own mesh; for a conductor that moves through the field at a "
           "steady speed drop the SLIDE_MOTION and give its region a VELOCITY, for a rotor whose "
           "mesh turns take TRANSIENT 1 or AC 1 with the SLIDE_MOTION)";
  // The scalar analyses solve one potential per node on meshes at rest
  // (they take no motion of any kind): across a sliding face the two meshes
  // share no node, and joining them needs node rows of the interface that
  // their system has not.
  if ((a.analysis_static != 1 && a.analysis_transient == 0 && a.analysis_ac == 0) ||
      a.analysis_electric != 0 ||
      a.analysis_thermal != 0)
    return "in electric and thermal runs (STATIC 2, 3 and 4 solve their node potentials on "
           "meshes at rest, and the two meshes of a sliding face share no node: drop the "
           "SLIDE_MOTION and mesh the parts as one body at the rotor's position)";
  // Every time-domain form of the iteration, the one linearised step of
  // NON_LINEAR 3 and -3 too, reloads the regular rows only and keeps the
  // interface rows of the step's position in its system. Method 2 is not
  // built for any run.
  if (nonlinear_iteration != nullptr && nonlinear_iteration->method == 2 &&
      a.analysis_non_linear != 0)
    return "with NON_LINEAR_METHOD 2 (block \"5_2_Nonlinear_Convergence_Condition\"; use 0, 1 "
           "or 3)";
  if (a.non_linear_any != 0 && a.analysis_non_linear == 0)
    return "with the nonlinear elements of a NETWORK";
  if (a.motion_deform != 0) return "beside deformation";
  // A moving coil's vector is made again over its region in the stator at each step, a
  // regular part of the load like a still coil's. A mesh moved against the coils would
  // carry the stator and its rotor into a third frame.
  if (a.motion_coil != 0 && a.analysis_ac != 0)
    return "beside moving coils in AC runs (moving coils beside a sliding mesh are solved in "
           "transient and static runs)";
  for (int32_t i = 0; i < motion_count && a.motion_coil != 0; ++i)
    if (motion_table[i].type == MOTION_MESH_FOR_COIL)
      return "beside a MESH_MOTION_for_COIL (move the coils with a COIL_MOTION instead)";
  // The conductors' node potentials of POTENTIAL 2 and the scalar
  // potentials of POTENTIAL 1 and 3 are regular rows, and their regions stay
  // off the face, so the interface rows never meet them.
  // POTENTIAL 4 takes the coils' field as given and solves the conductors'
  // node potentials in it: no field unknown crosses the face, and a turning
  // conductor would need that field where each step puts it.
  if (potential_option_c != 0)
    return "with POTENTIAL 4 (it solves for the conductors' current alone in the coils' given "
           "field, with no field unknowns for the sliding face to join; for the eddy currents "
           "of a turning rotor set POTENTIAL 2, the same node potentials beside the solved "
           "field, or POTENTIAL 0)";
  // A CIRCUIT's supply currents and a NETWORK's loop currents are regular
  // rows, numbered before the interface rows: the windings they feed stay
  // off the sliding face, so no interface row couples to them, and the
  // reloaded step matrix keeps their terms at every position.
  // The variants give the dielectric a potential of its own: the air at the
  // sliding face has node unknowns, whose interface rows (and, stepping, the
  // previous position's rows of their permittivity terms) are not built.
  if (a.analysis_variant != 0)
    return "in the analysis variants (AC 3, AC -2 to -6, TRANSIENT 3 and 5: their electric "
           "potential in the dielectric reaches the sliding face, whose node rows are not built; "
           "take AC 1 or TRANSIENT 1)";
  // The field's FFT takes each stored step's moving-side edges through that
  // step's links and gives the rotor's orders in its own frame; the gap
  // samples lie in the stator, whose orders are those of the fixed frame.
  // The forces of an order's field are no harmonics of the steps' forces
  // (they are quadratic in the field), and a turned rotor's forces need its
  // position at every step, which an order has not: the force FFT gives them.
  if (post_fft == 1 &&
      (print_output.force_j_b != 0 || print_output.force_nodal != 0 ||
       (post_data_format != 0 && (post_file_force_j_b != 0 || post_file_force_nodal != 0))))
    return "with the field's FFT (POST_FFT) beside FORCE_J_B or FORCE_NODAL of block "
           "\"11_Print_Output\" or the force records of block \"10_3_Post_Files\" (take the "
           "force FFT, FFT_TYPE -1, for the harmonics of the forces, or list the forces of every "
           "step with POST_FFT 0)";
  // The force FFT takes each step's forces and gap samples turned into the
  // fixed frame by the rotor's angle at the step, and the step's torques as
  // they are. An order's J x B table would take the torque of the rotor's
  // element forces about centres that no step puts where the order does,
  // and the nodal records of a cylindrical post coordinate system would turn
  // a rotor node's force at a point where no step puts it.
  if (post_fft == -1 &&
      (print_output.force_j_b != 0 ||
       (post_data_format != 0 && post_file_force_nodal != 0 && post_coordinate != nullptr &&
        post_coordinate->type == COORDINATE_CYLINDRICAL)))
    return "with the force FFT (FFT_TYPE -1 of POST_FFT) beside FORCE_J_B of block "
           "\"11_Print_Output\" (the torque of the rotor's J x B forces needs each step's "
           "position) or nodal force records of block "
           "\"10_3_Post_Files\" in a cylindrical POST_COORDINATE system (a rotor node's force "
           "would be turned at one place for all its steps: take a Cartesian system, or list the "
           "forces of every step with POST_FFT 0)";
  // The rotor's mesh stays where it was read: the listings and post files
  // turn its vectors into the fixed frame and put its points where the
  // motion has put them; the flux loops follow mesh edges and the currents
  // through surfaces mesh faces, whose integrals are the same in either
  // frame. The averages read each stored step, a static run's load steps
  // too, with the links of its rotor position, and the cycle averages of an
  // AC run take each conductor's heat at the frequency it sees. The iron
  // loss of an AC run takes each element's field in its own
  // frame at the frequency it sees, and so do the averages of a transient
  // run over a period: the rotor's unknowns hold its field in its own frame.
  // The loss of a single stored step is no more built with a sliding mesh
  // than without one.
  if (print_output.iron_loss != 0 && a.analysis_ac == 0 &&
      (a.analysis_transient == 0 || post_average == 0))
    return "with IRON_LOSS of block \"11_Print_Output\" outside AC runs and the averages of "
           "transient runs over a period (AVERAGE of block \"10_2_Output_Files\")";
  return nullptr;
}
static void refuse_phases_after_sliding_set_up() {
  const _EXECUTION_CONTROL& e = execution_control;
  if (e.execute_make_system_matrices == 0 && e.execute_solve_equation == 0 &&
      e.execute_post_processing == 0)
    return;
  const char* part = unsolved_sliding_part();
  if (part == nullptr) return;
  fail_logic_error(std::string("A sliding-mesh job (SLIDE_MOTION of block \"19_Motion\") ") +
                   part +
                   " is not available in this build: sliding meshes are solved in "
                   "magnetostatic, transient and AC runs (STATIC 1, TRANSIENT 1, AC 1), linear or "
                   "with NON_LINEAR 1. Pre-processing alone runs (MAKE_SYSTEM_MATRICES, "
                   "SOLVE_EQUATION and POST_PROCESSING 0 in block \"1_Execution_Control\") and "
                   "checks the meshes and their sliding faces.\n");
}
void refuse_sliding_phases() {
  if (analysis_type.motion_sliding != 0) refuse_phases_after_sliding_set_up();
}
// The load vector is made before the interface unknowns exist, so a source
// on an element at the interface would lose its terms on the interface
// edges: a magnet's are added at each position, a coil's region's and a
// conductor's are not.
static void refuse_sources_at_the_interface() {
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    if ((e.flags & V_ELEMENT_SLIDE) == 0) continue;
    // The interface rows are assembled once per position from the linear
    // element matrices; a B-H curve there would need them at every iteration.
    if (compact_material_queries.non_linear(e.material))
      fail_logic_error("Volume element " + std::to_string(e.number) +
                       " touches a sliding face and has a nonlinear material (a B-H curve): "
                       "nonlinear materials at the sliding interface are not available in this "
                       "build. Put a layer of linear elements (air) between them and the sliding "
                       "face on both sides.\n");
    // A magnet's terms on the face's edges are added at every position.
    if ((e.flags & V_ELEMENT_INT_MASK) != 0 || v_element_rgn(&e) != 0 || conductor_source_at(&e))
      fail_logic_error("Volume element " + std::to_string(e.number) +
                       " touches a sliding face and carries a source (a coil's region or a "
                       "conductor's current): these sources at the sliding interface are not "
                       "available in this build. Put a layer of air elements between them and "
                       "the sliding face on both sides.\n");
    if (!compact_material_queries.conducts(e.material) ||
        (analysis_type.analysis_transient == 0 && analysis_type.analysis_ac == 0))
      continue;
    // The eddy currents of a conductor at the face enter its interface rows
    // at each position; a turning conductor's previous-step term takes the
    // previous position's links in its columns and the new one's in its
    // rows, from its conductivity as read. Node potentials there would need
    // links of their own.
    const char* lacking = nullptr;
    if (potential_without_phi_input == 0)
      lacking = "the node potentials (POTENTIAL 2) of conductors at the sliding face (set "
                "POTENTIAL 0, or put a layer of non-conducting elements between them and the "
                "face)";
    // Under THETA other than 1 the previous step's residual would stay in
    // the previous position's rows, where the conductor no longer is.
    else if (analysis_type.analysis_transient != 0 && v_element_model_data(&e) != nullptr &&
             theta != 1.0)
      lacking = "conductors of a turning rotor at the sliding face in transient runs with THETA "
                "other than 1 (set THETA 1 in block \"5_Convergence_Conditions\", or put a layer "
                "of non-conducting elements between the rotor's conductors and the face)";
    // The mean of two steps listed the face's iron off the body's at rest.
    else if (analysis_type.analysis_transient != 0 && v_element_model_data(&e) != nullptr &&
             time_diff == 2)
      lacking = "conductors of a turning rotor at the sliding face in transient runs with the "
                "mean of two steps (TIME_DIFF 2 of block \"9_Output_Step\"; choose TIME_DIFF 1 "
                "or 3, or put a layer of non-conducting elements between the rotor's conductors "
                "and the face)";
    else if (analysis_type.analysis_transient != 0 && v_element_model_data(&e) != nullptr &&
             (analysis_type.analysis_temp_depend != 0 || sliding_option_used()))
      lacking = "conductors of a turning rotor at the sliding face in transient runs beside "
                "temperature-dependent conductivities or the moving-direction option of a "
                "sliding face (put a layer of non-conducting elements between the rotor's "
                "conductors and the face; the stator's may touch it)";
    else if (analysis_type.analysis_ac != 0 && analysis_type.analysis_temp_depend != 0)
      lacking = "conductors at the sliding face beside temperature-dependent conductivities in "
                "AC runs (put a layer of non-conducting elements between them and the face)";
    if (lacking != nullptr)
      fail_logic_error("Volume element " + std::to_string(e.number) +
                       " touches a sliding face and conducts: " + lacking +
                       " is not available in this build.\n");
  }
  // The stored sources of a CYCLE cover the regular rows only.
  if (cycle > 0 && magnet_at_sliding_face())
    fail_logic_error("A magnet touches a sliding face while CYCLE of block "
                     "\"8_Calculation_Step\" repeats the stored sources: the magnets' terms at the "
                     "sliding interface are not stored with them in this build. Set CYCLE 0, or "
                     "put a layer of air elements between the magnets and the sliding face.\n");
  // A region of magnetic scalar potentials has node unknowns and no edges:
  // on the face its nodes would need interface rows of their own.
  if (potential_option_b != 0)
    for (int32_t i = 0; i < no_v_elements; ++i) {
      const _V_ELEMENT& e = v_elements[i];
      if (v_element_rgn(&e) == 0) continue;
      for (int32_t k = 0; k < e.type->node_count; ++k)
        if (e.nodes[k]->sliding_face != 0)
          fail_logic_error("Volume element " + std::to_string(e.number) +
                           " of a region of magnetic scalar potentials (POTENTIAL 1 or 3 with a "
                           "POTENTIAL region code) touches a sliding face: scalar potentials at "
                           "the sliding interface are not available in this build. Put a layer "
                           "of air elements outside the region between it and the sliding face, "
                           "or set POTENTIAL 0 or 2.\n");
      if (v_element_model_data(&e) != nullptr)
        fail_logic_error("Volume element " + std::to_string(e.number) +
                         " of a turning rotor lies in a region of magnetic scalar potentials "
                         "(POTENTIAL 1 or 3 with a POTENTIAL region code): scalar potentials in "
                         "a rotor are not available in this build. Keep the scalar regions in "
                         "the stator, or set POTENTIAL 0 or 2.\n");
    }
  // The coils stand in the fixed frame, and the source terms of a coil's
  // region are taken at the mesh as read: in a rotor they would follow it
  // round.
  for (int32_t i = 0; i < no_v_elements; ++i)
    if (v_element_rgn(&v_elements[i]) != 0 && field_sources.coil_source_present != 0 &&
        v_element_model_data(&v_elements[i]) != nullptr)
      fail_logic_error("Volume element " + std::to_string(v_elements[i].number) +
                       " of a turning rotor lies in a coil's region (a POTENTIAL region code) "
                       "while COIL sources are given: the coils' field where the rotor has "
                       "turned is not available in this build. Keep the coil regions in the "
                       "stator.\n");
  // A coil's region in the stator and a rotor would have its field taken in
  // two frames at once.
  int32_t models_with_regions = 0;
  for (const _MESHED_MODEL* m = meshed_models; m != nullptr; m = m->next) {
    bool region = false;
    for (int32_t i = 0; i < m->no_v_elements && !region; ++i)
      region = v_element_rgn(&m->v_elements[i]) != 0;
    models_with_regions += region ? 1 : 0;
  }
  if (models_with_regions > 1)
    fail_logic_error("The coil regions (a POTENTIAL region code) of a sliding-mesh job lie in "
                     "the stator and a rotor: a coil region spanning the sliding face is not "
                     "available in this build. Keep each coil's region on one side.\n");
}
void refuse_unsolved_sliding_meshes() {
  const char* part = unsolved_sliding_part();
  if (part != nullptr)
    fail_logic_error(std::string("A sliding-mesh job (SLIDE_MOTION of block \"19_Motion\") ") +
                     part + " is not available in this build.\n");
  refuse_sources_at_the_interface();
}

void refuse_unbuilt_motion_kinds() {
  read_deformation_input();
  for (int32_t i = 0; i < motion_count; ++i) {
    if (motion_table[i].type == MOTION_SLIDE) refuse_phases_after_sliding_set_up();
  }
}

// Moving coils are solved in the load steps of static runs, in transient
// runs whose coils carry their own time functions (under a source cycle when
// their motions repeat with it) and in AC runs, where they stand at their
// positions of time 0; the rest ends the job before anything is made.
#include "io/post_settings.h"
#include "io/potential_gauge.h"
#include "io/print_output.h"
#include "io/shape_function_order.h"
#include "io/solver_settings.h"
#include "io/analysis_type.h"
#include "io/time_axis.h"
#include "source/source_services.h"
#include "option/dynamic_motion/motion_steps.h"
#include "mesh/mesh_records.h"

int32_t refuse_unsolved_motions() {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.dynamic_motion_on != 0) {
    const std::string why = dynamic_motion_refusal();
    if (!why.empty())
      fail_invalid_argument("DYNAMIC time functions of block \"18_Time_Function\": " + why +
                            ".\n");
  }
  for (int32_t i = 0; i < motion_count; ++i) {
    const _MOTION& m = motion_table[i];
    if (m.type != MOTION_COIL && m.type != MOTION_MESH_FOR_COIL) continue;
    const std::string name = "Motion MOTION_ID " + std::to_string(m.motion_id) +
                             " of block \"19_Motion\" (" +
                             (m.type == MOTION_COIL ? "COIL_MOTION" : "MESH_MOTION_for_COIL") +
                             "): ";
    const char* lacking = nullptr;
    // The pick-up paths are placed by the coils' own motions alone.
    if (m.type == MOTION_MESH_FOR_COIL && calc_ind != 0)
      lacking = "the inductances (CALC_IND 1) beside the motion of the mesh against the coils";
    else if (m.type == MOTION_MESH_FOR_COIL && a.dynamic_motion_on != 0)
      lacking = "coils driven by the field force (DYNAMIC) beside the motion of the mesh against "
                "the coils";
    else if (a.analysis_static != 0 && a.analysis_electric + a.analysis_thermal != 0)
      lacking = "moving coils in electric and thermal runs";
    // The coils' field is taken in the mesh's frame as read, the deformed shape's nodes
    // where the step puts them; a mesh moved against the coils would be a second motion of
    // those nodes.
    else if (a.motion_deform != 0 && m.type == MOTION_MESH_FOR_COIL)
      lacking = "a MESH_MOTION_for_COIL beside a deforming mesh (DEFORM_MOTION)";
    // A POTENTIAL 4 step takes the coils' rate from where they stood at the step before,
    // which the motion's time functions give; an AC run takes them at rest where they stand
    // at time 0.
    else if (potential_option_c != 0 &&
             ((a.analysis_transient == 0 && a.analysis_ac == 0) || a.dynamic_motion_on != 0))
      lacking = "moving coils with POTENTIAL 4 outside transient and AC runs, or beside DYNAMIC "
                "time functions";
    // Both FFT passes take each stored step with the coils where they stood (driven ones
    // where the history has them, against the mesh where its motion had it) and with its
    // circuit or network currents, the field's orders a moving coil's own field as the same
    // sum of its fields there. The pick-up paths of the coil forces would stand in one
    // place at an order.
    else if (a.analysis_ac == 0 && post_fft != 0 && post_fft != -1 && post_file_coil_force != 0)
      lacking = "moving coils in the FFT pass of the field (FFT_TYPE 1) beside the coil forces "
                "(COIL_FORCE)";
    if (lacking != nullptr)
      fail_logic_error(name + lacking + " is not available in this build.\n");
    // The source of a step past the first cycle is the one stored for the step a cycle
    // before: the coils must stand where they stood then. Driven coils are not in it.
    const int32_t step = a.analysis_transient != 0 && cycle != 0 && !motion_is_driven(&m)
                             ? first_step_off_motion_cycle(&m, cycle, distance_judge)
                             : 0;
    if (step != 0)
      fail_invalid_argument(name + "CYCLE " + std::to_string(cycle) +
                            " of block \"8_Calculation_Step\" gives step " +
                            std::to_string(step) + " the source of step " +
                            std::to_string((step - 1) % cycle + 1) +
                            ", but the motion puts the coils elsewhere then. Give a motion that "
                            "repeats every CYCLE steps, or set CYCLE 0.\n");
  }
  return 0;
}









// The kept vectors of an output step: none exist before post-processing is
// built.
#include "potential/node_potentials.h"

_OUTPUT_STEP_VECTORS output_step_vectors = {0, nullptr};




// Field sources: the kind readers, routines and kind data of the coil,
// conductor, magnet, circuit and network
// subsystems.
#include "source/source_services.h"

void read_iter_loops(const std::string&, int32_t*) {
  missing("The ITER loop-file reader (read_iter_loops)");
}
// Only a magnet in a deforming material needs the deformation sets.
void mark_deforming_magnet(const _V_ELEMENT* element) {
  const _MAT_PROPERTY* material = element->material.property;
  if (material != nullptr && ((material->flags & MAT_MOTION_MASK) >> MAT_MOTION_SHIFT) == 2)
    missing("The deformation sets of magnets");
}
void write_coil_inductances(const double*) { missing("The coil inductance file (write_coil_inductances)"); }



// Matrix subsystem: what it needs of the materials, the analysis drivers and
// the circuits.
#include "matrix/matrix_services.h"




// The material laws of the temperature, hysteresis and magnet subsystems.
#include "property/curve_services.h"
#include "property/material_input.h"
#include "property/material_law_services.h"
#include "io/analysis_type.h"
#include "io/initial_conditions.h"
#include "io/post_settings.h"
#include "source/magnet/nonlinear_magnet.h"
#include "source/magnet/tdep_magnet.h"

size_t hysteresis_or_magnet_payload_size(int32_t kind) {
  switch (kind) {
    case MAGNETIC_NONLINEAR_MAGNET:
      return nonlinear_magnet_payload_size();
    case MAGNETIC_TDEP_MAGNET:
      return tdep_magnet_payload_size();
    default:
      fail_logic_error("Magnetic law kind " + std::to_string(kind) +
                       " has no payload of another subsystem.\n");
  }
}
// What hysteresis materials cannot take part in yet ends the job when
// the input is read, before anything is solved.
int32_t refuse_hysteresis_materials() {
  // One states file carries the histories of one model kind.
  if (jiles_atherton_used != 0 && play_model_used != 0)
    fail_logic_error(
        "The materials mix Jiles-Atherton hysteresis (J_A_Model) and the play model "
        "(Play_Model): a job with both hysteresis models is not available in this build. Give "
        "all hysteresis materials of the job the same model.\n");
  for (int32_t i = 0; i < no_mat_ids; ++i) {
    const _MAGNETIC_PROPERTY* law = mat_properties[i].magnetic;
    if (law == nullptr ||
        (law->kind != MAGNETIC_JILES_ATHERTON && law->kind != MAGNETIC_PLAY_MODEL))
      continue;
    const std::string material =
        "Material " + std::to_string(mat_properties[i].mat_id) +
        (law->kind == MAGNETIC_JILES_ATHERTON
             ? " uses Jiles-Atherton hysteresis (HYSTERESIS / J_A_Model, or ANISOTROPY 4 on its "
               "card): "
             : " uses play-model hysteresis (HYSTERESIS / Play_Model, or ANISOTROPY 5 on its "
               "card): ");
    if (analysis_type.analysis_ac != 0)
      fail_logic_error(material +
                       "hysteresis takes part in static and transient runs only, not in AC "
                       "runs. Give the material a B-H curve (BH_CURVE_ID) instead.\n");
    if (initial_step != -1 && data_type != 0 && data_type != 3)
      fail_logic_error(material +
                       "a run can start only from a stored step of a run of the same model "
                       "(DATA_TYPE 0 or 3), whose hysteresis states it takes over; an AC "
                       "solution or a regular mesh holds none.\n");
    if (post_fft != 0)
      fail_logic_error(material +
                       "the FFT pass over stored steps (POST_FFT of \"10_2_Output_Files\") "
                       "does not evaluate the hysteresis states of the stored steps. Set "
                       "FFT_TYPE 0, or give the material a B-H curve (BH_CURVE_ID).\n");
  }
  return 0;
}
void hysteresis_or_magnet_callbacks(int32_t kind, _MAGNETIC_PROPERTY* property) {
  if (kind == MAGNETIC_NONLINEAR_MAGNET) return nonlinear_magnet_callbacks(property);
  if (kind == MAGNETIC_TDEP_MAGNET) return tdep_magnet_callbacks(property);
  hysteresis_or_magnet_payload_size(kind);
}
// Kind-8 and kind-9 payloads own nothing: their curves belong to the curve
// tables.
void free_hysteresis_or_magnet_payload(_MAGNETIC_PROPERTY*) {}

// Readers of other subsystems that the material and curve blocks call.




// Solution files: the sliding link records of a stored step.
#include "post/solution_services.h"

void flux_surface_loops_missing() { missing("Flux loops over surfaces (MAG_FLUX READ_OPTION 2)"); }
void refuse_regular_mesh_start_outside_steady_current() {
  missing("A start from the regular-mesh file (DATA_TYPE 2 with MULTI of block "
          "\"7_Initial_Conditions\") in a run that is not STEADY_CURRENT (set DATA_TYPE 0 "
          "there, or start a STEADY_CURRENT run from the file)");
}

// Post-processing: the pieces of later work that a selected output needs.
#include "post/post_services.h"

void post_file_records_missing(const std::string& keys) {
  fail_logic_error("The post records " + keys +
                   " of block \"10_3_Post_Files\" are not available in this build: set them "
                   "to 0.\n");
}
void impedance_records_missing(const std::string& keys) {
  fail_logic_error("The " + keys +
                   " of impedance faces (the surface-current record SCUR, the surface-heat "
                   "record SHET and the force on the conductor behind the faces) are not "
                   "available in this build: set them to 0. The listing and \"output.json\" "
                   "hold the faces' cycle-average loss.\n");
}
void b_integ_missing() { missing("The flux density at evaluation points (B_INTEG)"); }
void forces_missing() { missing("The force records of the post files (LFOR, NFOR)"); }
void iron_loss_missing() {
  missing("The iron losses of stored steps, of IRON_LOSS types other than 1 and the iron_loss post records");
}
void heat_averaging_missing(const char* what) {
  missing(("The averages over a period of stored steps of " + std::string(what)).c_str());
}
void post_motion_missing() { missing("Moving coils and meshes in the post-processing"); }
void post_sources_missing() { missing("The coil-source values of the post-processing steps"); }
void asymmetric_surface_charges_missing() {
  missing(
      "The surface charges of conductors that the transient analysis variants (TRANSIENT 3 "
      "and 5) list at every output step with MATRIX_ASYMMETRICITY 1 (use 0 in "
      "'3_Potential_Gauge_Conditions')");
}
void post_fft_missing(const char* what) {
  missing(("The FFT post-processing (POST_FFT) of " + std::string(what)).c_str());
}

// Linear solvers: what they need of the sliding interfaces, the drivers and
// the network.
#include "solver/solver_services.h"


// No driver of this build asks for forced reloads.
bool matrix_reload_requested() { return false; }

void renumber_potential_source_unknowns(_FIELD_SOURCE*, const int32_t*, int32_t) {
  missing("The unknown lists of the surface-potential sources (EPOTSUF, TEMPSUF)");
}



// The moving-part mask of the time-periodic correction belongs to sliding
// motion, which this build does not solve.
const unsigned char* tp_unknown_mask() { return nullptr; }


// Time-step matrices, load vectors and right-hand sides: what they need of
// the circuits and networks, the coils, the sliding interfaces, the
// temperature dependence, mesh deformation
// and the result files.
#include "matrix/step_services.h"

double epotsuf_static_scale(const _FIELD_SOURCE*) { missing("The EPOTSUF source data"); }
bool tempsuf_is_constant(const _FIELD_SOURCE*) { missing("The TEMPSUF source data"); }


// Time-stepped steady-current runs: the up-wind rows are assembled once
// from the linear curl-curl matrix, which the nonlinear iteration and the
// periodic correction rebuild or take in without them.
#include "analysis/regular_mesh_region.h"
#include "io/theta_weights.h"

int32_t refuse_unstepped_steady_current() {
  const _ANALYSIS_TYPE& a = analysis_type;
  if (a.analysis_steady_current == 0 || a.analysis_transient == 0) return 0;
  if (a.non_linear_any != 0 || a.analysis_non_linear != 0)
    missing("NON_LINEAR in a STEADY_CURRENT run with TRANSIENT (the up-wind rows beside the nonlinear "
            "iteration)");
  if (tp_eec != nullptr)
    missing("The time-periodic correction (TP_EEC) in a STEADY_CURRENT run (the correction matrix of "
            "the up-wind rows)");
  // With PHI_OPTION 1 the up-wind rows take the node unknowns as the
  // potential and C as its rate, so a part of the solution is left free by
  // both together but by neither alone. Backward Euler, and the backward
  // difference of the listed current, are the step's own equation, which
  // that part does not reach; any other weight or difference lets it drift
  // into the current while the field stays right.
  if (phi_option == 0 || potential_without_phi != 0) return 0;
  if (theta != 1.0 || time_diff != 1)
    fail_invalid_argument(
        "A STEADY_CURRENT run with TRANSIENT and PHI_OPTION 1 needs THETA 1 (block "
        "\"5_Convergence_Conditions\"; it is " + std::to_string(theta) +
        ", 2/3 when not given) and TIME_DIFF 1 (block \"9_Output_Step\"; it is " +
        std::to_string(time_diff) +
        ", 3 when not given): otherwise the node potentials drift from the current they carry.\n"
        "Set THETA 1 and TIME_DIFF 1, or PHI_OPTION 0 (any THETA and TIME_DIFF).\n");
  return 0;
}
