// The record files of a post pass.
#include "post/post_files.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include "analysis/scalar_analysis.h"
#include "basic/failure.h"
#include "io/analysis_type.h"
#include "io/execution_control.h"
#include "io/files.h"
#include "io/format_codes.h"
#include "io/job_file_names.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "post/gap_flux_density.h"
#include "post/h5_writer.h"
#include "post/hyperview_writer.h"
#include "post/json_post_writer.h"
#include "post/nastran_heat_cards.h"
#include "post/output_json.h"
#include "post/post_services.h"
#include "post/post_writers.h"
#include "property/surface_material.h"
#include "source/magnet/magnetization_curve.h"
#include "source/field_sources.h"
#include "source/source_services.h"

namespace {

// The one result file of formats 6, 9 and 13, while a pass runs.
_BLOCKED_FILE* single_result_file = nullptr;

// The records that stand for the single result file, in release order.
_BLOCKED_FILE** const single_kinds[] = {
    &current_file,          &magnetic_file, &magnetization_file, &force_j_b_file,
    &force_file,            &disp_file,     &surface_current_file, &heat_file,
    &surface_heat_file,     &electric_file, &coil_force_file,
};

bool single_file_format() {
  return post_data_format == MESH_FORMAT_VELMO || post_data_format == MESH_FORMAT_HYPERVIEW ||
         post_data_format == MESH_FORMAT_GID;
}

const char* single_file_name() {
  switch (post_data_format) {
    case MESH_FORMAT_VELMO:
      return VELMO_RESULT_NAME;
    case MESH_FORMAT_HYPERVIEW:
      return HYPERVIEW_RESULT_NAME;
    default:
      return GID_RESULT_NAME;
  }
}

struct SELECTED_RECORD {
  int32_t selected;  // the switch of "10_3_Post_Files"
  const char* key;
};

// The keys of the records whose switch is on, as "A, B".
std::string selected_keys(std::initializer_list<SELECTED_RECORD> records) {
  std::string keys;
  for (const SELECTED_RECORD& record : records)
    if (record.selected != 0) keys += (keys.empty() ? "" : ", ") + std::string(record.key);
  return keys;
}

bool impedance_surfaces() { return no_impedance_elements > 0; }

// Result files whose layout a plain text table would break.
bool structured_result_format() {
  const int32_t f = post_data_format;
  return f == MESH_FORMAT_JSON || f == MESH_FORMAT_FEMAP || f == MESH_FORMAT_ABAQUS ||
         f == MESH_FORMAT_HYPERVIEW;
}

// The iron-loss output may let "iron_loss" stand for the single result file
// as well; only such a stand-in is cleared with the other kinds. A record of
// its own stays for the iron-loss output and the end of the job to release:
// clearing it would leak the record and leave its stream unflushed.
void clear_iron_loss_stand_in() {
  if (iron_loss_file != nullptr && iron_loss_file == single_result_file) iron_loss_file = nullptr;
}

// A record of the pass: with its header, or (MAGNETIC 3, HEAT 2) without.
void open_record(_BLOCKED_FILE* file, int32_t kind, bool header) {
  if (file == nullptr) return;
  // HDF5 result files are created by name and written by the step writer.
  if (post_data_format == MESH_FORMAT_HDF5) {
    h5_create_post_file(file->name);
    return;
  }
  if (post_data_format == MESH_FORMAT_JSON) {
    json_post_open(file->name);
    return;
  }
  if (header)
    open_post_file(file, kind);
  else
    open_file(file, "w");
}

}  // namespace

_BLOCKED_FILE* single_post_result_file() { return single_result_file; }

void open_post_file(_BLOCKED_FILE* file, int32_t file_kind) {
  if (post_data_format == MESH_FORMAT_VELMO || post_data_format == MESH_FORMAT_HYPERVIEW) return;
  FILE* stream = open_file(file, "w");
  post_writers.write_header(stream, file_kind);
}

// Formats whose files end with a trailer that the writer's finish slot
// writes.
static bool trailer_format() {
  return post_data_format == MESH_FORMAT_NASTRAN || post_data_format == MESH_FORMAT_DRAVK;
}

