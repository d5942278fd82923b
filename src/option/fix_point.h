// The per-point material state of the fixed-point form of the nonlinear
// iteration (NON_LINEAR_METHOD 3): one stored field strength H per law
// evaluation of an isotropic B-H element, advanced by one relaxed step per
// Jacobian assembly.
//
// The store is owned here, one per job: alloc_fix_point_store creates it
// zero-filled (every stored H starts at 0), free_fix_point_storage
// releases it and restores the start state. The mapping routines take the
// caller's cursor, so that every thread of a parallel pass walks its own
// part of the store; the serial passes use the job cursor.
#pragma once

#include <cstdint>

struct _V_ELEMENT;
struct _MAGNETIC_PROPERTY;

// The next slot a pass reads (and writes); a thread of a parallel pass
// starts at the first slot of its first element.
struct _FIX_POINT_CURSOR {
  int64_t slot;
};

// The job cursor of the serial passes.
extern _FIX_POINT_CURSOR fix_point_cursor;

// Slots of the count elements: for every element whose law is the isotropic
// B-H curve (kind 1), the point count of its type's active rule. Allocation
// failure ends the job (runtime error).
void alloc_fix_point_store(int32_t count, const _V_ELEMENT* elements);

// Slots in the store (0 when none).
int64_t fix_point_slot_count();

// The slots one pass uses for an element: 0 unless the law is kind 1, then
// 1 with MAT_POINTS 0, else the point count of the type's rule.
int64_t fix_point_slots_of(const _V_ELEMENT* element);

// The first slot of element index e of the table (sum over the elements
// before it); what a thread's cursor starts from.
int64_t fix_point_first_slot(const _V_ELEMENT* elements, int32_t e);

// The job cursor to the first slot.
void reset_fix_point_cursor();

// Relaxed mapping at the cursor's slot H_s, and the cursor advanced:
//   (B_s, T) = b_and_tensor(H_s); H = H_s + RELAXATION T (B - B_s);
//   (B, T) = b_and_tensor(H); the slot receives H.
// B is in/out; H (3) and T (9, row-major dH/dB) out. A cursor past the end
// of the store is an internal error.
void fix_point_map_store(const _MAGNETIC_PROPERTY* property, const _V_ELEMENT* element, double B[3],
                         double H[3], double T[9], _FIX_POINT_CURSOR* cursor);

// The mapping at the stored state without writing it: H = H_s and
// (B, T) = b_and_tensor(H_s); the cursor advances.
void fix_point_map(const _MAGNETIC_PROPERTY* property, const _V_ELEMENT* element, double B[3],
                   double H[3], double T[9], _FIX_POINT_CURSOR* cursor);

// Releases the store and clears its holder and the job cursor.
void free_fix_point_storage();
