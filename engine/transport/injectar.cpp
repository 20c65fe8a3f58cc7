// Electron injection at the reservoirs and its tables.
#include "transport/injectar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "common/aleatori.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "electrostatics/contactes.hpp"
#include "common/result_file.hpp"
#include "transport/contacte.hpp"
#include "transport/kinematics.hpp"
#include "transport/particle_bank.hpp"
#include "transport/scattering.hpp"

namespace kestran {

namespace {

[[noreturn]] void run_error(const std::string& text) { stop_with_line("KESTRAN RUN ERROR [] " + text); }

const mate_rec* material_font() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  const int32_t r = varsimul_bucle.ires_font;
  if (!res.allocated() || r < res.lbound() || r > res.ubound()) return nullptr;
  const int32_t m = res(r).material;
  if (!mate.allocated() || m < mate.lbound() || m > mate.ubound()) return nullptr;
  return &mate(m);
}

// Ground state of a square well of width w across the source: adds its energy
// and tabulates the inverse cumulative distribution of its position.
void taula_sinus(double w, double massa, const char* eix, DArray1& taula, const char* fitxer) {
  const int32_t n = malles.npunts_taula;
  if (n < 1) run_error("THE NUMBER OF POINTS OF THE INJECTION TABLES MUST BE AT LEAST 1");
  if (!(w > 0) || !(massa > 0))
    run_error(std::string("THE CONFINED WIDTH AND MASS ALONG ") + eix + " OF THE SOURCE MUST BE POSITIVE");
  const double pi_s = double(3.1415925f);
  const double e_conf = (pi_s / w) * (pi_s / w) / ((massa * double(3.2e-19f) / hbar) / hbar);
  confinamenta.energia_confinament += e_conf;
  if (flags_grafiques.flag_monitor == 1) put_record(stdout, Record().text(std::string("ENERGY CONF ") + eix + "=").d(e_conf));

  if (!taula.allocated() || taula.lbound() > 0 || taula.ubound() < n) {
    taula.deallocate();
    if (taula.allocate(0, n) != 0) run_error("CANNOT ALLOCATE THE LATERAL POSITION TABLE");
  }
  const double dx = w / n;
  DArray1 rho, cum;
  if (rho.allocate(0, n) != 0 || cum.allocate(0, n) != 0) run_error("CANNOT ALLOCATE THE LATERAL POSITION TABLE");
  for (int32_t i = 1; i <= n; ++i) {
    const double y = w * i / n;
    const double a = std::sqrt(2.0 / w) * std::sin((y * pi_s) / w);
    rho(i) = a * a;
    cum(i) = rho(i) * dx + cum(i - 1);
  }
  taula(0) = 0;
  for (int32_t i = 1; i <= n; ++i) {
    // Rounding can leave the last cumulative value a hair below 1: the width
    // itself is then the exact answer.
    taula(i) = w;
    const double p = double(i) / n;
    for (int32_t j = 1; j <= n; ++j)
      if (cum(j) >= p) {
        taula(i) = j * dx;
        break;
      }
  }
  ResultFile f;
  f.open(output_file(fitxer), Writing::whole);
  for (int32_t i = 0; i <= n; ++i) {
    std::string line;
    for (double v : {i * dx, rho(i), cum(i), taula(i)}) line += fmt_e(13, 6, v) + ' ';
    line += '\n';
    f.write(line.data(), line.size());
  }
  f.close();
}

void confinament(double w, bool eix_y) {
  const mate_rec* m = material_font();
  if (!m) run_error("THE SOURCE RESERVOIR HAS NO MATERIAL");
  if (m->dispersion == 2) {
    confinamenta.energia_confinament = 0;
    return;
  }
  if (m->dispersion != 1) return;
  if (eix_y)
    taula_sinus(w, m->mass_y(1), "Y", confinamenta.sele_sinusy, "SELECCIOY.TXT");
  else
    taula_sinus(w, m->mass_z(1), "Z", confinamenta.sele_sinusz, "SELECCIOZ.TXT");
}

// Error function after Abramowitz and Stegun 7.1.26, with the coefficients cut
// to five digits as the injection tables have always used them.
double phi_gauss(double x) {
  const double a = std::fabs(x);
  const double t = 1.0 / (1.0 + double(0.32759f) * a);
  const double p = double(0.25482f) * t - double(0.28449f) * t * t + double(1.42141f) * t * t * t -
                   double(1.45315f) * t * t * t * t + double(1.0614f) * t * t * t * t * t;
  const double e = 1.0 - p * std::exp(-a * a);
  return x >= 0 ? e / 2.0 + 0.5 : e / -2.0 + 0.5;
}

// One line per class: attempts, mean time, velocity and wave vector; the
// transverse columns of a parabolic class are not part of its table and show 0.
void escriu_hist(const char* prefix, int32_t ic, int32_t v, int32_t rows) {
  const auto& it = injeccio_taula;
  const bool lineal = definicionsdeldispositiu1.mate(definicionsdeldispositiu2.reservoir(ic).material).dispersion == 2;
  const std::string nom = output_file(prefix + std::to_string(ic * 10000 + 1000000 + v) + ".TXT");
  ResultFile f;
  f.open(nom, Writing::whole);
  rows = std::min<long>(rows, it.injtemps_mitja.ubound(1));
  for (int32_t n = 1; n <= rows; ++n) {
    std::string line = fmt_i(8, it.injintents(n, ic, v)) + ' ';
    for (double x : {it.injtemps_mitja(n, ic, v), it.injvelocx(n, ic, v), it.injkx(n, ic, v),
                     lineal ? it.injky(n, ic, v) : 0.0, lineal ? it.injkz(n, ic, v) : 0.0})
      line += fmt_e(13, 6, x) + ' ';
    line += '\n';
    f.write(line.data(), line.size());
  }
  f.close();
}

// Whether class n of a linear valley lies above the energy window whose wave
// number (E q / hbar) is kw: its energy hbar |V k| over the free axes, as the
// particle's own energy counts it, compared squared.
bool sobre_finestra(const mate_rec& m, int32_t n, int32_t ic, int32_t v, double kw) {
  const auto& it = injeccio_taula;
  const auto& mt = materials;
  const double kx = it.injkx(n, ic, v) * m.vel_lin(v), ky = it.injky(n, ic, v) * m.lin_par2(v),
               kz = it.injkz(n, ic, v) * m.lin_par3(v);
  return mt.confz * (kz * kz) + mt.confy * (ky * ky) + mt.confx * (kx * kx) > kw * kw;
}

// A linear table that ends inside its energy window (a window wider than the
// table's diagonals reach) injects less than the contact's thermal tail: the
// run goes on and says so, once per repetition. The table's last shell is
// its last 1 + 2 floor(i / salt_kz) classes, i its last row.
void avis_taula_curta(int32_t ic, int32_t v) {
  const auto& it = injeccio_taula;
  const auto& f = flags;
  const int32_t built = it.n_inj_limit(0, ic, v);
  if (!it.e_inj_limit.allocated() || built < 1 || it.n_inj_limit(1, ic, v) < built) return;
  const mate_rec& m = definicionsdeldispositiu1.mate(definicionsdeldispositiu2.reservoir(ic).material);
  const int32_t sx = std::max(f.salt_kx, 1), sz = std::max(f.salt_kz, 1);
  const int32_t last_row = f.nk_injeccio / sx * sx;
  const int32_t first = std::max(built - 2 * (last_row / sz), 1);
  const double kw = it.e_inj_limit(ic, v) * q_e / hbar;
  for (int32_t n = first; n <= built; ++n) {
    if (sobre_finestra(m, n, ic, v, kw)) continue;
    put_record(stdout, Record()
                           .text("KESTRAN RUN WARNING [] THE INJECTION TABLE OF CONTACT")
                           .i(ic)
                           .text("VALLEY")
                           .i(v)
                           .text("ENDS BELOW ITS ENERGY WINDOW OF")
                           .d(it.e_inj_limit(ic, v))
                           .text("EV: PART OF THE THERMAL TAIL IS NOT INJECTED; A LARGER MAXIMUM WAVE VECTOR "
                                 "OR MORE K STEPS COVER IT"));
    return;
  }
}

// The warning of a full particle bank, once per call of an injection with the
// number of electrons it could not create: a device that injects far more
// than the bank holds must not print a line for each of them.
void avis_banc_ple(int64_t refusats) {
  put_record(stdout, Record()
                         .text("KESTRAN RUN WARNING [] MAXIM NUMBER OF PARTICLES : ")
                         .text(std::to_string(refusats))
                         .text(" ELECTRONS NOT INJECTED"));
}

// A forced event that cannot act is skipped, and the run says so: when,
// which mechanism, and why. It needs scattering switched on in some volume
// (without it the run has no scattering state), and its own electron still
// in the device.
// The head of a forced event's warnings: the entry, now, and its mechanism.
static Record avis_event_capcalera(int32_t e) {
  Record r;
  r.text("KESTRAN RUN WARNING [] THE FORCED SCATTERING EVENT OF SCHEDULED INJECTION")
      .i(e)
      .text("AT")
      .d(varsimul_clasica2.ipas * contact.dtscho)
      .text("S (MECHANISM")
      .i(definicionsdeldispositiu3.injeccio_programada(e).mecanisme);
  return r;
}

void avis_event_saltat(int32_t e, const std::string& perque) {
  put_record(stdout, avis_event_capcalera(e).text(") IS SKIPPED: " + perque));
}

void avis_event_sense_dispersio(int32_t e, int32_t p) {
  const particula& q = definicionsdeldispositiu2.pb(p);
  const auto& tpv = parameters.tpv;
  const int32_t v = tpv.allocated() && tpv.contains(q.ix, q.iy, q.iz) ? tpv(q.ix, q.iy, q.iz) : 0;
  std::string nom(v >= 1 && v <= 100 ? volum.nom(v) : std::string_view());
  while (!nom.empty() && nom.back() == ' ') nom.pop_back();
  if (nom.empty()) nom = "(NONE)";
  avis_event_saltat(e, "ITS ELECTRON IS IN VOLUME " + nom +
                           ", WHICH HAS SCATTERING OFF, AS EVERY VOLUME HAS; SWITCH SCATTERING ON IN THE "
                           "VOLUMES WHERE THE EVENT MAY ACT");
}

// The electron of schedule entry e, written into the head slot and created.
void injecta_programada(int32_t e) {
  const auto& ent = definicionsdeldispositiu3.injeccio_programada(e);
  auto& res = definicionsdeldispositiu2.reservoir;
  auto& pb = definicionsdeldispositiu2.pb;
  const auto& f = flags;
  const int32_t ic = ent.vol_injeccio;
  if (ic < res.lbound() || ic > res.ubound()) run_error("THE SCHEDULED INJECTION " + std::to_string(e) + " HAS NO RESERVOIR");
  const reservoir_rec& R = res(ic);
  const int32_t s = varsimul_clasica2.slot_lliure;
  if (s < 1 || s > malles.nmax_particules || s > pb.ubound()) {
    avis_banc_ple(1);
    return;
  }
  particula& p = pb(s);
  p.vall = ent.vall;
  p.banda = static_cast<int32_t>(definicionsdeldispositiu1.mate(R.material).band_sign(ent.vall));
  p.kx = ent.kx, p.ky = ent.ky, p.kz = ent.kz;
  p.iy = R.iy1 + static_cast<int32_t>(std::floor((R.iy2 - R.iy1 + 1) * ent.aleat1));
  p.iz = R.iz1 + static_cast<int32_t>(std::floor((R.iz2 - R.iz1 + 1) * ent.aleat2));
  const auto& malla = definicionsdeldispositiu1.malla;
  if (f.flag_quantic == 2) {
    const int32_t ini = malla(R.ix1, R.iy1, p.iz).jq_ini, fi = malla(R.ix1, R.iy2, p.iz).jq_fi;
    p.node_z = ini + static_cast<int32_t>(std::floor(ent.aleat2 * (fi - ini)));
  }
  if (f.flag_quantic == 0) {
    if (f.flag_particles == 1) {
      aleatori();
      p.ix = R.ix1 + static_cast<int32_t>(std::floor(varsimul_clasica3.aleat * (R.ix2 - R.ix1 + 1)));
    }
  } else if (R.cara == 1) {
    p.ix = malla(R.ix1, p.iy, p.iz).iq_fi;
  } else if (R.cara == 4) {
    p.ix = malla(R.ix1, p.iy, p.iz).iq_ini;
  }
  const auto& tpv = parameters.tpv;
  const auto& vol = definicionsdeldispositiu1.volum;
  if (tpv.allocated() && p.ix >= tpv.lbound(1) && p.ix <= tpv.ubound(1) && p.iy >= tpv.lbound(2) &&
      p.iy <= tpv.ubound(2) && p.iz >= tpv.lbound(3) && p.iz <= tpv.ubound(3)) {
    const int32_t v = tpv(p.ix, p.iy, p.iz);
    if (v >= vol.lbound() && v <= vol.ubound()) p.material = vol(v).material;
  }
  p.spin = ent.spin == 1 ? 1 : -1;
  if (!contacte(ic, e)) avis_banc_ple(1);
}

}  // namespace

