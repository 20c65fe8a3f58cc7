#include "results/result_file.hpp"

#include <utility>

#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {
// The first result file whose lines were lost without a stop.
std::string& lost_file() {
  static std::string name;
  return name;
}
}  // namespace

ResultFile::ResultFile(ResultFile&& o) noexcept
    : f_(o.f_), path_(std::move(o.path_)), pending_(std::move(o.pending_)), failed_(o.failed_) {
  o.f_ = nullptr;
  o.failed_ = false;
}

ResultFile& ResultFile::operator=(ResultFile&& o) noexcept {
  if (this != &o) {
    release();
    f_ = o.f_;
    path_ = std::move(o.path_);
    pending_ = std::move(o.pending_);
    failed_ = o.failed_;
    o.f_ = nullptr;
    o.failed_ = false;
  }
  return *this;
}

void ResultFile::open(const std::string& path) {
  release();
  path_ = path;
  failed_ = false;
  // Binary, so the CR LF line ends are written as they stand.
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) stop_with_line("KESTRAN RUN ERROR [] THE FILE " + path + " CANNOT BE CREATED");
  // Unbuffered: the lines gathered here go out whole, never cut at a stdio
  // buffer's edge.
  std::setvbuf(f_, nullptr, _IONBF, 0);
}

void ResultFile::put(const char* b, std::size_t n) noexcept {
  if (!failed_ && std::fwrite(b, 1, n, f_) != n) failed_ = true;
}

void ResultFile::spill() noexcept {
  if (!pending_.empty()) put(pending_.data(), pending_.size());
  pending_.clear();
}

void ResultFile::fail() {
  // The stop is the report: nothing is left for the destructor to record.
  if (f_) std::fclose(f_);
  f_ = nullptr;
  failed_ = false;
  pending_.clear();
  stop_with_line("KESTRAN RUN ERROR [] CANNOT WRITE FILE " + path_);
}

void ResultFile::flush() {
  if (!f_) return;
  spill();
  if (failed_ || std::fflush(f_) != 0) fail();
}

void ResultFile::close() {
  if (!f_) return;
  spill();
  const bool lost = failed_ || std::ferror(f_) != 0;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (lost || !closed) fail();
  failed_ = false;
}

void ResultFile::release() noexcept {
  if (!f_) return;
  spill();
  const bool lost = failed_ || std::ferror(f_) != 0;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  failed_ = false;
  pending_.clear();
  if ((lost || !closed) && lost_file().empty()) {
    try {
      lost_file() = path_;
    } catch (...) {
      // Without memory for the name the loss is still reported.
      lost_file() = "?";
    }
  }
}

void check_result_files() {
  if (lost_file().empty()) return;
  const std::string name = lost_file();
  lost_file().clear();
  stop_with_line("KESTRAN RUN ERROR [] CANNOT WRITE FILE " + name);
}

void forget_result_losses() { lost_file().clear(); }

void ResultFile::line(std::string_view s) {
  if (!f_) return;
  pending_.append(s).append("\r\n");
  if (pending_.size() >= kSpill) spill();
}

void ResultFile::write(const char* b, std::size_t n) {
  if (!f_ || n == 0) return;
  spill();
  put(b, n);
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
