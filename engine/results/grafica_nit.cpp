// Snapshot of the monitored wave packet, the mesh potentials and the listed
// particles at one moment of the run.
#include <algorithm>
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/etiqueta.hpp"
#include "common/fortran_format.hpp"
#include "common/operacions.hpp"
#include "quantum/dirac.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/norma.hpp"
#include "quantum/superposicio.hpp"
#include "quantum/transmissio.hpp"
#include "results/result.hpp"
#include "common/result_file.hpp"
#include "transport/kinematics.hpp"

namespace kestran {

namespace {

// Energy of superposition component j [eV].
double energia_component(int32_t j) {
  const double hk = j * extres_superposicio.dk_superposicio * hbar;
  return hk * hk / (2.0 * definicionsdeldispositiu1.mquan(0, 0).massa * q_e);
}

// One file of the snapshot, named base + snapshot number.
struct Fitxer {
  ResultFile f;
  FieldLines out;
  Fitxer(const char* base, const std::string& numero) : out(f) { f.open(result_name(base + numero, false), Writing::whole); }
};

int32_t clamp_node(int32_t x, int32_t hi) { return std::clamp(x, 0, std::max(hi, 0)); }

// The run's scattering-state table, its lead potentials and the coefficients
// of packet p in slice q, kept while the snapshot rebuilds them for p and put
// back when it is done: packets in superposition mode evolve on the last
// table built and on their coefficients at clock zero, so a snapshot must
// leave both as it found them. So too the tables kept for other packets,
// their lead continuations and the build count: a build pushes the oldest
// kept table out, and the packet that owned it would be fitted again, so
// that taking snapshots changed the run.
class TaulaDesada {
 public:
  TaulaDesada(int32_t p, int32_t q) : p_(p), q_(q) {
    auto& es = extres_superposicio;
    // Nothing reads the kept tables while the snapshot builds its own, so
    // they are moved aside rather than copied (eight tables of the grid).
    desades_ = std::move(es.taules_desades);
    es.taules_desades.clear();
    vores_ = es.vores_taules;
    versio_maxima_ = es.versio_maxima;
    phy_ = es.phy;
    coef_tran_ = es.coef_tran;
    v0_ = es.enepot_taula_0;
    vn_ = es.enepot_taula_n;
    perfil_ = es.enepot_taula;
    llesca_ = es.llesca_taula;
    versio_ = es.versio_taula;
    projeccio_ = estat_projeccio(p, q);
    nk_reflectit_ = es.nk_reflectit;
    id_taula_ = es.id_taula;
    energia_reflectit_ = es.energia_reflectit;
    phy_reflectit_ = es.phy_reflectit;
    if (p >= 1) gausk_reflectit_ = coef_reflectit(p, q);
    nk_lligat_ = es.nk_lligat;
    energia_lligat_ = es.energia_lligat;
    phy_lligat_ = es.phy_lligat;
    if (p >= 1) gausk_lligat_ = coef_lligat(p, q);
    if (es.gausk.allocated())
      for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) gausk_.push_back(es.gausk(p, j, q));
  }
  ~TaulaDesada() {
    auto& es = extres_superposicio;
    es.taules_desades = std::move(desades_);
    es.vores_taules = std::move(vores_);
    es.versio_maxima = versio_maxima_;
    es.phy = std::move(phy_);
    es.coef_tran = std::move(coef_tran_);
    es.enepot_taula_0 = v0_;
    es.enepot_taula_n = vn_;
    es.enepot_taula = std::move(perfil_);
    es.llesca_taula = llesca_;
    es.versio_taula = versio_;
    fixa_estat_projeccio(p_, q_, projeccio_);
    es.nk_reflectit = nk_reflectit_;
    es.id_taula = id_taula_;
    es.energia_reflectit = std::move(energia_reflectit_);
    es.phy_reflectit = std::move(phy_reflectit_);
    if (p_ >= 1) coef_reflectit(p_, q_) = std::move(gausk_reflectit_);
    es.nk_lligat = nk_lligat_;
    es.energia_lligat = std::move(energia_lligat_);
    es.phy_lligat = std::move(phy_lligat_);
    if (p_ >= 1) coef_lligat(p_, q_) = std::move(gausk_lligat_);
    std::size_t n = 0;
    for (int32_t j = -flags.nk_sup_min; n < gausk_.size(); ++j) es.gausk(p_, j, q_) = gausk_[n++];
  }
  TaulaDesada(const TaulaDesada&) = delete;
  TaulaDesada& operator=(const TaulaDesada&) = delete;

