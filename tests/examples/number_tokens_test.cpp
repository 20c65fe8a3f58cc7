// The design program and the engine read one project file alike: a shipped
// example with one number rewritten is either read as the same value by
// both, or refused by both at the same line.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "check/memoria.hpp"
#include "common/blocks/reset.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"
#include "example_fixture.hpp"

namespace {

class BothReaders : public examples::RepositoryTest {
 protected:
  void SetUp() override {
    examples::RepositoryTest::SetUp();
    ASSERT_TRUE(tmp.isValid());
    QFile f(examples::repositoryRoot() + "/examples/diode_gaas.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    example = f.readAll().split('\n');
    // The cases below rewrite a final time of 1e-12 s on line 4.
    QList<QByteArray> tokens = example[3].split(' ');
    ASSERT_GE(tokens.size(), 3);
    ASSERT_EQ(tokens[0], "final_time");
    tokens[2] = "1e-12";
    example[3] = tokens.join(' ');
  }
  void TearDown() override {
    kestran::gestor_memoria_global_final();
    examples::RepositoryTest::TearDown();
  }

  // The example with `token` on line `line` (from 1) replaced by `by`; its path.
  QString edited(int line, const QByteArray& token, const QByteArray& by) {
    QList<QByteArray> lines = example;
    QByteArray& l = lines[line - 1];
    const qsizetype at = (" " + l + " ").indexOf(" " + token + " ");
    EXPECT_GE(at, 0) << l.toStdString();
    l.replace(at, token.size(), by);
    const QString path = tmp.path() + "/edited.txt";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n'));
    return path;
  }

  // The engine's reading of the file: its error line, or empty when it read it.
  std::string engineReads(const QString& path) {
    kestran::reset_blocks();
    const std::string file = path.toStdString();
    const std::string folder = tmp.path().toStdString() + "/";
    const char* argv[] = {"KESTRANCOM", file.c_str(), folder.c_str()};
    ::testing::internal::CaptureStdout();
    std::string error;
    try {
      kestran::lectura_projecte(3, argv);
    } catch (const kestran::EngineStop&) {
      error = "stopped";
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (!error.empty()) {
      const std::size_t at = out.find(" KESTRAN RUN ERROR");
      error = at == std::string::npos ? out : out.substr(at);
    }
    return error;
  }

  // Both programs read the file alike: each reads `value` as the final time
  // (guiReason empty), or each refuses it at `line` with its own wording.
  void expect_alike(const QString& path, int line, const char* guiReason, const char* engineReason, double value) {
    prompter.warnings.clear();
    const bool loaded = project.loadFile(path);
    const std::string engine = engineReads(path);
    if (!*guiReason) {
      ASSERT_TRUE(loaded) << prompter.warningTexts().join('|').toStdString();
      ASSERT_EQ(engine, "");
      EXPECT_EQ(project.categories[0].getProperties()[0].getDoubleValue(), value);
      EXPECT_EQ(kestran::input_tables().inparametres(1).value, value);
      return;
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(prompter.warningTexts(),
              QStringList{QStringLiteral("Unexpected file format\n%1, line %2: %3.")
                              .arg(path, QString::number(line), QString::fromUtf8(guiReason))});
    EXPECT_EQ(engine, " KESTRAN RUN ERROR [] INPUT FILE " + path.toStdString() + " LINE " + std::to_string(line) +
                          ": " + engineReason + "\n");
  }

  QTemporaryDir tmp;
  QList<QByteArray> example;
};

TEST_F(BothReaders, ReadTheSameNumbersOfAShippedExample) {
  const int kFinalTime = 4, kRunControl = 3, kRepetitions = 7;
  // The scale line "V 1e-10 1e-10 1e-10 <volumes>" follows the materials.
  int kScale = 0;
  for (int i = 0; i < example.size() && !kScale; ++i)
    if (example[i].startsWith("V 1e-10 ")) kScale = i + 1;
  ASSERT_GT(kScale, 0);
  const struct {
    const char* what;
    int line;
    const char* token;
    const char* by;
    const char* guiReason;     // empty: both read it
    const char* engineReason;
  } cases[] = {
      {"D exponent", kFinalTime, "1e-12", "1D-12", "", ""},
      {"hexadecimal real", kFinalTime, "1e-12", "0x1p-40", "\"0x1p-40\" is not a number",
       "\"0x1p-40\" IS NOT A NUMBER"},
      {"real below the double range", kFinalTime, "1e-12", "1e-400", "\"1e-400\" is out of range",
       "\"1e-400\" IS OUT OF RANGE"},
      {"word after a real", kFinalTime, "1e-12", "1e-12x", "\"1e-12x\" is not a number", "\"1e-12x\" IS NOT A NUMBER"},
      {"real property count", kRunControl, "8", "1.5", "\"1.5\" is not an integer", "\"1.5\" IS NOT AN INTEGER"},
      {"real integer value", kRepetitions, "0", "1.5", "\"1.5\" is not an integer", "\"1.5\" IS NOT AN INTEGER"},
      {"scale factor not a number", kScale, "1e-10", "x", "\"x\" is not a number", "\"x\" IS NOT A NUMBER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = edited(c.line, c.token, c.by);
    expect_alike(path, c.line, c.guiReason, c.engineReason, 1e-12);
  }
}

// More spellings of the final time and of a count: each is read as the same
// value by both programs or refused by both, with the same reason.
TEST_F(BothReaders, ReadTheSameValueOrRefuseAlike) {
  const int kFinalTime = 4, kRunControl = 3;
  const struct {
    const char* what;
    int line;
    const char* token;
    const char* by;
    double value;            // the final time both read, when they read it
    const char* guiReason;   // empty: both read it
    const char* engineReason;
  } cases[] = {
      {"sign and leading point", kFinalTime, "1e-12", "+.1e-11", 1e-12, "", ""},
      {"trailing point, upper-case E", kFinalTime, "1e-12", "1.E-12", 1e-12, "", ""},
      {"lower-case d", kFinalTime, "1e-12", "1d-12", 1e-12, "", ""},
      {"subnormal kept", kFinalTime, "1e-12", "1e-310", 1e-310, "", ""},
      {"zero with a huge exponent", kFinalTime, "1e-12", "0e99999", 0.0, "", ""},
      {"count with sign and leading zeros", kRunControl, "8", "+008", 1e-12, "", ""},
      {"real beyond the double range", kFinalTime, "1e-12", "1e400", 0, "\"1e400\" is out of range",
       "\"1e400\" IS OUT OF RANGE"},
      {"smallest subnormal halved", kFinalTime, "1e-12", "2e-324", 0, "\"2e-324\" is out of range",
       "\"2e-324\" IS OUT OF RANGE"},
      {"exponent without digits", kFinalTime, "1e-12", "1e-", 0, "\"1e-\" is not a number", "\"1e-\" IS NOT A NUMBER"},
      {"decimal comma", kFinalTime, "1e-12", "1,5e-12", 0, "\"1,5e-12\" is not a number",
       "\"1,5e-12\" IS NOT A NUMBER"},
      {"infinity", kFinalTime, "1e-12", "inf", 0, "\"inf\" is not a number", "\"inf\" IS NOT A NUMBER"},
      {"two signs", kFinalTime, "1e-12", "+-1e-12", 0, "\"+-1e-12\" is not a number", "\"+-1e-12\" IS NOT A NUMBER"},
      {"count beyond 32 bits", kRunControl, "8", "2147483648", 0, "\"2147483648\" does not fit an integer",
       "\"2147483648\" DOES NOT FIT A 32-BIT INTEGER"},
      {"count with an exponent", kRunControl, "8", "8e0", 0, "\"8e0\" is not an integer", "\"8e0\" IS NOT AN INTEGER"},
      {"hexadecimal count", kRunControl, "8", "0x8", 0, "\"0x8\" is not an integer", "\"0x8\" IS NOT AN INTEGER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = edited(c.line, c.token, c.by);
    expect_alike(path, c.line, c.guiReason, c.engineReason, c.value);
  }
}

// Characters the engine drops from a line (control characters) or keeps in a
// word (a no-break space): the design program must not split a word at them,
// or it would read another number than the engine. It refuses such a word.
TEST_F(BothReaders, OddCharactersNeverGiveTwoDifferentValues) {
  const struct {
    const char* what;
    const char* by;
    bool engineReads;  // the engine drops the character and reads 1.5e-11
  } cases[] = {
      {"vertical tab inside", "1\v5e-12", true},
      {"form feed inside", "1\f5e-12", true},
      {"carriage return inside", "1\r5e-12", true},
      {"control character inside", "1\x01" "5e-12", true},
      {"no-break space inside", "1\xC2\xA0" "5e-12", false},
      {"no-break space after", "1e-12\xC2\xA0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = edited(4, "1e-12", c.by);
    prompter.warnings.clear();
    EXPECT_FALSE(project.loadFile(path));
    ASSERT_EQ(prompter.warningTexts().size(), 1);
    const QString box = prompter.warningTexts()[0];
    EXPECT_TRUE(box.contains(QStringLiteral(", line 4: \"")) && box.endsWith(QStringLiteral("\" is not a number.")))
        << box.toStdString();
    const std::string engine = engineReads(path);
    if (c.engineReads) {
      EXPECT_EQ(engine, "");
      EXPECT_DOUBLE_EQ(kestran::input_tables().inparametres(1).value, 1.5e-11);
    } else {
      EXPECT_NE(engine.find("LINE 4: \""), std::string::npos) << engine;
      EXPECT_NE(engine.find("IS NOT A NUMBER"), std::string::npos) << engine;
    }
  }
}

}  // namespace
