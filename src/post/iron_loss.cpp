// Steinmetz-type iron losses of the elements and their tables.
#include "post/iron_loss.h"
#include "post/rotor_frame.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "basic/allocation.h"
#include "basic/failure.h"
#include "fem/element_geometry.h"
#include "fem/element_types.h"
#include "fem/gauss_rules.h"
#include "io/files.h"
#include "io/json_input.h"
#include "io/mesh_input_settings.h"
#include "io/post_settings.h"
#include "io/print_output.h"
#include "mesh/meshed_model.h"
#include "io/format_codes.h"
#include "io/initial_conditions.h"
#include "post/coil_region_field.h"
#include "post/field_values.h"
#include "post/h5_writer.h"
#include "post/output_json.h"
#include "post/post_files.h"
#include "post/post_services.h"
#include "post/post_writers.h"
#include "post/json_post_writer.h"
#include "post/velmo_writer.h"
#include "source/field_sources.h"
#include "property/mat_property.h"

// Integrates power-law eddy-current and hysteresis losses over the elements whose material carries
// a loss record, from the real and imaginary parts of the flux density at one frequency. The
// record is filled while material input is read; opening the output then allocates two shared
// arrays, and each accumulation adds to the element array and rebuilds the material array from it.
// The AC path clears the element array first, while the FFT path keeps adding to it over
// successive calls. Both arrays hold pairs, eddy at 2i and hysteresis at 2i + 1, for the modelled
// part; the symmetry factor enters where losses are written out.
double* element_iron_loss_values = nullptr;
double* material_iron_loss = nullptr;
int32_t iron_loss_element_count = 0;

namespace {

double non_negative(const Json::Value& object, const char* key) {
  const double v = json_expression_value(object, key);
  // The negated comparison also refuses a NaN, for which v >= 0 is false.
  if (!(v >= 0.0)) json_key_error("IRON_LOSS " + std::string(key) + " must be 0 or more.", key);
  return v;
}

// A missing key leaves the three factors at 0. With two values the third axis keeps 0, so the
// field along it adds no loss.
void axis_values(const Json::Value& object, const char* key, double out[3]) {
  out[0] = out[1] = out[2] = 0.0;
  if (!object.isMember(key)) return;
  std::vector<double> v;
  json_double_array(object, key, v);
  if (v.size() < 2 || v.size() > 3) json_key_error("IRON_LOSS " + std::string(key) + " needs 2 or 3 values.", key);
  for (size_t s = 0; s < v.size(); ++s) {
    if (!(v[s] >= 0.0)) json_key_error("IRON_LOSS " + std::string(key) + " must be 0 or more.", key);
    out[s] = v[s];
  }
}

// Null means that the element has no loss; a non-null result also guarantees that
// e.material.property is set, which write_iron_loss_record relies on.
const _IRON_LOSS* loss_of(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  if (m == nullptr || m->magnetic == nullptr) return nullptr;
  return static_cast<const _IRON_LOSS*>(m->magnetic->iron_loss);
}

// The row of an element's material, found as the distance of its property from the start of
// mat_properties; -1 when the property lies outside that table.
int32_t material_position(const _V_ELEMENT& e) {
  const _MAT_PROPERTY* m = e.material.property;
  if (m == nullptr || mat_properties == nullptr) return -1;
  const int64_t k = m - mat_properties;
  return k >= 0 && k < no_mat_ids ? static_cast<int32_t>(k) : -1;
}

// Largest |B_re cos t - B_im sin t| over t: the major semi-axis of the
// ellipse the two vectors span.
double amplitude(const double re[3], const double im[3]) {
  // The squared length over t is (a + b)/2 + h cos 2t - c sin 2t, whose largest value is (a + b)/2
  // + sqrt(h² + c²). With re = (3, 0, 0) and im = (0, 4, 0): a = 9, b = 16, c = 0, h = -3.5, so
  // 12.5 + 3.5 = 16 and the amplitude is 4. With im = (4, 0, 0) instead, c = 12 and the result is
  // 5.
  const double a = re[0] * re[0] + re[1] * re[1] + re[2] * re[2];
  const double b = im[0] * im[0] + im[1] * im[1] + im[2] * im[2];
  const double c = re[0] * im[0] + re[1] * im[1] + re[2] * im[2];
  const double h = 0.5 * (a - b);
  return std::sqrt(std::max(0.0, 0.5 * (a + b) + std::sqrt(h * h + c * c)));
}

const char* value_format() { return post_wide != 0 ? "%16.8e" : "%11.4e"; }
// A factor of 0 counts as not set and leaves the losses unscaled.
double symmetry_factor() { return mesh_symmetry_factor != 0.0 ? mesh_symmetry_factor : 1.0; }

}  // namespace

