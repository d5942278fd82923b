// The NASTRAN heat cards after the mesh of the post geometry.
#include "post/nastran_heat_cards.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "basic/failure.h"
#include "controller/run_settings.h"
#include "io/files.h"

// Trims the post geometry back to its mesh and frames the cards appended after it. Opening scans
// for the first heat card or end mark, truncates there and reopens the file; ending adds the
// closing mark and closes it, so cards belong between the two calls.
void nastran_open_heat_cards() {
  const std::string path =
      std::string(work_directory != nullptr ? work_directory : "") + post_geom_file->name;
  // The mesh ends where the first heat card or "ENDDATA" begins.
  std::ifstream in(path, std::ios::binary);
  if (!in)
    fail_runtime_error("The post geometry \"" + path +
                       "\" for the NASTRAN heat cards does not exist: run the pre-processing "
                       "(PRE_PROCESSING 1) with POST_DATA_FILE NASTRAN first.\n");
  std::string line;
  std::streamoff end = 0;
  bool cut = false;
  while (true) {
    // Taken before the read, so it is the offset of the line's first byte; binary mode keeps it a
    // true byte count for resize_file.
    const std::streamoff at = in.tellg();
    if (!std::getline(in, line)) break;
    if (line.rfind("QVOL", 0) == 0 || line.rfind("TEMP", 0) == 0 || line.rfind("ENDDATA", 0) == 0) {
      end = at;
      cut = true;
      break;
    }
  }
  in.close();
  std::error_code error;
  // Without a match nothing is cut and error stays clear.
  if (cut) std::filesystem::resize_file(path, static_cast<uintmax_t>(end), error);
  if (error) fail_runtime_error("The post geometry \"" + path + "\" cannot be rewritten: " + error.message() + "\n");
  open_file(post_geom_file, "a+");
}

void nastran_end_heat_cards() {
  if (post_geom_file == nullptr || post_geom_file->stream == nullptr) return;
  std::fputs("ENDDATA\n", post_geom_file->stream);
  close_written_file(post_geom_file);
}
