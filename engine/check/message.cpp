#include "check/message.hpp"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "check/contact_biases.hpp"
#include "check/material_ranges.hpp"
#include "check/record_settings.hpp"
#include "check/switches.hpp"
#include "common/alloc_check.hpp"
#include "common/blocks/design.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {

constexpr int32_t kCodeOk = 10000;

// One item of a message after "KESTRAN ERROR [" and the code.
enum class Kind : uint8_t {
  kEnd,       // no more items
  kText,      // the literal text
  kI1,        // integer i1
  kI2,        // integer i2
  kI1Less1,   // integer i1 - 1
  kR1,        // real r1
  kR2,        // real r2
  kName1,     // volume name of entry i1
  kName2,     // volume name of entry i2
  kMat1,      // material name: entry 100 + i1
  kSetting2,  // material setting of range row i2 / 100, numbered i2 % 100, in parentheses
  kRange2,    // the range of that row
  kSwitch1,   // name of the global switch at position i1
  kBias2,     // name of the contact voltage at volume position i2
  kRecord2,   // "SWITCH PV5_ON": record setting row i2 / 100, numbered i2 % 100
  kValues2,   // the values that row allows
  kVolume2,   // volume setting of range row i2, with its name in parentheses
  kVolRange2, // the range of that row
  kAxis2,     // X, Y or Z for i2 = 1, 2, 3
  kMat2,      // material name: entry 100 + i2 % 1000
  kValley2,   // valley i2 / 1000
  kInjTime1,  // INJ#_TIME, the injection time of scheduled entry i1
  kName2Of3,  // volume name of entry i2 % 1000; 0, a cell no volume fills, reads (NO VOLUME)
  kAxis2Of3,  // X, Y or Z for i2 / 1000 = 1, 2, 3
  kSlot2Of3,  // slot number i2 % 1000
  kCode2Of3,  // mechanism code i2 / 1000
  kBox1,      // the current-box setting i1 % 10 (1 BOX_IX1 .. 6 BOX_IZ2), value i2, i1 / 10 cells; i1 = 0 ends the text
};

struct Item {
  Kind kind = Kind::kEnd;
  const char* text = nullptr;
};

constexpr Item T(const char* s) { return {Kind::kText, s}; }
constexpr Item kI1{Kind::kI1};
constexpr Item kI2{Kind::kI2};
constexpr Item kI1Less1{Kind::kI1Less1};
constexpr Item kR1{Kind::kR1};
constexpr Item kR2{Kind::kR2};
constexpr Item kName1{Kind::kName1};
constexpr Item kName2{Kind::kName2};
constexpr Item kMat1{Kind::kMat1};
constexpr Item kSetting2{Kind::kSetting2};
constexpr Item kRange2{Kind::kRange2};
constexpr Item kSwitch1{Kind::kSwitch1};
constexpr Item kBias2{Kind::kBias2};
constexpr Item kRecord2{Kind::kRecord2};
constexpr Item kValues2{Kind::kValues2};
constexpr Item kVolume2{Kind::kVolume2};
constexpr Item kVolRange2{Kind::kVolRange2};
constexpr Item kAxis2{Kind::kAxis2};
constexpr Item kMat2{Kind::kMat2};
constexpr Item kValley2{Kind::kValley2};
constexpr Item kInjTime1{Kind::kInjTime1};
constexpr Item kName2Of3{Kind::kName2Of3};
constexpr Item kAxis2Of3{Kind::kAxis2Of3};
constexpr Item kSlot2Of3{Kind::kSlot2Of3};
constexpr Item kCode2Of3{Kind::kCode2Of3};
constexpr Item kBox1{Kind::kBox1};

constexpr int kMaxItems = 12;

struct Row {
  int32_t code;
  Item items[kMaxItems];
  bool blank = false;  // an empty record: the whole buffer becomes blank
};

