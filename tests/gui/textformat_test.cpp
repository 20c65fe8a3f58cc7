#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "textformat.hpp"
#include "tokenreader.hpp"

namespace {

// The fewest digits that read back to the same double, in %g's layout with
// never fewer than six digits.
TEST(TextFormat, FormatRealIsTheShortestFormThatReadsBack) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1"},          {0.5, "0.5"},          {100000, "100000"},   {1234567, "1234567"},
      {0.0001, "0.0001"},  {0.00001, "1e-05"},    {1e-10, "1e-10"},     {-2.5e-9, "-2.5e-09"},
      {0.123456789, "0.123456789"}, {999999.5, "999999.5"}, {2.5e23, "2.5e+23"},
      {1e-300, "1e-300"},  {-0.0, "0"},           {0.0, "0"},           {std::nan(""), "nan"},
      {-std::nan(""), "nan"}, {inf, "inf"},       {-inf, "-inf"},       {-7.0, "-7"},
      // Values that six digits did not hold, saved as they were typed.
      {2.0000005e-12, "2.0000005e-12"}, {160217.6634, "160217.6634"}, {0.04183125, "0.04183125"},
      {1.23456789e9, "1.23456789e+09"}, {0.1 + 0.2, "0.30000000000000004"}, {1e22, "1e+22"},
      {123456789012345680.0, "1.2345678901234568e+17"}, {1234567.5, "1234567.5"}, {12345678, "12345678"},
      {0.000123456789, "0.000123456789"}, {1.5e-5, "1.5e-05"}, {-1.0000001, "-1.0000001"},
      // A single-precision value widened is a double of its own.
      {double(0.1f), "0.10000000149011612"},
      // Subnormals: the shortest digits, not six digits of their binary value.
      {5e-324, "5e-324"}, {-2.2250738585072e-310, "-2.2250738585072e-310"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatReal(c.value).toStdString(), c.text) << c.value;
}

// Any double reads back unchanged through the engine's own number reading,
// and one that six digits hold is written exactly as %.6g wrote it.
TEST(TextFormat, FormatRealReadsBackAndKeepsTheSixDigitForm) {
  std::mt19937_64 random(20261216);
  std::uniform_int_distribution<int> exponents(-320, 308);
  std::uniform_int_distribution<int> lengths(1, 17);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  int sixDigit = 0;
  for (int i = 0; i < 20000; ++i) {
    double value = 0;
    if (i % 3 == 0) {
      const std::uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof value);
      if (!std::isfinite(value)) continue;
    } else {
      // A decimal of a few digits, as a user types one.
      char typed[64];
      std::snprintf(typed, sizeof typed, "%.*e", lengths(random) - 1, unit(random) * (i % 2 ? -1 : 1));
      std::string text = typed;
      text = text.substr(0, text.find('e')) + "e" + std::to_string(exponents(random));
      value = std::strtod(text.c_str(), nullptr);
      if (!std::isfinite(value)) continue;
    }
    const QString written = formatReal(value);
    const std::optional<double> back = parseReal(written);
    ASSERT_TRUE(back.has_value()) << written.toStdString();
    ASSERT_EQ(*back, value) << written.toStdString();
    char shortest[64];
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific).ptr;
    int digits = 0;
    for (const char* c = shortest; c != end && *c != 'e'; ++c) digits += std::isdigit(static_cast<unsigned char>(*c));
    if (digits <= 6 && std::fabs(value) >= std::numeric_limits<double>::min()) {
      ++sixDigit;
      // %.6g in the C locale, whatever locale the process runs in.
      char g[64];
      const auto gEnd = std::to_chars(g, g + sizeof g, value, std::chars_format::general, 6).ptr;
      ASSERT_EQ(written.toStdString(), std::string(g, gEnd));
    } else if (digits > 6) {
      // Just the shortest digits: the significant digits written are as many.
      std::string mantissa = written.section('e', 0, 0).remove('-').remove('.').toStdString();
      mantissa.erase(0, mantissa.find_first_not_of('0'));
      ASSERT_EQ(static_cast<int>(mantissa.size()), digits) << written.toStdString();
    }
  }
  EXPECT_GT(sixDigit, 3000);
}

