#include "electrostatics/contactes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <string>
#include <vector>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/fortran_format.hpp"
#include "common/operacions.hpp"
#include "common/stop.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/linia_transmissio.hpp"
#include "electrostatics/neutralitat.hpp"
#include "electrostatics/perfil_potencial.hpp"

namespace kestran {

namespace {

const reservoir_rec& res(int32_t k) { return definicionsdeldispositiu2.reservoir(k); }

[[noreturn]] void run_error(const std::string& text) {
  const std::string line = "KESTRAN RUN ERROR [] " + text;
  put_record(stdout, Record().text(line));
  engine_stop(kExitError, line);
}

// Reservoirs whose waveform table has already been warned about in this
// repetition: the warning is given once, when the table first runs out.
std::vector<int32_t>& taula_esgotada() {
  static std::vector<int32_t> v;
  return v;
}

// The name of reservoir k's volume, without its trailing blanks.
std::string nom_volum(int32_t k) {
  std::string nom(volum.nom(res(k).ivol));
  nom.erase(nom.find_last_not_of(' ') + 1);
  return nom;
}

double valor_forma_ona(int32_t k) {
  const auto& t = power.tensio_fitxer;
  const int32_t ip = varsimul_clasica2.ipas_poisson;
  if (!t.allocated()) return contact2.valueres(k);
  const int32_t P = static_cast<int32_t>(t.ubound(2));
  auto& avisats = taula_esgotada();
  if (ip <= P) {
    // Back in range (a new repetition): a later overrun warns again.
    std::erase(avisats, k);
    return t(k, std::max(ip, 0));
  }
  // The run may take more Poisson steps than the table holds: the last value
  // is held instead of reading past the table.
  if (std::find(avisats.begin(), avisats.end(), k) == avisats.end()) {
    avisats.push_back(k);
    put_record(stdout, Record()
                           .text("KESTRAN RUN WARNING [] THE BIAS WAVEFORM OF VOLUME " + nom_volum(k) + " (BIASFILE" +
                                 std::to_string(res(k).ivol) + ".TXT)")
                           .text(" ENDS AT POISSON STEP")
                           .i(P)
                           .text(" ITS LAST VALUE IS KEPT"));
  }
  return t(k, P);
}

double rampa_dc(const reservoir_rec& r, double actual) {
  const double s = varsimul_bucle.icanvi;
  if (s < r.dc_n1) return r.dc_n1 > 0 ? r.dc_v0 + (r.dc_v1 - r.dc_v0) * s / r.dc_n1 : actual;
  if (r.dc_n2 > 0) return r.dc_v1 + (r.dc_v2 - r.dc_v1) * (s - r.dc_n1) / r.dc_n2;
  return r.dc_v1;
}

// The sine's value at the end of time step ipas.
double escombrat_ac(int32_t k, const reservoir_rec& r, int32_t ipas) {
  // A sweep of a single point has no end to interpolate towards: it stays at its start values.
  const double u = r.ac_npunts > 1 ? double(varsimul_bucle.icanvi - 1) / double(r.ac_npunts - 1) : 0.0;
  const double o = r.ac_off_ini + (r.ac_off_fi - r.ac_off_ini) * u;
  double f;
  if (r.ac_log == 1) {
    if (!(r.ac_f_ini > 0) || !(r.ac_f_fi > 0))
      run_error("THE LOGARITHMIC AC SWEEP (AC_LOG) OF THE CONTACT VOLUME " + nom_volum(k) +
                " NEEDS POSITIVE FREQUENCIES (AC_FREQ_FIRST, AC_FREQ_LAST)");
    f = std::exp(std::log(r.ac_f_ini) + (std::log(r.ac_f_fi) - std::log(r.ac_f_ini)) * u);
  } else {
    f = r.ac_f_ini + (r.ac_f_fi - r.ac_f_ini) * u;
  }
  const double p = r.ac_fase_ini + (r.ac_fase_fi - r.ac_fase_ini) * u;
  const double a = r.ac_amp_ini + (r.ac_amp_fi - r.ac_amp_ini) * u;
  const double t = to_single(ipas * contact.dtscho);
  return a * std::sin(t * (f * two_pi) + p) + o;
}

void circuit_extern(int32_t k, const reservoir_rec& r) {
  auto& it = injeccio_taula;
  const auto& c3 = varcorrent3;
  // The drain collects what the source emits: its current enters with the opposite sign.
  if (r.cara == 1) {
    it.inputcurrent(k) = -c3.corrent_contacte;
    it.inputcurrentmenysdt(k) = -c3.corrent_contacte_ant;
  } else if (r.cara == 4) {
    it.inputcurrent(k) = c3.corrent_contacte;
    it.inputcurrentmenysdt(k) = c3.corrent_contacte_ant;
  }
  switch (r.circ_model) {
    case 1: calcul_boundary_circuit1(k); break;
    case 2: calcul_boundary_circuit2(k); break;
    case 3: calcul_boundary_circuit3(k); break;
    case 4: calcul_boundary_circuit4(k); break;
    case 50: calcul_boundary_circuit50(k); break;
    default: return;
  }
  contact2.valueres(k) = it.outputvoltage(k);
}

void energia_de_referencia() {
  auto& e = parameters.energia_ref;
  if (!e.allocated()) return;
  const auto& vc = varsimul_clasica;
  const auto& vb = varsimul_bucle;
  const double fs = res(vb.ires_font).fermi, fd = res(vb.ires_drenador).fermi;
  const int32_t di = vc.imax_act - vc.imin_act;
  for (int32_t i = vc.imin_act; i <= vc.imax_act; ++i) {
    // An active region one cell long has no slope: the source level alone.
    const double rampa = di != 0 ? fs + double(i - vc.imin_act) * (fd - fs) / double(di) : fs;
    for (int32_t j = vc.jmin_act; j <= vc.jmax_act; ++j)
      for (int32_t kk = vc.kmin_act; kk <= vc.kmax_act; ++kk) e(i, j, kk) = rampa - xarxa1.volt(0, i, j, kk);
  }
}

// One step of the quasi-neutral contacts: the searched voltages once the run
// is past mode_contacte and `mogut`, before that the fixed ones with the plane
// charges measured.
void pas_neutralitat(bool particules, bool mogut) {
  Operacions& op = operacions();
  const auto& vb = varsimul_bucle;
  auto& cn = contactes_netre;
  const bool cerca = mogut && varsimul_clasica2.ipas > contact2.mode_contacte;
  if (cerca) {
    // Through locals: the search reads the voltages still in use to place the Fermi levels.
    double vs = cn.v_font, vd = cn.v_drenador;
    op.min_rms(vs, vd);
    cn.v_font = vs;
    cn.v_drenador = vd;
  } else {
    cn.v_font = blank.tensio_font;
    cn.v_drenador = blank.tensio_drenador;
    op.cal_carga();
  }
  contact2.valueres(vb.ires_drenador) = cn.v_drenador;
  contact2.valueres(vb.ires_font) = cn.v_font;
  change_bc(vb.ires_drenador, cn.v_drenador);
  change_bc(vb.ires_font, cn.v_font);
  op.gauss3d(0);
  cn.v_font_ini = cn.v_font;
  cn.v_drenador_ini = cn.v_drenador;
  if (particules && flags.flag_potencial_electro == 1) {
    const auto& a = antisimetria;
    for (int32_t i = 1; i <= a.nactives; ++i) {
      op.gauss3d(a.llista_par(i));
      if (flags.flag_quantic == 1) op.calcul_energiapotencial_x_mig(a.llista_par(i));
    }
  }
}

// Classes of the injection table that the present energy window needs, for
// every contact and valley; a window past the table built stops the run.
void limits_injeccio() {
  auto& it = injeccio_taula;
  if (!it.n_inj_limit.allocated()) return;
  const auto& mate = definicionsdeldispositiu1.mate;
  const auto& vb = varsimul_bucle;
  auto& ct = contact;
  const auto& f = flags;
  const double kt = contact.temperatura * five_k_b / q_e;
  auto material = [&](int32_t r) -> const mate_rec* {
    const auto& rs = definicionsdeldispositiu2.reservoir;
    if (r < rs.lbound() || r > rs.ubound()) return nullptr;
    const int32_t m = rs(r).material;
    return m >= mate.lbound() && m <= mate.ubound() ? &mate(m) : nullptr;
  };
  const mate_rec* ms = material(vb.ires_font);
  const mate_rec* md = material(vb.ires_drenador);
  const double dv = (md ? res(vb.ires_drenador).dc_v0 : 0.0) - (ms ? res(vb.ires_font).dc_v0 : 0.0);
  // A step of zero, or a window too wide to count, needs more classes than any table.
  auto passos = [](double k, double dk) -> int32_t {
    const double s = std::floor(k / dk);
    return s >= 0 && s < 2e9 ? static_cast<int32_t>(s) : std::numeric_limits<int32_t>::max();
  };
  for (int32_t n = 1; n <= malles.ncontactes; ++n) {
    const mate_rec* m = material(n);
    if (!m) continue;
    for (int32_t v = 1; v <= 8; ++v) {
      if (!(m->valley_weight(v) > 0)) continue;
      double e;
      const bool finestra = m->band_sign(v) != 1;
      if (!finestra) {
        // A parabolic contact's window reaches five kT above the band edge at
        // least: one ending five kT above a Fermi level below the edge cut
        // the thermal tail of a non-degenerate contact, or every class of it.
        e = m->dispersion == 1 ? std::max(m->fermi, 0.0) + kt : std::max(m->fermi + kt, 0.0);
      } else {
        if (n == vb.ires_font && ms && md)
          e = std::min({ms->fermi - kt, md->fermi - kt - dv, -dv, 0.0});
        else if (n == vb.ires_drenador && ms && md)
          e = std::min({md->fermi - kt, ms->fermi - kt + dv, dv, 0.0});
        else  // a third contact: its own window, without a voltage difference
          e = std::min(m->fermi - kt, 0.0);
        e = std::fabs(e);
      }
      int32_t limit = 0, needed = 0;
      if (m->dispersion == 1) {
        const double kmax = std::sqrt(2.0 * m->mass_x(v) * q_e * e) / hbar;
        if (finestra) ct.dkx = it.vecto_res(n, v) / f.nk_injeccio;
        limit = passos(kmax, ct.dkx);
        needed = limit;
      } else if (m->dispersion == 2) {
        // A linear valley injects by energy: the table's shells are diamonds
        // |kx| + |kt| (in steps), whose tail would end at 1/sqrt(2) of the
        // window along the diagonals. The classes in use reach every shell
        // the window's ellipse touches, and the injection skips the classes
        // above the window. The window reaches five thermal energies above
        // the band edge at least.
        const double el = finestra ? e : std::max(m->fermi, 0.0) + kt;
        if (it.e_inj_limit.allocated()) it.e_inj_limit(n, v) = el;
        const int32_t sx = std::max(f.salt_kx, 1), sz = std::max(f.salt_kz, 1);
        auto classes = [&](int32_t s) {
          long long count = s == std::numeric_limits<int32_t>::max() ? s : 0;
          for (long long kx = 0; count < std::numeric_limits<int32_t>::max() && kx <= s; kx += sx)
            count += 1 + 2 * (kx / sz);
          return static_cast<int32_t>(std::min<long long>(count, std::numeric_limits<int32_t>::max()));
        };
        // The table must reach the window along x, as it always had to.
        const double kmax = el * q_e / (m->vel_lin(v) * hbar);
        needed = classes(passos(kmax, ct.dk_inj));
        // The ellipse's furthest shell: a + b is at most sqrt(A^2 + B^2) on
        // it, A and B its half-axes in steps; a strided row starts up to
        // salt_kx - 1 steps short of its shell.
        const bool eix_z = materials.confy == 0;
        const double vt = eix_z ? m->lin_par3(v) : m->lin_par2(v), dkt = eix_z ? ct.dkz : ct.dky;
        const double k_el = el * q_e / hbar;
        const double a = k_el / (m->vel_lin(v) * ct.dkx), b = k_el / (vt * dkt);
        const int32_t reach = passos(std::hypot(a, b), 1.0);
        limit = classes(reach > std::numeric_limits<int32_t>::max() - sx ? reach : reach + sx - 1);
        limit = std::min(std::max(limit, needed), it.n_inj_limit(0, n, v));
      } else {
        continue;
      }
      it.n_inj_limit(1, n, v) = limit;
      if (it.n_inj_limit(0, n, v) < needed) {
        const std::string nom(volum.nom(res(n).ivol));
        const Record line = Record()
                                .text("THE MAXIMUM ENERGY OF THE INJECTION IN RESERVOIR " + nom + " FOR VALLEY ")
                                .i(v)
                                .text(" HAS BEEN FIXED INCORRECTLY");
        put_record(stdout, line);
        engine_stop(kExitError, line.str());
      }
    }
  }
}

void escriu_caixa(int32_t s, const volum_rec& v, double valor) {
  auto& volt = xarxa1.volt;
  for (int32_t x = v.ix1; x <= v.ix2 + 1; ++x)
    for (int32_t y = v.iy1; y <= v.iy2 + 1; ++y)
      for (int32_t z = v.iz1; z <= v.iz2 + 1; ++z) volt(s, x, y, z) = valor;
}

}  // namespace

void change_bc(int32_t k, double v) {
  auto& c2 = contact2;
  const volum_rec& vol = definicionsdeldispositiu1.volum(res(k).ivol);
  // Exact comparison: only a new value rewrites the nodes, and a NaN always does.
  if (!(c2.valueres(k) == c2.valueresold(k))) {
    escriu_caixa(0, vol, v);
    escriu_caixa(-1, vol, v);
    c2.valueresold(k) = c2.valueres(k);
    c2.activatres(0) = 1;
    c2.activatres(-1) = 1;
  }
  if (flags.flag_potencial_electro == 1) {
    const auto& a = antisimetria;
    for (int32_t i = 1; i <= a.nactives; ++i) {
      const int32_t ip = a.llista_par(i);
      c2.valuereselec(k, ip) = c2.valueres(k);
      if (!(c2.valuereselec(k, ip) == c2.valueresoldelec(k, ip))) {
        escriu_caixa(ip, vol, v);
        c2.valueresoldelec(k, ip) = c2.valuereselec(k, ip);
        c2.activatres(ip) = 1;
      }
    }
  }
  limits_injeccio();
}

bool caixes_laplace_a_l_inici(bool inici) {
  const auto& c2 = contact2;
  const auto& rs = definicionsdeldispositiu2.reservoir;
  const auto& vol = definicionsdeldispositiu1.volum;
  // Quasi-neutral contacts set their boxes themselves.
  if (flags.flag_neutralitat == 1 || !rs.allocated() || !c2.valueres.allocated() || !vol.allocated()) return false;
  bool differs = false;
  const int32_t n = std::min<int32_t>(malles.nreservoirs, int32_t(std::min(rs.ubound(1), c2.valueres.ubound(1))));
  for (int32_t k = 1; k <= n; ++k) {
    const reservoir_rec& r = res(k);
    if (r.tipus_condicio != 3 || r.ivol < vol.lbound(1) || r.ivol > vol.ubound(1)) continue;
    const double v0 = escombrat_ac(k, r, 0);
    if (v0 == c2.valueres(k)) continue;
    differs = true;
    escriu_caixa(-1, vol(r.ivol), inici ? v0 : c2.valueres(k));
  }
  return differs;
}

void calcul_boundary_circuit1(int32_t k) {
  auto& it = injeccio_taula;
  it.outputvoltage(k) = res(k).circ_r * it.inputcurrent(k);
}

void calcul_boundary_circuit2(int32_t k) {
  auto& it = injeccio_taula;
  const reservoir_rec& r = res(k);
  it.outputvoltage(k) = r.circ_v0 + r.circ_r * it.inputcurrent(k);
}

void calcul_boundary_circuit3(int32_t k) {
  auto& it = injeccio_taula;
  const reservoir_rec& r = res(k);
  // Start of the Poisson step just simulated.
  const double t = to_single((varsimul_clasica2.ipas_poisson - 1) * contact.dtscho * malles.npassos_dt);
  it.outputvoltage(k) = r.circ_v0 + r.circ_va * std::sin((r.circ_f * two_pi) * t + r.circ_fase) +
                        r.circ_r * it.inputcurrent(k);
}

void calcul_boundary_circuit4(int32_t k) {
  auto& it = injeccio_taula;
  const reservoir_rec& r = res(k);
  // A capacitance that is not positive would give an infinite or negative charging voltage.
  if (!(r.circ_f > 0))
    run_error("THE CAPACITANCE OF THE EXTERNAL CIRCUIT OF RESERVOIR " + std::to_string(k) + " MUST BE POSITIVE");
  const double dq = it.inputcurrent(k) * (contact.dtscho * malles.npassos_dt) / r.circ_f;
  // The output includes the charge of this step; the state is advanced after.
  it.outputvoltage(k) = r.circ_r * it.inputcurrent(k) + (it.inputvoltagemenysdt(k) + dq);
  it.inputvoltagemenysdt(k) = it.inputvoltagemenysdt(k) + dq;
}

void actualitzacio_contactes() {
  Operacions& op = operacions();
  const auto& f = flags;
  const auto& vb = varsimul_bucle;
  auto& c2 = contact2;
  auto& cn = contactes_netre;
  for (int32_t k = 1; k <= malles.nreservoirs; ++k) {
    const reservoir_rec& r = res(k);
    switch (r.tipus_condicio) {
      case 1: circuit_extern(k, r); break;
      case 2: c2.valueres(k) = rampa_dc(r, c2.valueres(k)); break;
      case 3: c2.valueres(k) = escombrat_ac(k, r, varsimul_clasica2.ipas); break;
      case 4: c2.valueres(k) = valor_forma_ona(k); break;
      default: break;
    }
    if (k == vb.ires_drenador) {
      blank.tensio_drenador = c2.valueres(k);
      cn.v_drenador = c2.valueres(k);
    } else if (k == vb.ires_font) {
      blank.tensio_font = c2.valueres(k);
      cn.v_font = c2.valueres(k);
    }
    if (f.flag_neutralitat != 1) change_bc(k, c2.valueres(k));
  }

  // Set 0 solved since the boundary values were applied: a second solve before
  // any charge or boundary value changes would find no entry to change.
  bool resolt0 = false;
  if (f.flag_scattering == 1 || f.flag_klein == 1) {
    op.gauss3d(0);
    resolt0 = true;
    energia_de_referencia();
  }

  const auto& a = antisimetria;
  if (f.flag_neutralitat != 1) {
    if (c2.activatres(0) != 0) {
      if (!resolt0) op.gauss3d(0);
      if (f.flag_potencial_electro == 0 && f.flag_quantic == 1)
        for (int32_t i = 1; i <= a.nactives; ++i) op.calcul_energiapotencial_x_mig(a.llista_par(i));
    }
    if (f.flag_potencial_electro == 1 || f.flag_poisson_pas == 1)
      for (int32_t i = 1; i <= a.nactives; ++i) {
        const int32_t ip = a.llista_par(i);
        if (c2.activatres(ip) == 0) continue;
        if (f.flag_potencial_electro == 1) op.gauss3d(ip);
        if (f.flag_poisson_pas == 1) op.gauss3d(0);
        if (f.flag_quantic == 1) op.calcul_energiapotencial_x_mig(ip);
      }
    return;
  }

  // The search works on the charges that the particles left in the Poisson
  // step just done. The set-up's and a sweep step's updates come before any
  // particle has moved: on the set-up's empty device the first planes hold
  // no electron, the search could not reach its fields (a warning at every
  // start) and the walks moved the Fermi levels on that charge.
  const int32_t pas = varsimul_clasica2.ipas_poisson;
  const bool mogut = pas != cn.pas_neutre;
  const int32_t td = res(vb.ires_drenador).tipus_condicio, ts = res(vb.ires_font).tipus_condicio;
  if (td == 2 && ts == 2) pas_neutralitat(false, mogut);
  if (td == 3 || ts == 3) pas_neutralitat(true, mogut);
  if (td == 3 || ts == 3) {
    const bool fix = varsimul_clasica2.ipas <= c2.mode_contacte;
    pas_neutralitat(fix, mogut);
  }
  cn.pas_neutre = pas;
}

}  // namespace kestran