// The texts keep their own spelling and inner blanks: callers, the design
// program and users' scripts match them character for character.
// clang-format off
constexpr Row kTable[] = {
    {1001, {T("] INCOMPATIBLE VERSION "), kI1}},
    {1002, {T("] NUMBER OF PARAMETERS "), kI1, T(" LARGER THAN"), kI2}},
    {1003, {T("] NUMBER OF MATERIALS "), kI1, T(" LARGER THAN"), kI2}},
    {1004, {T("] NUMBER OF ATOMS "), kI1, T(" LARGER THAN"), kI2}},
    {1005, {T("] NUMBER OF VOLUMS "), kI1, T(" LARGER THAN"), kI2}},
    {3001, {T("] EXCHANGE DEFINITION ERRONEOUS"), kI1}},
    {3002, {T("] TIGHT-BINDING NOT IMPLEMENTED YET")}},
    {3003, {T("] THE VOLUME FOR CURRENT COMPUTATION"), T("  MUST BE LARGER THAN 2 CELLS IN EACH DIRECTION")}},
    {3004, {T("] THE TEMPORAL STEP OF POISSON"), kR2, T(" MUST BE LRGER THAN TEMPORAL STEP OF SCHORDINGER"), kR1}},
    {3005, {T("] THE VALUE "), kR1, T(" IN EVOLVING "), T(" OUTPUTS RESULTS DEFINED AS THE TEMPORAL STEP FOR WRITTING THE "), T(" RESULTS, MUST BE GREATER OR EQUAL THAN THE TIME "), kR2}},
    // Names the setting and the mesh's cell count, the bound of the box's node indices.
    {3006, {T("] THE VOLOM FOR CURRENT COMPUTATION"), T(" MUST BE SHORTER OR EQUAL TO THE SIMULATION VOLUM"), kBox1}},
    {3007, {T("] THE VARIABLE OF THE "), T(" INJECTION OF ELECTRON: "), kI1, T(" MUST BE BETWEEN (0,1)")}},
    {3008, {T("] THE NUMBER OF REPETITIONS HAS"), T(" TO BE NOT GREATER THAN 10000")}},
    {3009, {T("] SCATTERING WITH DIRAC EQUATION"), T(" IS STIL NOT IMPLEMENTED")}},
    {3010, {T("] THE DISCRETE INJECTION FROM VOLUM "), kI1, T("IS NOT POSSIBLE. IT IS NOT A VALID INJECTING VOLUM")}},
    {3011, {T("] THE DISCRETE INJECTION FROM VOLUM "), kName1, T("IS NOT POSSIBLE. IT IS NOT A RESERVOIR")}},
    {3012, {T("] THE NUMBER OF STEP IN THE TRANSIENT"), T(" SIMULATION HAS TO BE LOWER THAN 1000")}},
    {3013, {}, true},
    {3014, {}, true},
    {3015, {}, true},
    {3016, {T("] THE NUMBER OF FRAMES: "), kI1, T(" CANNOT BE GREATER THAN 999999")}},
    {3017, {T("] THE FINALTIME OF THE MOVI (FRAMES_END) "), kR1, T(" IS GREATER THAN FINALTIME OF THE SIMULATION (FINAL_TIME) "), kR2}},
    {3018, {T("] FLAG_MIG_TRANSMISSIO CAN ONLY BE "), T(" COMPUTED FOR QUANTUM PARTICLES, BUT FLAG_PARTICLES ARE"), T(" DEFINED AS CLASSICAL. CHANGE ONE OF THE TWO.")}},
    {3019, {T("] QUANTUM PARTICLES WITH LINEAR"), T(" DISPERSION IN MATERIAL "), kMat1, T(" IS  NOT IMPLEMENTED YET")}},
    {3020, {T("] AMBIGOUS DEFINITION OF PARABOLIC AND"), T(" LINERAR DISPERSION IN MATERIAL "), kMat1, T(" . SELECT ONLY ONE TYPE OF DISPERSION")}},
    {3021, {T("] NO DEFINITION OF PARABOLIC OR"), T(" LINERAR DISPERSION IN MATERIAL "), kMat1, T(" . SELECT ONLY ONE TYPE OF DISPERSION")}},
    {3022, {T("] THE DISCRETE INJECTION FROM TIME"), kR2, T("IS SMALLER THANTEMPORAL STEP"), kR1}},
    {3023, {T("] THE INJECTION FROM VOLUM IN TRANS2D "), kI1, T("IS NOT POSSIBLE. IT IS NOT A VALID INJECTING VOLUM")}},
    {3024, {T("] THE INJECTION FROM VOLUM IN TRANS2D "), kName1, T("IS NOT POSSIBLE. IT IS NOT A RESERVOIR")}},
    // Every entry is checked, in use or not: the message says so, since the
    // usual cause is a longer time step under entries that are all off.
    {3025, {T("] THE INJECTION TIME ("), kInjTime1, T(")"), kR2, T(" S OF SCHEDULED INJECTION"), kI1, T(" IS LESS THAN ONE TIME STEP"), kR1, T(" S (THE POISSON STEP WITH CLASSICAL PARTICLES ALONE); EVERY ENTRY IS CHECKED, ALSO WHEN OFF: RAISE IT TO ONE TIME STEP AT LEAST")}},
    {3026, {T("] NOTHING")}},
    {3027, {T("] THE SOURCE METAL HAS TO BE ENLARGED "), T(" AND FIT THE WHOLE LATERAL AREA IN THE Y AND Z DIRECTIONS.")}},
    {3028, {T("] THE DRAIN METAL HAS TO BE ENLARGED "), T(" AND FIT THE WHOLE LATERAL AREA IN THE Y AND Z DIRECTIONS.")}},
    {3029, {T("] THE INJECTION "), kR2, T(" TIME IS GREATER THAN SCATTERING TIME "), kR1}},
    {3030, {T("] THE SELECTED SCATTERING MECHANISM "), kI1, T(" IS NOT DEFINED IN SCATTERING MATERIALS PROPERTIES")}},
    {3031, {T("] THE COMPUTATION OF THE INTEGER "), kR1, T(" / "), kR2, T(" IS GREATER THAN 2E9")}},
    {3032, {T("] THE NUMBER OF SIMULATED TRAJECTORIES "), T(" IN TRANS_2D IS GREATER THAN 1000. DECREASE THE NUMBER")}},
    {3033, {T("] THE INJCETION STEPS IN Z IS "), kI2, T(" WHICH IS LOWER THAN THAN 5. ENLARGE MAXWEVEVECTOR "), kR1, T(" OR ENLARGE THE VALUES OF DISPERSIO_X OR DISPERSIO_Z")}},
    {3034, {T("] THE INJCETION STEPS IN X IS "), kI2, T(" WHICH IS GREATER THAN THAN 300. THIS WILL CONSUME "), T(" MNAY TIME IN THE INJECTION ALGORITHM. REDUCE MAXWEVEVECTOR "), kR1, T(" OR REDUCE THE VALUES OF DISPERSIO_X OR DISPERSIO_Z")}},
    {3035, {T("] THE INJCETION PROCES REQUIRES "), T(" AT LEAST A NUMBER OF PARTICLES EQUAL TO 1")}},
    // A material number must index the material table (1..nmat).
    {3036, {T("] THE MATERIAL NUMBER "), kI1, T(" IS OUTSIDE THE RANGE 1 TO"), kI2}},
    // A sweep must run from a first step of 0 or more up to its last step.
    {3037, {T("] THE FIRST STEP OF THE BIAS SWEEP "), kI1, T(" MUST LIE BETWEEN 0 AND THE LAST STEP"), kI2}},
    // A run needs at least repetition 0.
    {3038, {T("] THE NUMBER OF REPETITIONS (REPETITIONS) "), kI1, T(" CANNOT BE NEGATIVE")}},
    // Repetition 10000 of a sweep step would take the run tag of repetition 0
    // of the next step, and the later run would overwrite its result files.
    {3039, {T("] THE NUMBER OF REPETITIONS (REPETITIONS) "), kI1, T(" CANNOT EXCEED 9999")}},
    // A transmission sweep with no output per run would write its wave files at every step.
    {3040, {T("] THE NUMBER OF OUTPUTS PER SWEEP RUN (SWEEP_OUTPUTS) "), kI1, T(" MUST BE AT LEAST 1 WHILE THE TRANSMISSION SWEEP IS ON")}},
    // Snapshot numbers hold 10000 frames per sweep step; more would overwrite
    // the next step's.
    {3041, {T("] THE NUMBER OF FRAMES IN EACH STEP OF THE BIAS SWEEP "), kI1, T(" CANNOT EXCEED 10000")}},
    // A scheduled electron takes one of the material's eight valleys.
    {3042, {T("] THE VALLEY "), kI2, T(" OF SCHEDULED INJECTION "), kI1, T(" MUST LIE BETWEEN 1 AND 8")}},
    // At 0 K or below the contacts inject nothing and the phonon rates have no meaning.
    {3043, {T("] THE LATTICE TEMPERATURE "), kR1, T(" K MUST BE POSITIVE")}},
    // A scheduled electron takes a valley its reservoir's material has.
    {3044, {T("] THE VALLEY "), kI2, T(" OF SCHEDULED INJECTION "), kI1, T(" IS SWITCHED OFF (OR WEIGHTED 0) IN THE MATERIAL OF ITS RESERVOIR")}},
    // The Poisson equation divides by the permittivity.
    {3045, {T("] THE RELATIVE PERMITTIVITY (EPS_R) "), kR1, T(" OF THE MATERIAL "), kMat1, T(" MUST BE POSITIVE")}},
    // Cells are placed in single precision; infinity places nothing.
    {3046, {T("] THE VOLUM "), kName1, T(" HAS BOX OR CELL COORDINATES OUTSIDE THE SINGLE-PRECISION RANGE (NOT FINITE, OR CELLS OF SIZE 0)")}},
    {3047, {T("] THE SCATTERING TABLES NEED AT LEAST ONE ENERGY DIVISION (SCATT_DIVISIONS). NOW IT IS "), kI1}},
    {3048, {T("] THE UPPER ENERGY OF THE SCATTERING TABLES (SCATT_EMAX) "), kR2, T(" MUST BE ABOVE THE LOWER ENERGY (SCATT_EMIN) "), kR1}},
    {3049, {T("] THE DIVISIONS OF THE RAMO GRID (RAMO_NX, RAMO_NY, RAMO_NZ) "), kI1, T(" MUST LIE BETWEEN 1 AND 1000")}},
    {3050, {T("] THE TERMS OF THE RAMO SERIES (RAMO_TERMS) "), kI1, T(" MUST LIE BETWEEN 1 AND 400")}},
    {3051, {T("] THE RAMO SHIFT (RAMO_SHIFT) "), kR1, T(" MUST BE AT LEAST 0 AND BELOW HALF THE SMALLEST RAMO DIVISION COUNT "), kR2}},
    {3052, {T("] THE LARGEST INJECTION WAVE VECTOR (KMAX) "), kR1, T(" GIVES "), kR2, T(" EV (PARABOLIC OR LINEAR ESTIMATE) IN THE BAND OF THE MATERIAL "), kMat1, T(". IT MUST BE POSITIVE AND GIVE AT MOST 10 EV")}},
    // The Ramo fields take 144 bytes a node.
    {3053, {T("] THE RAMO GRID WOULD HAVE "), kR1, T(" NODES, ABOVE THE CEILING OF "), kR2, T(" (1E8). REDUCE RAMO_NX, RAMO_NY OR RAMO_NZ")}},
    // An explicit grid takes no more steps than a computed one: the injection
    // tables grow as (steps + 1)^2 for linear contacts.
    {3054, {T("] THE NUMBER OF K STEPS OF THE EXPLICIT INJECTION GRID (K_STEPS) "), kI1, T(" CANNOT EXCEED 300")}},
    // Far outside, the single-precision Poisson inverse overflows.
    {3055, {T("] THE RELATIVE PERMITTIVITY (EPS_R) "), kR1, T(" OF THE MATERIAL "), kMat1, T(" MUST LIE BETWEEN 1 AND 1E4")}},
    // The k step of the superposition components divides by their number
    // and takes the square root of the energy.
    {3056, {T("] THE NUMBER OF SUPERPOSITION COMPONENTS ABOVE THE CENTRAL ONE (NK_SUP_ABOVE) "), kI1, T(" MUST BE AT LEAST 1")}},
    {3057, {T("] THE ENERGY THAT SETS THE K STEP OF THE SUPERPOSITION (EMAX_SUPERPOSITION) "), kR1, T(" EV MUST LIE BETWEEN 1E-3 AND 10")}},
    // Without components below the central one a packet has no state coming
    // from the drain side; the fit of a packet factorises a square matrix of
    // all the components, which above some thousands takes gigabytes.
    {3058, {T("] THE NUMBER OF SUPERPOSITION COMPONENTS BELOW THE CENTRAL ONE (NK_SUP_BELOW) "), kI1, T(" MUST LIE BETWEEN 1 AND 1000")}},
    {3059, {T("] THE NUMBER OF SUPERPOSITION COMPONENTS ABOVE THE CENTRAL ONE (NK_SUP_ABOVE) "), kI1, T(" CANNOT EXCEED 1000")}},
    // Below 10 steps the explicit grid's classes miss the thermal flux: with
    // 1 or 2 no electron is injected, with 5 a GaAs contact injects a fifth
    // less and a Si contact most of its flux less than with 300.
    {3071, {T("] THE NUMBER OF K STEPS OF THE EXPLICIT INJECTION GRID (K_STEPS) "), kI1, T(" MUST LIE BETWEEN 10 AND 300")}},
    {3072, {T("] THE KIND OF QUANTUM ELECTRONS (QUANTUM) "), kI1, T(" MUST BE 0 (NONE), 1 (SCHRODINGER) OR 2 (DIRAC)")}},
    // The scattering-rate tables: their points, their top and their step.
    {3073, {T("] THE ENERGY POINTS OF THE SCATTERING-RATE TABLES (ENERGY_POINTS) "), kI1, T(" MUST LIE BETWEEN 1 AND 100000")}},
    {3074, {T("] THE UPPER ENERGY OF THE SCATTERING TABLES (SCATT_EMAX) "), kR1, T(" EV MUST LIE BETWEEN THE LOWER ENERGY (SCATT_EMIN) AND 10 EV")}},
    {3075, {T("] THE ENERGY STEP OF THE SCATTERING TABLES (SCATT_EMAX - SCATT_EMIN) / SCATT_DIVISIONS "), kR1, T(" EV MUST NOT EXCEED HALF THE THERMAL ENERGY KT "), kR2, T(" EV: RAISE SCATT_DIVISIONS")}},
    {3076, {T("] THE SCATTERING TABLES END AT "), kR1, T(" EV (ENERGY_ORIGIN + ENERGY_POINTS * STEP), BELOW THEIR UPPER ENERGY (SCATT_EMAX) "), kR2, T(" EV: LOWER SCATT_DIVISIONS OR RAISE ENERGY_POINTS")}},
    {3077, {T("] "), kSetting2, kR1, T(" OF THE MATERIAL "), kMat1, T(" MUST LIE BETWEEN "), kRange2}},
    // A run shorter than one Poisson step runs no step.
    {3078, {T("] THE SIMULATED TIME (FINAL_TIME) "), kR1, T(" S MUST BE AT LEAST ONE POISSON STEP (POISSON_STEP) "), kR2}},
    {3079, {T("] THE SLOTS OF THE INJECTION LISTS (ELECTRODE_SLOTS) "), kI1, T(" MUST BE AT LEAST 1 WHILE INJECTION_STATISTICS IS ON")}},
    {3080, {T("] THE NUMBER OF SWEEP POINTS (SWEEP_POINTS) "), kI1, T(" MUST LIE BETWEEN 0 AND 10000 WHILE THE TRANSMISSION SWEEP IS ON")}},
    // Above the top of the grid's band no lattice state exists for a component.
    {3081, {T("] THE ENERGY THAT SETS THE K STEP OF THE SUPERPOSITION (EMAX_SUPERPOSITION) "), kR1, T(" EV IS ABOVE THE HIGHEST ENERGY THE QUANTUM GRID HOLDS, 2 HBAR^2 / (M DX_QUANTUM^2) = "), kR2, T(" EV: LOWER IT OR REFINE DX_QUANTUM")}},
    // The polar optical rate grows as 1/eps_inf - 1/eps_static.
    {3082, {T("] SLOT "), kI2, T(" OF THE MATERIAL "), kMat1, T(" HAS A HIGH-FREQUENCY PERMITTIVITY (EPS_INF) "), kR1, T(" ABOVE ITS STATIC ONE (EPS_STATIC), WHICH MAKES THE POLAR OPTICAL RATE NEGATIVE: "), kR2}},
    // A switch read as == 1 here and != 0 there runs half of each mode.
    {3083, {T("] THE SWITCH "), kSwitch1, T(" IS "), kR1, T(": IT MUST BE 0 (OFF) OR 1 (ON)")}},
    // Beyond it the contact currents overflow and the status lines turn NaN.
    {3084, {T("] THE VOLTAGE "), kBias2, T(" OF THE CONTACT VOLUME "), kName1, T(" IS "), kR1, T(" V: IT MUST LIE BETWEEN -100 AND 100 V")}},
    // A switch or an enumeration of a material or a volume outside its values.
    {3085, {T("] THE "), kRecord2, T(" OF THE MATERIAL "), kMat1, T(" IS "), kR1, T(": IT MUST BE "), kValues2}},
    {3086, {T("] THE "), kRecord2, T(" OF THE VOLUM "), kName1, T(" IS "), kR1, T(": IT MUST BE "), kValues2}},
    {3087, {T("] "), kVolume2, kR1, T(" OF THE VOLUM "), kName1, T(" MUST LIE BETWEEN "), kVolRange2}},
    // A three-dimensional code reads a solid's density, per volume.
    {3099, {T("] "), kSetting2, kR1, T(" OF THE MATERIAL "), kMat1, T(" IS NO SOLID'S: A THREE-DIMENSIONAL MECHANISM OR A 2-D GAS READS KG/M^3 AND IT MUST LIE BETWEEN "), kRange2}},
    // Past the ceiling the electrons scatter without end and the run crawls.
    {3100, {T("] THE TOTAL SCATTERING RATE OF THE MATERIAL "), kMat1, T(" IS "), kR1, T(" 1/S AT "), kR2, T(" EV, ABOVE THE 1E17 1/S NO SOLID GIVES; SLOT"), kI2,
            T(" GIVES THE MOST OF IT (ITS SETTINGS, THE TEMPERATURE OR SCATT_EMAX)")}},
    // The contacts inject into the conduction band of a parabolic valley.
    {3101, {T("] THE "), kRecord2, T(" OF THE CONTACT MATERIAL "), kMat1, T(" IS 0 (VALENCE BAND): A CONTACT INJECTS INTO THE CONDUCTION BAND OF A PARABOLIC VALLEY. SET IT TO 1 OR SWITCH THE VALLEY OFF")}},
    // A rate below 0 is a flight of negative time; the settings that give one have ranges.
    {3102, {T("] THE SCATTERING RATE OF SLOT "), kSlot2Of3, T(" (CODE "), kCode2Of3, T(") OF THE MATERIAL "), kMat1, T(" IS"), kR1, T(" 1/S AT"), kR2,
            T(" EV: A RATE CANNOT BE NEGATIVE. CHECK THE SETTINGS OF THE SLOT")}},
    // A mechanism's rate and kinematics are written for one band.
    {3103, {T("] THE MECHANISM CODE (S"), kSlot2Of3, T("_CODE) "), kCode2Of3, T(" OF THE MATERIAL "), kMat1,
            T(" IS A LINEAR (GRAPHENE) BAND'S, BUT THE MATERIAL'S DISPERSION IS PARABOLIC. CHANGE THE CODE (CODE 1, KLEIN TUNNELLING, COUNTS EVEN IN A SLOT THAT IS OFF)")}},
    {3104, {T("] THE MECHANISM CODE (S"), kSlot2Of3, T("_CODE) "), kCode2Of3, T(" OF THE MATERIAL "), kMat1,
            T(" IS A PARABOLIC BAND'S, BUT THE MATERIAL'S DISPERSION IS LINEAR. CHANGE THE CODE OR SWITCH THE SLOT OFF")}},
    // Below 0 the mask multiplies the waves near the grid's ends by up to hundreds a step.
    {3105, {T("] THE EXPONENT OF THE ABSORBING MASK (ABSORB_EXPONENT) "), kR1, T(" MUST NOT BE NEGATIVE WHILE THE MASK IS ON (ABSORBING): 1 - ((W - I) / W)^P WOULD AMPLIFY THE WAVES")}},
    // The study's output line is sized by the count: a negative one wraps.
    {3117, {T("] THE NUMBER OF TRAJECTORIES OF THE TRANSMISSION STUDY (STUDY_TRAJECTORIES) "), kI1, T(" CANNOT BE NEGATIVE")}},
    // A quantum electron lives its lifetime in whole time steps.
    {3106, {T("] THE LIFETIME OF AN INJECTED ELECTRON (LIFETIME) "), kR1, T(" S IS SHORTER THAN ONE TIME STEP (TIME_STEP) "), kR2,
            T(" S: EVERY QUANTUM ELECTRON WOULD BE REMOVED AT ITS FIRST STEP")}},
    // The logarithmic steps take the logarithm of both frequencies.
    {3107, {T("] THE LOGARITHMIC AC SWEEP (AC_LOG) OF THE CONTACT VOLUME "), kName1, T(" NEEDS POSITIVE FREQUENCIES: AC_FREQ_FIRST IS "), kR1, T(" HZ AND AC_FREQ_LAST "), kR2, T(" HZ")}},
    // Volumes are placed cell to cell along each axis: two that share space
    // misplace the cells after them, far from where the slip is.
    {3108, {T("] THE VOLUMES "), kName1, T(" AND "), kName2Of3, T(" OVERLAP: ALONG "), kAxis2Of3, T(" BOTH HOLD FROM"), kR1, T(" M TO"), kR2,
            T(" M. VOLUMES MAY SHARE FACES BUT NOT SPACE: MOVE OR RESIZE ONE OF THEM")}},
    // The flight, the fields and the coordinate files are single precision
    // over a nanoscale device: cells of kilometres or of 1e-20 m turn them NaN.
    {3088, {T("] THE CELL SIZE ALONG "), kAxis2, T(" OF THE VOLUM "), kName1, T(" IS "), kR1,
            T(" M (THE UNIT OF THE V LINE ALONG THAT AXIS TIMES THE BOX LENGTH, OVER ITS CELLS): IT MUST LIE BETWEEN 1E-12 AND 1E-5 M")}},
    {3089, {T("] THE ENERGY THAT SETS THE K-BIN WIDTH (DIST_EMAX) "), kR1, T(" EV MUST LIE ABOVE 0 AND AT MOST 10 EV WHILE K_DISTRIBUTION IS ON")}},
    // A table whose top is the band edge or below holds no rate for any electron.
    {3090, {T("] THE UPPER ENERGY OF THE SCATTERING TABLES (SCATT_EMAX) "), kR1, T(" EV MUST LIE ABOVE THE BAND EDGE (0 EV) WHILE THE TABLES ARE USED (SCATTERING OR KLEIN TUNNELLING)")}},
    {3091, {T("] NO ELECTRONS ARE SIMULATED: CLASSICAL IS 0 AND QUANTUM IS 0. SWITCH CLASSICAL ON OR SET QUANTUM TO 1 OR 2")}},
    {3092, {T("] CONTACT MATERIAL "), kMat1, T(": FERMI LEVEL (FERMI) + 5 KT (TEMPERATURE) = "), kR1, T(" EV IS PAST THE "), kR2,
            T(" EV OF THE INJECTION K GRID: LOWER FERMI OR TEMPERATURE, OR RAISE KMAX")}},
    {3093, {T("] THE LATTICE TEMPERATURE (TEMPERATURE) "), kR1, T(" K MUST NOT EXCEED 2000 K")}},
    {3094, {T("] THE NUMBER OF K BINS BELOW ZERO (NK_DIST_BELOW) "), kI1, T(" MUST LIE BETWEEN 0 AND 10000")}},
    {3095, {T("] THE NUMBER OF K BINS ABOVE ZERO (NK_DIST_ABOVE) "), kI1, T(" MUST LIE BETWEEN 0 AND 10000, AND BE AT LEAST 1 WHILE K_DISTRIBUTION IS ON")}},
    {3096, {T("] THE SLOTS OF THE INJECTION LISTS (ELECTRODE_SLOTS) "), kI1, T(" CANNOT EXCEED 1000000")}},
    {3097, {T("] THE NUMBER OF PARTICLE SLOTS (PARTICLE_SLOTS) "), kI1, T(" CANNOT EXCEED 10000000")}},
    {3098, {T("] THE NUMBER OF POINTS OF THE INJECTION TABLES (TABLE_POINTS) "), kI1, T(" MUST LIE BETWEEN 2 AND 1000000")}},
    // Classical electrons from 0 eV up would read no rates below the origin.
    {3070, {T("] THE ORIGIN OF THE SCATTERING-RATE ENERGY GRID (ENERGY_ORIGIN) "), kR1, T(" EV MUST NOT BE POSITIVE WITH CLASSICAL PARTICLES: THE TABLES WOULD HOLD NO RATE FOR KINETIC ENERGIES BELOW IT")}},
    {5001, {T("] NON-PARABOLIC SCATTERING "), T("  NON IMPLEMENTED YET")}},
    {6001, {T("] THE VOLUM "), kName1, T(" IS A ZERO-FIELD WALL (ELECTRIC_FIELD=0), WHICH HOLDS NO ELECTRONS, BUT HAS FREE ELECTRONS: SWITCH ITS FLAGELECTRONS OFF")}},
    {6002, {T("] THE VOLUM "), kName1, T(" HAS NO FREE ELECTRONS. ")}},
    {6003, {T("] VOLUM TIPUS UNDEFINED:"), kI1}},
    {6004, {T("] THE VOLUM "), kName1, T(" HAS NO DEFINED BOUNDARY")}},
    {6005, {T("] THE VOLUM "), kName1, T(" HAS BEEN DEFINED AS EXTERNAL WHEN IT IS AN INTERNAL VOLUME."), T(" CHANGE THE INTERNAL_NOBOUNDARY FLAG INTO TRUE. ")}},
    {6006, {T("] THE VOLUM "), kName1, T(" HAS BEEN DEFINED AS INTERNAL WHEN IT IS AN EXTERNAL VOLUME."), T(" CHANGE THE INTERNAL_NOBOUNDARY FLAG INTO FALSE")}},
    {6007, {T("] THE VOLUM "), kName1, T(" IS INTERNAL BUT ITS HAS DEFINED BOUNDARY."), T(" PUT FALSE FOR ALL BOUNDARIUES."), T(" THE SAME ERROR CAN BE DUE TO AN INCONSISTENT NUMBER OF "), T(" CELLS IN DIFFERENT LINES. ")}},
    {6008, {T("] THE VOLUM "), kName1, T(" HAS DEFINED AS BOUNDARY ELECTRIC_FIELD=0."), T(" BUT, THE Z OR THE Y DIRECTION ARE LARGER THAN ONE CELL."), T(" PUT THE Z OR THE y NUMBER OF CELL EQUAL TO ONE. ")}},
    {8001, {T("] THIS VOLUM "), kName1, T(" CANNOT HAVE CHARGE NEUTRARLITY ACTIVIATED")}},
    {8002, {T("] ONLY TRANSPORT IN THE X DIRECTION"), T(" (RED LINE) IS IMPLEMENTED")}},
    {8003, {T("] ONLY ONE TYPE OF BOUNDARY CONDITONS"), T(" DC,AC,TRANS IS ACCEPTED (DC & AC TRUE includes voltage in AC)")}},
    {8004, {T("] ONE RESERVOIRS CONTAINS"), kName1, T(" AND "), kName2, T(" ."), T("PUT JUST ONE VOLUM")}},
    {8005, {T("] THE RESERVOIRS "), kName1, T(" HAS A TRANSIENT BOUNDARY CONDITIONS. "), T("DIFFERENT FROM OTHER "), kName2}},
    {8006, {T("] FOR CHARGE NEUTRALITY THE RESERVOIRS "), kName1, T("AND"), kName2, T(" NEED TO HAVE BEEN ACTIVATED. NOT ONLY ONE")}},
    {8007, {T("] FOR CHARGE NEUTRALITY THE RESERVOIRS "), kName1, T(" AND "), kName2, T(" NEED TO HAVE IDENTICAL VALUES OF "), T(" NSTOP_CON,MITJA_CON,FILTRE AND ITERNEUSTART")}},
    {8008, {T("] TWO RESERVOIRS ARE MANDATORY")}},
    {8009, {T("] THE ACCELERATED INJECTION IS MANDATORY"), T(" IF A NON-LINEAR DISPERSION RESERVOIRS ARE USED.")}},
    {8010, {T("] THERE IS NO RESERVOIR IN THE SOURCE"), T(" THE FLAGELECTRONS HAS TO BE TRUE IN THE CONTACTS AND IN THE"), T(" APROPIATE INTERNAL VOLUMES.")}},
    {8011, {T("] THERE IS NO RESERVOIR IN THE DRAIN"), T(" THE FLAGELECTRONS HAS TO BE TRUE IN THE CONTACTS AND IN THE"), T(" APROPIATE INTERNAL VOLUMES.")}},
    {9001, {T("] THE X DIMENSION OF THE VOLUM   "), kName2, T(" MUST BE A MULTIPLE OF "), kR1, T(".NOW IT IS  "), kR2}},
    {9002, {T("] THE TEMPORAL STEP OF SCHRODINGER"), T(" DTSCHO="), kR1, T(" AND SPATIAL STEP OF SCHRODINGER DXSCHO="), kR2, T(" ARE INCOMPATIBLE.      FOR AN ACCURATE SOLUTION :  "), T("       0.4<HVAR*DTSCHO/(DXSCHO^2*M)<0.5                 ")}},
    {9003, {T("] ERROR IN WAVE CELL "), kI1, T(" IN X :"), kR1, T(" WHEN COMPARING WITH CELL "), kI1Less1, T(" IN X :"), kR2}},
    {9004, {T("] ERROR WHEN DEFINING ZONAACTIVA")}},
    {9006, {T("] THE LENGHT X1: "), kR1, T(" IS SHORTER THAN 3.5 TIMES THE DISPERSIO_X "), kR2}},
    {9007, {T("] THE LENGHT X2: "), kR1, T(" IS SHORTER THAN 3.5 TIMES THE DISPERSIO_X: "), kR2}},
    {9008, {T("] THE LENGHT OF THE CELL: "), kR1, T(" IS SHORTER THAN DXSCHO: "), kR2}},
    {9009, {T("] THE EFFECTIVE MASS : "), kR1, T(" IN MATERIAL "), kMat1, T(" IS DIFFERENT FROM:"), kR2, T(". MULTIPLE EFFECTIVE MASSES IS NOT IMPLEMENTED YET")}},
    {9010, {T("] MATERIALS WITH PARABOLIC AND LINEAR "), T(" DISPERSIONS ARE MIXED. ONLY ONE TYPE OF DISPERSION IS ALLOWED")}},
    {9011, {T("] THE LENGHT Y: "), kR1, T(" IS SHORTER THAN 6 TIMES THE DISPERSIO_Y "), kR2}},
    {9012, {T("] THE LENGHT Y2: "), kR1, T(" IS SHORTER THAN 3.5 TIMES THE DISPERSIO_Y: "), kR2}},
    {9013, {T("] THE LINEAR DISPERSION CAN NOT BE "), T(" SIMULATED BY SUPERPOSITION. NOT IMPLEMENTED YET")}},
    {9014, {T("] ERROR IN WAVE CELL "), kI1, T(" IN Y :"), kR1, T(" WHEN COMPARING WITH CELL "), kI1Less1, T(" IN Y :"), kR2}},
    {9015, {T("] THE LINEAR DISPERSION NEEDS "), T(" CONFY=TRUE AND CONFZ=FALSE")}},
    {9016, {T("] THE TEMPORAL STEP OF DIRAC"), T(" DTSCHO="), kR1, T(" AND SPATIAL STEP OF DIRAC DXSCHO="), kR2, T(" ARE INCOMPATIBLE.      FOR AN ACCURATE SOLUTION :  "), T("       0.01<VF*DTSCHO*sqr(2)/min(DXSCHO,DYSCHO)<0.999   ")}},
    {9017, {T("] THE LENGHT OF BOX IN THE Z DIRECTION: "), kR1, T(" IS SHORTER THAN 6 TIMES THE DISPERSIO_Z "), kR2}},
    {9018, {T("] THE QUANTUM GRID HAS NO NODES. LAST NODE IN X:"), kI1, T(" LAST NODE IN Z:"), kI2}},
    // A packet of width 0 is 0/0 at every node.
    {9019, {T("] THE DISPERSIO_X OF THE WAVE PACKETS: "), kR1, T(" MUST BE GREATER THAN ZERO")}},
    {9020, {T("] THE DISPERSIO_Z OF THE WAVE PACKETS: "), kR1, T(" MUST BE GREATER THAN ZERO")}},
    // The explicit step grows without bound once dt times the largest energy
    // on the grid (kinetic plus potential) exceeds hbar. The bound holds for
    // the potential the contacts set; space charge moves it during the run.
    {9021, {T("] THE TEMPORAL STEP OF SCHRODINGER DTSCHO="), kR1, T(" IS UNSTABLE WITH THE POTENTIAL ENERGY ON THE"), T(" QUANTUM GRID. IT MUST NOT EXCEED "), kR2,
            T(" FOR A FIXED POTENTIAL: SPACE CHARGE MOVES THE POTENTIAL, SO KEEP THE STEP BELOW 0.95 OF IT")}},
    // A grid beyond the ceiling would take gigabytes and minutes to build.
    {9022, {T("] THE QUANTUM GRID WOULD HAVE "), kR1, T(" NODES, ABOVE THE CEILING OF "), kR2, T(" (1E8). ENLARGE THE QUANTUM STEPS (DX_QUANTUM, DZ_QUANTUM)")}},
    // A trajectory started off the grid has no wave to move it.
    {9023, {T("] THE RELATIVE START (SWEEP_START) "), kR1, T(" OF THE TRANSMISSION STUDY PUTS DIRAC TRAJECTORIES OFF THE QUANTUM GRID: IT MUST LIE BETWEEN "), kR2, T(" AND 1 MINUS THAT, THREE PACKET WIDTHS (WIDTH_Z) FROM EITHER END")}},
    // An electron keeps its valley across materials; one switched off has no masses.
    {9024, {T("] ELECTRONS OF VALLEY"), kValley2, T(" CAN PASS FROM MATERIAL "), kMat1, T(" INTO MATERIAL "), kMat2,
            T(" WHICH HAS THAT VALLEY SWITCHED OFF. TOUCHING MATERIALS THAT HOLD ELECTRONS MUST SWITCH ON EVERY VALLEY THE CONTACTS INJECT")}},
    {71001, {T("] VARIABLE INICIAL>VARIABLE FINAL"), T(" IN VOLUM: "), kName1}},
    {71002, {T("] MALLA INICIAL>MALLA FINAL"), T(" IN VOLUM: "), kName1}},
    {71003, {T("] THE MATERIAL NUMBER "), kI2, T(" OF VOLUM "), kName1, T(" IS NOT A MATERIAL OF THE DESIGN")}},
    {72009, {T("] THE CELLS OF VOLUME "), kName1, T(" AND VOLUME "), kName2Of3, T(" DO NOT MEET ALONG "), kAxis2Of3, T(": A CELL EDGE OF THE FIRST AT"), kR1, T(" M FACES ONE OF THE SECOND AT"), kR2, T(" M; THE CELL EDGES OF TOUCHING VOLUMES MUST LINE UP (BOXES AND NUMBER OF CELL)")}},
    {72010, {T("] THE TYPE OF CELL"), kI2, T(" OF VOLUM "), kName1, T(" IS INCORRECT")}},
};
// clang-format on

