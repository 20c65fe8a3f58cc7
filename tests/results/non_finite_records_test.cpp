// A result that is not a number is no result: a record that would hold NaN or
// an infinity stops the run naming its file, before the record is written,
// whichever writer forms it (a line of formatted fields, the field buffer of
// the maps, or the evolution records of the run).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/run.hpp"
#include "common/result_file.hpp"
#include "common/stop.hpp"
#include "fixtures/stop_text.hpp"
#include "results/result.hpp"
#include "results/result_fixture.hpp"

namespace kestran {
namespace {

using test::lines_of;
using test::read_all;
using test::ResultFiles;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const std::string kRecord = " 0.12345E-007 -0.98765E+003";

std::string stop_line(const std::string& path) {
  return "KESTRAN RUN ERROR [] A RECORD OF THE FILE " + path + " WOULD HOLD A NUMBER THAT IS NOT FINITE (NaN OR INFINITY)";
}

class NonFiniteRecords : public ResultFiles {
 protected:
  void TearDown() override {
    forget_result_losses();
    ResultFiles::TearDown();
  }
};

// Each writer, each value: two whole records, then the bad one. The file keeps
// the two records and the stop names it; a finite value of any size passes.
TEST_F(NonFiniteRecords, ARecordHoldingNaNOrInfinityStopsNamingItsFile) {
  struct Case {
    const char* what;
    double v;
    bool map;  // through the field buffer of the maps, else as a line
    bool stops;
  } cases[] = {
      {"a line with NaN", kNaN, false, true},
      {"a line with +Infinity", kInf, false, true},
      {"a line with -Infinity", -kInf, false, true},
      {"a line with the largest finite value", std::numeric_limits<double>::max(), false, false},
      {"a line with the smallest subnormal", std::numeric_limits<double>::denorm_min(), false, false},
      {"a map field with NaN", kNaN, true, true},
      {"a map field with -Infinity", -kInf, true, true},
      {"a map field with the largest finite value", -std::numeric_limits<double>::max(), true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = file("CASE" + std::to_string(++n) + ".TXT").string();
    ResultFile f;
    f.open(path);
    test::Stopped s;
    if (c.map) {
      FieldLines out(f);
      s = test::stop_seen([&] {
        for (double v : {1.0, 2.0, c.v}) {
          out.e13_5(0.5);  // a field before the bad one: the line is dropped whole
          out.e13_5(v);
          out.end_line();
        }
        out.close();
      });
    } else {
      s = test::stop_seen([&] {
        for (double v : {1.0, 2.0, c.v}) f.line(e17_9(1e-12) + " " + e13_5(v));
        f.close();
      });
    }
    if (!c.stops) {
      EXPECT_FALSE(s.stopped) << s.text;
      EXPECT_EQ(lines_of(path).size(), 3u);
      continue;
    }
    ASSERT_TRUE(s.stopped);
    EXPECT_EQ(s.text, " " + stop_line(path));
    EXPECT_NE(s.printed.find(stop_line(path)), std::string::npos) << s.printed;
    if (f.is_open()) f.close();
    const auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2u) << read_all(path);
    for (const std::string& l : lines) EXPECT_EQ(l.find("NaN"), std::string::npos) << l;
  }
}

// Words may hold an N or an I, and "INFINITE" is no infinity: only the forms
// a number that is not finite takes (NaN, +Infinity, -Infinity) stop.
TEST_F(NonFiniteRecords, WordsAreNotNumbers) {
  const std::string path = file("WORDS.TXT").string();
  ResultFile f;
  f.open(path);
  const test::Stopped s = test::stop_seen([&] {
    f.line(" INITIAL NODE INDEX " + e13_5(1.0));
    f.line(" INFINITE NAN INF " + e13_5(-2.0));
    f.close();
  });
  EXPECT_FALSE(s.stopped) << s.text;
  EXPECT_EQ(lines_of(path).size(), 2u);
}

// The run's own writer: a current of NaN (a geometry unit that makes the
// Ramo field overflow, say) stops the run at CURRENT1OVERL instead of
// filling it, so the run cannot end correctly.
TEST_F(NonFiniteRecords, TheCurrentRecordOfTheRunStopsNamingCurrent1overl) {
  auto& fg = flags_grafiques;
  fg.flag_corrent1overl = 1;
  fg.int_corrent1overl = 1;
  contact.dtscho = 1e-15;
  open_ficheros();
  varsimul_clasica2.ipas = 1;
  varcorrent3.corrent_ramo1d = 1.78e-5;
  write_evolucio();
  varsimul_clasica2.ipas = 2;
  varcorrent3.corrent_ramo1d = kNaN;
  const test::Stopped s = test::stop_seen([] { write_evolucio(); });
  ASSERT_TRUE(s.stopped);
  const std::string name = volum.carpeta_sortida + "CURRENT1OVERL1010001.TXT";
  EXPECT_EQ(s.text, " " + stop_line(name));
  close_ficheros();
  EXPECT_EQ(lines_of(name).size(), 1u);
}

}  // namespace
}  // namespace kestran
