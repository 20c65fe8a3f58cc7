#include "common/result_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <utility>

#include "common/blocks/design.hpp"
#include "common/blocks/run.hpp"
#include "common/fortran_format.hpp"
#include "common/run_state.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {
// The two lists below are never destroyed: the evolution files, static too,
// may close at the process's exit after them.

// Result files whose lines were lost without a stop, in the order found.
std::vector<std::string>& lost_files() {
  static auto* names = new std::vector<std::string>;
  return *names;
}
// Set with every loss, so that one is reported even without memory for its name.
bool any_loss = false;

// Every open result file: a stop closes them all before anything else can
// write into a disk that is full.
std::vector<ResultFile*>& open_files() {
  static auto* files = new std::vector<ResultFile*>;
  return *files;
}

void delist(const ResultFile* f) noexcept {
  auto& v = open_files();
  v.erase(std::remove(v.begin(), v.end(), f), v.end());
}

void relist(const ResultFile* from, ResultFile* to) noexcept { std::replace(open_files().begin(), open_files().end(), const_cast<ResultFile*>(from), to); }

std::optional<std::uint64_t>& space_left() {
  static std::optional<std::uint64_t> bytes;
  return bytes;
}

// All n bytes, through short and interrupted writes; false when the system
// refuses the rest, with the bytes that went out in `done`.
bool write_all(int fd, const char* b, std::size_t n, std::size_t& done) noexcept {
  done = 0;
  while (n > 0) {
    std::size_t chunk = n;
    if (auto& room = space_left()) {
      if (*room == 0) {
        errno = ENOSPC;
        return false;
      }
      chunk = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, *room));
    }
    const ssize_t w = ::write(fd, b, chunk);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (auto& room = space_left()) *room -= static_cast<std::uint64_t>(w);
    b += w;
    n -= static_cast<std::size_t>(w);
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// Beside the file, hidden: the rename that puts it in place stays on one file system.
std::string temp_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t at = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, at) + "." + path.substr(at) + ".PART";
}

void record_loss(const std::string& path) noexcept {
  any_loss = true;
  try {
    lost_files().push_back(path);
  } catch (...) {
    // Without memory for the name the loss is still reported, unnamed.
  }
}
}  // namespace

namespace detail {
void set_result_space(std::optional<std::uint64_t> bytes) { space_left() = bytes; }
}  // namespace detail

ResultFile::ResultFile(ResultFile&& o) noexcept
    : fd_(o.fd_),
      how_(o.how_),
      path_(std::move(o.path_)),
      temp_(std::move(o.temp_)),
      pending_(std::move(o.pending_)),
      whole_(o.whole_),
      failed_(o.failed_) {
  if (fd_ >= 0) relist(&o, this);
  o.fd_ = -1;
  o.failed_ = false;
}

ResultFile& ResultFile::operator=(ResultFile&& o) noexcept {
  if (this != &o) {
    release();
    fd_ = o.fd_;
    how_ = o.how_;
    path_ = std::move(o.path_);
    temp_ = std::move(o.temp_);
    pending_ = std::move(o.pending_);
    whole_ = o.whole_;
    failed_ = o.failed_;
    if (fd_ >= 0) relist(&o, this);
    o.fd_ = -1;
    o.failed_ = false;
  }
  return *this;
}

