// A result file of the engine: created or truncated when opened, lines ended
// with CR LF (the set-up's tables and the echo files of the design check end
// theirs with a line feed alone, as they always have). A file that cannot be created, or whose lines do not reach the
// disk, stops the run naming it: a run must not end correctly with a result
// lost. Lines are handed to the system whole, so a killed run leaves whole
// records, and a write the disk refuses is cut back to the last whole record.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestran {

class FieldLines;

// How a result file reaches its name.
enum class Writing {
  // Written in place as the run goes (the evolution files): a killed run
  // leaves the records handed over so far.
  in_place,
  // Written under a temporary name beside it and renamed into place when
  // closed (maps, snapshots, dumps): a reader, or a run killed while the file
  // is written, sees the whole old file or the whole new one. A file whose
  // name is a symbolic link is written through it in place.
  whole,
  // Written in place after what the file already holds (the status file,
  // which its writer reopens to add lines).
  append,
};

class ResultFile {
 public:
  ResultFile() = default;
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;
  ResultFile(ResultFile&& o) noexcept;
  ResultFile& operator=(ResultFile&& o) noexcept;
  // A file still open here is closed; a failure is kept for check_result_files().
  ~ResultFile() { release(); }

  // Truncates an existing file (but with Writing::append): a record-less step
  // must not leave an older run's lines standing as this run's result.
  void open(const std::string& path, Writing how = Writing::in_place);
  // Closes the file; lines that did not reach the disk stop the run.
  void close();
  // Hands every line written so far to the system, so that a run killed
  // afterwards leaves them whole; a failed write stops the run.
  void flush();
  bool is_open() const { return fd_ >= 0; }
  // One line and its CR LF; a line that holds NaN or Infinity stops the run
  // naming the file instead.
  void line(std::string_view s);
  // One line and a line feed alone.
  void lf_line(std::string_view s);
  // Bytes as they stand: whole lines, already ended.
  void write(const char* b, std::size_t n);

 private:
  friend class FieldLines;
  friend void check_result_files();
  // Lines gathered before they go to the system in one piece.
  static constexpr std::size_t kSpill = std::size_t(1) << 16;
  void spill() noexcept;
  void put(const char* b, std::size_t n) noexcept;
  // Closes without stopping (destructors, a reopened file): a failure is
  // only recorded. A whole file left by an exception is not renamed.
  void release() noexcept;
  // Closes the file, dropping what it has not handed over; true when records
  // were lost that way (a whole file always loses its new content).
  bool abandon() noexcept;
  // Ends the file: the descriptor closed, a whole file renamed into place;
  // false when a record did not reach the disk. With `keep` false a whole
  // file's temporary is removed instead.
  bool finish(bool keep) noexcept;
  [[noreturn]] void fail();
  // Stops the run naming this file, whose next record would hold a number
  // that is not finite.
  [[noreturn]] void fail_non_finite();
  // Stops the run: each of `failed` could not be written; every other open
  // result file is closed without another write, and those that lost
  // records so are named too.
  [[noreturn]] static void stop_naming(std::vector<std::string> failed);
  // `failed` and after it the files that lost lines closing unchecked; the
  // record of those is cleared.
  static std::vector<std::string> with_recorded_losses(std::vector<std::string> failed);

  int fd_ = -1;
  Writing how_ = Writing::in_place;
  std::string path_, temp_;
  std::string pending_;
  // Bytes on the disk that end with a whole record: a refused write is cut back here.
  std::uint64_t whole_ = 0;
  bool failed_ = false;
  // The line buffer filling this file, whose lines a stop drops too.
  FieldLines* lines_ = nullptr;
};

// Stops the run naming every result file that lost lines when it was closed
// without a check (a writer's local file going out of scope); a run calls
// this before it reports success.
void check_result_files();

// Forgets a loss kept from an earlier run in this process: a run answers
// only for its own files.
void forget_result_losses();

// Lines of fixed-width fields formatted straight into one large buffer that
// goes to the file in big blocks: the averaged maps reach 10^6 lines, and a
// string per field would cost more than the disk.
class FieldLines {
 public:
  explicit FieldLines(ResultFile& f);
  FieldLines(const FieldLines&) = delete;
  FieldLines& operator=(const FieldLines&) = delete;
  ~FieldLines();

  // One field of the present line, after one blank unless it is the line's
  // first; a value that is not finite stops the run naming the file.
  void e(int w, int d, int e, double v);
  void e13_5(double v) { e(13, 5, 3, v); }
  // Ends the line with CR LF.
  void end_line();
  // Hands the buffered lines to the file.
  void flush();
  // Hands them over and closes the file: a file that did not take them stops
  // the run here, not at the end of the step.
  void close();

 private:
  friend class ResultFile;
  // Hands the whole lines to the file and keeps the line being built.
  void spill();
  // Big enough that the writes stay few, small enough that the allocator
  // hands back the same warm memory for the next file.
  static constexpr std::size_t kCapacity = std::size_t(1) << 16;
  ResultFile& f_;
  std::unique_ptr<char[]> buf_;
  std::size_t n_ = 0;
  bool first_ = true;
};

// Output folder + base + (run tag) + ".TXT"; the name is also left in nom_fitxer.
std::string result_name(std::string_view base, bool tagged);

namespace detail {
// Test hook: bytes that every result file together may still write, as if the
// disk then filled up (a write beyond is cut short and refused); an empty
// value gives the disk back.
void set_result_space(std::optional<std::uint64_t> bytes);
}  // namespace detail

// Number forms of the result files.
inline constexpr int kTimeW = 17, kTimeD = 9;
std::string e17_9(double v);  // 17 wide, 9 digits, 3-digit exponent
std::string e13_5(double v);  // 13 wide, 5 digits, 3-digit exponent
std::string e12_4(double v);  // 12 wide, 4 digits, 3-digit exponent
std::string e13_6(double v);  // 13 wide, 6 digits, default exponent

}  // namespace kestran
