// The NASTRAN heat cards of a run with HEAT: QVOL and TEMP cards appended
// to the post geometry after its mesh, ended by "ENDDATA".
//
// Job thread only.
#pragma once

// Reopens the post geometry for appending. Heat cards and an "ENDDATA"
// that an earlier post-processing of the same mesh appended are cut off
// first, so that the file holds the cards of this run once. A post
// geometry that cannot be opened ends the job with a runtime error (it
// comes from the pre-processing: run it first).
void nastran_open_heat_cards();
// "ENDDATA" and the file closed; nothing when it is not open.
void nastran_end_heat_cards();