// find_row takes the first row of a code, so a repeated code would print
// another check's text for the refusal.
constexpr bool codes_are_unique() {
  for (std::size_t a = 0; a < std::size(kTable); ++a)
    for (std::size_t b = a + 1; b < std::size(kTable); ++b)
      if (kTable[a].code == kTable[b].code) return false;
  return true;
}
static_assert(codes_are_unique(), "two rows of the message table share a code");

const Row* find_row(int32_t codi) {
  for (const Row& row : kTable)
    if (row.code == codi) return &row;
  return nullptr;
}

// A name entry as a 20-character item. An entry never written holds zero
// bytes; it prints as blanks so the buffer never carries a NUL.
std::string name_item(int64_t k) {
  std::string s(kNameLen, ' ');
  if (k < 1 || k > 200) return s;
  std::string_view n = volum.nom(static_cast<int>(k));
  for (std::size_t p = 0; p < n.size() && p < s.size(); ++p)
    if (n[p] != '\0') s[p] = n[p];
  return s;
}

const MaterialRange* range_row(int32_t i2) {
  const int32_t row = i2 / 100;
  return i2 >= 0 && row < kMaterialRangeRows ? &kMaterialRanges[row] : nullptr;
}

// "THE EFFECTIVE MASS (PV3_MASS_Y) ": '#' becomes the valley or slot number.
std::string setting_item(int32_t i2) {
  const MaterialRange* r = range_row(i2);
  if (r == nullptr) return "THE SETTING ";
  std::string s = r->what;
  for (const char* c = r->name; *c != '\0'; ++c) {
    if (*c == '#') s += std::to_string(i2 % 100);
    else s += *c;
  }
  return s + ") ";
}

