#include "results/result_file.hpp"

#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"

namespace kestran {

ResultFile& ResultFile::operator=(ResultFile&& o) noexcept {
  if (this != &o) {
    close();
    f_ = o.f_;
    o.f_ = nullptr;
  }
  return *this;
}

void ResultFile::open(const std::string& path) {
  close();
  // Binary, so the CR LF line ends are written as they stand.
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) stop_with_line("KESTRAN RUN ERROR [] THE FILE " + path + " CANNOT BE CREATED");
}

void ResultFile::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
}

void ResultFile::line(std::string_view s) {
  if (!f_) return;
  std::fwrite(s.data(), 1, s.size(), f_);
  std::fwrite("\r\n", 1, 2, f_);
}

void ResultFile::write(const char* b, std::size_t n) {
  if (f_ && n > 0) std::fwrite(b, 1, n, f_);
}

FieldLines::FieldLines(ResultFile& f) : f_(f), buf_(new char[kCapacity]) {}

void FieldLines::e(int w, int d, int e, double v) {
  if (n_ + kMaxEditWidth + 3 > kCapacity) flush();
  if (!first_) buf_[n_++] = ' ';
  first_ = false;
  n_ = static_cast<std::size_t>(put_e(buf_.get() + n_, w, d, e, v) - buf_.get());
}

void FieldLines::end_line() {
  if (n_ + 2 > kCapacity) flush();
  buf_[n_++] = '\r';
  buf_[n_++] = '\n';
  first_ = true;
}

void FieldLines::flush() {
  f_.write(buf_.get(), n_);
  n_ = 0;
}

std::string result_name(std::string_view base, bool tagged) {
  std::string name(base);
  if (tagged) name += varsimul_clasica2.etiqueta;
  name += ".TXT";
  volum.nom_fitxer = output_file(name);
  return volum.nom_fitxer;
}

namespace {
// Zero of either sign prints as a positive zero.
double unsigned_zero(double v) { return v == 0 ? 0.0 : v; }
}  // namespace

std::string e17_9(double v) { return fmt_e(17, 9, 3, unsigned_zero(v)); }
std::string e13_5(double v) { return fmt_e(13, 5, 3, unsigned_zero(v)); }
std::string e12_4(double v) { return fmt_e(12, 4, 3, unsigned_zero(v)); }
std::string e13_6(double v) { return fmt_e(13, 6, unsigned_zero(v)); }

}  // namespace kestran