 private:
  int32_t p_, q_;
  std::vector<TaulaSuperposicio> desades_;
  std::vector<VoresTaula> vores_;
  int64_t versio_maxima_ = 0;
  CArray2 phy_;
  DArray1 coef_tran_;
  double v0_ = 0, vn_ = 0;
  std::vector<double> perfil_;
  int32_t llesca_ = -1;
  int64_t versio_ = 0;
  EstatProjeccio projeccio_;
  std::vector<std::complex<double>> gausk_;
  int32_t nk_reflectit_ = 0;
  int64_t id_taula_ = 0;
  std::vector<double> energia_reflectit_;
  std::vector<std::complex<double>> phy_reflectit_, gausk_reflectit_;
  int32_t nk_lligat_ = 0;
  std::vector<double> energia_lligat_;
  std::vector<std::complex<double>> phy_lligat_, gausk_lligat_;
};

// Energy expectation of Schroedinger particle p [eV] from the time derivative
// of its wave over the active region: levels 0 and 1 and the copy of the
// level before; for a superposition packet, of the packet as it is now. A
// wave without weight there has no energy to show: 0.
double energia_ona(int32_t p) {
  if (flags.flag_superposicio == 1) {
    double eq = 0;
    return schrodinger_energy(p, eq) ? eq : 0.0;
  }
  const auto& vc = varsimul_clasica;
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& w = antisimetria.wave1d;
  const auto& wa = antisimetria.wave1d_ant;
  if (!w.allocated() || !wa.allocated()) return 0.0;
  const int32_t nxq = malles.nxq, q = llesca_propia(p);
  const int32_t x0 = clamp_node(malla(vc.imin_act, vc.jmin_act, vc.kmin_act).iq_ini, nxq);
  const int32_t x1 = clamp_node(malla(vc.imax_act, vc.jmin_act, vc.kmin_act).iq_fi, nxq);
  double n = 0;
  std::complex<double> s = 0;
  for (int32_t x = x0; x <= x1; ++x) {
    const std::complex<double> psi0 = w(0, p, x, q);
    n += std::norm(psi0);
    s += std::conj(psi0) * (w(1, p, x, q) - wa(p, x));
  }
  if (n == 0) return 0.0;
  // Re(i a s) = -a Im(s).
  return -hbar / (2.0 * contact.dtscho * q_e * n) * s.imag();
}

// The 11 values of particle pa's line; s is the charge set of its potential.
void linia_particula(FieldLines& out, double t, int32_t pa, int32_t s) {
  const auto& f = flags;
  const particula& b = definicionsdeldispositiu2.pb(pa);
  const auto& enepot = particulasquantiques.enepot;
  double u = 0, w = 0;
  if (f.flag_quantic == 2) {
    u = enepot(pa, b.ix, b.iz);
  } else if (f.flag_quantic == 1) {
    u = enepot(pa, b.ix, 0);
    // Slot 0 is the scratch slot: it has no wave of its own.
    if (pa >= 1) w = energia_ona(pa);
  } else if (f.flag_particles == 1) {
    u = -xarxa1.volt(s, b.ix, b.iy, b.iz);
  }
  const auto& mate = definicionsdeldispositiu1.mate;
  const double vp5 = b.vall >= 1 && b.vall <= kValleys ? mate(b.material).valley_par5(b.vall) : 0.0;
  for (double v : {t, b.x, b.y, b.z, b.vx, b.vy, b.vz, b.energia, vp5, u, w}) out.e13_5(v);
  out.end_line();
}

// The potential over every node 0..n+1, the outer layer repeating the last one.
void mapa_potencial(const char* base, const std::string& numero, int32_t s, bool zeros) {
  Fitxer fx(base, numero);
  const auto& volt = xarxa1.volt;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  for (int32_t i = 0; i <= nxmax + 1; ++i)
    for (int32_t j = 0; j <= nymax + 1; ++j)
      for (int32_t k = 0; k <= nzmax + 1; ++k) {
        fx.out.e13_5(zeros ? 0.0 : volt(s, std::min(i, nxmax), std::min(j, nymax), std::min(k, nzmax)));
        fx.out.end_line();
      }
  fx.out.close();
}

}  // namespace