// The caller's code decides which keys are read: 1 takes scalar factors, 2 takes factors per axis.
// The accepted input object is copied to the echo unchanged.
void read_iron_loss_property(_MAGNETIC_PROPERTY* property, int32_t code, const Json::Value& input,
                             Json::Value& echo) {
  if (property == nullptr) return;
  if (!input.isObject() || !input.isMember("IRON_LOSS") || !input["IRON_LOSS"].isObject())
    json_key_error("IRON_LOSS needs an object with KE or KE_XY.", "IRON_LOSS");
  const Json::Value& in = input["IRON_LOSS"];
  // A property read a second time gives up its earlier record here before the new one is attached.
  free_and_null(reinterpret_cast<_IRON_LOSS**>(&property->iron_loss));
  _IRON_LOSS* loss = QVX_CALLOC(_IRON_LOSS, 1);
  property->iron_loss = loss;
  loss->code = code;
  loss->coordinate = &global_coordinate;
  if (code == 1) {
    const double ke = non_negative(in, "KE");
    const double kh = in.isMember("KH") ? non_negative(in, "KH") : 0.0;
    // For code 1 element_iron_loss reads entry 0 alone; the other two are filled with the same
    // factor.
    for (int32_t s = 0; s < 3; ++s) loss->ke[s] = ke, loss->kh[s] = kh;
  } else if (code == 2) {
    axis_values(in, "KE_XY", loss->ke);
    axis_values(in, "KH_XY", loss->kh);
    // The axis factors refer to this coordinate system; without the key they refer to the global
    // axes set above.
    if (in.isMember("COORDINATE"))
      loss->coordinate = find_coordinate(static_cast<int32_t>(json_expression_value(in, "COORDINATE")));
  } else {
    json_key_error("IRON_LOSS needs KE or KE_XY.", "IRON_LOSS");
  }
  // The sheet type defaults to 1, but only when a thickness is given. Such a record passes here,
  // and open_iron_loss_output ends the job once an element uses it.
  if (in.isMember("THICKNESS")) {
    loss->thickness = json_expression_value(in, "THICKNESS");
    if (!(loss->thickness > 0.0)) json_key_error("IRON_LOSS THICKNESS must be above 0.", "THICKNESS");
    loss->one_d_type = in.isMember("1D_TYPE") ? static_cast<int32_t>(json_expression_value(in, "1D_TYPE")) : 1;
  }
  echo["IRON_LOSS"] = in;
}

int32_t iron_loss_one_d_type(const void* iron_loss) {
  return iron_loss != nullptr ? static_cast<const _IRON_LOSS*>(iron_loss)->one_d_type : 0;
}