void ResultFile::open(const std::string& path, Writing how) {
  release();
  path_ = path;
  how_ = how;
  temp_.clear();
  pending_.clear();
  whole_ = 0;
  failed_ = false;
  // A link under the file's name is followed, as it always was (a file sent
  // to /dev/null, or to another disk): such a file is written in place.
  struct stat st {};
  if (how_ == Writing::whole && ::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) how_ = Writing::in_place;
  if (how_ == Writing::whole) {
    temp_ = temp_name(path_);
    // A temporary left by a killed run, or anything else under its name, goes first.
    ::unlink(temp_.c_str());
  }
  const std::string& target = how_ == Writing::whole ? temp_ : path_;
  const int mode = how_ == Writing::append ? O_APPEND : O_TRUNC;
  fd_ = ::open(target.c_str(), O_WRONLY | O_CREAT | mode | (how_ == Writing::whole ? O_NOFOLLOW : 0) | O_CLOEXEC, 0666);
  if (fd_ < 0) stop_with_line("KESTRAN RUN ERROR [] THE FILE " + path + " CANNOT BE CREATED");
  if (how_ == Writing::append) {
    // A refused write is cut back to what the file held, or to a whole line after it.
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    whole_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  try {
    open_files().push_back(this);
  } catch (...) {
    finish(false);
    throw;
  }
}

void ResultFile::put(const char* b, std::size_t n) noexcept {
  if (failed_ || fd_ < 0) return;
  std::size_t done = 0;
  if (write_all(fd_, b, n, done)) {
    whole_ += n;
    return;
  }
  failed_ = true;
  // The refused write may have left part of a record behind: the file ends
  // at its last whole one, so that no reader takes a cut number for a value.
  const void* nl = done > 0 ? ::memrchr(b, '\n', done) : nullptr;
  if (nl) whole_ += static_cast<std::size_t>(static_cast<const char*>(nl) - b) + 1;
  if (how_ != Writing::whole) (void)::ftruncate(fd_, static_cast<off_t>(whole_));
}

void ResultFile::spill() noexcept {
  if (!pending_.empty()) put(pending_.data(), pending_.size());
  pending_.clear();
}

bool ResultFile::finish(bool keep) noexcept {
  delist(this);
  bool ok = !failed_;
  if (::close(fd_) != 0) ok = false;  // some file systems report a lost write only here
  fd_ = -1;
  if (how_ == Writing::whole) {
    if (ok && keep && ::rename(temp_.c_str(), path_.c_str()) != 0) ok = false;
    if (!ok || !keep) ::unlink(temp_.c_str());
  }
  failed_ = false;
  pending_.clear();
  return ok;
}

bool ResultFile::abandon() noexcept {
  if (fd_ < 0) return false;
  // A whole file loses its new content whatever it held.
  bool lost = failed_ || !pending_.empty() || how_ == Writing::whole;
  if (lines_ && lines_->n_ > 0) {
    lost = true;
    lines_->n_ = 0;
    lines_->first_ = true;
  }
  finish(false);
  return lost;
}

void ResultFile::fail() {
  // The stop is the report: nothing is left for the destructor to record.
  finish(false);
  stop_naming({path_});
}

std::vector<std::string> ResultFile::with_recorded_losses(std::vector<std::string> failed) {
  for (std::string& name : lost_files())
    if (std::find(failed.begin(), failed.end(), name) == failed.end()) failed.push_back(std::move(name));
  if (any_loss && lost_files().empty() && failed.empty()) failed.emplace_back("?");
  lost_files().clear();
  any_loss = false;
  return failed;
}

void ResultFile::stop_naming(std::vector<std::string> failed) {
  // Whatever the other files still hold would go into the same full disk
  // while the engine stops, cut at any byte: it is dropped, and said.
  // Files closed earlier without a check that lost lines are named with it.
  failed = with_recorded_losses(std::move(failed));
  std::vector<std::string> lost;
  const std::vector<ResultFile*> still_open = open_files();
  for (ResultFile* f : still_open) {
    std::string name = f->path_;
    if (f->abandon()) lost.push_back(std::move(name));
  }
  std::string first;
  for (const std::string& name : failed) {
    const Record line = Record().text("KESTRAN RUN ERROR [] CANNOT WRITE FILE " + name);
    put_record(stdout, line);
    if (first.empty()) first = line.str();
  }
  for (const std::string& name : lost)
    put_record(stdout, Record().text("KESTRAN RUN ERROR [] RECORDS LOST IN FILE " + name));
  engine_stop(kExitError, first);
}

void ResultFile::flush() {
  if (fd_ < 0) return;
  spill();
  if (failed_) fail();
}

void ResultFile::close() {
  if (fd_ < 0) return;
  spill();
  if (!finish(true)) stop_naming({path_});
}

void ResultFile::release() noexcept {
  if (fd_ < 0) return;
  // A whole file whose writer an exception left has not been finished: the
  // old file stays.
  const bool finished = how_ != Writing::whole || std::uncaught_exceptions() == 0;
  if (finished) spill();
  if (!finish(finished)) record_loss(path_);
}

void check_result_files() {
  if (any_loss) ResultFile::stop_naming({});
}

void forget_result_losses() {
  lost_files().clear();
  any_loss = false;
}

namespace {
[[maybe_unused]] const bool kLossesForgotten = on_reset_blocks(&forget_result_losses);
}  // namespace

namespace {

// A number that is not finite shows as NaN or +-Infinity in every form of the
// result files; no number form has an N or an I of its own.
bool holds_non_finite(std::string_view s) {
  if (s.find_first_of("NI") == std::string_view::npos) return false;
  return s.find("NaN") != std::string_view::npos || s.find("Infinity") != std::string_view::npos;
}

}  // namespace

// A result that is not a number is no result: the run stops before the record
// is written, naming the file, and never ends correctly with it.
void ResultFile::fail_non_finite() {
  const Record line = Record().text("KESTRAN RUN ERROR [] A RECORD OF THE FILE " + path_ +
                                    " WOULD HOLD A NUMBER THAT IS NOT FINITE (NaN OR INFINITY)");
  put_record(stdout, line);
  engine_stop(kExitError, line.str());
}

void ResultFile::line(std::string_view s) {
  if (fd_ < 0) return;
  if (holds_non_finite(s)) [[unlikely]]
    fail_non_finite();
  pending_.append(s).append("\r\n");
  if (pending_.size() >= kSpill) flush();
}

void ResultFile::lf_line(std::string_view s) {
  if (fd_ < 0) return;
  pending_.append(s).push_back('\n');
  if (pending_.size() >= kSpill) flush();
}

void ResultFile::write(const char* b, std::size_t n) {
  if (fd_ < 0 || n == 0) return;
  // Short pieces (a table's lines) gather into one write like lines do.
  if (pending_.size() + n < kSpill) {
    pending_.append(b, n);
    return;
  }
  spill();
  put(b, n);
  // The first refused write stops the run: nothing is written after it.
  if (failed_) fail();
}

FieldLines::FieldLines(ResultFile& f) : f_(f), buf_(new char[kCapacity]) { f_.lines_ = this; }

FieldLines::~FieldLines() {
  // Handed over unchecked (a destructor does not stop the run): a refused
  // write is kept for the file's close or its destructor to report.
  if (n_ > 0) {
    f_.spill();
    f_.put(buf_.get(), n_);
    n_ = 0;
  }
  if (f_.lines_ == this) f_.lines_ = nullptr;
}

void FieldLines::spill() {
  const void* nl = n_ > 0 ? ::memrchr(buf_.get(), '\n', n_) : nullptr;
  if (!nl) {
    // A line longer than the buffer goes as it stands.
    flush();
    return;
  }
  const std::size_t whole = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.get()) + 1;
  f_.write(buf_.get(), whole);
  std::memmove(buf_.get(), buf_.get() + whole, n_ - whole);
  n_ -= whole;
}

void FieldLines::e(int w, int d, int e, double v) {
  if (!std::isfinite(v)) [[unlikely]] {
    // The line being built is dropped with it: the file keeps whole records.
    while (n_ > 0 && buf_[n_ - 1] != '\n') --n_;
    f_.fail_non_finite();
  }
  if (n_ + kMaxEditWidth + 3 > kCapacity) spill();
  if (n_ + kMaxEditWidth + 3 > kCapacity) flush();
  if (!first_) buf_[n_++] = ' ';
  first_ = false;
  n_ = static_cast<std::size_t>(put_e(buf_.get() + n_, w, d, e, v) - buf_.get());
}

void FieldLines::end_line() {
  if (n_ + 2 > kCapacity) spill();
  if (n_ + 2 > kCapacity) flush();
  buf_[n_++] = '\r';
  buf_[n_++] = '\n';
  first_ = true;
}

void FieldLines::flush() {
  f_.write(buf_.get(), n_);
  n_ = 0;
}

void FieldLines::close() {
  flush();
  f_.close();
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
