#include "electrostatics/neutralitat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/etiqueta.hpp"
#include "common/fortran_format.hpp"
#include "common/operacions.hpp"
#include "common/result_file.hpp"
#include "common/stop.hpp"
#include "electrostatics/contactes.hpp"
#include "electrostatics/field.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {

namespace {

reservoir_rec& res(int32_t k) { return definicionsdeldispositiu2.reservoir(k); }
reservoir_rec& font() { return res(varsimul_bucle.ires_font); }
reservoir_rec& drenador() { return res(varsimul_bucle.ires_drenador); }

// The contact-model fields of a reservoir, by their place in the contact record.
double ample_capa(const reservoir_rec& r) { return r.con_p48; }  // base width of the charge layer [m]
double temps_capa(const reservoir_rec& r) { return r.con_p52; }  // time constant of the layer [s]
int32_t factor_ecmax(const reservoir_rec& r) { return r.fermi_p62; }
int32_t npunts_pendent(const reservoir_rec& r) { return r.fermi_p63; }

[[noreturn]] void atura(const Record& rec) {
  put_record(stdout, rec);
  engine_stop(kExitError, rec.str());
}

[[noreturn]] void error_execucio(const std::string& text) {
  atura(Record().text("KESTRAN RUN ERROR [] " + text));
}

// Entry k of the name table (volumes 1..100, materials 101..200) without its trailing blanks.
std::string nom(int k) {
  std::string_view v = volum.nom(k);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.remove_suffix(1);
  return std::string(v);
}

// "QUASINEUTRAL SOURCE CONTACT <volume name>: ", the head of a message on one contact's settings.
std::string contacte(const reservoir_rec& r) {
  const char* costat = &r == &font() ? "SOURCE" : "DRAIN";
  return std::string("QUASINEUTRAL ") + costat + " CONTACT " + nom(r.ivol) + ": ";
}

// The settings of one contact that the search divides by. The layer width
// w = ample_capa + ample_s divides the charge a Fermi-level walk aims at;
// ample_s starts at 0 and is never made negative, so w >= ample_capa all run
// long, and a positive ample_capa is all that keeps w from 0. The product
// divides the drift field's coefficient, set up before the first step.
void comprova_contacte(const reservoir_rec& r) {
  const std::string c = contacte(r);
  if (!(ample_capa(r) > 0)) error_execucio(c + "NEUTRAL_MODEL, THE WIDTH OF ITS CHARGE LAYER, MUST BE POSITIVE");
  if (!(r.con_p50 != 0)) error_execucio(c + "NEUTRAL_P50 MUST NOT BE ZERO");
  if (!(r.con_p51 != 0)) error_execucio(c + "NEUTRAL_CHARGE_FAC MUST NOT BE ZERO");
  const auto& mate = definicionsdeldispositiu1.mate;
  if (!mate.allocated() || r.material < mate.lbound() || r.material > mate.ubound())
    error_execucio(c + "ITS MATERIAL IS NOT ONE OF THE DESIGN");
  const double dopatge = mate(r.material).doping;
  if (!(dopatge != 0)) error_execucio(c + "THE DOPING OF ITS MATERIAL " + nom(100 + r.material) + " MUST NOT BE ZERO");
  // Factors too small for their product: the coefficient would still be infinite.
  if (!std::isfinite(1.0 / (r.con_p50 * dopatge * r.con_p51)))
    error_execucio(c + "NEUTRAL_P50 TIMES DOPING TIMES NEUTRAL_CHARGE_FAC IS TOO SMALL TO DIVIDE BY");
}

// The settings the search divides by or indexes with; checked once, before the
// scan and before the first step, so that a bad design stops with a message
// instead of reading past a table or turning the contacts' Fermi levels into
// infinities.
void comprova_parametres() {
  const reservoir_rec& s = font();
  const reservoir_rec& d = drenador();
  if (malles.nneutre2 < 1) error_execucio("THE AVERAGING WINDOW OF THE QUASINEUTRALITY ALGORITHM (NEUTRAL_AVERAGE) MUST HOLD ONE POISSON STEP AT LEAST");
  if (!(contact.nval_neutre != 0)) error_execucio("THE FILTER OF THE QUASINEUTRALITY ALGORITHM (NEUTRAL_FILTER) MUST NOT BE ZERO");
  for (const reservoir_rec* r : {&s, &d}) {
    const std::string c = contacte(*r);
    if (!(temps_capa(*r) != 0))
      error_execucio(c + "THE TIME CONSTANT OF ITS CHARGE LAYER (NEUTRAL_P52) MUST NOT BE ZERO");
    if (!(r->ec_max != r->ec_min))
      error_execucio(c + "THE ENDS OF ITS FERMI-LEVEL SCAN (FERMI_EMIN, FERMI_EMAX) MUST DIFFER");
    comprova_contacte(*r);
  }
  const int32_t n = s.numfermi;
  if (n < 4) error_execucio("THE FERMI LEVELS OF THE SOURCE'S SCAN (FERMI_LEVELS) MUST BE 4 AT LEAST");
  if (d.numfermi < 2 || d.numfermi > n)
    error_execucio("THE FERMI LEVELS OF THE DRAIN'S SCAN (FERMI_LEVELS) MUST LIE BETWEEN 2 AND THOSE OF THE SOURCE");
  if (npunts_pendent(s) < 1 || npunts_pendent(s) > n)
    error_execucio("THE SLOPE POINTS OF THE FERMI-LEVEL SCAN (FERMI_P63) MUST LIE BETWEEN 1 AND FERMI_LEVELS");
  if (s.ninj_fermi < 1) error_execucio("THE INJECTION RUNS PER SCANNED FERMI LEVEL OF THE SOURCE (FERMI_RUNS) MUST BE 1 AT LEAST");
}

// Position of a contact's injection Fermi level on the table, in entries with
// their fraction, kept inside 1..n. A level in the table's last step keeps its
// place there: clamped to n-1, every walk up started a step too low, found
// its charge within the last step, added that shift to a level already past
// it and reported success, so the level climbed past the table's top while
// the contact never counted as stuck. At n an upward walk has nowhere to go.
double posicio_fermi(double offset, const reservoir_rec& r) {
  const int32_t n = r.numfermi;
  const double x = double(n) * (offset - r.ec_min) / (r.ec_max - r.ec_min);
  // Clamped as a double first: a NaN or a huge offset must not reach a conversion.
  if (!(x >= 1.0)) return 1.0;
  return std::min(x, double(n));
}

// Index of the table entry nearest below a contact's injection Fermi level, kept inside 1..n-1.
int32_t index_fermi(double offset, const reservoir_rec& r) {
  return std::min(static_cast<int32_t>(std::floor(posicio_fermi(offset, r))), r.numfermi - 1);
}

// Table t at position u, linear between its entries.
double entre(const DArray1& t, double u) {
  const long i = std::clamp(static_cast<long>(std::floor(u)), t.lbound(), t.ubound() - 1);
  return t(i) + (u - double(i)) * (t(i + 1) - t(i));
}

// Moves a contact's Fermi level from table position u0, entry by entry in
// direction dir up to entry `ultima`, to the level whose plane charge differs
// by dq from the charge at u0, linear between entries; the shift, divided by
// the filter, goes to the reservoir's level. A level whose charge the table
// cannot reach up to `ultima` ends at entry `final`; true then.
// Whole entries would move the level by at least one entry per filter and
// Poisson step whatever the charge missing, faster than a Si contact's plane
// answers: its level ran to the bottom of the table and stayed there.
bool camina(reservoir_rec& r, double u0, int dir, int32_t ultima, int32_t final, double dq) {
  auto& cn = contactes_netre;
  const double c0 = entre(cn.capa_con, u0);
  double u = u0, du = 0;  // the last position passed and its charge less c0
  double u1 = final;
  bool curt = true;
  // No charge to move (a zero time step or D = 0): the level stays where it is.
  if (dq == 0) {
    u1 = u0;
    curt = false;
  }
  for (int32_t j = dir < 0 ? static_cast<int32_t>(std::ceil(u0)) - 1 : static_cast<int32_t>(std::floor(u0)) + 1;
       curt && (dir < 0 ? j >= ultima : j <= ultima); j += dir) {
    const double dj = cn.capa_con(j) - c0;
    if (dq >= 0 ? dj >= dq : dj <= dq) {
      u1 = dj == du ? u : u + (dq - du) / (dj - du) * (double(j) - u);
      curt = false;
      break;
    }
    u = j;
    du = dj;
  }
  cn.salt_fermi = (entre(cn.fermi_con, u1) - entre(cn.fermi_con, u0)) / contact.nval_neutre;
  r.fermi += cn.salt_fermi;
  return curt;
}

// Changes a layer's extra width by the charge per area dc over the plane
// charge q; true when it cannot (no positive charge to divide by). A window
// mean within twice its statistical error of zero or below counts as that
// much charge: the layer's charge is the contact's donors' and its sign is
// not in doubt, while dividing by a nearly empty plane's charge made the
// drain's layer jump by tens of nanometres in one step and swung its voltage
// by most of a volt. No step changes the width by more than the share k of
// the whole width w, the layer's own time constant.
bool canvia_capa(double& ample, double dc, double q, double soroll, double w, double k) {
  const double qe = std::max(q, 2.0 * soroll);
  const bool pot = qe > 0;
  if (pot) ample += std::clamp(dc / qe, -k * w, k * w);
  ample = std::max(ample, 0.0);
  return !pot;
}

// A contact that asks for fewer electrons at the bottom of its table while
// its plane holds more than twice its donors' electrons (beyond the plane's
// statistical error) cannot be held neutral: the lowest level it may inject
// at still overfills the plane, and widening its layer only raises the
// voltage that draws the electrons in. With a 10 nm layer at 0 V such
// contacts ran off to hundreds of volts, both levels at the bottom and their
// planes holding tens of times their donors' electrons, and the run ended
// as if nothing had happened.
bool desbordat(double q, double rho_fix, double soroll) { return q < -(rho_fix + 2.0 * soroll); }

}  // namespace

