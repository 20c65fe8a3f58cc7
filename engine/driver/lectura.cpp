#include "driver/lectura.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "check/comprova.hpp"
#include "check/memoria.hpp"
#include "check/message.hpp"
#include "common/blocks/design.hpp"
#include "common/folder_lock.hpp"
#include "common/fortran_format.hpp"
#include "common/number_token.hpp"
#include "common/result_file.hpp"
#include "common/run_state.hpp"
#include "common/stop.hpp"
#include "driver/setting_names.hpp"
#include "results/carpeta_sortida.hpp"

namespace kestran {

namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

void out(const Record& r) { put_record(stdout, r); }

[[noreturn]] void stop_with(const std::string& line) {
  put_line(stdout, line);
  engine_stop(kExitError, line);
}

// The usage; asked for (`--help`), it is all the engine does and it ends
// without a fault, writing no file; after a wrong command line it is a stop.
void help_block(const char* second_line, int status = kExitError) {
  const std::string stars(43, '*');
  out(Record().text(stars));
  if (second_line) out(Record().text(second_line));
  out(Record().text("HELP: KESTRANCOM /path1/input_file  /path2/"));
  out(Record().text("path1/input_file: the project file to simulate, read from the folder path1"));
  // Every result file's name is this folder followed by its own name: without
  // the final "/" the files land beside the folder.
  out(Record().text("path2/: the output folder, where the result files are written; it must exist and end in \"/\""));
  out(Record().text(stars));
  engine_stop(status, "HELP");
}

// The limit stops fill the error buffer like the design check; the buffer
// line is printed too, so the stop is never silent.
[[noreturn]] void limit_stop(int32_t codi, int32_t i1, int32_t i2) {
  message(codi, i1, i2);
  out(Record().text(varsimul_error.missatge_error));
  engine_stop(kExitError, std::string(varsimul_error.missatge_error.trimmed()));
}

std::string quoted(std::string_view t) {
  std::string q(1, '"');
  q.append(t);
  q += '"';
  return q;
}

}  // namespace

// ---------------------------------------------------------------------------
// Line handling

void compactar(std::string& line) {
  // In place: the compacted text never runs ahead of the text still to read.
  const std::size_t n = line.size();
  std::size_t w = 0;
  bool after_blank = true;  // a leading blank run is dropped
  for (std::size_t r = 0; r < n; ++r) {
    const char ch = line[r];
    const unsigned char c = static_cast<unsigned char>(ch);
    if (is_separator(ch)) {
      if (!after_blank) line[w++] = ' ';
      after_blank = true;
    } else if (c > 32) {
      line[w++] = ch;
      after_blank = false;
    }
    // Other control characters (a CR among them) vanish without ending a blank run.
  }
  std::fill(line.begin() + static_cast<std::ptrdiff_t>(w), line.end(), ' ');
}

const std::string& InputFile::raw_line() {
  raw_.clear();
  // Gathered in a small block first: appending byte by byte costs more than the reading.
  char block[256];
  std::size_t m = 0;
  int c;
  bool any = false;
  while ((c = getc_unlocked(f_)) != EOF) {
    any = true;
    if (c == '\n') break;
    block[m++] = static_cast<char>(c);
    if (m == sizeof block) {
      raw_.append(block, m);
      m = 0;
    }
  }
  raw_.append(block, m);
  ++line_no_;
  if (!any) {
    if (std::ferror(f_)) input_error("THE FILE CANNOT BE READ");
    input_error("THE FILE ENDS BEFORE THIS LINE");
  }
  if (!raw_.empty() && raw_.back() == '\r') raw_.pop_back();
  return raw_;
}

void InputFile::read_line() {
  raw_line();
  // Compacting the blank padding of the 600 characters adds nothing but the
  // padding itself, so the cut line is compacted first and padded after.
  line_.assign(raw_, 0, kLineLen);
  compactar(line_);
  line_.resize(kLineLen, ' ');
  // A token running across the cut would be read as a shorter number.
  cut_token_ = raw_.size() > static_cast<std::size_t>(kLineLen) && !is_separator(raw_[kLineLen - 1]) &&
               !is_separator(raw_[kLineLen]);
}

