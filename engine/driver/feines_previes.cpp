#include "driver/feines_previes.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/contact_biases.hpp"
#include "check/memoria.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/etiqueta.hpp"
#include "common/fortran_format.hpp"
#include "common/mechanism_codes.hpp"
#include "common/operacions.hpp"
#include "common/result_file.hpp"
#include "common/stop.hpp"
#include "electrostatics/corrents.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {

namespace {

// A value no boundary value takes, so that the contact update applies every reservoir anew.
constexpr double kValorCap = -333345248.0;

std::string e13(double v) { return fmt_e(13, 5, 3, v) + " "; }

const reservoir_rec* reservoir_de(int32_t r) {
  const auto& res = definicionsdeldispositiu2.reservoir;
  if (!res.allocated() || r < res.lbound() || r > res.ubound()) return nullptr;
  return &res(r);
}

const mate_rec* material_de(const reservoir_rec* r) {
  const auto& mate = definicionsdeldispositiu1.mate;
  if (!r || !mate.allocated() || r->material < mate.lbound() || r->material > mate.ubound()) return nullptr;
  return &mate(r->material);
}

// Source and drain both of linear dispersion.
bool contactes_lineals() {
  const mate_rec* s = material_de(reservoir_de(varsimul_bucle.ires_font));
  const mate_rec* d = material_de(reservoir_de(varsimul_bucle.ires_drenador));
  return s && d && s->dispersion == 2 && d->dispersion == 2;
}

bool amb_dispersio() { return flags.flag_scattering == 1 || flags.flag_klein == 1; }

// Quotient of a width by a step, rounded down; 0 for a step that is not positive.
int32_t nodes_de(double amplada, double pas) {
  if (!(pas > 0) || !(amplada > 0)) return 0;
  const double q = std::floor(amplada / pas);
  return q > 1e9 ? 1000000000 : static_cast<int32_t>(q);
}

// Index i held inside the bounds of a.
long dins(long i, const DArray1& a) { return std::clamp(i, a.lbound(), a.ubound()); }

// ---------------------------------------------------------------------------
// Transmission lines.

void linies_de_transmissio() {
  const auto& m = malles;
  const auto& res = definicionsdeldispositiu2.reservoir;
  flags.flag_guia_ona = 0;
  std::vector<int32_t> linies;
  for (int32_t r = 1; r <= m.nreservoirs; ++r) {
    const reservoir_rec* rr = reservoir_de(r);
    if (rr && rr->tipus_condicio == 1 && rr->circ_model == 50) linies.push_back(r);
  }
  if (linies.empty()) return;
  // Refused before any line is built: a line elsewhere than at the drain or
  // the source has no system to join.
  for (int32_t r : linies)
    if (r != varsimul_bucle.ires_drenador && r != varsimul_bucle.ires_font)
      stop_with_line("ERROR: ONLY DRAIN AND SOURCE CAN BE WAVE GUIDES");
  auto& w1 = wave_guides1;
  flags.flag_guia_ona = 1;
  flags_grafiques.flag_waveguide_out = 1;
  // Each line keeps its own segment count; the arrays take the longest.
  const long nres = m.nreservoirs;
  check_alloc(w1.nseg_linia.allocate(1, nres));
  w1.nseg_trans = 0;
  for (int32_t r : linies) {
    w1.nseg_linia(r) = res(r).circ_nseg;
    w1.nseg_trans = std::max(w1.nseg_trans, res(r).circ_nseg);
  }
  // Sizes in 64 bits: a segment count near the 32-bit limit gives a system
  // order past it, which the allocation check then refuses by name instead
  // of an index that wrapped.
  const int64_t N = w1.nseg_trans;
  const int64_t o = 2 * N + 1;
  // The square system first: the largest, and the one an absurd count cannot have.
  check_alloc(wave_guides7.mat_sist_trans.allocate(1, o, 1, o, 1, nres));
  check_alloc(wave_guides2.l_trans.allocate(1, N + 1, 1, nres));
  check_alloc(wave_guides2.c_trans.allocate(1, N + 1, 1, nres));
  check_alloc(wave_guides3.intens_trans.allocate(1, nres, 1, N + 1, 0, 1));
  check_alloc(wave_guides3.tensio_trans.allocate(1, nres, 1, N + 1, 0, 1));
  check_alloc(wave_guides4.res_trans.allocate(1, nres));
  check_alloc(wave_guides5.indx_trans.allocate(1, o, 1, nres));
  check_alloc(wave_guides6.terme_indep_trans.allocate(1, o, 1, nres));
  check_alloc(wave_guides6.terme_indep2_trans.allocate(1, o, 1, nres));
  // Every array above was had, so the order fits the system's own 32 bits.
  w1.ordre_trans = static_cast<int32_t>(o);
  Operacions& op = operacions();
  for (int32_t r : linies) {
    const reservoir_rec& rr = res(r);
    const bool drenador = r == varsimul_bucle.ires_drenador;
    wave_guides4.res_trans(r) = drenador ? rr.circ_r : rr.circ_v0;
    for (int64_t n = 1; n <= int64_t{w1.nseg_linia(r)} + 1; ++n) {
      wave_guides2.l_trans(n, r) = drenador ? rr.circ_f : rr.circ_p19;
      wave_guides2.c_trans(n, r) = drenador ? rr.circ_p18 : rr.circ_p20;
      for (int32_t l = 0; l <= 1; ++l) {
        wave_guides3.intens_trans(r, n, l) = 0;
        wave_guides3.tensio_trans(r, n, l) = 0;
      }
    }
    for (long a = 1; a <= o; ++a)
      for (long b = 1; b <= o; ++b) wave_guides7.mat_sist_trans(a, b, r) = 0;
    op.calcul_de_matriu(r);
    op.ludcmp_trans(r);
  }
}

// ---------------------------------------------------------------------------
// Bias waveform files.

// The first item of a line as a number: blank- or comma-separated, with an E
// or D exponent. Returns false for a blank line (skipped) and sets bad for an
// item that is not a finite number.
bool primer_nombre(const std::string& linia, double& v, bool& bad) {
  bad = false;
  std::size_t a = linia.find_first_not_of(" \t\r,");
  if (a == std::string::npos) return false;
  std::size_t b = linia.find_first_of(" \t\r,", a);
  std::string item = linia.substr(a, b == std::string::npos ? std::string::npos : b - a);
  for (char& c : item)
    if (c == 'd' || c == 'D') c = 'E';
  char* end = nullptr;
  v = std::strtod(item.c_str(), &end);
  const bool lletres = item.find_first_of("nNiIxX") != std::string::npos;  // nan, inf, hex
  bad = end != item.c_str() + item.size() || lletres || !std::isfinite(v);
  return true;
}

// A line whose first item, with no point and no exponent, is followed at once
// by a comma and a digit ("0,35"): a decimal comma, read as two numbers.
bool coma_decimal(const std::string& linia) {
  const std::size_t a = linia.find_first_not_of(" \t\r,");
  if (a == std::string::npos) return false;
  const std::size_t b = linia.find_first_of(" \t\r,", a);
  if (b == std::string::npos || linia[b] != ',' || b + 1 >= linia.size()) return false;
  if (!std::isdigit(static_cast<unsigned char>(linia[b + 1]))) return false;
  const std::string item = linia.substr(a, b - a);
  return item.find_first_of(".eEdD") == std::string::npos;
}

std::string pad600(const std::string& nom) {
  return nom.size() < 600 ? nom + std::string(600 - nom.size(), ' ') : nom;
}

void llegeix_un_fitxer(int32_t r, const reservoir_rec& rr, int32_t P) {
  if (rr.ivol > 999) stop_with_line("THE NUMBER OF VOLUMS IS LARGER THAN 1000");
  const std::string nom = output_file("BIASFILE" + std::to_string(rr.ivol) + ".TXT");
  volum.nom_fitxer = nom;
  auto curt = [&] {
    const std::string text = Record().text("THE NUMBER OF DATA IN THE FILE ").text(pad600(nom)).text(" IS SHORTER THAN ").i(P).str();
    put_line(stdout, text);
    engine_stop(kExitError, text.substr(1));
  };
  // Opened for reading only: a missing waveform is an error, never an empty file.
  std::FILE* f = std::fopen(nom.c_str(), "r");
  if (!f) {
    put_record(stdout, Record().text("KESTRAN RUN ERROR [] THE FILE " + nom + " DOES NOT EXIST"));
    curt();
  }
  auto& t = power.tensio_fitxer;
  std::string linia;
  int32_t nlinia = 0;
  int32_t comes = 0, primera_coma = 0;
  auto llegeix_linia = [&]() -> bool {
    linia.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
      any = true;
      if (c == '\n') break;
      linia.push_back(static_cast<char>(c));
    }
    if (any) ++nlinia;
    return any;
  };
  for (int32_t j = 1; j <= P; ++j) {
    double v = 0;
    bool llegit = false;
    while (!llegit) {
      if (!llegeix_linia()) {
        std::fclose(f);
        curt();
      }
      bool bad = false;
      llegit = primer_nombre(linia, v, bad);
      if (llegit && bad) {
        std::fclose(f);
        stop_with_line("KESTRAN RUN ERROR [] THE LINE " + std::to_string(nlinia) + " OF THE FILE " + nom +
                  " IS NOT A NUMBER: " + linia);
      }
      if (llegit && coma_decimal(linia)) {
        if (comes == 0) primera_coma = nlinia;
        ++comes;
      }
    }
    t(r, j) = v;
    put_record(stdout, Record().d(v));
  }
  std::fclose(f);
  // The comma separates numbers, so "0,35" reads 0: said once per file.
  if (comes > 0)
    put_record(stdout, Record().text("KESTRAN RUN WARNING [] THE LINE " + std::to_string(primera_coma) + " OF THE FILE " +
                                     nom + " (AND " + std::to_string(comes - 1) +
                                     " MORE) HOLDS A NUMBER WITHOUT A POINT FOLLOWED BY A COMMA AND A DIGIT: A DECIMAL "
                                     "COMMA? THE COMMA SEPARATES NUMBERS AND ONLY THE FIRST IS READ (0,35 READS 0); "
                                     "THE DECIMAL SIGN IS THE POINT (0.35)"));
  // The contact update reads column 0 before the first Poisson step.
  t(r, 0) = P >= 1 ? t(r, 1) : 0.0;
  put_record(stdout, Record()
                         .text(" THE BIAS OF VOLUME ")
                         .text(volum.nom(rr.ivol))
                         .text(" HAS BEEN CORRECTLY READ FROM ")
                         .text(pad600(nom)));
}

