// The transmission study: one packet per sweep point sent through the device,
// with the split of its probability left, inside and right of the central
// region written at regular intervals.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>
#include <utility>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/operacions.hpp"
#include "transport/injeccio_quantica.hpp"
#include "transport/particle_bank.hpp"
#include "electrostatics/perfil_potencial.hpp"
#include "quantum/bohm.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/gausiana.hpp"
#include "quantum/norma.hpp"
#include "quantum/transmissio.hpp"
#include "common/result_file.hpp"

namespace kestran {

namespace {

// Wave and potential files of output n: their names carry n + 1000000.
std::string etiqueta_sortida(int32_t n) { return std::to_string(static_cast<long long>(n) + 1000000); }

struct Regions {
  int32_t c1 = 0, c2 = 0;  // first and last quantum node of the active region along x
};

Regions regions() {
  const auto& vc = varsimul_clasica;
  const auto& malla = definicionsdeldispositiu1.malla;
  return {malla(vc.imin_act, vc.jmin_act, vc.kmin_act).iq_ini, malla(vc.imax_act, vc.jmin_act, vc.kmin_act).iq_fi};
}

// A centre node of flat band: constant profile, or tilted teeth at their offset.
bool pla(int32_t i, int32_t r, int32_t cela_z) {
  const auto& d1 = definicionsdeldispositiu1;
  const node_quantic& nq = d1.mquan(i, r);
  const int32_t m = d1.malla(nq.cela_x, varsimul_clasica.jmin_act, cela_z).material;
  const auto& mate = d1.mate;
  if (!mate.allocated() || m < mate.lbound() || m > mate.ubound()) return false;
  const mate_rec& mt = mate(m);
  return mt.profile_kind == 1 || (mt.profile_kind == 2 && nq.energia_banda == mt.band_offset);
}

struct Sums {
  double pl = 0, pc = 0, pr = 0, pf = 0;
  void add(int32_t i, double p, const Regions& g, bool flat) {
    if (i < g.c1) pl += p;
    else if (i <= g.c2) {
      pc += p;
      if (flat) pf += p;
    } else pr += p;
  }
};

// The packet's record as both studies start it: the sweep energy, the input
// widths, no extra momentum or events, and its x at the source's face.
const reservoir_rec& paquet_a_la_font(particula& p) {
  p.energia = flags_grafiques2.energia_trans;
  p.sigmax = parameters.dispersio_x;
  p.sigmaz = parameters.dispersio_z;
  p.px_extra = p.py_extra = p.pz_extra = 0;
  p.pas_event = p.perdues = p.vores = 0;
  const reservoir_rec& font = definicionsdeldispositiu2.reservoir(flags_grafiques.vol_trans2d);
  p.node_x = font.iq_cara;
  p.x0 = font.x_cara_q;
  return font;
}

// The standard-output line and the transmission record of one output step.
void registre_transmissio(ResultFile& f, double sweep, const Sums& s, double mesura) {
  const double t = varsimul_clasica2.ipas * contact.dtscho;
  const double v[6] = {t, sweep, s.pl * mesura, s.pc * mesura, s.pr * mesura, s.pf * mesura};
  Record r;
  std::string line;
  for (int k = 0; k < 6; ++k) {
    r.d(v[k]);
    if (k > 0) line += ' ';
    line += e13_5(v[k]);
  }
  put_record(stdout, r);
  f.line(line);
}

void estudi_schrodinger(int32_t nsteps, int32_t nout, int32_t& n) {
  auto& pb = definicionsdeldispositiu2.pb;
  const auto& fg = flags_grafiques;
  const auto& fg2 = flags_grafiques2;
  const int32_t nxq = malles.nxq, ns = malles.nslices_ona;
  const double dt = contact.dtscho, dx = contact.dxscho;
  Operacions& op = operacions();
  auto& c2 = varsimul_clasica2;

  ResultFile trans, traj;
  trans.open(result_name("TRANSMISSION_EVOLUTION", false), Writing::whole);
  // The clock records go where the Dirac study puts its trajectories.
  traj.open(result_name("TRAJECTORY_EVOLUTION", false), Writing::whole);

  particula& p = pb(1);
  paquet_a_la_font(p);
  p.z0 = 0;
  p.node_z = 0;
  p.temps = 0;
  const reservoir_rec& dren = definicionsdeldispositiu2.reservoir(varsimul_bucle.ires_drenador);
  p.iy = dren.iy1 + (dren.iy2 - dren.iy1 + 1) / 2;
  p.iz = dren.iz1 + (dren.iz2 - dren.iz1 + 1) / 2;

  const Regions g = regions();
  const int32_t kz = varsimul_clasica.kmin_act;
  auto& a = antisimetria;
  const auto& w = a.wave1d;
  const auto& cxp = parameters.cxp;
  const auto& enepot = particulasquantiques.enepot;
  const double m1 = definicionsdeldispositiu1.mquan(1, 0).massa;

  for (int32_t j = 1; j <= fg.nsweep; ++j) {
    const double Ej = fg2.energia_trans / j;
    p.k0x = std::sqrt(2.0 * m1 * q_e * Ej / hbar2);
    p.k0z = 0;
    gausiana_inicial(1, ns);
    for (c2.ipas = 1; c2.ipas <= nsteps; ++c2.ipas) {
      a.nactives = 1;
      a.llista_par(1) = 1;
      contact2.activatres(0) = contact2.activatres(1) = 1;
      op.actualitzacio_contactes();
      op.gauss3dinicial(0);
      // Charge set 1 exists only when each electron has its own potential;
      // otherwise the profile of slot 1 reads set 0 itself.
      if (malles.nelec_dim >= 1) {
        auto& volt = xarxa1.volt;
        for (int32_t k = 0; k <= varpoisson.nzmax + 1; ++k)
          for (int32_t jj = 0; jj <= varpoisson.nymax + 1; ++jj)
            for (int32_t i = 0; i <= varpoisson.nxmax + 1; ++i) volt(1, i, jj, k) = volt(0, i, jj, k);
      }
      calcul_energiapotencial_x_mig(1);
      op.evolucion_gausiana(1, ns);
      p.temps += dt;
      if (c2.ipas % nout != 0) continue;

      traj.line(" " + e13_5(p.temps));
      Sums s;
      for (int32_t i = 0; i <= nxq; ++i) s.add(i, std::norm(w(2, 1, i, ns)), g, i >= g.c1 && i <= g.c2 && pla(i, 0, kz));
      comprova_norma(1, (s.pl + s.pc + s.pr) * dx, c2.ipas * dt);
      ++n;
      registre_transmissio(trans, Ej, s, dx);
      const std::string tag = etiqueta_sortida(n);
      ResultFile ona;
      ona.open(result_name("WWAVE" + tag, false), Writing::whole);
      for (int32_t i = 0; i <= nxq; ++i) {
        p.ix = i;
        // Where the wave vanishes it carries no current: no velocity is
        // drawn, so what a run writes never moves its random stream.
        double v = 0;
        if (!velocitat_guiada(v, 1)) v = 0;
        const double rho = std::norm(w(2, 1, i, ns));
        ona.line(e13_5(cxp(i)) + " " + e13_5(dx * rho) + " " + e13_5(rho * v));
      }
      ona.close();
      ResultFile pot;
      pot.open(result_name("WQUANPOT" + tag, false), Writing::whole);
      for (int32_t i = 0; i <= nxq; ++i) pot.line(e13_5(enepot(1, i, 0)));
      pot.close();
    }
  }
  trans.close();
  traj.close();
}


// Incidence angle of Dirac sweep point j.
double angle_del_punt(int32_t j) {
  const auto& fg2 = flags_grafiques2;
  return fg2.angle_ini + (fg2.angle_fi - fg2.angle_ini) / flags_grafiques.nsweep * (j - 1);
}

// The wave files of the two-dimensional grid: nodes i = 0, s, 2s, ... outside,
// k = 0, s', 2s', ... inside. A stride below 1 would never advance: it counts as 1.
template <class F>
void per_mostra(F f) {
  const int32_t sx = dirac.pas_mostra_x > 0 ? dirac.pas_mostra_x : 1;
  const int32_t sz = dirac.pas_mostra_z > 0 ? dirac.pas_mostra_z : 1;
  for (int32_t i = 0; i <= malles.nxq; i += sx)
    for (int32_t k = 0; k <= malles.nyq; k += sz) f(i, k);
}

int32_t dins(int32_t v, long lo, long hi) { return v < lo ? static_cast<int32_t>(lo) : (v > hi ? static_cast<int32_t>(hi) : v); }

double aleat() {
  aleatori();
  return varsimul_clasica3.aleat;
}

// The band of the study's valley in the injecting reservoir's material; a
// valley outside 1..8 has none there, and the packet then takes the upper
// band, as a contact's electron does.
int32_t banda_de_l_estudi(const reservoir_rec& font) {
  const auto& mate = definicionsdeldispositiu1.mate;
  const int32_t v = flags_grafiques.vall_transmissio;
  if (mate.allocated() && font.material >= mate.lbound() && font.material <= mate.ubound() && v >= 1 && v <= 8)
    return static_cast<int32_t>(mate(font.material).band_sign(v));
  return 1;
}

// The packet's valley, spin, band and clock: the packet's second component
// carries the band, so slot 1 takes them from the study whether or not it
// also carries a trajectory.
void prepara_paquet_dirac(particula& p, const reservoir_rec& font) {
  p.vall = flags_grafiques.vall_transmissio;
  p.spin = flags_grafiques.flag_trans_variant;
  p.banda = banda_de_l_estudi(font);
  p.temps = 0;
}

// Trajectories 1..n start around the packet centre with the Gaussian position
// table, across the injecting reservoir's y extent.
void posa_trajectories(int32_t ntraj, const reservoir_rec& font) {
  auto& pb = definicionsdeldispositiu2.pb;
  const particula& p1 = pb(1);
  const auto& xt = particulesclasiques3.x_tall;
  const int32_t N = malles.npunts_taula;
  const auto& cxp = parameters.cxp;
  const auto& czp = parameters.czp;
  const double dx = contact.dxscho, dz = contact.dzscho;
  const auto& d1 = definicionsdeldispositiu1;
  const double sx = p1.sigmax, sz = p1.sigmaz, xc = cxp(p1.node_x), zc = czp(p1.node_z);
  // A draw of exactly 1 would read one entry past the table.
  auto taula = [&](double r) { return double(xt(dins(static_cast<int32_t>(std::floor(r * N)) + 1, 0, N))); };
  for (int32_t j = 1; j <= ntraj; ++j) {
    particula& t = pb(j);
    const double r1 = aleat(), r2 = aleat(), r3 = aleat();
    t.x = sx * taula(r1) + xc;
    t.z = sz * taula(r2) + zc;
    t.y = font.ymin + r3 * (font.ymax - font.ymin);
    t.iy = font.iy1 + static_cast<int32_t>(std::floor(r3 * (font.iy2 - font.iy1) + 0.5));
    t.ix = static_cast<int32_t>(std::floor((t.x - cxp(0)) / dx));
    t.iz = static_cast<int32_t>(std::floor((t.z - czp(0)) / dz));
    marca_estat(j, 1);
    prepara_paquet_dirac(t, font);
    // A start outside the grid looks its material up in the nearest cell.
    const auto& tpv = parameters.tpv;
    const auto& vol = d1.volum;
    if (tpv.allocated()) {
      const int32_t v = tpv(dins(t.ix, tpv.lbound(1), tpv.ubound(1)), dins(t.iy, tpv.lbound(2), tpv.ubound(2)),
                            dins(t.iz, tpv.lbound(3), tpv.ubound(3)));
      if (vol.allocated() && v >= vol.lbound() && v <= vol.ubound()) t.material = vol(v).material;
    }
  }
}

// Node (i, k)'s share of what the staggered step conserves: |psi|^2 less half
// of tau Re(kappa conj(A) B) over each of its links to the other component
// (tau = vF dt; kappa the link's difference, 1 / (2 dx) along x, -i / (2 dz)
// along z, taken from the A node to the B node). Summed over the grid it is
// the packet's norm at every step, where the plain |psi|^2 of one level
// wanders by a few thousandths as the packet moves and crosses the potential.
double densitat_conservada(int32_t i, int32_t k, double mig_tau) {
  const auto& w = dirac.wave2d;
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const double dx = contact.dxscho, dz = contact.dzscho;
  const bool en_a = ((i + k) & 1) == 0;
  const std::complex<double> c = w(1, i, k);
  double enllacos = 0.0;
  for (const auto& [di, dk] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
    const int32_t a = i + di, b = k + dk;
    if (a < 0 || a > nxq || b < 0 || b > nyq) continue;
    const std::complex<double> v = w(1, a, b);
    // From the A node to the B node.
    const int32_t si = en_a ? di : -di, sk = en_a ? dk : -dk;
    const std::complex<double> kappa = si != 0 ? std::complex<double>(si / (2.0 * dx), 0.0)
                                               : std::complex<double>(0.0, -sk / (2.0 * dz));
    enllacos += (kappa * (en_a ? std::conj(c) * v : std::conj(v) * c)).real();
  }
  return std::norm(c) - mig_tau * enllacos;
}

void estudi_dirac(int32_t nsteps, int32_t nout, int32_t& n) {
  auto& pb = definicionsdeldispositiu2.pb;
  const auto& fg = flags_grafiques;
  const auto& fg2 = flags_grafiques2;
  const int32_t nxq = malles.nxq, nyq = malles.nyq, ns = malles.nslices_ona;
  const double dt = contact.dtscho;
  Operacions& op = operacions();
  auto& c2 = varsimul_clasica2;

  ResultFile trans, traj;
  trans.open(result_name("TRANSMISSION_EVOLUTION", false), Writing::whole);
  traj.open(result_name("TRAJECTORY_EVOLUTION", false), Writing::whole);

  int32_t ntraj = fg.ntraj_trans2d;
  if (ntraj > malles.nmax_particules) {
    put_record(stdout, Record()
                           .text("KESTRAN RUN WARNING [] THE TRANSMISSION STUDY HAS")
                           .i(ntraj)
                           .text("TRAJECTORIES BUT ONLY")
                           .i(malles.nmax_particules)
                           .text("PARTICLE SLOTS: IT FOLLOWS THAT MANY"));
    ntraj = malles.nmax_particules;
  }

  particula& p = pb(1);
  const reservoir_rec& font = paquet_a_la_font(p);
  const auto& czp = parameters.czp;
  p.z0 = czp(0) + fg2.posicio_rel_trans * (czp(nyq) - czp(0));
  p.node_z = static_cast<int32_t>(std::floor((p.z0 - czp(0)) / contact.dzscho));
  posa_trajectories(ntraj, font);

  const Regions g = regions();
  const auto& mq = definicionsdeldispositiu1.mquan;
  // The sheet's nodes lie dxscho apart along x and dzscho along its second
  // axis (z), and the packet is normalised over that area: dyscho, the step
  // across the sheet, has no part in it.
  const double mesura = contact.dxscho * contact.dzscho;
  const double vf = mq(0, 0).vfermi;
  const double mig_tau = 0.5 * vf * dt;
  for (int32_t j = 1; j <= fg.nsweep; ++j) {
    const double theta = angle_del_punt(j);
    const double k = q_e * fg2.energia_trans / (hbar * vf);
    p.k0x = k * std::cos(theta);
    p.k0z = k * std::sin(theta);
    // Each later point's trajectories sample its own new packet: carried on
    // from the point before, they would stand where that packet went, not
    // where this one starts.
    if (j > 1) posa_trajectories(ntraj, font);
    prepara_paquet_dirac(p, font);
    gausiana_inicial(1, ns);
    for (c2.ipas = 1; c2.ipas <= nsteps; ++c2.ipas) {
      op.evolucion_gausiana(1, ns);
      // Each trajectory follows the packet of slot 1 until it leaves the grid.
      for (int32_t t = 1; t <= ntraj; ++t) {
        if (pb(t).estat != 1) continue;
        double b = dt;
        int32_t ended = 0;
        moure_particula_injeccio(t, 1, b, ended);
        if (ended == 1) marca_estat(t, -1);
      }
      // Slot 1's clock is the packet's, followed or not by a trajectory.
      p.temps += dt;
      for (int32_t t = 2; t <= ntraj; ++t) pb(t).temps += dt;
      if (c2.ipas % nout != 0) continue;

      traj.line(registre_trajectories(ntraj));
      Sums s;
      for (int32_t i = 0; i <= nxq; ++i)
        for (int32_t r = 0; r <= nyq; ++r) {
          const bool centre = i >= g.c1 && i <= g.c2;
          s.add(i, densitat_conservada(i, r, mig_tau), g, centre && pla(i, r, mq(i, r).cela_z));
        }
      comprova_norma(1, (s.pl + s.pc + s.pr) * mesura, c2.ipas * dt);
      ++n;
      registre_transmissio(trans, theta, s, mesura);
      ResultFile ona;
      ona.open(result_name("WWAVE" + etiqueta_sortida(n), false), Writing::whole);
      per_mostra([&](int32_t i, int32_t r) { ona.line(e13_5(densitat_dirac(1, i, r))); });
      ona.close();
    }
  }
  trans.close();
  traj.close();
  ResultFile pot;
  pot.open(result_name("WQUANPOT", false), Writing::whole);
  const auto& enepot = particulasquantiques.enepot;
  per_mostra([&](int32_t i, int32_t r) { pot.line(e13_5(enepot(1, i, r))); });
  pot.close();
}

// The study's packet moves toward +x: the Schroedinger k0x is positive, and so
// is the Dirac one at every angle of positive cosine. Started beyond the device's
// right end (a reservoir on face 1, the drain's) it leaves the grid without
// crossing the device, and what the study writes says nothing of it.
void avis_sentit_del_paquet() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const int32_t r = flags_grafiques.vol_trans2d;
  if (!res.allocated() || r < res.lbound() || r > res.ubound() || res(r).cara != 1) return;
  bool endavant = false;
  for (int32_t j = 1; j <= flags_grafiques.nsweep && !endavant; ++j)
    endavant = flags.flag_quantic == 1 || std::cos(angle_del_punt(j)) > 0.0;
  if (endavant)
    put_record(stdout, Record().text("KESTRAN RUN WARNING [] THE TRANSMISSION STUDY STARTS AT A RESERVOIR BEYOND THE "
                                     "RIGHT END OF THE DEVICE (STUDY_VOLUME): ITS PACKET MOVES TOWARD +X, AWAY FROM "
                                     "THE DEVICE"));
}

// The Dirac grid's end rows hold the spinor at zero and send back whatever
// reaches them. No wave runs faster than vF: a wave reflected at the device's
// entry is back there from the left end no sooner than 2 (entry - left end) /
// vF, and the packet's front, transmitted, back at the device's exit from the
// right end no sooner than (exit - start) / vF + 2 (right end - exit) / vF.
// A study that runs longer counts in its records waves that an open lead
// would have let go: it says which lead is too short.
void avis_leads_curts() {
  if (flags.flag_quantic != 2) return;
  const auto& cxp = parameters.cxp;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const auto& res = definicionsdeldispositiu2.reservoir;
  const int32_t r = flags_grafiques.vol_trans2d, nxq = malles.nxq;
  if (!cxp.allocated() || !mq.allocated() || !res.allocated() || r < res.lbound() || r > res.ubound()) return;
  const double vf = mq(0, 0).vfermi;
  if (!(vf > 0.0)) return;
  const Regions g = regions();
  const int32_t c1 = std::clamp(g.c1, 0, nxq), c2 = std::clamp(g.c2, 0, nxq);
  const double entrada = cxp(c1), sortida = cxp(c2), inici = std::min(res(r).x_cara_q, sortida);
  const double esquerre = 2.0 * (entrada - cxp(0)) / vf;
  const double dret = (sortida - inici) / vf + 2.0 * (cxp(nxq) - sortida) / vf;
  const double t = flags_grafiques2.temps_trans;
  const bool per_esquerre = esquerre <= dret;
  const double limit = per_esquerre ? esquerre : dret;
  if (!(t > limit)) return;
  const char* que = per_esquerre ? "S WAVES REFLECTED BY THE DEVICE COME BACK FROM THE LEFT END OF THE GRID AND ITS "
                                   "RECORDS COUNT THEM; A LONGER LEAD_LEFT OR A SHORTER SWEEP_TIME KEEPS THEM OUT"
                                 : "S THE TRANSMITTED WAVE COMES BACK FROM THE RIGHT END OF THE GRID AND ITS RECORDS "
                                   "COUNT IT; A LONGER LEAD_RIGHT OR A SHORTER SWEEP_TIME KEEPS IT OUT";
  put_record(stdout, Record()
                         .text("KESTRAN RUN WARNING [] THE TRANSMISSION STUDY RUNS")
                         .d(t)
                         .text("S (SWEEP_TIME): AFTER")
                         .d(limit)
                         .text(que));
}

}  // namespace

