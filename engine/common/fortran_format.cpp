#include "common/fortran_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kestran {

namespace {

std::string right(std::string s, std::size_t w) {
  if (s.size() < w) s.insert(0, w - s.size(), ' ');
  return s;
}

// A value with no digits to show: NaN, Infinity or -Infinity, right-justified.
std::string non_finite(double v, std::size_t w) {
  return right(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "Infinity"), w);
}

// The fixed-width file forms carry the sign of an infinity either way.
std::string edit_non_finite(double v, std::size_t w) {
  return right(std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "+Infinity"), w);
}

// Fixed notation with `sig` significant digits, or an empty string when the
// rounded value needs more integer digits than `sig` (the caller then takes
// the exponent form). The point is always written ("123.").
std::string fixed_sig(double v, int sig, double upper) {
  char buf[400];
  // Correctly rounded like printf's %.*f, without its per-call set-up.
  auto fixed = [&](int dec) {
    char* end = std::to_chars(buf, buf + sizeof buf - 1, v, std::chars_format::fixed, dec).ptr;
    if (dec == 0) *end++ = '.';
    return end;
  };
  if (v == 0.0) {
    v = 0.0;  // a negative zero prints unsigned
    return std::string(buf, fixed(sig - 1));
  }
  double a = std::fabs(v);
  int ip = static_cast<int>(std::floor(std::log10(a))) + 1;  // integer digits (<= 0 below 1)
  int dec = ip > 0 ? sig - ip : sig;
  if (dec < 0) return {};
  char* end = fixed(dec);
  // log10 can be one off near powers of ten, and rounding can carry into a new
  // digit: count the significant digits actually written and redo once.
  auto count_digits = [&] {
    int digits = 0;
    bool leading = true;
    for (const char* p = buf; p < end; ++p) {
      if (*p < '0' || *p > '9') continue;
      if (leading && *p == '0') continue;
      leading = false;
      ++digits;
    }
    return digits;
  };
  const int digits = count_digits();
  if (digits != sig && a >= 1.0) {
    dec -= digits - sig;
    if (dec < 0) return {};
    end = fixed(dec);
  }
  double back = 0.0;
  std::from_chars(buf, end, back);
  if (std::fabs(back) >= upper) return {};
  return std::string(buf, end);
}

// d.ddddE±ee with `mant` digits after the point and at least `expdigits` exponent digits.
std::string expo(double v, int mant, int expdigits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", mant, v);
  std::string s = buf;
  std::size_t epos = s.find('E');
  int ex = std::atoi(s.c_str() + epos + 1);
  char eb[16];
  std::snprintf(eb, sizeof eb, "%c%0*d", ex < 0 ? '-' : '+', expdigits, std::abs(ex));
  return s.substr(0, epos + 1) + eb;
}

}  // namespace

void Record::sep(bool is_text) {
  if (!first_ && !(is_text && last_text_)) s_ += ' ';
  first_ = false;
  last_text_ = is_text;
}

Record& Record::text(std::string_view t) {
  sep(true);
  s_.append(t);
  return *this;
}

Record& Record::i(int32_t v) {
  sep(false);
  // As list_int, appended in place: the echo writes one per property line.
  char buf[16];
  const auto n = static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf);
  if (n < 11) s_.append(11 - n, ' ');
  s_.append(buf, n);
  return *this;
}

Record& Record::r(float v) {
  sep(false);
  s_ += list_real(v);
  return *this;
}

Record& Record::d(double v) {
  sep(false);
  s_ += list_double(v);
  return *this;
}

std::string list_int(int32_t v) { return right(std::to_string(v), 11); }

std::string list_real(float v) {
  if (!std::isfinite(v)) return non_finite(v, 11) + "    ";
  double x = v;
  double a = std::fabs(x);
  if (x == 0.0 || (a >= 0.1 && a < 1e8)) {
    std::string f = fixed_sig(x, 8, 1e8);
    if (!f.empty()) return right(f, 11) + "    ";
  }
  return right(expo(x, 8, 2), 15);
}

std::string list_double(double v) {
  if (!std::isfinite(v)) return non_finite(v, 20) + "     ";
  double a = std::fabs(v);
  if (v == 0.0 || (a >= 0.1 && a < 1e17)) {
    std::string f = fixed_sig(v, 17, 1e17);
    if (!f.empty()) return right(f, 20) + "     ";
  }
  return right(expo(v, 17, 3), 25);
}

std::string fmt_i(int w, long long v) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return right(s, w);
}

std::string fmt_f(int w, int d, double v) {
  if (!std::isfinite(v)) return edit_non_finite(v, w).substr(0, w);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, v);
  std::string s = buf;
  if (static_cast<int>(s.size()) > w) {
    // The optional leading zero goes first when the field is too narrow.
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  }
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return right(s, w);
}