// The layer's charge change dq, or its width change, closes the share k of
// D = A - drift field; A holds the layer's field q w / eps of the contact's
// own material, so the aim takes the same permittivity.
bool actualitza_font(double e1, double k) {
  auto& cn = contactes_netre;
  reservoir_rec& r = font();
  const double eps = cn.eps_font;
  const double w = ample_capa(r) + cn.ample_s;
  const double d = (e1 - cn.q_neta_font * w / eps) - cn.camp_deriva_s;
  const int32_t i0 = cn.index_fermi_s, imin = cn.index_fermi_min;
  // A walk down that reaches the bottom of the table short of its charge
  // goes on as a contact at the bottom: its layer widens in the same step.
  // The filter moves the level only a share of the way there, so it would
  // never lie at the bottom, and the layer never widen, while the walks ran
  // off the end at every step: at 2 to 3 V the drain stopped the run so.
  if (d > 0 && i0 > imin) {
    cn.dq_objectiu = eps * d * k / w;
    if (!camina(r, cn.posicio_fermi_s, -1, imin, imin - 1, cn.dq_objectiu)) return false;
  }
  if (d <= 0 && cn.ample_s <= 0) {
    cn.ample_s = 0;
    cn.dq_objectiu = eps * d * k / w;
    return camina(r, cn.posicio_fermi_s, 1, r.numfermi, r.numfermi, cn.dq_objectiu);
  }
  const bool ple = d > 0 && desbordat(cn.q_neta_font, cn.rho_fix_s, cn.soroll_s);
  return canvia_capa(cn.ample_s, eps * d * k, cn.q_neta_font, cn.soroll_s, w, k) || ple;
}