void grafica_nit() {
  const auto& f = flags;
  auto& c2 = varsimul_clasica2;
  // A snapshot is numbered sweep step x 10000 + frame. The check bounds the
  // frames taken at the frame interval; the injection's own frames can go
  // past 10000, and in a sweep such a frame would overwrite the next step's.
  const auto& vb = varsimul_bucle;
  if (vb.icanvi_fi > vb.icanvi_ini && c2.ifotograma >= 10000) {
    if (c2.ifotograma == 10000)
      put_line(stdout,
               Record().text("KESTRAN RUN WARNING [] MORE THAN 10000 FRAMES IN ONE SWEEP STEP: LATER FRAMES ARE NOT WRITTEN").str());
    c2.ifotograma += 1;
    return;
  }
  const int32_t p = c2.par_monitor;
  // p <= 0 shows no packet: slot 0 is the scratch slot and owns no wave.
  const bool paquet = p >= 1;
  const int32_t q = llesca_propia(p), nxq = malles.nxq;
  const std::string numero = etiqueta_de(varsimul_bucle.icanvi, c2.ifotograma);
  const auto& es = extres_superposicio;
  const auto& enepot = particulasquantiques.enepot;

  if (f.flag_quantic == 1) {
    // The table and the packet's coefficients are shown for p's present
    // profile, not for whichever slot built the table last; the run gets its
    // own back when the packet files are written.
    std::optional<TaulaDesada> desada;
    if (paquet) {
      desada.emplace(p, q);
      operacions().calculo_tabla_phy(p);
      // The packet as it is now: a superposition packet's level 0 holds it
      // at clock 0 (where a kick turned it back to), largely off the grid.
      if (f.flag_superposicio == 1) projeccio_nivell(p, q, 2);
      else operacions().evolucion_gausiana_k(p, q);
    }
    {
      Fitxer fx("WGAUSK", numero);
      const bool amb_gausk = paquet && es.gausk.allocated() && es.coef_tran.allocated();
      for (int32_t j = -f.nk_sup_min; j <= f.nk_sup_max; ++j) {
        fx.out.e13_5(energia_component(j));
        fx.out.e13_5(amb_gausk ? std::norm(es.gausk(p, j, q)) : 0.0);
        fx.out.e13_5(amb_gausk ? es.coef_tran(j) : 0.0);
        fx.out.end_line();
      }
      // The states between the lead edges, wholly reflected, after them.
      if (amb_gausk) {
        const auto& cr = coef_reflectit(p, q);
        for (int32_t i = 1; i <= es.nk_reflectit; ++i) {
          fx.out.e13_5(energia_reflectit(i));
          fx.out.e13_5(std::norm(cr[static_cast<std::size_t>(i - 1)]));
          fx.out.e13_5(0.0);
          fx.out.end_line();
        }
        // Then the states bound in the profile's wells, deepest first.
        const auto& cl = coef_lligat(p, q);
        for (int32_t i = 1; i <= es.nk_lligat; ++i) {
          fx.out.e13_5(energia_lligat(i));
          fx.out.e13_5(std::norm(cl[static_cast<std::size_t>(i - 1)]));
          fx.out.e13_5(0.0);
          fx.out.end_line();
        }
      }
      fx.out.close();
    }
    {
      const auto& w = antisimetria.wave1d;
      const bool amb_ona = paquet && w.allocated();
      // A norm that is not a probability is a failed run, not a snapshot.
      if (amb_ona) {
        double norma = 0;
        for (int32_t x = 0; x <= nxq; ++x) norma += std::norm(w(2, p, x, q));
        comprova_norma_escrita(p, norma * contact.dxscho, c2.ipas * contact.dtscho);
      }
      Fitxer fx("WGAUSX", numero);
      for (int32_t x = 0; x <= nxq; ++x) {
        fx.out.e13_5(parameters.cxp(x));
        fx.out.e13_5(amb_ona ? std::norm(w(2, p, x, q)) : 0.0);
        fx.out.e13_5(amb_ona ? enepot(p, x, 0) : 0.0);
        fx.out.end_line();
      }
      fx.out.close();
    }
  }
  if (f.flag_quantic == 2) {
    const auto& w = dirac.wave2d;
    const bool amb_ona = paquet && w.allocated();
    const int32_t sx = std::max(dirac.pas_mostra_x, 1), sz = std::max(dirac.pas_mostra_z, 1);
    {
      Fitxer fx("WWAVE", numero);
      // A closed-form packet's grid holds only the part scattered off it:
      // the packet is the two together.
      const bool analitica = f.flag_analitica == 1 && dirac.awave2d.allocated();
      for (int32_t x = 0; x <= nxq; x += sx)
        for (int32_t z = 0; z <= malles.nyq; z += sz) {
          fx.out.e13_5(!amb_ona ? 0.0 : analitica ? densitat_paquet_analitic(p, x, z) : densitat_dirac(p, x, z));
          fx.out.end_line();
        }
      fx.out.close();
    }
    {
      Fitxer fx("WQUANPOT", numero);
      for (int32_t x = 0; x <= nxq; x += sx)
        for (int32_t z = 0; z <= malles.nyq; z += sz) {
          fx.out.e13_5(amb_ona ? enepot(p, x, z) : 0.0);
          fx.out.end_line();
        }
      fx.out.close();
    }
  }

  const bool electro = f.flag_potencial_electro == 1;
  mapa_potencial("WPOTELE", numero, std::max(p, 0), !(p >= 0 && electro));
  mapa_potencial("WPOTTOT", numero, 0, false);

  {
    Fitxer fx("WPARTI", numero);
    const double t = c2.ipas * contact.dtscho;
    const auto& a = antisimetria;
    // A line shows the particle's present energy, but the particle keeps
    // the one its flight set: scattering reads it, so a snapshot that left
    // its own would change the run.
    // The monitored particle's line is the same as its line in the list;
    // out of the list (slot 0, the scratch slot, or a particle gone) it is
    // shown as it stands.
    auto linia = [&](int32_t pa, bool present) {
      double& energia = definicionsdeldispositiu2.pb(pa).energia;
      const double propia = energia;
      {
        const MiradaSuperposicio mirada(pa, llesca_propia(pa));
        if (present) calcenergcin(pa, 1);
        linia_particula(fx.out, t, pa, electro ? pa : 0);
      }
      energia = propia;
    };
    bool monitor_actiu = false;
    for (int32_t n = 1; n <= a.nactives; ++n) {
      const int32_t pa = a.llista_par(n);
      monitor_actiu = monitor_actiu || pa == p;
      linia(pa, true);
    }
    if (p < 0) {
      fx.out.e13_5(t);
      for (int c = 0; c < 10; ++c) fx.out.e13_5(0.0);
      fx.out.end_line();
    } else {
      linia(p, monitor_actiu);
    }
    fx.out.close();
  }
  c2.ifotograma += 1;
}

}  // namespace kestran