// ---------------------------------------------------------------------------
// Absorbing masks.

// 1 - tan(theta)^p with theta = pi |c_e - c_i| / (4 amplada), held to [0, 1]:
// 0 at the grid end when the band is as wide as amplada, 1 at its inner edge.
double factor_tan(double ce, double ci, double amplada, double p) {
  if (!(amplada > 0)) return 1.0;
  const double theta = std::min(pi * std::fabs(ce - ci) / (4.0 * amplada), pi / 4.0);
  const double v = 1.0 - std::pow(std::tan(theta), p);
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0;
}

// One axis factor over 1..n; c holds the node coordinates.
void factor_eix(DArray1& f, int32_t n, int32_t w, const DArray1& c, double amplada, double p) {
  f.fill(1.0);
  if (w <= 0 || !c.allocated()) return;
  const long ce_l = dins(w + 2, c), ce_r = dins(static_cast<long>(n) - w - 1, c);
  for (long i = 1; i <= std::min<long>(w + 1, n); ++i) f(i) = factor_tan(c(ce_l), c(dins(i, c)), amplada, p);
  for (long i = std::max<long>(n - w, 1); i <= n; ++i) f(i) = factor_tan(c(ce_r), c(dins(i, c)), amplada, p);
}

// ---------------------------------------------------------------------------
// Once-per-run steps.