bool actualitza_drenador(double e2, double k) {
  auto& cn = contactes_netre;
  reservoir_rec& r = drenador();
  const double eps = cn.eps_drenador;
  const double w = ample_capa(r) + cn.ample_d;
  const double d = (e2 + cn.q_neta_drenador * w / eps) - cn.camp_deriva_d;
  const int32_t i0 = cn.index_fermi_d, imin = cn.index_fermi_min;
  if (d > 0 && cn.ample_d <= 0) {
    cn.ample_d = 0;
    cn.dq_objectiu = -eps * d * k / w;
    return camina(r, cn.posicio_fermi_d, 1, r.numfermi, r.numfermi, cn.dq_objectiu);
  }
  // As for the source: a walk down short of its charge widens the layer too.
  if (d <= 0 && i0 > imin) {
    cn.dq_objectiu = -eps * d * k / w;
    if (!camina(r, cn.posicio_fermi_d, -1, imin, imin, cn.dq_objectiu)) return false;
  }
  const bool ple = d <= 0 && desbordat(cn.q_neta_drenador, cn.rho_fix_d, cn.soroll_d);
  return canvia_capa(cn.ample_d, -eps * d * k, cn.q_neta_drenador, cn.soroll_d, w, k) || ple;
}

namespace {

// Mean fixed and electron charge densities over the cells of x plane i.
void carrega_pla(int32_t i, double& fix, double& ele) {
  const auto& vc = varsimul_clasica;
  const auto& malla = definicionsdeldispositiu1.malla;
  fix = 0;
  ele = 0;
  long n = 0;
  for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
    for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
      const malla_rec& c = malla(i, y, z);
      const double vol = c.mida_x * c.mida_y * c.mida_z;
      fix += xarxa1.qffixamalla(i, y, z) / vol;
      ele += q_e * xarxa1.nelectrons(0, i, y, z) / vol;
      ++n;
    }
  if (n > 0) {
    fix /= double(n);
    ele /= double(n);
  }
}

