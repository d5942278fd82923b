// The key tables of the JSON control input, block by block and entry kind by
// entry kind. Keys of subsystems that this build refuses are named too, with
// INPUT_KEY_UNREAD, so that a correct input meets the subsystem's own refusal
// and a misspelt one the unknown-key report.
#include <cstddef>

#include "io/input_keys.h"

namespace {

// One-letter shorthands keep the rows short, but the same letters also occur as key names in
// quotes. In key("A", A) of jiles_atherton_keys the first is the spelling in the input and the
// second the array type; key("E", I) in post_file_keys is an integer key spelt E. Mixing up the
// quotes gives a different table or none that compiles.
constexpr int32_t I = INPUT_KEY_INTEGER;
constexpr int32_t N = INPUT_KEY_NUMBER;
constexpr int32_t E = INPUT_KEY_EXPRESSION;
constexpr int32_t T = INPUT_KEY_TEXT;
constexpr int32_t C = INPUT_KEY_CODE;
// An array row says only that the value is a JSON array. Neither the element type nor the length
// is recorded, so lists that belong together, such as H and B of a curve, cannot be checked
// against each other from the tables.
constexpr int32_t A = INPUT_KEY_ARRAY;

// The helpers fill _INPUT_KEY in one order: name, type, use of the key, table of its inside. A
// plain value has no inside, hence the nullptr. They are constexpr and get constant arguments, so
// the arrays below are set up by constant initialization and are complete before any dynamic
// initializer runs, whatever the order of translation units.
constexpr _INPUT_KEY key(const char* name, int32_t type) {
  return {name, type, INPUT_KEY_READ, nullptr};
}
// Differs from key() in the use alone. The name stays in the table, so it still counts as a known
// key; removing the row would make a correctly spelt key look like a misspelling. The rows
// ELEM_IDS and COERCIVITY of magnet_part_keys are built this way.
constexpr _INPUT_KEY unread(const char* name, int32_t type) {
  return {name, type, INPUT_KEY_UNREAD, nullptr};
}
// The type is fixed to text, so this suits only keys with a string value: description, format and
// note. A key with the same INPUT_KEY_CONVERTED use but another type has to be written as a braced
// row, as CAL_Je is in the SUFCUR2 parts.
constexpr _INPUT_KEY note(const char* name) { return {name, T, INPUT_KEY_CONVERTED, nullptr}; }
// Keeps the address of the table, not a copy, so the argument must be a named table at namespace
// scope. The const reference would also bind to the temporary that table() returns, and the stored
// pointer would then dangle. A table has to be declared before it can be named here, so inner
// tables stand above outer ones, and following the pointers downwards always ends.
constexpr _INPUT_KEY object(const char* name, const _INPUT_KEY_TABLE& keys) {
  return {name, INPUT_KEY_OBJECT, INPUT_KEY_READ, &keys};
}
// The value is a JSON array, and the table describes one element of it, not the array. An entry id
// given to that table is therefore a key of the element. Swapping object() and objects() compiles
// without a warning, since only the type value differs, so the choice has to be checked against
// the input format.
constexpr _INPUT_KEY objects(const char* name, const _INPUT_KEY_TABLE& keys) {
  return {name, INPUT_KEY_OBJECT_ARRAY, INPUT_KEY_READ, &keys};
}
// An object of a subsystem that is not built, with the keys it will take.
constexpr _INPUT_KEY unread_object(const char* name, const _INPUT_KEY_TABLE& keys) {
  return {name, INPUT_KEY_OBJECT, INPUT_KEY_UNREAD, &keys};
}
// An array of objects of a subsystem that is not built: named, its inside
// not checked.
constexpr _INPUT_KEY unread_objects(const char* name) {
  return {name, INPUT_KEY_OBJECT_ARRAY, INPUT_KEY_UNREAD, nullptr};
}
constexpr _INPUT_KEY unread_objects(const char* name, const _INPUT_KEY_TABLE& keys) {
  return {name, INPUT_KEY_OBJECT_ARRAY, INPUT_KEY_UNREAD, &keys};
}
// An object that a reader takes as a whole (the "metaData" it echoes) or
// hands to a subsystem that is not built, which refuses it: named, its inside
// not checked.
constexpr _INPUT_KEY whole_object(const char* name) {
  // An object row with a null table pointer: there is nothing to descend into, so code that walks
  // the tree has to test the pointer, not only the type, before it follows it.
  return {name, INPUT_KEY_OBJECT, INPUT_KEY_READ, nullptr};
}

// COUNT is deduced from the array, so a key added to an array is counted without a second edit:
// release_keys gives 1, execution_keys gives 4. The parameter is a reference to the array because
// a pointer would lose the length. The array itself is not copied, so it too must live as long as
// the program.
template <size_t COUNT>
constexpr _INPUT_KEY_TABLE table(const char* name, const _INPUT_KEY (&keys)[COUNT],
                                 const char* entry_id = nullptr) {
  // entry_id is the last parameter so that it can default to nullptr, but it goes second into the
  // struct. Where a table below passes one, it repeats the name of an integer key of that same
  // table, as COORD_ID does in coordinate_table. The compiler cannot compare the two strings, so a
  // renamed key must be changed in both places.
  return {name, entry_id, keys, static_cast<int32_t>(COUNT)};
}

// ---- blocks 0 to 9 ----

const _INPUT_KEY release_keys[] = {key("RLS_NO", T)};
const _INPUT_KEY execution_keys[] = {key("PRE_PROCESSING", I), key("MAKE_SYSTEM_MATRICES", I),
                                     key("SOLVE_EQUATION", I), key("POST_PROCESSING", I)};
// Each kind of analysis is a key of its own, not a value of one selector. The rows cannot exclude
// each other, so an input that sets both STATIC and TRANSIENT matches this table, and any rule on
// combinations has to be kept where the values are read.
const _INPUT_KEY analysis_keys[] = {key("STATIC", I), key("AC", I), key("TRANSIENT", I),
                                    key("STEADY_CURRENT", I), key("NON_LINEAR", I)};
const _INPUT_KEY gauge_keys[] = {key("POTENTIAL", I),   key("NODAL_FORCE_OPTION", I),
                                 key("PHI_OPTION", I),  key("FIXED_COORDINATE", I),
                                 key("TREE_GAUGE", I),  key("REGULARIZATION", I),
                                 key("RENUMBERING", I), key("SCALING", I),
                                 key("LINE_SEARCH", I), key("MATRIX_ASYMMETRICITY", I)};
const _INPUT_KEY high_order_keys[] = {key("EDGE_TYPE", I), key("ELIMINATE_HIGHER_ORDER_EDGES", I),
                                      key("BIRO_STYLE", I)};
// The table repeats the name of the key that leads to it, here EDGE_HIGH_ORDER in shape_keys. The
// row holds the spelling looked for in the input and the table carries its own copy, so the two
// must be changed together. The same holds for the tables below, except document_table, which no
// key leads to.
const _INPUT_KEY_TABLE high_order_table = table("EDGE_HIGH_ORDER", high_order_keys);
const _INPUT_KEY shape_keys[] = {
    key("NODE_ORDER", I),  key("EDGE_ORDER", I),      key("METRIC_MOD", I),
    key("QUAD_TRI", I),    key("CALC_IND", I),        key("THIN_ELEM", I),
    key("PARALLEL_NO", I), key("PARALLEL_OPTION", I), object("EDGE_HIGH_ORDER", high_order_table)};
// The number in front of a name does not tell its level. 5_2_Nonlinear_Convergence_Condition is
// nested inside block 5, as 16_1 and 16_2 are inside block 16, whereas 8_2, 10_1, 14_2 and 20_2
// are keys of the document itself. Moving a table to the other level changes which inputs are
// accepted.
const _INPUT_KEY nonlinear_convergence_keys[] = {
    key("NON_LINEAR_CONV", N), key("RELAXATION", N),       key("NO_ITERATIONS", I),
    key("INIT_OPTION", I),     key("ICCG_CONV_RATIO", N),  key("CHECK_B", N),
    key("DELTA_A", I),         key("NON_LINEAR_METHOD", I)};
const _INPUT_KEY_TABLE nonlinear_convergence_table =
    table("5_2_Nonlinear_Convergence_Condition", nonlinear_convergence_keys);
// ICCG_CONV stands here and ICCG_CONV_RATIO in the nested table. Each is known at its own level
// only, so a key written one level too high or too low does not match, even though its spelling is
// right.
const _INPUT_KEY convergence_keys[] = {
    key("ICCG_CONV", N),
    key("ACCEL_FACTOR", N),
    key("DIV_FACTOR", N),
    key("DIV_ITERATIONS", I),
    key("SOLVER", I),
    key("MAX_ITERATIONS", I),
    key("THETA", E),
    key("THETA_NETWORK", E),
    key("THETA_MOTION", E),
    object("5_2_Nonlinear_Convergence_Condition", nonlinear_convergence_table)};
const _INPUT_KEY gauss_keys[] = {key("POINTS_IN_1D", I), key("POINT_IN_TRIANGLE", I),
                                 key("MAT_POINTS", I)};
// INITIAL_PHASE is an expression here but a plain number in frequency_keys and fft_keys. The type
// belongs to the row, not to the name, so a change in one table leaves the others as they are and
// has to be matched with the code that reads this block.
const _INPUT_KEY initial_keys[] = {key("INITIAL_STEP", I),   key("DATA_TYPE", I),
                                   key("INITIAL_PHASE", E),  key("MULTI", I),
                                   key("OUTPUT_STEP_NO", I), key("CYCLE_AC", E)};
// LAST_PHSE must stay letter for letter as it is, here and in fft_keys, because the string is what
// an input has to contain. With another spelling, inputs that use the present one would run into
// the unknown-key report.
const _INPUT_KEY frequency_keys[] = {
    key("FREQUENCY", E),     key("MAX_FREQUENCY", E), key("NO_CALCULATION_POINTS", I),
    key("INITIAL_PHASE", N), key("LAST_PHSE", N),     key("PHASE_INTERVAL", N)};
// The periodic-correction settings with the phase options of the polyphase
// and dq variants (read, then refused by the solve).
const _INPUT_KEY correction_keys[] = {key("N_CORRECT", E),
                                      key("N_BACK", E),
                                      key("TP_EEC_OPTION", E),
                                      key("MAX_NO_CORRECTION", E),
                                      key("TP_STEP", E),
                                      key("TP_STEP_OPTION", E),
                                      key("SOURCE_CORRECTION", I),
                                      key("FUNDAMENTAL_FREQUENCY", E),
                                      key("NO_POLES_IN_MESH", I),
                                      key("MAT_IDS_IN_PHASE", A)};
// Most keys of TP_EEC are expressions, even those that look like counts or options: N_CORRECT and
// TP_STEP_OPTION are expressions, while NO_ITERATIONS and INIT_OPTION in block 5 are integers. Go
// by the row, not by the look of the name, when reading or adding one.
const _INPUT_KEY_TABLE correction_table = table("TP_EEC", correction_keys);
// NO_STEPS and DELTA_TIME are arrays, INITIAL_TIME and CYCLE single expressions. A run with one
// step length still has to put that length into a list to have the declared type.
const _INPUT_KEY step_keys[] = {key("INITIAL_TIME", E), key("NO_STEPS", A), key("DELTA_TIME", A),
                                key("CYCLE", E), object("TP_EEC", correction_table)};
const _INPUT_KEY output_step_keys[] = {key("OUTPUT_STEP_SET", A), key("TIME_DIFF", I),
                                       key("RESTART_FILE_OPTION", I), key("ALL_STEP_OUTPUT", I)};

// ---- blocks 10 and 11 ----

const _INPUT_KEY input_file_keys[] = {
    key("INPUT_MESH_FILE", C), key("MESHLESS", I),         key("UNIT", I),
    key("NO_MESH", I),         key("NO_MESH_SYMMETRY", I), key("POST_DATA_FILE", C)};
const _INPUT_KEY output_mats_keys[] = {key("TYPE", I), key("OUTPUT_MAT_IDS", A)};
const _INPUT_KEY_TABLE output_mats_table = table("OUTPUT_MATS", output_mats_keys);
const _INPUT_KEY fft_keys[] = {key("FFT_TYPE", I),       key("FREQUENCY", N),
                               key("INITIAL_PHASE", N),  key("LAST_PHSE", N),
                               key("PHASE_INTERVAL", N), key("ORDERS", A)};
const _INPUT_KEY_TABLE fft_table = table("POST_FFT", fft_keys);
// POST_DATA_FILE is a key of this block and of 10_1_Input_Files, both times of type
// INPUT_KEY_CODE. Lookups go through separate tables, so the two rows are independent, and a
// change to one does not carry over to the other.
const _INPUT_KEY output_file_keys[] = {key("POST_DATA_FILE", C),
                                       key("ELEM_OUT", I),
                                       key("NODE_OUT", I),
                                       key("AVERAGE", I),
                                       key("WIDE", I),
                                       key("SUF_OPTION", I),
                                       key("POST_COORDINATE", I),
                                       key("COIL_OPTION", I),
                                       object("OUTPUT_MATS", output_mats_table),
                                       object("POST_FFT", fft_table)};
// IRON_LOSS, FORCE_NODAL and COIL_FORCE are integers here and objects in print_keys. The same
// names in blocks 10_3 and 11 therefore take values of different shape, and rows must not be
// copied from one array to the other.
const _INPUT_KEY post_file_keys[] = {
    key("MESH", I),          key("CURRENT", I),   key("MAGNETIC", I), key("FORCE_J_B", I),
    key("FORCE_NODAL", I),   key("DISP", I),      key("ELEM", I),     key("HEAT", I),
    key("MAGNETIZATION", I), key("IRON_LOSS", I), key("E", I),        key("COIL_FORCE", I)};
const _INPUT_KEY mag_flux_keys[] = {key("LOOP_NODES", A), key("LOOP_EDGES", A), key("SURFACES", A)};
const _INPUT_KEY_TABLE mag_flux_table = table("MAG_FLUX", mag_flux_keys);
const _INPUT_KEY cur_flux_keys[] = {key("WRITE_OPTION", I), key("SURFACES", A)};
const _INPUT_KEY_TABLE cur_flux_table = table("CUR_FLUX", cur_flux_keys);
// One array serves two tables, B_INTEG and COIL_FORCE, which differ only in their names. A key
// added for one is accepted in the other as well. If the two are ever to take different keys,
// COIL_FORCE needs an array of its own.
const _INPUT_KEY b_integ_keys[] = {key("B_INTEG_WIDE", I),
                                   key("X_SYMMETRY", I),
                                   key("Y_SYMMETRY", I),
                                   key("Z_SYMMETRY", I),
                                   key("ROTATIONAL_SYMMETRY", I),
                                   key("INTEG_OPTION", I),
                                   key("INPUT_MESH", I),
                                   key("POINTS", A),
                                   key("MAT_IDS", A),
                                   key("COIL_SERIES", A)};
const _INPUT_KEY_TABLE b_integ_table = table("B_INTEG", b_integ_keys);
const _INPUT_KEY_TABLE coil_force_table = table("COIL_FORCE", b_integ_keys);
const _INPUT_KEY force_nodal_keys[] = {key("TYPE", I), key("FORCE_REGIONS", A),
                                       key("SURFACE_FORCE", A)};
const _INPUT_KEY_TABLE force_nodal_table = table("FORCE_NODAL", force_nodal_keys);
// Two unrelated objects are called IRON_LOSS. This one belongs to the print block; the one inside
// MagneticProperty uses material_loss_keys, and the two arrays have no key in common. The C++
// names of the tables are what keeps them apart here.
const _INPUT_KEY print_iron_loss_keys[] = {key("TYPE", I),      key("CALC_B_MAX", I),
                                           key("FREQUENCY", N), key("ALPHA", N),
                                           key("BETA", N),      key("GAMMA", N)};
const _INPUT_KEY_TABLE print_iron_loss_table = table("IRON_LOSS", print_iron_loss_keys);
// The first eight rows are plain integers, the last six lead to tables of their own. SURFACES
// occurs in both MAG_FLUX and CUR_FLUX and is looked up in whichever object it stands in.
const _INPUT_KEY print_keys[] = {key("MESH", I),
                                 key("A", I),
                                 key("V", I),
                                 key("HEAT", I),
                                 key("FORCE_J_B", I),
                                 key("MAGNETIC_ENERGY", I),
                                 key("GAP_B", I),
                                 key("Q_AVERAGE", I),
                                 object("MAG_FLUX", mag_flux_table),
                                 object("CUR_FLUX", cur_flux_table),
                                 object("B_INTEG", b_integ_table),
                                 object("COIL_FORCE", coil_force_table),
                                 object("FORCE_NODAL", force_nodal_table),
                                 object("IRON_LOSS", print_iron_loss_table)};

// ---- blocks 12 to 15 ----

const _INPUT_KEY coordinate_keys[] = {key("COORD_ID", I), key("TYPE", I), key("XYZ0", A),
                                      key("EX_XYZ", A), key("EZ_XYZ", A)};
// COORD_ID is the entry id of this table alone. In the material, source and expansion tables it is
// an ordinary integer key, so several entries there may hold the same value, while here it is the
// key that tells the entries of the COORDINATE list apart.
const _INPUT_KEY_TABLE coordinate_table = table("COORDINATE", coordinate_keys, "COORD_ID");
// COORDINATE is an array of objects in this block, but material_loss_keys has a key of the same
// name that is a single expression.
const _INPUT_KEY geometry_keys[] = {key("GEOMETRY", I),  key("DELTA_Z_THETA", E),
                                    key("NO_LAYERS", I), key("ADD_SYMMETRY", I),
                                    key("PITCH", N),     objects("COORDINATE", coordinate_table)};
const _INPUT_KEY infinite_keys[] = {key("NO_BE_TERMS", I), key("BE_CENTER", A), key("NORMAL", I)};
const _INPUT_KEY_TABLE infinite_table = table("INFINITE_BOUNDARY_CONDITION", infinite_keys);
// The names cross: the Dirichlet plane takes NEUMANN_SMAT_IDS, and the Neumann plane below takes
// DIRICHLET_SMAT_IDS. Apart from that the two arrays are alike, so they look ready to be merged,
// but one shared array would accept the wrong list in each plane.
const _INPUT_KEY dirichlet_keys[] = {key("CXYZ", A), key("NEUMANN_SMAT_IDS", A)};
const _INPUT_KEY_TABLE dirichlet_table = table("DIRICHLET_PLANE", dirichlet_keys);
const _INPUT_KEY neumann_keys[] = {key("CXYZ", A), key("DIRICHLET_SMAT_IDS", A)};
const _INPUT_KEY_TABLE neumann_table = table("NEUMANN_PLANE", neumann_keys);
// The three condition objects stand beside FAR_BOUNDARY_CONDITION with no link to its value. An
// input may name an object that does not fit the chosen option and still match this table, which
// knows keys and types but no dependence between them.
const _INPUT_KEY boundary_keys[] = {key("FAR_BOUNDARY_CONDITION", I),
                                    key("PHI_BOUNDARY_CONDITION", I),
                                    key("DISTANCE_JUDGE", E),
                                    object("INFINITE_BOUNDARY_CONDITION", infinite_table),
                                    object("DIRICHLET_PLANE", dirichlet_table),
                                    object("NEUMANN_PLANE", neumann_table),
                                    key("A0_LINES", A),
                                    key("PAIR_SURFACES_CONDITION", A)};
// There are two objects called LINE_INPUT. This one, for SLIDE_CONDITION, has no DIVISION; the one
// for SURFACE_CONDITION has it as an array. Pointing a row at the other table would compile and
// silently change which keys are known.
const _INPUT_KEY line_input_keys[] = {key("MESH_NO", I), key("START_END_XYZ", A)};
const _INPUT_KEY_TABLE line_input_table = table("LINE_INPUT", line_input_keys);
const _INPUT_KEY slide_keys[] = {key("SLIDE_NDIV", I), key("MOVING_DIRECTION_MAT_ID", I),
                                 key("SLIDE_MAT_ID", I), key("FITNESS", E),
                                 object("LINE_INPUT", line_input_table)};
const _INPUT_KEY_TABLE slide_table = table("SLIDE_CONDITION", slide_keys);
// SLIDE_CONDITION is an array, so one periodic condition can hold several slide entries, whereas
// SURFACE_CONDITION of a nonconformal face is a single object. SEPERATE_ANGLE is the spelling an
// input must use, both here and in nonconformal_keys.
const _INPUT_KEY periodic_condition_keys[] = {
    key("CYCLIC", I),  key("SYMMETRY", I),
    key("MESH_NO", I), key("DXYZ", A),
    key("ANGLE", E),   key("SEPERATE_ANGLE", E),
    key("PXYZ", A),    key("PITCH", N),
    key("DEFORM", I),  objects("SLIDE_CONDITION", slide_table)};
const _INPUT_KEY_TABLE periodic_condition_table =
    table("PERIODIC_CONDITION", periodic_condition_keys);
// A nonconformal face holds the transform keys of a periodic condition and
// its surface.
const _INPUT_KEY nonconformal_line_keys[] = {key("MESH_NO", I), key("START_END_XYZ", A),
                                             key("DIVISION", A)};
const _INPUT_KEY_TABLE nonconformal_line_table = table("LINE_INPUT", nonconformal_line_keys);
// DIVISION occurs twice on neighbouring levels with different types: an integer on the surface, an
// array in its LINE_INPUT. Which type applies depends on the object the key stands in.
const _INPUT_KEY nonconformal_surface_keys[] = {
    key("DIVISION", I), key("SMAT_ID", I), key("MOVING_DIRECTION_MAT_ID", I),
    key("FITNESS", E), object("LINE_INPUT", nonconformal_line_table)};
const _INPUT_KEY_TABLE nonconformal_surface_table =
    table("SURFACE_CONDITION", nonconformal_surface_keys);
// Seven keys are the same as in periodic_condition_keys: SYMMETRY, DXYZ, ANGLE, SEPERATE_ANGLE,
// PXYZ, PITCH and DEFORM. They are written out again, not shared, so a new transform key has to be
// added to both arrays. CYCLIC and MESH_NO are not taken on this level; MESH_NO appears only
// inside LINE_INPUT.
const _INPUT_KEY nonconformal_keys[] = {
    key("TYPE", I),  key("SYMMETRY", I), key("DXYZ", A),  key("ANGLE", E),
    key("SEPERATE_ANGLE", E), key("PXYZ", A), key("PITCH", N), key("DEFORM", I),
    object("SURFACE_CONDITION", nonconformal_surface_table)};
const _INPUT_KEY_TABLE nonconformal_table = table("NONCONFORMAL_CONDITION", nonconformal_keys);
const _INPUT_KEY periodic_keys[] = {objects("PERIODIC_CONDITION", periodic_condition_table),
                                    objects("NONCONFORMAL_CONDITION", nonconformal_table)};
// After five general keys come ten for each axis: four coordinates, three integer divisions and
// three division arrays. Four coordinates bound 4 - 1 = 3 intervals (lower air, material, upper
// air), which is why there are three of each division key. That makes 5 + 3 * 10 = 35 rows; a key
// added for one axis normally needs its counterparts for the other two.
const _INPUT_KEY block_mesh_keys[] = {key("ELEMENT_TYPE", I),
                                      key("DIVISION_TYPE", I),
                                      key("RATIO_TYPE", I),
                                      key("HYBRID", I),
                                      key("DIVISION_POW_RATIO", N),
                                      key("X_AIR_LOWER", N),
                                      key("X_MAT_LOWER", N),
                                      key("X_MAT_UPPER", N),
                                      key("X_AIR_UPPER", N),
                                      key("XDIV_AIR_LOWER", I),
                                      key("XDIV_MAT", I),
                                      key("XDIV_AIR_UPPER", I),
                                      key("XDIV_AIR_LOWER_DIVISION", A),
                                      key("XDIV_MAT_DIVISION", A),
                                      key("XDIV_AIR_UPPER_DIVISION", A),
                                      key("Y_AIR_LOWER", N),
                                      key("Y_MAT_LOWER", N),
                                      key("Y_MAT_UPPER", N),
                                      key("Y_AIR_UPPER", N),
                                      key("YDIV_AIR_LOWER", I),
                                      key("YDIV_MAT", I),
                                      key("YDIV_AIR_UPPER", I),
                                      key("YDIV_AIR_LOWER_DIVISION", A),
                                      key("YDIV_MAT_DIVISION", A),
                                      key("YDIV_AIR_UPPER_DIVISION", A),
                                      key("Z_AIR_LOWER", N),
                                      key("Z_MAT_LOWER", N),
                                      key("Z_MAT_UPPER", N),
                                      key("Z_AIR_UPPER", N),
                                      key("ZDIV_AIR_LOWER", I),
                                      key("ZDIV_MAT", I),
                                      key("ZDIV_AIR_UPPER", I),
                                      key("ZDIV_AIR_LOWER_DIVISION", A),
                                      key("ZDIV_MAT_DIVISION", A),
                                      key("ZDIV_AIR_UPPER_DIVISION", A)};

// ---- block 16: materials ----

const _INPUT_KEY tensor_keys[] = {key("COORD_ID", I), key("FACTOR_XYZ", A)};
const _INPUT_KEY_TABLE mu_tensor_table = table("MU_XYZ", tensor_keys);
const _INPUT_KEY_TABLE sigma_tensor_table = table("SIGMA_XYZ", tensor_keys);
const _INPUT_KEY_TABLE eps_tensor_table = table("EPS_XYZ", tensor_keys);
// Both forms are listed, the pair MU_Re and MU_Im as expressions and the _XYZ pair as arrays. The
// table does not choose between them, so an entry with both forms matches. The mixed case belongs
// to the names and is repeated in the EPS keys.
const _INPUT_KEY mu_complex_keys[] = {key("COORD_ID", I), key("MU_Re", E), key("MU_Im", E),
                                      key("MU_Re_XYZ", A), key("MU_Im_XYZ", A)};
const _INPUT_KEY_TABLE mu_complex_table = table("MU_COMPLEX", mu_complex_keys);
const _INPUT_KEY eps_complex_keys[] = {key("COORD_ID", I), key("EPS_Re", E), key("EPS_Im", E),
                                       key("EPS_Re_XYZ", A), key("EPS_Im_XYZ", A)};
const _INPUT_KEY_TABLE eps_complex_table = table("EPS_COMPLEX", eps_complex_keys);
const _INPUT_KEY packing_keys[] = {key("PACKING_FACTOR", E), key("COORD_ID", I),
                                   key("PACKING_DIRECTION", A)};
const _INPUT_KEY_TABLE packing_table = table("PACKING", packing_keys);
const _INPUT_KEY material_loss_keys[] = {
    key("KE", E),         key("KH", E),        key("KE_XY", A),  key("KH_XY", A),
    key("COORDINATE", E), key("THICKNESS", E), key("1D_TYPE", E)};
const _INPUT_KEY_TABLE material_loss_table = table("IRON_LOSS", material_loss_keys);
// MU_XYZ is an array here, directly inside BH_CURVE_XYZ, but in magnetic_keys the same name is an
// object with COORD_ID and FACTOR_XYZ.
const _INPUT_KEY curve_xyz_keys[] = {key("COORD_ID", I), key("BH_XYZ_ID", A), key("MU_XYZ", A)};
const _INPUT_KEY_TABLE curve_xyz_table = table("BH_CURVE_XYZ", curve_xyz_keys);
// BH_XY is an integer, while BH_Z and MU_Z beside it are expressions. MU_Z has yet another type, a
// plain number, in hysteresis_keys.
const _INPUT_KEY anisotropy_2d_keys[] = {key("COORD_ID", I), key("BH_XY", I), key("BH_Z", E),
                                         key("MU_Z", E)};
const _INPUT_KEY_TABLE anisotropy_2d_table = table("ANISOTROPY2D", anisotropy_2d_keys);
const _INPUT_KEY jiles_atherton_keys[] = {key("MS", A), key("K", A), key("C", A), key("A", A),
                                          key("ALPHA", A)};
const _INPUT_KEY_TABLE jiles_atherton_table = table("J_A_Model", jiles_atherton_keys);
const _INPUT_KEY play_model_keys[] = {key("PLAY_ID", I), key("DB_FACTOR", N),
                                      key("B_MIN_LOSS_CORRECTION", N)};
const _INPUT_KEY_TABLE play_model_table = table("Play_Model", play_model_keys);
// This is one of the deepest branches. A key such as MS is reached through 16_Material_Properties,
// an element of 16_1_3D_Element_Properties, MagneticProperty, HYSTERESIS and J_A_Model, so six
// tables are involved, counting the document's. Code that walks the tree should recurse and not
// assume a fixed small depth.
const _INPUT_KEY hysteresis_keys[] = {key("COORD_ID", I), key("MU_Z", N), key("DB_CAL", N),
                                      object("J_A_Model", jiles_atherton_table),
                                      object("Play_Model", play_model_table)};
const _INPUT_KEY_TABLE hysteresis_table = table("HYSTERESIS", hysteresis_keys);
// MU, BH_CURVE_ID, MU_XYZ, MU_COMPLEX and the others are neighbours of equal rank. Rows carry no
// mark for required or exclusive keys, so an entry with both MU and BH_CURVE_ID, or with neither,
// matches the table; which one counts is settled by the code that reads the values.
const _INPUT_KEY magnetic_keys[] = {key("MU", E),
                                    key("BH_CURVE_ID", I),
                                    object("MU_XYZ", mu_tensor_table),
                                    object("MU_COMPLEX", mu_complex_table),
                                    object("PACKING", packing_table),
                                    object("IRON_LOSS", material_loss_table),
                                    object("BH_CURVE_XYZ", curve_xyz_table),
                                    key("TEMP_DEPEND_BH_CURVE_ID", I),
                                    object("ANISOTROPY2D", anisotropy_2d_table),
                                    object("HYSTERESIS", hysteresis_table)};
const _INPUT_KEY_TABLE magnetic_table = table("MagneticProperty", magnetic_keys);
// sigma_tensor_table is shared with thin_conductor_keys, so a change to the SIGMA_XYZ object
// reaches volume and surface materials alike.
const _INPUT_KEY conductivity_keys[] = {key("SIGMA", E), object("SIGMA_XYZ", sigma_tensor_table),
                                        key("TEMP_DEPEND_SIGMA_ID", I)};
const _INPUT_KEY_TABLE conductivity_table = table("conductivity", conductivity_keys);
// Among the material tables only permittivity lists description. The same remark placed in
// conductivity or in MagneticProperty would be an unknown key, unless a note() row is added there
// too.
const _INPUT_KEY permittivity_keys[] = {key("EPS", E), object("EPS_XYZ", eps_tensor_table),
                                        object("EPS_COMPLEX", eps_complex_table),
                                        note("description")};
const _INPUT_KEY_TABLE permittivity_table = table("permittivity", permittivity_keys);
const _INPUT_KEY electric_keys[] = {object("conductivity", conductivity_table),
                                    object("permittivity", permittivity_table)};
const _INPUT_KEY_TABLE electric_table = table("ElectricProperty", electric_keys);
const _INPUT_KEY_TABLE thermal_tensor_table = table("THERMAL_CONDUCTIVITY_XYZ", tensor_keys);
const _INPUT_KEY thermal_keys[] = {key("THERMAL_CONDUCTIVITY", N),
                                   object("THERMAL_CONDUCTIVITY_XYZ", thermal_tensor_table)};
const _INPUT_KEY_TABLE thermal_table = table("thermal_properties", thermal_keys);
// MAT_ID appears both as a row and as the entry id of the table below. The row makes it a known
// key with a type; the entry id only names it. Dropping the row would leave an id that the table
// itself does not list.
const _INPUT_KEY volume_material_keys[] = {key("MAT_ID", I),
                                           key("POTENTIAL", I),
                                           object("MagneticProperty", magnetic_table),
                                           object("ElectricProperty", electric_table),
                                           key("is_THIN_ELEMENT", I),
                                           key("is_RIGID", I),
                                           key("is_DEFORM", I),
                                           key("add_FORCE_for_DYNAMIC_MOTION", I),
                                           key("is_DESIGN_DOMAIN", I),
                                           object("thermal_properties", thermal_table)};
const _INPUT_KEY_TABLE volume_material_table =
    table("16_1_3D_Element_Properties", volume_material_keys, "MAT_ID");
// The nested parameters are plain numbers apart from the curve id, while SIGMA and MU one level up
// in SURFACE_IMPEDANCE are expressions. The quoted K is a key name, as it is in
// jiles_atherton_keys, where its type is array.
const _INPUT_KEY nonlinear_impedance_keys[] = {key("BH_CURVE_ID", I), key("AGARWAL", N),
                                               key("K", N), key("HK", N)};
const _INPUT_KEY_TABLE nonlinear_impedance_table =
    table("Nonlinear_Parameters", nonlinear_impedance_keys);
const _INPUT_KEY impedance_keys[] = {key("SIGMA", E), key("MU", E), key("IMP_TYPE", I),
                                     object("Nonlinear_Parameters", nonlinear_impedance_table)};
const _INPUT_KEY_TABLE impedance_table = table("SURFACE_IMPEDANCE", impedance_keys);
const _INPUT_KEY gap_keys[] = {key("MU", E), key("THICKNESS", E)};
const _INPUT_KEY_TABLE gap_table = table("GAP_ELEMENT", gap_keys);
// Beside THICKNESS these are the same three keys as in conductivity_keys: SIGMA, SIGMA_XYZ and
// TEMP_DEPEND_SIGMA_ID. The rows are separate, so a further way to give a conductivity must be
// added in both arrays.
const _INPUT_KEY thin_conductor_keys[] = {key("THICKNESS", E), key("SIGMA", E),
                                          object("SIGMA_XYZ", sigma_tensor_table),
                                          key("TEMP_DEPEND_SIGMA_ID", I)};
const _INPUT_KEY_TABLE thin_conductor_table = table("THIN_CONDUCTOR", thin_conductor_keys);
const _INPUT_KEY shell_coil_keys[] = {key("SIGMA", E), key("THICKNESS", E)};
const _INPUT_KEY_TABLE shell_coil_table = table("SHELL_COIL", shell_coil_keys);
// One surface entry may name several of the four objects as far as this table goes. THICKNESS is
// repeated in three of them and absent from SURFACE_IMPEDANCE, so it is unknown there and also
// directly on the entry.
const _INPUT_KEY surface_material_keys[] = {
    key("SMAT_ID", I), object("SURFACE_IMPEDANCE", impedance_table),
    object("GAP_ELEMENT", gap_table), object("THIN_CONDUCTOR", thin_conductor_table),
    object("SHELL_COIL", shell_coil_table)};
const _INPUT_KEY_TABLE surface_material_table =
    table("16_2_2D_Element_Properties", surface_material_keys, "SMAT_ID");
// The block is a single object that holds two arrays. Their entries are told apart by different
// keys, MAT_ID for volumes and SMAT_ID for surfaces, so an entry with number 1 may stand in each
// list without the two being the same thing.
const _INPUT_KEY material_keys[] = {key("EXTEND_TOTAL_for_COIL", I), key("THIN_CRITERION", N),
                                    objects("16_1_3D_Element_Properties", volume_material_table),
                                    objects("16_2_2D_Element_Properties", surface_material_table)};

// ---- block 17: field sources, by kind ----

// One element of a COIL list: "type" names its kind, which takes some of
// these keys.
const _INPUT_KEY coil_integration_keys[] = {key("NDIV", I), key("INT_XYZ", A)};
const _INPUT_KEY_TABLE coil_integration_table = table("INTEG", coil_integration_keys);
// With 42 rows this is the largest array, one flat list for all coil kinds. A key that belongs to
// another kind still matches here. Some names differ by little: INTEG is an object and INTEGRAL an
// integer, and XYZ, XYZ0, A_XYZ, D_XYZ and MXYZ are five separate arrays.
const _INPUT_KEY coil_element_keys[] = {
    key("type", T),           key("CURRENT", E),
    key("COORD_ID", I),       key("B_XYZ", A),
    key("A_FORM", N),         key("DBZDX", N),
    key("A_XYZ", A),          key("MESH_ID", I),
    key("XYZ0", A),           key("D_XYZ", A),
    key("RADIUS", E),         key("CENTER_Z", E),
    key("RADIAL_W", E),       key("AXIAL_W", E),
    key("S_XYZ", A),          key("E_XYZ", A),
    key("W1_XYZ", A),         key("W2_XYZ", A),
    key("XYZ", A),            key("ALPHA", E),
    key("BETA", E),           key("PHI1", E),
    key("PHI2", E),           key("INTEGRAL", I),
    key("A", E),              key("B", E),
    key("R", E),              key("W", E),
    key("H", E),              key("SYMMETRY", A),
    key("S1_XYZ", A),         key("S2_XYZ", A),
    key("S3_XYZ", A),         key("S4_XYZ", A),
    key("E1_XYZ", A),         key("E2_XYZ", A),
    key("E3_XYZ", A),         key("E4_XYZ", A),
    key("READ_OPTION", I),    key("MAT_ID", I),
    key("MXYZ", A),           object("INTEG", coil_integration_table)};
const _INPUT_KEY_TABLE coil_element_table = table("data", coil_element_keys);
// CURRENT is not a key of COIL itself but of each element in data, so the elements of one coil can
// carry different currents. TIME_ID and MOTION_ID stand on the coil, once for all its elements.
const _INPUT_KEY coil_keys[] = {key("SERIES_ID", I),      key("TIME_ID", I),
                                key("MOTION_ID", I),      key("IN_ROTOR", I),
                                key("POTENTIAL", I),      key("TO_MESHED_COIL", I),
                                objects("data", coil_element_table)};
const _INPUT_KEY_TABLE coil_table = table("COIL", coil_keys);
const _INPUT_KEY elmcur_part_keys[] = {key("MAT_ID", I),      key("CURRENT", E),
                                       key("SIGMA", E),       key("IN_SURFACE", I),
                                       key("OUT_SURFACE", I), key("CAL_Je", I)};
const _INPUT_KEY_TABLE elmcur_part_table = table("data", elmcur_part_keys, "MAT_ID");
// ELMCUR takes no TIME_ID, and neither do SDEFCOIL, PHICOIL, DCCURR or SUFCUR2, while COIL, MAGNET
// and SUFCUR do. Copying that key from one source kind to another can turn it into an unknown key.
const _INPUT_KEY elmcur_keys[] = {key("SERIES_ID", I), key("OPTION", I), key("IN_ROTOR", I),
                                  objects("data", elmcur_part_table)};
const _INPUT_KEY_TABLE elmcur_table = table("ELMCUR", elmcur_keys);
const _INPUT_KEY sdefcoil_part_keys[] = {key("MAT_ID", I), key("CURRENT", E), key("SIGMA", E),
                                         key("SMAT_IDS", A), key("CAL_Je", I)};
const _INPUT_KEY_TABLE sdefcoil_part_table = table("data", sdefcoil_part_keys, "MAT_ID");
const _INPUT_KEY sdefcoil_keys[] = {key("SERIES_ID", I), key("IN_ROTOR", I),
                                    objects("data", sdefcoil_part_table)};
const _INPUT_KEY_TABLE sdefcoil_table = table("SDEFCOIL", sdefcoil_keys);
const _INPUT_KEY phicoil_part_keys[] = {key("MAT_IDS", A), key("SMAT_ID", I), key("CURRENT", E),
                                        key("SIGMA", E), key("CAL_Je", I)};
// The parts of a PHICOIL have no entry id, because they hold a list MAT_IDS and not a single
// MAT_ID as the parts of ELMCUR, SDEFCOIL and MAGNET do. The parts of SUFCUR2 are the same case.
const _INPUT_KEY_TABLE phicoil_part_table = table("data", phicoil_part_keys);
const _INPUT_KEY phicoil_keys[] = {key("SERIES_ID", I), key("IN_ROTOR", I),
                                   objects("data", phicoil_part_table)};
const _INPUT_KEY_TABLE phicoil_table = table("PHICOIL", phicoil_keys);
// DCCURR has no data list: its materials stand directly on the object. SIGMA is therefore an array
// next to MAT_IDS, whereas in a PHICOIL part, which also has MAT_IDS, SIGMA is one expression.
const _INPUT_KEY dccurr_keys[] = {key("SERIES_ID", I), key("IN_ROTOR", I), key("MAT_IDS", A),
                                  key("SIGMA", A),     key("SMAT_ID", I),  key("CURRENT", E),
                                  key("CAL_Je", I)};
const _INPUT_KEY_TABLE dccurr_table = table("DCCURR", dccurr_keys);
// INPUT_TYPE decides which keys of the MAGNET object and of its parts a
// source takes (the reader refuses the others); per-element coercivities
// are not built.
const _INPUT_KEY magnet_part_keys[] = {
    key("MAT_ID", I),      key("COORD_ID", I),      key("MXYZ", A),
    key("ELEM_ID", I),     key("TYPE", I),          key("BH_MAGNET_CURVE_ID", I),
    key("MU", E),          key("INPUT_TYPE", I),    key("TEMP_DEPEND_BH_MAGNET_CURVE_ID", I),
    unread("ELEM_IDS", A), unread("COERCIVITY", A)};
const _INPUT_KEY_TABLE magnet_part_table = table("data", magnet_part_keys, "MAT_ID");
// INPUT_TYPE, MAT_ID and COORD_ID exist both on the MAGNET object and in its data parts, as
// separate rows in separate arrays; a change of type has to be made in each. ORDER and ORDERS are
// two different keys, both arrays, so dropping either as a duplicate would refuse valid input.
const _INPUT_KEY magnet_keys[] = {key("SERIES_ID", I),
                                  key("TIME_ID", I),
                                  key("INPUT_TYPE", I),
                                  key("NO_ELEMS", I),
                                  key("IN_ROTOR", I),
                                  key("MAT_ID", I),
                                  key("COORD_ID", I),
                                  key("READ_OPTION", I),
                                  key("INITIAL_MAGNETIZATION_FILE_NAME", T),
                                  key("NO_POLES", I),
                                  key("ORDER", A),
                                  key("ANGLE", E),
                                  key("ORDERS", A),
                                  key("AMPLITUDES", A),
                                  key("FUNCTION_MX", T),
                                  key("FUNCTION_MY", T),
                                  key("FUNCTION_MZ", T),
                                  objects("data", magnet_part_table)};
const _INPUT_KEY_TABLE magnet_table = table("MAGNET", magnet_keys);
// CAL_Je is what the card form's fourth value becomes; it changes nothing.
const _INPUT_KEY sufcur2_part_keys[] = {key("MAT_IDS", A), key("SMAT_ID", I), key("CURRENT", E),
                                        {"CAL_Je", I, INPUT_KEY_CONVERTED, nullptr}};
// CAL_Je is marked converted only in these parts. In ELMCUR, SDEFCOIL, PHICOIL and DCCURR the key
// is an ordinary read key, so the row must not be unified with theirs.
const _INPUT_KEY_TABLE sufcur2_part_table = table("data", sufcur2_part_keys);
const _INPUT_KEY sufcur2_keys[] = {key("SERIES_ID", I), key("IN_ROTOR", I),
                                   objects("data", sufcur2_part_table)};
const _INPUT_KEY_TABLE sufcur2_table = table("SUFCUR2", sufcur2_keys);
// SUFCUR names one surface and one current directly, while SUFCUR2 puts them into a data list. The
// two kinds are separate keys of a source entry, not two spellings of one.
const _INPUT_KEY sufcur_keys[] = {key("SERIES_ID", I), key("TIME_ID", I), key("SMAT_ID", I),
                                  key("CURRENT", E), key("IN_ROTOR", I)};
const _INPUT_KEY_TABLE sufcur_table = table("SUFCUR", sufcur_keys);
const _INPUT_KEY mpotsuf_keys[] = {key("SERIES_ID", I), key("SMAT_ID", I), key("TIME_ID", I)};
const _INPUT_KEY_TABLE mpotsuf_table = table("MPOTSUF", mpotsuf_keys);
const _INPUT_KEY epotsuf_keys[] = {key("SERIES_ID", I), key("SMAT_ID", I),
                                   key("POT_OR_CHARGE", I), key("TIME_ID", I),
                                   key("UNIT_TYPE", I)};
const _INPUT_KEY_TABLE epotsuf_table = table("EPOTSUF", epotsuf_keys);
// ELEM_IDS is a read key here and in heatvol_keys, but unread in the parts of a MAGNET. Whether a
// key is used is stated per row, so its state in one table says nothing about the others.
const _INPUT_KEY epotvol_keys[] = {key("SERIES_ID", I), key("TIME_ID", I),
                                   key("UNIT_TYPE", I), key("ELEM_IDS", A),
                                   key("CHARGES", A)};
const _INPUT_KEY_TABLE epotvol_table = table("EPOTVOL", epotvol_keys);
const _INPUT_KEY potnode_keys[] = {key("SERIES_ID", I), key("SMAT_ID", I),
                                   key("TIME_ID", I), key("NODE_IDS", A),
                                   key("POTENTIALS", A)};
const _INPUT_KEY_TABLE potnode_table = table("POTNODE", potnode_keys);
const _INPUT_KEY tempsuf_keys[] = {key("SERIES_ID", I),      key("SMAT_ID", I),
                                   key("TYPE", I),           key("TIME_ID", I),
                                   key("TRANSFER_COEFF", N), key("OUT_TEMPERATURE", N)};
const _INPUT_KEY_TABLE tempsuf_table = table("TEMPSUF", tempsuf_keys);
const _INPUT_KEY heatvol_keys[] = {key("SERIES_ID", I), key("TIME_ID", I), key("TYPE", I),
                                   key("ELEM_IDS", A), key("HEATS", A)};
const _INPUT_KEY_TABLE heatvol_table = table("HEATVOL", heatvol_keys);
// The brackets and digits in TE(0)_T(1) and TE(0)_T(1)_TEM(2) are part of the key names. The first
// is a prefix of the second, so names have to be compared whole; a comparison of beginnings would
// confuse the two. A, B, M and N in quotes are key names, not the type shorthands.
const _INPUT_KEY wgmode_keys[] = {key("SERIES_ID", I), key("SMAT_ID", I),  key("COORD_ID", I),
                                  key("TYPE", I),      key("MATCHING", I), key("TE(0)_T(1)", I),
                                  key("TE(0)_T(1)_TEM(2)", I), key("A", N), key("B", N),
                                  key("M", I),         key("N", I)};
const _INPUT_KEY_TABLE wgmode_table = table("WGMODE", wgmode_keys);
// The three matrix objects differ only in their first key: IN_IND, IN_RES and IN_CON. Each has its
// own array for that reason, so IN_RES inside INDUCTANCE_MATRIX does not match. A change to MATRIX
// or format has to be made three times.
const _INPUT_KEY inductance_keys[] = {key("IN_IND", I), key("MATRIX", A), note("format")};
const _INPUT_KEY_TABLE inductance_table = table("INDUCTANCE_MATRIX", inductance_keys);
const _INPUT_KEY resistance_keys[] = {key("IN_RES", I), key("MATRIX", A), note("format")};
const _INPUT_KEY_TABLE resistance_table = table("RESISTANCE_MATRIX", resistance_keys);
const _INPUT_KEY connection_keys[] = {key("IN_CON", I), key("MATRIX", A), note("format")};
const _INPUT_KEY_TABLE connection_table = table("CONNECTION_MATRIX", connection_keys);
const _INPUT_KEY supply_keys[] = {key("PS_ID", I), key("TYPE", I), key("TIME_ID", I),
                                  key("INITIAL_CURRENT", E)};
const _INPUT_KEY_TABLE supply_table = table("POWER_SUPPLIES", supply_keys, "PS_ID");
// The circuit has no TIME_ID of its own; each entry of POWER_SUPPLIES brings one, next to its
// PS_ID. It also refers to sources in the plural, with the array SERIES_IDS, where the source
// objects themselves have a single SERIES_ID.
const _INPUT_KEY circuit_keys[] = {key("SERIES_IDS", A),
                                   key("REGION_FACTOR", E),
                                   key("REGION_PARALLEL", E),
                                   object("CONNECTION_MATRIX", connection_table),
                                   object("INDUCTANCE_MATRIX", inductance_table),
                                   object("RESISTANCE_MATRIX", resistance_table),
                                   objects("POWER_SUPPLIES", supply_table)};
const _INPUT_KEY_TABLE circuit_table = table("CIRCUIT", circuit_keys);
// One entry of a network: "type" names the kind, which takes some of these
// keys (the reader refuses the others); a TABLE entry holds tables.
const _INPUT_KEY set_voltage_keys[] = {key("INITIAL_VOLTAGE", E)};
const _INPUT_KEY_TABLE set_voltage_table = table("SETV", set_voltage_keys);
const _INPUT_KEY set_current_keys[] = {key("INITIAL_CURRENT", E)};
const _INPUT_KEY_TABLE set_current_table = table("SETI", set_current_keys);
const _INPUT_KEY network_table_keys[] = {key("TABLE_ID", I), key("CURRENT", A),
                                         key("VOLTAGE", A)};
const _INPUT_KEY_TABLE network_table_table = table("data", network_table_keys, "TABLE_ID");
// The key data occurs on two levels: NETWORK holds a data list of these elements, and an element
// may hold a data list of tables. TABLE_ID likewise is an ordinary key of an element and the entry
// id of an inner table, so a walk must carry the current table along to know which row applies.
const _INPUT_KEY network_element_keys[] = {key("type", T),
                                           key("ID", I),
                                           key("START", I),
                                           key("END", I),
                                           key("RESISTANCE", E),
                                           key("TIME_ID", I),
                                           key("INDUCTANCE", E),
                                           key("CAPACITANCE", E),
                                           key("SERIES_ID", I),
                                           key("INTERNAL_RESISTANCE", E),
                                           key("WRITE_OPTION", I),
                                           key("R1", E),
                                           key("R2", E),
                                           key("V0", E),
                                           key("I0", E),
                                           key("MATH_EQ", T),
                                           key("TABLE_ID", I),
                                           key("L1_ID", I),
                                           key("L2_ID", I),
                                           key("MUTUAL_INDUCTANCE", E),
                                           key("ON_RES", E),
                                           key("OFF_RES", E),
                                           key("CYCLE", E),
                                           key("PHASE_OP", I),
                                           key("ON_TIME", A),
                                           key("OFF_TIME", A),
                                           object("SETV", set_voltage_table),
                                           object("SETI", set_current_table),
                                           objects("data", network_table_table)};
const _INPUT_KEY_TABLE network_element_table = table("data", network_element_keys, "ID");
// REGION_FACTOR and REGION_PARALLEL are plain numbers in a NETWORK but expressions in a CIRCUIT,
// so the two pairs of rows cannot be shared.
const _INPUT_KEY network_keys[] = {key("REGION_FACTOR", N), key("REGION_PARALLEL", N),
                                   objects("data", network_element_table)};
const _INPUT_KEY_TABLE network_table = table("NETWORK", network_keys);
// One entry holds one source kind (COIL_LINE_APPROX_LIMIT may stand beside
// it, or alone in an entry of its own).
const _INPUT_KEY source_entry_keys[] = {
    object("COIL", coil_table),         object("ELMCUR", elmcur_table),
    object("SDEFCOIL", sdefcoil_table), object("PHICOIL", phicoil_table),
    object("DCCURR", dccurr_table),     object("MAGNET", magnet_table),
    object("SUFCUR2", sufcur2_table),   object("SUFCUR", sufcur_table),
    object("MPOTSUF", mpotsuf_table),   object("EPOTSUF", epotsuf_table),
    object("EPOTVOL", epotvol_table),   object("POTNODE", potnode_table),
    object("TEMPSUF", tempsuf_table),   object("HEATVOL", heatvol_table),
    object("WGMODE", wgmode_table),     object("CIRCUIT", circuit_table),
    object("NETWORK", network_table),   key("COIL_LINE_APPROX_LIMIT", N)};
// No entry id is passed, because SERIES_ID stands one level down, inside the object of each source
// kind, and entry_id can only name a key of the table itself. Nor can the table enforce one kind
// per entry: an entry with both COIL and MAGNET matches it, and the reader has to refuse it.
const _INPUT_KEY_TABLE source_entry_table = table("17_Field_Source", source_entry_keys);

// ---- blocks 18 to 21 ----
// Block 19: one entry per motion; the deformation keys of a DEFORM_MOTION
// entry are read and checked before mesh deformation refuses the job.
const _INPUT_KEY motion_data_keys[] = {key("MOTION_ID", I),   key("X_TIME_ID", I),
                                       key("Y_TIME_ID", I),   key("Z_TIME_ID", I),
                                       key("PHI_TIME_ID", I), key("COORD_ID", I),
                                       key("SUBERI", N)};
const _INPUT_KEY_TABLE motion_data_table = table("motion_data", motion_data_keys);
// MOTION_ID lies inside motion_data, one level below the entry, so 19_Motion has no entry id
// either. POSITIONS and the other deformation keys stand on the entry itself, beside motion_data.
const _INPUT_KEY motion_keys[] = {key("type", T),
                                  object("motion_data", motion_data_table),
                                  key("MESH_NO", I),
                                  key("POSITIONS", A),
                                  key("CONTROL_ELEM_MAT_ID", I),
                                  key("FEMAP_out", I),
                                  note("note")};
// Despite its ending this is a table, not an array of rows: motion_keys holds the rows, and
// document_keys refers to this name.
const _INPUT_KEY_TABLE motion_table_keys = table("19_Motion", motion_keys);


const _INPUT_KEY psim_keys[] = {key("PSIM_IN", I), key("PSIM_OUT", I)};
const _INPUT_KEY_TABLE psim_table = table("PSIM", psim_keys);
// Dynamic motion (OPTION 3): the equation of motion of a moved part.
const _INPUT_KEY psim_coupling_keys[] = {key("PSIM_IN", I), key("PSIM_FORCE_OUT", I),
                                         key("PSIM_POS_OUT", I), key("PSIM_V_OUT", I),
                                         key("PSIM_CONST_F_IN", I)};
// PSIM_IN is a key of this object and of the plain PSIM object above. The two belong to different
// levels of a time function, PSIM directly and PSIM_COUPLING inside DYNAMIC, and the other PSIM
// keys are not interchangeable.
const _INPUT_KEY_TABLE psim_coupling_table = table("PSIM_COUPLING", psim_coupling_keys);
const _INPUT_KEY position_mass_keys[] = {key("POSITION", A), key("MASS", A), key("OPTION", I)};
const _INPUT_KEY_TABLE position_mass_table = table("POSITION_DEPEND_MASS", position_mass_keys);
const _INPUT_KEY linear_spring_keys[] = {key("SPRING_CONST", E), key("EQUIL_POSITION", E),
                                         key("LOWER_RANGE", E), key("UPPER_RANGE", E)};
const _INPUT_KEY_TABLE linear_spring_table = table("LinearSpring", linear_spring_keys);
const _INPUT_KEY nonlinear_spring_keys[] = {key("POSITION", A), key("FORCE", A),
                                            key("LOWER_RANGE", E), key("UPPER_RANGE", E)};
const _INPUT_KEY_TABLE nonlinear_spring_table = table("NonlinearSpring", nonlinear_spring_keys);
// Each element of the SPRING list wraps its values in an object that names the kind, so the
// stiffness of the first spring is found at SPRING[0].LinearSpring.SPRING_CONST. SPRING_CONST
// directly in the element is not a known key. The DAMPER list is built the same way, with three
// kinds.
const _INPUT_KEY spring_keys[] = {object("LinearSpring", linear_spring_table),
                                  object("NonlinearSpring", nonlinear_spring_table)};
const _INPUT_KEY_TABLE spring_table = table("SPRING", spring_keys);
// The polynomial of a damper goes from C0 to C3, that of a time function from C0 to C6. C4 is
// therefore known on the time function but not in this object.
const _INPUT_KEY polynomial_damper_keys[] = {key("C0", E), key("C1", E), key("C2", E),
                                             key("C3", E), key("LOWER_RANGE", E),
                                             key("UPPER_RANGE", E)};
const _INPUT_KEY_TABLE polynomial_damper_table = table("AnalysisInput", polynomial_damper_keys);
const _INPUT_KEY position_damper_keys[] = {key("POSITION", A), key("DAMPING", A),
                                           key("LOWER_RANGE", E), key("UPPER_RANGE", E)};
const _INPUT_KEY_TABLE position_damper_table = table("PositionFunction", position_damper_keys);
const _INPUT_KEY velocity_damper_keys[] = {key("VELOCITY", A), key("FORCE", A),
                                           key("LOWER_RANGE", E), key("UPPER_RANGE", E)};
const _INPUT_KEY_TABLE velocity_damper_table = table("VelocityFunction", velocity_damper_keys);
const _INPUT_KEY damper_keys[] = {object("AnalysisInput", polynomial_damper_table),
                                  object("PositionFunction", position_damper_table),
                                  object("VelocityFunction", velocity_damper_table)};
const _INPUT_KEY_TABLE damper_table = table("DAMPER", damper_keys);
const _INPUT_KEY force_region_keys[] = {key("MOTION_TYPE", I), key("REGION_FACTOR", N),
                                        key("FORCE_TYPE", I)};
const _INPUT_KEY_TABLE force_region_table = table("FORCE_INTEGRATION_REGION", force_region_keys);
// SPRING and DAMPER are arrays, so a moved part may have several of each, while the mass table,
// the coupling and the force region are single objects. MASS and POSITION_DEPEND_MASS can both be
// present as far as the rows tell.
const _INPUT_KEY dynamic_keys[] = {key("INITIAL_POSITION", E),
                                   key("INITIAL_VELOCITY", E),
                                   key("POSITION_ERROR", E),
                                   object("PSIM_COUPLING", psim_coupling_table),
                                   key("LOWER_LIMIT", E),
                                   key("UPPER_LIMIT", E),
                                   key("LOWER_REFLECTION", E),
                                   key("UPPER_REFLECTION", E),
                                   key("MASS", E),
                                   key("CONST_FORCE", E),
                                   key("STATIC_FRICTION", E),
                                   key("TIME_CONST_FORCE", I),
                                   key("MASS_ACCELERATION", E),
                                   key("CONST_DISPLACEMENT", E),
                                   object("POSITION_DEPEND_MASS", position_mass_table),
                                   objects("SPRING", spring_table),
                                   objects("DAMPER", damper_table),
                                   key("MATH_EQ", T),
                                   object("FORCE_INTEGRATION_REGION", force_region_table)};
const _INPUT_KEY_TABLE dynamic_table = table("DYNAMIC", dynamic_keys);
// All values of OPTION share this flat list, so keys of one option also match in an entry with
// another. CYCLE and TCYCLE are separate keys, as are PHASE and PHASE4. DYNAMIC hangs the whole
// equation of motion below a time function, which is why its tables are declared first.
const _INPUT_KEY time_function_keys[] = {key("TIME_ID", I), key("OPTION", I),
                                         key("C0", E),      key("C1", E),
                                         key("C2", E),      key("C3", E),
                                         key("C4", E),      key("C5", E),
                                         key("C6", E),      key("TEXP", E),
                                         key("TCYCLE", E),  key("PHASE4", E),
                                         key("TIME", A),    key("VALUE", A),
                                         key("CYCLE", E),   key("AMPLITUDE", E),
                                         key("PHASE", E),   object("PSIM", psim_table),
                                         key("MATH_EQ", T), object("DYNAMIC", dynamic_table)};
const _INPUT_KEY_TABLE time_function_table =
    table("18_Time_Function", time_function_keys, "TIME_ID");
const _INPUT_KEY bh_data_keys[] = {key("H", A), key("B", A), key("H_B", A)};
const _INPUT_KEY_TABLE bh_data_table = table("data", bh_data_keys);
// encrypted_data is written out because no helper gives a read array of objects without a table:
// key() would need the type by hand and objects() needs a table. With the null pointer its
// elements are not described, so their keys are not checked from here.
const _INPUT_KEY bh_curve_keys[] = {
    key("BH_CURVE_ID", I),
    object("data", bh_data_table),
    {"encrypted_data", INPUT_KEY_OBJECT_ARRAY, INPUT_KEY_READ, nullptr}};
const _INPUT_KEY_TABLE bh_curve_table = table("20_BH_Curve", bh_curve_keys, "BH_CURVE_ID");
const _INPUT_KEY bh_2d_data_keys[] = {key("B", A), key("H_ROLLING", A), key("H_TRANSVERSE", A),
                                      key("H_ABS", A), key("H_ANGLE", A)};
const _INPUT_KEY_TABLE bh_2d_data_table = table("data", bh_2d_data_keys);
// These curves use BH_CURVE_ID as entry id, as those in 20_BH_Curve do. They form a list of their
// own with other data columns, so H and B columns that are valid there are not all valid here: B
// is known, H is not.
const _INPUT_KEY bh_2d_keys[] = {key("BH_CURVE_ID", I), key("TYPE", I),
                                 object("data", bh_2d_data_table)};
const _INPUT_KEY_TABLE bh_2d_table = table("20_3_Anisotropy2D_BH_Curve", bh_2d_keys, "BH_CURVE_ID");

// The magnet curve sets. One curve table
// serves the curves of a set: a TYPE 0 set has one "BH_curve" object (a
// TEMPERATURE list, "data" with H and a B list per temperature), a TYPE 1 set
// an array of them (one TEMPERATURE each).
const _INPUT_KEY curve_data_keys[] = {key("H", A), key("B", A), key("H_B", A)};
const _INPUT_KEY_TABLE curve_data_table = table("data", curve_data_keys);
const _INPUT_KEY set_curve_keys[] = {key("BH_CURVE_ID", I), key("TEMPERATURE", A),
                                     key("ADD_EXTEND_POINT", I),
                                     object("data", curve_data_table)};
const _INPUT_KEY_TABLE set_curve_table = table("BH_curve", set_curve_keys, "BH_CURVE_ID");
// The temperature-dependent B-H sets are read: the same curve layout, read.
const _INPUT_KEY tdep_curve_data_keys[] = {key("H", A), key("B", A), key("H_B", A)};
const _INPUT_KEY_TABLE tdep_curve_data_table = table("data", tdep_curve_data_keys);
const _INPUT_KEY tdep_curve_keys[] = {key("BH_CURVE_ID", I), key("TEMPERATURE", A),
                                      object("data", tdep_curve_data_table)};
// This layout lacks ADD_EXTEND_POINT, which set_curve_keys has for the magnet sets. That
// difference is why the two curve tables are kept apart although the rest of their keys agree.
const _INPUT_KEY_TABLE tdep_curve_table = table("BH_curve", tdep_curve_keys, "BH_CURVE_ID");
const _INPUT_KEY temperature_table_keys[] = {key("HM", E), key("TEMPERATURE", A), key("BM", A)};
const _INPUT_KEY_TABLE temperature_table_table = table("temp_data", temperature_table_keys);
// BH_curve is declared as an array of objects for both values of TYPE, although a TYPE 0 set has
// one object. The rows do not depend on TYPE, so the single type has to cover both shapes.
// temp_data is taken by these sets only, not by the magnet sets below.
const _INPUT_KEY bh_set_keys[] = {key("TYPE", I), key("CURVE_ID", I),
                                  objects("BH_curve", tdep_curve_table),
                                  object("temp_data", temperature_table_table)};
const _INPUT_KEY_TABLE bh_set_table = table("20_2_TempDepend_BH_Curve", bh_set_keys, "CURVE_ID");
const _INPUT_KEY magnet_set_keys[] = {key("TYPE", I), key("CURVE_ID", I),
                                      objects("BH_curve", set_curve_table)};
const _INPUT_KEY_TABLE magnet_set_table =
    table("20_5_TempDepend_Magnet_BH_Curve", magnet_set_keys, "CURVE_ID");
// The data object reuses the table declared for the temperature-dependent sets. A column added to
// tdep_curve_data_keys is thereby accepted here as well. ADD_EXTEND_POINT stands on the curve
// itself, not inside data.
const _INPUT_KEY magnet_curve_keys[] = {key("BH_MAGNET_CURVE_ID", I), key("ADD_EXTEND_POINT", I),
                                        object("data", tdep_curve_data_table)};
const _INPUT_KEY_TABLE magnet_curve_table =
    table("20_4_Magnet_BH_Curve", magnet_curve_keys, "BH_MAGNET_CURVE_ID");
// RATE and RECOIL_MU replace the B column here, so this data object cannot share a table with the
// ordinary curves. Of the two ids in the next array only BH_CURVE_ID is the entry id;
// REF_BH_CURVE_ID is an ordinary integer key and may repeat.
const _INPUT_KEY magnetization_data_keys[] = {key("H", A), key("RATE", A), key("RECOIL_MU", A)};
const _INPUT_KEY_TABLE magnetization_data_table = table("data", magnetization_data_keys);
const _INPUT_KEY magnetization_keys[] = {key("BH_CURVE_ID", I), key("REF_BH_CURVE_ID", I),
                                         object("data", magnetization_data_table)};
const _INPUT_KEY_TABLE magnetization_table =
    table("20_6_Magnetization_BH_Curve", magnetization_keys, "BH_CURVE_ID");

const _INPUT_KEY regular_mesh_keys[] = {key("VELOCITY", N), key("REGULAR_NDIV", I),
                                        key("REGULAR_MAT_IDS", A)};
// Block 14_2 is a list in the document itself, not part of block 14, and its entries have no id.
const _INPUT_KEY_TABLE regular_mesh_table =
    table("14_2_Regular_Mesh_Condition_for_STEADY_CURRENT", regular_mesh_keys);
const _INPUT_KEY sigma_data_keys[] = {key("TEMPERATURE", A), key("SIGMA", A),
                                      key("HEAT_CAPACITY", A)};
const _INPUT_KEY_TABLE sigma_data_table = table("data", sigma_data_keys);
// DENSITY is a single expression on the curve, while HEAT_CAPACITY is a column of data beside
// TEMPERATURE and SIGMA. Either key on the other level is unknown.
const _INPUT_KEY sigma_curve_keys[] = {key("SIGMA_CURVE_ID", I), object("data", sigma_data_table),
                                       key("DENSITY", E)};
const _INPUT_KEY_TABLE sigma_curve_table =
    table("21_TempDepend_Sigma_Curve", sigma_curve_keys, "SIGMA_CURVE_ID");

// ---- the expansion of a two-dimensional mesh (GEOMETRY 4) ----

const _INPUT_KEY expansion_option_keys[] = {key("COORD_ID", I), key("EX_DIRECT", I),
                                            key("PITCH", N), key("ROTOR_PITCH", N)};
const _INPUT_KEY expansion_position_keys[] = {key("Z_BASE_POSITION", N), key("DIVISIONS", A),
                                              key("Z_POSITIONS", A), key("DIVISION_RATIO", A),
                                              key("TWIST", A)};
// DIVISIONS occurs here and in expansion_position_keys, and BASE_MAT_IDS here and in
// expansion_surface_keys. They are arrays every time, but in separate objects, and nothing in the
// tables ties the lengths of the lists to each other.
const _INPUT_KEY expansion_material_keys[] = {key("BASE_MAT_IDS", A), key("DIVISIONS", A),
                                              key("MAT_IDS", A)};
const _INPUT_KEY expansion_surface_keys[] = {key("BASE_MAT_IDS", A), key("SURFACE_MAT_IDS", A),
                                             key("LAYER_POSITIONS", A)};
const _INPUT_KEY_TABLE expansion_option_table =
    table("1_Optional_parameters", expansion_option_keys);
const _INPUT_KEY_TABLE expansion_position_table =
    table("2_Expansion_positions", expansion_position_keys);
const _INPUT_KEY_TABLE expansion_material_table =
    table("3_Expansion_of_materials", expansion_material_keys);
const _INPUT_KEY_TABLE expansion_surface_table =
    table("4_Surface_creation", expansion_surface_keys);
// The leading numbers belong to the key names, as they do for the blocks of the document. The
// parts are objects, not arrays, so an input has one set of positions and one set of material
// rules for the whole expansion.
const _INPUT_KEY expansion_keys[] = {object("1_Optional_parameters", expansion_option_table),
                                     object("2_Expansion_positions", expansion_position_table),
                                     object("3_Expansion_of_materials", expansion_material_table),
                                     object("4_Surface_creation", expansion_surface_table)};
const _INPUT_KEY_TABLE expansion_table = table("2D_to_3D_expansion", expansion_keys);

// ---- the document ----

const _INPUT_KEY_TABLE release_table = table("0_Release_Number", release_keys);
// The tables of the single-object blocks 0 to 16 are gathered here, apart from their rows. Blocks
// 17 to 21, the list 14_2 and the expansion have theirs next to their key arrays. A new block
// needs three things: its array, its table, and a row in document_keys, without which the table is
// never reached.
const _INPUT_KEY_TABLE execution_table = table("1_Execution_Control", execution_keys);
const _INPUT_KEY_TABLE analysis_table = table("2_Analysis_Type", analysis_keys);
const _INPUT_KEY_TABLE gauge_table = table("3_Potential_Gauge_Conditions", gauge_keys);
const _INPUT_KEY_TABLE shape_table = table("4_Shape_Function_Order_Added_Features", shape_keys);
const _INPUT_KEY_TABLE convergence_table = table("5_Convergence_Conditions", convergence_keys);
const _INPUT_KEY_TABLE gauss_table = table("6_Gaussian_Integral_Point", gauss_keys);
const _INPUT_KEY_TABLE initial_table = table("7_Initial_Conditions", initial_keys);
const _INPUT_KEY_TABLE step_table = table("8_Calculation_Step", step_keys);
const _INPUT_KEY_TABLE frequency_table = table("8_2_Calculation_Frequency", frequency_keys);
const _INPUT_KEY_TABLE output_step_table = table("9_Output_Step", output_step_keys);
const _INPUT_KEY_TABLE input_file_table = table("10_1_Input_Files", input_file_keys);
const _INPUT_KEY_TABLE output_file_table = table("10_2_Output_Files", output_file_keys);
const _INPUT_KEY_TABLE post_file_table = table("10_3_Post_Files", post_file_keys);
const _INPUT_KEY_TABLE print_table = table("11_Print_Output", print_keys);
const _INPUT_KEY_TABLE geometry_table = table("12_Geometry", geometry_keys);
const _INPUT_KEY_TABLE boundary_table = table("13_Boundary_Conditions", boundary_keys);
const _INPUT_KEY_TABLE periodic_table = table("14_Periodic_Boundary_Conditions", periodic_keys);
const _INPUT_KEY_TABLE block_mesh_table = table("15_Block_Mesh_Generation", block_mesh_keys);
const _INPUT_KEY_TABLE material_table = table("16_Material_Properties", material_keys);

// These rows are the root of the tree. Blocks 0 to 16 are single objects, except 14_2; blocks 17
// to 21 are arrays of entries. metaData is the one row without a table, so whatever stands inside
// it is not compared with any key list.
const _INPUT_KEY document_keys[] = {
    whole_object("metaData"),
    object("0_Release_Number", release_table),
    object("1_Execution_Control", execution_table),
    object("2_Analysis_Type", analysis_table),
    object("3_Potential_Gauge_Conditions", gauge_table),
    object("4_Shape_Function_Order_Added_Features", shape_table),
    object("5_Convergence_Conditions", convergence_table),
    object("6_Gaussian_Integral_Point", gauss_table),
    object("7_Initial_Conditions", initial_table),
    object("8_Calculation_Step", step_table),
    object("8_2_Calculation_Frequency", frequency_table),
    object("9_Output_Step", output_step_table),
    object("10_1_Input_Files", input_file_table),
    object("10_2_Output_Files", output_file_table),
    object("10_3_Post_Files", post_file_table),
    object("11_Print_Output", print_table),
    object("12_Geometry", geometry_table),
    object("13_Boundary_Conditions", boundary_table),
    object("14_Periodic_Boundary_Conditions", periodic_table),
    objects("14_2_Regular_Mesh_Condition_for_STEADY_CURRENT", regular_mesh_table),
    object("15_Block_Mesh_Generation", block_mesh_table),
    object("16_Material_Properties", material_table),
    object("2D_to_3D_expansion", expansion_table),
    objects("17_Field_Source", source_entry_table),
    objects("18_Time_Function", time_function_table),
    objects("19_Motion", motion_table_keys),
    objects("20_BH_Curve", bh_curve_table),
    objects("20_2_TempDepend_BH_Curve", bh_set_table),
    objects("20_3_Anisotropy2D_BH_Curve", bh_2d_table),
    objects("20_4_Magnet_BH_Curve", magnet_curve_table),
    objects("20_5_TempDepend_Magnet_BH_Curve", magnet_set_table),
    objects("20_6_Magnetization_BH_Curve", magnetization_table),
    objects("21_TempDepend_Sigma_Curve", sigma_curve_table),
};
// This name is not a key of the input but a description of the whole, since no row leads to the
// root table.
const _INPUT_KEY_TABLE document_table = table("the control input", document_keys);

}  // namespace

// No table above has a row for this key, so it has to be recognised apart from them, by way of
// this constant. Both the pointer and the text are const. A const variable at namespace scope is
// local to its file unless an earlier declaration makes it extern, so it can be used elsewhere
// only with such a declaration in view here.
const char* const input_comment_key = "comment";

// The tables are in the unnamed namespace, so this is the way in from other files; everything else
// is reached by following the pointers from the root. The reference is to a constant with static
// lifetime: it stays valid for the whole run, must not be freed, and can be read from several
// threads without a lock.
const _INPUT_KEY_TABLE& control_input_keys() { return document_table; }