// A scale factor split into its decimal mantissa and exponent and composed
// again is the factor itself (a mantissa stepped up by x10 and a product with
// pow(10, n) are each a rounding away).
TEST(TextFormat, DecimalPartsComposeBackExactly) {
  const struct {
    double value;
    double mantissa;
    int exponent;
  } cases[] = {
      {1e-10, 1, -10},      {1e-11, 1, -11},         {2.5e-10, 2.5, -10}, {5e-09, 5, -9},
      {0.99999, 9.9999, -1}, {3e-7, 3, -7},          {1.0000001e-10, 1.0000001, -10},
      {25, 25, 0},          {1, 1, 0},               {0, 0, 0},           {-1e-10, -1e-10, 0},
      {2e-310, 2, -310},
  };
  for (const auto& c : cases) {
    double mantissa = 0;
    int exponent = 99;
    decimalParts(c.value, mantissa, exponent);
    EXPECT_EQ(mantissa, c.mantissa) << c.value;
    EXPECT_EQ(exponent, c.exponent) << c.value;
    EXPECT_EQ(decimalScaled(mantissa, exponent), c.value) << c.value;
  }
  int differs = 0;
  for (int n = 1; n <= 300; ++n) {
    const double typed = std::strtod(("1e-" + std::to_string(n)).c_str(), nullptr);
    differs += 1.0 * std::pow(10.0, -n) != typed || 1.7 * std::pow(10.0, -n) != std::strtod(("1.7e-" + std::to_string(n)).c_str(), nullptr);
    EXPECT_EQ(decimalScaled(1.0, -n), typed) << n;
    EXPECT_EQ(decimalScaled(1.7, -n), std::strtod(("1.7e-" + std::to_string(n)).c_str(), nullptr)) << n;
  }
  EXPECT_GT(differs, 0);  // the product is not the decimal every time
  EXPECT_EQ(decimalScaled(1e300, 100), 1e300 * std::pow(10.0, 100));  // beyond the range: the product, inf
  EXPECT_TRUE(std::isnan(decimalScaled(std::nan(""), -10)));
}

TEST(TextFormat, TokenReaderReadsLikeATextStream) {
  TokenReader in("  12 010 -3 +4 x7 2.5e-3 .5 1D-12 1e \r\n  word  rest of  line  \r\nL\n\n");
  EXPECT_EQ(in.readInt(), 12);
  EXPECT_EQ(in.readInt(), 10);  // decimal, never octal
  EXPECT_EQ(in.readInt(), -3);
  EXPECT_EQ(in.readInt(), 4);
  EXPECT_FALSE(in.hasError());
  EXPECT_EQ(in.readInt(), 0);  // not a number: 0, left in place, error
  EXPECT_TRUE(in.hasError());
  EXPECT_EQ(in.errorLine(), 1);
  EXPECT_EQ(in.errorReason(), "\"x7\" is not an integer");
  in.clearError();
  EXPECT_EQ(in.readWord(), "x7");
  EXPECT_EQ(in.readReal(), 2.5e-3);
  EXPECT_EQ(in.readReal(), 0.5);
  EXPECT_EQ(in.readReal(), 1e-12);  // the engine's D exponent
  EXPECT_EQ(in.readReal(), 0.0);    // "e" without digits: the word is not a number
  EXPECT_EQ(in.errorReason(), "\"1e\" is not a number");
  in.clearError();
  EXPECT_EQ(in.readRestOfLine(), "1e");
  EXPECT_EQ(in.readWord(), "word");
  EXPECT_EQ(in.readRestOfLine(), "rest of  line");
  EXPECT_EQ(in.readLetter(), u'L');
  EXPECT_EQ(in.readRestOfLine(), "");  // the rest of the letter's line
  EXPECT_FALSE(in.hasError());
  EXPECT_TRUE(in.atEnd());
  EXPECT_EQ(in.readRestOfLine(), "");
  EXPECT_FALSE(in.hasError());  // an empty rest of line is not an error
  EXPECT_EQ(in.readWord(), "");
  EXPECT_TRUE(in.hasError());
  EXPECT_EQ(in.errorLine(), 5);
  EXPECT_EQ(in.errorReason(), "the file ends where more data is due");
}

