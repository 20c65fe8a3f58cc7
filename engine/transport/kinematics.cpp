#include "transport/kinematics.hpp"

#include <cmath>
#include <complex>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/conversions.hpp"
#include "electrostatics/field.hpp"
#include "quantum/bohm.hpp"
#include "quantum/dirac.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/superposicio.hpp"

namespace kestran {

namespace {

// Linear velocity and acceleration along one axis; w = c * vel^2 of the axis.
inline void linear_axis(int32_t c, double k, int32_t s, double w, double kk, double e, double& v, double& a) {
  if (kk == 0.0) {
    v = 0.0;
    a = 0.0;
    return;
  }
  v = c * k * s * w / kk;
  a = c * (1.0 - k * k * w / (kk * kk)) * (e * (-w) * s * q_e / hbar) / kk;
}

void linear_weights(const mate_rec& m, int32_t v, double w[3]) {
  const auto& mt = materials;
  w[0] = mt.confx * (m.vel_lin(v) * m.vel_lin(v));
  w[1] = mt.confy * (m.lin_par2(v) * m.lin_par2(v));
  w[2] = mt.confz * (m.lin_par3(v) * m.lin_par3(v));
}

void classical(particula& p, const mate_rec& m, double ex, double ey, double ez) {
  const auto& mt = materials;
  const int32_t v = p.vall, s = p.banda;
  if (m.dispersion == 1) {
    parabolic::vel_accel(p, parabolic::valley(m, v, s), ex, ey, ez);
  } else if (m.dispersion == 2) {
    double w[3];
    linear_weights(m, v, w);
    const double kk = std::sqrt(w[0] * (p.kx * p.kx) + w[1] * (p.ky * p.ky) + w[2] * (p.kz * p.kz));
    linear_axis(mt.confx, p.kx, s, w[0], kk, ex, p.vx, p.ax);
    linear_axis(mt.confy, p.ky, s, w[1], kk, ey, p.vy, p.ay);
    linear_axis(mt.confz, p.kz, s, w[2], kk, ez, p.vz, p.az);
  }
}

// Re sum i hbar / (2 dt N q) conj(psi(i)) d(i) over nodes n1..n2, N the
// sum of |w(i)|^2 there: the packet psi at t, d its change from t - dt to
// t + dt.
template <class W, class Psi, class D>
bool centred_energy(int32_t n1, int32_t n2, W w, Psi psi, D d, double& eq) {
  double norm = 0.0;
  for (int32_t i = n1; i <= n2; ++i) norm += std::norm(w(i));
  if (norm == 0.0) return false;
  const std::complex<double> c(0.0, hbar / (2.0 * contact.dtscho * norm * q_e));
  double sum = 0.0;
  for (int32_t i = n1; i <= n2; ++i) sum += (c * std::conj(psi(i)) * d(i)).real();
  eq = sum;
  return true;
}

}  // namespace

// Energy expectation of a Schroedinger packet: centred difference over two steps.
bool schrodinger_energy(int32_t ip, double& eq) {
  const auto& a = antisimetria;
  const auto& vc = varsimul_clasica;
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t sl = malles.nslices_ona;
  const int32_t n1 = malla(vc.imin_act, vc.jmin_act, vc.kmin_act).iq_ini;
  const int32_t n2 = malla(vc.imax_act, vc.jmin_act, vc.kmin_act).iq_fi;
  // A superposition packet's levels 0 and 1 stay at clock 0 and dt, where
  // its coefficients stand (after a kick, the kicked packet turned back, far
  // from where it is now): the same difference on the packet as it is.
  static std::vector<std::complex<double>> psi, dif;
  if (flags.flag_superposicio == 1 && canvi_superposicio(ip, llesca_propia(ip), psi, dif)) {
    auto present = [&](int32_t i) { return psi[static_cast<std::size_t>(i)]; };
    return centred_energy(n1, n2, present, present, [&](int32_t i) { return dif[static_cast<std::size_t>(i)]; }, eq);
  }
  return centred_energy(
      n1, n2, [&](int32_t i) { return a.wave1d(1, ip, i, sl); }, [&](int32_t i) { return a.wave1d(0, ip, i, sl); },
      [&](int32_t i) { return a.wave1d(1, ip, i, sl) - a.wave1d_ant(ip, i); }, eq);
}

// Energy expectation of a Dirac packet: one-sided difference over one step,
// inner nodes only; the norm over every node. It runs at every flight start
// and end of every packet, so it walks the slabs directly: i conj(w) (w - a)
// is written out in real arithmetic (the generic complex product is the same
// bits here but does not vectorise).
bool dirac_energy(int32_t ip, double& eq) {
  const auto& d = dirac;
  if (flags.flag_analitica == 1 && d.awave2d.allocated()) return energia_paquet_analitic(ip, eq);
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  const long row = nyq + 1;
  const std::complex<double>* w = &d.wave2d(ip, 0, 0);
  const std::complex<double>* a = &d.wave2d_ant(ip, 0, 0);
  const long slab = static_cast<long>(nxq + 1) * row;
  double norm = 0.0;
  for (long k = 0; k < slab; ++k) norm += std::norm(w[k]);
  if (norm == 0.0) return false;
  // c = i r: Re(c conj(w) (w - a)) = (r wi) dr - (r wr) di.
  const double r = hbar / (contact.dtscho * norm * q_e);
  double sum = 0.0;
  for (int32_t i = 2; i <= nxq - 1; ++i) {
    const std::complex<double>* wi = w + i * row;
    const std::complex<double>* ai = a + i * row;
    for (int32_t j = 2; j <= nyq - 1; ++j) {
      const double wr = wi[j].real(), wim = wi[j].imag();
      const double dr = wr - ai[j].real(), di = wim - ai[j].imag();
      sum += (r * wim) * dr - (r * wr) * di;
    }
  }
  eq = sum;
  return true;
}

void calc_vel_accel(int32_t ip) {
  const CellIndex c = particle_cell(definicionsdeldispositiu2.pb(ip));
  double ex = 0, ey = 0, ez = 0;
  calcul_camp_electric(charge_set(ip), c.i, c.j, c.k, ex, ey, ez);
  calc_vel_accel(ip, ex, ey, ez);
}

void calc_vel_accel(int32_t ip, double ex, double ey, double ez) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
  if (flags.flag_particles == 1) {
    classical(p, m, ex, ey, ez);
    return;
  }
  const auto& mt = materials;
  const int32_t v = p.vall, s = p.banda;
  if (flags.flag_quantic == 1) {
    double vb = p.vx, unused = 0.0;
    velocidad(vb, unused, ip);
    p.vx = to_single(vb);
    parabolic::axis(mt.confy, p.ky, s, 1.0 / m.mass_y(v), ey, p.vy, p.ay);
    parabolic::axis(mt.confz, p.kz, s, 1.0 / m.mass_z(v), ez, p.vz, p.az);
  } else if (flags.flag_quantic == 2) {
    double vx = p.vx, vz = p.vz;
    velocidad2d(vx, vz, ip, ip);
    p.vx = vx;
    p.vz = vz;
    p.ax = 0.0;
    p.az = 0.0;
    if (m.dispersion == 1) {
      parabolic::axis(mt.confy, p.ky, s, 1.0 / m.mass_y(v), ey, p.vy, p.ay);
    } else if (m.dispersion == 2) {
      double w[3];
      linear_weights(m, v, w);
      const double kk = std::sqrt(w[0] * (p.kx * p.kx) + w[1] * (p.ky * p.ky) + w[2] * (p.kz * p.kz));
      linear_axis(mt.confy, p.ky, s, w[1], kk, ey, p.vy, p.ay);
    }
  }
}

