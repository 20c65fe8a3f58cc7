#include "common/fortran_format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kestran {
namespace {

struct RealCase {
  float v;
  const char* text;
};

TEST(ListDirected, SinglePrecisionRealsTakeFifteenCharacters) {
  const RealCase cases[] = {
      {2.0f, "  2.0000000    "},
      {0.0f, "  0.0000000    "},
      {0.1f, " 0.10000000    "},
      {0.099999f, " 9.99990031E-02"},  // just below 0.1: exponent form, float digits
      {1.5e-7f, " 1.50000005E-07"},
      {-12345.678f, " -12345.678    "},
      {9.99999996e7f, " 1.00000000E+08"},  // the float is 1e8 itself: out of the fixed range
      {99999992.0f, "  99999992.    "},
      {-0.5f, "-0.50000000    "},
      {1e-15f, " 1.00000000E-15"},
      {-3.0e20f, "-3.00000006E+20"},
      {-0.0f, "  0.0000000    "},
      {1234567.25f, "  1234567.2    "},  // an exact tie rounds to even
      {1234567.75f, "  1234567.8    "},
      {9999999.5f, "  10000000.    "},  // rounding carries into a ninth digit
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_real(c.v), c.text) << c.v;
    EXPECT_EQ(list_real(c.v).size(), 15u);
  }
}

TEST(ListDirected, DoublePrecisionRealsTakeTwentyFiveCharacters) {
  const struct {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "  0.0000000000000000     "},
      {1e-10, " 1.00000000000000004E-010"},
      {0.1, " 0.10000000000000001     "},
      {2.5, "  2.5000000000000000     "},
      {-1.25e20, "-1.25000000000000000E+020"},
      {1e16, "  10000000000000000.     "},
      {-0.0, "  0.0000000000000000     "},
      {1000.0 - 1.1368683772161603e-13, "  999.99999999999989     "},  // the double just below 1000
      {99999999999999984.0, " 9.99999999999999840E+016"},
      {1e17, " 1.00000000000000000E+017"},
      {0.5, " 0.50000000000000000     "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_double(c.v), c.text) << c.v;
    EXPECT_EQ(list_double(c.v).size(), 25u);
  }
}

TEST(ListDirected, NonFiniteRealsKeepTheirFieldWidths) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(list_real(std::numeric_limits<float>::quiet_NaN()), "        NaN    ");
  EXPECT_EQ(list_real(-inf), "  -Infinity    ");
  EXPECT_EQ(list_double(std::numeric_limits<double>::infinity()), "            Infinity     ");
}

TEST(ListDirected, IntegersRightJustifiedInEleven) {
  EXPECT_EQ(list_int(0), "          0");
  EXPECT_EQ(list_int(-42), "        -42");
  EXPECT_EQ(list_int(-2147483647 - 1), "-2147483648");
}

TEST(Record, LeadingBlankAndTextsGlued) {
  Record r;
  r.text("KESTRAN ERROR [").i(1005).text("] NUMBER OF VOLUMS ").i(101).text(" LARGER THAN").i(100);
  EXPECT_EQ(r.str(),
            " KESTRAN ERROR [        1005 ] NUMBER OF VOLUMS          101  LARGER THAN         100");
  EXPECT_EQ(Record().text("A").text("B").str(), " AB");
  EXPECT_EQ(Record().i(1).i(2).str(), "           1           2");
  EXPECT_EQ(Record().i(-2147483647 - 1).i(2147483647).i(-5).i(0).str(),
            " -2147483648  2147483647          -5           0");
  EXPECT_EQ(Record().text("X:").r(2.0f).text("Y").str(), " X:   2.0000000     Y");
  EXPECT_EQ(Record().str(), " ");
}

TEST(EditDescriptors, FixedWidthFields) {
  EXPECT_EQ(fmt_i(7, 42), "     42");
  EXPECT_EQ(fmt_i(3, 12345), "***");
  EXPECT_EQ(fmt_i(3, -12), "-12");
  EXPECT_EQ(fmt_f(8, 3, 3.14159), "   3.142");
  EXPECT_EQ(fmt_f(4, 2, 0.5), "0.50");
  EXPECT_EQ(fmt_f(3, 2, 0.5), ".50");
  EXPECT_EQ(fmt_f(4, 2, -0.001), "-.00");  // the sign of a value rounded to zero stays
  EXPECT_EQ(fmt_f(5, 2, -0.001), "-0.00");
  EXPECT_EQ(fmt_f(3, 1, 123.0), "***");
  EXPECT_EQ(fmt_e(13, 5, 3, 1.5e-7), " 0.15000E-006");
  EXPECT_EQ(fmt_e(13, 5, 3, -123456.0), "-0.12346E+006");
  EXPECT_EQ(fmt_e(13, 5, 3, 0.0), " 0.00000E+000");
  EXPECT_EQ(fmt_e(13, 5, 3, 9.999996), " 0.10000E+002");
  EXPECT_EQ(fmt_e(12, 5, 3, -1.0), "-.10000E+001");
  EXPECT_EQ(fmt_e(12, 4, 2, 1e120), "************");
  // Ew.d: a two-digit exponent after the E; three digits take the E's place.
  EXPECT_EQ(fmt_e(13, 6, 12.3456), " 0.123456E+02");
  EXPECT_EQ(fmt_e(13, 6, -0.1234564), "-0.123456E+00");
  EXPECT_EQ(fmt_e(13, 6, 0.0), " 0.000000E+00");
  EXPECT_EQ(fmt_e(13, 6, 2.01e12), " 0.201000E+13");
  EXPECT_EQ(fmt_e(13, 6, 1.5e-120), " 0.150000-119");
  EXPECT_EQ(fmt_e(13, 6, -1.5e100), "-0.150000+101");
  EXPECT_EQ(fmt_e(13, 6, 9.9999999e98), " 0.100000+100");  // rounding carries into the third digit
  EXPECT_EQ(fmt_e(12, 6, -1.0), "-.100000E+01");
  EXPECT_EQ(fmt_a("ABC", 5), "  ABC");
  EXPECT_EQ(fmt_a("ABCDEF", 4), "ABCD");
}

