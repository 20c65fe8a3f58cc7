// Every switch and enumeration of the material and volume records, row by
// row and valley by valley: the values the design program writes pass, any
// other number is refused with the row and the valley or slot in the message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "check/input_records.hpp"
#include "check/message.hpp"
#include "check/record_settings.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/mechanism_codes.hpp"
#include "step_helpers.hpp"

namespace kestran {
namespace {

class RecordSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    volum.set_nom(4, "DRAIN");
    volum.set_nom(104, "GaAs_n");
    flags.flag_quantic = 2;  // the profile is read
    for (int i = 0; i < kRecordProps; ++i) props_[i].value = 0.0;
  }
  // Record 4 (volume DRAIN or material GaAs_n) with the setting at `pos` set to v.
  int32_t check(RecordKind kind, int pos, double v, int when_pos = 0) {
    for (int i = 0; i < kRecordProps; ++i) props_[i].value = 0.0;
    // Enumerations take a valid value when not under test, the circuit its defaults.
    for (const RecordSetting& s : kRecordSettings)
      if (s.record == kind && s.allowed != Allowed::on_off)
        for (int n = 0; n < s.count; ++n) props_[s.pos + n * s.stride - 1].value = first_valid(s.allowed);
    if (kind == RecordKind::volume) props_[13 - 1].value = 50.0, props_[9 - 1].value = 1.0;
    if (when_pos != 0) props_[when_pos - 1].value = 1.0;
    props_[pos - 1].value = v;
    varsimul_error.missatge_error.blank();
    const PropList list{props_.get(), kRecordProps};
    // A contact's circuit is checked where the contact takes it.
    const bool ok =
        record_settings_valid(kind, list, 4) && (kind == RecordKind::material || circuit_settings_valid(list, 4));
    EXPECT_EQ(ok, test::reported_code() == 0);
    return test::reported_code();
  }
  static double first_valid(Allowed a) { return a == Allowed::mechanism ? 21.0 : a == Allowed::on_off ? 0.0 : 1.0; }
  std::unique_ptr<propietat[]> props_{new propietat[kRecordProps]()};
};

TEST_F(RecordSettings, EveryRowRefusesEveryOtherValueNamingItsValleyOrSlot) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double bad[] = {-1, 2, 0.5, 10, 2147483647.0, -2147483648.0, 1e300, nan};
  for (int32_t row = 0; row < kRecordSettingRows; ++row) {
    const RecordSetting& s = kRecordSettings[row];
    const int32_t code = s.record == RecordKind::material ? 3085 : 3086;
    for (int n = 0; n < s.count; ++n) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(n + 1));
      const int pos = s.pos + n * s.stride;
      const bool gated = s.when == When::switch_on || s.when == When::circuit;
      const int when = gated ? s.when_pos + n * s.stride : 0;
      const int32_t index = s.count > 1 ? n + 1 : 0;
      for (double v : bad) {
        if (allowed_value(s.allowed, v)) continue;  // 2 and 10 are no switches, but profiles and codes
        EXPECT_EQ(check(s.record, pos, v, when), code) << v;
        EXPECT_EQ(test::buffer_text(), test::expected_text(code, 4, record_setting_code(row, index), v, 0))
            << v;
      }
      if (s.allowed == Allowed::on_off) {
        EXPECT_EQ(check(s.record, pos, 0, when), 0);
        EXPECT_EQ(check(s.record, pos, 1, when), 0);
      }
      // Read only while its switch is on: any value passes while it is off.
      if (when != 0) {
        EXPECT_EQ(check(s.record, pos, -1, 0), 0);
      }
    }
  }
}