// Statistical error of a window mean of the charge density of x plane i: the
// electrons the plane held over the window counted as independent Poisson
// counts, at the plane's mean electron density rho_fix - q_mitja. One
// electron in a cell of volume V moves the plane's mean by q_e / (V n).
double soroll_finestra(double rho_fix, double q_mitja, int32_t i, int32_t W) {
  const auto& vc = varsimul_clasica;
  const auto& malla = definicionsdeldispositiu1.malla;
  double quantum = 0;
  long n = 0;
  for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
    for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
      const malla_rec& c = malla(i, y, z);
      quantum += q_e / (c.mida_x * c.mida_y * c.mida_z);
      ++n;
    }
  if (n == 0) return 0;
  quantum /= double(n) * double(n);
  return std::sqrt(quantum * std::max(rho_fix - q_mitja, 0.0) / double(W));
}

// Length along x of the active region, its cells from the source's plane to the drain's.
double llargada_activa() {
  const auto& vc = varsimul_clasica;
  double l = 0;
  for (int32_t i = vc.imin_act; i <= vc.imax_act; ++i) l += definicionsdeldispositiu1.malla(i, vc.jmin_act, vc.kmin_act).mida_x;
  return l;
}

}  // namespace

void cal_carga() {
  auto& cn = contactes_netre;
  const auto& vc = varsimul_clasica;
  carrega_pla(vc.imin_act, cn.rho_fix_s, cn.rho_ele_s);
  cn.q_neta_font = cn.rho_fix_s - cn.rho_ele_s;
  carrega_pla(vc.imax_act, cn.rho_fix_d, cn.rho_ele_d);
  cn.q_neta_drenador = cn.rho_fix_d - cn.rho_ele_d;
}