void avis_event_forcat_sense_estat(int32_t e, double cinetica, double limit, double hw) {
  const bool emissio = hw < 0;
  put_record(stdout, avis_event_capcalera(e)
                         .text(") IS SKIPPED: A KICK OF ITS PACKET TAKES ITS KINETIC ENERGY OF")
                         .d(cinetica)
                         .text(emissio ? "EV NO LOWER THAN" : "EV NO HIGHER THAN")
                         .d(limit)
                         .text(emissio ? "EV, SO IT CANNOT EMIT HBAR*OMEGA =" : "EV, SO IT CANNOT ABSORB HBAR*OMEGA =")
                         .d(std::fabs(hw))
                         .text("EV: THE PACKET IS LEFT AS IT WAS"));
}

void avis_event_forcat_obert(int32_t ip, const char* perque) {
  const particula& q = definicionsdeldispositiu2.pb(ip);
  const int32_t e = q.event_programat;
  if (e < 1 || e > 8 || q.pas_event < 1) return;
  const auto& mate = definicionsdeldispositiu1.mate;
  int32_t n = 1;
  if (mate.allocated() && q.material >= mate.lbound() && q.material <= mate.ubound() && q.param_disp >= 1 &&
      q.param_disp <= kSlots)
    n = std::max<int32_t>(mate(q.material).slot_steps(q.param_disp), 1);
  put_record(stdout, Record()
                         .text("KESTRAN RUN WARNING [] THE FORCED SCATTERING EVENT OF SCHEDULED INJECTION")
                         .i(e)
                         .text("(MECHANISM")
                         .i(definicionsdeldispositiu3.injeccio_programada(e).mecanisme)
                         .text(") IS NOT COMPLETE: ")
                         .text(perque)
                         .text(" AFTER")
                         .i(std::min(q.pas_event - 1, n))
                         .text("OF ITS")
                         .i(n)
                         .text("SHARES"));
}

