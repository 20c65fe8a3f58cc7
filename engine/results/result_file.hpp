// A result file of the engine: created or truncated when opened, lines ended
// with CR LF, and a file that cannot be created stops the run naming it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace kestran {

class ResultFile {
 public:
  ResultFile() = default;
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  ResultFile(ResultFile&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }
  ResultFile& operator=(ResultFile&& o) noexcept;
  ~ResultFile() { close(); }

  // Truncates an existing file: a record-less step must not leave an older
  // run's lines standing as this run's result.
  void open(const std::string& path);
  void close();
  bool is_open() const { return f_ != nullptr; }
  // One line and its CR LF.
  void line(std::string_view s);
  // Bytes as they stand (lines already ended).
  void write(const char* b, std::size_t n);

 private:
  std::FILE* f_ = nullptr;
};

// Lines of fixed-width fields formatted straight into one large buffer that
// goes to the file in big blocks: the averaged maps reach 10^6 lines, and a
// string per field would cost more than the disk.
class FieldLines {
 public:
  explicit FieldLines(ResultFile& f);
  FieldLines(const FieldLines&) = delete;
  FieldLines& operator=(const FieldLines&) = delete;
  ~FieldLines() { flush(); }

  // One field of the present line, after one blank unless it is the line's first.
  void e(int w, int d, int e, double v);
  void e13_5(double v) { e(13, 5, 3, v); }
  // Ends the line with CR LF.
  void end_line();
  // Hands the buffered lines to the file.
  void flush();

 private:
  static constexpr std::size_t kCapacity = std::size_t(1) << 20;
  ResultFile& f_;
  std::unique_ptr<char[]> buf_;
  std::size_t n_ = 0;
  bool first_ = true;
};

// Output folder + base + (run tag) + ".TXT"; the name is also left in nom_fitxer.
std::string result_name(std::string_view base, bool tagged);

// Number forms of the result files.
inline constexpr int kTimeW = 17, kTimeD = 9;
std::string e17_9(double v);  // 17 wide, 9 digits, 3-digit exponent
std::string e13_5(double v);  // 13 wide, 5 digits, 3-digit exponent
std::string e12_4(double v);  // 12 wide, 4 digits, 3-digit exponent
std::string e13_6(double v);  // 13 wide, 6 digits, default exponent

}  // namespace kestran
