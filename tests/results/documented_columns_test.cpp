// The column counts docs/result-files.md gives PARTICLES, CURRENT1OVERL,
// CURRENT, CUR_V_ and RESERVOIR agree with what their writers put on a line:
// a column added to one of these records and not to the document (or the
// other way round) fails here. The other files' counts (TRAJECTORY's column
// 15, XYZDISTRIBUTION's table, HIST's list, ...) are not compared: a file
// joins the table below with its record written here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "results/result.hpp"
#include "results/result_fixture.hpp"

namespace kestran::test {
namespace {

std::string result_files_document() {
  std::ifstream in(std::string(KESTRAN_TEST_DIR) + "/../docs/result-files.md", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The document's entry of a file: from its "- `NAME`" line to the next entry
// or heading.
std::string entry_of(const std::string& doc, const std::string& name) {
  const std::string head = "\n- `" + name + "`";
  const std::size_t b = doc.find(head);
  if (b == std::string::npos) return {};
  const std::size_t e = std::min(doc.find("\n- `", b + head.size()), doc.find("\n#", b + head.size()));
  return doc.substr(b + 1, e == std::string::npos ? std::string::npos : e - b - 1);
}

int number_word(const std::string& w) {
  static const char* kWords[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten"};
  for (int i = 0; i <= 10; ++i)
    if (w == kWords[i]) return i;
  return std::stoi(w);
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The largest number in a table row's first cell ("8", "6, 7", "2 to 7"), or -1.
int last_column_of_row(const std::string& line) {
  const std::size_t a = line.find_first_not_of(' ');
  if (a == std::string::npos || line.compare(a, 2, "| ") != 0) return -1;
  const std::size_t b = line.find('|', a + 1);
  int last = -1;
  for (const std::string& w : words_of(line.substr(a + 1, b - a - 1))) {
    const std::string n = w.back() == ',' ? w.substr(0, w.size() - 1) : w;
    if (!n.empty() && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; }))
      last = std::max(last, std::stoi(n));
  }
  return last;
}

// Every count of columns the entry gives a line: "time [s], then 15 counts"
// (or columns, or pairs), the last row of its "| Column |" table, the items
// of its "Columns: a, b." list.
std::vector<int> documented_columns(const std::string& entry) {
  std::vector<int> counts;
  const std::string then = "time [s], then ";
  if (const std::size_t p = entry.find(then); p != std::string::npos) {
    const std::vector<std::string> w = words_of(entry.substr(p + then.size(), 40));
    if (w.size() >= 2) {
      std::string kind = w[1];
      while (!kind.empty() && !std::isalpha(static_cast<unsigned char>(kind.back()))) kind.pop_back();
      if (kind == "counts" || kind == "columns" || kind == "pairs")
        counts.push_back(1 + number_word(w[0]) * (kind == "pairs" ? 2 : 1));
    }
  }
  if (entry.find("| Column |") != std::string::npos) {
    int last = -1;
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);) last = std::max(last, last_column_of_row(line));
    counts.push_back(last);
  }
  const std::string list = "Columns: ";
  if (const std::size_t p = entry.find(list); p != std::string::npos) {
    const std::string items = entry.substr(p + list.size(), entry.find('.', p) - p - list.size());
    if (items.find('|') == std::string::npos)
      counts.push_back(static_cast<int>(std::count(items.begin(), items.end(), ',')) + 1);
  }
  return counts;
}

int fields_of(const std::string& line) {
  std::istringstream in(line);
  std::string w;
  int n = 0;
  while (in >> w) ++n;
  return n;
}

TEST(ResultFilesDocument, ReadsTheCountsAsWritten) {
  const struct {
    const char* entry;
    std::vector<int> columns;
  } cases[] = {
      {"- `A`: time [s], then 15 counts.", {16}},
      {"- `A`: time [s], then six pairs: a number and a value.", {13}},
      {"- `A`: time [s], then 24 columns, four per face.", {25}},
      {"- `A`: Columns:\n\n  | Column | Value |\n  |---|---|\n  | 1 | t |\n  | 2 to 7 | f |\n  | 8 | s |\n", {8}},
      {"- `A`: time [s], then 3 counts.\n\n  | Column | Count |\n  |---|---|\n  | 2 | a |\n  | 3, 4 | b |\n  | 5 | c |\n", {4, 5}},
      {"- `A`: the current. Columns: time [s], current [A]. The rest.", {2}},
      {"- `A`: nothing said.", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(documented_columns(c.entry), c.columns) << c.entry;
}

TEST_F(ResultFiles, DocumentedColumnCountsAreTheWriters) {
  auto& fg = flags_grafiques;
  contact.dtscho = 1e-15;
  fg.flag_particules_out = 1, fg.int_particules = 1;
  fg.flag_corrent1overl = 1, fg.int_corrent1overl = 1;
  fg.flag_corrent = 1, fg.int_corrent = 1;
  fg.flag_reservoir_out = 1, fg.int_reservoir = 1;
  current_box({3});
  auto& vc = varcorrent2;
  for (DArray1* a : {&vc.ramocond, &vc.ramodesp, &vc.direcond, &vc.diredesp}) ASSERT_EQ(a->allocate(1, 6), 0);
  malles.nreservoirs = 1;
  ASSERT_EQ(definicionsdeldispositiu2.reservoir.allocate(1, 1), 0);
  ASSERT_EQ(definicionsdeldispositiu1.volum.allocate(1, 1), 0);
  definicionsdeldispositiu2.reservoir(1).ivol = 1;
  ASSERT_EQ(xarxa1.volt.allocate(-1, 1, 0, 2, 0, 2, 0, 2), 0);
  open_ficheros();
  varsimul_clasica2.ipas = 1;
  write_evolucio();
  close_ficheros();

  const std::string doc = result_files_document();
  ASSERT_FALSE(doc.empty()) << "docs/result-files.md not found";
  const struct {
    const char* name;  // as the document names it
    const char* file;  // as this record wrote it
  } files[] = {
      {"PARTICLES", "PARTICLES1010001.TXT"},
      {"CURRENT1OVERL", "CURRENT1OVERL1010001.TXT"},
      {"CURRENT", "CURRENT1010001.TXT"},
      {"CUR_V_<n>_AND_", "CUR_V_103_AND_1010001.TXT"},
      {"RESERVOIR", "RESERVOIR1010001.TXT"},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const std::string entry = entry_of(doc, f.name);
    ASSERT_FALSE(entry.empty()) << "no entry for " << f.name << " in docs/result-files.md";
    const auto lines = lines_of(file(f.file));
    ASSERT_FALSE(lines.empty()) << f.file;
    const std::vector<int> counts = documented_columns(entry);
    EXPECT_FALSE(counts.empty()) << "the entry gives no count of columns";
    for (int n : counts) EXPECT_EQ(n, fields_of(lines[0])) << lines[0];
  }
}

}  // namespace
}  // namespace kestran::test
