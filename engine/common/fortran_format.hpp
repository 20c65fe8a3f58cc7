// Text layouts shared by the error buffer, stdout lines and result files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace kestran {

// Fixed-length, blank-padded text as the records and blocks hold it (never
// NUL-terminated). A value-initialised FText holds zero bytes ("empty").
template <std::size_t N>
struct FText {
  char c[N];

  void blank() { std::memset(c, ' ', N); }
  // Copies s, cut at N, and pads with blanks.
  void assign(std::string_view s) {
    std::size_t n = s.size() < N ? s.size() : N;
    std::memcpy(c, s.data(), n);
    std::memset(c + n, ' ', N - n);
  }
  std::string_view view() const { return std::string_view(c, N); }
  // Without trailing blanks (and trailing NULs, which an empty record holds).
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && (c[n - 1] == ' ' || c[n - 1] == '\0')) --n;
    return std::string_view(c, n);
  }
  bool is_blank() const {
    for (char ch : c)
      if (ch != ' ') return false;
    return true;
  }
};

// Free-format record: one leading blank, one blank between items except
// between two consecutive texts, integers in 11 characters, single-precision
// reals in 15 and double-precision reals in 25.
class Record {
 public:
  Record& text(std::string_view s);
  template <std::size_t N>
  Record& text(const FText<N>& t) {
    return text(t.view());
  }
  Record& i(int32_t v);
  Record& r(float v);
  Record& d(double v);
  const std::string& str() const { return s_; }

 private:
  void sep(bool is_text);
  std::string s_ = " ";
  bool first_ = true;
  bool last_text_ = false;
};

// The single fields of the free-format record.
std::string list_int(int32_t v);    // 11 characters
std::string list_real(float v);     // 15 characters
std::string list_double(double v);  // 25 characters

// Fortran edit descriptors for fixed-width files.
std::string fmt_i(int w, long long v);                  // Iw: asterisks when it does not fit
std::string fmt_f(int w, int d, double v);              // Fw.d
std::string fmt_e(int w, int d, int e, double v);       // Ew.dEe: 0.ddddE+eee
// Ew.dEe written straight into out (room for w characters, w <= kMaxEditWidth);
// returns out + w. The large result files format through this, without strings.
inline constexpr int kMaxEditWidth = 64;
char* put_e(char* out, int w, int d, int e, double v);
std::string fmt_e(int w, int d, double v);              // Ew.d: 0.ddddE+ee, or 0.dddd+eee past 99
// Ew.d written straight into out (room for w characters, w and d clamped as
// by put_e above, w to kMaxEditWidth - 2); returns out + w.
char* put_e(char* out, int w, int d, double v);
std::string fmt_a(std::string_view s, int w);           // Aw: cut or left-padded with blanks on the left

// Writes the record (or any line) with its newline and flushes: the design
// program follows the engine's output through a pipe.
void put_line(std::FILE* f, std::string_view line);
inline void put_record(std::FILE* f, const Record& r) { put_line(f, r.str()); }
// The same without the flush, for result and echo files nobody follows live.
void write_line(std::FILE* f, std::string_view line);
inline void write_record(std::FILE* f, const Record& r) { write_line(f, r.str()); }

}  // namespace kestran