_BLOCKED_FILE* close_post_file(_BLOCKED_FILE* file) {
  if (file == nullptr) return nullptr;
  if (trailer_format() && file->stream != nullptr) post_writers.finish_file(file);
  return delete_file(file);
}

void open_result_files() {
  if (print_output.b_integ != 0 && b_integ_points.input_mesh != 0) b_integ_missing();
  if (post_data_format == 0) return;
  if (single_file_format()) {
    single_result_file = delete_file(single_result_file);
    single_result_file = new_file(single_file_name(), 0);
    open_file(single_result_file, "w");
    if (post_data_format == MESH_FORMAT_HYPERVIEW) hyperview_header(single_result_file->stream);
    for (_BLOCKED_FILE** holder : single_kinds) {
      *holder = close_post_file(*holder);
      *holder = single_result_file;
    }
  }
  if (analysis_type.motion_present != 0 && post_file_disp != 0) open_record(disp_file, 108, true);
  if (post_file_magnetic != 0) open_record(magnetic_file, 101, post_file_magnetic != 3);
  if (post_file_e != 0) open_record(electric_file, 103, true);
  if (post_file_magnetization != 0) open_record(magnetization_file, 110, true);
  if (post_file_current != 0) {
    open_record(current_file, 102, true);
  }
  // NASTRAN writes the heat into the post geometry, not into a record.
  if (post_file_heat != 0 && post_data_format != MESH_FORMAT_NASTRAN)
    open_record(heat_file, 109, post_file_heat != 2);
  // The HyperView result file stands for "COIL_force" and is open already.
  if (post_file_coil_force != 0 && post_data_format != MESH_FORMAT_HYPERVIEW) {
    if (post_data_format == MESH_FORMAT_JSON) {
      json_post_open(coil_force_file->name);
    } else {
      open_file(coil_force_file, "w");
      if (post_data_format != MESH_FORMAT_VELMO) post_writers.write_header(coil_force_file->stream, 105);
    }
  }
  if (post_file_force_nodal != 0) open_record(force_file, 113, true);
  if (post_file_force_j_b != 0) open_record(force_j_b_file, 114, true);
  // The NASTRAN heat cards follow the mesh in the post geometry.
  if (post_data_format == MESH_FORMAT_NASTRAN && post_file_heat != 0) nastran_open_heat_cards();
}

void end_result_files() {
  write_output_json();
  write_gap_b_json();
  json_post_close();
  xdmf_close();
  if (output_file != nullptr && output_file->stream != nullptr) std::fflush(output_file->stream);
  close_file(solutions_file);
  if (post_data_format == MESH_FORMAT_VELMO || post_data_format == MESH_FORMAT_HYPERVIEW) {
    close_written_file(single_result_file);
    for (_BLOCKED_FILE** holder : single_kinds) *holder = nullptr;
    clear_iron_loss_stand_in();
  }
  if (mag_flux_loops.present != 0 && mag_flux_loops.read_option == 2) close_written_file(flux_file);
  if (cur_flux_surfaces.write_option == 2) close_written_file(current_flux_file);
  close_written_file(b_integ_file);
  if (post_data_format == 0) return;
  if (post_data_format == MESH_FORMAT_NASTRAN && post_file_heat != 0) nastran_end_heat_cards();
  _BLOCKED_FILE* const ends[] = {disp_file,    magnetic_file,        electric_file,
                                 magnetization_file, current_file, surface_current_file,
                                 heat_file,    coil_force_file,      force_file,
                                 force_j_b_file};
  for (_BLOCKED_FILE* file : ends) {
    // Closed here, the record would reach close_post_file without its
    // trailer.
    if (trailer_format() && file != nullptr && file->stream != nullptr) post_writers.finish_file(file);
    close_written_file(file);
  }
}

