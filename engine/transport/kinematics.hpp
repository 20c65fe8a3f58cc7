// A particle's velocity, acceleration and energy from its wave vector, its
// valley and band, and the field of its cell; the cell and the charge set
// every per-particle routine works on.
#pragma once

#include <cstdint>

#include "common/blocks/design.hpp"
#include "common/constants.hpp"
#include "common/records.hpp"

namespace kestran {

struct CellIndex {
  int32_t i = 0, j = 0, k = 0;
};

// The cell of a particle: its own (ix, iy, iz) when classical; for a
// Schroedinger particle, whose ix is a quantum node, the cell holding node
// (ix, 0) along x; for a Dirac particle, whose (ix, iz) is a quantum node, the
// cell holding that node along x and z. flag_quantic is tested first.
inline CellIndex particle_cell(const particula& p) {
  const auto& mq = definicionsdeldispositiu1.mquan;
  if (flags.flag_quantic == 1) return {mq(p.ix, 0).cela_x, p.iy, p.iz};
  if (flags.flag_quantic == 2) {
    const node_quantic& n = mq(p.ix, p.iz);
    return {n.cela_x, p.iy, n.cela_z};
  }
  return {p.ix, p.iy, p.iz};
}

// The charge set whose potential particle ip sees: ip itself with
// per-electron potentials, else 0.
inline int32_t charge_set(int32_t ip) { return flags.flag_potencial_electro == 1 ? ip : 0; }

// Velocity and acceleration of particle ip. Classical particles by the
// dispersion of their material (parabolic or linear); a confined axis gives 0
// on that axis; the band sign turns velocity and acceleration round. A linear
// particle with no weighted wave vector (K = 0) gets zero velocity and
// acceleration.
void calc_vel_accel(int32_t ip);
// The same with the field of the particle's cell already at hand (the free
// flight takes it once per flight).
void calc_vel_accel(int32_t ip, double ex, double ey, double ez);

// The parabolic-band pieces of the two routines below, inline for the free
// flight, which has the particle and its material at hand. Each valley and
// band is reduced once to the products the energy, velocity and acceleration
// multiply the wave vector and the field by (divisions are the costliest
// operations of the flight; the free flight keeps them in a table for the
// whole particle walk), and every caller forms them the same way, so the
// results are the same bits on every path. The confinement switches are 0 or
// 1 and the band +-1, so moving them into these products changes no bit: a
// product by 1, -1 or 0 is exact, and the order below keeps the sign of a
// zero as the product taken term by term gives it.
namespace parabolic {

inline constexpr double hbar2_half_q = hbar * hbar / 2.0 / q_e;

// Velocity and acceleration along one axis; r = 1/m.
inline void axis(int32_t c, double k, int32_t s, double r, double e, double& v, double& a) {
  v = c * k * s * (hbar * r);
  a = c * e * s * (-q_e * r);
}

// A valley of a parabolic material in one band.
struct Valley {
  double ex, ey, ez;  // conf / m of each axis, for the energy
  double h;           // band * hbar^2 / 2q
  double vx, vy, vz;  // conf * band * hbar / m: velocity per unit wave vector
  double ax, ay, az;  // conf * band * (-q) / m: acceleration per unit field
};

inline Valley valley(const mate_rec& m, int32_t v, int32_t band) {
  const auto& mt = materials;
  const double rx = 1.0 / m.mass_x(v), ry = 1.0 / m.mass_y(v), rz = 1.0 / m.mass_z(v);
  Valley c;
  c.ex = mt.confx * rx;
  c.ey = mt.confy * ry;
  c.ez = mt.confz * rz;
  c.h = band * hbar2_half_q;
  c.vx = band * (mt.confx * (hbar * rx));
  c.vy = band * (mt.confy * (hbar * ry));
  c.vz = band * (mt.confz * (hbar * rz));
  c.ax = band * (mt.confx * (-q_e * rx));
  c.ay = band * (mt.confy * (-q_e * ry));
  c.az = band * (mt.confz * (-q_e * rz));
  return c;
}

inline void vel_accel(particula& p, const Valley& c, double ex, double ey, double ez) {
  p.vx = p.kx * c.vx;
  p.ax = ex * c.ax;
  p.vy = p.ky * c.vy;
  p.ay = ey * c.ay;
  p.vz = p.kz * c.vz;
  p.az = ez * c.az;
}

// Kinetic energy [eV], the sum taken z, y, x; negative in band -1.
inline double energy(const particula& p, const Valley& c) {
  return ((p.kz * p.kz) * c.ez + (p.ky * p.ky) * c.ey + (p.kx * p.kx) * c.ex) * c.h;
}

}  // namespace parabolic

// Energy of particle ip [eV] into its energia: from the wave vector for
// classical particles and for any particle with mode 0 (sum taken z, y, x;
// negative in band -1); for quantum particles (mode != 0) the wave packet's
// energy expectation plus the potential of its node. A wave with zero norm
// leaves the energy as it was.
void calcenergcin(int32_t ip, int32_t mode);

// A quantum packet's energy expectation, kept while its wave does not change
// (within one free flight, until a scattering event touches the wave): the
// expectation walks the whole wave grid, the potential at the node does not.
struct WaveEnergy {
  bool valid = false;  // eq and ok belong to the present wave
  bool ok = false;     // the wave had a norm
  double eq = 0.0;
};

// calcenergcin(ip, 1) that takes the expectation from `cache` when valid and
// stores it there otherwise; the same result bit for bit.
void calcenergcin(int32_t ip, WaveEnergy& cache);

// Energy expectation [eV] of particle ip's wave packet, without the node
// potential: the Schroedinger one over the active-region nodes of slice
// nslices_ona, the Dirac one over the inner nodes of wave2d. false, and eq
// untouched, for a wave of zero norm.
bool schrodinger_energy(int32_t ip, double& eq);
bool dirac_energy(int32_t ip, double& eq);

}  // namespace kestran