// Ew.d written into a caller's buffer: the field and nothing past it, with
// the same narrow-field and non-finite forms as the string.
TEST(EditDescriptors, ShortExponentFieldIntoABuffer) {
  struct Case {
    int w, d;
    double v;
    const char* want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {13, 6, 12.3456, " 0.123456E+02"},
      {13, 6, -1.5e100, "-0.150000+101"},
      {11, 6, 1e120, ".100000+121"},      // the optional zero goes first
      {12, 6, -1.0, "-.100000E+01"},
      {10, 6, -1.0, "**********"},
      {13, 6, std::nan(""), "          NaN"},
      {13, 6, -inf, "    -Infinity"},
      {13, 6, inf, "    +Infinity"},
      {0, 6, 1.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    char buf[kMaxEditWidth + 4];
    std::memset(buf, '#', sizeof buf);
    char* end = put_e(buf, c.w, c.d, c.v);
    EXPECT_EQ(std::string(buf, end), c.want);
    EXPECT_EQ(end, buf + c.w);
    EXPECT_EQ(buf[c.w], '#');
    EXPECT_EQ(fmt_e(c.w, c.d, c.v), c.want);
  }
}

// The exponent form rounds as printf's %E does, for every exponent range,
// both signs, subnormals and values just below a rounding carry.
TEST(EditDescriptors, ExponentFormRoundsAsPrintf) {
  auto reference = [](int w, int d, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", d - 1, std::fabs(v));
    std::string digits;
    const char* p = buf;
    for (; *p != 'E'; ++p)
      if (*p != '.') digits += *p;
    const int ex = std::atoi(p + 1) + 1;
    char eb[16];
    std::snprintf(eb, sizeof eb, "%c%03d", ex < 0 ? '-' : '+', std::abs(ex));
    std::string s = std::string(v < 0 ? "-" : "") + "0." + digits + "E" + eb;
    return std::string(w - s.size(), ' ') + s;
  };
  std::vector<double> vs = {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.999995, 0.9999949999999999,
                            9.9999950000000001, 1.25e-5, 123456.5, 0.1};
  std::mt19937_64 rng(12345);
  for (int n = 0; n < 20000; ++n) {
    double v;
    const std::uint64_t bits = rng();
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v) && v != 0) vs.push_back(v);
  }
  for (int p = -300; p <= 300; p += 7)
    for (double m : {1.0, 9.999995, 9.99999949, 3.14159265, 5.000005})
      vs.push_back(m * std::pow(10.0, p));
  for (double v : vs)
    for (double s : {v, -v}) {
      ASSERT_EQ(fmt_e(13, 5, 3, s), reference(13, 5, s)) << s;
      ASSERT_EQ(fmt_e(17, 9, 3, s), reference(17, 9, s)) << s;
      ASSERT_EQ(fmt_e(12, 4, 3, s), reference(12, 4, s)) << s;
    }
}

// Fields whose digits and exponent cannot fit, or descriptors out of range,
// give asterisks and never write past the field.
TEST(EditDescriptors, ExponentFieldsThatCannotFitAreAsterisks) {
  EXPECT_EQ(fmt_e(60, 60, 10, 1.0), std::string(60, '*'));
  EXPECT_EQ(fmt_e(13, 5, 100, 1.0), std::string(13, '*'));
  EXPECT_EQ(fmt_e(64, 64, 5, -2.5), std::string(64, '*'));
  EXPECT_EQ(fmt_e(64, 57, 3, -2.5), "-.25" + std::string(55, '0') + "E+001");  // the widest that fits
  EXPECT_EQ(fmt_e(10, 5, 3, 1.0), "**********");  // one short of .10000E+001
  EXPECT_EQ(fmt_e(11, 5, 3, 1.0), ".10000E+001");
  EXPECT_EQ(fmt_e(13, -1, 3, 0.0), "      0.E+000");
}

TEST(FText, PadsCutsAndTrims) {
  FText<6> t{};
  EXPECT_EQ(t.trimmed(), "");  // zero bytes read as empty
  EXPECT_FALSE(t.is_blank());
  t.assign("AB");
  EXPECT_EQ(t.view(), "AB    ");
  EXPECT_EQ(t.trimmed(), "AB");
  t.assign("ABCDEFGH");
  EXPECT_EQ(t.view(), "ABCDEF");
  t.blank();
  EXPECT_TRUE(t.is_blank());
}

TEST(PutLine, WritesNewlineAndFlushes) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  put_record(f, Record().text("SIMULATED TIME:").i(5));
  // Readable through a second descriptor without an explicit flush.
  std::rewind(f);
  char buf[64] = {};
  ASSERT_NE(std::fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, " SIMULATED TIME:           5\n");
  std::fclose(f);
}

}  // namespace
}  // namespace kestran
