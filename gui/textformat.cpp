#include "textformat.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "common/number_token.hpp"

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
  double value = 0.0;
  if (kestran::parse_real_token(text.toStdString(), value) != kestran::TokenNumber::ok) return std::nullopt;
  return value;
}

std::optional<int> parseInt(const QString& text) {
  int32_t value = 0;
  if (kestran::parse_integer_token(text.toStdString(), value) != kestran::TokenNumber::ok) return std::nullopt;
  return value;
}
