/*
 * Tests `message` and `message_text`, the two ways of turning an error code, two integers and two
 * reals into a record. Each case sets names in the `volum` table, then checks the text, the
 * 299-character error buffer in `varsimul_error`, and, for the allocation and undefined-code
 * paths, standard output and the thrown `EngineStop`. `message` writes the text padded with spaces
 * into the buffer. `message_text` returns the same text unpadded, or an empty string where
 * `message` leaves the buffer blank or untouched.
 */
#include "check/message.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/stop.hpp"

namespace kestran {
namespace {

// Expected texts are spelled out field by field (11-character integers,
// 15-character reals) so they do not lean on the record formatter.
std::string sp(std::size_t n) { return std::string(n, ' '); }

// Pads an expected text to the buffer's width, since `message` fills the whole 299-character
// buffer with trailing spaces.
std::string padded(const std::string& s, std::size_t width = 299) { return s + sp(width - s.size()); }

std::string buffer() { return std::string(varsimul_error.missatge_error.view()); }

// Runs `f` and returns the `EngineStop` it throws, or nothing if it returns normally. This lets a
// test inspect the stop's status and text instead of unwinding out of the test.
template <class F>
std::optional<EngineStop> stop_of(F f) {
  try {
    f();
  } catch (const EngineStop& s) {
    return s;
  }
  return std::nullopt;
}

class MessageTest : public ::testing::Test {
 protected:
  // Each test starts from reset blocks and a blank buffer. Entries 1 to 3 name volumes; entry 102
  // is the name a material code prints for i1 = 2, because material names sit at entry 100 + i1.
  void SetUp() override {
    reset_blocks();
    varsimul_error.missatge_error.blank();
    volum.set_nom(1, "GATE");
    volum.set_nom(2, "A");
    volum.set_nom(3, "B");
    volum.set_nom(102, "SILICON");
  }
};

// One record case: the arguments passed to both functions and the unpadded text expected from
// `message_text`.
struct Golden {
  const char* label;
  int32_t codi, i1, i2;
  float r1, r2;
  std::string expected;
};

TEST_F(MessageTest, WritesTheGoldenRecordIntoTheBuffer) {
  const std::vector<Golden> cases = {
      {"two integers", 1005, 101, 100, 0.0f, 0.0f,
       " KESTRAN ERROR [" + sp(8) + "1005 ] NUMBER OF VOLUMS " + sp(9) + "101  LARGER THAN" + sp(9) + "100"},
      {"integer zero", 1001, 0, 0, 0.0f, 0.0f,
       " KESTRAN ERROR [" + sp(8) + "1001 ] INCOMPATIBLE VERSION " + sp(11) + "0"},
      {"volume name keeps its 20 characters", 6001, 1, 0, 0.0f, 0.0f,
       " KESTRAN ERROR [" + sp(8) + "6001 ] THE VOLUM GATE" + sp(16) +
           " IS A ZERO-FIELD WALL (ELECTRIC_FIELD=0), WHICH HOLDS NO ELECTRONS, BUT HAS FREE ELECTRONS: SWITCH ITS "
           "FLAGELECTRONS OFF"},
      {"names glue to the texts around them", 8004, 2, 3, 0.0f, 0.0f,
       " KESTRAN ERROR [" + sp(8) + "8004 ] ONE RESERVOIRS CONTAINSA" + sp(19) + " AND B" + sp(19) +
           " .PUT JUST ONE VOLUM"},
      {"material name is entry 100 + i1", 3020, 2, 0, 0.0f, 0.0f,
       " KESTRAN ERROR [" + sp(8) +
           "3020 ] AMBIGOUS DEFINITION OF PARABOLIC AND LINERAR DISPERSION IN MATERIAL SILICON" + sp(13) +
           " . SELECT ONLY ONE TYPE OF DISPERSION"},
      {"cell i1 then i1-1, fixed-form reals", 9003, 12, 0, 2.0f, -1.25f,
       " KESTRAN ERROR [" + sp(8) + "9003 ] ERROR IN WAVE CELL " + sp(10) + "12  IN X :   2.0000000" + sp(4) +
           "  WHEN COMPARING WITH CELL " + sp(10) + "11  IN X :  -1.2500000" + sp(4)},
      // The digits are those of the floats: 1e-3f is 1.000000047E-3, 1e-15f is 1.0000000036E-15.
      {"exponent-form reals", 3031, 0, 0, 1e-3f, 1e-15f,
       " KESTRAN ERROR [" + sp(8) + "3031 ] THE COMPUTATION OF THE INTEGER   1.00000005E-03  /   1.00000000E-15" +
           "  IS GREATER THAN 2E9"},
      {"r2 before r1", 3004, 0, 0, 0.5f, 1e-14f,
       " KESTRAN ERROR [" + sp(8) + "3004 ] THE TEMPORAL STEP OF POISSON  9.99999982E-15" +
           "  MUST BE LRGER THAN TEMPORAL STEP OF SCHORDINGER  0.50000000" + sp(4)},
      {"negative integer", 72010, 7, -3, 0.0f, 0.0f,
       " KESTRAN ERROR [" + sp(7) + "72010 ] THE TYPE OF CELL" + sp(10) + "-3  OF VOLUM " + sp(20) +
           " IS INCORRECT"},
      {"success text has no code", 10000, 0, 0, 0.0f, 0.0f, " [OK] SIMULATION DESIGN FREE FROM ERRORS"},
  };
  // Every case runs both functions with the same arguments, so the buffer must equal the expected
  // text padded and `message_text` must equal it bare.
  for (const Golden& c : cases) {
    SCOPED_TRACE(c.label);
    // Filling the buffer first shows that `message` overwrites it completely, including the tail
    // beyond the new text.
    varsimul_error.missatge_error.assign("LEFT OVER");
    message(c.codi, c.i1, c.i2, c.r1, c.r2);
    EXPECT_EQ(buffer(), padded(c.expected));
    EXPECT_EQ(message_text(c.codi, c.i1, c.i2, c.r1, c.r2), c.expected);
  }
}

// The second record must leave no trace of the longer first one.
TEST_F(MessageTest, LaterCallReplacesTheWholeBuffer) {
  message(6004, 1);
  ASSERT_NE(buffer().find("HAS NO DEFINED BOUNDARY"), std::string::npos);
  message(1001, 3);
  EXPECT_EQ(buffer(), padded(" KESTRAN ERROR [" + sp(8) + "1001 ] INCOMPATIBLE VERSION " + sp(11) + "3"));
}

// For these three codes `message` blanks the buffer even after an earlier record, and
// `message_text` gives an empty string.
TEST_F(MessageTest, EmptyRecordCodesBlankTheBuffer) {
  for (int32_t codi : {3013, 3014, 3015}) {
    SCOPED_TRACE(codi);
    message(6004, 1);
    message(codi, 1, 2, 3.0f, 4.0f);
    EXPECT_TRUE(varsimul_error.missatge_error.is_blank());
    EXPECT_EQ(message_text(codi, 1, 2, 3.0f, 4.0f), "");
  }
}

// Entry 0 and entry 201 lie outside the name table, and entry 50 was never set, so all three print
// as 20 blanks.
TEST_F(MessageTest, NamesOutsideTheTableOrNeverWrittenPrintAsBlanks) {
  const std::string tail = " HAS NO DEFINED BOUNDARY";
  const std::string head = " KESTRAN ERROR [" + sp(8) + "6004 ] THE VOLUM ";
  EXPECT_EQ(message_text(6004, 0, 0, 0.0f, 0.0f), head + sp(20) + tail);
  EXPECT_EQ(message_text(6004, 201, 0, 0.0f, 0.0f), head + sp(20) + tail);
  EXPECT_EQ(message_text(6004, 50, 0, 0.0f, 0.0f), head + sp(20) + tail);  // zero bytes in the block
  // Material 101 would be entry 201; i1 near the integer limit must not overflow.
  EXPECT_NE(message_text(3019, 101, 0, 0.0f, 0.0f).find("MATERIAL " + sp(20) + " IS  NOT"), std::string::npos);
  // With i1 = INT32_MAX, adding 100 to find the material entry would overflow; the name still
  // prints as blanks.
  EXPECT_NE(message_text(3019, INT32_MAX, 0, 0.0f, 0.0f).find("MATERIAL " + sp(20) + " IS  NOT"),
            std::string::npos);
}

// Each row's fragment must appear verbatim, spelling included, somewhere in the record built with
// arguments 1, 1, 1.0 and 1.0.
TEST_F(MessageTest, TextsKeepTheirSpelling) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {3004, " MUST BE LRGER THAN TEMPORAL STEP OF SCHORDINGER"},
      {3006, "] THE VOLOM FOR CURRENT COMPUTATION MUST BE SHORTER OR EQUAL TO THE SIMULATION VOLUM"},
      {3033, " WHICH IS LOWER THAN THAN 5. ENLARGE MAXWEVEVECTOR "},
      {3034, " WHICH IS GREATER THAN THAN 300. THIS WILL CONSUME  MNAY TIME IN THE INJECTION"},
      {3035, "] THE INJCETION PROCES REQUIRES  AT LEAST A NUMBER OF PARTICLES EQUAL TO 1"},
      {3022, "IS SMALLER THANTEMPORAL STEP"},
      {9006, "] THE LENGHT X1: "},
      {3020, "] AMBIGOUS DEFINITION OF PARABOLIC AND LINERAR DISPERSION IN MATERIAL "},
      {8001, " CANNOT HAVE CHARGE NEUTRARLITY ACTIVIATED"},
      {6007, " PUT FALSE FOR ALL BOUNDARIUES. THE SAME ERROR CAN BE DUE TO AN INCONSISTENT NUMBER OF  CELLS IN "
             "DIFFERENT LINES. "},
      {3019, " IS  NOT IMPLEMENTED YET"},
      {8003, " DC,AC,TRANS IS ACCEPTED (DC & AC TRUE includes voltage in AC)"},
      {9016, "       0.01<VF*DTSCHO*sqr(2)/min(DXSCHO,DYSCHO)<0.999   "},
      {3003, "] THE VOLUME FOR CURRENT COMPUTATION  MUST BE LARGER THAN 2 CELLS IN EACH DIRECTION"},
  };
  for (const auto& [codi, text] : cases) {
    SCOPED_TRACE(codi);
    EXPECT_NE(message_text(codi, 1, 1, 1.0f, 1.0f).find(text), std::string::npos);
  }
}