void avis_events_forcats_oberts() {
  const auto& d2 = definicionsdeldispositiu2;
  const auto& d3 = definicionsdeldispositiu3;
  if (!d2.pb.allocated()) return;
  for (int32_t e = 1; e <= 8; ++e) {
    const auto& ent = d3.injeccio_programada(e);
    const int32_t p = ent.slot_pb;
    if (ent.activa != 1 || p < d2.pb.lbound() || p > d2.pb.ubound()) continue;
    if (d2.pb(p).estat != 1 || d2.pb(p).event_programat != e) continue;
    avis_event_forcat_obert(p, "THE SWEEP STEP ENDED");
  }
}

void injeccio() { injeccio_fins(varsimul_clasica2.ipas * contact.dtscho); }

void injeccio_fins(double t) {
  auto& it = injeccio_taula;
  const auto& f = flags;
  const auto& mt = materials;
  const auto& cn = contactes_netre;
  const auto& vb = varsimul_bucle;
  auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  auto& pb = definicionsdeldispositiu2.pb;
  const int32_t nc = malles.ncontactes;
  if (nc < 1 || !it.n_inj_limit.allocated()) return;
  const double kt = contact.temperatura * k_b / q_e;
  const double econf = confinamenta.energia_confinament;

  // Occupation of a state u thermal energies above a Fermi level.
  auto fermi_dirac = [](double u) { return u < -30 ? 1.0 : (u < 30 ? 1.0 / (1.0 + std::exp(u)) : 0.0); };
  auto bloqueig = [](double u) { return u < -30 ? 0.0 : (u < 30 ? 1.0 - 1.0 / (1.0 + std::exp(u)) : 1.0); };

  // A classical creation (and the removal its first flight may bring) reads
  // no list: the batch rebuilds it once, at its end.
  std::optional<LlistaDiferida> batch;
  if (f.flag_quantic == 0) batch.emplace();
  // Electrons a full bank refused in this call; warned about once, at its end.
  // Once the bank is full nothing leaves it before the call ends: the
  // attempts still owed are counted as refused without drawing them (a wide
  // device owes hundreds of thousands a step), and their debt is settled so
  // that the next step does not inject them as a burst.
  int64_t refusats = 0;
  bool ple = false;
  aleatori();
  int32_t ic = static_cast<int32_t>(std::floor(varsimul_clasica3.aleat * nc + 1));
  ic = std::clamp(ic, 1, nc);
  for (int32_t pas = 1; pas <= nc; ++pas, ic = ic % nc + 1) {
    const reservoir_rec& R = res(ic);
    const mate_rec& m = mate(R.material);
    for (int32_t v = 1; v <= 8; ++v) {
      if (!(m.valley_weight(v) > 0)) continue;
      const int32_t limit = std::min<long>(it.n_inj_limit(1, ic, v), it.injtemps_mitja.ubound(1));
      // A linear valley injects by energy: the classes above its window are
      // not emitted (the table's shells are not of one energy).
      const bool per_energia = m.dispersion == 2 && it.e_inj_limit.allocated();
      const double kw = per_energia ? it.e_inj_limit(ic, v) * q_e / hbar : 0.0;
      for (int32_t n = 1; n <= limit; ++n) {
        if (per_energia && sobre_finestra(m, n, ic, v, kw)) continue;
        const double total = std::floor((t + it.injtempsini(n, ic, v)) / it.injtemps_mitja(n, ic, v));
        // The count is kept in 32 bits: a total past that range is not a physical run.
        const int32_t ara = total < 2e9 ? static_cast<int32_t>(total) : 2000000000;
        const int32_t deute = ara - it.injintents(n, ic, v);
        it.injintents(n, ic, v) = ara;
        if (ple) {
          refusats += std::max(deute, 0);
          continue;
        }
        for (int32_t c = 0; c < deute; ++c) {
          const int32_t s = varsimul_clasica2.slot_lliure;
          if (s < 1 || s > malles.nmax_particules || s > pb.ubound()) {
            refusats += deute - c;
            ple = true;
            break;
          }
          particula& p = pb(s);
          p.vall = v;
          p.banda = static_cast<int32_t>(m.band_sign(v));
          double d_o, d_p, e_p, dv;
          if (R.cara == 4) {
            p.kx = it.injkx(n, ic, v);
            d_o = cn.v_font - blank.tensio_font;
            d_p = cn.v_drenador - blank.tensio_drenador;
            e_p = res(vb.ires_drenador).fermi;
            dv = cn.v_drenador - cn.v_font;
          } else if (R.cara == 1) {
            p.kx = -it.injkx(n, ic, v);
            d_o = cn.v_drenador - blank.tensio_drenador;
            d_p = cn.v_font - blank.tensio_font;
            e_p = res(vb.ires_font).fermi;
            dv = cn.v_font - cn.v_drenador;
          } else {
            stop_with_line("KESTRAN RUN ERROR [] TRYING TO INJECT FROM 2,3,5,6 SURFACES");
          }
          if (m.dispersion == 1) {
            const double kr = it.vecto_res(ic, v);
            aleatori();
            p.ky = mt.confy * (0.5 - varsimul_clasica3.aleat) * kr;
            aleatori();
            p.kz = mt.confz * (0.5 - varsimul_clasica3.aleat) * kr;
          } else {
            p.ky = it.injky(n, ic, v);
            p.kz = it.injkz(n, ic, v);
          }
          p.material = R.material;
          aleatori();
          p.spin = varsimul_clasica3.aleat < R.mat_par5 ? 1 : -1;
          calcenergcin(s, 0);
          const double e = p.energia;
          const double fo = f.flag_ocupacio == 1 ? fermi_dirac((e + econf - R.fermi - d_o) / kt) : 1.0;
          const double fb = f.flag_bloqueig == 1 ? bloqueig((e + econf - e_p - d_p + dv) / kt) : 1.0;
          double g = 1.0;
          if (f.flag_filtre_kz == 1) {
            const double vz = mate(p.material).lin_par3(p.vall);
            // Without a velocity along z the filter has no limit to apply.
            if (vz != 0) {
              const double klim = std::fabs(e + dv) * q_e / (vz * hbar);
              g = klim > std::fabs(p.kz) ? 1.0 : 0.0;
            }
          }
          aleatori();
          if (!(varsimul_clasica3.aleat <= fo * fb * g)) continue;
          if (cn.modus_capacitat < 0) {
            const double ly = R.ymax - R.ymin, lz = R.zmax - R.zmin;
            contactes_netre.rho_ele_d +=
                (m.mass_x(v) * q_e / (malles.npassos_dt * contact.dtscho * p.kx * hbar)) / (ly * lz);
          } else if (!contacte(ic, 0)) {
            refusats += deute - c;
            ple = true;
            break;
          }
        }
      }
    }
  }
  if (refusats > 0) avis_banc_ple(refusats);
}
void injeccio_discreta() {
  auto& d3 = definicionsdeldispositiu3;
  const auto& d2 = definicionsdeldispositiu2;
  const auto& f = flags;
  const int32_t ipas = varsimul_clasica2.ipas;
  bool pendent = false;
  for (int32_t e = 1; e <= 8; ++e) {
    auto& ent = d3.injeccio_programada(e);
    const bool activa = ent.activa == 1;
    if (activa && (ent.pas_injeccio > ipas || ent.pas_dispersio > ipas)) pendent = true;
    if (ent.pas_dispersio == ipas && activa) {
      // Only the particle this entry created, while it is still in the device:
      // a refused injection, a departed electron or a reused slot get no event.
      const int32_t p = ent.slot_pb;
      const bool viva = p >= 1 && p <= d2.pb.ubound() && d2.pb(p).estat == 1 && d2.serial_pb.allocated() &&
                        p <= d2.serial_pb.ubound() && d2.serial_pb(p) == d3.serial_programada(e);
      if (!viva) avis_event_saltat(e, "ITS ELECTRON IS NOT IN THE DEVICE (REFUSED AT INJECTION OR ALREADY GONE)");
      if (viva && f.flag_scattering != 1) avis_event_sense_dispersio(e, p);
      if (viva && f.flag_scattering == 1) {
        particula& q = definicionsdeldispositiu2.pb(p);
        q.pas_event = 1;
        q.mecanisme = ent.mecanisme;
        q.param_disp = ent.slot_disp;
        // Marked as forced, its further shares act wherever the electron goes.
        q.event_programat = e;
        inicio_dispersio(p);
        if (q.pas_event == 0) q.event_programat = 0;
      }
    }
    if (ent.pas_injeccio == ipas && activa) injecta_programada(e);
  }
  if (!pendent) flags.flag_injeccio_discreta = 0;
}
void injeccio_previ() {
  auto& it = injeccio_taula;
  const auto& f = flags;
  const auto& ct = contact;
  const auto& mt = materials;
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  const double two_pi_s = double(6.283185f), two_pi_sq = 39.47841380941918;
  const long kmax = it.injtemps_mitja.allocated() ? it.injtemps_mitja.ubound(1) : -1;

  for (int32_t ic = 1; ic <= malles.ncontactes; ++ic) {
    const reservoir_rec& r = res(ic);
    if (r.material < mate.lbound() || r.material > mate.ubound())
      run_error("THE CONTACT " + std::to_string(ic) + " HAS NO MATERIAL");
    const mate_rec& m = mate(r.material);
    for (int32_t v = 1; v <= 8; ++v) {
      if (!(m.valley_weight(v) > 0)) continue;
      double ly = r.ymax - r.ymin, lz = r.zmax - r.zmin;
      it.vecto_res(ic, v) = ct.maxwevevector;
      // A contact needing more classes than the set-up allocated is refused
      // before it writes past the tables.
      auto classe = [&](int32_t n, double kx, double ky, double kz, double vx, double tau, bool lineal) {
        if (n > kmax)
          run_error("THE INJECTION TABLE OF CONTACT " + std::to_string(ic) + " VALLEY " + std::to_string(v) +
                    " NEEDS MORE K STEPS THAN ALLOCATED");
        if (!(tau > 0) || std::isinf(tau))
          run_error("THE INJECTION RATE OF CONTACT " + std::to_string(ic) + " VALLEY " + std::to_string(v) +
                    " IS NOT POSITIVE AND FINITE");
        it.injintents(n, ic, v) = 0;
        it.injtemps_mitja(n, ic, v) = tau;
        aleatori();
        it.injtempsini(n, ic, v) = varsimul_clasica3.aleat * tau;
        it.injvelocx(n, ic, v) = vx;
        it.injkx(n, ic, v) = kx;
        if (lineal) {
          it.injky(n, ic, v) = ky;
          it.injkz(n, ic, v) = kz;
        }
      };
      if (m.dispersion == 1) {
        const double kr = ct.maxwevevector;
        // Spin-degenerate state count over the transverse width the injection
        // draws (k_r per free axis), so that the accepted flux is the
        // thermionic flux of the contact whatever the number of free axes.
        for (int32_t i = 1; i <= f.nk_injeccio; ++i) {
          const double kx = i * ct.dkx;
          const double vx = kx * hbar / m.mass_x(v);
          double num = 1, states = ct.dkx * m.mat_par4;
          if (mt.confx == 1) num *= two_pi_s;
          if (mt.confy == 1) num *= two_pi_s, states *= kr * ly;
          if (mt.confz == 1) num *= two_pi_s, states *= kr * lz;
          const double tau = num / (2.0 * vx * flags_grafiques2.factor_injeccio * states);
          classe(i, kx, 0, 0, vx, tau, false);
        }
        it.n_inj_limit(0, ic, v) = f.nk_injeccio;
      } else if (m.dispersion == 2) {
        const double s = m.band_sign(v);
        if (f.flag_kgrid_maxk != 1) ly = parameters.dispersio_y, lz = parameters.dispersio_z;
        if (!((mt.confy == 0 && mt.confz == 1) || (mt.confy == 1 && mt.confz == 0)))
          stop_with_line("ERROR: Z OR Y MUST BE CONFINED FOR 2D GRAPHENE");
        const bool eix_z = mt.confy == 0;
        const double dkt = eix_z ? ct.dkz : ct.dky, lt = eix_z ? lz : ly;
        const int32_t sx = f.salt_kx, sz = f.salt_kz;
        if (sx < 1 || sz < 1) run_error("THE STRIDES OF THE INJECTION K GRID MUST BE AT LEAST 1");
        const double off = double(0.01f);
        int32_t n = 1;
        auto afegeix = [&](double kxi, double kti) {
          const double kx = s * ct.dkx * kxi, kt = s * dkt * kti;
          const double ky = eix_z ? 0.0 : kt, kz = eix_z ? kt : 0.0;
          const double vl = m.vel_lin(v), vy = m.lin_par2(v), vz = m.lin_par3(v);
          const double vx = kx * s * (mt.confx * vl * vl) /
                            std::sqrt(kz * kz * mt.confz * vz * vz + ky * ky * mt.confy * vy * vy +
                                      kx * kx * mt.confx * vl * vl);
          // Both spins, as in the parabolic tables: every injected electron
          // draws one, so a class holds two states per k cell.
          const double tau = two_pi_sq / (2.0 * vx * dkt * ct.dkx * m.mat_par4 * lt);
          classe(n++, kx, ky, kz, vx, tau, true);
        };
        for (int32_t i = 0; i <= f.nk_injeccio; i += sx) {
          auto kxa = [&](int32_t j) { return (i - j) - (((sx - j) % sx) + sx) % sx + off; };
          for (int32_t j = sz; j <= i; j += sz) afegeix(kxa(j), j);
          afegeix(i + off, 0);
          for (int32_t j = sz; j <= i; j += sz) afegeix(kxa(j), -j);
        }
        it.n_inj_limit(0, ic, v) = n - 1;
      }
      escriu_hist("HIST0_", ic, v, it.n_inj_limit(0, ic, v));
    }
  }
  const auto& cn = contactes_netre;
  change_bc(varsimul_bucle.ires_drenador, cn.v_drenador);
  change_bc(varsimul_bucle.ires_font, cn.v_font);
  for (int32_t ic = 1; ic <= malles.ncontactes; ++ic) {
    const mate_rec& m = mate(res(ic).material);
    for (int32_t v = 1; v <= 8; ++v) {
      if (!(m.valley_weight(v) > 0)) continue;
      escriu_hist("HIST1_", ic, v, it.n_inj_limit(1, ic, v));
      if (m.dispersion == 2) avis_taula_curta(ic, v);
    }
  }
}

