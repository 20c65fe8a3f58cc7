#include "check/comprova.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/steps.hpp"
#include "check/taula_simulacio.hpp"
#include "common/blocks/design.hpp"
#include "common/fortran_format.hpp"
#include "common/result_file.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {

bool buffer_blank() { return varsimul_error.missatge_error.is_blank(); }

void done_line(const char* part) {
  if (volum.flag_eco == 1) put_record(stdout, Record().text(std::string("** PART ") + part + " ** DONE CORRECTLY"));
}

// Runs one step while the buffer is blank and writes its progress line when
// the buffer is still blank after it.
template <class F>
void step(const char* part, F&& fn) {
  if (!buffer_blank()) return;
  fn();
  if (buffer_blank()) done_line(part);
}

// A 20-character name as the echo shows it: a name left empty (the engine's
// reader fills none) holds NUL bytes, which a text file must not; they show
// as blanks.
std::string name_text(const char (&s)[20]) {
  std::string t(s, 20);
  std::replace(t.begin(), t.end(), '\0', ' ');
  return t;
}

void write_echo(ResultFile& f, const volum_entrada* ent_volums, int32_t innv, int32_t innpv,
                const material_entrada* ent_materials, int32_t innmat, int32_t innpm,
                const propietat* ent_parametres, int32_t innparam, int32_t innatoms) {
  f.lf_line(Record().text("INNV:").i(innv).text(" INNPV:").i(innpv).str());
  for (int32_t i = 1; i <= innv; ++i) {
    const volum_entrada& v = ent_volums[i - 1];
    f.lf_line(Record().text(name_text(v.name)).str());
    for (int32_t j = 1; j <= innpv; ++j) {
      const propietat& p = v.propietats[j - 1];
      f.lf_line(Record().text("VOL:").i(i).i(j).text(name_text(p.name)).i(p.type).d(p.value).str());
    }
  }
  f.lf_line(Record().text(" INNMAT:").i(innmat).text(" INNPM:").i(innpm).str());
  for (int32_t i = 1; i <= innmat; ++i) {
    for (int32_t j = 1; j <= innpm; ++j) {
      const propietat& p = ent_materials[i - 1].propietats[j - 1];
      f.lf_line(Record().text("MAT:").i(i).i(j).text(name_text(p.name)).i(p.type).d(p.value).str());
    }
  }
  f.lf_line(Record().text(" INNPARAM:").i(innparam).str());
  for (int32_t j = 1; j <= innparam; ++j) {
    const propietat& p = ent_parametres[j - 1];
    f.lf_line(Record().text("PAR:").i(j).text(name_text(p.name)).i(p.type).d(p.value).str());
  }
  f.lf_line(Record().text(" INNATOMS:").i(innatoms).str());
}

void run_steps(const volum_entrada* ent_volums, int32_t innv, const material_entrada* ent_materials, int32_t innmat,
               const propietat* ent_parametres, int32_t innparam) {
  step("2", [&] { traduccio_malles_entrada(ent_volums, innv); });
  step("3", [&] { traduccio_parametres(ent_parametres, innparam); });
  step("4", [&] { gestor_memoria_global_inici(); });
  step("5", [&] { traduccio_materials(ent_materials, innmat); });
  step("6", [&] { definicio_de_boundaries(ent_volums, innv); });
  step("7", [&] { traduccio_volum(); });
  step("8", [&] { seleccio_de_contactes(ent_volums, innv); });
  if (flags.flag_quantic > 0) step("9", [&] { traduccio_variables_quanticas_dispositiu(); });
  if (flags_grafiques.flag_corrent == 1) step("9.1", [&] { seleccio_volum_omega(); });
  step("10", [&] {
    traduccio_variables_particules();
    if (buffer_blank()) valleys_across_materials();
  });
  if (volum.flag_eco == 1 && buffer_blank()) {
    escritura_de_taula_de_relacio_malles_index();
    done_line("11");  // written without looking at the buffer again
  }
}

// Past this a run's slots or tables cost more than many machines hold free,
// and seconds of zero-filling before the first step.
constexpr std::size_t kAvisMemoria = 1000000000;  // bytes

// Bytes as the warning gives them: two digits of GB or MB, whatever the
// design program's locale.
std::string mida(std::size_t bytes) {
  const bool gb = bytes >= kAvisMemoria;
  const double v = static_cast<double>(bytes) / (gb ? 1e9 : 1e6);
  char buf[32];
  // Hundreds and more whole: 440 GB, not 4.4e+02 GB.
  const auto r = v >= 100 ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0)
                          : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 2);
  return std::string(buf, r.ptr) + (gb ? " GB" : " MB");
}

