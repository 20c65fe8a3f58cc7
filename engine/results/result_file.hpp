// A result file of the engine: created or truncated when opened, lines ended
// with CR LF, and a file that cannot be created stops the run naming it.
#pragma once

#include <cstdint>
#include <cstdio>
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

 private:
  std::FILE* f_ = nullptr;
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
