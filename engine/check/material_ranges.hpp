// The material settings that the run divides by, squares into a rate or
// takes as a count of electrons: each has a range outside which the run has
// no meaning (NaN, no scattering, a hang in the flight loop). The check of the
// materials and the text of its message read the same rows.
#pragma once

#include <cstdint>

#include "common/mechanism_codes.hpp"

namespace kestran {

enum class RangeKind : uint8_t {
  material,       // every material
  valley,         // each parabolic valley that is on
  linear_valley,  // each linear valley that is on
  slot,           // each slot that is on (scattering on) whose code reads the row's setting
};

// Which records a row checks. A slot row names the setting and unit it
// checks (a slot_reads bit, common/mechanism_codes.hpp): it applies to a slot
// whose code's row reads that bit and every bit of `with`, or to every slot
// that is on whatever its code (`every_slot`).
struct RangeScope {
  RangeKind kind;
  uint32_t read = 0;
  uint32_t with = 0;
  bool every_slot = false;
};

inline constexpr RangeScope kMaterialScope{RangeKind::material};
inline constexpr RangeScope kValleyScope{RangeKind::valley};
inline constexpr RangeScope kLinearValleyScope{RangeKind::linear_valley};
constexpr RangeScope slot_reading(uint32_t read, uint32_t with = 0) { return {RangeKind::slot, read, with, false}; }
constexpr RangeScope every_slot(uint32_t read) { return {RangeKind::slot, read, 0, true}; }

struct MaterialRange {
  const char* what;  // text before the name, e.g. "THE EFFECTIVE MASS ("
  const char* name;  // setting name; '#' stands for the valley or slot number
  RangeScope scope;
  int offset;        // position in the material record (scope material), else offset in its group
  double lo, hi;
  const char* range;  // "lo AND hi" as the message says it
  int32_t code = 3077;  // the message that reports it
  bool zero_is_no_rate = true;  // a slot setting of exactly 0 passes (see below)
};

// Entered values (masses in free-electron masses). The shipped catalogue
// sits well inside each: masses 0.067 to 1, densities 7.6e-7 kg/m^2 (a 2-D
// sheet) to 5360 kg/m^3, sound velocities 5240 to 21000 m/s, couplings 7 to
// 18 eV (acoustic) and 5e10 to 1e11 eV/m (optical), particle weight 1.
// A slot setting of exactly 0 gives that slot no rate (its rates are not
// finite and are stored as 0), which a design may mean: it passes.
// clang-format off
inline constexpr MaterialRange kMaterialRanges[] = {
    // The injection rate scales with the weight: 2^31 - 1 draws electrons
    // without end in the first step.
    {"THE PARTICLE WEIGHT (", "PARTICLE_WEIGHT", kMaterialScope, 4, 1e-3, 1e3, "1E-3 AND 1E3"},
    // A mass of 0 or below gives NaN energies and velocities.
    {"THE EFFECTIVE MASS (", "PV#_MASS_X", kValleyScope, 2, 1e-3, 100.0, "1E-3 AND 100"},
    {"THE EFFECTIVE MASS (", "PV#_MASS_Y", kValleyScope, 3, 1e-3, 100.0, "1E-3 AND 100"},
    {"THE EFFECTIVE MASS (", "PV#_MASS_Z", kValleyScope, 4, 1e-3, 100.0, "1E-3 AND 100"},
    // Rates grow as the coupling squared: far above, every flight ends in an
    // event at once and the step never ends.
    {"THE ACOUSTIC DEFORMATION POTENTIAL (", "S#_COUPLING", slot_reading(slot_reads::D_eV), 4, 0.0, 1e3, "0 AND 1E3 EV"},
    {"THE OPTICAL DEFORMATION POTENTIAL (", "S#_COUPLING", slot_reading(slot_reads::D_eV_m), 4, 0.0, 1e13, "0 AND 1E13 EV/M"},
    // Rates divide by the density and the sound velocity (squared); a
    // negative one gives negative rates, a phonon of negative speed no angle.
    // A sheet's density is per area: graphene 7.6e-7 kg/m^2; a solid's is the last row.
    {"THE MASS DENSITY (", "S#_DENSITY", slot_reading(slot_reads::rho_m2), 8, 1e-9, 1e5, "1E-9 AND 1E5 KG/M^2, A SHEET'S (OR BE 0: NO RATE)"},
    {"THE SOUND VELOCITY (", "S#_SOUND_VELOCITY", slot_reading(slot_reads::vs), 9, 100.0, 1e5, "100 AND 1E5 M/S (OR BE 0: NO RATE)"},
    {"THE MECHANISM MASS (", "S#_MASS", slot_reading(slot_reads::m), 10, 1e-3, 100.0, "1E-3 AND 100 (OR BE 0: NO RATE)"},
    // The contacts' largest energy divides by the velocity along x (0 gives an
    // infinite wave vector); the motion squares all three. Graphene's 1e6 m/s
    // sits inside; none reaches the speed of light. A valley confined along y
    // or z may have no velocity there.
    {"THE LINEAR-BAND VELOCITY (", "LV#_VEL_X", kLinearValleyScope, 2, 1e3, 1e8, "1E3 AND 1E8 M/S"},
    {"THE LINEAR-BAND VELOCITY (", "LV#_VEL_Y", kLinearValleyScope, 3, 0.0, 1e8, "0 AND 1E8 M/S"},
    {"THE LINEAR-BAND VELOCITY (", "LV#_VEL_Z", kLinearValleyScope, 4, 0.0, 1e8, "0 AND 1E8 M/S"},
    // The polar rate's occupation is 1 / (exp(hw / kT) - 1) and its strength
    // 1/eps_inf - 1/eps_static: a negative phonon energy or permittivity gives
    // negative rates, 1e300 infinite ones. GaAs: 35 meV, 10.9 and 12.9. The
    // energy row is for a code that reads eps_inf too: the polar rate.
    {"THE POLAR OPTICAL PHONON ENERGY (", "S#_ENERGY", slot_reading(slot_reads::hw, slot_reads::einf), 5, 1e-4, 1.0, "1E-4 AND 1 EV (OR BE 0: NO RATE)"},
    {"THE HIGH-FREQUENCY PERMITTIVITY (", "S#_EPS_INF", slot_reading(slot_reads::einf), 13, 1.0, 1e4, "1 AND 1E4 (OR BE 0: NO RATE)"},
    {"THE STATIC PERMITTIVITY (", "S#_EPS_STATIC", slot_reading(slot_reads::es), 14, 1.0, 1e4, "1 AND 1E4 (OR BE 0: NO RATE)"},
    // The screening length takes the square root of the density: a negative
    // one is NaN. 1e28 1/m^3 is above any doping a semiconductor holds.
    {"THE IONISED-IMPURITY DENSITY (", "S#_IMPURITIES", slot_reading(slot_reads::NI), 12, 1e6, 1e28, "1E6 AND 1E28 1/M^3 (OR BE 0: NO RATE)"},
    // q times 1e27 dopants per m^3 (1e21 per cm^3), the most any
    // semiconductor is doped to (heavily doped contacts hold 1e26); 1e40
    // C/m^3 put volts of kilometres on a nanometre cell and the flight never
    // ended. Acceptors count negative.
    {"THE DOPING CHARGE DENSITY (", "DOPING", kMaterialScope, 2, -1.6e8, 1.6e8, "-1.6E8 AND 1.6E8 C/M^3 (1E27 DOPANTS PER M^3)"},
    // Measured from the band edge; no band model holds volts away from it,
    // and the contacts inject up to it plus a few kT.
    {"THE FERMI LEVEL (", "FERMI", kMaterialScope, 3, -5.0, 5.0, "-5 AND 5 EV"},
    // A probability: the injection draws spin +1 below it.
    {"THE SPIN-UP PROBABILITY (", "SPIN_UP", kMaterialScope, 5, 0.0, 1.0, "0 AND 1"},
    // gamma(E) = E (1 + alpha E): Si 0.5, GaAs 0.64, InSb 4 1/eV. 2^31 - 1
    // made every rate infinite and the flight loop never advanced. Only the
    // Si-like codes read it; a value outside is refused in any slot that is on.
    {"THE NON-PARABOLICITY (", "S#_NONPARABOLICITY", every_slot(slot_reads::alpha), 7, 0.0, 5.0, "0 AND 5 1/EV"},
    // Every event of a slot gives or takes its energy, whatever the code (an
    // acoustic or impurity slot too): 1e300 eV left the electron's energy
    // infinite. Phonons stay below 0.2 eV, photons within the tables' top.
    {"THE PHONON OR PHOTON ENERGY (", "S#_ENERGY", every_slot(slot_reads::hw), 5, 0.0, 10.0, "0 AND 10 EV"},
    // The three-dimensional codes and the 2-D gas (whose form factor holds
    // the thickness) read a solid's density per volume: solid hydrogen 86,
    // Si 2329, GaAs 5360, osmium 22590 kg/m^3. The sheet's floor there made
    // the rates 5e12 times a solid's and the run never ended.
    // The Klein step's band velocity: at 0 (or below) every electron whose
    // wave vector turns along a field tunnels, and nothing holds a device's
    // electrons in their band. It is read whenever a slot holds the Klein
    // code, on or off, with scattering or without, and 0 is no "no rate" here.
    {"THE KLEIN BAND VELOCITY (", "S#_SOUND_VELOCITY", slot_reading(slot_reads::klein_v), 9, 1e3, 1e8, "1E3 AND 1E8 M/S", 3077, false},
    {"THE MASS DENSITY (", "S#_DENSITY", slot_reading(slot_reads::rho_m3), 8, 50.0, 3e4, "50 AND 3E4 KG/M^3, A SOLID'S (OR BE 0: NO RATE)", 3099},
    // The rates below multiply by these as they stand: a negative one gave a
    // negative rate, which the flight read as a time running backwards, and
    // a negative cumulative table picked no mechanism. The photon rate is a
    // rate itself: the ceiling on a material's total (1e17 1/s) bounds it.
    {"THE PHOTON RATE (", "S#_PHOTON_RATE", slot_reading(slot_reads::Rph), 21, 0.0, 1e17, "0 AND 1E17 1/S"},
    // Si's intervalley slots end in 5 valleys (1 g-type and 4 f-type); no
    // band has more than a dozen equivalent minima.
    {"THE NUMBER OF FINAL VALLEYS (", "S#_FINAL_VALLEYS", slot_reading(slot_reads::Zf), 6, 1.0, 100.0, "1 AND 100 (OR BE 0: NO RATE)"},
    // The inverse of the 2-D gas's effective thickness: 1e5 1/m is a gas 10
    // micrometres thick, 1e10 1/m one a tenth of an atom.
    {"THE TWO-DIMENSIONAL FORM FACTOR (", "S#_FORM_FACTOR", slot_reading(slot_reads::F), 11, 1e5, 1e10, "1E5 AND 1E10 1/M (OR BE 0: NO RATE)"},
};
// clang-format on

inline constexpr int32_t kMaterialRangeRows = sizeof(kMaterialRanges) / sizeof(kMaterialRanges[0]);

// Whether a slot row applies to a slot (on, scattering on) holding `code`.
constexpr bool range_applies(const RangeScope& s, int32_t code) {
  if (s.kind != RangeKind::slot) return false;
  if (s.every_slot) return true;
  const uint32_t need = s.read | s.with;
  return (slot_reads_of(code) & need) == need;
}

// The slot settings some code reads that no row ranges, and why. A code
// reading a setting that is neither ranged nor here does not build: its
// setting gets a row (its message text, range and record offset) or a line
// here.
inline constexpr uint32_t kUnrangedSlotReads =
    slot_reads::dur |                                   // an event takes at least one step
    slot_reads::klein_k;                                // the Klein step's cut-off, not a rate's

// The offset in a slot's group of the setting a bit reads.
constexpr int slot_offset(uint32_t bit) {
  using namespace slot_reads;
  switch (bit) {
    case D_eV: case D_eV_m: return 4;
    case hw: return 5;
    case Zf: return 6;
    case alpha: return 7;
    case rho_m3: case rho_m2: return 8;
    case vs: case klein_v: return 9;
    case m: return 10;
    case F: return 11;
    case NI: return 12;
    case einf: return 13;
    case es: return 14;
    case Rph: case klein_k: return 21;
    case dur: return 3;
    default: return -1;
  }
}

namespace detail {
// Every slot setting a code reads has a row or is unranged, and each slot
// row checks the offset of the setting it names.
constexpr bool every_read_is_ranged() {
  uint32_t read = 0, ranged = 0;
  for (const MechanismCode& c : kMechanismCodes) read |= c.reads;
  for (const MaterialRange& r : kMaterialRanges)
    if (r.scope.kind == RangeKind::slot) ranged |= r.scope.read;
  return (read & ~(ranged | kUnrangedSlotReads)) == 0;
}
static_assert(every_read_is_ranged(), "a slot setting a mechanism row reads has no range row and is not unranged");

constexpr bool slot_rows_name_one_setting() {
  for (const MaterialRange& r : kMaterialRanges) {
    if (r.scope.kind != RangeKind::slot) continue;
    const uint32_t b = r.scope.read;
    if (b == 0 || (b & (b - 1)) != 0 || slot_offset(b) != r.offset) return false;
  }
  for (int i = 0; i < slot_reads::kBits; ++i)
    if (slot_offset(1u << i) < 0) return false;
  return true;
}
static_assert(slot_rows_name_one_setting(), "a slot range row names one slot_reads bit, at that setting's offset");
}  // namespace detail

// The message's second integer carries the row and the valley or slot number.
constexpr int32_t material_range_code(int32_t row, int32_t index) { return row * 100 + index; }

// The settings of a contact volume's external circuit that the run divides
// by or multiplies currents with, checked while the circuit is on.
enum class VolumeScope : uint8_t {
  circuit,  // circuit on
  line,     // circuit on with the transmission line (model 50)
  capacitor,  // circuit on with the series capacitor (model 4)
  line_drain,  // the drain's transmission line
  line_other,  // the transmission line of any other contact (the source's)
};

struct VolumeRange {
  const char* what;  // text before the name
  const char* name;
  VolumeScope scope;
  int pos;  // position in the volume record
  double lo, hi;
  const char* range;
};

// clang-format off
inline constexpr VolumeRange kVolumeRanges[] = {
    // The contact takes V0 + R I: a nanoscale channel carries microamperes, so
    // a megaohm already moves it by volts; 1e300 ohm sent it to infinity and
    // the flight never ended.
    {"THE SERIES RESISTANCE (", "CIRCUIT_R", VolumeScope::circuit, 13, 0.0, 1e6, "0 AND 1E6 OHM"},
    // The line's system is a dense square of 2 N + 1 rows per contact: the
    // GaAs diode's 2 ps took 3 s with 200 segments and over a minute with
    // 1000; 2^31 - 1 overflowed the sizes and crashed.
    {"THE NUMBER OF SEGMENTS OF THE TRANSMISSION LINE (", "LINE_SEGMENTS", VolumeScope::line, 9, 1.0, 200.0, "1 AND 200"},
    // The capacitor charges by I dt / C each step: none divides by zero, and
    // below a zeptofarad a microampere moves the contact by kilovolts a step.
    {"THE CAPACITANCE OF THE SERIES CAPACITOR (", "CIRCUIT_F", VolumeScope::capacitor, 17, 1e-21, 1.0, "1E-21 AND 1 F"},
    // The line ends in its load: the drain's line reads it from CIRCUIT_R,
    // the source's from CIRCUIT_V0. The line's matrix divides by it, in single
    // precision: 0 or below stopped the run at set-up, and 1e-100 ohm filled its
    // records with infinities. A micro-ohm is a short for any contact.
    {"THE LOAD OF THE TRANSMISSION LINE (", "CIRCUIT_R", VolumeScope::line_drain, 13, 1e-6, 1e6, "1E-6 AND 1E6 OHM"},
    {"THE LOAD OF THE TRANSMISSION LINE (", "CIRCUIT_V0", VolumeScope::line_other, 14, 1e-6, 1e6, "1E-6 AND 1E6 OHM"},
    // Each segment's inductance and each node's capacitance enter the line's
    // matrix as (Poisson step) / L and / C, and its inverse, in single
    // precision, as their reciprocals: 0 or below stopped the run at set-up,
    // 1e-300 or 1e30 filled the records with infinities, 1e300 left a row of
    // zeros. A millimetre of line holds about 0.4 nH and 0.1 pF; a femtohenry
    // and a zeptofarad are less than any nanometre of wire holds.
    {"THE INDUCTANCE OF A SEGMENT OF THE TRANSMISSION LINE (", "CIRCUIT_F", VolumeScope::line_drain, 17, 1e-15, 1e-3, "1E-15 AND 1E-3 H"},
    {"THE CAPACITANCE OF A NODE OF THE TRANSMISSION LINE (", "CIRCUIT_P18", VolumeScope::line_drain, 18, 1e-21, 1e-9, "1E-21 AND 1E-9 F"},
    {"THE INDUCTANCE OF A SEGMENT OF THE TRANSMISSION LINE (", "CIRCUIT_P19", VolumeScope::line_other, 19, 1e-15, 1e-3, "1E-15 AND 1E-3 H"},
    {"THE CAPACITANCE OF A NODE OF THE TRANSMISSION LINE (", "CIRCUIT_P20", VolumeScope::line_other, 20, 1e-21, 1e-9, "1E-21 AND 1E-9 F"},
};
// clang-format on

inline constexpr int32_t kVolumeRangeRows = sizeof(kVolumeRanges) / sizeof(kVolumeRanges[0]);

inline const VolumeRange* volume_range_row(int32_t i2) {
  return i2 >= 0 && i2 < kVolumeRangeRows ? &kVolumeRanges[i2] : nullptr;
}

}  // namespace kestran
