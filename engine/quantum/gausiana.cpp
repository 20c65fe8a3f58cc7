// Initial Gaussian wave packets of the quantum electrons.
#include "quantum/gausiana.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "electrostatics/gauss_3D.hpp"
#include "electrostatics/perfil_potencial.hpp"
#include "quantum/dirac.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/norma.hpp"
#include "quantum/superposicio.hpp"

namespace kestran {

using cplx = std::complex<double>;

void paquet_schrodinger(int32_t p, int32_t q) {
  particula& pt = definicionsdeldispositiu2.pb(p);
  auto& a = antisimetria;
  const int32_t nxq = malles.nxq;
  const int32_t n = pt.node_x;
  const auto& vc = varsimul_clasica;
  // A packet starts in a lead, where the step's coefficients are constant.
  if (n < vc.ixp_min) {
    a.gini(p, q) = 0;
    a.gfin(p, q) = vc.ixp_min;
  } else if (n > vc.ixp_max) {
    a.gini(p, q) = vc.ixp_max;
    a.gfin(p, q) = nxq;
  } else {
    stop_with_line("KESTRAN RUN ERROR [] ERROR IN THE INITIAL WAVEPAKET SITUATION");
  }
  const double dt = contact.dtscho;
  const double sp = 1.4142 * pt.sigmax;
  const double sp2 = sp * sp;
  const double A = std::pow(2.0 * sp2 / double(3.1415925f), 0.25);
  const double m = definicionsdeldispositiu1.mquan(n, 0).massa;
  const double kappa = double(2.10918e-34f) * dt / m;
  const double k0 = pt.k0x;
  const double delta = hbar * k0 * dt / m;
  const double phi = -std::atan(kappa / sp2) / 2.0 - hbar * k0 * k0 * dt / (2.0 * m);
  const float pf = static_cast<float>(phi);
  const cplx eiphi(double(std::cos(pf)), double(std::sin(pf)));
  // Exact free evolution over one step: level 1 from level 0 in the mass m.
  const cplx amp1 = A * eiphi * std::pow(sp2 * sp2 + kappa * kappa, -0.25);
  const cplx den(sp2, kappa);
  const int32_t g0 = a.gini(p, q), g1 = a.gfin(p, q);
  const auto& cxp = parameters.cxp;
  const double xc = cxp(n);
  for (int32_t i = 0; i <= nxq; ++i) {
    if (i < g0 || i > g1) {
      for (int l = 0; l <= 2; ++l) a.wave1d(l, p, i, q) = 0.0;
      continue;
    }
    const double d = cxp(i) - xc;
    const cplx carrier = std::polar(1.0, k0 * d);
    const cplx psi0 = (A / sp) * std::exp(-d * d / sp2) * carrier;
    const cplx psi1 = amp1 * std::exp(-((d - delta) * (d - delta)) / den) * carrier;
    a.wave1d(0, p, i, q) = psi0;
    a.wave1d(1, p, i, q) = psi1;
    a.wave1d(2, p, i, q) = psi1;
  }
  pt.temps = dt;
}

void nivell_1_propi(int32_t p, int32_t q) {
  auto& a = antisimetria;
  const int32_t n = malles.nxq;
  // The continuum's free evolution is not the grid's: its level 1 would
  // excite the leapfrog's spurious mode, by per cent for a packet cut by its
  // window near its centre, and by about dt V / hbar in a lead at potential V.
  static std::vector<cplx> psi0, psi1;
  psi0.resize(static_cast<std::size_t>(n) + 1);
  for (int32_t i = 0; i <= n; ++i) psi0[i] = a.wave1d(0, p, i, q);
  nivell_propi(p, q, psi0, +1, psi1);
  // Level 1 reaches a few nodes past level 0's window, into the central
  // region the step computes anyway: the window takes them in.
  int32_t g0 = a.gini(p, q), g1 = a.gfin(p, q);
  for (int32_t i = 0; i <= n; ++i) {
    a.wave1d(1, p, i, q) = psi1[i];
    a.wave1d(2, p, i, q) = psi1[i];
    if (psi1[i] != 0.0) {
      g0 = std::min(g0, i);
      g1 = std::max(g1, i);
    }
  }
  a.gini(p, q) = g0;
  a.gfin(p, q) = g1;
}

void avis_resolucio_schrodinger(int32_t p) {
  const auto& mq = definicionsdeldispositiu1.mquan;
  const auto& e = particulasquantiques.enepot;
  double mmax = 0.0, vmax = 0.0;
  for (int32_t i = 1; i <= malles.nxq; ++i) {
    mmax = std::max(mmax, mq(i, 0).massa);
    vmax = std::max(vmax, e(p, i, 0));
  }
  const double dx = contact.dxscho;
  // The largest potential the grid resolves: the kinetic energy of the shortest wave.
  const double limit = hbar * hbar / (dx * (2.0 * dx) * mmax * q_e);
  if (std::fabs(vmax) > limit)
    put_line(stdout, Record()
                         .text("KESTRAN RUN WARNING [] THE POTENTIAL ENERGY ")
                         .d(vmax)
                         .text("IS TOO HIGH FOR THE SPATIAL X RESOLUTION ")
                         .d(dx)
                         .str());
}

void gausiana_inicial(int32_t p, int32_t q) {
  const auto& f = flags;
  if (f.flag_quantic == 1) paquet_schrodinger(p, q);
  if (f.flag_quantic == 2) paquet_dirac(p);
  const int32_t k = f.flag_exchange == 1 ? q : p;
  if (f.flag_potencial_electro == 1) gauss3d(k);
  else if (f.flag_potencial_electro == 0) gauss3d(0);
  calcul_energiapotencial_x_mig(k);
  // The leapfrog starts from its own mode, in the potential just refreshed.
  if (f.flag_quantic == 1 && f.flag_superposicio == 0) nivell_1_propi(p, q);
  // The Dirac coefficients from slot p's potential, also in exchange mode.
  if (f.flag_quantic == 2) refresca_coeficients_dirac(p, 0, malles.nxq, 0, malles.nyq, false);
  if (f.flag_superposicio == 0) {
    if (f.flag_quantic == 1) avis_resolucio_schrodinger(p);
    else if (f.flag_quantic == 2) avis_resolucio_dirac(p);
  }
  // A packet that evolves as a superposition needs its coefficients from the
  // start, on the profile it was just given.
  if (f.flag_quantic == 1 && f.flag_superposicio == 1) {
    calculo_tabla_phy(k);
    expansio_inicial(p, q);
  }
  inicia_norma(p, q);
}

}  // namespace kestran