std::string_view InputFile::token(int k) const {
  std::size_t start = 0;
  for (int t = 1;; ++t) {
    const std::size_t end = line_.find(' ', start);
    if (end == std::string::npos) {
      if (start < line_.size())
        input_error("FIELD " + std::to_string(k) + " DOES NOT END WITHIN THE FIRST " + std::to_string(kLineLen) +
                    " CHARACTERS OF THE LINE");
      input_error("FIELD " + std::to_string(k) + " IS MISSING");
    }
    if (t == k) {
      if (end == start) input_error("FIELD " + std::to_string(k) + " IS MISSING");
      // After compaction the cut token is the last one of the line.
      if (cut_token_ && line_.find_first_not_of(' ', end) == std::string::npos)
        input_error("FIELD " + std::to_string(k) + " DOES NOT END WITHIN THE FIRST " + std::to_string(kLineLen) +
                    " CHARACTERS OF THE LINE");
      return std::string_view(line_).substr(start, end - start);
    }
    start = end + 1;
  }
}

int32_t InputFile::to_integer(int k) const {
  const std::string_view t = token(k);
  int32_t v = 0;
  switch (parse_integer_token(t, v)) {
    case TokenNumber::ok: return v;
    case TokenNumber::out_of_range: input_error(quoted(t) + " DOES NOT FIT A 32-BIT INTEGER");
    case TokenNumber::not_a_number: break;
  }
  input_error(quoted(t) + " IS NOT AN INTEGER");
}

double InputFile::to_real(int k) const {
  const std::string_view t = token(k);
  double v = 0.0;
  switch (parse_real_token(t, v)) {
    case TokenNumber::ok: return v;
    // Beyond the double range, or so small that it would silently read as 0.
    case TokenNumber::out_of_range: input_error(quoted(t) + " IS OUT OF RANGE");
    case TokenNumber::not_a_number: break;
  }
  input_error(quoted(t) + " IS NOT A NUMBER");
}

void InputFile::input_error(const std::string& what) const {
  stop_with(" KESTRAN RUN ERROR [] INPUT FILE " + path_ + " LINE " + std::to_string(line_no_) + ": " + what);
}

void integer_string(InputFile& u, int32_t& i) {
  u.read_line();
  i = u.to_integer(1);
}

void string_integer(InputFile& u, int32_t& i) {
  u.read_line();
  i = u.to_integer(2);
}

void integer_integer_integer(InputFile& u, int32_t& i1, int32_t& i2, int32_t& i3) {
  u.read_line();
  i1 = u.to_integer(1);
  i2 = u.to_integer(2);
  i3 = u.to_integer(3);
}

void string_integer_integer(InputFile& u, int32_t& t, int32_t& i, double& r) {
  u.read_line();
  t = u.to_integer(2);
  if (t == 2 || t == 3)
    r = u.to_real(3);
  else
    i = u.to_integer(3);
}

void double_double_double(InputFile& u, double& r1, double& r2, double& r3) {
  u.read_line();
  r1 = u.to_real(1);
  r2 = u.to_real(2);
  r3 = u.to_real(3);
}

void string_double_double_double_integer(InputFile& u, double& r1, double& r2, double& r3, int32_t& i) {
  u.read_line();
  r1 = u.to_real(2);
  r2 = u.to_real(3);
  r3 = u.to_real(4);
  i = u.to_integer(5);
}

// ---------------------------------------------------------------------------
// Input tables

taules_entrada& input_tables() {
  static taules_entrada t;
  return t;
}

