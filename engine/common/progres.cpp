#include "common/progres.hpp"

#include <cmath>
#include <cstdio>

#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/result_file.hpp"
#include "common/run_state.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {

// Never destroyed: a stop may close it while the process ends.
ResultFile& status_file() {
  static auto* f = new ResultFile;
  return *f;
}

// In the output folder, which the run's lock holds: two runs from one
// working folder must not mix their status lines.
std::string status_path() { return output_file(kStatusFile); }

// Written like any result file: a file that cannot be created or written
// stops the run naming it, and a full disk leaves it ending with a whole line.
void open_status(Writing how) { status_file().open(status_path(), how); }

// Lines handed to the system at once, for the design program to show.
void flush_status() { status_file().flush(); }

void to_stdout(const std::vector<std::string>& lines) {
  for (const auto& l : lines) write_line(stdout, l);
  std::fflush(stdout);
}

std::string stars(int n) { return Record().text(std::string(n, '*')).str(); }

}  // namespace

void obre_fitxer_estat() {
  tanca_fitxer_estat();
  open_status(Writing::in_place);
}

void escriu_linia_estat(std::string_view line) {
  if (!status_file().is_open()) open_status(Writing::append);
  status_file().lf_line(line);
  flush_status();
}

void escriu_bloc_estat(const std::vector<std::string>& lines) {
  tanca_fitxer_estat();
  open_status(Writing::append);
  for (const auto& l : lines) status_file().lf_line(l);
  flush_status();
}

void tanca_fitxer_estat() {
  // Every line went out with its flush; closing does not stop the run.
  status_file() = ResultFile();
}

namespace {
// The status file lies in the run's output folder: the next run opens its own.
[[maybe_unused]] const bool kStatusClosed = on_reset_blocks(&tanca_fitxer_estat);
}  // namespace

int32_t percentatge_progres() {
  const int64_t a = varsimul_bucle.icanvi_ini, b = varsimul_bucle.icanvi_fi;
  const int64_t steps = int64_t(varsimul_clasica.npassos_total) + varsimul_clasica.npassos_extra;
  const int64_t sweeps = b - a + 1;
  const int64_t c = (sweeps * varsimul_clasica2.irepeticio + (varsimul_bucle.icanvi - a)) * steps +
                    varsimul_clasica2.ipas + varsimul_clasica2.offset_progres;
  const int64_t t = (int64_t(varsimul_bucle.nrepeticions) + 1) * sweeps * steps;
  if (t <= 0) return 0;
  const double p = std::floor(static_cast<double>(c) * 100.0 / static_cast<double>(t));
  if (p > INT32_MAX) return INT32_MAX;
  if (p < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(p);
}

std::vector<std::string> bloc_progres(int32_t percent) {
  return {stars(44), Record().text("*  SIMULATED TIME: ").i(percent).text(" %   *").str(), stars(44), ""};
}

void escriu_progres(int32_t percent) {
  const auto block = bloc_progres(percent);
  to_stdout(block);
  escriu_bloc_estat(block);
}

void pas_progres() {
  auto& c2 = contact2;
  c2.percent = percentatge_progres();
  if (c2.percent == c2.percent_anterior) return;
  c2.percent_anterior = c2.percent;
  escriu_progres(c2.percent);
}

void capcalera_execucio() {
  const auto& vb = varsimul_bucle;
  const auto& f = flags;
  const int32_t n = varsimul_clasica.npassos_total;
  const std::string reps = Record()
                               .text("number of repetitions: from 0 to ")
                               .i(vb.nrepeticions)
                               .text(" actually doing:")
                               .i(varsimul_clasica2.irepeticio)
                               .str();
  const std::string cont = Record().text("Continous injection of electrons is: ").i(f.flag_injeccio_continua).str();
  const std::string disc = Record().text("Discrete injection of electrons is: ").i(f.flag_injeccio_discreta).str();
  auto changes = [&](const char* text) {
    return Record()
        .text(text)
        .i(vb.icanvi_ini)
        .text(" to ")
        .i(vb.icanvi_fi)
        .text(" actually doing:")
        .i(vb.icanvi)
        .str();
  };
  to_stdout({Record().text("number of temporal steps: from 1 to ").i(n).str(), reps,
             changes("number of reservoir changes: from "), cont, disc});
  // The status file has always carried these two lines in their own wording.
  escriu_bloc_estat({Record().text("nunber of temporal steps:from 1 to ").i(n).str(), reps,
                     changes("number of reservoirs changes: from "), cont, disc});
}

void bloc_monitor() {
  const auto& bl = blank;
  const auto& c2 = varsimul_clasica2;
  std::vector<std::string> block = {
      stars(44),
      Record().text(" VOLT FACE 1=").d(contactes_netre.v_drenador).text(" VOLT FACE 4=").d(contactes_netre.v_font).str(),
      Record().text(" # OF ITERATION=").i(c2.ipas).text(" TIME=").d(double(c2.ipas) * contact.dtscho).str(),
      Record().text(" ND4=").i(bl.nd4).text(" ND1=").i(bl.nd1).str(),
      Record().text(" NE4L4=").i(bl.ne4l4).text(" NE1L4=").i(bl.ne1l4).str(),
      Record().text(" NE4L1=").i(bl.ne4l1).text(" NE1L1=").i(bl.ne1l1).str(),
      Record().text("1D RAMO CURRENT=").d(varcorrent3.corrent_ramo1d).str(),
  };
  const auto& pb = definicionsdeldispositiu2.pb;
  if (c2.par_monitor >= 0 && pb.allocated() && c2.par_monitor <= pb.ubound())
    block.push_back(Record().text("ENECIN=").d(pb(c2.par_monitor).energia).str());
  if (flags_grafiques.flag_optical_power == -1)
    block.push_back(Record().text("OPTICAL POWER=").d(varcorrent3.energia_intercanviada).str());
  block.push_back(stars(38));
  to_stdout(block);
  escriu_bloc_estat(block);

  if (bl.nd4 + bl.nd1 != antisimetria.nactives) {
    put_record(stdout, Record()
                           .text("KESTRAN RUN ERROR [] IN THE NUMBER ")
                           .text(" OF PARTICLES: active:")
                           .i(antisimetria.nactives)
                           .text(" drain:")
                           .i(bl.nd1)
                           .text(" source:")
                           .i(bl.nd4));
  }
}

}  // namespace kestran