// The classical kinematics close an event after its first share, so a slot
// that spreads an event over several steps moves the wave vector only 1/N of
// the way and does not conserve the exchanged energy: the run says so.
void avis_passos_clasics() {
  const auto& d1 = definicionsdeldispositiu1;
  for (int32_t n = 1; n <= malles.nmat; ++n)
    for (int32_t k = 1; k <= kSlots; ++k) {
      const mate_rec& m = d1.mate(n);
      const bool clasic = event_kinematics(m.slot_code(k), flags.flag_particles, flags.flag_quantic) ==
                          EventKinematics::clasico;
      if (m.slot_on(k) > 0 && clasic && m.slot_steps(k) > 1)
        put_record(stdout, Record()
                               .text("KESTRAN RUN WARNING [] SCATTERING SLOT")
                               .i(k)
                               .text("OF MATERIAL")
                               .i(n)
                               .text("SPREADS AN EVENT OVER")
                               .i(m.slot_steps(k))
                               .text("STEPS: A CLASSICAL EVENT APPLIES ONLY ITS FIRST SHARE"));
    }
}

// Above the top of the scattering tables a classical electron is slowed
// down, a correction that changes the currents where it happens often. An
// electron can gain the span of the contacts' voltages on top of what it was
// injected with (the contact's Fermi level and the injection's 5 kT above
// it): a span that takes it past the top is said before the run. An external
// circuit holds its contact within its source's swing: V0 in model 2, V0 +- VA
// in model 3. Models 1 and 4 and the transmission line have no source (a
// line on the source keeps its load resistance where V0 would be).
void avis_sostre_taules() {
  if (flags.flag_quantic != 0) return;
  const auto& res = definicionsdeldispositiu2.reservoir;
  if (!res.allocated()) return;
  double vmin = 0.0, vmax = 0.0;
  span_de_contactes(vmin, vmax);
  double fermi = 0.0;
  const long last = std::min<long>(malles.nreservoirs, res.ubound());
  for (long r = std::max<long>(1, res.lbound()); r <= last; ++r) {
    const reservoir_rec& c = res(r);
    fermi = std::max(fermi, c.fermi);
    if (c.tipus_condicio == 1 && flags.flag_neutralitat != 1 && (c.circ_model == 2 || c.circ_model == 3)) {
      const double va = c.circ_model == 3 ? std::fabs(c.circ_va) : 0.0;
      for (double v : {c.circ_v0 + va, c.circ_v0 - va})
        if (std::isfinite(v)) vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    }
  }
  const double kt = k_b * contact.temperatura / q_e;
  const double guany = (vmax - vmin) + fermi + 5.0 * kt;
  if (!(guany > contact.emax_scatt)) return;
  put_record(stdout, Record()
                         .text("KESTRAN RUN WARNING [] THE CONTACTS' VOLTAGES SPAN")
                         .d(vmax - vmin)
                         .text("V: AN ELECTRON CAN REACH")
                         .d(guany)
                         .text("EV, ABOVE THE TOP OF THE SCATTERING TABLES (SCATT_EMAX")
                         .d(contact.emax_scatt)
                         .text("EV), WHERE IT IS SLOWED DOWN AND THE CURRENTS CHANGE; A HIGHER SCATT_EMAX COVERS IT"));
}