// Sums the loss densities ke f^alpha B^beta and kh f B^gamma over the Gauss points, each times its
// share of the volume. The coil vectors come as a pair: coil_im is used whenever coil_re is not
// null.
void element_iron_loss(const _V_ELEMENT* element, const _IRON_LOSS* loss, double f,
                       const double* re, const double* im, double* eddy, double* hysteresis,
                       const double* coil_re, const double* coil_im) {
  *eddy = *hysteresis = 0.0;
  const _GAUSS_RULE& rule = **element->type->gauss_rule;
  // The eddy term's frequency power is the same at each Gauss point, so it is taken once;
  // hysteresis grows linearly with f. With f = 50 and loss_alpha = 2, fe is 2500.
  const double fe = std::pow(f, iron_loss_settings.loss_alpha);
  for (int32_t g = 0; g < rule.point_count; ++g) {
    const double a = rule.coordinates[0][g], b = rule.coordinates[1][g], c = rule.coordinates[2][g];
    double Br[3], Bi[3];
    const double det = element_B_from_values_at(element, re, a, b, c, Br);
    element_B_from_values_at(element, im, a, b, c, Bi);
    if (coil_re != nullptr) {
      add_coil_field_in_element_at(element, a, b, c, coil_re, Br);
      add_coil_field_in_element_at(element, a, b, c, coil_im, Bi);
    }
    // The absolute value keeps the volume share positive when the node order gives a negative
    // determinant.
    const double dv = rule.weights[g] * std::fabs(det);
    if (loss->code == 1) {
      // One amplitude for the whole vector, so the loss does not depend on the field's direction.
      const double Bm = amplitude(Br, Bi);
      *eddy += loss->ke[0] * fe * std::pow(Bm, iron_loss_settings.loss_beta) * dv;
      *hysteresis += loss->kh[0] * f * std::pow(Bm, iron_loss_settings.loss_gamma) * dv;
      continue;
    }
    double lr[3], li[3];
    vector_to_local(loss->coordinate, Br, lr, nullptr);
    vector_to_local(loss->coordinate, Bi, li, nullptr);
    for (int32_t s = 0; s < 3; ++s) {
      // The peak over the cycle of one local component, for example 3 and 4 give 5. The axes are
      // summed, so a rotating field counts on each: re = (1, 0, 0) and im = (0, 1, 0) with equal
      // factors give twice the loss of code 1, which takes the amplitude 1 once.
      const double Bm = std::hypot(lr[s], li[s]);
      *eddy += loss->ke[s] * fe * std::pow(Bm, iron_loss_settings.loss_beta) * dv;
      *hysteresis += loss->kh[s] * f * std::pow(Bm, iron_loss_settings.loss_gamma) * dv;
    }
  }
}

bool iron_loss_records_selected() { return post_file_iron_loss != 0 && post_data_format != 0; }

// Does nothing before the arrays exist. The buffers, step header, element values and block end
// must follow in this order, with the same column count throughout.
void write_iron_loss_record(_BLOCKED_FILE* file, int32_t step, double time) {
  if (file == nullptr || element_iron_loss_values == nullptr) return;
  FILE* S = file->stream;
  const bool hysteresis_only = post_file_iron_loss == 3;
  const int32_t columns = hysteresis_only ? 2 : 4;
  const double sf = symmetry_factor();
  const _POST_WRITERS& w = post_writers;
  w.alloc_step_buffers(no_v_elements, columns, 0, 0);
  w.begin_step(file, step, 19, time);
  w.begin_element_results(S, step, 19, time, "IRON_LOSS - Q-J, Q-H, DENS(Q-J), DENS(Q-H)", columns);
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _V_ELEMENT& e = v_elements[i];
    const _MAT_PROPERTY* m = e.material.property;
    // The loss test must come first, since it is what rules out a null m. The volume test keeps
    // the densities below from dividing by 0.
    if (loss_of(e) == nullptr || (m->flags & MAT_OUTPUT) == 0 || !(e.volume > 0.0)) continue;
    // Losses of the modelled part, as the listing: times the symmetry
    // factor; the densities are the element's own.
    const double eddy = element_iron_loss_values[2 * static_cast<size_t>(i)];
    const double hysteresis = element_iron_loss_values[2 * static_cast<size_t>(i) + 1];
    if (eddy == 0.0 && hysteresis == 0.0) continue;
    const double all[4] = {eddy / e.volume, sf * eddy, hysteresis / e.volume, sf * hysteresis};
    w.write_values_with_property(S, e.number, columns, hysteresis_only ? all + 2 : all, e.type->native_code);
  }
  w.end_result_block(S);
  w.write_step(file, step, "IRON_LOSS", 190, 0, time);
  std::fflush(S);
}

