// Scattering-rate tables and graphene angle tables, built once per run.
#include "transport/dispersio.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/mechanism_codes.hpp"
#include "common/result_file.hpp"
#include "common/safe_name.hpp"
#include "common/scattering_rates.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {

// A rate that is not finite (0/0 with no impurities, a zero permittivity or
// density) is no rate at all: 0, so the cumulative table stays a probability.
void put(int32_t k, int32_t n, int32_t i, double w) { probabilitat.pr(k, n, i) = std::isfinite(w) ? w : 0.0; }

// The rate column of the mechanism rows.
#define KESTRAN_RATE_ROW(code, family, slot, emits, angle, classical, schrodinger, dirac, neither, wave_first, rate, reads) \
  {code, rate},
constexpr MechanismRow kMechanisms[] = {KESTRAN_MECHANISMS(KESTRAN_RATE_ROW)};
#undef KESTRAN_RATE_ROW

[[noreturn]] void run_error(const std::string& text) { stop_with_line("KESTRAN RUN ERROR [] " + text); }

// A table of the set-up, written whole under its name (a file that cannot be
// created or written stops the run naming it).
void open_table(ResultFile& f, const std::string& name) {
  volum.nom_fitxer = name;
  f.open(name, Writing::whole);
}

void write_rate_file(int32_t n) {
  const auto& pr = probabilitat.pr;
  // "DISPERSIO" joined to the 20-character name, trailing blanks removed; the
  // name itself only as a safe file-name part.
  std::string name(volum.nom(100 + n));
  while (!name.empty() && name.back() == ' ') name.pop_back();
  const std::optional<std::string> part = safe_name_part(name);
  if (!part) run_error("THE MATERIAL NAME " + name + " CANNOT BE PART OF A FILE NAME");
  ResultFile f;
  open_table(f, output_file("DISPERSIO" + *part + ".TXT"));
  // Each line is formatted into one buffer on the stack, written in one piece.
  char line[(1 + kSlots) * 14 + 1];
  for (int32_t i = 1; i <= materials.nenergies; ++i) {
    char* o = put_e(line, 13, 6, i * contact.de_scatt + contact.e0_scatt);
    *o++ = ' ';
    for (int32_t k = 1; k <= kSlots; ++k) {
      o = put_e(o, 13, 6, pr(k, n, i));
      *o++ = ' ';
    }
    *o++ = '\n';
    f.write(line, static_cast<std::size_t>(o - line));
  }
  f.close();
}

// Newton's method for the inverse of one angle distribution; the step rule
// (stop at the first step below 0.1 rad) is the table's own, not a residual test.
template <class F, class DF>
float newton_angle(double x, F f, DF df) {
  const double tol = double(0.1f);
  for (;;) {
    const double next = x - f(x) / df(x);
    const bool done = std::fabs(next - x) < tol;
    x = next;
    if (done) return static_cast<float>(x);
  }
}

template <class F, class DF>
void angle_column(int32_t col, double x0, F f, DF df, const char* file) {
  auto& a = particulesclasiques3.angle_grapheno;
  if (!a.allocated() || a.lbound(1) > 1 || a.ubound(1) < 2000 || a.lbound(2) > 1 || a.ubound(2) < 2)
    run_error("THE GRAPHENE ANGLE TABLE IS NOT SIZED FOR ITS 2000 ROWS");
  const double pif = double(3.1415925f), n1001 = double(1001.0f);
  for (int32_t i = 1; i <= 1001; ++i) {
    const double t = pif * (i / n1001);
    a(i, col) = newton_angle(x0, [&](double x) { return f(t, x); }, df);
  }
  for (int32_t i = 1; i <= 1000; ++i) a(1000 + i, col) = 6.283185f - a(1001 - i, col);
  ResultFile out;
  open_table(out, output_file(file));
  char line[2 * 14 + 1];
  for (int32_t r = 1; r <= 2000; ++r) {
    char* o = put_e(line, 13, 6, static_cast<float>(r));
    *o++ = ' ';
    o = put_e(o, 13, 6, a(r, col));
    *o++ = ' ';
    *o++ = '\n';
    out.write(line, static_cast<std::size_t>(o - line));
  }
  out.close();
}

}  // namespace

const MechanismRow* mechanism_of(int32_t code) {
  for (const MechanismRow& r : kMechanisms)
    if (r.code == code) return &r;
  return nullptr;
}

