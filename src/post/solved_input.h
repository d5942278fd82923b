// Holds the record of the input that "solutions" was solved from against the
// input of this job, before post-processing combines the stored field with
// sources, amplitudes and material laws computed from the present input.
#pragma once

struct _SOLUTION_HEADER;

// A record that differs: the logic error "The stored solutions were solved
// from another input: block(s) <names> differ(s). Run the solve phase again
// (SOLVE_EQUATION 1), or restore the input it was solved with.". A file of
// the layout without the record (an earlier build) is read, with a note in
// "check" that its input could not be checked.
void check_solved_input(const _SOLUTION_HEADER& header);