void cal_e(double& e, int32_t i) {
  const auto& vc = varsimul_clasica;
  double suma = 0;
  long n = 0;
  for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
    for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
      double ex, ey, ez;
      calcul_camp_electric(0, i, y, z, ex, ey, ez);
      suma += ex;
      ++n;
    }
  e = n > 0 ? suma / double(n) : 0.0;
}

void voltatges_model(double e1, double e2, double& vs, double& vd) {
  const auto& cn = contactes_netre;
  const reservoir_rec& s = font();
  const reservoir_rec& d = drenador();
  const double ws = ample_capa(s) + cn.ample_s, wd = ample_capa(d) + cn.ample_d;
  const double ls = ample_capa(s), ld = ample_capa(d);
  const double qs = cn.q_neta_font, qd = cn.q_neta_drenador;
  vs = blank.tensio_font - s.long_contacte * (e1 - qs * ws / cn.eps_font) -
       qs * (ws * ws + ls * ls) / (2.0 * cn.eps_font);
  vd = blank.tensio_drenador + d.long_contacte * (e2 + qd * wd / cn.eps_drenador) -
       qd * (wd * wd + ld * ld) / (2.0 * cn.eps_drenador);
}

void cal_rms(double& r, double e1, double e2, double& vs, double& vd) {
  const auto& vb = varsimul_bucle;
  const auto& vc = varsimul_clasica;
  voltatges_model(e1, e2, vs, vd);
  contact2.valueres(vb.ires_drenador) = vd;
  contact2.valueres(vb.ires_font) = vs;
  change_bc(vb.ires_drenador, vd);
  change_bc(vb.ires_font, vs);
  gauss3d(0);
  double es, ed;
  cal_e(es, vc.imin_act);
  cal_e(ed, vc.imax_act);
  r = (es - e1) * (es - e1) + (ed - e2) * (ed - e2);
}

