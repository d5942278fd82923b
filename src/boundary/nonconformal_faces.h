// The interface variables of the nonconformal faces (QUAD_TRI 2): numbered
// after the regular unknowns once the unknowns are numbered, with the edges
// of both parts at each face linked to them at zero displacement, and the
// identity rows of the variables that no edge uses. Job thread only.
#pragma once

#include <cstdint>

struct _SLIDING_FACE;
struct _MATRIX_PROFILE;

// Numbers the interface variables of every face of nonconformal_faces from
// last + 1 on, links every edge of the faces to them (both parts are side 0
// of the face) and renumbers the inside variables face by face. Returns the
// new unknown count.
int32_t number_nonconformal_faces(int32_t last);

// A face whose edges or nodes also have periodic partners would tie its
// variables to the partners'; that is refused (not built). Other faces keep
// their numbers. base: the unknown before the face's first variable.
void renumber_inside_variables(const _SLIDING_FACE* face, int32_t base);

// The unknown count before the first nonconformal variable, as the last
// numbering left it (0 before any).
int32_t nonconformal_variables_base();

// Identity rows (diagonal 1) for the variables that no edge uses (the
// interface grid reaches past the faces' meshes) in the stiffness values of
// profile (diagonal last in each row). The profile holds the regular
// unknowns, the nonconformal variables from nonconformal_variables_base() + 1
// on, and whatever follows them. A flagged row with off-diagonal entries
// ends the job (logic error).
void set_nonconformal_identity_rows(const _MATRIX_PROFILE* profile, double* values);
