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