void calcenergcin(int32_t ip, int32_t mode) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  if (flags.flag_particles == 1 || mode == 0) {
    const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
    const auto& mt = materials;
    const int32_t v = p.vall, s = p.banda;
    if (m.dispersion == 1) {
      p.energia = parabolic::energy(p, parabolic::valley(m, v, s));
    } else if (m.dispersion == 2) {
      const double kz = p.kz * m.lin_par3(v), ky = p.ky * m.lin_par2(v), kx = p.kx * m.vel_lin(v);
      p.energia = std::sqrt(mt.confz * (kz * kz) + mt.confy * (ky * ky) + mt.confx * (kx * kx)) * s * hbar / q_e;
    }
    return;
  }
  WaveEnergy fresh;
  calcenergcin(ip, fresh);
}

void calcenergcin(int32_t ip, WaveEnergy& cache) {
  particula& p = definicionsdeldispositiu2.pb(ip);
  if (flags.flag_particles == 1) {
    calcenergcin(ip, 0);
    return;
  }
  if (!cache.valid) {
    cache.eq = 0.0;
    cache.ok = false;
    if (flags.flag_quantic == 1) cache.ok = schrodinger_energy(ip, cache.eq);
    else if (flags.flag_quantic == 2) cache.ok = dirac_energy(ip, cache.eq);
    cache.valid = true;
  }
  if (!cache.ok) return;
  const CellIndex c = particle_cell(p);
  p.energia = xarxa1.volt(charge_set(ip), c.i, c.j, c.k) + cache.eq;
}

}  // namespace kestran
