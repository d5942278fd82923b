// File records of a job and the fixed work-file and post-file sets.
#include "io/files.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/clock.h"
#include "basic/failure.h"
#include "controller/release.h"
#include "controller/run_settings.h"
#include "io/blocked_io.h"
#include "io/control_input.h"
#include "io/converted_json.h"
#include "io/format_codes.h"
#include "io/job_file_names.h"
#include "io/work_file_seal.h"

// Keeps the job's file records and the rules for opening, replacing and closing them. Global
// pointers hold the records; the tables below tie them to their names, and create_work_files and
// create_post_files fill them from those tables without opening anything. Phases then open a
// record in place with open_file, or through open_file_replacing and close_file_replacing, which
// write beside the old file and rename at the end. open_start_files has to come before
// finish_work_files, which prints the CPU times, closes the listings and frees the records.
_BLOCKED_FILE* check_file = nullptr;
_BLOCKED_FILE* two_d_to_three_d_file = nullptr;
_BLOCKED_FILE* mesh_data_file = nullptr;
_BLOCKED_FILE* element_h_matrices_file = nullptr;
_BLOCKED_FILE* element_hi_matrices_file = nullptr;
_BLOCKED_FILE* element_c_matrices_file = nullptr;
_BLOCKED_FILE* element_e_matrices_file = nullptr;
_BLOCKED_FILE* element_ei_matrices_file = nullptr;
_BLOCKED_FILE* element_q_matrices_file = nullptr;
_BLOCKED_FILE* boundary_matrix_file = nullptr;
_BLOCKED_FILE* system_matrices_file = nullptr;
_BLOCKED_FILE* system_r_matrix_file = nullptr;
_BLOCKED_FILE* system_t_matrix_file = nullptr;
_BLOCKED_FILE* source_matrix_file = nullptr;
_BLOCKED_FILE* solutions_file = nullptr;
_BLOCKED_FILE* old_solutions_file = nullptr;
_BLOCKED_FILE* hysteresis_states_file = nullptr;
_BLOCKED_FILE* old_hysteresis_states_file = nullptr;
_BLOCKED_FILE* demagnetization_solution_file = nullptr;
_BLOCKED_FILE* old_demagnetization_solution_file = nullptr;
_BLOCKED_FILE* time_correction_file = nullptr;
_BLOCKED_FILE* old_time_correction_file = nullptr;
_BLOCKED_FILE* output_file = nullptr;
_BLOCKED_FILE* potentials_file = nullptr;
_BLOCKED_FILE* load_vector_file = nullptr;
_BLOCKED_FILE* flux_file = nullptr;
_BLOCKED_FILE* current_flux_file = nullptr;
_BLOCKED_FILE* motion_file = nullptr;
_BLOCKED_FILE* old_motion_file = nullptr;
_BLOCKED_FILE* cyclic_source_file = nullptr;
_BLOCKED_FILE* deform_mesh_file = nullptr;
_BLOCKED_FILE* psim_out_file = nullptr;

// These four stand outside work_file_slots, so create_work_files neither creates nor renews them,
// yet finish_work_files releases them. input_card_file is set by open_start_files and stays null
// when the control input is JSON.
_BLOCKED_FILE* input_card_file = nullptr;
_BLOCKED_FILE* ce_matrix_members_file = nullptr;
_BLOCKED_FILE* nonconformal_edge_file = nullptr;
_BLOCKED_FILE* load_vector_sufcur_file = nullptr;

// The post records from here to b_integ_file are made by create_post_files and released by
// close_post_files, apart from elem_file, which lives on until finish_work_files.
_BLOCKED_FILE* post_geom_file = nullptr;
_BLOCKED_FILE* boundary_output_file = nullptr;
_BLOCKED_FILE* t_r_interface_file = nullptr;
_BLOCKED_FILE* current_file = nullptr;
_BLOCKED_FILE* magnetic_file = nullptr;
_BLOCKED_FILE* magnetization_file = nullptr;
_BLOCKED_FILE* force_j_b_file = nullptr;
_BLOCKED_FILE* force_file = nullptr;
_BLOCKED_FILE* torque_to_nodes_file = nullptr;
_BLOCKED_FILE* disp_file = nullptr;
_BLOCKED_FILE* elem_file = nullptr;
_BLOCKED_FILE* surface_current_file = nullptr;
_BLOCKED_FILE* heat_file = nullptr;
_BLOCKED_FILE* surface_heat_file = nullptr;
_BLOCKED_FILE* electric_file = nullptr;
_BLOCKED_FILE* iron_loss_file = nullptr;
_BLOCKED_FILE* coil_current_file = nullptr;
_BLOCKED_FILE* coil_force_file = nullptr;
_BLOCKED_FILE* b_integ_file = nullptr;

