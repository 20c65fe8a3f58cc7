// Result files when the disk refuses a write, when a run stops while a map
// is written, and when a result file's name is a link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/stop.hpp"
#include "common/result_file.hpp"
#include "fixtures/stop_text.hpp"
#include "results/result_fixture.hpp"

namespace kestran {
namespace {

using test::files_in;
using test::read_all;
using test::ResultFiles;
namespace fs = std::filesystem;

using Stop = test::Stopped;
using test::stop_seen;

// The disk is given back whatever a test leaves.
class DiskFaults : public ResultFiles {
 protected:
  void TearDown() override {
    detail::set_result_space(std::nullopt);
    forget_result_losses();
    ResultFiles::TearDown();
  }
  std::string name(const std::string& base) const { return file(base).string(); }
  // Every line ends with CR LF and has the length of `record`.
  static void expect_whole_records(const std::string& text, const std::string& record, const std::string& what) {
    EXPECT_EQ(text.size() % (record.size() + 2), 0u) << what << ": " << text.size() << " bytes";
    for (std::size_t b = 0; b < text.size(); b += record.size() + 2)
      EXPECT_EQ(text.compare(b, record.size() + 2, record + "\r\n"), 0) << what << " at byte " << b;
  }
};

const std::string kRecord = " 0.12345E-007 -0.98765E+003";

// The disk fills in the middle of a record of one file: that file ends at its
// last whole record, the stop names it, and names every other open file whose
// pending records are dropped; nothing is written after the stop, not even
// when the files go out of scope.
TEST_F(DiskFaults, AFullDiskLeavesWholeRecordsAndNamesEveryFileThatLostSome) {
  const std::string a = name("A.TXT"), b = name("B.TXT"), c = name("C.TXT"), m = name("MAP.TXT");
  std::uintmax_t b_size = 0, c_size = 0;
  Stop s;
  {
    ResultFile fa, fb, fc, map;
    fa.open(a);
    fb.open(b);
    fc.open(c);
    map.open(m, Writing::whole);
    FieldLines out(map);
    for (int i = 0; i < 100; ++i) {
      fa.line(kRecord);
      fb.line(kRecord);
      fc.line(kRecord);
    }
    fa.flush();
    fb.flush();
    fc.flush();
    for (int i = 0; i < 50; ++i) {
      fa.line(kRecord);
      fb.line(kRecord);  // pending: lost by the stop
      out.e13_5(1.0);
      out.end_line();
    }
    b_size = fs::file_size(b);
    c_size = fs::file_size(c);  // nothing pending: loses nothing
    // Room for 7.5 records of A's 50.
    detail::set_result_space((kRecord.size() + 2) * 15 / 2);
    s = stop_seen([&] { fa.flush(); });
    detail::set_result_space(std::nullopt);
  }
  EXPECT_EQ(s.text, " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + a);
  EXPECT_EQ(s.printed, " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + a + "\n" +
                       " KESTRAN RUN ERROR [] RECORDS LOST IN FILE " + b + "\n" +
                       " KESTRAN RUN ERROR [] RECORDS LOST IN FILE " + m + "\n");
  const std::string text_a = read_all(a);
  expect_whole_records(text_a, kRecord, "A");
  EXPECT_EQ(text_a.size(), 107 * (kRecord.size() + 2));  // the 7 whole records that fitted stay
  EXPECT_EQ(fs::file_size(b), b_size);
  EXPECT_EQ(fs::file_size(c), c_size);
  expect_whole_records(read_all(b), kRecord, "B");
  // The map never reached its name, and no temporary is left.
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
  EXPECT_EQ(stop_seen([] { check_result_files(); }).text, "(no stop)");
}

// Files closed by going out of scope cannot stop the run there: every one
// that lost lines is named at the check the run makes before it reports
// success, and each is cut back to whole records.
TEST_F(DiskFaults, EveryUncheckedLossIsNamedAtTheCheck) {
  const std::string a = name("A.TXT"), b = name("B.TXT");
  detail::set_result_space(kRecord.size() + 2 + 5);
  for (const std::string& p : {a, b}) {
    ResultFile f;
    f.open(p);
    f.write((kRecord + "\r\n" + kRecord + "\r\n").data(), 2 * (kRecord.size() + 2));
  }
  detail::set_result_space(std::nullopt);
  const Stop s = stop_seen([] { check_result_files(); });
  EXPECT_EQ(s.text, " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + a);
  EXPECT_EQ(s.printed, s.text + "\n KESTRAN RUN ERROR [] CANNOT WRITE FILE " + b + "\n");
  EXPECT_EQ(read_all(a), kRecord + "\r\n");
  EXPECT_EQ(read_all(b), "");  // the first took all the room
  EXPECT_EQ(stop_seen([] { check_result_files(); }).text, "(no stop)");
}

// A long file the disk refuses stops the run at the first write refused,
// whichever writer fills it: the records after it are never formatted, and
// the next file is never begun. Without the stop the writer would go through
// all its records and the run on to its next file before the close said so.
TEST_F(DiskFaults, ALongFileStopsAtTheFirstRefusedWrite) {
  constexpr int kLines = 100000;  // some 3 MB: far beyond one block handed over
  const struct {
    const char* what;
    void (*write)(ResultFile&, int&);
  } writers[] = {
      {"lines", [](ResultFile& f, int& done) {
         for (; done < kLines; ++done) f.line(kRecord);
       }},
      {"fields", [](ResultFile& f, int& done) {
         FieldLines out(f);
         for (; done < kLines; ++done) {
           out.e13_5(1.2345e-8);
           out.e13_5(-987.65);
           out.end_line();
         }
         out.close();
       }},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.what);
    const std::string a = name("LONG.TXT"), next = name("NEXT.TXT");
    int done = 0;
    detail::set_result_space(1000);
    const Stop s = stop_seen([&] {
      ResultFile f;
      f.open(a, Writing::whole);
      w.write(f, done);
      f.close();
      ResultFile g;
      g.open(next, Writing::whole);
    });
    detail::set_result_space(std::nullopt);
    EXPECT_EQ(s.text, " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + a);
    EXPECT_EQ(s.printed, s.text + "\n");
    EXPECT_LT(done, kLines / 10);
    EXPECT_TRUE(files_in(dir_).empty());
  }
}

// A map is written under a hidden name and renamed into place when it is
// done: while it is written, after a refused write, and after a stop that
// leaves its writer, the old map is there whole.
TEST_F(DiskFaults, AMapIsEitherTheOldOneOrTheNewOne) {
  const std::string m = name("MAP1010001.TXT");
  const std::string old = kRecord + "\r\n";
  auto write_map = [&](int lines, auto&& midway) {
    ResultFile f;
    f.open(m, Writing::whole);
    FieldLines out(f);
    for (int i = 0; i < lines; ++i) {
      out.e13_5(0.12345e-7);
      out.e13_5(-0.98765e3);
      out.end_line();
      if (i == lines / 2) midway(f);
    }
    out.flush();
    f.close();
  };
  std::ofstream(m, std::ios::binary) << old;
  // 10000 lines: the line buffer has gone to the disk several times midway.
  write_map(10000, [&](ResultFile&) {
    EXPECT_EQ(read_all(m), old);
    EXPECT_EQ(files_in(dir_), (std::vector<std::string>{".MAP1010001.TXT.PART", "MAP1010001.TXT"}));
  });
  const std::string renewed = read_all(m);
  expect_whole_records(renewed, kRecord, "new map");
  EXPECT_EQ(renewed.size(), 10000 * old.size());

  std::ofstream(m, std::ios::binary) << old;
  const Stop full = stop_seen([&] { write_map(10000, [](ResultFile&) { detail::set_result_space(100); }); });
  detail::set_result_space(std::nullopt);
  EXPECT_EQ(full.text, " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + m);
  EXPECT_EQ(read_all(m), old);

  // Any other stop in the middle of the map.
  EXPECT_THROW(write_map(10, [](ResultFile&) { throw std::runtime_error("stopped"); }), std::runtime_error);
  EXPECT_EQ(read_all(m), old);
  EXPECT_EQ(files_in(dir_), std::vector<std::string>{"MAP1010001.TXT"});
  EXPECT_EQ(stop_seen([] { check_result_files(); }).text, "(no stop)");
}

// A result file whose name is a link is written through it, as it always
// was (a file sent to /dev/null or to another disk): a file written whole is
// then written in place, and the link stays.
TEST_F(DiskFaults, AWholeFileUnderALinkIsWrittenThroughIt) {
  const fs::path target = dir_ / "elsewhere.txt";
  std::ofstream(target) << "an older file\n";
  const std::string link = name("LINKED.TXT");
  fs::create_symlink(target, link);
  {
    ResultFile f;
    f.open(link, Writing::whole);
    f.line(kRecord);
    f.close();
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_all(target), kRecord + "\r\n");
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"LINKED.TXT", "elsewhere.txt"}));
}

// The set-up's tables, the echoes and the status file end their lines with a
// line feed alone and go out in short pieces: on a full disk, a file written
// in place (the input's echo) ends at its last whole line, one added to (the
// status file) keeps what it held and its whole lines, and a table written
// whole leaves the old one; each stops the run naming the file, and a table
// that fits ends each line with its line feed alone. The room cuts the
// second line.
TEST_F(DiskFaults, LineFeedTablesAreCutBackOrLeftAsTheyWere) {
  const std::string echo = name("PROVAIN.TXT"), status = name("STATUS.TXT"), table = name("XAXIS.TXT");
  const std::string line = " 0.10000E-008 ";
  std::ofstream(echo, std::ios::binary) << "old\n";
  std::ofstream(status, std::ios::binary) << "old\n";
  std::ofstream(table, std::ios::binary) << "old\n";
  const struct {
    std::string path;
    Writing how;
    std::string left;
  } cases[] = {
      {echo, Writing::in_place, line + "\n"},
      {status, Writing::append, "old\n" + line + "\n"},
      {table, Writing::whole, "old\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Stop s = stop_seen([&] {
      ResultFile f;
      f.open(c.path, c.how);
      detail::set_result_space(line.size() + 1 + 5);
      f.lf_line(line);
      f.write((line + "\n").data(), line.size() + 1);
      f.lf_line(line);
      f.close();
    });
    detail::set_result_space(std::nullopt);
    EXPECT_EQ(s.text, " KESTRAN RUN ERROR [] CANNOT WRITE FILE " + c.path);
    EXPECT_EQ(read_all(c.path), c.left);
  }
  EXPECT_EQ(files_in(dir_), (std::vector<std::string>{"PROVAIN.TXT", "STATUS.TXT", "XAXIS.TXT"}));
  {
    ResultFile f;
    f.open(table, Writing::whole);
    f.lf_line(line);
    f.write((line + "\n").data(), line.size() + 1);
    f.close();
  }
  EXPECT_EQ(read_all(table), line + "\n" + line + "\n");
  EXPECT_EQ(stop_seen([] { check_result_files(); }).text, "(no stop)");
}

}  // namespace
}  // namespace kestran
