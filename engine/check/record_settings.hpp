// The switches and enumerations of the material and volume records: the
// design program writes 0 or 1 for a switch and one of the listed values for
// an enumeration, while the engine reads most switches as == 1 in one place
// and != 0 or "0 gives -1, others leave it" in another, so any other value
// runs half of each meaning. The check of the records and the text of its
// message read the same rows.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/mechanism_codes.hpp"

namespace kestran {

enum class RecordKind : uint8_t { material, volume };

enum class Allowed : uint8_t {
  on_off,         // 0 or 1
  profile,        // Dirac potential profiles 1 to 4
  circuit_model,  // external circuits 1 to 4, transmission line 50
  mechanism,      // a code of a mechanism family
};

enum class When : uint8_t {
  always,
  switch_on,  // while the switch at `when_pos` (moved with the group) is 1
  dirac,      // while the quantum electrons are Dirac packets (the profile is read only then)
  circuit,    // a contact volume's circuit while it is on: checked where the contact takes it
};

struct RecordSetting {
  RecordKind record;
  int pos;           // position of the first of them in the record
  int count;         // 1, or the number of valleys or slots
  int stride;        // positions from one valley or slot to the next
  const char* what;  // "SWITCH" or "SETTING"
  const char* name;  // setting name; '#' stands for the valley or slot number
  Allowed allowed;
  When when = When::always;
  int when_pos = 0;  // the switch of When::switch_on for the first of them
};

// clang-format off
inline constexpr RecordSetting kRecordSettings[] = {
    // Materials.
    {RecordKind::material, 15, 1, 0, "SWITCH", "PARABOLIC", Allowed::on_off},
    {RecordKind::material, 18, 8, 8, "SWITCH", "PV#_ON", Allowed::on_off},
    {RecordKind::material, 24, 8, 8, "SWITCH", "PV#_BAND", Allowed::on_off},
    {RecordKind::material, 81, 1, 0, "SWITCH", "LINEAR", Allowed::on_off},
    {RecordKind::material, 84, 8, 8, "SWITCH", "LV#_ON", Allowed::on_off},
    {RecordKind::material, 90, 8, 8, "SWITCH", "LV#_BAND", Allowed::on_off},
    {RecordKind::material, 150, 1, 0, "SWITCH", "TIGHT_BINDING", Allowed::on_off},
    {RecordKind::material, 284, 10, 23, "SWITCH", "S#_ON", Allowed::on_off},
    {RecordKind::material, 285, 10, 23, "SETTING", "S#_CODE", Allowed::mechanism, When::switch_on, 284},
    {RecordKind::material, 6, 1, 0, "SETTING", "PROFILE_KIND", Allowed::profile, When::dirac},
    // Volumes.
    {RecordKind::volume, 1, 1, 0, "SWITCH", "SCATTERING", Allowed::on_off},
    {RecordKind::volume, 2, 1, 0, "SWITCH", "ELECTRONS", Allowed::on_off},
    {RecordKind::volume, 5, 1, 0, "SWITCH", "INTERNAL_NOBOUNDARY", Allowed::on_off},
    {RecordKind::volume, 7, 1, 0, "SWITCH", "CIRCUIT", Allowed::on_off},
    {RecordKind::volume, 8, 1, 0, "SETTING", "CIRCUIT_MODEL", Allowed::circuit_model, When::circuit, 7},
    {RecordKind::volume, 22, 1, 0, "SWITCH", "DC_RAMP", Allowed::on_off},
    {RecordKind::volume, 28, 1, 0, "SWITCH", "DC_RESTART", Allowed::on_off},
    {RecordKind::volume, 31, 1, 0, "SWITCH", "AC_SWEEP", Allowed::on_off},
    {RecordKind::volume, 36, 1, 0, "SWITCH", "AC_LOG", Allowed::on_off},
    {RecordKind::volume, 42, 1, 0, "SWITCH", "AC_RESTART", Allowed::on_off},
    {RecordKind::volume, 44, 1, 0, "SWITCH", "NO_BIAS", Allowed::on_off},
    {RecordKind::volume, 45, 1, 0, "SWITCH", "ZERO_FIELD", Allowed::on_off},
    {RecordKind::volume, 47, 1, 0, "SWITCH", "NEUTRALITY", Allowed::on_off},
    {RecordKind::volume, 65, 1, 0, "SWITCH", "WAVEFORM_FILE", Allowed::on_off},
};
// clang-format on

inline constexpr int32_t kRecordSettingRows = sizeof(kRecordSettings) / sizeof(kRecordSettings[0]);

// The row of the parabolic valleys' band switches, which a contact's material
// must leave on (the contacts inject conduction electrons).
inline constexpr int32_t kPvBandRow = 2;
static_assert(kRecordSettings[kPvBandRow].pos == 24);

// The message's second integer carries the row and the valley or slot number.
constexpr int32_t record_setting_code(int32_t row, int32_t index) { return row * 100 + index; }

inline const RecordSetting* record_setting_row(int32_t i2) {
  const int32_t row = i2 / 100;
  return i2 >= 0 && row < kRecordSettingRows ? &kRecordSettings[row] : nullptr;
}

namespace detail {
struct CodeListText {
  std::array<char, 256> text{};
  std::size_t size = 0;
  constexpr void put(const char* s) {
    for (; *s != '\0'; ++s) {
      if (size + 1 >= text.size()) throw "the list of mechanism codes outgrows its text";
      text[size++] = *s;
    }
  }
  constexpr void put(int32_t n) {
    char digits[12] = {};
    int k = 0;
    do digits[k++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    char one[2] = {};
    while (k > 0) one[0] = digits[--k], put(one);
  }
};

// "A MECHANISM CODE: 1, 21 TO 24, ..., 95 OR 96" from the mechanism rows: the
// codes in order, a run of three or more consecutive ones as "FIRST TO LAST".
constexpr CodeListText mechanism_code_text() {
  std::array<int32_t, std::size(kMechanismCodes)> codes{};
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = kMechanismCodes[i].code;
  std::sort(codes.begin(), codes.end());
  // Items: [first, last] runs, single codes as runs of one.
  std::array<std::array<int32_t, 2>, std::size(kMechanismCodes)> items{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < codes.size();) {
    std::size_t j = i;
    while (j + 1 < codes.size() && codes[j + 1] == codes[j] + 1) ++j;
    if (j - i >= 2) {
      items[n++] = {codes[i], codes[j]};
    } else {
      for (std::size_t k = i; k <= j; ++k) items[n++] = {codes[k], codes[k]};
    }
    i = j + 1;
  }
  CodeListText out;
  out.put("A MECHANISM CODE: ");
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) out.put(i + 1 == n ? " OR " : ", ");
    out.put(items[i][0]);
    if (items[i][1] != items[i][0]) out.put(" TO "), out.put(items[i][1]);
  }
  return out;
}
inline constexpr CodeListText kMechanismCodeText = mechanism_code_text();
}  // namespace detail