// Filled by open_start_files, which also empties end_date; finish_work_files sets end_date just
// before the CPU table prints both.
char start_date[32] = "";
char end_date[32] = "";

// One row of the work-file set. holder is the address of the global pointer, so the table can stay
// constant while create_work_files swaps the records behind it.
struct FILE_SLOT {
  const char* name;
  int32_t binary;
  _BLOCKED_FILE** holder;
  int32_t role;  // WORK_FILE_ROLE
};

// The role decides how a file is opened: one other than WORK_FILE_UNSEALED gets a seal in
// open_file_replacing and has it checked when try_open_file opens it for reading. The names also
// feed job_file_names, so a row added here is at once refused as a control input name.
static const FILE_SLOT work_file_slots[] = {
    {"check", 0, &check_file, WORK_FILE_UNSEALED},
    {"2D_to_3D", 0, &two_d_to_three_d_file, WORK_FILE_UNSEALED},
    {"mesh_data", 1, &mesh_data_file, WORK_FILE_MESH},
    {"element_h_matrices", 1, &element_h_matrices_file, WORK_FILE_OF_MESH},
    {"element_hi_matrices", 1, &element_hi_matrices_file, WORK_FILE_OF_MESH},
    {"element_c_matrices", 1, &element_c_matrices_file, WORK_FILE_OF_MESH},
    {"element_e_matrices", 1, &element_e_matrices_file, WORK_FILE_OF_MESH},
    {"element_ei_matrices", 1, &element_ei_matrices_file, WORK_FILE_OF_MESH},
    {"element_q_matrices", 1, &element_q_matrices_file, WORK_FILE_OF_MESH},
    {"boundary_matrix", 1, &boundary_matrix_file, WORK_FILE_OF_MESH},
    {"system_matrices", 1, &system_matrices_file, WORK_FILE_OF_SYSTEM},
    {"system_r_matrix", 1, &system_r_matrix_file, WORK_FILE_UNSEALED},
    {"system_t_matrix", 1, &system_t_matrix_file, WORK_FILE_OF_SYSTEM},
    {"source_matrix", 1, &source_matrix_file, WORK_FILE_OF_SYSTEM},
    {"solutions", 1, &solutions_file, WORK_FILE_SOLUTIONS},
    {"old_solutions", 1, &old_solutions_file, WORK_FILE_FOREIGN},
    {"hysteresis_states", 1, &hysteresis_states_file, WORK_FILE_SOLUTIONS},
    {"old_hysteresis_states", 1, &old_hysteresis_states_file, WORK_FILE_FOREIGN},
    {"demagnetization_solution", 1, &demagnetization_solution_file, WORK_FILE_SOLUTIONS},
    {"old_demagnetization_solution", 1, &old_demagnetization_solution_file, WORK_FILE_FOREIGN},
    {"time_correction_solutions", 1, &time_correction_file, WORK_FILE_SOLUTIONS},
    {"old_time_correction_solutions", 1, &old_time_correction_file, WORK_FILE_FOREIGN},
    {"output", 0, &output_file, WORK_FILE_UNSEALED},
    {"potentials", 1, &potentials_file, WORK_FILE_LINKS},
    {"load_vector", 1, &load_vector_file, WORK_FILE_OF_SYSTEM},
    {"flux", 0, &flux_file, WORK_FILE_UNSEALED},
    {"current_flux", 0, &current_flux_file, WORK_FILE_UNSEALED},
    {"motion", 1, &motion_file, WORK_FILE_SOLUTIONS},
    {"old_motion", 1, &old_motion_file, WORK_FILE_FOREIGN},
    {"cyclic_source", 1, &cyclic_source_file, WORK_FILE_UNSEALED},
    {"PSIMout", 0, &psim_out_file, WORK_FILE_UNSEALED},
    // Text after the seal: the node positions of the deformed mesh.
    {"deform_mesh", 1, &deform_mesh_file, WORK_FILE_OF_MESH},
};
// A new row changes this count and also needs its holder in the list of finish_work_files, which
// the assertion does not cover.
static_assert(sizeof(work_file_slots) / sizeof(work_file_slots[0]) == 32,
              "the work-file set has 32 records");

