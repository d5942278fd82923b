// The mean of two stored steps of a sliding-mesh run (TIME_DIFF 2). The
// edges and nodes of both sides of a sliding face take their values from
// the interface unknowns through the links of the rotor's position at each
// step, so the mean field there is (L0 x0 + L1 x1) / 2, which no single set
// of links gives of the mean vector. The reported vectors therefore carry a
// second copy of the interface slots, after the regular and interface
// ones, holding the older step's values, and for the step every face list
// is replaced by the links of both steps at half their weight, the older
// step's interface links pointed at the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "boundary/sliding_faces.h"
#include "potential/unknown_list.h"

struct _SLIDING_MEAN_LINKS {
  std::vector<_UNKNOWN_LINK> entries;  // the combined lists, face after face
  struct SAVED {
    _UNKNOWN_LIST* list;
    _UNKNOWN_LINK* links;
    uint32_t count;
  };
  std::vector<SAVED> saved;    // the lists replaced, to be restored
  std::vector<size_t> starts;  // where each replaced list begins in entries
};

// Replaces every face list of table by the combined links of the two
// steps: the moving side's newest links (links) on the interface slots,
// its older ones (previous_links) on the copy; the fixed side's links on
// both. regular: the unknowns before the interface ones; unknowns: the
// regular and interface ones, so that interface unknown u (1-based) of the
// older step is unknowns + u - regular. Restores an earlier replacement
// first. Allocates only when a list outgrows the buffer of earlier steps.
void set_sliding_mean_links(_SLIDING_FACES* table, int32_t regular, int32_t unknowns,
                            _SLIDING_MEAN_LINKS* mean);

// The rate of a stored step through the links of each step it is taken
// from (TIME_DIFF 1 and 3, and the backward steps of the heat averages):
// every face list takes the reported step's links (the first set) in full,
// and the interface links of the step before (the moving side's
// previous_links, the fixed side's own) on the copy of the interface slots
// after unknowns; with central also those of the step after (the moving
// side's second_links) on a second copy after the first. The vectors then
// put each step's interface values, weighted by the scheme, on its slots.
void set_sliding_step_links(_SLIDING_FACES* table, int32_t regular, int32_t unknowns,
                            bool central, _SLIDING_MEAN_LINKS* mean);

// Points every replaced list back at its own links.
void restore_sliding_mean_links(_SLIDING_MEAN_LINKS* mean);