// The k step of the histogram file divides by nkdist_max: with the file on,
// no bin above zero would fill its axis with infinities.
void comprova_distribucio() {
  const int32_t n = flags.nkdist_max;
  if (flags_grafiques.flag_distribucio == 1 && n < 1)
    stop_with_line("KESTRAN RUN ERROR [] NK_DIST_ABOVE IS " + std::to_string(n) +
                   " WITH K_DISTRIBUTION ON: IT DIVIDES THE K STEP OF THE HISTOGRAMS AND MUST BE 1 AT LEAST");
}

void taules_dispersio() {
  const auto& m = malles;
  const long nmat = m.nmat, ne = materials.nenergies, nx = m.nx, ny = m.ny, nz = m.nz;
  auto& pr = probabilitat;
  check_alloc(pr.pr.allocate(1, 10, 1, nmat, 1, ne));
  check_alloc(pr.prt.allocate(1, nmat, 1, ne));
  check_alloc(pr.nms.allocate(1, nmat, 1, 10));
  check_alloc(pr.nms_klein.allocate(1, nmat, 1, 2));
  check_alloc(pr.meyer.allocate(0, ne));
  check_alloc(parameters.energia_ref.allocate(0, nx, 0, ny, 0, nz));
  contact.de_scatt = volum.npunts_scatt > 0 ? (contact.emax_scatt - contact.emin_scatt) / volum.npunts_scatt : 0.0;
  Operacions& op = operacions();
  op.prob_sct();
  avis_passos_clasics();
  avis_sostre_taules();
  check_alloc(power.scatt_counter.allocate(0, nx, 0, ny, 0, nz));
  check_alloc(power.potenciascatt.allocate(0, nx, 0, ny, 0, nz));
  check_alloc(particulesclasiques3.angle_grapheno.allocate(0, 2001, 1, 2));
  op.cal_angle_fonacu_grapheno();
  op.cal_angle_fonoptb_emision_grapheno();
}

void camps_ramo() {
  auto& p = parameters;
  auto& c2 = varcorrent2;
  auto& c1 = varcorrent1;
  const long rx = long{p.nxramo} + 1, ry = long{p.nyramo} + 1, rz = long{p.nzramo} + 1;
  for (DArray1* a : {&c2.ramocond, &c2.ramodesp, &c2.direcond, &c2.diredesp}) check_alloc(a->allocate(1, 6));
  for (auto* a : {&c1.fxramo, &c1.fyramo, &c1.fzramo}) check_alloc(a->allocate(1, 6, 1, rx, 1, ry, 1, rz));
  check_alloc(c2.ram_posx.allocate(1, rx));
  check_alloc(c2.ram_posy.allocate(1, ry));
  check_alloc(c2.ram_posz.allocate(1, rz));
  const auto& o = omega;
  auto pas = [](const DArray1& c, int32_t i1, int32_t i2, int32_t n) {
    if (n <= 0 || !c.allocated()) return 0.0;
    return (c(dins(i2, c)) - c(dins(i1, c))) / n;
  };
  p.dxramo = pas(p.cx, o.omega_ix1, o.omega_ix2, p.nxramo);
  p.dyramo = pas(p.cy, o.omega_iy1, o.omega_iy2, p.nyramo);
  p.dzramo = pas(p.cz, o.omega_iz1, o.omega_iz2, p.nzramo);
  Operacions& op = operacions();
  op.creacio_framo_global();
  op.write_framo();
}

void fitxers_quantics_2d() {
  const auto& m = malles;
  const auto& fg = flags_grafiques;
  auto& d = dirac;
  // A non-positive sample count writes every node.
  d.pas_mostra_x = fg.nsortida_x > 0 ? m.nxq / fg.nsortida_x + 1 : 1;
  d.pas_mostra_z = fg.nsortida_y > 0 ? m.nyq / fg.nsortida_y + 1 : 1;
  auto escriu = [](const std::string& nom, const DArray1& c, int32_t n, int32_t s) {
    ResultFile f;
    f.open(output_file(nom), Writing::whole);
    for (long i = 0; i <= n && c.allocated() && i <= c.ubound(); i += s) f.lf_line(e13(c(i)));
    f.close();
  };
  escriu("XQUANAXIS.TXT", parameters.cxp, m.nxq, d.pas_mostra_x);
  escriu("ZQUANAXIS.TXT", parameters.czp, m.nyq, d.pas_mostra_z);
}

void taules_circuit_i_injeccio() {
  const auto& m = malles;
  auto& it = injeccio_taula;
  const long nres = m.nreservoirs, nc = m.ncontactes, K = index_k_injeccio();
  for (DArray1* a : {&it.inputcurrent, &it.inputcurrentmenysdt, &it.outputvoltage, &it.inputvoltagemenysdt})
    check_alloc(a->allocate(1, nres));
  linies_de_transmissio();
  for (DArray1* a : {&it.inputcurrent, &it.inputcurrentmenysdt, &it.outputvoltage, &it.inputvoltagemenysdt})
    a->fill(0.0);
  check_alloc(it.injtemps_mitja.allocate(0, K, 1, nc, 1, 8));
  check_alloc(it.injtempsini.allocate(0, K, 1, nc, 1, 8));
  check_alloc(it.injvelocx.allocate(0, K, 1, nc, 1, 8));
  check_alloc(it.injintents.allocate(0, K, 1, nc, 1, 8));
  check_alloc(it.injkx.allocate(0, K, 1, nc, 1, 8));
  check_alloc(it.injky.allocate(0, K, 1, nc, 1, 8));
  check_alloc(it.injkz.allocate(0, K, 1, nc, 1, 8));
  check_alloc(it.n_inj_limit.allocate(0, 1, 1, nc, 1, 8));
  check_alloc(it.vecto_res.allocate(1, nc, 1, 8));
  check_alloc(it.e_inj_limit.allocate(1, nc, 1, 8));
}

