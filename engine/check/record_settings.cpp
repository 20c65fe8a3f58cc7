/*
 * Checks an input record's property list against two tables. `rows_valid` walks the
 * `kRecordSettings` rows of the record's kind and reports the first value outside its allowed set
 * as message 3085 for materials or 3086 otherwise. `circuit_settings_valid` first checks the
 * circuit-gated rows, then checks each volume range that matches the circuit's model against [lo,
 * hi], reporting 3087.
 */
#include "check/record_settings.hpp"

#include "check/input_records.hpp"
#include "check/material_ranges.hpp"
#include "check/message.hpp"
#include "common/blocks/design.hpp"

namespace kestran {

namespace {

bool rows_valid(RecordKind kind, const PropList& p, int32_t id, bool circuit) {
  for (int32_t row = 0; row < kRecordSettingRows; ++row) {
    const RecordSetting& s = kRecordSettings[row];
    // `circuit` picks either only the circuit rows or only the others, so the two callers never
    // check the same row.
    if (s.record != kind || (s.when == When::circuit) != circuit) continue;
    if (s.when == When::dirac && flags.flag_quantic != 2) continue;
    for (int n = 0; n < s.count; ++n) {
      const bool gated = s.when == When::switch_on || s.when == When::circuit;
      if (gated && p.value(s.when_pos + n * s.stride) != 1.0) continue;
      const double v = p.value(s.pos + n * s.stride);
      if (allowed_value(s.allowed, v)) continue;
      // A row of several values names the one that failed, counted from 1; with stride 3 and n = 2
      // it reads pos + 6 and reports index 3. A single-valued row reports 0.
      const int32_t index = s.count > 1 ? n + 1 : 0;
      message(kind == RecordKind::material ? 3085 : 3086, id, record_setting_code(row, index), v);
      return false;
    }
  }
  return true;
}

}  // namespace

bool record_settings_valid(RecordKind kind, const PropList& p, int32_t id) { return rows_valid(kind, p, id, false); }

bool circuit_settings_valid(const PropList& p, int32_t id, bool drain) {
  // Any value at position 7 other than exactly 1 accepts the record without checks.
  if (p.value(7) != 1.0) return true;
  if (!rows_valid(RecordKind::volume, p, id, true)) return false;
  auto applies = [&](const VolumeRange& r) {
    const bool line = r.scope == VolumeScope::line || r.scope == VolumeScope::line_drain || r.scope == VolumeScope::line_other;
    // Line rows apply only when value 8 is 50, and capacitor rows only when it is 4. `drain`
    // chooses between line_drain and line_other.
    if (line && p.value(8) != 50.0) return false;
    if (r.scope == VolumeScope::line_drain && !drain) return false;
    if (r.scope == VolumeScope::line_other && drain) return false;
    return !(r.scope == VolumeScope::capacitor && p.value(8) != 4.0);
  };
  for (int32_t row = 0; row < kVolumeRangeRows; ++row) {
    const VolumeRange& r = kVolumeRanges[row];
    if (!applies(r)) continue;
    // A setting the circuit's model reads as something else (the drain line's
    // CIRCUIT_R is its load) is checked, and named, by that model's row.
    bool taken = false;
    if (r.scope == VolumeScope::circuit)
      for (int32_t other = 0; other < kVolumeRangeRows; ++other)
        taken = taken || (other != row && kVolumeRanges[other].scope != VolumeScope::circuit &&
                          kVolumeRanges[other].pos == r.pos && applies(kVolumeRanges[other]));
    if (taken) continue;
    const double v = p.value(r.pos);
    // Written negated so that a NaN value also fails.
    if (!(v >= r.lo && v <= r.hi)) {
      message(3087, id, row, v);
      return false;
    }
  }
  return true;
}

}  // namespace kestran
