#include "results/result.hpp"

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "common/blocks.hpp"
#include "common/conversions.hpp"
#include "common/fortran_format.hpp"
#include "common/run_state.hpp"
#include "common/stop.hpp"
#include "electrostatics/corrents.hpp"
#include "electrostatics/linia_transmissio.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/norma.hpp"
#include "common/result_file.hpp"
#include "transport/dispersio.hpp"

namespace kestran {

namespace {

// The evolution files of the sweep step that runs.
struct EvolutionFiles {
  ResultFile corrent;
  std::vector<ResultFile> per_volum;  // entry i of the current box at i - 1
  ResultFile corrent1overl, trajectoria, particules, neutrality, reservoir;
  ResultFile guia_ir1, guia_ir4;  // drain and source transmission lines
  ResultFile optical_power;
  // Every file opened for the step, listed as it opens: flushes, the close
  // (which checks each) and the discard go over this list, so no file opened
  // here can miss them.
  std::vector<ResultFile*> oberts;

  void open(ResultFile& f, std::string_view base) {
    oberts.push_back(&f);
    f.open(result_name(base, true));
  }
};

EvolutionFiles& fitxers() {
  static EvolutionFiles f;
  return f;
}

bool on(int32_t flag) { return flag == 1; }

// A record is due on whole multiples of the interval's magnitude; an interval
// of 0 never falls due.
bool due(int32_t flag, int32_t interval) {
  if (flag != 1 || interval == 0) return false;
  const long long n = std::llabs(static_cast<long long>(interval));
  return static_cast<long long>(varsimul_clasica2.ipas) % n == 0;
}

double value_or_zero(const DArray1& a, long i) {
  return a.allocated() && i >= a.lbound() && i <= a.ubound() ? a(i) : 0.0;
}

void zero(DArray1& a) {
  if (!a.allocated()) return;
  for (long i = a.lbound(); i <= a.ubound(); ++i) a(i) = 0;
}

void record_corrent(EvolutionFiles& fx, const std::string& t) {
  acaba_corrents();
  auto& vc = varcorrent2;
  std::string s = t;
  for (long f = 1; f <= 6; ++f)
    for (const DArray1* col : {&vc.ramocond, &vc.ramodesp, &vc.direcond, &vc.diredesp})
      s += " " + e12_4(value_or_zero(*col, f));
  fx.corrent.line(s);
  for (DArray1* col : {&vc.ramocond, &vc.ramodesp, &vc.direcond, &vc.diredesp}) zero(*col);

  // Mean face currents over the interval, per volume entry of the current box.
  auto& pv = definicionsdeldispositiu2.pv;
  const double n = std::abs(static_cast<double>(flags_grafiques.int_corrent));
  for (int32_t i = 1; i <= static_cast<int32_t>(fx.per_volum.size()); ++i) {
    std::string r = t;
    for (long f = 1; f <= 6; ++f) {
      pv(f, i).corrent /= n;
      r += " " + e12_4(pv(f, i).corrent);
    }
    r += " " + e12_4(pv(1, i).corrent_total / n);
    fx.per_volum[i - 1].line(r);
    for (long f = 1; f <= 6; ++f) pv(f, i).corrent = pv(f, i).corrent_total = 0;
  }
}

// Slot 10 of a material counts events of its own: it is enabled and its code has a rate.
bool slot10_amb_mecanisme(const mate_rec& r) {
  if (r.slot_on(10) <= 0) return false;
  const MechanismRow* row = mechanism_of(r.slot_code(10));
  return row && row->rate;
}

// Events of slot sl of material m; a run without scattering has no counters
// and counts none.
int32_t comptador(int32_t m, int32_t sl) {
  const auto& nms = probabilitat.nms;
  return nms.allocated() ? nms(m, sl) : 0;
}

// One group of the OPTICAL_POWER line: count, material and slot, no blank after it.
std::string grup(int32_t n, int32_t m, int32_t sl) { return fmt_i(5, n) + " " + fmt_i(5, m) + " " + fmt_i(5, sl); }

// The Klein tunnellings from band -1 to +1 are slot 10's count of the
// material. They are kept apart from slot 10's own events, so that a slot 10
// with a mechanism of its own shows both: its events in its group, the
// tunnellings in a group numbered 11 right after it. Otherwise the
// tunnellings fill slot 10's group, written even when the slot is off.
void record_optical_power(EvolutionFiles& fx, const std::string& t) {
  auto& nms = probabilitat.nms;
  auto& klein = probabilitat.nms_klein;
  const bool amb_klein = flags.flag_klein == 1 && klein.allocated();
  const auto& mate = definicionsdeldispositiu1.mate;
  std::string s = t + " " + e13_5(varcorrent3.energia_intercanviada) + " ";
  const int32_t nmat = malles.nmat;
  for (int32_t m = 1; m <= nmat; ++m) {
    const bool apart = amb_klein && slot10_amb_mecanisme(mate(m));
    for (int32_t sl = 1; sl <= 10; ++sl) {
      const bool tunels = amb_klein && sl == 10 && !apart;
      if (mate(m).slot_on(sl) > 0 || tunels) s += grup(comptador(m, sl) + (tunels ? klein(m, 1) : 0), m, sl);
    }
    if (apart) s += grup(klein(m, 1), m, 11);
  }
  s += "  ";
  fx.optical_power.line(s);
  varcorrent3.energia_intercanviada = 0;
  if (nms.allocated())
    for (int32_t m = 1; m <= nmat; ++m)
      for (int32_t sl = 1; sl <= 10; ++sl) nms(m, sl) = 0;
  if (klein.allocated()) klein.fill(0);
}

void record_particules(EvolutionFiles& fx, const std::string& t) {
  auto& b = blank;
  std::string s = t;
  for (int32_t v : {b.ne4l4, b.ne1l4, b.ne4l1, b.ne1l1, b.ninj_t1_pos, b.ninj_t1_neg, b.ninj_t4_pos, b.ninj_t4_neg,
                    b.nd1, b.nd4, b.nperdudes, b.nrebuig4, b.nrebuig1, b.nemax, b.nvel_fallida})
    s += " " + fmt_i(5, v);
  fx.particules.line(s);
  // nd1 and nd4 count the electrons present, not events.
  for (int32_t* c : {&b.ne4l4, &b.ne1l4, &b.ne4l1, &b.ne1l1, &b.ninj_t1_pos, &b.ninj_t1_neg, &b.ninj_t4_pos,
                     &b.ninj_t4_neg, &b.nperdudes, &b.nrebuig4, &b.nrebuig1, &b.nemax, &b.nvel_fallida})
    *c = 0;
}

// The monitored particle: one 18-column line for a Schroedinger wave packet
// (its edge probabilities and norm last), one 15-column line for a classical particle.
void record_trajectoria(EvolutionFiles& fx, const std::string& t) {
  const int32_t p = varsimul_clasica2.par_monitor;
  const particula& b = definicionsdeldispositiu2.pb(p);
  const auto& fl = flags;
  int32_t i = b.ix, j = b.iy, k = b.iz;
  if (fl.flag_quantic == 1) {
    i = definicionsdeldispositiu1.mquan(b.ix, 0).cela_x;
  } else if (fl.flag_quantic == 2) {
    const node_quantic& n = definicionsdeldispositiu1.mquan(b.ix, b.iz);
    i = n.cela_x;
    k = n.cela_z;
  } else if (fl.flag_particles != 1) {
    return;
  }
  const double v = xarxa1.volt(fl.flag_potencial_electro == 1 ? p : 0, i, j, k);
  std::string s = t;
  for (double x : {b.x, b.y, b.z, b.vx, b.vy, b.vz, b.ax, b.ay, b.az, b.kx, b.ky, b.kz, v, xarxa1.voltanterior(i, j, k)})
    s += " " + e13_5(x);
  if (fl.flag_quantic == 1) {
    const auto& w = antisimetria.wave1d;
    const int32_t nxq = malles.nxq, a = finestrequantica.nodes_absorcio, q = llesca_propia(p);
    const double dx = contact.dxscho;
    double norma = 0;
    for (int32_t x = 0; x <= nxq; ++x) norma += std::norm(w(2, p, x, q)) * dx;
    // A norm that is not a probability is a failed run, not a result.
    comprova_norma_escrita(p, norma, varsimul_clasica2.ipas * contact.dtscho);
    fx.trajectoria.line(s + " " + e13_5(std::norm(w(2, p, a, q)) * dx) + " " +
                        e13_5(std::norm(w(2, p, nxq - a, q)) * dx) + " " + e13_5(norma));
  }
  if (fl.flag_particles == 1) fx.trajectoria.line(s);
}

// Potential of charge set 0 at the first cell of the reservoir's volume.
double potencial_reservori(int32_t k) {
  const auto& res = definicionsdeldispositiu2.reservoir(k);
  const auto& vol = definicionsdeldispositiu1.volum(res.ivol);
  const auto& volt = xarxa1.volt;
  if (!volt.allocated()) return 0.0;
  return volt(0, vol.ix1, vol.iy1, vol.iz1);
}

// Reservoir record k, or an empty record when the run has no such reservoir.
const reservoir_rec& reservori_o_buit(int32_t k) {
  static const reservoir_rec buit{};
  const auto& res = definicionsdeldispositiu2.reservoir;
  return res.allocated() && k >= res.lbound() && k <= res.ubound() ? res(k) : buit;
}

// The field carried across a charge layer of width l; a contact without the
// neutrality set-up has no permittivity and no layer term.
double terme_capa(double q, double eps, double l) { return eps != 0 ? q / eps * l : 0.0; }

// The contacts' quasi-neutrality state: columns 8 and 9 are the plane fields
// carried across the base charge layer, which the source subtracts and the drain adds.
void record_neutrality(EvolutionFiles& fx, const std::string& t) {
  const auto& cn = contactes_netre;
  const reservoir_rec& S = reservori_o_buit(varsimul_bucle.ires_font);
  const reservoir_rec& D = reservori_o_buit(varsimul_bucle.ires_drenador);
  // The base width of a contact's charge layer.
  const double ls = S.con_p48, ld = D.con_p48;
  std::string s = t;
  for (double v : {cn.v_font, cn.v_drenador, cn.camp_font, cn.camp_drenador, cn.q_neta_font, cn.q_neta_drenador,
                   cn.camp_font - terme_capa(cn.q_neta_font, cn.eps_font, ls),
                   cn.camp_drenador + terme_capa(cn.q_neta_drenador, cn.eps_drenador, ld), S.fermi, D.fermi, ld, ls,
                   cn.ample_s, cn.ample_d, cn.camp_deriva_s, cn.camp_deriva_d}) {
    s += ' ';
    s += e13_6(v);
  }
  fx.neutrality.line(s);
}

void record_reservoir(EvolutionFiles& fx, double t) {
  std::string s = e13_6(t);
  for (int32_t k = 1; k <= 6; ++k) {
    if (k <= malles.nreservoirs)
      s += " " + fmt_i(5, definicionsdeldispositiu2.reservoir(k).ivol) + " " + e13_6(potencial_reservori(k));
    else
      s += " " + fmt_i(5, 0) + " " + e13_6(0.0);
  }
  fx.reservoir.line(s);
}

}  // namespace

void open_ficheros() try {
  EvolutionFiles& fx = fitxers();
  const auto& fg = flags_grafiques;
  if (on(fg.flag_corrent)) {
    fx.open(fx.corrent, "CURRENT");
    // Sized before any opens: the list holds the entries' addresses.
    fx.per_volum.clear();
    fx.per_volum.resize(static_cast<std::size_t>(std::max(omega.omega_nvol, 0)));
    const auto& pv = definicionsdeldispositiu2.pv;
    for (int32_t i = 1; i <= omega.omega_nvol; ++i) {
      // The volume number + 100 in three digits; a larger one is written whole.
      const std::string code = std::to_string(pv(1, i).ivol + 100);
      fx.open(fx.per_volum[static_cast<std::size_t>(i - 1)], "CUR_V_" + code + "_AND_");
    }
  }
  if (on(fg.flag_corrent1overl)) fx.open(fx.corrent1overl, "CURRENT1OVERL");
  if (on(fg.flag_trajectoria)) fx.open(fx.trajectoria, "TRAJECTORY");
  if (on(fg.flag_particules_out)) fx.open(fx.particules, "PARTICLES");
  if (on(fg.flag_neutrality_out)) fx.open(fx.neutrality, "NEUTRALITY");
  if (on(fg.flag_reservoir_out)) fx.open(fx.reservoir, "RESERVOIR");
  if (on(fg.flag_waveguide_out)) {
    fx.open(fx.guia_ir1, "WAVEGUIDE_IR1_");
    fx.open(fx.guia_ir4, "WAVEGUIDE_IR4_");
  }
  if (on(fg.flag_optical_power)) fx.open(fx.optical_power, "OPTICAL_POWER");
} catch (const std::bad_alloc&) {
  stop_with_line("Memory allocation failed");
}

void close_ficheros() {
  EvolutionFiles& fx = fitxers();
  // A failed close stops the run with the list as it stands: the discard of
  // the next run still finds every entry.
  for (ResultFile* f : fx.oberts) f->close();
  fx.oberts.clear();
  fx.per_volum.clear();
}

void descarta_ficheros() {
  EvolutionFiles& fx = fitxers();
  for (ResultFile* f : fx.oberts) *f = ResultFile();
  fx.oberts.clear();
  fx.per_volum.clear();
  forget_result_losses();
}

namespace {
// Files a run left open (it was stopped) are not the next run's to write.
[[maybe_unused]] const bool kFilesDiscarded = on_reset_blocks(&descarta_ficheros);
}  // namespace

void flush_ficheros() {
  for (ResultFile* f : fitxers().oberts) f->flush();
}

void write_evolucio() {
  EvolutionFiles& fx = fitxers();
  const auto& fg = flags_grafiques;
  const double t = to_single(varsimul_clasica2.ipas * contact.dtscho);
  const std::string t17 = e17_9(t);
  if (due(fg.flag_corrent, fg.int_corrent) && fx.corrent.is_open()) record_corrent(fx, t17);
  if (due(fg.flag_corrent1overl, fg.int_corrent1overl) && fx.corrent1overl.is_open()) {
    fx.corrent1overl.line(t17 + " " + e13_5(varcorrent3.corrent_ramo1d));
    varcorrent3.corrent_ramo1d = 0;
  }
  if (due(fg.flag_optical_power, fg.int_optical_power) && fx.optical_power.is_open()) record_optical_power(fx, t17);
  if (due(fg.flag_trajectoria, fg.int_trajectoria) && varsimul_clasica2.par_monitor > 0 && fx.trajectoria.is_open())
    record_trajectoria(fx, t17);
  if (due(fg.flag_particules_out, fg.int_particules) && fx.particules.is_open()) record_particules(fx, t17);
  if (due(fg.flag_neutrality_out, fg.int_neutrality) && fx.neutrality.is_open()) record_neutrality(fx, t17);
  if (due(fg.flag_reservoir_out, fg.int_reservoir) && fx.reservoir.is_open()) record_reservoir(fx, t);

  const int32_t ipas = varsimul_clasica2.ipas;
  if (fg.flag_pelicula == 1 && fg.int_pelicula != 0 && ipas % fg.int_pelicula == 0 && ipas >= fg.pas_pelicula_ini &&
      ipas <= fg.pas_pelicula_fi)
    grafica_nit();
}

void write_waveguide_record(int32_t c) {
  EvolutionFiles& fx = fitxers();
  if (!fx.guia_ir1.is_open() && !fx.guia_ir4.is_open()) return;
  const double tw = varsimul_clasica2.ipas_poisson * contact.dtscho * malles.npassos_dt;
  std::string s = e13_5(tw) + " ";
  const auto& I = wave_guides3.intens_trans;
  const auto& V = wave_guides3.tensio_trans;
  for (int32_t n = 1; n <= segments_linia(c) + 1; ++n) s += e13_5(I(c, n, 1)) + " " + e13_5(V(c, n, 1)) + " ";
  // A record due before the sweep step's files are open has no file: it is dropped.
  if (c == varsimul_bucle.ires_drenador) fx.guia_ir1.line(s);
  if (c == varsimul_bucle.ires_font) fx.guia_ir4.line(s);
}


void write_framo() {
  const auto& vc = varcorrent1;
  const auto& p = parameters;
  // The fields come from the Ramo set-up; without them there is nothing to dump.
  if (!vc.fxramo.allocated() || !vc.fyramo.allocated() || !vc.fzramo.allocated()) return;
  const int32_t nx = p.nxramo + 1, ny = p.nyramo + 1, nz = p.nzramo + 1;
  auto camp = [&](const char* base, const FArray<double, 4>& a) {
    ResultFile f;
    f.open(result_name(base, false), Writing::whole);
    FieldLines out(f);
    for (int32_t i = 1; i <= nx; ++i)
      for (int32_t j = 1; j <= ny; ++j)
        for (int32_t k = 1; k <= nz; ++k) {
          for (int32_t c = 1; c <= 6; ++c) out.e13_5(a(c, i, j, k));
          out.end_line();
        }
    // Closed here, not left to the destructor: a dump the disk refused stops
    // the set-up before the next file is written.
    out.close();
  };
  auto eix = [&](const char* base, double origen, double pas, int32_t n) {
    ResultFile f;
    f.open(result_name(base, false), Writing::whole);
    FieldLines out(f);
    for (int32_t i = 1; i <= n; ++i) {
      out.e13_5(origen + (i - 1) * pas);
      out.end_line();
    }
    out.close();
  };
  camp("FXRAMO3D", vc.fxramo);
  camp("FYRAMO3D", vc.fyramo);
  camp("FZRAMO3D", vc.fzramo);
  eix("FXRAMOAXIS", p.cx(omega.omega_ix1), p.dxramo, nx);
  eix("FYRAMOAXIS", p.cy(omega.omega_iy1), p.dyramo, ny);
  eix("FZRAMOAXIS", p.cz(omega.omega_iz1), p.dzramo, nz);
}

}  // namespace kestran
