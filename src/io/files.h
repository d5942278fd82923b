// File records of a job: every file (listings, binary work files, native
// result files, the card input) is reached through a _BLOCKED_FILE, a named
// file with a C stream, a binary/text kind and an open state. File names are
// put behind the "-d" work-directory prefix when a record is opened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

enum FILE_STATE : int32_t { FILE_CLOSED = 0, FILE_READING = 1, FILE_WRITING = 2 };

struct _BLOCKED_FILE {
  FILE* stream;          // null while closed
  char* name;            // heap copy of the base name (no directory prefix)
  int32_t binary;        // 1 binary, 0 text
  int32_t state;         // FILE_STATE
  int32_t card_counter;  // cards read since the last open or rewind
  char mode[4];          // C mode of the current open ("rb", "w", ...)
  int32_t role;          // WORK_FILE_ROLE: sealed work files have a head
  int64_t data_start;    // first byte after the seal while open for reading
};

// A closed record holding a copy of name. Nothing is opened.
_BLOCKED_FILE* new_file(const char* name, int32_t binary);

// Opens the record (binary records get 'b' as the second mode character).
// A record already open for reading that is asked for "r" again is rewound;
// an open record asked for another mode is closed and opened with that mode.
// A failed open writes "file <name> cannot be opened." to "stderr" and
// "check" and throws std::logic_error.
FILE* open_file(_BLOCKED_FILE* record, const char* mode);

// As open_file, but a failed open returns null and reports nothing.
FILE* try_open_file(_BLOCKED_FILE* record, const char* mode);

// fopen of work_directory + name; the joined path lives only for the call.
FILE* fopen_in_workdir(const char* name, const char* mode);

// Closes an open record (null and closed records: 0, nothing done); returns
// the result of fclose.
int close_file(_BLOCKED_FILE* record);

// Closes a record the job has written, as close_file, and ends the job when
// its data did not all reach the file (a full disk): "write error in file
// <name>" (std::runtime_error). A result file is never left cut short
// behind a normal end. Records open for reading, closed and null records
// are closed as close_file does.
void close_written_file(_BLOCKED_FILE* record);

// Closes the record when open, frees its name and the record; returns null
// so the caller can clear its holder in the same statement. Null accepted.
_BLOCKED_FILE* delete_file(_BLOCKED_FILE* record);

// The text record of mesh file k: "pre_geom", "rotor_mesh", "rotor_meshK";
// mesh format 15 (comma-separated native) appends ".csv".
_BLOCKED_FILE* new_mesh_file(int32_t k, int32_t input_mesh_format);

// The fixed work-file set, one global per file, created by create_work_files
// (closed) and deleted by finish_work_files.
extern _BLOCKED_FILE* check_file;
extern _BLOCKED_FILE* two_d_to_three_d_file;
extern _BLOCKED_FILE* mesh_data_file;
extern _BLOCKED_FILE* element_h_matrices_file;
extern _BLOCKED_FILE* element_hi_matrices_file;
extern _BLOCKED_FILE* element_c_matrices_file;
extern _BLOCKED_FILE* element_e_matrices_file;
extern _BLOCKED_FILE* element_ei_matrices_file;
extern _BLOCKED_FILE* element_q_matrices_file;
extern _BLOCKED_FILE* boundary_matrix_file;  // FAR_BOUNDARY_CONDITION 2 only
extern _BLOCKED_FILE* system_matrices_file;
extern _BLOCKED_FILE* system_r_matrix_file;
extern _BLOCKED_FILE* system_t_matrix_file;
extern _BLOCKED_FILE* source_matrix_file;
extern _BLOCKED_FILE* solutions_file;
extern _BLOCKED_FILE* old_solutions_file;
// The hysteresis states of every stored step, and those of an earlier run
// that a continuation starts from.
extern _BLOCKED_FILE* hysteresis_states_file;
extern _BLOCKED_FILE* old_hysteresis_states_file;
extern _BLOCKED_FILE* demagnetization_solution_file;
extern _BLOCKED_FILE* old_demagnetization_solution_file;
// The corrections of the time-periodic correction, step by step.
extern _BLOCKED_FILE* time_correction_file;
// "old_time_correction_solutions": the corrections of the run that wrote
// "old_solutions" (a restart reads them).
extern _BLOCKED_FILE* old_time_correction_file;
extern _BLOCKED_FILE* output_file;
extern _BLOCKED_FILE* potentials_file;
// "deform_mesh": the node positions of the deformed mesh, written by
// pre-processing and read by the solve and post-processing phases.
extern _BLOCKED_FILE* deform_mesh_file;
extern _BLOCKED_FILE* load_vector_file;
extern _BLOCKED_FILE* flux_file;
extern _BLOCKED_FILE* current_flux_file;
extern _BLOCKED_FILE* motion_file;
// "old_motion": the "motion" history of a stored run that a restart continues.
extern _BLOCKED_FILE* old_motion_file;
extern _BLOCKED_FILE* cyclic_source_file;
extern _BLOCKED_FILE* psim_out_file;