// The values as the message lists them.
constexpr const char* allowed_text(Allowed a) {
  switch (a) {
    case Allowed::on_off: return "0 (OFF) OR 1 (ON)";
    case Allowed::profile: return "1, 2, 3 OR 4";
    case Allowed::circuit_model: return "1, 2, 3, 4 OR 50 (TRANSMISSION LINE)";
    case Allowed::mechanism: return detail::kMechanismCodeText.text.data();
  }
  return "";
}

// Whether v is one of the values; a fraction or NaN never is.
inline bool allowed_value(Allowed a, double v) {
  if (!(v == std::floor(v)) || std::fabs(v) > 1e9) return false;
  const auto n = static_cast<int32_t>(v);
  switch (a) {
    case Allowed::on_off: return n == 0 || n == 1;
    case Allowed::profile: return n >= 1 && n <= 4;
    case Allowed::circuit_model: return (n >= 1 && n <= 4) || n == 50;
    case Allowed::mechanism: return family_of(n) != CodeFamily::none;
  }
  return false;
}

struct PropList;

// The switches and enumerations of one record but a contact's circuit; the
// first one outside is reported (3085 for material number `id`, 3086 for
// volume number `id`) and false returned. The profile row reads
// flag_quantic, set by the parameter step.
bool record_settings_valid(RecordKind kind, const PropList& p, int32_t id);

// The circuit of contact volume v while it is on: its model (3086) and its
// ranges (3087, material_ranges.hpp); `drain` for the drain's, whose
// transmission line reads other settings. False when one was reported.
bool circuit_settings_valid(const PropList& p, int32_t v, bool drain = true);

}  // namespace kestran