// Starts from zeroed arrays, also when called again. The arrays are allocated after the element
// check, so they stay null if that check fails.
void open_iron_loss_output(int32_t orders) {
  (void)orders;
  free_iron_loss_arrays();
  if (iron_loss_records_selected() && iron_loss_file != nullptr) {
    // The HDF5 result files are created by name and written by the step
    // writer; every other format opens the record with its header.
    if (post_data_format == MESH_FORMAT_HDF5)
      h5_create_post_file(iron_loss_file->name);
    else if (post_data_format == MESH_FORMAT_JSON)
      json_post_open(iron_loss_file->name);
    else
      open_post_file(iron_loss_file, 107);
  }
  iron_loss_element_count = 0;
  for (int32_t i = 0; i < no_v_elements; ++i) {
    const _IRON_LOSS* loss = loss_of(v_elements[i]);
    if (loss == nullptr) continue;
    // The laminated-sheet model solves a one-dimensional eddy-current field
    // across the sheet; this build has only the Steinmetz-type formula.
    if (loss->thickness > 0.0)
      fail_logic_error("The laminated-sheet iron loss (THICKNESS) is not available in this build.");
    ++iron_loss_element_count;
  }
  // At least one pair is requested even for an empty model, because a null pointer is what tells
  // the other functions that the output is not open.
  element_iron_loss_values =
      double_calloc(static_cast<size_t>(2 * std::max(no_v_elements, 1)), __FILE__, __LINE__);
  material_iron_loss = double_calloc(static_cast<size_t>(2 * std::max(no_mat_ids, 1)), __FILE__, __LINE__);
}

void close_iron_loss_output() {
  // The record is released with its stream, so no reference to it is left.
  if (iron_loss_records_selected()) iron_loss_file = close_post_file(iron_loss_file);
  free_iron_loss_arrays();
}

// Nulling matters as much as freeing: the next accumulation sees the null pointer and opens the
// output again. Totals must be printed before this, as print_total_iron_loss returns at once
// without the material array.
void free_iron_loss_arrays() {
  free_and_null(&element_iron_loss_values);
  free_and_null(&material_iron_loss);
  iron_loss_element_count = 0;
}

double accumulate_iron_loss(double f, const double* x, bool phasor) {
  // An AC solution holds the coils' part as the phasors of their time
  // functions; in a coil's region each part adds the coil's field.
  std::vector<double> coil_re, coil_im;
  if (phasor && field_sources.coil_source_present != 0) ac_source_phasors(&coil_re, &coil_im);
  // Vectors left empty, for a non-phasor solution or a model without coil sources, are passed as
  // null, which switches the coil terms off.
  return accumulate_iron_loss_with_coils(f, x, coil_re.empty() ? nullptr : coil_re.data(),
                                         coil_im.empty() ? nullptr : coil_im.data());
}

bool element_has_iron_loss(const _V_ELEMENT& element) { return loss_of(element) != nullptr; }