// ---------------------------------------------------------------------------
// Per-repetition steps.

void zero_if(DArray3& a) {
  if (a.allocated()) a.fill(0.0);
}

// The quasi-neutral walk moves a contact's Fermi level in its reservoir
// record; a repetition or a restarted step starts from its material's level,
// as the first did (one that started from where the walk left it stopped
// when that level found no electron, or ran from a shifted contact).
void nivells_de_fermi() {
  auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  if (!res.allocated() || !mate.allocated()) return;
  for (int32_t r = std::max<int32_t>(1, res.lbound()); r <= std::min<long>(malles.ncontactes, res.ubound()); ++r) {
    const int32_t m = res(r).material;
    if (m >= mate.lbound() && m <= mate.ubound()) res(r).fermi = mate(m).fermi;
  }
}

// External circuits and transmission lines at rest: a capacitor's charge or a
// line's waves carried over drifted each repetition's bias from where the one
// before ended. The contact currents are zero too, before the first contact
// update reads them.
void circuits_en_repos() {
  auto& it = injeccio_taula;
  for (DArray1* a : {&it.inputcurrent, &it.inputcurrentmenysdt, &it.outputvoltage, &it.inputvoltagemenysdt})
    if (a->allocated()) a->fill(0.0);
  for (DArray3* a : {&wave_guides3.intens_trans, &wave_guides3.tensio_trans}) zero_if(*a);
  varcorrent3.corrent_contacte = varcorrent3.corrent_contacte_ant = 0;
}

// Scheduled injection switches itself off once its entries have passed; each
// repetition or restarted step runs its schedule again.
void rearma_injeccio_programada() {
  const auto& ip = definicionsdeldispositiu3.injeccio_programada;
  for (int32_t e = 1; e <= 8; ++e)
    if (ip(e).activa == 1) flags.flag_injeccio_discreta = 1;
}

void estat_neutralitat() {
  auto& cn = contactes_netre;
  const reservoir_rec* S = reservoir_de(varsimul_bucle.ires_font);
  const reservoir_rec* D = reservoir_de(varsimul_bucle.ires_drenador);
  const mate_rec* ms = material_de(S);
  const mate_rec* md = material_de(D);
  if (!S || !D || !ms || !md) return;
  const int32_t W = malles.nneutre2;
  cn.coef_rho_s = 1.0 / (S->con_p50 * ms->doping * S->con_p51);
  cn.coef_rho_d = 1.0 / (D->con_p50 * md->doping * D->con_p51);
  cn.modus_capacitat = -1;
  operacions().calcul_capacitat_contacte();
  cn.modus_capacitat = 1;
  const double vs = blank.tensio_font, vd = blank.tensio_drenador;
  cn.v_font_ini = vs;
  cn.v_drenador_ini = vd;
  cn.e_neutre_font = cn.e_neutre_drenador = 0;
  cn.neutre_aux_font = cn.neutre_aux_drenador = 0;
  cn.rho_mitja_font = cn.rho_mitja_drenador = 0;
  cn.camp_font = cn.camp_drenador = cn.ample_s = cn.ample_d = cn.camp_deriva_s = cn.camp_deriva_d = 0;
  const long n1 = std::min<long>(W, cn.v_s_con.allocated() ? cn.v_s_con.ubound() : 0);
  for (long n = 1; n <= n1; ++n) {
    cn.v_s_con(n) = vs;
    cn.v_d_con(n) = vd;
    cn.rho_s_con(n) = cn.rho_d_con(n) = 0;
    cn.fermi_s_con(n) = S->fermi;
    cn.fermi_d_con(n) = D->fermi;
    cn.deriva_s_con(n) = cn.deriva_d_con(n) = 0;
  }
  if (cn.l_s_con.allocated()) cn.l_s_con.fill(S->con_p48);
  if (cn.l_d_con.allocated()) cn.l_d_con.fill(D->con_p48);
  cn.index_finestra = 1;
  cn.pas_neutre = 0;
  cn.camp_inicial = true;
  cn.suma_v_s = W * vs;
  cn.suma_v_d = W * vd;
  cn.suma_fermi_s = W * S->fermi;
  cn.suma_fermi_d = W * D->fermi;
  cn.suma_neutre_s = W * S->con_p48;
  cn.suma_neutre_d = W * D->con_p48;
  cn.suma_e_s = cn.suma_e_d = cn.suma_rho_s = cn.suma_rho_d = 0;
  cn.eps_font = ms->eps_r * eps0;
  cn.eps_drenador = md->eps_r * eps0;
}

