// Shared frame of the fuzz targets: a private job folder, the job's own
// start and end around each input, and the rule for what counts as a
// finding.
//
// Every target writes its bytes to a file of the job folder and hands it to
// the entry the program itself uses. Ending through the failure protocol
// (std::invalid_argument, std::logic_error or std::runtime_error, exactly
// those kinds) is a normal outcome for a bad input; an exception of any other
// kind stops the fuzzer as a finding, as do crashes, sanitizer reports and
// hangs (libFuzzer's -timeout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Creates the job folder once per process (mkdtemp under TMPDIR, else
// /dev/shm when writable, else /tmp),
// installs it as work_directory and points the error stream at the null
// device, so millions of failure reports do not fill a disk. Idempotent.
void fuzz_job_folder();

// The folder, ending with '/'.
const std::string& fuzz_folder();

// Writes size bytes of data to the job folder as name (replacing it).
void fuzz_write_file(const std::string& name, const uint8_t* data, size_t size);

// The run start of the console program for the control input named name:
// job-wide state freed, the settings reset, work_directory and
// input_file_name set, the work files created and "output" and "check"
// opened (open_start_files), which also loads a ".json" input, and the
// job's start values (job_start_init).
void fuzz_start_job(const std::string& name);

// Reads the control input named name from a fresh job start. With every
// row of the driver built, exactly as the program does (read_control_input_
// head and read_control_input). While some rows still miss their routine,
// which would end every input at the first of them, the rows that have one
// run in the driver's order and the others are passed over (as the
// control-input tests do), followed by the driver's closing work (the
// converted JSON document, the end banner, the closing rows); so the
// readers after a missing row are reached as well. The end is checked by
// fuzz_outcome.
void fuzz_read_control_input(const std::string& name);

// The end of a job: every global table freed (free_job_data) and every file
// record closed and freed, so the next input starts as a fresh process.
void fuzz_end_job();

// The element library for the node order (first-order edges, the Gauss
// rules of the mesh chain); built again only when the order changes, since
// no input byte reaches it otherwise.
void fuzz_element_library_for(int32_t order);

// The end of a mesh-input job: the meshed models, mesh view and pools, and
// the mesh, gauge, shape-order and analysis settings back at their start.
void fuzz_free_mesh_job();

// Opens "check" for writing when it is not open (truncating it), so the
// failure protocol has its listing; used by targets that do not start a job.
void fuzz_open_check();

// Empties "check" in place, keeping the stream open.
void fuzz_clear_check();

// Runs call. Returns normally when call returns or ends in an accepted way
// (fuzz_accepted_end). Any other exception is reported on the process's
// standard error with its kind and text and ends the process with abort(),
// which libFuzzer records as a crash together with the input.
template <typename F>
void fuzz_outcome(F call);

// The accepted ends of a bad input: the failure protocol's three kinds and
// its input_ended_error (a list that ends early, exit code 5), exact types (a std::out_of_range or std::length_error of a library, or an
// exception of the JSON library, is a finding).
bool fuzz_accepted_end(const std::exception& e);

// Reports an exception that is not an accepted end and aborts.
[[noreturn]] void fuzz_escaped(const std::exception* e);

struct _MAGNETIC_PROPERTY;
struct _V_ELEMENT;

// The model the state-file targets read their states into: three volume
// elements of one type whose rule has two points (MAT_POINTS 1), the first
// and the third of a material of the given law (MAT_ID 5), the second of
// linear air (MAT_ID 1). Rebuilt at each call; the records live as long as
// the process.
_V_ELEMENT* fuzz_state_model(_MAGNETIC_PROPERTY* law);

#include <exception>

template <typename F>
void fuzz_outcome(F call) {
  try {
    call();
  } catch (const std::exception& e) {
    if (!fuzz_accepted_end(e)) fuzz_escaped(&e);
  } catch (...) {
    fuzz_escaped(nullptr);
  }
}
