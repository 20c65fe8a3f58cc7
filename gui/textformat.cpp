#include "textformat.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "tokenreader.hpp"

QString formatReal(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  if (value == 0.0) return QStringLiteral("0");  // also -0
  char buffer[64];
  // std::to_chars never consults the locale; general form with precision 6 is %.6g.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return QString::fromLatin1(buffer, result.ptr - buffer);
}

std::optional<double> parseReal(const QString& text) {
  TokenReader reader(text);
  const double value = reader.readReal();
  if (reader.hasError() || !reader.atEnd()) return std::nullopt;
  return value;
}

std::optional<int> parseInt(const QString& text) {
  TokenReader reader(text);
  const int value = reader.readInt();
  if (reader.hasError() || !reader.atEnd()) return std::nullopt;
  return value;
}