void constants_quantiques() {
  const auto& m = malles;
  const auto& c = contact;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const std::complex<double> I(0.0, 1.0);
  const double dt = c.dtscho, dx = c.dxscho;
  if (flags.flag_quantic == 1 && mq.allocated()) {
    auto& ct = varsimul_ctescho;
    auto& em = particulasquantiques.enepot_mig;
    for (long i = 0; i <= m.nxq; ++i) {
      const double ma = mq(i, 0).massa;
      ct.cte_scho1(i) = I * (dt * hbar / (dx * dx * ma));
      ct.cte_scho2(i) = -I * (2.0 * dt * q_e / hbar);
      ct.cte_scho3(i) = 2.0 * ct.cte_scho1(i);
      if (flags.flag_scattering == 1) {
        ct.cte_scho4(i) = -dt / (ma * dx);
        ct.cte_scho5(i) = ct.cte_scho2(i) / (double(3.2e-19f) * ma);
      }
      // enepot_mig is sized by the particle mesh: only the nodes it holds.
      if (em.allocated() && i <= em.ubound(1)) em(i, 0) = 0;
    }
    if (extres_superposicio.coef_tran_mig.allocated()) extres_superposicio.coef_tran_mig.fill(0.0);
  }
  if (flags.flag_quantic == 2 && mq.allocated()) {
    const double v = mq(0, 0).vfermi;
    auto& vd = varsimul_dirac;
    vd.cte_dirac_a = I * (dt * q_e / double(2.10918e-34f));
    vd.cte_dirac_b = v * dt / (2.0 * dx);
    vd.cte_dirac_c = v * dt / hbar;
  }
  const mate_rec* ms = material_de(reservoir_de(varsimul_bucle.ires_font));
  const double mx = ms ? ms->mass_x(1) : 0.0;
  extres_superposicio.dk_superposicio = std::sqrt(2.0 * mx * c.emax_sup * q_e) / hbar / flags.nk_sup_max;
  // Read only by the k-histogram file, which never runs without a bin above zero.
  extres_superposicio.dk_distribucio =
      flags.nkdist_max > 0 ? std::sqrt(2.0 * mx * c.emax_distrib * q_e) / hbar / flags.nkdist_max : 0.0;
}

}  // namespace

int32_t passos_poisson_run() {
  const int32_t ndt = malles.npassos_dt, nt = varsimul_clasica.npassos_total;
  if (ndt <= 0 || nt <= 0) return 0;
  return nt / ndt;
}

void llegeix_fitxers_bias(int32_t P) {
  const auto& m = malles;
  for (int32_t r = 1; r <= m.nreservoirs; ++r) {
    const reservoir_rec* rr = reservoir_de(r);
    if (rr && rr->tipus_condicio == 4) llegeix_un_fitxer(r, *rr, P);
  }
}

int64_t index_k_injeccio() {
  const auto& f = flags;
  // In 64 bits: (nk + 1)^2 leaves 32 bits from nk = 46340 on.
  const int64_t nk = std::max(f.nk_injeccio, 0);
  if (!contactes_lineals()) return nk + 1;
  if (f.flag_kgrid_maxk == 1) return (nk + 1) * (nk + 1);
  // A stride of 0 would never advance.
  const int64_t sx = std::max(f.salt_kx, 1), sz = std::max(f.salt_kz, 1);
  int64_t K = 1;
  for (int64_t ikx = 0; ikx <= nk; ikx += sx) K += 1 + 2 * (ikx / sz);
  return K;
}

void escriu_eix(const std::string& nom, const DArray1& c, const DArray1& d, int32_t nmax) {
  ResultFile f;
  f.open(nom, Writing::whole);
  for (long i = 0; i <= nmax; ++i) f.lf_line(e13(c(i)));
  f.lf_line(e13(c(nmax) + d(nmax)));
  f.close();
}

void mascara_absorcio_1d() {
  auto& b = varsimul_bucle.boundary;
  const auto& fq = finestrequantica;
  const int32_t n = malles.nxq;
  const int32_t w = nodes_de(fq.amplada_absorcio, contact.dxscho);
  finestrequantica.nodes_absorcio = w;
  const double p = fq.exponent_absorcio;
  if (!b.allocated()) return;
  const long lo = std::max<long>(0, b.lbound(1)), hi = std::min<long>(n, b.ubound(1));
  // A band of no nodes absorbs nothing.
  if (w <= 0) {
    for (long i = lo; i <= hi; ++i) b(i, 1) = 1.0;
    return;
  }
  // Every loop kept inside 0..n: bands wider than half the grid overlap, and
  // the later loop wins as in the unclamped order.
  const double wd = w;
  for (long i = lo; i <= std::min<long>(w, hi); ++i) b(i, 1) = 1.0 - std::pow((w - i) / wd, p);
  for (long i = std::max<long>(w, lo); i <= std::min<long>(n - w, hi); ++i) b(i, 1) = 1.0;
  for (long i = std::max<long>(n - w, lo); i <= hi; ++i) b(i, 1) = 1.0 - std::pow((i + w - n) / wd, p);
}