namespace {

// The tables read from one project are no other project's.
void forget_input_tables() { input_tables() = taules_entrada{}; }
[[maybe_unused]] const bool kTablesForgotten = on_reset_blocks(&forget_input_tables);

// The tables start with one zeroed record each and are sized from the
// project as it is read: zero-filling room for the largest project the
// format allows would cost more than a short run. The parameter list is
// small and keeps its full size.
void prepare_tables() {
  taules_entrada& t = input_tables();
  int32_t status = t.inparametres.allocate(1, kRecordProps);
  if (status == 0) status = t.inmaterials.allocate(1, 1);
  if (status == 0) status = t.involums.allocate(1, 1);
  if (status == 0) status = t.inatoms.allocate(1, 1);
  check_alloc(status);
  t.nparametres = t.nmaterials = t.npm = t.nvolums = t.npv = t.natoms = 0;
}

// Zeroed records 1..max(n, 1), for a count read from the file (already
// checked against its limit).
template <class T>
void size_table(FArray<T, 1>& a, int32_t n) {
  check_alloc(a.allocate(1, std::max(n, 1)));
}

// Room for record `need` of a table read without a count ahead, grown by
// doubling up to `limit` records; the records read so far are kept.
template <class T>
void room_for(FArray<T, 1>& a, long need, long limit) {
  if (need <= a.ubound()) return;
  const long n = std::min(std::max({need, 2 * a.ubound(), 1024L}), limit);
  FArray<T, 1> b;
  check_alloc(b.allocate(1, n));
  std::copy(a.data(), a.data() + a.size(), b.data());
  a = std::move(b);
}

void set_raw_name(char (&dst)[20], std::string_view s) {
  std::memset(dst, ' ', sizeof dst);
  std::memcpy(dst, s.data(), s.size() < sizeof dst ? s.size() : sizeof dst);
}

// The names of one list's settings by position, as the design program writes them.
struct SettingNames {
  const char* const* names;
  int32_t count;
  const char* list;  // "GENERAL", "MATERIAL", "VOLUME"
};

template <std::size_t N>
constexpr SettingNames names_of(const char* const (&names)[N], const char* list) {
  return {names, static_cast<int32_t>(N), list};
}

// Lines told about by name; more are counted at the end of the reading.
constexpr int kMaxNameWarnings = 20;

struct NameWarnings {
  int told = 0;
  int more = 0;
};

// The file is read by position, whatever names its lines carry: a line
// renamed to another setting's name runs as the setting of its place, and an
// edit by name then changes the first of two lines of that name. A line that
// carries the name of another known setting of its list is told about with
// its line number; a name no list knows (a project of another version) is not.
void check_name(const SettingNames& known, int32_t position, std::string_view line, int line_number, NameWarnings& w) {
  const std::string_view name = line.substr(0, line.find(' '));
  if (name.empty() || position < 1) return;
  if (position <= known.count && name == known.names[position - 1]) return;
  int32_t other = 0;
  for (int32_t i = 0; i < known.count && other == 0; ++i)
    if (name == known.names[i]) other = i + 1;
  if (other == 0) return;
  if (w.told >= kMaxNameWarnings) {
    ++w.more;
    return;
  }
  ++w.told;
  const std::string expected = position <= known.count ? known.names[position - 1] : "NO SETTING";
  out(Record().text("KESTRAN READ WARNING [] LINE " + std::to_string(line_number) + " OF THE PROJECT FILE CARRIES THE NAME " +
                    std::string(name) + " OF " + known.list + " SETTING " + std::to_string(other) +
                    ", BUT THE LINE IS READ BY ITS PLACE AS SETTING " + std::to_string(position) + ", " + expected +
                    ": ITS VALUE GOES TO " + expected));
}

// Reads the property entries of one list into its records, with their echo
// lines; the counter is the list's own and starts at 1.
class PropertyReader {
 public:
  PropertyReader(InputFile& u, ResultFile* echo, propietat* records, const SettingNames& names, NameWarnings& warnings)
      : u_(u), echo_(echo), records_(records), names_(names), warnings_(warnings) {}

  int32_t count() const { return counter_ - 1; }

  // `ncat` category blocks: each a line with its number of properties (and
  // the category name, not read), then its property entries.
  template <class OnCategory>
  void categories(int32_t ncat, OnCategory&& on_category) {
    for (int32_t c = 1; c <= ncat; ++c) {
      int32_t nprops = 0;
      integer_string(u_, nprops);
      on_category(nprops);
      for (int32_t p = 1; p <= nprops; ++p) entry(true);
    }
  }

 private:
  // One property line; with `conditions`, a choice is followed by its
  // condition lines, each followed by its sub-property lines. A sub-property
  // of type 4 brings no further lines.
  void entry(bool conditions) {
    const Line prop = record();
    if (!conditions || prop.type != 4) return;
    for (int32_t c = 1; c <= prop.ivalue; ++c) {
      const Line cond = record();  // type = number of sub-properties, value = activation flag
      for (int32_t s = 1; s <= cond.type; ++s) entry(false);
    }
  }

  struct Line {
    int32_t type;
    int32_t ivalue;  // the value when it was read as an integer
  };

  Line record() {
    int32_t type = 0, ivalue = 0;
    double rvalue = 0.0;
    string_integer_integer(u_, type, ivalue, rvalue);
    check_name(names_, counter_, u_.compacted(), u_.line_number(), warnings_);
    propietat& rec = records_[counter_ - 1];
    rec.type = type;
    rec.value = (type == 2 || type == 3) ? rvalue : static_cast<double>(ivalue);
    if (echo_) echo_->lf_line(Record().i(counter_).i(rec.type).d(rec.value).str());
    ++counter_;
    if (counter_ > kRecordProps) limit_stop(1002, counter_, kRecordProps);
    return {type, ivalue};
  }