// A number is a whole word: no prefix is read and nothing is left over for
// the next read (the engine reads the same words the same way).
TEST(TextFormat, NumbersAreWholeWords) {
  const struct {
    const char* word;
    bool integer;
    const char* reason;  // empty: read
    double value;
  } cases[] = {
      {"1D-12", false, "", 1e-12},
      {"-2.5d+3", false, "", -2500},
      {"1E5", false, "", 1e5},
      {"1e-310", false, "", 1e-310},
      {"0e5", false, "", 0},
      {"0x1p-40", false, "\"0x1p-40\" is not a number", 0},
      {"1D-12x", false, "\"1D-12x\" is not a number", 0},
      {"nan", false, "\"nan\" is not a number", 0},
      {"-inf", false, "\"-inf\" is not a number", 0},
      {"1e-400", false, "\"1e-400\" is out of range", 0},
      {"1e400", false, "\"1e400\" is out of range", 0},
      {"1.5", true, "\"1.5\" is not an integer", 0},
      {"2.0", true, "\"2.0\" is not an integer", 0},
      {"1e3", true, "\"1e3\" is not an integer", 0},
      {"0x10", true, "\"0x10\" is not an integer", 0},
      {"2147483648", true, "\"2147483648\" does not fit an integer", 0},
      {"-2147483648", true, "", -2147483648.0},
  };
  for (const auto& c : cases) {
    TokenReader in(QStringLiteral("\n %1 next").arg(QString::fromLatin1(c.word)));
    const double value = c.integer ? in.readInt() : in.readReal();
    EXPECT_EQ(value, c.value) << c.word;
    EXPECT_EQ(in.errorReason(), c.reason) << c.word;
    if (*c.reason) {
      EXPECT_EQ(in.errorLine(), 2) << c.word;
      EXPECT_EQ(in.readWord(), c.word) << c.word;  // left in place, whole
    }
    EXPECT_EQ(in.readWord(), "next") << c.word;
  }
  // Single precision: a value it cannot hold is refused, not turned into 0 or inf.
  TokenReader in("0.1 1e-50 1e39");
  EXPECT_EQ(in.readSingle(), static_cast<double>(0.1f));
  EXPECT_EQ(in.readSingle(), 0.0);
  EXPECT_EQ(in.errorReason(), "\"1e-50\" is out of range");
  in.clearError();
  EXPECT_EQ(in.readSingle(), 0.0);
  EXPECT_EQ(in.errorReason(), "\"1e39\" is out of range");
}

TEST(TextFormat, NumbersThatDoNotFit) {
  TokenReader in("99999999999 1e999 0.1");
  EXPECT_EQ(in.readInt(), 0);
  EXPECT_TRUE(in.hasError());
  in.clearError();
  EXPECT_EQ(in.readWord(), "99999999999");
  EXPECT_EQ(in.readReal(), 0.0);
  EXPECT_TRUE(in.hasError());
  in.clearError();
  EXPECT_EQ(in.readWord(), "1e999");
  EXPECT_EQ(in.readSingle(), static_cast<double>(0.1f));  // single precision, widened

  EXPECT_EQ(parseReal("1e-10"), 1e-10);
  EXPECT_EQ(parseReal("1e-10x"), std::nullopt);
  EXPECT_EQ(parseReal("1D-10"), 1e-10);
  EXPECT_EQ(parseReal("nan"), std::nullopt);
  EXPECT_EQ(parseReal("1e-400"), std::nullopt);
  EXPECT_EQ(parseReal(""), std::nullopt);
  EXPECT_EQ(parseInt("3"), 3);
  EXPECT_EQ(parseInt("3.0"), std::nullopt);
  EXPECT_EQ(parseInt("08"), 8);
}

}  // namespace