TEST_F(RecordSettings, EnumerationsTakeExactlyTheirValues) {
  struct Case {
    Allowed allowed;
    double value;
    bool ok;
  } cases[] = {
      {Allowed::profile, 1, true},        {Allowed::profile, 4, true},         {Allowed::profile, 0, false},
      {Allowed::profile, 5, false},       {Allowed::profile, 2.5, false},      {Allowed::circuit_model, 1, true},
      {Allowed::circuit_model, 4, true},  {Allowed::circuit_model, 50, true},  {Allowed::circuit_model, 0, false},
      {Allowed::circuit_model, 5, false}, {Allowed::circuit_model, 49, false}, {Allowed::circuit_model, -1, false},
      {Allowed::mechanism, 0, false},     {Allowed::mechanism, 2, false},      {Allowed::mechanism, 20, false},
      {Allowed::mechanism, 25, false},    {Allowed::mechanism, 97, false},     {Allowed::mechanism, 21.5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(allowed_value(c.allowed, c.value), c.ok) << int(c.allowed) << " " << c.value;
  // Every code of every mechanism family is a code, and the message lists them.
  for (const CodeFamilyRow& f : kCodeFamilies)
    for (int32_t code = f.first; code <= f.last; ++code) EXPECT_TRUE(allowed_value(Allowed::mechanism, code)) << code;
}

// The message's list of codes, read back: every code of the rows once and no
// other, in order, a run of three or more as "FIRST TO LAST" and nothing else
// written so, the last one after "OR".
TEST(MechanismCodeText, ListsTheRowsCodes) {
  const std::string text = allowed_text(Allowed::mechanism);
  const std::string head = "A MECHANISM CODE: ";
  ASSERT_EQ(text.substr(0, head.size()), head);
  std::string list = text.substr(head.size());
  const auto last = list.rfind(" OR ");
  ASSERT_NE(last, std::string::npos) << text;
  list.replace(last, 4, ", ");
  std::istringstream in(list);
  std::set<int32_t> listed;
  int32_t previous = -1;
  for (std::string item; std::getline(in, item, ',');) {
    int32_t first = 0, to = 0;
    char rest[8] = {};
    const int n = std::sscanf(item.c_str(), " %d TO %d%7s", &first, &to, rest);
    ASSERT_TRUE(n == 1 || n == 2) << "item '" << item << "' of " << text;
    if (n == 1) {
      to = first;
    } else {
      EXPECT_GE(to - first, 2) << item;
    }
    EXPECT_GT(first, previous) << item;
    // A single code is no part of a run of three the text could have joined.
    if (n == 1) {
      EXPECT_FALSE(listed.count(first - 1) != 0 && listed.count(first - 2) != 0) << item;
    }
    for (int32_t c = first; c <= to; ++c) listed.insert(c);
    previous = to;
  }
  std::set<int32_t> rows;
  for (const MechanismCode& r : kMechanismCodes) rows.insert(r.code);
  EXPECT_EQ(listed, rows) << text;
}

TEST_F(RecordSettings, ProfileIsReadByDiracRunsOnly) {
  int profile = 0;
  for (const RecordSetting& s : kRecordSettings)
    if (s.allowed == Allowed::profile) profile = s.pos;
  ASSERT_EQ(profile, 6);
  EXPECT_EQ(check(RecordKind::material, profile, 7), 3085);
  flags.flag_quantic = 1;
  EXPECT_EQ(check(RecordKind::material, profile, 7), 0);
}

TEST_F(RecordSettings, CircuitRangesWhileTheCircuitIsOn) {
  struct Case {
    const char* what;
    double model, r, segments;
    int32_t code, row;
  } cases[] = {
      {"model 2, 50 ohm", 2, 50, 1, 0, 0},
      {"model 3, 1e300 ohm", 3, 1e300, 1, 3087, 0},
      {"negative resistance", 1, -1, 1, 3087, 0},
      {"NaN resistance", 1, std::nan(""), 1, 3087, 0},
      {"1 megaohm", 1, 1e6, 1, 0, 0},
      {"line of 2^31 - 1 segments", 50, 50, 2147483647.0, 3087, 1},
      {"line of no segment", 50, 50, 0, 3087, 1},
      {"line of 200 segments", 50, 50, 200, 0, 0},
      {"line of 201 segments", 50, 50, 201, 3087, 1},
      {"segments not read off the line", 2, 50, 2147483647.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int i = 0; i < kRecordProps; ++i) props_[i].value = 0.0;
    props_[7 - 1].value = 1;
    props_[8 - 1].value = c.model;
    props_[9 - 1].value = c.segments;
    props_[13 - 1].value = c.r;
    // A line's L and C (the drain's and the source's), inside their ranges.
    props_[17 - 1].value = props_[19 - 1].value = 1e-9;
    props_[18 - 1].value = props_[20 - 1].value = 1e-15;
    varsimul_error.missatge_error.blank();
    circuit_settings_valid(PropList{props_.get(), kRecordProps}, 4);
    EXPECT_EQ(test::reported_code(), c.code) << test::buffer_text();
    if (c.code == 0) continue;
    const double v = c.row == 0 ? c.r : c.segments;
    EXPECT_EQ(test::buffer_text(), test::expected_text(c.code, 4, c.row, v, 0));
    EXPECT_NE(test::buffer_text().find(c.row == 0 ? "(CIRCUIT_R)" : "(LINE_SEGMENTS)"), std::string::npos);
  }
  // The series capacitor of model 4: none divided by zero.
  for (const auto& [c, code] : {std::pair{0.0, 3087}, {-1e-15, 3087}, {1e-22, 3087}, {1e-21, 0}, {1e-15, 0}, {1.0, 0}}) {
    for (int i = 0; i < kRecordProps; ++i) props_[i].value = 0.0;
    props_[7 - 1].value = 1;
    props_[8 - 1].value = 4;
    props_[17 - 1].value = c;
    varsimul_error.missatge_error.blank();
    circuit_settings_valid(PropList{props_.get(), kRecordProps}, 4);
    EXPECT_EQ(test::reported_code(), code) << c << " " << test::buffer_text();
    if (code != 0) {
      EXPECT_NE(test::buffer_text().find("(CIRCUIT_F)"), std::string::npos);
    }
  }
  // The circuit off: nothing of it is read.
  for (int i = 0; i < kRecordProps; ++i) props_[i].value = 0.0;
  props_[8 - 1].value = 5;
  props_[13 - 1].value = 1e300;
  varsimul_error.missatge_error.blank();
  EXPECT_TRUE(circuit_settings_valid(PropList{props_.get(), kRecordProps}, 4));
}

}  // namespace
}  // namespace kestran