// Record 9002 is 253 characters long, under the 299 of the buffer, so it is padded and never cut.
TEST_F(MessageTest, LongestRecordFitsTheBuffer) {
  const std::string text = message_text(9002, 0, 0, 1e-16f, 2e-9f);
  EXPECT_EQ(text.size(), 253u);
  EXPECT_EQ(text.substr(text.size() - 56), "       0.4<HVAR*DTSCHO/(DXSCHO^2*M)<0.5                 ");
  message(9002, 0, 0, 1e-16f, 2e-9f);
  EXPECT_EQ(buffer(), padded(text));
}

// Each code listed here must give a header plus some text. "[" is followed by a space and the code
// right-justified in 11 characters; for 1005 that is 7 more spaces, making 30 characters up to "
// ]".
TEST_F(MessageTest, EveryCodeOfTheTableHasItsText) {
  const int32_t codes[] = {1001, 1002, 1003, 1004, 1005, 3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008,
                           3009, 3010, 3011, 3012, 3016, 3017, 3018, 3019, 3020, 3021, 3022, 3023, 3024,
                           3025, 3026, 3027, 3028, 3029, 3030, 3031, 3032, 3033, 3034, 3035, 5001, 6001,
                           6002, 6003, 6004, 6005, 6006, 6007, 6008, 8001, 8002, 8003, 8004, 8005, 8006,
                           8007, 8008, 8009, 8010, 8011, 9001, 9002, 9003, 9004, 9006, 9007, 9008, 9009,
                           9010, 9011, 9012, 9013, 9014, 9015, 9016, 9017, 71001, 71002, 72009, 72010,
                           3036, 71003, 9018, 9019, 9020, 9021, 9023};
  for (int32_t codi : codes) {
    SCOPED_TRACE(codi);
    const std::string text = message_text(codi, 1, 2, 1.0f, 2.0f);
    // More than 31 characters means something follows the 30-character header and its separating
    // space.
    ASSERT_GT(text.size(), 31u);
    // Code right-justified in 11 characters, then "] " opens the row's text.
    const std::string code = std::to_string(codi);
    EXPECT_EQ(text.substr(0, 30), " KESTRAN ERROR [ " + sp(11 - code.size()) + code + " ]");
    message(codi, 1, 2, 1.0f, 2.0f);
    EXPECT_EQ(buffer(), padded(text));
  }
}

