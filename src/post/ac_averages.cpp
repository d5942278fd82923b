// Cycle averages of an AC solution and the integral averages.
#include "post/ac_averages.h"

#include <string>
#include <vector>

#include "boundary/impedance_losses.h"
#include "io/files.h"
#include "io/post_settings.h"
#include "mesh/meshed_model.h"
#include "post/element_energy.h"
#include "post/output_json.h"
#include "property/mat_property.h"

namespace {

// The result is used directly as a printf format, so each call must pass exactly one double. It
// holds no newline; the callers write that themselves.
const char* value_format() { return post_wide != 0 ? "%16.8e" : "%11.4e"; }

// At least one slot, so the vectors sized with it have an element behind data() even when
// no_mat_ids is 0; 3 materials give 3 slots.
size_t material_slots() { return static_cast<size_t>(no_mat_ids > 0 ? no_mat_ids : 1); }

// The table and its rows in the result document, through append.
void print_energy_table(FILE* out, const char* heading, double total,
                        const std::vector<double>& per_material,
                        void (*append)(int32_t, int32_t, const std::vector<double>&)) {
  // per_material must hold at least no_mat_ids values, in the order of mat_properties. The total
  // is printed as passed in, not summed from the rows.
  std::fprintf(out, "%s", heading);
  std::fprintf(out, "        MAT No.       energy (J) \n");
  for (int32_t k = 0; k < no_mat_ids; ++k) {
    std::fprintf(out, "         %4d      %11.4e\n", mat_properties[k].mat_id, per_material[static_cast<size_t>(k)]);
    append(k, mat_properties[k].mat_id, {per_material[static_cast<size_t>(k)]});
  }
  std::fprintf(out, "         Total     %11.4e\n\n", total);
  // The total follows the material rows under id 0: with 3 materials the rows are 0 to 2 and the
  // total is row 3.
  append(no_mat_ids, 0, {total});
}

}  // namespace

// per_material holds the volume materials first and the surface materials from index no_mat_ids
// on. The sources enter the total only and get no row here: regions 10 W and sources 2 W list a
// total of 12 W.
void print_average_joule_loss(FILE* out, double regions, double sources,
                              const double* per_material) {
  const double total = regions + sources;
  // An exact comparison, made before the heading, so a zero total leaves neither a table nor heat
  // rows in the result document.
  if (total == 0.0) return;
  const std::string rule(92, '*');
  std::fprintf(out, "\n\n\n%s\n", rule.c_str());
  std::fprintf(out, "***      Total Joule heatin loss ( 1 cycle average ) in regions       **********************\n");
  std::fprintf(out, "%s\n", rule.c_str());
  std::fprintf(out, "        MAT No.       Q (W)\n");
  int32_t row = 0;
  for (int32_t k = 0; k < no_mat_ids; ++k) {
    // row advances only for listed materials, which keeps the document's rows without gaps: if
    // materials 0 and 2 of 3 have a conductivity, they take rows 0 and 1 and the total takes row
    // 2. per_material is still indexed by k.
    if (mat_properties[k].conductivity == nullptr) continue;
    std::fprintf(out, "         %4d      ", mat_properties[k].mat_id);
    std::fprintf(out, value_format(), per_material[k]);
    std::fputc('\n', out);
    json_add_heat(row++, mat_properties[k].mat_id, per_material[k]);
  }
  print_surface_material_losses(out, per_material + no_mat_ids, 1.0);
  std::fprintf(out, "        Total      ");
  std::fprintf(out, value_format(), total);
  json_add_heat(row, 0, total);
  std::fprintf(out, "\n\n\n\n\n");
}

// A zero total is listed too, unlike in print_average_joule_loss.
void print_average_joule_loss_impedance(FILE* out, double total, const double* per_material) {
  const std::string rule(92, '*');
  std::fprintf(out, "\n\n\n%s\n", rule.c_str());
  std::fprintf(out,
               "***      Total Joule heatin loss ( 1 cycle average ) in impedance_elements "
               "regions       ***\n");
  std::fprintf(out, "%s\n", rule.c_str());
  std::fprintf(out, "        SMAT No.      Q (W)\n");
  int32_t row = 0;
  for (int32_t k = 0; k < no_smat_ids; ++k) {
    const int32_t type = smat_properties[k].type;
    // Other surface types are passed over without using up a row, while per_material keeps a slot
    // for them and is read by k.
    if (type != SMAT_LINEAR_IMPEDANCE && type != SMAT_NONLINEAR_IMPEDANCE) continue;
    std::fprintf(out, "         %4d      ", smat_properties[k].smat_id);
    std::fprintf(out, value_format(), per_material[k]);
    std::fputc('\n', out);
    json_add_impedance_heat(row++, smat_properties[k].smat_id, per_material[k]);
  }
  std::fprintf(out, "        Total      ");
  std::fprintf(out, value_format(), total);
  json_add_impedance_heat(row, 0, total);
  std::fprintf(out, "\n\n\n\n\n");
}