// The warning on the memory the particle slots and the rate tables will reserve
// (what the engine allocates; an array a run never touches is not resident), whole
// and short ("" while together they stay under about 1 GB). The tables alone
// never reach it (100 materials of 1e5 points take 0.9 GB), but they add to
// the slots.
std::pair<std::string, std::string> avis_memoria() {
  const MemoriaRun m = memoria_run();
  const std::size_t tot = m.slots > SIZE_MAX - m.taules ? SIZE_MAX : m.slots + m.taules;
  if (tot <= kAvisMemoria) return {};
  std::string llarg = "WARNING: THE " + std::to_string(malles.nmax_particules) +
                      " PARTICLE SLOTS (PARTICLE_SLOTS) WILL RESERVE ABOUT " + mida(m.slots);
  std::string curt = "WARNING: PARTICLE_SLOTS RESERVE " + mida(m.slots);
  if (m.taules > 0) {
    llarg += " AND THE RATE TABLES (ENERGY_POINTS) " + mida(m.taules);
    curt += ", RATE TABLES " + mida(m.taules);
  }
  llarg += " BEFORE THE FIRST STEP";
  return {llarg, curt};
}

// The contacts' levels against their doping follow the levels' difference,
// within what room it leaves.
std::string amb_dopatge(const std::string& fermi, std::size_t room) {
  const std::size_t usat = fermi.empty() ? 0 : fermi.size() + 2;
  const std::string dopatge = avis_fermi_dopatge(room > usat ? room - usat : 0);
  if (dopatge.empty()) return fermi;
  return fermi.empty() ? dopatge : fermi + ". " + dopatge;
}

// The warnings that ride on the OK line within `room` characters: the Fermi
// levels' first (they change the currents), the memory's whole when both fit
// whole, else short.
std::string avisos(std::size_t room) {
  const auto [mem, mem_curt] = avis_memoria();
  const std::size_t reserva = mem.empty() ? 0 : mem_curt.size() + 2;
  std::string fermi = avis_nivells_fermi(room > reserva ? room - reserva : 0);
  fermi = amb_dopatge(fermi, room > reserva ? room - reserva : 0);
  if (mem.empty()) return fermi;
  if (fermi.empty()) return mem.size() <= room ? mem : mem_curt;
  const std::string tot = fermi + ". " + mem;
  return tot.size() <= room ? tot : fermi + ". " + mem_curt;
}

}  // namespace

void traduccio_volum() {
  step("7.1", [] { definicio_de_volums(); });
  step("7.2", [] { control_de_coordenades(); });
  step("7.3", [] { definicio_tipus_de_nodes(); });
  step("7.4", [] { traduccio_variables_definicio_dispositiu(); });
}

void comprova_volums_valids(int32_t mode, const volum_entrada* ent_volums, int32_t innv, int32_t innpv,
                            const material_entrada* ent_materials, int32_t innmat, int32_t innpm,
                            const propietat* ent_parametres, int32_t innparam, const atom_entrada* /*ent_atoms*/,
                            int32_t innatoms, char* resultat) {
  // Every return passes here: the result always carries the buffer as it stands.
  auto build_result = [&] {
    std::memcpy(resultat, varsimul_error.missatge_error.c, kErrorLen);
    resultat[kErrorLen] = '\0';
  };

  if (mode != kModeDesign && mode != kModeEngine) {
    message(1001, mode);
    build_result();
    return;
  }
  if (mode == kModeDesign) volum.flag_eco = 0;

  try {
    // Design arrays left by an earlier check are released with its marker
    // table before a new table is made, whatever mode that check ran in.
    crea_taula_memoria();

    if (innpv > 999) message(1002, innpv, 1000);
    else if (innpm > 999) message(1002, innpm, 1000);
    else if (innparam > 999) message(1002, innparam, 1000);
    else if (innmat > 100) message(1003, innmat, 100);
    else if (innatoms > 1000000) message(1004, innatoms, 1000000);
    else if (innv > 100) message(1005, innv, 100);
    else {
      // A negative count is an empty list.
      innv = std::max(innv, 0);
      innpv = std::max(innpv, 0);
      innmat = std::max(innmat, 0);
      innpm = std::max(innpm, 0);
      innparam = std::max(innparam, 0);
      innatoms = std::max(innatoms, 0);
      malles.nmat = innmat;
      malles.nvol = innv;

      if (volum.flag_eco == 1) {
        // Written whole and closed at once: the steps add nothing to it, and a
        // disk that cannot take it stops the run naming it, never leaving it cut.
        volum.nom_fitxer = output_file("PROVA.TXT");
        ResultFile echo;
        echo.open(volum.nom_fitxer, Writing::whole);
        write_echo(echo, ent_volums, innv, innpv, ent_materials, innmat, innpm, ent_parametres, innparam, innatoms);
        echo.close();
      }

      varsimul_error.missatge_error.blank();
      run_steps(ent_volums, innv, ent_materials, innmat, ent_parametres, innparam);
      if (buffer_blank()) {
        message(10000);
        // A warning rides on the OK line: the engine prints that line and goes
        // on, the design program shows it in its box and its run dialog.
        const std::string ok = message_text(10000, 0, 0, 0, 0) + ". ";
        const std::string avis = avisos(static_cast<std::size_t>(kErrorLen) - ok.size());
        if (!avis.empty()) set_error_buffer(ok + avis);
      }
    }
  } catch (const EngineStop& stop) {
    if (mode == kModeEngine) throw;
    // The design program must not die with unsaved work: the stop's text
    // becomes the result of the check.
    set_error_buffer(stop.text);
    build_result();
    gestor_memoria_global_final();
    return;
  }

  build_result();
  if (mode != kModeEngine) gestor_memoria_global_final();
}

}  // namespace kestran