// Post records in creation order; the first name depends on the format.
static _BLOCKED_FILE** const post_file_holders[] = {
    &post_geom_file,       &boundary_output_file, &t_r_interface_file,
    &current_file,         &magnetic_file,        &magnetization_file,
    &force_j_b_file,       &force_file,           &torque_to_nodes_file,
    &disp_file,            &elem_file,            &surface_current_file,
    &heat_file,            &surface_heat_file,    &electric_file,
    &iron_loss_file,       &coil_current_file,    &coil_force_file,
    &b_integ_file,
};
// Paired with post_file_holders by index: name i belongs to holder i. The assertion below compares
// the lengths, not the order, so both lists must be edited at the same place.
static const char* const post_file_names[] = {
    "post_geom",        "boundary_surface", "t_r_interface", "current",
    "magnetic",         "magnetization",    "force_J_B",     "force",
    "torque_to_nodes",  "disp",             "elem",          "surface_current",
    "heat",             "surface_heat",     "electric",      "iron_loss",
    "COIL_current",     "COIL_force",       "B_integ",
};
static_assert(sizeof(post_file_holders) / sizeof(post_file_holders[0]) == 19 &&
                  sizeof(post_file_names) / sizeof(post_file_names[0]) == 19,
              "the post-file set has 19 records");

// The native mesh file of meshed model k.
static std::string mesh_file_base_name(int32_t k) {
  // Model 0 gives "pre_geom", model 1 "rotor_mesh" without a number, model 2 "rotor_mesh2".
  return k == 0 ? "pre_geom" : k == 1 ? "rotor_mesh" : "rotor_mesh" + std::to_string(k);
}

// Makes a closed record with its own copy of the name; nothing is opened on disk. The caller owns
// the record and gives it back through delete_file.
_BLOCKED_FILE* new_file(const char* name, int32_t binary) {
  _BLOCKED_FILE* record = QVX_CALLOC(_BLOCKED_FILE, 1);
  const size_t length = std::strlen(name);
  record->name = QVX_CALLOC(char, length + 1);
  // The terminator is not copied: the extra byte of the allocation has to be zero already.
  std::memcpy(record->name, name, length);
  record->binary = binary;
  record->state = FILE_CLOSED;
  return record;
}

// Returns null when the file cannot be opened; otherwise the caller owns the stream. The folder
// and the name are joined without a separator, so work_directory must end with one.
FILE* fopen_in_workdir(const char* name, const char* mode) {
  const std::string path = std::string(work_directory) + name;
  FILE* stream = std::fopen(path.c_str(), mode);
  // A folder opens for reading but holds no data: it is no file to read.
  struct stat status;
  // The test is made on the open stream, not on the path, so it speaks of the very object that was
  // opened.
  if (stream != nullptr && fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
    std::fclose(stream);
    return nullptr;
  }
  return stream;
}