// Records of the job that other units create and finish_work_files frees.
extern _BLOCKED_FILE* input_card_file;
extern _BLOCKED_FILE* ce_matrix_members_file;
extern _BLOCKED_FILE* nonconformal_edge_file;
extern _BLOCKED_FILE* load_vector_sufcur_file;

void create_work_files();

// Post records, text, created by create_post_files in this order.
extern _BLOCKED_FILE* post_geom_file;  // "case.post.msh" for GiD (13)
extern _BLOCKED_FILE* boundary_output_file;
extern _BLOCKED_FILE* t_r_interface_file;
extern _BLOCKED_FILE* current_file;
extern _BLOCKED_FILE* magnetic_file;
extern _BLOCKED_FILE* magnetization_file;
extern _BLOCKED_FILE* force_j_b_file;
extern _BLOCKED_FILE* force_file;
extern _BLOCKED_FILE* torque_to_nodes_file;
extern _BLOCKED_FILE* disp_file;
extern _BLOCKED_FILE* elem_file;
extern _BLOCKED_FILE* surface_current_file;
extern _BLOCKED_FILE* heat_file;
extern _BLOCKED_FILE* surface_heat_file;
extern _BLOCKED_FILE* electric_file;
extern _BLOCKED_FILE* iron_loss_file;
extern _BLOCKED_FILE* coil_current_file;
extern _BLOCKED_FILE* coil_force_file;
extern _BLOCKED_FILE* b_integ_file;

void create_post_files(int32_t post_format);

// Deletes the post records except "elem", which finish_work_files deletes.
void close_post_files();

// Run dates as asctime writes them (24 characters and a line end).
extern char start_date[32];
extern char end_date[32];

// Writing a work file that replaces an earlier one only once it is whole:
// open_file_replacing opens name + ".part" for writing through the record
// (its name stays the base name); close_file_replacing flushes and closes
// it, checking both, and renames it onto the name. A failing flush, close
// or rename removes the part file, keeps the earlier file and ends the job:
// "write error in file <name>" (std::runtime_error). An open failure:
// "file <name>.part cannot be opened." (std::logic_error).
FILE* open_file_replacing(_BLOCKED_FILE* record);
void close_file_replacing(_BLOCKED_FILE* record);

// True when name is a folder in the job folder. fopen_in_workdir refuses
// folders (null), so a folder given as an input "cannot be opened".
bool is_folder_in_workdir(const std::string& name);

// Refuses (std::invalid_argument, before any file is opened for writing) a
// control input that is one of the files the job writes (every name of
// job_file_names in io/job_file_names.h, by name or as the same file), and a
// card input whose converted document would replace a JSON file that is not
// an earlier conversion.
void refuse_input_clashing_with_job_files();

// The start of a run: start date, work records, "output" and "check" opened
// for writing, the title banner in "output", and the control input loaded
// (a ".json" name as a document, anything else as a card-file record).
void open_start_files();

// The end of a run: CPU-time table and run dates in "output", then every
// record of the set closed, freed and its holder cleared. A listing
// ("output", "check") whose data did not all reach its file ends the job:
// "write error in file <name>" (std::runtime_error).
void finish_work_files();

// Writes the CPU-time table and the start and end dates to stream.
void print_cpu_time_table(FILE* stream);
