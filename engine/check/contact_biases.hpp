// The voltages a contact volume applies (constant, ramp, sine and sweep
// settings), by position in the volume record. The check of the contacts and
// the text of its message read the same rows.
#pragma once

namespace kestran {

// A nanoscale contact holds nothing near this: 100 V over a 100 nm device is
// 1e9 V/m, beyond the breakdown field of every semiconductor and far above
// the 10 eV the band models and scattering tables reach. Beyond it the
// currents overflow to infinity and the status lines to NaN.
inline constexpr double kMaxContactBias = 100.0;

struct BiasRow {
  int pos;           // position in the volume record
  const char* name;  // setting name as the message says it
};

inline constexpr BiasRow kContactBiases[] = {
    {14, "CIRCUIT_V0"},      {15, "CIRCUIT_VA"},     {23, "DC_V0"},        {24, "DC_V1"},       {25, "DC_V2"},
    {32, "AC_OFFSET_FIRST"}, {33, "AC_OFFSET_LAST"}, {37, "AC_AMP_FIRST"}, {38, "AC_AMP_LAST"},
};

// The lowest and highest contact voltages the run can set, as far as the
// design tells them (DC ramps and AC sweeps of the reservoirs in use; none
// under the neutrality search): 0 and 0 when none is known.
void span_de_contactes(double& lo, double& hi);

inline const BiasRow* bias_row(int pos) {
  for (const BiasRow& r : kContactBiases)
    if (r.pos == pos) return &r;
  return nullptr;
}

}  // namespace kestran
