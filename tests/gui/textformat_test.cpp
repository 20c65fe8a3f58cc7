#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "textformat.hpp"
#include "tokenreader.hpp"

namespace {

TEST(TextFormat, FormatRealIsSixSignificantDigitsInCForm) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1.0, "1"},          {0.5, "0.5"},          {100000, "100000"},   {1234567, "1.23457e+06"},
      {0.0001, "0.0001"},  {0.00001, "1e-05"},    {1e-10, "1e-10"},     {-2.5e-9, "-2.5e-09"},
      {double(0.1f), "0.1"}, {0.123456789, "0.123457"}, {999999.5, "1e+06"}, {2.5e23, "2.5e+23"},
      {1e-300, "1e-300"},  {-0.0, "0"},           {0.0, "0"},           {std::nan(""), "nan"},
      {-std::nan(""), "nan"}, {inf, "inf"},       {-inf, "-inf"},       {-7.0, "-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatReal(c.value).toStdString(), c.text) << c.value;
}

TEST(TextFormat, TokenReaderReadsLikeATextStream) {
  TokenReader in("  12 010 -3 +4 x7 2.5e-3 .5 nan -inf 1e \r\n  word  rest of  line  \r\nL\n\n");
  EXPECT_EQ(in.readInt(), 12);
  EXPECT_EQ(in.readInt(), 10);  // decimal, never octal
  EXPECT_EQ(in.readInt(), -3);
  EXPECT_EQ(in.readInt(), 4);
  EXPECT_FALSE(in.hasError());
  EXPECT_EQ(in.readInt(), 0);  // not a number: 0, left in place, error
  EXPECT_TRUE(in.hasError());
  in.clearError();
  EXPECT_EQ(in.readWord(), "x7");
  EXPECT_EQ(in.readReal(), 2.5e-3);
  EXPECT_EQ(in.readReal(), 0.5);
  EXPECT_TRUE(std::isnan(in.readReal()));
  EXPECT_EQ(in.readReal(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(in.readReal(), 1.0);  // "e" without digits is not part of the number
  EXPECT_EQ(in.readRestOfLine(), "e");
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
  EXPECT_EQ(parseReal(""), std::nullopt);
  EXPECT_EQ(parseInt("3"), 3);
  EXPECT_EQ(parseInt("3.0"), std::nullopt);
  EXPECT_EQ(parseInt("08"), 8);
}

}  // namespace
