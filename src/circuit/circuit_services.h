// What the circuit asks of the subsystems around it. Until an owner is built
// its part is a stand-in (controller/missing_subsystems.cpp) that ends the
// job naming it.
#pragma once

struct _FIELD_SOURCE;

// The flux linkage of a surface-current series in the field x (surface-
// current subsystem).
double sufcur_load_vector_dot(const _FIELD_SOURCE* source, const double* x);
