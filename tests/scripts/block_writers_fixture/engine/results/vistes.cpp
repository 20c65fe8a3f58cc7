// Each line writes the block through a view, or only reads it: the test
// names the lines that write and how.
#include <algorithm>
#include <functional>
#include <iterator>
#include <span>

#include "common/blocks.hpp"

namespace kestran {
// Writes zero into n doubles through a raw pointer, so passing a block's data() to it makes the
// call a write.
void omple(double* p, int n) { for (int i = 0; i < n; ++i) p[i] = 0; }
double suma(const double* p, int n) { double s = 0; for (int i = 0; i < n; ++i) s += p[i]; return s; }

void escriu(int n) {
  // The parentheses make decltype(auto) a reference, so e writes into epquan itself; these routes
  // need epquan to hold at least n, and 4, elements.
  decltype(auto) e = (energia.epquan); e[0] = 1.0;
  std::span<double> a(energia.epquan.data(), n); a[0] = 1.0;
  std::span<double> b{energia.epquan.data(), 4}; b[0] = 1.0;
  std::span c(energia.epquan); c[0] = 1.0;
  auto it = std::begin(energia.epquan); *it = 1.0;
  double* p = std::data(energia.epquan); p[0] = 1.0;
  const_cast<std::vector<double>&>(energia.epquan)[0] = 1.0;
  auto r = std::ref(energia.epquan); r.get()[0] = 1.0;
  omple(energia.epquan.data(), n);
}

double llegeix(int n) {
  std::span<const double> a(energia.epcine.data(), n);
  const std::span<const double> b(energia.epcine.data(), 4);
  // Without parentheses decltype(auto) takes the declared type, so e is a copy of epcine and only
  // reads it.
  decltype(auto) e = energia.epcine;
  auto it = std::cbegin(energia.epcine);
  auto r = std::cref(energia.epcine);
  return a[0] + b[0] + e[0] + *it + r.get()[0] + suma(energia.epcine.data(), n) +
         const_cast<const std::vector<double>&>(energia.epcine)[0];
}
}  // namespace kestran
