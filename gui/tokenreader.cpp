#include "tokenreader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool matchesWord(const QString& text, qsizetype at, QLatin1StringView word) {
  return text.size() - at >= word.size() && QStringView(text).mid(at, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

}  // namespace

TokenReader::TokenReader(QString text) : text(std::move(text)) {}

void TokenReader::skipSpace() {
  while (pos < text.size() && text[pos].isSpace()) ++pos;
}

bool TokenReader::atEnd() const {
  for (qsizetype i = pos; i < text.size(); ++i) {
    if (!text[i].isSpace()) return false;
  }
  return true;
}

QChar TokenReader::readLetter() {
  skipSpace();
  if (pos >= text.size()) {
    error = true;
    return QChar();
  }
  return text[pos++];
}

QString TokenReader::readWord() {
  skipSpace();
  const qsizetype start = pos;
  while (pos < text.size() && !text[pos].isSpace()) ++pos;
  if (pos == start) error = true;
  return text.mid(start, pos - start);
}

qsizetype TokenReader::integerLength() const {
  qsizetype i = pos;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  const qsizetype digits = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  return i > digits ? i - pos : 0;
}

qsizetype TokenReader::realLength() const {
  qsizetype i = pos;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  if (matchesWord(text, i, QLatin1StringView("nan")) || matchesWord(text, i, QLatin1StringView("inf"))) return i + 3 - pos;
  qsizetype mantissaDigits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++mantissaDigits;
  if (i < text.size() && text[i] == u'.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return 0;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype e = i + 1;
    if (e < text.size() && (text[e] == u'+' || text[e] == u'-')) ++e;
    if (e < text.size() && isDigit(text[e])) {
      while (e < text.size() && isDigit(text[e])) ++e;
      i = e;
    }
  }
  return i - pos;
}

int TokenReader::readInt() {
  skipSpace();
  const qsizetype length = integerLength();
  if (length == 0) {
    error = true;
    return 0;
  }
  const std::string digits = text.mid(pos, length).toStdString();
  const char* first = digits.data();
  if (*first == '+') ++first;
  int value = 0;
  const auto result = std::from_chars(first, digits.data() + digits.size(), value, 10);
  if (result.ec != std::errc()) {  // does not fit an int
    error = true;
    return 0;
  }
  pos += length;
  return value;
}

double TokenReader::readReal() {
  skipSpace();
  const qsizetype length = realLength();
  if (length == 0) {
    error = true;
    return 0.0;
  }
  const std::string number = text.mid(pos, length).toStdString();
  const char* first = number.data();
  bool negative = false;
  if (*first == '+' || *first == '-') negative = *first++ == '-';
  double value = 0.0;
  const auto result = std::from_chars(first, number.data() + number.size(), value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != number.data() + number.size()) {  // beyond the double range
    error = true;
    return 0.0;
  }
  pos += length;
  return negative ? -value : value;
}

double TokenReader::readSingle() {
  const double value = readReal();
  if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::copysign(std::numeric_limits<double>::infinity(), value);
  }
  return static_cast<double>(static_cast<float>(value));
}

QString TokenReader::readRestOfLine() {
  const qsizetype start = pos;
  while (pos < text.size() && text[pos] != u'\n') ++pos;
  QString line = text.mid(start, pos - start).trimmed();
  if (pos < text.size()) ++pos;  // the line feed
  return line;
}