  InputFile& u_;
  ResultFile* echo_;
  propietat* records_;
  const SettingNames& names_;
  NameWarnings& warnings_;
  int32_t counter_ = 1;
};

void no_echo(int32_t) {}

void read_project(InputFile& u, ResultFile* echo) {
  taules_entrada& t = input_tables();
  auto echo_line = [&](const Record& r) {
    if (echo) echo->lf_line(r.str());
  };
  constexpr SettingNames kGeneralNames = names_of(setting_names::kGeneral, "GENERAL");
  constexpr SettingNames kMaterialNames = names_of(setting_names::kMaterial, "MATERIAL");
  constexpr SettingNames kVolumeNames = names_of(setting_names::kVolume, "VOLUME");
  NameWarnings warnings;

  int32_t version = 0;
  integer_string(u, version);
  if (version != 1) limit_stop(1001, version, 0);
  echo_line(Record().text("VERSION:").i(version));
  echo_line(Record().text("PARAMETERS"));

  // The general section carries its category count on its header line.
  {
    PropertyReader reader(u, echo, t.inparametres.data(), kGeneralNames, warnings);
    int32_t ncat = 0;
    string_integer(u, ncat);
    reader.categories(ncat, no_echo);
    t.nparametres = reader.count();
  }

  int32_t nmat = 0;
  string_integer(u, nmat);
  if (nmat > kInputMaterials) limit_stop(1003, nmat, kInputMaterials);
  size_table(t.inmaterials, nmat);
  t.nmaterials = nmat;
  echo_line(Record().text("NUMBER OF MATERIALS").i(nmat));
  for (int32_t e = 1; e <= nmat; ++e) {
    material_entrada& m = t.inmaterials(e);
    set_raw_name(m.name, u.raw_line());  // raw: leading blanks and tabs stay
    integer_string(u, m.material);
    for (int k = 0; k < 4; ++k) u.raw_line();  // colour and the three lattice vectors
    int32_t noffsets = 0;
    integer_string(u, noffsets);
    for (int32_t k = 1; k <= noffsets; ++k) u.raw_line();
    echo_line(Record().text("PARAMETERS OF MATERIAL").text(std::string_view(m.name, sizeof m.name)));
    PropertyReader reader(u, echo, m.propietats, kMaterialNames, warnings);
    int32_t ncat = 0;
    integer_string(u, ncat);
    reader.categories(ncat, no_echo);
    t.npm = reader.count();
  }

  double sx = 0, sy = 0, sz = 0;
  int32_t nvol = 0;
  string_double_double_double_integer(u, sx, sy, sz, nvol);
  if (nvol > kInputVolums) limit_stop(1005, nvol, kInputVolums);
  size_table(t.involums, nvol);
  t.nvolums = nvol;
  echo_line(Record().text("NUMBER OF VOLUMS").i(nvol));
  int32_t atom_counter = 1;
  for (int32_t e = 1; e <= nvol; ++e) {
    volum_entrada& v = t.involums(e);
    u.read_line();
    set_raw_name(v.name, u.compacted().substr(0, sizeof v.name));
    integer_integer_integer(u, v.ix2, v.iy2, v.iz2);
    v.ix1 = v.iy1 = v.iz1 = 1;
    u.raw_line();  // the material's name
    integer_string(u, v.material);
    double x0 = 0, y0 = 0, z0 = 0, dx = 0, dy = 0, dz = 0;
    double_double_double(u, x0, y0, z0);
    double_double_double(u, dx, dy, dz);
    v.xmin = x0 * sx;
    v.ymin = y0 * sy;
    v.zmin = z0 * sz;
    v.xmax = (x0 + dx) * sx;
    v.ymax = (y0 + dy) * sy;
    v.zmax = (z0 + dz) * sz;
    echo_line(Record().text("VOLUM:").i(e).text(":").d(v.xmax).d(v.ymax).d(v.zmax).d(v.xmin).d(v.ymin).d(v.zmin));
    int32_t natoms = 0;
    integer_string(u, natoms);
    echo_line(Record().text("NUMBER OF ATOMS VOLUM").i(e).text(" IS:").i(natoms));
    for (int32_t a = 1; a <= natoms; ++a) {
      room_for(t.inatoms, atom_counter, kInputAtoms);
      atom_entrada& at = t.inatoms(atom_counter);
      double_double_double(u, at.x, at.y, at.z);
      at.x *= sx;
      at.y *= sy;
      at.z *= sz;
      u.raw_line();  // the material's name
      integer_string(u, at.material);
      integer_string(u, at.ivol);
      integer_string(u, at.noffset);
      ++atom_counter;
      if (atom_counter > kInputAtoms - 1) limit_stop(1004, atom_counter, kInputAtoms);
    }
    echo_line(Record().text("PARAMETERS VOLUM").i(e));
    PropertyReader reader(u, echo, v.propietats, kVolumeNames, warnings);
    int32_t ncat = 0;
    integer_string(u, ncat);
    reader.categories(ncat, [&](int32_t nprops) { echo_line(Record().text("VOLUM:").i(e).i(nprops)); });
    t.npv = reader.count();
  }
  t.natoms = atom_counter - 1;
  if (warnings.more > 0)
    out(Record().text("KESTRAN READ WARNING [] " + std::to_string(warnings.more) +
                      " MORE LINES OF THE PROJECT FILE CARRY THE NAME OF ANOTHER SETTING THAN THE ONE OF THEIR PLACE"));
}

}  // namespace