char* put_e(char* out, int w, int d, int e, double v) {
  // Built right to left in a local field, then copied: the caller's buffer
  // only needs room for the w characters.
  char f[kMaxEditWidth + 8];
  w = std::clamp(w, 0, kMaxEditWidth);
  d = std::clamp(d, 0, kMaxEditWidth);
  e = std::clamp(e, 1, kMaxEditWidth);
  auto stars = [&] {
    std::memset(out, '*', w);
    return out + w;
  };
  auto right_aligned = [&](const char* s, int n) {
    // A text longer than the field keeps its first w characters.
    if (n >= w) {
      std::memcpy(out, s, w);
    } else {
      std::memset(out, ' ', w - n);
      std::memcpy(out + (w - n), s, n);
    }
    return out + w;
  };
  if (!std::isfinite(v)) {
    const char* t = std::isnan(v) ? "NaN" : (v < 0 ? "-Infinity" : "+Infinity");
    return right_aligned(t, static_cast<int>(std::strlen(t)));
  }
  // Scale to 0.d1d2...dd: the exponent is one more than that of the d.ddd form.
  // Rounding from the exact binary value, so a carry (9.999996) moves the exponent.
  char digits[kMaxEditWidth + 8];
  int ex = 0;
  if (v == 0.0) {
    std::memset(digits, '0', d);
  } else {
    char buf[kMaxEditWidth + 32];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, d > 0 ? d - 1 : 0);
    const char* p = buf;
    int nd = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
      if (*p >= '0' && *p <= '9') digits[nd++] = *p;
    ++p;  // 'e'
    const bool neg = *p == '-';
    ++p;
    int x = 0;
    for (; p < r.ptr; ++p) x = x * 10 + (*p - '0');
    ex = (neg ? -x : x) + 1;
  }
  // Exponent: sign and e digits; one that needs more digits fills the field with asterisks.
  const int ax = ex < 0 ? -ex : ex;
  int need = 1;
  for (int t = ax; t >= 10; t /= 10) ++need;
  // Nor does a field too narrow for the sign, the point, the digits and the
  // exponent: checked before anything is built, so the local field never overruns.
  if (need > e || (v < 0) + 1 + d + 2 + e > w) return stars();
  int n = 0;
  if (v < 0) f[n++] = '-';
  const bool lead = n + 2 + d + 2 + e <= w;  // room for the optional leading zero
  if (lead) f[n++] = '0';
  f[n++] = '.';
  std::memcpy(f + n, digits, d);
  n += d;
  f[n++] = 'E';
  f[n++] = ex < 0 ? '-' : '+';
  for (int k = e - 1, t = ax; k >= 0; --k, t /= 10) f[n + k] = static_cast<char>('0' + t % 10);
  n += e;
  if (n > w) return stars();
  return right_aligned(f, n);
}

std::string fmt_e(int w, int d, int e, double v) {
  char buf[kMaxEditWidth];
  return std::string(buf, put_e(buf, w, d, e, v));
}

namespace {

// Ew.d for any width, through strings.
std::string fmt_e_wide(int w, int d, double v) {
  // Three exponent digits first, in a field wide enough for the optional zero.
  std::string s = fmt_e(w + 2, d, 3, v);
  const std::size_t b = s.find_first_not_of(' ');
  s.erase(0, b == std::string::npos ? s.size() : b);
  const std::size_t epos = s.find('E');
  if (epos == std::string::npos) return right(s.substr(0, w), w);  // NaN, Infinity
  if (s[epos + 1] == '*') return std::string(w, '*');
  if (s[epos + 2] == '0') s.erase(epos + 2, 1);  // E+dd
  else s.erase(epos, 1);                           // +ddd in place of the E
  if (static_cast<int>(s.size()) > w) {
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  }
  if (static_cast<int>(s.size()) > w) return std::string(w, '*');
  return right(s, w);
}

}  // namespace

char* put_e(char* out, int w, int d, double v) {
  w = std::clamp(w, 0, kMaxEditWidth - 2);
  d = std::clamp(d, 0, kMaxEditWidth);
  // Three exponent digits first, in a field wide enough for the optional zero.
  char f[kMaxEditWidth + 8];
  const int wide = w + 2;
  const char* end = put_e(f, wide, d, 3, v);
  const char* s = f;
  while (s < end && *s == ' ') ++s;
  char t[kMaxEditWidth + 8];
  int n = static_cast<int>(end - s);
  std::memcpy(t, s, n);
  auto stars = [&] {
    std::memset(out, '*', w);
    return out + w;
  };
  const char* e = static_cast<const char*>(std::memchr(t, 'E', n));
  if (e == nullptr) {
    n = std::min(n, w);  // NaN, Infinity, or a field of asterisks
  } else {
    const int epos = static_cast<int>(e - t);
    if (t[epos + 1] == '*') return stars();
    const int cut = t[epos + 2] == '0' ? epos + 2 : epos;  // E+dd, or +ddd in place of the E
    std::memmove(t + cut, t + cut + 1, n - cut - 1);
    --n;
    if (n > w) {
      if (n >= 2 && t[0] == '0' && t[1] == '.') {
        std::memmove(t, t + 1, --n);
      } else if (n >= 3 && t[0] == '-' && t[1] == '0' && t[2] == '.') {
        std::memmove(t + 1, t + 2, n - 2);
        --n;
      }
    }
    if (n > w) return stars();
  }
  std::memset(out, ' ', w - n);
  std::memcpy(out + (w - n), t, n);
  return out + w;
}

std::string fmt_e(int w, int d, double v) {
  if (w < 0 || w + 2 > kMaxEditWidth || d < 0 || d > kMaxEditWidth) return fmt_e_wide(w, d, v);
  char buf[kMaxEditWidth];
  return std::string(buf, put_e(buf, w, d, v));
}

std::string fmt_a(std::string_view s, int w) {
  if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, w));
  return std::string(w - s.size(), ' ') + std::string(s);
}

void write_line(std::FILE* f, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), f);
  std::fputc('\n', f);
}

void put_line(std::FILE* f, std::string_view line) {
  write_line(f, line);
  std::fflush(f);
}

}  // namespace kestran
