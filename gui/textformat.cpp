#include "textformat.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "common/number_token.hpp"

namespace {

// The shortest scientific form of a finite non-zero value: its mantissa text
// ("-2.5") and decimal exponent. std::to_chars never consults the locale.
void shortestScientific(double value, std::string& mantissa, int& exponent) {
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = text.find('e');
  mantissa.assign(text.substr(0, e));
  exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);
}

}  // namespace

QString formatReal(double value) {
  if (std::isnan(value)) return QStringLiteral("nan");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  if (value == 0.0) return QStringLiteral("0");  // also -0
  // The fewest significant digits that read back to this very double (at
  // most 17), from the shortest scientific form.
  std::string mantissa;
  int exponent = 0;
  shortestScientific(value, mantissa, exponent);
  std::string digits;
  for (char c : mantissa) {
    if (c >= '0' && c <= '9') digits += c;
  }

  // Laid out as %g with that many digits, never fewer than 6: a value that
  // six digits hold keeps the form it always had (100000, 1e-05, 2.5e+23).
  const int precision = std::max(6, static_cast<int>(digits.size()));
  std::string out = value < 0 ? "-" : "";
  if (exponent >= -4 && exponent < precision) {
    if (exponent >= 0) {
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() < whole) digits.append(whole - digits.size(), '0');
      out += digits.substr(0, whole);
      if (digits.size() > whole) out += "." + digits.substr(whole);
    } else {
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    out += exponent < 0 ? "e-" : "e+";
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  }
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

double decimalScaled(double mantissa, int exponent) {
  const double product = mantissa * std::pow(10.0, exponent);
  if (mantissa == 0.0 || !std::isfinite(mantissa)) return product;
  std::string digits;
  int own = 0;
  shortestScientific(mantissa, digits, own);
  const std::string text = digits + "e" + std::to_string(static_cast<long long>(own) + exponent);
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc()) return product;
  return value;
}

void decimalParts(double value, double& mantissa, int& exponent) {
  mantissa = value;
  exponent = 0;
  if (!(value > 0.0 && value < 1.0)) return;
  std::string digits;
  shortestScientific(value, digits, exponent);
  std::from_chars(digits.data(), digits.data() + digits.size(), mantissa);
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