// A missing path gives false. stat follows links, so a link to a folder counts as a folder.
bool is_folder_in_workdir(const std::string& name) {
  struct stat status;
  const std::string path = std::string(work_directory) + name;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Whether two names in the job folder are one existing file, or the same
// name.
static bool same_job_file(const std::string& a, const std::string& b) {
  // Equal names clash even when the file does not exist yet, a case where both stat calls below
  // would fail.
  if (a == b) return true;
  struct stat sa, sb;
  const std::string folder = work_directory;
  // Device and inode together identify a file, so "./check" and "check", or a link and its target,
  // are found equal although their texts differ.
  return stat((folder + a).c_str(), &sa) == 0 && stat((folder + b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Lists names the job claims in its folder, relative to that folder;
// refuse_input_clashing_with_job_files holds the control input against them. The numbered records
// of the FFT pass have no fixed names and are matched by is_order_record_name instead.
std::vector<std::string> job_file_names() {
  std::vector<std::string> names = {
      "stderr",
      JOB_LOCK_FILE_NAME,
      OUTPUT_JSON_NAME,
      MESH_INFO_JSON_NAME,
      CONVERGENCE_HISTORY_JSON_NAME,
      FORCE_CSV_NAME,
      TORQUE_CSV_NAME,
      VELMO_RESULT_NAME,
      HYPERVIEW_RESULT_NAME,
      GID_RESULT_NAME,
      GID_MESH_NAME,
      SURFACE_FORCE_NAME,
      CE_MATRIX_MEMBERS_NAME,
      REAL_TIME_OUTPUT_NAME,
      MATRIX_DUMP_NAME,
      RHS_DUMP_NAME,
      std::string(XDMF_SERIES_BASE_NAME) + ".xmf",
      // The spectra and forces of the FFT pass.
      "solutions_fft",
      "solutions_force",
      "solutions_force_fft",
      // The edge potentials of the regular meshes of a steady-current run.
      "regular_mesh_pot",
      "regular_mesh_pot.part",
  };
  for (const FILE_SLOT& slot : work_file_slots) {
    names.push_back(slot.name);
    // The suffix has to agree with replacement_name, under which a file is written until it is
    // whole.
    names.push_back(std::string(slot.name) + ".part");
  }
  // The HDF5 writer writes a post record as "<name>.h5" described by
  // "<name>.xmf".
  for (const char* name : post_file_names)
    for (const char* suffix : {"", ".h5", ".xmf"}) names.push_back(std::string(name) + suffix);
  // A mesh in an outside format is converted into the native mesh files.
  for (int32_t k = 0; k < 2; ++k) names.push_back(mesh_file_base_name(k));
  return names;
}

// The FFT pass writes one post record per harmonic order: the record's
// name, the order, and in HDF5 files ".h5" or ".xmf".
static bool is_order_record_name(const std::string& input) {
  // With "force12.h5" the record "force" matches 5 characters, the digits run up to position 7 and
  // the rest is ".h5", so the name is taken. "force12.txt" fails on its rest.
  for (const char* record : post_file_names) {
    const size_t n = std::strlen(record);
    if (input.compare(0, n, record) != 0) continue;
    size_t at = n;
    while (at < input.size() && std::isdigit(static_cast<unsigned char>(input[at]))) ++at;
    // Without digits it is no order record; the bare name and its ".h5" and ".xmf" forms are
    // already in job_file_names.
    if (at == n) continue;
    const std::string rest = input.substr(at);
    if (rest.empty() || rest == ".h5" || rest == ".xmf") return true;
  }
  return false;
}

// Ends the job with an invalid-argument failure when the control input would be overwritten. It
// has to run before open_start_files, which opens "output" and "check" with "w" and would empty an
// input of that name.
void refuse_input_clashing_with_job_files() {
  for (const std::string& name : job_file_names())
    if (same_job_file(input_file_name, name))
      fail_invalid_argument("The control input " + input_file_name + " is the job's own file \"" +
                            name + "\", which the job writes; give the input another name.\n");
  // Order numbers have no upper bound, so these names are matched by pattern and as text, without
  // looking at the disk.
  if (is_order_record_name(input_file_name))
    fail_invalid_argument("The control input " + input_file_name + " is the job's own file \"" +
                          input_file_name +
                          "\", which the job writes; give the input another name.\n");
  const std::string suffix = ".json";
  const std::string& input = input_file_name;
  // A JSON input is not converted, so the check of the converted name does not concern it. The
  // size must exceed the suffix: "a.json" passes, a file called just ".json" does not.
  if (input.size() > suffix.size() &&
      input.compare(input.size() - suffix.size(), suffix.size(), suffix) == 0)
    return;
  // The converted document of a card input replaces an earlier conversion,
  // never a JSON input of the user's own.
  const std::string converted = converted_json_name(input_file_name);
  // The first test covers a converted name that leads back to the input itself, for instance
  // through a link; the second covers some other JSON document lying under that name.
  if (same_job_file(input_file_name, converted) || is_foreign_document(converted))
    fail_invalid_argument("The converted document " + converted + " of the control input " +
                          input_file_name +
                          " would replace a JSON file that is no converted document; give the "
                          "input another name.\n");
}

// The C mode actually used: binary records get 'b' after the first
// character, keeping at most the next character ("w+" -> "wb+").
static void effective_mode(const _BLOCKED_FILE* record, const char* mode,
                           char out[4]) {
  // A text record keeps up to three characters, so "r+" stays "r+"; a binary one turns "r" into
  // "rb". Both branches set all four bytes, because the callers copy the array as a block into
  // record->mode and compare it later as a string.
  out[0] = mode[0];
  if (record->binary) {
    out[1] = 'b';
    out[2] = mode[0] != '\0' ? mode[1] : '\0';
    out[3] = '\0';
  } else {
    out[1] = mode[0] != '\0' ? mode[1] : '\0';
    out[2] = out[1] != '\0' ? mode[2] : '\0';
    out[3] = '\0';
  }
}

// Opens the record in place and returns null when that fails, leaving the record closed. A file
// that opens for reading but whose role calls for a seal goes through check_work_file_seal before
// the stream is handed out.
FILE* try_open_file(_BLOCKED_FILE* record, const char* mode) {
  char wanted[4];
  effective_mode(record, mode, wanted);
  if (record->state != FILE_CLOSED) {
    // Asking again for reading rewinds; any other mode must take effect,
    // so the stream is reopened with it.
    if (record->state == FILE_READING && std::strcmp(wanted, record->mode) == 0) {
      blocked_rewind(record);
      // The counter belongs to the position in the stream and restarts with it.
      record->card_counter = 0;
      return record->stream;
    }
    // The old stream is gone from here on, even if the opening below fails.
    close_file(record);
  }
  FILE* stream = fopen_in_workdir(record->name, wanted);
  if (stream == nullptr) return nullptr;
  record->stream = stream;
  std::memcpy(record->mode, wanted, sizeof(record->mode));
  // Only the first letter counts: "r+" is reading, "w+" is writing. A record written with "w+" and
  // then asked for with "r" is therefore closed and reopened, not rewound.
  record->state = wanted[0] == 'r' ? FILE_READING : FILE_WRITING;
  record->card_counter = 0;
  // Cleared before the seal check, so that no offset from an earlier opening survives.
  record->data_start = 0;
  // A work file that a later phase reads is whole and of this run, or it is
  // refused before anything in it is used. Written in place ("w+") it is a
  // scratch file of the run that reads it back.
  if (record->role != WORK_FILE_UNSEALED && wanted[0] == 'r') check_work_file_seal(record);
  return stream;
}

// For files that must be there: failure ends in a logic error instead of null. Where a file may be
// missing, try_open_file is the call to use.
FILE* open_file(_BLOCKED_FILE* record, const char* mode) {
  FILE* stream = try_open_file(record, mode);
  if (stream == nullptr)
    fail_logic_error(std::string("file ") + record->name + " cannot be opened.");
  return stream;
}

// The part file lies in the same folder as its target, so the final rename stays within one file
// system and replaces the target in one step.
static std::string replacement_name(const _BLOCKED_FILE* record) {
  return std::string(record->name) + ".part";
}

// Starts a new version of the file under its part name. A file already standing under the final
// name remains untouched until close_file_replacing renames the part over it, so the two calls
// belong together.
FILE* open_file_replacing(_BLOCKED_FILE* record) {
  close_file(record);
  char wanted[4];
  // A sealed file is read back once it is whole, for its checksum.
  effective_mode(record, record->role != WORK_FILE_UNSEALED ? "w+" : "w", wanted);
  const std::string part = replacement_name(record);
  FILE* stream = fopen_in_workdir(part.c_str(), wanted);
  if (stream == nullptr) fail_logic_error("file " + part + " cannot be opened.");
  record->stream = stream;
  std::memcpy(record->mode, wanted, sizeof(record->mode));
  record->state = FILE_WRITING;
  record->card_counter = 0;
  record->data_start = 0;
  if (record->role != WORK_FILE_UNSEALED) {
    // The placeholder takes up the first WORK_FILE_SEAL_BYTES bytes, so the data begin behind it
    // and data_start says where. It needs the stream set in the record, and must come before the
    // first data are written.
    write_seal_placeholder(record);
    record->data_start = WORK_FILE_SEAL_BYTES;
  }
  return stream;
}

// Completes open_file_replacing in a fixed order: flush, seal, close, rename. A failure on the way
// removes the part file and throws, and the file under the final name stays as it was.
void close_file_replacing(_BLOCKED_FILE* record) {
  QVX_CHECK(record != nullptr && record->stream != nullptr && record->state == FILE_WRITING);
  const std::string folder = work_directory;
  const std::string part = folder + replacement_name(record);
  // The last flush happens here: its failure is a write error now, not an
  // "unexpected end of file" when a later phase reads the file back.
  bool flushed = std::fflush(record->stream) == 0 && std::ferror(record->stream) == 0;
  // After a failed flush there is nothing whole to seal; the code falls through to the common
  // write error below.
  if (flushed && record->role != WORK_FILE_UNSEALED) {
    try {
      seal_work_file(record);
    } catch (...) {
      // The seal's own failure is passed on unchanged, but the stream is closed and the part file
      // removed first.
      close_file(record);
      std::remove(part.c_str());
      throw;
    }
  }
  // Closed in a statement of its own, so that the stream is released even when the flush has
  // failed.
  const bool closed = close_file(record) == 0;
  // The tests run from left to right, so the rename is reached only after a good flush and a good
  // close.
  if (!flushed || !closed || std::rename(part.c_str(), (folder + record->name).c_str()) != 0) {
    std::remove(part.c_str());
    fail_runtime_error(std::string("write error in file ") + record->name + "\n");
  }
}

// The counterpart for files written in place: it turns lost output into a runtime error. A null,
// closed or reading record is simply closed without complaint.
void close_written_file(_BLOCKED_FILE* record) {
  if (record == nullptr || record->stream == nullptr || record->state != FILE_WRITING) {
    close_file(record);
    return;
  }
  // ferror also reports a write that failed earlier, which a successful last flush would not show.
  const bool flushed = std::fflush(record->stream) == 0 && std::ferror(record->stream) == 0;
  const bool closed = close_file(record) == 0;
  if (!flushed || !closed) fail_runtime_error(std::string("write error in file ") + record->name);
}

// Returns the result of fclose, or 0 when nothing is open, so repeated calls do no harm. The
// record is marked closed even if fclose fails, since the stream may not be used again after it.
int close_file(_BLOCKED_FILE* record) {
  if (record == nullptr || record->state == FILE_CLOSED || record->stream == nullptr)
    return 0;
  const int result = std::fclose(record->stream);
  record->stream = nullptr;
  record->state = FILE_CLOSED;
  return result;
}

// Closes and frees the record and returns null, so that callers can clear their pointer in the
// same statement. The result of the close is dropped: a written file whose errors matter goes
// through close_written_file or close_file_replacing first.
_BLOCKED_FILE* delete_file(_BLOCKED_FILE* record) {
  if (record == nullptr) return nullptr;
  close_file(record);
  free_and_null(&record->name);
  std::free(record);
  return nullptr;
}

// Model 2 in the native CSV format gives "rotor_mesh2.csv"; other formats get the bare name. The
// record is closed, of text kind, and owned by the caller.
_BLOCKED_FILE* new_mesh_file(int32_t k, int32_t input_mesh_format) {
  std::string name = mesh_file_base_name(k);
  if (input_mesh_format == MESH_FORMAT_NATIVE_CSV) name += ".csv";
  return new_file(name.c_str(), 0);
}

// Old records are deleted before new ones are made, so a further job in the same process neither
// leaks them nor inherits an open stream. The role is set afterwards because new_file does not
// take one.
void create_work_files() {
  for (const FILE_SLOT& slot : work_file_slots) {
    *slot.holder = delete_file(*slot.holder);
    *slot.holder = new_file(slot.name, slot.binary);
    (*slot.holder)->role = slot.role;
  }
}

// Makes the post records as closed text records, deleting those of an earlier call.
void create_post_files(int32_t post_format) {
  for (size_t i = 0; i < sizeof(post_file_names) / sizeof(post_file_names[0]); ++i) {
    const char* name = post_file_names[i];
    // Index 0 is the geometry record, the one whose name depends on the format.
    if (i == 0 && post_format == MESH_FORMAT_GID) name = GID_MESH_NAME;
    *post_file_holders[i] = delete_file(*post_file_holders[i]);
    *post_file_holders[i] = new_file(name, 0);
  }
}

void close_post_files() {
  for (_BLOCKED_FILE** holder : post_file_holders) {
    // elem_file is kept open for use beyond the post files; finish_work_files deletes it.
    if (holder == &elem_file) continue;
    *holder = delete_file(*holder);
  }
}

// Begins the job's listings and settles the kind of control input. The date and the work-file
// records come first, because the banner needs both the date and the open output record.
void open_start_files() {
  date_string(start_date);
  end_date[0] = '\0';
  create_work_files();
  open_file(output_file, "w");
  open_file(check_file, "w");
  print_title_banner(output_file->stream, start_date);
  // Hands the banner to the system at once, so it can be read while the job runs.
  std::fflush(output_file->stream);
  input_card_file = delete_file(input_card_file);
  // When the input loads as JSON no card record is made; otherwise the record carries the input's
  // name and is left closed for the card reader.
  if (!load_json_input(input_file_name))
    input_card_file = new_file(input_file_name.c_str(), 0);
}

static void print_time_row(FILE* stream, const char* label, double utime,
                           double stime) {
  // The widths add up to the 97 columns of the frame: 1 + 22 + 33 + 10 + 3 + 10 + 17 + 1. A label
  // over 33 characters would push the right border out.
  std::fprintf(stream, "*                      %-33s%10.1f : %10.1f                 *\n",
               label, utime, stime);
}

// The sums are formed in a loop of their own because the TOTAL row is printed above the phases.
// end_date must be set before the call.
void print_cpu_time_table(FILE* stream) {
  double total_u = 0.0;
  double total_s = 0.0;
  for (const _PHASE_TIME& pair : phase_times) {
    total_u += pair.utime;
    total_s += pair.stime;
  }
  const std::string stars(97, '*');
  // 95 blanks between two stars match the row of 97.
  const std::string frame = "*" + std::string(95, ' ') + "*";
  std::fprintf(stream, "%s\n%s\n", stars.c_str(), frame.c_str());
  std::fputs("*                     CPU Times                               second                            *\n",
             stream);
  print_time_row(stream, "TOTAL", total_u, total_s);
  // Indexed like phase_times. A larger PHASE_COUNT needs a label here too, since the places left
  // over would be null pointers handed to "%-33s".
  static const char* const labels[PHASE_COUNT] = {
      "Input, Pre-processing", "Matrix making", "Pre-conditioning",
      "Equation solving", "Post-processing"};
  for (int32_t i = 0; i < PHASE_COUNT; ++i)
    print_time_row(stream, labels[i], phase_times[i].utime, phase_times[i].stime);
  std::fprintf(stream, "%s\n%s\n\n", frame.c_str(), stars.c_str());
  std::fprintf(stream, "                               **********  Start Time  **********\n\n");
  std::fprintf(stream, "                                   %s\n", start_date);
  std::fprintf(stream, "                               **********  End  Time  **********\n\n");
  std::fprintf(stream, "                                   %s", end_date);
}

// Ends the file side of the job: CPU table, checked close of the two listings, then release of the
// records. A second call finds null holders and does nothing.
void finish_work_files() {
  // Skipped when the listing was not opened or is already closed, so the function can also follow
  // an early end.
  if (output_file != nullptr && output_file->stream != nullptr) {
    std::fflush(output_file->stream);
    date_string(end_date);
    print_cpu_time_table(output_file->stream);
  }
  // The listings hold what the job computed: one cut short by a full disk
  // ends the job as a failure, not as a normal end.
  close_written_file(output_file);
  // The checked closes stand before the deletions because delete_file would drop a write error.
  close_written_file(check_file);
  // Covers the 32 holders of work_file_slots, the four records outside that table, and elem_file,
  // which close_post_files leaves behind.
  _BLOCKED_FILE** const order[] = {
      &input_card_file,          &check_file,
      &two_d_to_three_d_file,    &mesh_data_file,
      &element_h_matrices_file,  &element_hi_matrices_file,
      &element_c_matrices_file,  &element_e_matrices_file,
      &element_ei_matrices_file, &element_q_matrices_file, &boundary_matrix_file,
      &system_matrices_file,     &system_r_matrix_file,
      &system_t_matrix_file,     &source_matrix_file,
      &solutions_file,           &old_solutions_file,
      &hysteresis_states_file,   &old_hysteresis_states_file,
      &demagnetization_solution_file, &old_demagnetization_solution_file,
      &time_correction_file,     &old_time_correction_file,
      &output_file,              &potentials_file,
      &load_vector_file,         &ce_matrix_members_file,
      &nonconformal_edge_file,   &flux_file,
      &current_flux_file,        &motion_file,              &old_motion_file,
      &cyclic_source_file,       &psim_out_file,
      &elem_file,                &load_vector_sufcur_file,
      &deform_mesh_file,
  };
  for (_BLOCKED_FILE** holder : order) *holder = delete_file(*holder);
}