// Adds the loss at frequency f to the element array without clearing it. The material sums and the
// returned total therefore cover everything accumulated since the array was last zeroed, not this
// call alone.
double accumulate_iron_loss_with_coils(double f, const double* x, const double* cre,
                                       const double* cim, const _OWN_EDGE_PHASORS* own) {
  if (element_iron_loss_values == nullptr) open_iron_loss_output(1);
  const int32_t count = no_v_elements;
  const double omega = 2.0 * M_PI * f;
  if (field_sources.coil_source_present == 0) cre = cim = nullptr;
  // An exception may not leave an OpenMP parallel region, so the first one is kept here and thrown
  // again after the threads have joined.
  std::exception_ptr failure = nullptr;
#pragma omp parallel
  {
    const int32_t t = omp_get_thread_num();
    const int32_t threads = omp_get_num_threads();
    // Rounded up so that the chunks cover all elements; the limits are clamped to count. Five
    // elements on four threads give chunk 2 and the ranges 0-2, 2-4, 4-5 and an empty 5-5.
    const int32_t chunk = (count + threads - 1) / threads;
    const int32_t begin = std::min(t * chunk, count), end = std::min((t + 1) * chunk, count);
    double re[MAX_ELEMENT_EDGES], im[MAX_ELEMENT_EDGES];
    try {
      for (int32_t i = begin; i < end; ++i) {
        const _IRON_LOSS* loss = loss_of(v_elements[i]);
        if (loss == nullptr || v_elements[i].edges == nullptr) continue;
        // An offset counts (re, im) pairs, so offset 5 starts at pairs[10]. A negative one sends
        // the element back to the values in x.
        const int64_t at = own != nullptr ? own->offset[i] : -1;
        if (at >= 0) {
          const double* v = own->pairs + 2 * at;
          for (int32_t k = 0; k < v_elements[i].type->edge_count; ++k)
            re[k] = v[2 * k], im[k] = v[2 * k + 1];
        } else {
          element_edge_values_complex(&v_elements[i], omega, x, re, im);
        }
        // This comes before the integration because element_iron_loss adds the coil's field itself
        // at each Gauss point.
        if (cre != nullptr) {
          remove_coil_part_on_region_boundary_at(&v_elements[i], cre, re);
          remove_coil_part_on_region_boundary_at(&v_elements[i], cim, im);
        }
        double e, h;
        // A rotor's iron sees its field change at the slip frequency.
        element_iron_loss(&v_elements[i], loss, f * rotor_frequency_factor(v_elements[i]), re, im,
                          &e, &h, cre, cim);
        // No lock is needed: the ranges do not overlap, so each thread writes its own elements'
        // pairs.
        element_iron_loss_values[2 * static_cast<size_t>(i)] += e;
        element_iron_loss_values[2 * static_cast<size_t>(i) + 1] += h;
      }
    } catch (...) {
#pragma omp critical(iron_loss_failure)
      if (!failure) failure = std::current_exception();
    }
  }
  // Thrown before the material sums are rebuilt; the element array may by then hold the additions
  // of elements already finished.
  if (failure) std::rethrow_exception(failure);
  // Per material in element order: independent of the thread count.
  std::fill(material_iron_loss, material_iron_loss + 2 * static_cast<size_t>(std::max(no_mat_ids, 1)), 0.0);
  double total = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const double e = element_iron_loss_values[2 * static_cast<size_t>(i)];
    const double h = element_iron_loss_values[2 * static_cast<size_t>(i) + 1];
    // An element without a row in the material table still counts in the total, which can then
    // exceed the sum of the rows.
    const int32_t k = material_position(v_elements[i]);
    if (k >= 0) {
      material_iron_loss[2 * static_cast<size_t>(k)] += e;
      material_iron_loss[2 * static_cast<size_t>(k) + 1] += h;
    }
    total += e + h;
  }
  return total;
}