// The clock of slot 1, then x, y, z, vx, vy, vz of every trajectory, every
// field after one blank: a negative value never touches the one before it,
// and the columns stay fixed (14 characters each after the first).
std::string registre_trajectories(int32_t ntraj) {
  const auto& pb = definicionsdeldispositiu2.pb;
  std::string s = " " + e13_5(pb(1).temps);
  s.reserve(14 + 84 * static_cast<std::size_t>(ntraj));
  for (int32_t j = 1; j <= ntraj; ++j) {
    const particula& t = pb(j);
    for (double v : {t.x, t.y, t.z, t.vx, t.vy, t.vz}) s += " " + e13_5(v);
  }
  return s;
}

double densitat_dirac(int32_t p, int32_t i, int32_t k) {
  const auto& w = dirac.wave2d;
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  double veins = 0;
  int n = 0;
  auto afegeix = [&](int32_t a, int32_t b) {
    if (a < 0 || a > nxq || b < 0 || b > nyq) return;
    veins += std::norm(w(p, a, b));
    ++n;
  };
  afegeix(i - 1, k);
  afegeix(i + 1, k);
  afegeix(i, k - 1);
  afegeix(i, k + 1);
  return 0.5 * (std::norm(w(p, i, k)) + (n > 0 ? veins / n : 0.0));
}

