// The pro-STAR result writer (post format "prostar"): element results as
// plain text records, a "START" line, one line per element and "END".
//
// Job thread only. install_prostar_writer is called when the post pass
// starts; before it the post format has only the empty slots (and the
// shared value-line writer). free_prostar_writer restores the start state.
#pragma once

// The element lines of a record are kept until it ends (END, write_step,
// the next START or finish_file) and then formatted on the job's threads
// (kept_rows.h).
//
// Sets slots 3, 11, 15, 17 and 18 of post_writers (the others keep what they
// hold: the empty operations of install_post_writers).
void install_prostar_writer();

void free_prostar_writer();
