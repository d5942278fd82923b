// Post-processing settings of blocks "10_2_Output_Files" and
// "10_3_Post_Files": the post format, what the post files carry, the FFT
// output of transient runs, and the switches of the native result files.
//
// Written once while the control input is read (job thread), read-only
// afterwards; free_post_settings restores the start state.
#pragma once

#include <cstdint>

struct _COORDINATE_SYSTEM;

// Block 10_2.
extern int32_t post_data_format;     // MESH_FORMAT of the post files; 0 none
extern int32_t elem_out;             // 1: element records in the post files
extern int32_t node_out;             // 1: node records in the post files
extern int32_t output_mat_count;     // 0 all; n > 0 the n ids; n < 0 all but -n ids
extern int32_t* output_mat_ids;      // |output_mat_count| ids, or null
extern int32_t post_average;         // -1, 0, 1 (AVERAGE)
extern int32_t post_wide;            // 0, 1, 2 (WIDE): width of printed numbers
extern int32_t post_surface_option;  // SUF_OPTION
extern int32_t post_coil_option;     // COIL_OPTION
extern int32_t post_coordinate_id;   // POST_COORDINATE: a COORD_ID of block 12
// The system post_coordinate_id names; set by block 12 (read_geometry).
extern const _COORDINATE_SYSTEM* post_coordinate;
extern int32_t post_fft;  // -1, 0, 1 (POST_FFT / FFT_TYPE)

// The output phase range in degrees: of block 8_2 in AC runs, of the FFT
// output of block 10_2 otherwise.
extern double post_initial_phase;
extern double post_last_phase;
extern double post_phase_interval;

struct _FFT_OUTPUT {
  double base_frequency;  // FREQUENCY of POST_FFT in Hz
  double* orders;         // order_count harmonic orders, or null
  int32_t order_count;    // 0: every harmonic order is written
};
extern _FFT_OUTPUT* fft_output;  // null unless FFT settings were read

// Block 10_3: switches of the native result files.
extern int32_t post_file_mesh;
extern int32_t post_file_elem;
extern int32_t post_file_current;
extern int32_t post_file_magnetic;
extern int32_t post_file_magnetization;
extern int32_t post_file_e;
extern int32_t post_file_force_j_b;
extern int32_t post_file_force_nodal;
extern int32_t post_file_force_nodal_negative;
extern int32_t post_file_force_j_b_negative;
extern int32_t post_file_disp;
extern int32_t post_file_heat;
extern int32_t post_file_iron_loss;
extern int32_t post_file_coil_force;

// Block readers; each returns 0 and ends the job on bad input.
int32_t read_output_files();  // block 10_2
int32_t read_post_files();    // block 10_3

// Card form of the output-material list: output_mat_count = count and
// |count| ids (each at least 1) read from the input card file.
void read_mat_id_nos(int32_t count);

// Restore the start state: of the block 10_2 settings (with the block 10_3
// switches), and of the block 10_3 switches alone.
void free_post_settings();
void free_post_file_switches();