TEST_F(MessageTest, MaterialNumbersOutsideTheTable) {
  // Volume 2 is renamed here, so 71003 prints "GATE". In 71003, i1 picks the volume and i2 is the
  // material number printed. In 3036, i1 is the number and i2 is the top of the range.
  volum.set_nom(2, "GATE");
  EXPECT_EQ(message_text(3036, 7, 3, 0.0f, 0.0f),
            " KESTRAN ERROR [" + sp(8) + "3036 ] THE MATERIAL NUMBER " + sp(11) + "7  IS OUTSIDE THE RANGE 1 TO" +
                sp(11) + "3");
  EXPECT_EQ(message_text(71003, 2, 0, 0.0f, 0.0f),
            " KESTRAN ERROR [" + sp(7) + "71003 ] THE MATERIAL NUMBER " + sp(11) + "0  OF VOLUM GATE" + sp(16) +
                " IS NOT A MATERIAL OF THE DESIGN");
}

TEST_F(MessageTest, QuantumGridWithoutNodes) {
  // In 9018, i1 is the last node in x and i2 the last in z; the -1 prints right-justified like any
  // other integer.
  EXPECT_EQ(message_text(9018, 29, -1, 0.0f, 0.0f),
            " KESTRAN ERROR [" + sp(8) + "9018 ] THE QUANTUM GRID HAS NO NODES. LAST NODE IN X:" + sp(10) + "29" +
                "  LAST NODE IN Z:" + sp(10) + "-1");
}

