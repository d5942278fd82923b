// What the post-processing driver asks of pieces this build does not hold
// yet. Each ends the job with a logic error naming what is missing
// (controller/missing_subsystems.cpp), so no selected result is silently
// left out.
#pragma once

#include <string>

// The post records of block "10_3_Post_Files" named in keys ("HEAT, E").
[[noreturn]] void post_file_records_missing(const std::string& keys);
[[noreturn]] void b_integ_missing();              // B at evaluation points
[[noreturn]] void forces_missing();               // force records of the post files
[[noreturn]] void iron_loss_missing();            // iron losses
[[noreturn]] void heat_averaging_missing(const char* what);  // a piece of the averages over stored steps
// SCUR, SHET and forces with impedance faces, the selected ones in keys.
[[noreturn]] void impedance_records_missing(const std::string& keys);
[[noreturn]] void post_motion_missing();          // motions in the post pass
[[noreturn]] void post_sources_missing();         // coil-source values of a post step
[[noreturn]] void asymmetric_surface_charges_missing();  // ... of non-symmetric time steps
[[noreturn]] void post_fft_missing(const char* what);  // a piece of the FFT post pass

// The record pieces of sources and formats this build lacks.