// The early return comes before any output, so a model without impedance faces gets no table and
// adds 0 to a caller's sum.
double average_impedance_losses(FILE* out, double omega, const double* x) {
  if (no_impedance_elements <= 0) return 0.0;
  std::vector<double> per_material(static_cast<size_t>(no_smat_ids > 0 ? no_smat_ids : 1), 0.0);
  // The face arrays are sized by all input surface elements, not by the impedance faces alone.
  // Their contents are dropped on return; only the material sums are listed.
  const size_t faces = static_cast<size_t>(no_input_s_elements > 0 ? no_input_s_elements : 1);
  std::vector<double> per_face(faces, 0.0), density(faces, 0.0);
  const double total =
      surface_impedance_losses(omega, x, per_material.data(), per_face.data(), density.data());
  print_average_joule_loss_impedance(out, total, per_material.data());
  return total;
}

void print_average_magnetic_energy(FILE* out, double omega, const double* x) {
  std::vector<double> per_material(material_slots(), 0.0);
  const double total = element_magnetic_energy_ac(v_elements, no_v_elements, omega, x, per_material.data());
  print_energy_table(out, "*** Average magnetic energy in regions  **********************\n", total,
                     per_material, json_add_magnetic_energy);
}

void print_average_electric_energy(FILE* out, double omega, const double* x) {
  std::vector<double> per_material(material_slots(), 0.0);
  const double total = element_electric_energy_ac(v_elements, no_v_elements, omega, x, per_material.data());
  // A linear dielectric's co-energy is its energy: the document's record
  // holds both, as the electro-static analysis writes it.
  print_energy_table(out, "*** Average electric energy in regions  **********************\n", total,
                     per_material, [](int32_t row, int32_t id, const std::vector<double>& v) {
                       // The table passes one value, which is doubled here: {3.0} is stored as
                       // {3.0, 3.0}, for the total row as well. The lambda must stay without
                       // captures, as append is a plain function pointer.
                       json_add_electric_energy(row, id, {v[0], v[0]});
                     });
}

void integral_average_quantities(double omega, const double* x) {
  // Checked before the element passes, so nothing is computed when there is no stream to write to.
  if (output_file == nullptr || output_file->stream == nullptr) return;
  FILE* out = output_file->stream;
  const size_t materials = material_slots();
  std::vector<double> magnetic(materials, 0.0), electric(materials, 0.0), joule(materials, 0.0);
  const double wm = element_magnetic_energy_ac(v_elements, no_v_elements, omega, x, magnetic.data());
  const double we = element_electric_energy_ac(v_elements, no_v_elements, omega, x, electric.data());
  double q = element_joule_heat_ac(v_elements, no_v_elements, omega, x, joule.data(), nullptr);
  std::vector<double> surface(static_cast<size_t>(no_smat_ids > 0 ? no_smat_ids : 1), 0.0);
  // Stays 0 without impedance faces, which also switches off the surface rows below.
  double impedance = 0.0;
  if (no_impedance_elements > 0) {
    const size_t faces = static_cast<size_t>(no_input_s_elements > 0 ? no_input_s_elements : 1);
    std::vector<double> per_face(faces, 0.0), density(faces, 0.0);
    impedance = surface_impedance_losses(omega, x, surface.data(), per_face.data(), density.data());
  }
  // Added before the totals are printed, but kept in its own variable for the test on the surface
  // rows. With 10 W in the volumes and 2 W on the faces the Joule total is 12 W, while the joule
  // array still holds the volume part alone.
  q += impedance;
  std::fprintf(out, "\n*** Integral average quantities in regions  **********************\n");
  std::fprintf(out, "        MAT No.  magnetic energy (J)   electric_energy(J)   Joule loss(W)\n");
  for (int32_t k = 0; k < no_mat_ids; ++k) {
    const size_t i = static_cast<size_t>(k);
    std::fprintf(out, "         %4d      %12.5e        %12.5e        %12.5e\n", mat_properties[k].mat_id,
                 magnetic[i], electric[i], joule[i]);
  }
  // A surface material is listed only if its own loss is nonzero; the padding in the format puts
  // the value in the Joule column, leaving the energy columns blank.
  for (int32_t k = 0; impedance != 0.0 && k < no_smat_ids; ++k)
    if (surface[static_cast<size_t>(k)] != 0.0)
      std::fprintf(out, "         %4d                                              %12.5e\n",
                   smat_properties[k].smat_id, surface[static_cast<size_t>(k)]);
  std::fprintf(out, "         Total     %12.5e        %12.5e        %12.5e\n", wm, we, q);
  // Hands the buffered table to the system now instead of when the buffer fills or the stream
  // closes.
  std::fflush(out);
}
