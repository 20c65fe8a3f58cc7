#include "check/setting_range.hpp"

#include <algorithm>
#include <cctype>

#include "check/general_bounds.hpp"
#include "check/material_ranges.hpp"

namespace kestran {

namespace {

// A row's name against a catalogue name: letters without regard to case,
// '#' one or more digits.
bool name_matches(std::string_view row, std::string_view name) {
  std::size_t i = 0;
  for (const char c : row) {
    if (c == '#') {
      const std::size_t start = i;
      while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
      if (i == start) return false;
      continue;
    }
    if (i >= name.size() ||
        std::toupper(static_cast<unsigned char>(name[i])) != std::toupper(static_cast<unsigned char>(c)))
      return false;
    ++i;
  }
  return i == name.size();
}

void widen(std::optional<SettingRange>& into, double lo, double hi, bool zero_passes, bool lo_excluded = false,
           bool hi_excluded = false) {
  if (!into) {
    into = SettingRange{lo, hi, zero_passes, lo_excluded, hi_excluded};
    return;
  }
  // The lower of the two bounds, passing if either row lets it pass; the
  // higher likewise.
  if (lo < into->lo) into->lo_excluded = lo_excluded;
  else if (lo == into->lo) into->lo_excluded = into->lo_excluded && lo_excluded;
  if (hi > into->hi) into->hi_excluded = hi_excluded;
  else if (hi == into->hi) into->hi_excluded = into->hi_excluded && hi_excluded;
  into->lo = std::min(into->lo, lo);
  into->hi = std::max(into->hi, hi);
  into->zero_passes = into->zero_passes || zero_passes;
}

}  // namespace

std::optional<SettingRange> setting_range(std::string_view name) {
  std::optional<SettingRange> found;
  for (const GeneralRange& r : kGeneralRanges)
    if (name_matches(r.name, name)) widen(found, r.lo, r.hi, r.zero_passes, r.lo_excluded, r.hi_excluded);
  for (const MaterialRange& r : kMaterialRanges) {
    if (!name_matches(r.name, name)) continue;
    // A valley is checked only while it is on; an off one holds 0 in the
    // shipped materials, and the user may type that back.
    const bool valley = r.scope.kind == RangeKind::valley || r.scope.kind == RangeKind::linear_valley;
    widen(found, r.lo, r.hi, valley || (r.scope.kind == RangeKind::slot && r.zero_is_no_rate));
  }
  // A volume setting is ranged by name when a row holds it whatever the
  // circuit's model (the series resistance) or when only one model reads it
  // (the line's segments); one that a model reads as something else is not.
  bool every_model = false;
  std::optional<SettingRange> volume;
  for (const VolumeRange& r : kVolumeRanges) {
    if (!name_matches(r.name, name)) continue;
    every_model = every_model || r.scope == VolumeScope::circuit || r.scope == VolumeScope::line;
    widen(volume, r.lo, r.hi, false);
  }
  if (volume && every_model) widen(found, volume->lo, volume->hi, false);
  return found;
}

bool in_setting_range(const SettingRange& range, double value) {
  const bool above_lo = range.lo_excluded ? value > range.lo : value >= range.lo;
  const bool below_hi = range.hi_excluded ? value < range.hi : value <= range.hi;
  return (above_lo && below_hi) || (range.zero_passes && value == 0.0);
}

}  // namespace kestran