void min_rms(double& vs, double& vd) {
  auto& cn = contactes_netre;
  const int32_t W = malles.nneutre2;
  const int32_t w = cn.index_finestra;

  cal_carga();
  cn.suma_e_s = cn.suma_e_s - cn.rho_s_con(w) + cn.q_neta_font;
  cn.rho_s_con(w) = cn.q_neta_font;
  cn.q_neta_font = cn.suma_e_s / W;
  cn.suma_e_d = cn.suma_e_d - cn.rho_d_con(w) + cn.q_neta_drenador;
  cn.rho_d_con(w) = cn.q_neta_drenador;
  cn.q_neta_drenador = cn.suma_e_d / W;
  cn.soroll_s = soroll_finestra(cn.rho_fix_s, cn.q_neta_font, varsimul_clasica.imin_act, W);
  cn.soroll_d = soroll_finestra(cn.rho_fix_d, cn.q_neta_drenador, varsimul_clasica.imax_act, W);

  // The first search of a repetition starts from the plane fields of the
  // present potential. From zero it stopped at its pass cap at every start:
  // the device fills from empty, and its first planes' fields, 1e7 V/m, lie
  // more passes away than the cap allows.
  if (cn.camp_inicial) {
    cal_e(cn.camp_font, varsimul_clasica.imin_act);
    cal_e(cn.camp_drenador, varsimul_clasica.imax_act);
    cn.camp_inicial = false;
  }
  // Pattern search over the two plane fields; each trial is a full apply-and-solve,
  // and a trial must be strictly better, so ties keep the earlier point.
  double e1 = cn.camp_font, e2 = cn.camp_drenador;
  const double de1 = contact.val_font, de2 = contact.val_drenador;
  cn.iter_neutre = 1;
  for (;;) {
    double millor, r, v1, v2;
    cal_rms(millor, e1, e2, v1, v2);
    cn.iter_neutre += 1;
    const double prova[4][2] = {{e1 + de1, e2}, {e1, e2 + de2}, {e1 - de1, e2}, {e1, e2 - de2}};
    int guanya = -1;
    for (int t = 0; t < 4; ++t) {
      cal_rms(r, prova[t][0], prova[t][1], v1, v2);
      if (r < millor) {
        millor = r;
        guanya = t;
      }
    }
    if (guanya >= 0) {
      e1 = prova[guanya][0];
      e2 = prova[guanya][1];
    }
    cn.camp_font = e1;
    cn.camp_drenador = e2;
    if (cn.iter_neutre > malles.nneutre1) {
      put_record(stdout, Record()
                             .text("KESTRAN RUN WARNING [] THE NEUTRALITY ALGORITHM DOES NOT ")
                             .text(" FIND THE SELF-CONSISNTENT RESULT. THE ELECTRIC FIELDS ARE")
                             .d(e1)
                             .text(" AND ")
                             .d(e2));
      break;
    }
    if (guanya < 0) break;
  }
  // The voltages of the point the search settled on, not of its last trial.
  voltatges_model(e1, e2, vs, vd);

  const double I = varcorrent3.corrent_ramo1d;
  cn.suma_rho_s = cn.suma_rho_s - cn.deriva_s_con(w) + I;
  cn.deriva_s_con(w) = I;
  cn.camp_deriva_s = cn.coef_rho_s * cn.suma_rho_s / W;
  cn.suma_rho_d = cn.suma_rho_d - cn.deriva_d_con(w) + I;
  cn.deriva_d_con(w) = I;
  cn.camp_deriva_d = cn.coef_rho_d * cn.suma_rho_d / W;

  // Entry i of the table holds the plane charge for an injection Fermi level
  // of ec_min + i (ec_max - ec_min) / N, and a contact injects at its Fermi
  // level plus its voltage offset: the walks start from there, between
  // entries where it lies. (From the
  // offset alone they would start at the same entry however far earlier walks
  // had moved the level, and a contact below the lowest useful entry could
  // only ever climb.)
  cn.posicio_fermi_s = posicio_fermi(font().fermi + cn.v_font - blank.tensio_font, font());
  cn.posicio_fermi_d = posicio_fermi(drenador().fermi + cn.v_drenador - blank.tensio_drenador, drenador());
  cn.index_fermi_s = std::min(static_cast<int32_t>(std::floor(cn.posicio_fermi_s)), font().numfermi - 1);
  cn.index_fermi_d = std::min(static_cast<int32_t>(std::floor(cn.posicio_fermi_d)), drenador().numfermi - 1);

  const double delta = contact.dtscho * malles.npassos_dt;
  // A contact stuck for a whole averaging window cannot be held neutral by
  // its table and layer: its plane charge and voltage would run off while
  // the run went on as if it were a contact.
  cn.atrapat_s = actualitza_font(e1, delta / temps_capa(font())) ? cn.atrapat_s + 1 : 0;
  cn.atrapat_d = actualitza_drenador(e2, delta / temps_capa(drenador())) ? cn.atrapat_d + 1 : 0;
  for (const auto& [n, r] :
       {std::pair<int32_t, const reservoir_rec*>{cn.atrapat_s, &font()}, {cn.atrapat_d, &drenador()}})
    if (n >= W)
      error_execucio(contacte(*r) + "THE NEUTRALITY MODEL CANNOT HOLD IT NEUTRAL: ITS PLANE CHARGE IS " +
                     fmt_e(13, 5, 3, r == &font() ? cn.q_neta_font : cn.q_neta_drenador) +
                     " C/M3 AND ITS FERMI LEVEL " + fmt_e(13, 5, 3, r->fermi) +
                     " EV, AT AN END OF THE PART OF ITS FERMI-LEVEL TABLE WHOSE CHARGE CHANGES (WITHIN FERMI_EMIN, FERMI_EMAX) FOR A "
                     "WHOLE AVERAGING WINDOW "
                     "(NEUTRAL_AVERAGE). SEE DOCS/MODEL.MD ON QUASI-NEUTRAL CONTACTS");

  // A charge layer wider than the whole active region is no contact's
  // depletion layer: its own drop q w^2 / (2 eps) is then 23 V in the 180 nm
  // GaAs diode's n+ contact. A GaAs drain at 4.5 and 5 V grew its layer past the 180 nm
  // device and its voltage to 84-98 V within 0.08 ps, while the run went on
  // and a later stop named the other contact.
  const double llarg = llargada_activa();
  for (const auto& [extra, r] :
       {std::pair<double, const reservoir_rec*>{cn.ample_s, &font()}, {cn.ample_d, &drenador()}})
    if (ample_capa(*r) + extra > llarg)
      error_execucio(contacte(*r) + "THE NEUTRALITY MODEL CANNOT HOLD IT NEUTRAL: ITS CHARGE LAYER IS " +
                     fmt_e(13, 5, 3, ample_capa(*r) + extra) + " M WIDE, WIDER THAN THE ACTIVE REGION (" +
                     fmt_e(13, 5, 3, llarg) + " M), WITH ITS PLANE CHARGE " +
                     fmt_e(13, 5, 3, r == &font() ? cn.q_neta_font : cn.q_neta_drenador) +
                     " C/M3. SEE DOCS/MODEL.MD ON QUASI-NEUTRAL CONTACTS");

  cn.index_finestra = cn.index_finestra >= W ? 1 : cn.index_finestra + 1;

  vs = cn.v_font_ini + (vs - cn.v_font_ini) / contact.nval_neutre;
  vd = cn.v_drenador_ini + (vd - cn.v_drenador_ini) / contact.nval_neutre;
}

