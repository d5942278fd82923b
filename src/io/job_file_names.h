// Names of the files a job writes besides the work-file and post-file
// records of io/files.h. The writers name their files from here, and a
// control input named as any file of the job is refused through the same
// names (refuse_input_clashing_with_job_files), so the two cannot drift.
#pragma once

#include <string>
#include <vector>

// The lock that keeps a second job out of the job folder (io/job_folder_lock.h).
inline constexpr char JOB_LOCK_FILE_NAME[] = "job.lock";

// The JSON result documents.
inline constexpr char OUTPUT_JSON_NAME[] = "output.json";
inline constexpr char MESH_INFO_JSON_NAME[] = "mesh_info.json";
inline constexpr char MOTION_JSON_NAME[] = "motion.json";
inline constexpr char CONVERGENCE_HISTORY_JSON_NAME[] = "convergence_history.json";

// The per-step nodal forces and torques of the force regions.
inline constexpr char FORCE_CSV_NAME[] = "force.csv";
inline constexpr char TORQUE_CSV_NAME[] = "torque.csv";

// The one result file of the post formats that write a single file.
inline constexpr char VELMO_RESULT_NAME[] = "post.vlm";
inline constexpr char HYPERVIEW_RESULT_NAME[] = "post.hwascii";
inline constexpr char GID_RESULT_NAME[] = "case.post.res";
inline constexpr char GID_MESH_NAME[] = "case.post.msh";

// The XDMF time series over the HDF5 result files, without ".xmf".
inline constexpr char XDMF_SERIES_BASE_NAME[] = "post";
// The listing of the temperatures a run applied; its writers lay it out
// apart from the result records.
inline constexpr char TEMPERATURE_CHECK_NAME[] = "temperature_check";

// Records that a phase creates for itself.
inline constexpr char SURFACE_FORCE_NAME[] = "surface_force";
inline constexpr char CE_MATRIX_MEMBERS_NAME[] = "ce_matrix_members";

// The circuit table that static and transient runs write step by step.
inline constexpr char REAL_TIME_OUTPUT_NAME[] = "output_real_time";

// The Matrix Market dumps of the system and its right-hand side.
inline constexpr char MATRIX_DUMP_NAME[] = "matrix_mm.mtx";
inline constexpr char RHS_DUMP_NAME[] = "RHS_mm.mtx";

// Every fixed name of a file the job may write (without the "-d" prefix):
// "stderr", the work-file records and their ".part" files, the post-file
// records and their ".h5" and ".xmf" forms, the names above and the native
// meshes a mesh conversion writes. The converted document of a card input
// depends on the input's name and is not listed.
std::vector<std::string> job_file_names();