// "SWITCH PV5_ON": '#' becomes the valley or slot number.
std::string record_item(int32_t i2) {
  const RecordSetting* r = record_setting_row(i2);
  if (r == nullptr) return "SETTING ?";
  std::string s = std::string(r->what) + " ";
  for (const char* c = r->name; *c != '\0'; ++c) {
    if (*c == '#') s += std::to_string(i2 % 100);
    else s += *c;
  }
  return s;
}

// A real as the single-precision field the messages use; a value that field
// would show as Infinity or 0 (past 3.4E38 or below 1.2E-38) keeps its own
// digits, so a refused 1E300 reads 1E300.
void real_item(Record& rec, double v) {
  const float f = static_cast<float>(v);
  const bool lost = (std::isinf(f) && std::isfinite(v)) || (v != 0.0 && std::fabs(f) < std::numeric_limits<float>::min());
  if (lost) rec.d(v);
  else rec.r(f);
}

std::string row_text(const Row& row, int32_t i1, int32_t i2, double r1, double r2) {
  Record rec;
  rec.text("KESTRAN ERROR [").i(row.code);
  for (const Item& it : row.items) {
    switch (it.kind) {
      case Kind::kEnd: return rec.str();
      case Kind::kText: rec.text(it.text); break;
      case Kind::kI1: rec.i(i1); break;
      case Kind::kI2: rec.i(i2); break;
      // Wraps like the 32-bit arithmetic it stands for; never overflows.
      case Kind::kI1Less1: rec.i(static_cast<int32_t>(static_cast<int64_t>(i1) - 1)); break;
      case Kind::kR1: real_item(rec, r1); break;
      case Kind::kR2: real_item(rec, r2); break;
      case Kind::kName1: rec.text(name_item(i1)); break;
      case Kind::kName2: rec.text(name_item(i2)); break;
      case Kind::kMat1: rec.text(name_item(int64_t{100} + i1)); break;
      case Kind::kSetting2: rec.text(setting_item(i2)); break;
      case Kind::kRange2: rec.text(range_row(i2) ? range_row(i2)->range : "?"); break;
      case Kind::kSwitch1: rec.text(switch_row(i1) ? switch_row(i1)->name : "?"); break;
      case Kind::kBias2: rec.text(bias_row(i2) ? bias_row(i2)->name : "?"); break;
      case Kind::kRecord2: rec.text(record_item(i2)); break;
      case Kind::kValues2: rec.text(record_setting_row(i2) ? allowed_text(record_setting_row(i2)->allowed) : "?"); break;
      case Kind::kVolume2: rec.text(volume_range_row(i2) ? std::string(volume_range_row(i2)->what) + volume_range_row(i2)->name + ") " : "THE SETTING "); break;
      case Kind::kVolRange2: rec.text(volume_range_row(i2) ? volume_range_row(i2)->range : "?"); break;
      case Kind::kAxis2: rec.text(i2 == 1 ? "X" : i2 == 2 ? "Y" : i2 == 3 ? "Z" : "?"); break;
      case Kind::kMat2: rec.text(name_item(int64_t{100} + i2 % 1000)); break;
      case Kind::kValley2: rec.i(i2 / 1000); break;
      case Kind::kInjTime1: rec.text("INJ" + std::to_string(i1) + "_TIME"); break;
      case Kind::kName2Of3: rec.text(i2 % 1000 == 0 ? "(NO VOLUME)         " : name_item(i2 % 1000)); break;
      case Kind::kAxis2Of3: rec.text(i2 / 1000 == 1 ? "X" : i2 / 1000 == 2 ? "Y" : i2 / 1000 == 3 ? "Z" : "?"); break;
      case Kind::kSlot2Of3: rec.text(std::to_string(i2 % 1000)); break;
      case Kind::kCode2Of3: rec.text(std::to_string(i2 / 1000)); break;
      case Kind::kBox1: {
        if (i1 <= 0) return rec.str();
        static constexpr const char* kNames[] = {"?", "BOX_IX1", "BOX_IX2", "BOX_IY1", "BOX_IY2", "BOX_IZ1", "BOX_IZ2"};
        const int32_t at = i1 % 10 <= 6 ? i1 % 10 : 0;
        const char* axis = at == 0 ? "?" : at <= 2 ? "X" : at <= 4 ? "Y" : "Z";
        rec.text(std::string(": ") + kNames[at] + " IS").i(i2).text("WHILE THE MESH HAS").i(i1 / 10);
        rec.text(std::string("CELLS ALONG ") + axis + ": THE BOX'S NODE INDICES RUN FROM 0 TO").i(i1 / 10);
        break;
      }
    }
  }
  return rec.str();
}