void transmission_evolution() {
  put_record(stdout, Record().text("TRANSMISSION_EVOLUTION STARTING"));
  avis_sentit_del_paquet();
  avis_leads_curts();
  const double dt = contact.dtscho;
  const double q = dt > 0 ? std::floor(flags_grafiques2.temps_trans / dt) : 0.0;
  const int32_t nsteps = q >= 1.0 ? (q < 2147483647.0 ? static_cast<int32_t>(q) : 2147483647) : 1;
  const int32_t per = flags_grafiques.nsortida_trans;
  const int32_t nout = per > 0 && nsteps / per >= 1 ? nsteps / per : 1;
  int32_t n = 0;
  // The study runs on the whole grid: a local box would follow the first
  // trajectory, not the packet, once a sweep point restarts the packet.
  const int32_t finestra = flags.flag_finestra_local;
  flags.flag_finestra_local = 0;
  if (flags.flag_quantic == 1) estudi_schrodinger(nsteps, nout, n);
  if (flags.flag_quantic == 2) estudi_dirac(nsteps, nout, n);
  // The study sends a wave packet through the device: a run of classical
  // electrons has none, and must not look as if its study had found nothing.
  if (flags.flag_quantic != 1 && flags.flag_quantic != 2)
    put_record(stdout, Record().text("KESTRAN RUN WARNING [] THE TRANSMISSION STUDY NEEDS SCHROEDINGER OR DIRAC WAVE "
                                     "PACKETS: ITS FILES WERE NOT WRITTEN"));
  flags.flag_finestra_local = finestra;
  put_record(stdout, Record().text("TRANSMISSION_EVOLUTION FINISHED"));
}

}  // namespace kestran
