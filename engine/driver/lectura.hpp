// The engine's first step: command line, output-folder probe, project file,
// echo file and the hand-off to the design check.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "check/input_records.hpp"
#include "common/farray.hpp"

namespace kestran {

inline constexpr int kLineLen = 600;        // characters of a line the reader looks at
inline constexpr int kArgLen = 600;         // longest command-line argument
inline constexpr int kInputMaterials = 100;
inline constexpr int kInputVolums = 100;
inline constexpr int kInputAtoms = 1000000;

// The four input tables handed to the design check (1-based), plus the
// counts the reader hands over with them. The materials, volumes and atoms
// have records for what the project holds (at least one each), not for the
// largest project the format allows.
struct taules_entrada {
  FArray<propietat, 1> inparametres;       // 1..1000
  FArray<material_entrada, 1> inmaterials;  // 1..materials (at most 100)
  FArray<volum_entrada, 1> involums;        // 1..volumes (at most 100)
  FArray<atom_entrada, 1> inatoms;          // 1..atoms or more (at most 1000000)

  int32_t nparametres = 0;  // records of the global list
  int32_t nmaterials = 0;   // materials, as counted on the header line
  int32_t npm = 0;          // records of the last material read (0 with none)
  int32_t nvolums = 0;      // volumes, as counted on the scale line
  int32_t npv = 0;          // records of the last volume read (0 with none)
  int32_t natoms = 0;       // atoms of the whole file
};

// The tables of the process, allocated and zeroed afresh by every read.
taules_entrada& input_tables();

// Reads the command line and the project file and runs the design check in
// engine mode. Returns only after a successful check; every error stops the
// engine (EngineStop) after its line on standard output.
void lectura_fitxer_entrada(int argc, const char* const* argv);

// The reading half of lectura_fitxer_entrada: the command line, the probe,
// the project file into input_tables() and its echo, without the design check.
// Stops the engine on the same errors.
void lectura_projecte(int argc, const char* const* argv);

// The end of the reader: prints the design check's 300-character result
// (without its NUL) and stops unless it begins " [OK]"; after a success it
// announces the simulation.
void resultat_comprovacio(const char* resultat);

// The project file being read, one physical line at a time. LF and CR LF line
// ends are both accepted. Every conversion error names the file and the line.
class InputFile {
 public:
  InputFile(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}

  // The next line whole, without its line end. A missing line is an input error.
  const std::string& raw_line();
  // The next line cut at 600 characters and compacted; its tokens are then
  // available through token().
  void read_line();
  // Token k (1-based) of the compacted line; an input error when the token is
  // empty or does not end within the 600 characters the reader looks at.
  std::string_view token(int k) const;
  std::string_view compacted() const { return line_; }

  int32_t to_integer(int k) const;
  double to_real(int k) const;

  [[noreturn]] void input_error(const std::string& what) const;
  int line_number() const { return line_no_; }
  const std::string& path() const { return path_; }

 private:
  std::FILE* f_;
  std::string path_;
  std::string raw_;
  std::string line_;       // compacted, 600 characters
  bool cut_token_ = false;  // the 600-character cut split the line's last token
  int line_no_ = 0;
};

// Left-justified, tabs and blank runs as one blank, other control characters
// dropped, blank-padded to the length of the input.
void compactar(std::string& line);

// The line readers of the project file: each reads one line and converts the
// tokens it names; the other tokens are not looked at.
void integer_string(InputFile& u, int32_t& i);                            // token 1
void string_integer(InputFile& u, int32_t& i);                            // token 2
void integer_integer_integer(InputFile& u, int32_t& i1, int32_t& i2, int32_t& i3);
// Token 2 an integer t; token 3 a real r when t is 2 or 3, else an integer i.
void string_integer_integer(InputFile& u, int32_t& t, int32_t& i, double& r);
void double_double_double(InputFile& u, double& r1, double& r2, double& r3);
void string_double_double_double_integer(InputFile& u, double& r1, double& r2, double& r3, int32_t& i);

}  // namespace kestran