void mascara_absorcio_2d() {
  auto& b = varsimul_bucle.boundary;
  const auto& fq = finestrequantica;
  const int32_t nx = malles.nxq, ny = malles.nyq;
  const int32_t w = nodes_de(fq.amplada_absorcio, contact.dxscho);
  finestrequantica.nodes_absorcio = w;
  if (!b.allocated()) return;
  DArray1 xb, zb;
  check_alloc(xb.allocate(0, nx));
  check_alloc(zb.allocate(0, ny));
  factor_eix(xb, nx, w, parameters.cxp, fq.amplada_absorcio, fq.exponent_absorcio);
  factor_eix(zb, ny, w, parameters.czp, fq.amplada_absorcio, fq.exponent_absorcio);
  // Row and column 0 lie on the grid's outer edge, where every wave is zero.
  b.fill(0.0);
  for (long i = 1; i <= std::min<long>(nx, b.ubound(1)); ++i)
    for (long j = 1; j <= std::min<long>(ny, b.ubound(2)); ++j) b(i, j) = xb(i) * zb(j);
}

double factor_tau(double e, double e2) {
  const double a = std::min(std::fabs(e), 1.0), a2 = std::min(std::fabs(e2), 1.0);
  return 1.0 - (2.0 / pi) * (std::asin(a) - std::asin(a2));
}

void dopatge_extra() {
  const auto& vp = varpoisson;
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& mate = definicionsdeldispositiu1.mate;
  auto& qf = xarxa1.qffixamalla;
  const auto& volt = xarxa1.volt;
  const reservoir_rec* D = reservoir_de(varsimul_bucle.ires_drenador);
  const double ef = D ? D->fermi : 0.0;
  const double vd = contactes_netre.v_drenador, vs = contactes_netre.v_font;
  const double thetaT = 5.0 * k_b * contact.temperatura / q_e;
  const double dE = double(0.001f);
  const long ix1 = std::min<long>(vp.nxmax, qf.ubound(1)), iy1 = std::min<long>(vp.nymax, qf.ubound(2)),
             iz1 = std::min<long>(vp.nzmax, qf.ubound(3));
  for (long i = 0; i <= ix1; ++i)
    for (long j = 0; j <= iy1; ++j)
      for (long k = 0; k <= iz1; ++k) {
        const malla_rec& c = malla(i, j, k);
        if (c.tipus_malla != 0) continue;
        const double v = mate(c.material).vel_lin(1);
        const double A = c.mida_x * c.mida_z * q_e * q_e * dE / (v * v * pi * hbar * hbar);
        const double eend = ef - thetaT - volt(-1, i, j, k);
        // A material without a velocity, or a potential that is not a number,
        // would turn the whole fixed charge into NaN.
        if (!std::isfinite(A) || !std::isfinite(eend)) continue;
        for (double e = ef - vd - thetaT; e < eend; e += dE) {
          if (e == 0.0) continue;  // no carriers at the band energy itself
          const double e2 = e + vd - vs;
          double delta = A * std::fabs(e * q_e);
          if (e2 < std::fabs(e)) delta *= factor_tau(e, e2);
          qf(i, j, k) += delta;
        }
      }
  varsimul_clasica2.etiqueta = etiqueta_de(varsimul_bucle.icanvi, varsimul_clasica2.irepeticio);
  volum.nom_fitxer = output_file("DOPINGEXTRA" + varsimul_clasica2.etiqueta + ".TXT");
  ResultFile f;
  f.open(volum.nom_fitxer, Writing::whole);
  for (long i = 0; i <= vp.nxmax; ++i) {
    double s = 0;
    if (i <= ix1)
      for (long j = 0; j <= iy1; ++j)
        for (long k = 0; k <= iz1; ++k)
          if (malla(i, j, k).tipus_malla == 0) s += qf(i, j, k) / q_e;
    f.lf_line(e13(parameters.cx(i)) + e13(s));
  }
  f.close();
}

void feines_previes_unica() {
  Operacions& op = operacions();
  const auto& m = malles;
  const auto& f = flags;
  const auto& fg = flags_grafiques;
  comprova_distribucio();
  op.lu_sist();
  confinamenta.energia_confinament = 0;
  const reservoir_rec* S = reservoir_de(varsimul_bucle.ires_font);
  if (materials.confy == 0) op.seleccion_posicio_sinusy(S ? S->ymax - S->ymin : 0.0);
  if (materials.confz == 0) op.seleccion_posicio_sinusz(S ? S->zmax - S->zmin : 0.0);

  const int32_t P = passos_poisson_run();
  check_alloc(power.tensio_fitxer.allocate(1, m.nreservoirs, 0, P));
  llegeix_fitxers_bias(P);

  if (amb_dispersio()) taules_dispersio();
  if (fg.flag_corrent == 1) camps_ramo();
  if (fg.flag_pelicula == 1 || fg.flag_potpromig == 1 || fg.flag_corrent == 1) {
    const auto& p = parameters;
    const auto& vp = varpoisson;
    escriu_eix(output_file("XAXIS.TXT"), p.cx, p.dx, vp.nxmax);
    escriu_eix(output_file("YAXIS.TXT"), p.cy, p.dy, vp.nymax);
    escriu_eix(output_file("ZAXIS.TXT"), p.cz, p.dz, vp.nzmax);
  }
  if (f.flag_quantic == 1 && f.flag_absorcio == 1) mascara_absorcio_1d();
  if (f.flag_quantic == 2) fitxers_quantics_2d();
  if (f.flag_quantic == 2 && f.flag_absorcio == 1) mascara_absorcio_2d();
  taules_circuit_i_injeccio();
}