// ---------------------------------------------------------------------------
// The reader

void lectura_fitxer_entrada(int argc, const char* const* argv) {
  lectura_projecte(argc, argv);
  taules_entrada& t = input_tables();
  char resultat[kResultLen];
  std::memset(resultat, ' ', sizeof resultat);
  comprova_volums_valids(kModeEngine, t.involums.data(), t.nvolums, t.npv, t.inmaterials.data(), t.nmaterials, t.npm,
                         t.inparametres.data(), t.nparametres, t.inatoms.data(), t.natoms, resultat);
  resultat_comprovacio(resultat);
}

void lectura_projecte(int argc, const char* const* argv) {
  volum.flag_eco = 1;
  const int nargs = argc - 1;
  if (nargs <= 0) help_block("THE FILE \tinput_file  IS MISSING. STOPS");
  // A project file of that name is still read as ./--help.
  if (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") help_block(nullptr, kExitOk);
  if (nargs > 2) help_block("TOO MANY ARGUMENTS. ONLY TWO ARGUMENTS");

  // The paths are taken as given: rewriting them could name another file.
  auto take = [](const char* arg) {
    std::string s(arg);
    if (s.size() > static_cast<std::size_t>(kArgLen)) stop_with(Record().text("ARGUMENT/PATH TOO LONG").str());
    return s;
  };
  const std::string path = take(argv[1]);
  volum.nom_fitxer = path;
  volum.carpeta_sortida = nargs == 2 ? take(argv[2]) : std::string();
  const std::string& folder = volum.carpeta_sortida;

  out(Record().text("PATH FOR SAVING OUTPUT FILE ").text(folder));
  out(Record().text("  "));

  {
    const std::string probe = folder + "PROVA.TXT";
    // Append mode creates a missing file and leaves an existing one as it was.
    errno = 0;
    File f(std::fopen(probe.c_str(), "a"));
    volum.estat_alloc = f ? 0 : (errno != 0 ? errno : 1);
    if (!f) {
      out(Record().text("THE PATH ").text(folder).text(" IS NOT ACCESIBLE."));
      out(Record().text("PROGRAM STOPS"));
      engine_stop(kExitError, "THE PATH " + folder + " IS NOT ACCESIBLE.");
    }
  }

  lock_output_folder(folder);

  out(Record().text("READING INPUT FILE ").text(path));
  File input(std::fopen(path.c_str(), "rb"));
  if (!input) {
    out(Record().text("THE FILE ").text("\t").text(path).text("  IS MISSING."));
    out(Record().text("PROGRAM STOPS"));
    engine_stop(kExitError, "THE FILE " + path + " IS MISSING.");
  }

  // Told before anything is written: what this run leaves of an earlier one.
  avis_carpeta_sense_separador(folder);
  avis_fitxers_anteriors(folder);

  prepare_tables();

  volum.nom_fitxer = folder + "PROVAIN.TXT";
  // The echo is checked like a result file: a full disk stops the run naming
  // it and leaves it ending with a whole line. It is written in place, so that
  // a project the reader refuses leaves its echo up to the line refused.
  ResultFile echo;
  echo.open(volum.nom_fitxer);

  InputFile u(input.get(), path);
  read_project(u, &echo);
  input.reset();
  echo.close();
}

void resultat_comprovacio(const char* resultat) {
  // The result's last character is its terminating NUL: it is not printed.
  const std::string_view result(resultat, kErrorLen);
  if (result.substr(0, 5) != " [OK]") {
    out(Record().text(result));
    engine_stop(kExitError, std::string(result));
  }
  // The OK line without the buffer's padding.
  out(Record().text(result.substr(0, result.find_last_not_of(' ') + 1)));
  out(Record().text(" STARTING THE SIMULATION...."));
}

}  // namespace kestran
