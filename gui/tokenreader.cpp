#include "tokenreader.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

using kestran::TokenNumber;

namespace {

const QString kEnd = QStringLiteral("the file ends where more data is due");

}  // namespace

TokenReader::TokenReader(QString text) : text(std::move(text)) {}

bool TokenReader::separates(qsizetype i) const {
  // The engine splits a line at blanks and tabs only and drops every other
  // control character from it; taking a form feed, a lone carriage return or a
  // no-break space as a separator here would split a word that the engine
  // reads whole, and the two programs would read different numbers. Such a
  // word now stays whole and fails as a number instead.
  const QChar c = text[i];
  if (c == u' ' || c == u'\t' || c == u'\n') return true;
  return c == u'\r' && (i + 1 == text.size() || text[i + 1] == u'\n');  // CR LF line end
}

void TokenReader::skipSpace() {
  while (pos < text.size() && separates(pos)) ++pos;
}

void TokenReader::setError(qsizetype at, const QString& why) {
  if (error) return;
  error = true;
  errorPos = at;
  reason = why;
}

void TokenReader::clearError() {
  error = false;
  reason.clear();
}

void TokenReader::fail(const QString& why) { setError(last, why); }

bool TokenReader::checkCount(int count) {
  if (count < 0) {
    fail(QStringLiteral("the count %1 is negative").arg(count));
    return false;
  }
  if (count > remaining()) {
    fail(QStringLiteral("the count %1 is larger than the data that follows").arg(count));
    return false;
  }
  return true;
}

int TokenReader::errorLine() const {
  const qsizetype upTo = std::min(errorPos, text.size());
  return 1 + static_cast<int>(QStringView(text).left(upTo).count(u'\n'));
}

bool TokenReader::atEnd() const {
  for (qsizetype i = pos; i < text.size(); ++i) {
    if (!separates(i)) return false;
  }
  return true;
}

QString TokenReader::numberProblem(const QString& token, TokenNumber result, bool integer) {
  const QString quoted = QLatin1Char('"') + token + QLatin1Char('"');
  if (result == TokenNumber::out_of_range) {
    return quoted + (integer ? QStringLiteral(" does not fit an integer") : QStringLiteral(" is out of range"));
  }
  return quoted + (integer ? QStringLiteral(" is not an integer") : QStringLiteral(" is not a number"));
}

QChar TokenReader::readLetter() {
  skipSpace();
  last = pos;
  if (pos >= text.size()) {
    setError(pos, kEnd);
    return QChar();
  }
  return text[pos++];
}

QString TokenReader::peekWord() const {
  qsizetype end = pos;
  while (end < text.size() && !separates(end)) ++end;
  return text.mid(pos, end - pos);
}

QString TokenReader::readWord() {
  skipSpace();
  last = pos;
  const QString word = peekWord();
  if (word.isEmpty()) setError(pos, kEnd);
  pos += word.size();
  return word;
}

int TokenReader::readInt() {
  skipSpace();
  last = pos;
  const QString word = peekWord();
  if (word.isEmpty()) {
    setError(pos, kEnd);
    return 0;
  }
  int32_t value = 0;
  const TokenNumber result = kestran::parse_integer_token(word.toStdString(), value);
  if (result != TokenNumber::ok) {
    setError(pos, numberProblem(word, result, true));
    return 0;
  }
  pos += word.size();
  return value;
}

double TokenReader::readReal() {
  skipSpace();
  last = pos;
  const QString word = peekWord();
  if (word.isEmpty()) {
    setError(pos, kEnd);
    return 0.0;
  }
  double value = 0.0;
  const TokenNumber result = kestran::parse_real_token(word.toStdString(), value);
  if (result != TokenNumber::ok) {
    setError(pos, numberProblem(word, result, false));
    return 0.0;
  }
  pos += word.size();
  return value;
}

double TokenReader::readSingle() {
  const double value = readReal();  // 0 when it failed
  // Narrowing a double beyond the float range is undefined: refuse it first.
  if (std::fabs(value) > std::numeric_limits<float>::max() ||
      (value != 0.0 && static_cast<float>(value) == 0.0f)) {
    setError(last, numberProblem(text.mid(last, pos - last), TokenNumber::out_of_range, false));
    return 0.0;
  }
  return static_cast<double>(static_cast<float>(value));
}

QString TokenReader::readRestOfLine() {
  const qsizetype start = pos;
  last = start;
  while (pos < text.size() && text[pos] != u'\n') ++pos;
  QString line = text.mid(start, pos - start).trimmed();
  if (pos < text.size()) ++pos;  // the line feed
  return line;
}