void close_result_files() {
  if (single_file_format() && single_result_file != nullptr) {
    clear_iron_loss_stand_in();
    single_result_file = delete_file(single_result_file);
    for (_BLOCKED_FILE** holder : single_kinds) *holder = nullptr;
  }
  if (mag_flux_loops.present != 0 && mag_flux_loops.read_option == 2)
    flux_file = delete_file(flux_file);
  if (cur_flux_surfaces.write_option == 2) current_flux_file = delete_file(current_flux_file);
  b_integ_file = delete_file(b_integ_file);
  if (post_data_format == 0) return;
  _BLOCKED_FILE** const releases[] = {&disp_file,    &magnetic_file,        &electric_file,
                                      &magnetization_file, &current_file, &surface_current_file,
                                      &heat_file,    &coil_force_file,      &force_file,
                                      &force_j_b_file};
  for (_BLOCKED_FILE** holder : releases) *holder = close_post_file(*holder);
}

namespace {

// The kinds' own records while an order's records stand in for them.
struct ORDER_KIND {
  _BLOCKED_FILE** holder;
  int32_t file_kind;
  _BLOCKED_FILE* kept;
};
ORDER_KIND order_kinds[] = {{&magnetic_file, 101, nullptr},
                            {&current_file, 102, nullptr},
                            {&force_j_b_file, 114, nullptr},
                            {&force_file, 113, nullptr}};

bool order_kind_selected(const ORDER_KIND& kind) {
  if (kind.holder == &magnetic_file) return post_file_magnetic != 0;
  if (kind.holder == &current_file) return post_file_current != 0;
  if (kind.holder == &force_j_b_file) return post_file_force_j_b != 0;
  return post_file_force_nodal != 0;
}

}  // namespace

void open_fft_order_files(int32_t order) {
  if (post_data_format == 0) return;
  for (ORDER_KIND& kind : order_kinds) {
    if (!order_kind_selected(kind) || *kind.holder == nullptr) continue;
    kind.kept = *kind.holder;
    h5_writer_state.record_suffix = std::to_string(order);
    *kind.holder = new_file((std::string(kind.kept->name) + std::to_string(order)).c_str(), 0);
    open_record(*kind.holder, kind.file_kind,
                kind.holder != &magnetic_file || post_file_magnetic != 3);
  }
}

void close_fft_order_files() {
  for (ORDER_KIND& kind : order_kinds) {
    if (kind.kept == nullptr) continue;
    close_written_file(*kind.holder);
    *kind.holder = close_post_file(*kind.holder);
    *kind.holder = kind.kept;
    kind.kept = nullptr;
  }
  h5_writer_state.record_suffix.clear();
}

void open_fft_amplitude_files() {
  if (post_data_format == 0) return;
  if (post_file_force_j_b != 0) open_record(force_j_b_file, 114, true);
  if (post_file_force_nodal != 0) open_record(force_file, 113, true);
}

void end_fft_amplitude_files() {
  if (post_data_format == 0) return;
  close_written_file(force_j_b_file);
  close_written_file(force_file);
}