// With an allocation status of 0, code 12001 neither throws, prints nor changes the buffer, even
// when echo is on.
TEST_F(MessageTest, AllocationCheckIsSilentWhenStorageWasObtained) {
  volum.flag_eco = 1;
  volum.estat_alloc = 0;
  varsimul_error.missatge_error.assign(" EARLIER TEXT");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(stop_of([] { message(12001); }).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(buffer(), padded(" EARLIER TEXT"));
}

// A nonzero allocation status writes the record into the buffer and throws a stop carrying the
// unpadded text.
TEST_F(MessageTest, AllocationFailureEchoesTheBufferAndStops) {
  const std::string text = " KESTRAN ERROR [" + sp(7) + "12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY";
  volum.estat_alloc = 5014;
  volum.flag_eco = 1;
  testing::internal::CaptureStdout();
  std::optional<EngineStop> stop = stop_of([] { message(12001); });
  // With echo on, the whole padded buffer goes to standard output after one leading space and ends
  // with a newline, and the stop status is 255.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " " + padded(text) + "\n");
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->status, 255);
  EXPECT_EQ(stop->text, text);
  EXPECT_EQ(buffer(), padded(text));

  // The design program: same buffer and stop, nothing on standard output.
  varsimul_error.missatge_error.blank();
  // With echo off, the buffer and stop text are the same, nothing is printed, and the status
  // becomes `kExitError`.
  volum.flag_eco = 0;
  testing::internal::CaptureStdout();
  stop = stop_of([] { message(12001); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->status, kExitError);
  EXPECT_EQ(buffer(), padded(text));
}

// Codes without a record, including 0, negative codes and gaps within a range, throw a stop with
// status 255 whatever the echo flag. They leave the earlier buffer text in place.
TEST_F(MessageTest, UndefinedCodeStopsWithoutTouchingTheBuffer) {
  struct Case {
    int32_t codi;
    std::string line;
  };
  const std::vector<Case> cases = {
      {15004, " KESTRAN ERROR [" + sp(7) + "15004 ] IS NOT DEFINED"},
      {9005, " KESTRAN ERROR [" + sp(8) + "9005 ] IS NOT DEFINED"},  // a gap inside the 9000s
      {3110, " KESTRAN ERROR [" + sp(8) + "3110 ] IS NOT DEFINED"},
      {0, " KESTRAN ERROR [" + sp(11) + "0 ] IS NOT DEFINED"},
      {-1001, " KESTRAN ERROR [" + sp(7) + "-1001 ] IS NOT DEFINED"},
  };
  for (int32_t eco : {1, 0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.codi << " flag_eco " << eco);
      volum.flag_eco = eco;
      varsimul_error.missatge_error.assign(" EARLIER TEXT");
      testing::internal::CaptureStdout();
      std::optional<EngineStop> stop = stop_of([&] { message(c.codi, 1, 2, 3.0f, 4.0f); });
      // The undefined-code line is echoed without the extra leading space that the 12001 echo has,
      // and only when echo is 1.
      EXPECT_EQ(testing::internal::GetCapturedStdout(), eco == 1 ? c.line + "\n" : "");
      ASSERT_TRUE(stop.has_value());
      EXPECT_EQ(stop->status, 255);
      EXPECT_EQ(stop->text, c.line);
      EXPECT_EQ(buffer(), padded(" EARLIER TEXT"));
      // `message_text` reports no record for an undefined code rather than the "IS NOT DEFINED"
      // line.
      EXPECT_EQ(message_text(c.codi, 1, 2, 3.0f, 4.0f), "");
    }
  }
}

}  // namespace
}  // namespace kestran
