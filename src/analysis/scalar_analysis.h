// The scalar-potential analyses: the electro-static field (STATIC 2,
// potential weighted by the permittivity, conductor charges), steady
// conduction (STATIC 3, conductivity, conductor currents) and steady heat
// conduction (STATIC 4, thermal conductivity, temperatures and heat flows).
// STATIC 2 and 3 also run at one frequency (AC 1, scalar_ac.cpp): one
// complex solve, the sources as phasors, the records at the output phases.
// One unknown per node; potential-given surfaces and nodes are held,
// charge-given conductors float with one shared unknown.
//
// The phases call, in order: refuse_unbuilt_scalar_requests (pre-
// processing, before anything is made), check_scalar_element_volumes
// (element-matrix step), number_scalar_unknowns and assemble_scalar_system
// (matrix phase), solve_scalar_steps (solve phase), print_scalar_results
// (post-processing). Each phase leaves what the next needs in the sealed
// work files ("potentials", "system_matrices", "load_vector", "solutions"),
// so the phases may also run in jobs of their own; within one job the
// system stays in memory. free_scalar_analysis restores the start state.
// Job thread only.
#pragma once

#include <cstdint>

struct _MESHED_MODEL;
struct _PROPERTY_TENSOR;
struct _V_ELEMENT;

// Whether the job runs one of the three analyses.
bool scalar_analysis_selected();

// Ends the job (logic error, naming what to change) when the input asks
// for what these analyses do not have in this build: the AC variant of
// heat conduction, the analysis variants, temperature dependence, moving
// parts, or post records and listings these analyses do not write.
void refuse_unbuilt_scalar_requests();

// Volume of every element into its volume field; a zero or negative one
// is reported (element and material) and 0 returned after all are checked.
int32_t check_scalar_element_volumes(_MESHED_MODEL* models);

// Links every source to its nodes or elements and numbers the unknowns;
// a source whose surface, node or element is not in the mesh ends the job
// naming the source and the id. The numbering goes to "potentials" as node
// and source lists. Returns the number of free unknowns.
int32_t number_scalar_unknowns();

// Assembles the stiffness of the free unknowns and the unit load of every
// source into "system_matrices" and "load_vector". Prints the "System
// matrix" lines to "output".
void assemble_scalar_system();

// Solves at every output step into "solutions" (the system read from the
// work files when the matrix phase did not run in this job). A solve that
// does not converge is noted (the job ends with exit code 3 after the
// listings, and so does a later post-processing of those solutions).
void solve_scalar_steps();

// The tensor of the analysis in the element's material: permittivity
// (STATIC 2), conductivity (STATIC 3), thermal conductivity (STATIC 4);
// null when the material has none.
const _PROPERTY_TENSOR* scalar_element_tensor(const _V_ELEMENT* element);

// Whether the element takes part in the analysis (its tensor is not zero).
bool scalar_element_in_analysis(const _V_ELEMENT* element);

// From "solutions" (the numbering from "potentials" when no earlier phase
// ran in this job): the sources listing of every solved step in "output"; the steps, and
// for the electric analyses the source rows, in "output.json"; with a post
// format the ELEC (E), TEMP or HEAT records of every solved step.
void print_scalar_results();

void free_scalar_analysis();
