// The check of the input that "solutions" was solved from.
#include "post/solved_input.h"

#include <cstdio>
#include <string>
#include <vector>

#include "basic/failure.h"
#include "io/files.h"
#include "io/input_digest.h"
#include "io/json_input.h"
#include "post/solutions_file.h"

void check_solved_input(const _SOLUTION_HEADER& header) {
  // Without a record there is nothing to compare, so the job goes on; the note is written only
  // when the check file is open.
  if (header.input.count == 0) {
    if (check_file != nullptr && check_file->stream != nullptr) {
      std::fputs(
          "Note: file solutions was written by an earlier build that kept no record of its input:"
          " that it was solved from this input could not be checked.\n",
          check_file->stream);
      std::fflush(check_file->stream);
    }
    return;
  }
  // Compares the stored digest with one computed afresh from this job's input; an empty list means
  // that they agree and the function returns silently.
  const std::vector<std::string> differ =
      input_digest_differences(header.input, input_digest_of(input_json));
  if (differ.empty()) return;
  std::string names;
  // Joins the names with commas: two differing blocks A and B give "blocks A, B differ", a single
  // one "block A differs".
  for (size_t k = 0; k < differ.size(); ++k) names += (k == 0 ? "" : ", ") + differ[k];
  fail_logic_error("The stored solutions were solved from another input: " +
                   std::string(differ.size() == 1 ? "block " : "blocks ") + names +
                   (differ.size() == 1 ? " differs" : " differ") +
                   ". Run the solve phase again (SOLVE_EQUATION 1), or restore the input it was "
                   "solved with.\n");
}