// Each stores its code's rate at energy point i, E_i = i de_scatt + e0_scatt.
#define KESTRAN_RATE_INTO_TABLE(name) \
  void name(int32_t k, int32_t n, int32_t i) { put(k, n, i, rates::name(k, n, i * contact.de_scatt + contact.e0_scatt)); }
KESTRAN_RATE_INTO_TABLE(calscattering_fonacu_asga_3d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonopt_absorcion_asga_3d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonopt_emision_asga_3d)
KESTRAN_RATE_INTO_TABLE(calscattering_impureza_asga_3d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonacu_si_3d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonopt_absorcion_si_3d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonopt_emision_si_3d)
KESTRAN_RATE_INTO_TABLE(calscattering_impureza_si_3d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonacu_si_2d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonopt_absorcion_si_2d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonopt_emision_si_2d)
KESTRAN_RATE_INTO_TABLE(calscattering_fonacu_grapheno)
KESTRAN_RATE_INTO_TABLE(calscattering_fonoptb_absorcion_grapheno)
KESTRAN_RATE_INTO_TABLE(calscattering_fonoptb_emision_grapheno)
KESTRAN_RATE_INTO_TABLE(calscattering_fonoptc_absorcion_grapheno)
KESTRAN_RATE_INTO_TABLE(calscattering_fonoptc_emision_grapheno)
KESTRAN_RATE_INTO_TABLE(calscattering_electron_foton_emision)
KESTRAN_RATE_INTO_TABLE(calscattering_electron_foton_absorption)
#undef KESTRAN_RATE_INTO_TABLE

void prob_sct() {
  auto& pb = probabilitat;
  const int32_t nmat = malles.nmat, ne = materials.nenergies;
  const auto& mate = definicionsdeldispositiu1.mate;
  // Every index the build writes: slots 1..10, materials 1..nmat, points 1..ne.
  const auto covers = [](const auto& a, int dim, long hi) { return a.lbound(dim) <= 1 && a.ubound(dim) >= hi; };
  if (!pb.pr.allocated() || !pb.prt.allocated() || !mate.allocated() || !covers(pb.pr, 1, kSlots) ||
      !covers(pb.pr, 2, nmat) || !covers(pb.pr, 3, ne) || !covers(pb.prt, 1, nmat) || !covers(pb.prt, 2, ne) ||
      !covers(mate, 1, nmat))
    run_error("THE SCATTERING TABLES ARE NOT SIZED FOR THE MATERIALS AND ENERGIES");

  // 1. Raw rates and flight-time scale. A point at or below zero energy has
  // no rate (the formulas take square roots and divide by sqrt(E) there).
  for (int32_t i = 1; i <= ne; ++i) {
    const double e = i * contact.de_scatt + contact.e0_scatt;
    for (int32_t n = 1; n <= nmat; ++n) {
      const mate_rec& r = mate(n);
      double sum = 0.0;
      for (int32_t k = 1; k <= kSlots; ++k) {
        pb.pr(k, n, i) = 0.0;
        if (r.slot_on(k) > 0 && e > 0.0) {
          const MechanismRow* row = mechanism_of(r.slot_code(k));
          if (row && row->rate) row->rate(k, n, i);
        }
        sum += pb.pr(k, n, i);
      }
      pb.prt(n, i) = sum != 0.0 ? 1.0 / sum : 1.0 / contact.dtscho;
    }
  }

  // 2. The raw rates, one file per material.
  for (int32_t n = 1; n <= nmat; ++n) write_rate_file(n);

  // 3. Cumulative probabilities.
  for (int32_t i = 1; i <= ne; ++i) {
    for (int32_t n = 1; n <= nmat; ++n) {
      const double t = pb.prt(n, i);
      pb.pr(1, n, i) = pb.pr(1, n, i) * t;
      for (int32_t k = 2; k <= kSlots; ++k) pb.pr(k, n, i) = pb.pr(k, n, i) * t + pb.pr(k - 1, n, i);
    }
  }
}

void cal_angle_fonacu_grapheno() {
  angle_column(
      1, 0.0, [](double t, double x) { return t - x - std::sin(x); }, [](double x) { return -1.0 - std::cos(x); },
      "ANGLE_FONACU_GRAPHENO.TXT");
}

void cal_angle_fonoptb_emision_grapheno() {
  angle_column(
      2, double(3.1415925f), [](double t, double x) { return std::sin(x) + t - x; },
      [](double x) { return std::cos(x) - 1.0; }, "ANGLE_FONOPTB_EMISION_GRAPHENO.TXT");
}

}  // namespace kestran