int32_t refuse_unbuilt_post_output() {
  if (execution_control.execute_post_processing == 0) return 0;
  if (post_data_format != 0) {
    // The displacements of a deforming mesh, of moving coils and of a
    // sliding mesh are written.
    const bool disp_written = analysis_type.motion_deform != 0 || analysis_type.motion_coil != 0 ||
                              analysis_type.motion_sliding != 0;
    const std::string keys = selected_keys({{disp_written ? 0 : post_file_disp, "DISP"},
                                            // The scalar analyses write their own ELEC record.
                                            {scalar_analysis_selected() ? 0 : post_file_e, "E"}});
    if (!keys.empty()) post_file_records_missing(keys);
    // Without a curve every element's rate is 0: the record would be empty.
    if (post_file_magnetization == 4 && no_magnetization_curves == 0)
      fail_invalid_argument(
          "MAGNETIZATION 4 of \"10_3_Post_Files\" (the magnetization of a magnetizing "
          "analysis) needs the magnetization curves of \"20_6_Magnetization_BH_Curve\" for "
          "the materials with a B-H curve of a nonlinear analysis (NON_LINEAR 1): give them, "
          "or choose another MAGNETIZATION.\n");
    // The heat conduction's TEMP record has no result block in DRAVK files.
    if (post_data_format == MESH_FORMAT_DRAVK && scalar_analysis_selected() &&
        analysis_type.analysis_thermal != 0 && post_file_heat != 0)
      fail_invalid_argument(
          "The TEMP record of the heat conduction (HEAT of \"10_3_Post_Files\") has no result "
          "block in post format DRAVK: choose another POST_DATA_FILE in \"10_2_Output_Files\".\n");
    // A pro-STAR record holds element rows only: node rows would be lost.
    if (post_data_format == MESH_FORMAT_PROSTAR && node_out != 0)
      fail_invalid_argument(
          "The PROSTAR post format writes element results only: set NODE_OUT 0 in "
          "\"10_2_Output_Files\".\n");
    // The plain heat table is text; the HDF5 result files have no text
    // stream to take it.
    if (post_file_heat == 2 && (post_data_format == MESH_FORMAT_HDF5 || structured_result_format()))
      fail_invalid_argument(
          "HEAT 2 (the plain heat table) of \"10_3_Post_Files\" cannot be written "
          "to the result files of post format " + std::string(format_table[post_data_format].name) +
          ".\nSet HEAT 1.\n");
    if (post_file_magnetic == 3 && structured_result_format())
      fail_invalid_argument(
          "MAGNETIC 3 (the comma-separated flux density) of \"10_3_Post_Files\" cannot be "
          "written to the result files of post format " +
          std::string(format_table[post_data_format].name) + ".\nChoose another MAGNETIC value.\n");
    // The NASTRAN bulk data holds the mesh and the heat loads: a field
    // record would be an empty file.
    if (post_data_format == MESH_FORMAT_NASTRAN) {
      const std::string fields = selected_keys(
          {{post_file_magnetic, "MAGNETIC"}, {post_file_current, "CURRENT"}, {post_file_e, "E"},
           {post_file_magnetization, "MAGNETIZATION"}, {post_file_force_j_b, "FORCE_J_B"},
           {post_file_force_nodal, "FORCE_NODAL"}, {post_file_coil_force, "COIL_FORCE"},
           {post_file_iron_loss, "IRON_LOSS"}});
      if (!fields.empty())
        fail_invalid_argument("POST_DATA_FILE NASTRAN writes the mesh (MESH) and the heat loads "
                              "(HEAT: QVOL and TEMP cards) only, so the records " + fields +
                              " of \"10_3_Post_Files\" would stay empty.\nSet them to 0, or "
                              "choose another POST_DATA_FILE.\n");
    }
  }
  // The conductor behind impedance faces is not meshed: no record holds its
  // surface currents or heat, and no force row its force.
  if (surface_impedance_used != 0 || impedance_surfaces()) {
    const bool forces =
        print_output.force_j_b != 0 || print_output.force_nodal != 0 ||
        (post_data_format != 0 && (post_file_force_j_b != 0 || post_file_force_nodal != 0));
    const std::string keys =
        selected_keys({{post_data_format != 0 ? post_file_current : 0, "CURRENT post file"},
                       {post_data_format != 0 ? post_file_heat : 0, "HEAT post file"},
                       {forces ? 1 : 0, "forces"}});
    if (!keys.empty()) impedance_records_missing(keys);
  }
  // In the region of a COIL source the solution holds the reaction field
  // only; the records and sums that take B from curl A add the coil's field
  // at the source's present amplitude, the cycle averages and the iron loss
  // of an AC run at the parts of its phasor, the iron loss of the harmonics
  // of a transient run at the harmonics of its amplitudes. The electric
  // field there (A of the coil in E = -j omega A) is not built.
  if (field_sources.coil_source_present != 0 && electric_field_terms())
    fail_logic_error("With COIL sources, the electric-field terms of the analysis would miss the "
                     "coil's own field in the coil's region (not available in this build): use AC "
                     "1 or 2, or TRANSIENT 1.\n");
  const bool ac = analysis_type.analysis_ac != 0;
  refuse_unwritten_average_records();
  // The averaged pass lists the cycle's heat, energies and coil forces; a
  // flux density has no such average (its mean over a cycle is 0).
  // (A COIL_FORCE request fills the same record, without points.)
  if (post_average != 0 && print_output.b_integ != 0 &&
      (b_integ_points.point_count > 0 || b_integ_points.input_mesh != 0))
    fail_invalid_argument(
        "B_INTEG of \"11_Print_Output\" lists the flux density at its points per phase or "
        "output step, and AVERAGE " + std::to_string(post_average) +
        " of \"10_2_Output_Files\" lists the averages over a period only, which hold no "
        "flux density, so the points would not be listed.\nSet AVERAGE 0 to have them listed "
        "per phase (AC, the phases of \"8_2_Calculation_Frequency\") or per output step, or "
        "remove B_INTEG.\n");
  // Nor do the other listings of a phase or step: the averaged pass would
  // pass them over without a word. (Flux loops stay accepted beside the
  // averages, which jobs that list both per step and averaged rely on.)
  if (post_average != 0 && !scalar_analysis_selected()) {
    const std::string keys = selected_keys({{print_output.a, "A"},
                                            {print_output.v, "V"},
                                            {print_output.force_j_b, "FORCE_J_B"},
                                            {print_output.force_nodal, "FORCE_NODAL"},
                                            {cur_flux_surfaces.write_option, "CUR_FLUX"}});
    if (!keys.empty())
      fail_invalid_argument(
          "AVERAGE " + std::to_string(post_average) +
          " of \"10_2_Output_Files\" lists the averages over a period only (the Joule heat and the "
          "magnetic energy, and at AC the coil forces), so " + keys +
          " of \"11_Print_Output\", listed per phase or output step, would not be listed.\nSet "
          "AVERAGE 0 to have them listed per phase (AC, the phases of "
          "\"8_2_Calculation_Frequency\") or per output step, or remove them.\n");
  }
  if (!ac && post_fft != 0) {
    if (post_average != 0 && post_fft != -1)
      post_fft_missing("the field's cycle averages (AVERAGE not 0 with FFT_TYPE 1)");
    // Their records are one file per format, not one per harmonic order.
    if (single_file_format())
      post_fft_missing(("post format " + std::to_string(post_data_format)).c_str());
  }
  // Only the Steinmetz-type loss of IRON_LOSS 1 is built, in AC runs and in
  // the averages over a period; the losses of single stored steps are not.
  const bool iron_loss =
      print_output.iron_loss != 0 || (post_file_iron_loss != 0 && post_data_format != 0);
  if (ac || post_average != 0) {
    if (iron_loss && print_output.iron_loss != 1) iron_loss_missing();
  } else if (print_output.iron_loss != 0 || post_file_iron_loss != 0) {
    iron_loss_missing();
  }
  return 0;
}