void feines_previes_a_dts() {
  Operacions& op = operacions();
  const auto& m = malles;
  const auto& f = flags;
  auto& c2 = varsimul_clasica2;
  auto& x1 = xarxa1;
  varsimul_clasica.npassos_extra = 0;
  c2.offset_progres = 0;
  nivells_de_fermi();
  rearma_injeccio_programada();
  op.injeccio_previ();
  reiniciar_banc();
  op.creacio_llista_par();
  blank.nd4 = blank.nd1 = 0;
  op.calcul_x_tall();
  c2.nmitja_trans = c2.nmitja = 0;
  blank.nemax = 0;
  // Every charge set of volt exists only when its mode is on, so the whole
  // array is what the potentials of the previous interval left.
  if (x1.volt.allocated()) x1.volt.fill(0.0);
  zero_if(x1.voltanterior);
  for (auto* a : {&particulesclasicques1.distrib_kx, &particulesclasicques1.distrib_pq, &particulesclasicques1.distrib_pc})
    if (a->allocated()) a->fill(0.0);
  particulesclasicques1.npassos = 0;
  auto& ct2 = contact2;
  for (long r = 1; r <= m.nreservoirs && ct2.valueresold.allocated(); ++r) ct2.valueresold(r) = kValorCap;
  if (f.flag_potencial_electro == 1 && ct2.valueresoldelec.allocated())
    for (long r = 1; r <= m.nreservoirs; ++r)
      for (long p = 1; p <= m.nmax_particules; ++p) ct2.valueresoldelec(r, p) = kValorCap;
  c2.ipas = 1;

  // The fixed charge is computed afresh, so the extra doping of an earlier
  // interval never piles up.
  if (x1.nelectrons.allocated()) x1.nelectrons.fill(0.0);
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& p = parameters;
  for (long i = 0; i <= m.nx; ++i)
    for (long j = 0; j <= m.ny; ++j)
      for (long k = 0; k <= m.nz; ++k) x1.qffixamalla(i, j, k) = malla(i, j, k).doping * p.dx(i) * p.dy(j) * p.dz(k);
  for (DArray3* a : {&x1.potencialpromigx, &x1.campexpromig, &x1.campezpromig, &x1.carregapromig, &x1.carregapromigelect})
    zero_if(*a);
  if (f.flag_power == 1) {
    auto& pw = power;
    zero_if(pw.powercinepromig);
    if (pw.epcine.allocated()) pw.epcineold = pw.epcine;
    if (f.flag_quantic == 1 && pw.epquan.allocated()) pw.epquanold = pw.epquan;
  }
  if (amb_dispersio()) {
    if (power.scatt_counter.allocated()) power.scatt_counter.fill(0);
    zero_if(power.potenciascatt);
    if (probabilitat.nms.allocated()) probabilitat.nms.fill(0);
    if (probabilitat.nms_klein.allocated()) probabilitat.nms_klein.fill(0);
  }
  if (f.flag_neutralitat == 1) estat_neutralitat();
  if (flags_grafiques.flag_corrent == 1) {
    auto& v = varcorrent2;
    for (DArray1* a : {&v.ramocond, &v.ramodesp, &v.direcond, &v.diredesp})
      if (a->allocated()) a->fill(0.0);
    auto& pv = definicionsdeldispositiu2.pv;
    acaba_corrents();
    if (pv.allocated())
      for (long fc = 1; fc <= 6; ++fc)
        for (long vv = 1; vv <= omega.omega_nvol; ++vv) pv(fc, vv).corrent = pv(fc, vv).corrent_total = 0;
  }
  circuits_en_repos();
  c2.ipas_poisson = 0;
  op.actualitzacio_contactes();
  op.gauss3dinicial(-1);
  if (contactes_lineals() && f.flag_injeccio_discreta == 0 && f.flag_dopatge_extra == 1) dopatge_extra();
  if (flags_grafiques.flag_corrent == 1) save_laplace_reference();
  contactes_netre.v_font = blank.tensio_font;
  contactes_netre.v_drenador = blank.tensio_drenador;
  varcorrent3.corrent_ramo1d = varcorrent3.energia_intercanviada = 0;
  if (amb_dispersio() && probabilitat.nms.allocated()) probabilitat.nms.fill(0);
  if (amb_dispersio() && probabilitat.nms_klein.allocated()) probabilitat.nms_klein.fill(0);
  varcorrent3.corrent_contacte = varcorrent3.corrent_contacte_ant = 0;
  c2.par_monitor = -1;
  c2.ninj_cont4 = c2.ninj_cont1 = 0;
  constants_quantiques();
  op.gauss3dinicial(0);
}

}  // namespace kestran