void calcul_capacitat_contacte() {
  comprova_parametres();
  auto& cn = contactes_netre;
  auto& c2 = varsimul_clasica2;
  const auto& vc = varsimul_clasica;
  const reservoir_rec& s = font();
  const int32_t n = s.numfermi, ninj = s.ninj_fermi;

  blank.tensio_drenador = 0;
  blank.tensio_font = 0;
  cn.v_drenador = -1.0;
  std::vector<double> cru(size_t(n) + 1);
  // Each run injects what one Poisson step of continuous injection delivers:
  // the scan keeps its own clock, and every offset counts its emissions from
  // zero. The run itself then starts from the counts the tables left.
  auto& intents = injeccio_taula.injintents;
  const FArray<int32_t, 3> intents_taules = intents;
  const double pas = contact.dtscho * malles.npassos_dt;
  for (int32_t i = 0; i <= n; ++i) {
    cn.v_font = (s.ec_min - s.fermi) + double(i) * (s.ec_max - s.ec_min) / double(n);
    cn.fermi_con(i) = cn.v_font;
    reiniciar_banc();
    cn.rho_fix_d = 0;
    cn.rho_ele_d = 0;
    if (intents.allocated()) intents.fill(0);
    for (c2.ipas_poisson = 1; c2.ipas_poisson <= ninj; ++c2.ipas_poisson)
      operacions().injeccio_fins(double(c2.ipas_poisson) * pas);
    // The plane's mean fixed density, as the neutrality step measures the
    // plane (carrega_pla): the injected electrons count as a density over
    // the contact's face, so a sum over a plane of several cells would put
    // the table's zero where the electrons hold that many times the doping.
    long cel = 0;
    for (int32_t y = vc.jmin_act; y <= vc.jmax_act; ++y)
      for (int32_t z = vc.kmin_act; z <= vc.kmax_act; ++z) {
        const malla_rec& c = definicionsdeldispositiu1.malla(vc.imin_act, y, z);
        cn.rho_fix_d += xarxa1.qffixamalla(vc.imin_act, y, z) / (c.mida_x * c.mida_y * c.mida_z);
        ++cel;
      }
    if (cel > 0) cn.rho_fix_d /= double(cel);
    cn.rho_ele_d /= double(ninj);
    cru[size_t(i)] = cn.rho_fix_d - cn.rho_ele_d;
  }

  auto& capa = cn.capa_con;
  for (int32_t i = 0; i <= n; ++i) {
    if (i <= 4 || i >= n - 4) {
      capa(i) = cru[size_t(i)];
      continue;
    }
    double suma = 0;
    for (int32_t j = i - 5; j <= i + 5; ++j) suma += cru[size_t(j)];
    capa(i) = suma / 11.0;
  }

  // The tag of the sweep step the set-up prepares: the driver gives it the same one.
  volum.nom_fitxer = output_file("CAPACON" + etiqueta_de(varsimul_bucle.icanvi, c2.irepeticio) + ".TXT");
  // A table of the set-up: written whole, its lines ended by a line feed.
  ResultFile f;
  f.open(volum.nom_fitxer, Writing::whole);
  for (int32_t i = 0; i <= n; ++i) f.lf_line(fmt_e(13, 5, 3, cn.fermi_con(i)) + " " + fmt_e(13, 5, 3, capa(i)));
  f.close();

  int32_t i = 1;
  while (std::fabs((capa(i) - capa(0)) / capa(0)) < 0.001f) {
    if (i >= n)
      atura(Record()
                .text("KESTRAN RUN ERROR [] THE QUASINEURTRALITY ALGORITHM IS UNABLE")
                .text(" NUMFERMI: ")
                .i(n)
                .text(" IS TOO SHORT. LOOK AT CONFINEMENT, ")
                .text(" ENLARGE THE LATERAL AREA OF THE CONTACT OR CHANGE THE TYPE")
                .text(" OF CONTACT."));
    ++i;
  }
  cn.index_fermi_min = i;
  // A contact's scan must find electrons at the contact's own Fermi level:
  // a table still flat there (too few injection runs per level for the
  // contact's cross-section) holds no slope to walk, and the walks would
  // ratchet its level to an end of the table.
  for (const reservoir_rec* r : {&s, static_cast<const reservoir_rec*>(&drenador())}) {
    const double pas = (r->ec_max - r->ec_min) / double(r->numfermi);
    if (index_fermi(r->fermi, *r) < i)
      error_execucio(contacte(*r) + "ITS FERMI-LEVEL SCAN FINDS NO ELECTRON AT ITS FERMI LEVEL " +
                     fmt_e(13, 5, 3, r->fermi) + " EV: THE TABLE IS FLAT UP TO " +
                     fmt_e(13, 5, 3, r->ec_min + double(i) * pas) +
                     " EV. RAISE FERMI_RUNS (THE INJECTION RUNS PER SCANNED LEVEL) OR THE CONTACT'S CROSS-SECTION");
  }
  cn.atrapat_s = cn.atrapat_d = 0;

  reiniciar_banc();
  intents = intents_taules;
  c2.ipas_poisson = 1;

  if (double(factor_ecmax(s)) * capa(1) > -capa(n))
    atura(Record()
              .text("KESTRAN RUN ERROR [] THE VALUE EC_MAX ")
              .r(static_cast<float>(s.ec_max))
              .text(" IS TOO ")
              .text(" SMALL FOR THE QUASINEUTRALITY ALGORITHM. INCREASEE ITS VALUE"));
  const int32_t np = npunts_pendent(s);
  const double pendent_total = (capa(n) - capa(0)) / double(n);
  const double pendent_final = (capa(n) - capa(n - np)) / double(np);
  if (pendent_final > pendent_total)
    atura(Record()
              .text("KESTRAN RUN ERROR [] THE VALUE OF THE MAXIMUM WAVE VECTPOR")
              .r(static_cast<float>(contact.maxwevevector))
              .text(" IS TOO SMALL FOR THE QUASINEUTRALITY ALGORITHM. INCREASE")
              .text(" ITS VALUE IN THE INJECTION PARAMETERS."));
}

}  // namespace kestran