// The returned total is that of the modelled part; the listing and the result document get it
// times the symmetry factor.
double ac_iron_loss(int32_t order_index, double f, const double* x, int32_t output_steps) {
  if (element_iron_loss_values == nullptr) open_iron_loss_output(1);
  // Needed because the accumulation adds: without it a second frequency would include the first
  // one's loss.
  std::fill(element_iron_loss_values, element_iron_loss_values + 2 * static_cast<size_t>(std::max(no_v_elements, 1)), 0.0);
  const double total = accumulate_iron_loss(f, x, true);
  // One cycle: the record's step is the order's, its time the period.
  if (iron_loss_records_selected() && f > 0.0) {
    // The frame object lives until the end of this block and so spans the record's writing. For f
    // = 50 the time is 0.02.
    const VELMO_STEP_FRAME frame(output_step_no + order_index, 1.0 / f);
    write_iron_loss_record(iron_loss_file, output_step_no + order_index, 1.0 / f);
  }
  FILE* out = output_file != nullptr ? output_file->stream : nullptr;
  // Without a listing the rows of the result document are skipped as well.
  if (out == nullptr) return total;
  const double sf = symmetry_factor();
  std::fprintf(out, "\n\n\n%s\n", std::string(92, '*').c_str());
  std::fprintf(out, "***      Total iron loss  in regions  ( 1 cycle average )             **********************\n");
  std::fprintf(out, "%s\n", std::string(92, '*').c_str());
  std::fprintf(out, "        MAT No.       Q (W)\n");
  // The result document keeps a row per material with one value per output
  // step: the cycle average holds for every phase of the period.
  for (int32_t k = 0; k < no_mat_ids; ++k) {
    const double q = material_iron_loss[2 * k] + material_iron_loss[2 * k + 1];
    // Added before the zero test, so a material without loss keeps its row in the document
    // although the listing leaves it out.
    for (int32_t s = 0; s < output_steps; ++s) json_add_iron_loss(k, mat_properties[k].mat_id, {sf * q});
    if (q == 0.0) continue;
    std::fprintf(out, "         %4d      ", mat_properties[k].mat_id);
    std::fprintf(out, value_format(), sf * q);
    std::fputc('\n', out);
  }
  std::fprintf(out, "        Total      ");
  std::fprintf(out, value_format(), sf * total);
  std::fprintf(out, "\n\n");
  // The total takes the position after the last material, with 0 in place of a material number.
  for (int32_t s = 0; s < output_steps; ++s) json_add_iron_loss(no_mat_ids, 0, {sf * total});
  return total;
}

// Nothing is cleared between calls, so the result is a running total: 3 W from one frequency and 1
// W from the next return 3, then 4.
double fft_iron_loss(int32_t order_index, double f, const double* x, const double* coil_re,
                     const double* coil_im, const _OWN_EDGE_PHASORS* own) {
  (void)order_index;
  return accumulate_iron_loss_with_coils(f, x, coil_re, coil_im, own);
}

void print_total_iron_loss(FILE* stream) {
  if (material_iron_loss == nullptr) return;
  const double sf = symmetry_factor();
  std::fprintf(stream, "\n*** Total iron loss in regions  **********************\n");
  std::fprintf(stream, "        MAT No.  Q_current (W)  Q_hysteresis (W)\n");
  double e_total = 0.0, h_total = 0.0;
  for (int32_t k = 0; k < no_mat_ids; ++k) {
    const double e = material_iron_loss[2 * k], h = material_iron_loss[2 * k + 1];
    json_add_iron_loss(k, mat_properties[k].mat_id, {sf * e, sf * h});
    if (e == 0.0 && h == 0.0) continue;
    std::fprintf(stream, "         %4d     ", mat_properties[k].mat_id);
    std::fprintf(stream, value_format(), sf * e);
    std::fprintf(stream, "    ");
    std::fprintf(stream, value_format(), sf * h);
    std::fputc('\n', stream);
    // The totals are summed without the symmetry factor and scaled once when printed. Skipped rows
    // are zero, so leaving them out changes nothing.
    e_total += e, h_total += h;
  }
  std::fprintf(stream, "        Total     ");
  std::fprintf(stream, value_format(), sf * e_total);
  std::fprintf(stream, "    ");
  std::fprintf(stream, value_format(), sf * h_total);
  std::fprintf(stream, "\n        Q (W)     ");
  std::fprintf(stream, value_format(), sf * (e_total + h_total));
  std::fprintf(stream, "\n\n");
  json_add_iron_loss(no_mat_ids, 0, {sf * e_total, sf * h_total});
}