void seleccion_posicio_sinusy(double w) { confinament(w, true); }
void seleccion_posicio_sinusz(double w) { confinament(w, false); }

void calcul_x_tall() {
  const int32_t n = malles.npunts_taula;
  // The grid step 3/floor(n/2) needs at least two points.
  if (n < 2) run_error("THE NUMBER OF POINTS OF THE INJECTION TABLES MUST BE AT LEAST 2");
  auto& xt = particulesclasiques3.x_tall;
  if (!xt.allocated() || xt.lbound() > 0 || xt.ubound() < n) {
    xt.deallocate();
    if (xt.allocate(0, n) != 0) run_error("CANNOT ALLOCATE THE GAUSSIAN TABLE");
  }
  const int32_t h = n / 2;
  // Each point takes the first grid node whose probability exceeds p, or the
  // last node. The nodes passed for one p stay passed for every larger p, so
  // one walk over the grid serves all points.
  auto node = [h](int32_t j) { return j * double(3.0f) / h - double(3.0f); };
  int32_t j = 0;
  double x = node(0), c = phi_gauss(x);
  for (int32_t i = 1; i <= n; ++i) {
    const double p = double(i) / (n + 1);
    while (c <= p && j < n) {
      x = node(++j);
      c = phi_gauss(x);
    }
    xt(i) = static_cast<float>(x);
  }
}

}  // namespace kestran
