// Number and line forms of the project file, shared by its writer and readers.
#pragma once

#include <QString>
#include <optional>

// Every line of the project file ends with CR LF, on every platform.
inline constexpr const char* kLineEnd = "\r\n";

// A real as C's %.6g in the C locale, whatever the process locale is;
// negative zero is written "0", any NaN "nan", infinities "inf" and "-inf".
QString formatReal(double value);

// A whole text read as a real the way the engine reads one (E or D exponent;
// no nan, inf or hexadecimal; nothing beyond the double range), or nothing.
std::optional<double> parseReal(const QString& text);
// A whole text read as a decimal integer that fits an int, or nothing.
std::optional<int> parseInt(const QString& text);
