// The element-matrix step of pre-processing: every element matrix of the
// model computed once and written to the element-matrix work files.
#pragma once

#include <cstdint>

#include "mesh/meshed_model.h"

// Walks the models in chain order and their volume elements in table order
// (numbered 1.. across models), writes "element_h_matrices" and, as the
// analysis asks, "element_c_matrices", "element_hi_matrices",
// "element_e_matrices", "element_ei_matrices", "element_q_matrices" and the
// coupling section of generated surface elements. The matrices are
// computed on the job's threads (parallel_threads) and written in element
// order: the files are the same bytes for any thread count. Returns 1 when
// all were written and closed, 0 when an element had a zero, negative or
// undefined volume (every such element is reported, in element order; the
// files are left unfinished).
int32_t calculate_element_matrices(_MESHED_MODEL* models);
