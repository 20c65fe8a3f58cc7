// Number and line forms of the project file, shared by its writer and readers.
#pragma once

#include <QString>
#include <optional>

// Every line of the project file ends with CR LF, on every platform.
inline constexpr const char* kLineEnd = "\r\n";

// A real in the fewest significant digits that read back to the same double
// (at most 17), laid out as C's %g in the C locale with that many digits but
// never fewer than 6, whatever the process locale is: a value whose shortest
// form has at most six digits is written as %.6g wrote it (100000, 1e-05), so
// files saved before keep their bytes. Negative zero is written "0", any NaN
// "nan", infinities "inf" and "-inf".
QString formatReal(double value);

// mantissa × 10^exponent rounded once, as a decimal: the double that the text
// "<mantissa>e<exponent>" reads as, so that 1 and -11 give exactly the double
// of 1e-11 (1 × pow(10, -11) can be a unit of the last digit away, and
// 9.999999999999998e-12 would then be saved for it). A mantissa of 0 or not
// finite, and a result beyond the range of doubles, are the product
// mantissa × pow(10, exponent).
double decimalScaled(double mantissa, int exponent);

// A positive real below 1 split into its decimal mantissa, from 1 up to
// below 10, and power-of-ten exponent, from its shortest digits: 1e-11 gives
// 1 and -11, 2.5e-10 gives 2.5 and -10; decimalScaled() gives the real back.
// Any other value is its own mantissa with exponent 0.
void decimalParts(double value, double& mantissa, int& exponent);

// A whole text read as a real the way the engine reads one (E or D exponent;
// no nan, inf or hexadecimal; nothing beyond the double range), or nothing.
std::optional<double> parseReal(const QString& text);
// A whole text read as a decimal integer that fits an int, or nothing.
std::optional<int> parseInt(const QString& text);
