// Results of a turned rotor in the fixed frame.
//
// A sliding run solves each rotor in its own mesh, which stays where it was
// read: the rotor's fields come out in its own frame and its points where
// they were read. The result files and listings give every vector in the
// fixed frame and every point where the step's motion has put it, so a
// rotor turned by one pitch lists the field of the unturned model turned
// by that pitch. Outside sliding runs (and for the stator) each of these
// leaves its argument as it is.
#pragma once

#include "fem/point.h"
#include "mesh/mesh_records.h"

// True when the post pass turns the rotors' results: a sliding run whose
// steps are output as they are (POST_FFT 0), or the stored steps of the
// force FFT while a FORCE_FFT_STEP_RESULTS lives.
bool rotor_results_turned();

// The force FFT transforms each stored step's forces in the fixed frame:
// while one of these lives, the steps' forces are turned as with POST_FFT 0.
// Job thread only.
struct FORCE_FFT_STEP_RESULTS {
  FORCE_FFT_STEP_RESULTS();
  ~FORCE_FFT_STEP_RESULTS();
  FORCE_FFT_STEP_RESULTS(const FORCE_FFT_STEP_RESULTS&) = delete;
  FORCE_FFT_STEP_RESULTS& operator=(const FORCE_FFT_STEP_RESULTS&) = delete;
};

// v (in place), a vector of element e's own frame, turned into the fixed
// frame by the rotation the motion of e's mesh has at the present step.
void element_vector_to_fixed_frame(const _V_ELEMENT& e, double v[3]);

// The same for a vector at node n (by the motion of n's mesh), and back.
void node_vector_to_fixed_frame(const _NODE& n, double v[3]);
void node_vector_to_own_frame(const _NODE& n, double v[3]);

// p, a point of element e's mesh as read, where the present motion puts it.
MY_POINT element_point_in_fixed_frame(const _V_ELEMENT& e, const MY_POINT& p);

// Node n's position where the present motion of its mesh puts it, and p, a
// point of n's mesh as read (a face's centre), where that motion puts it.
MY_POINT node_position_in_fixed_frame(const _NODE& n);
MY_POINT node_point_in_fixed_frame(const _NODE& n, const MY_POINT& p);

// The factor on the frequency a volume element's material sees: in an AC
// run the slip SUBERI of a rotor's SLIDE_MOTION, otherwise 1.
double rotor_frequency_factor(const _V_ELEMENT& e);