std::string ok_text() { return Record().text("[OK] SIMULATION DESIGN FREE FROM ERRORS").str(); }

}  // namespace

void set_error_buffer(const std::string& text) { varsimul_error.missatge_error.assign(text); }

std::string message_text(int32_t codi, int32_t i1, int32_t i2, double r1, double r2) {
  if (codi == kCodeOk) return ok_text();
  if (codi == kCodeAlloc) return alloc_error_text();
  const Row* row = find_row(codi);
  if (row == nullptr || row->blank) return {};
  return row_text(*row, i1, i2, r1, r2);
}

void message(int32_t codi, int32_t i1, int32_t i2, double r1, double r2) {
  if (codi == kCodeAlloc) {
    alloc_check();
    return;
  }
  if (codi == kCodeOk) {
    set_error_buffer(ok_text());
    return;
  }
  if (const Row* row = find_row(codi)) {
    if (row->blank)
      varsimul_error.missatge_error.blank();
    else
      set_error_buffer(row_text(*row, i1, i2, r1, r2));
    return;
  }
  // A code nobody defined is a programming error: stop rather than leave a
  // buffer that reads as "no error".
  std::string line = Record().text("KESTRAN ERROR [").i(codi).text("] IS NOT DEFINED").str();
  if (volum.flag_eco == 1) put_line(stdout, line);
  engine_stop(kExitError, line);
}

}  // namespace kestran