void refuse_unwritten_average_records() {
  if (post_data_format == 0 || post_average == 0) return;
  // The force FFT of a transient run writes one amplitude record per order
  // from the averaged forces.
  const bool force_amplitudes = analysis_type.analysis_ac == 0 && post_fft != 0;
  const bool ac_run = analysis_type.analysis_ac != 0;
  const std::string keys =
      selected_keys({{post_file_magnetic, "MAGNETIC"},
                     {post_file_current, "CURRENT"},
                     {force_amplitudes ? 0 : post_file_force_j_b, "FORCE_J_B"},
                     {force_amplitudes ? 0 : post_file_force_nodal, "FORCE_NODAL"},
                     // Over stored steps MAGNETIZATION 2 writes the maxima of
                     // each interval; the cycle average of an AC run has none.
                     {ac_run || post_file_magnetization != 2 ? post_file_magnetization : 0,
                      ac_run ? "MAGNETIZATION" : "MAGNETIZATION (other than 2)"}});
  if (keys.empty()) return;
  const std::string average = std::to_string(post_average);
  fail_invalid_argument(
      "AVERAGE " + average + " of \"10_2_Output_Files\" writes averages only, so the records " +
      keys +
      " of \"10_3_Post_Files\" would get no step.\nSet them to 0, or set AVERAGE 0 to have them "
      "written per phase (AC, the phases of \"8_2_Calculation_Frequency\") or per output "
      "step.\n");
}
