// A particle's velocity, acceleration and energy from its wave vector, its
// valley and band, and the field of its cell; the cell and the charge set
// every per-particle routine works on.
#pragma once

#include <cstdint>

#include "common/blocks.hpp"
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
// flight, which has the particle and its material at hand. They multiply by
// the reciprocal masses: the flight takes them once and reuses them for the
// energy, the velocity and the acceleration (divisions are the costliest
// operations of the flight), and every caller forms them the same way, so
// the results are the same bits on every path.
namespace parabolic {

inline constexpr double hbar2_half_q = hbar * hbar / 2.0 / q_e;

// 1/m of the three axes of valley v.
struct InvMass {
  double x, y, z;
};
inline InvMass inv_mass(const mate_rec& m, int32_t v) {
  return {1.0 / m.mass_x(v), 1.0 / m.mass_y(v), 1.0 / m.mass_z(v)};
}

// Velocity and acceleration along one axis; r = 1/m.
inline void axis(int32_t c, double k, int32_t s, double r, double e, double& v, double& a) {
  v = c * k * s * (hbar * r);
  a = c * e * s * (-q_e * r);
}

inline void vel_accel(particula& p, const InvMass& r, double ex, double ey, double ez) {
  const auto& mt = materials;
  const int32_t s = p.banda;
  axis(mt.confx, p.kx, s, r.x, ex, p.vx, p.ax);
  axis(mt.confy, p.ky, s, r.y, ey, p.vy, p.ay);
  axis(mt.confz, p.kz, s, r.z, ez, p.vz, p.az);
}

// Kinetic energy [eV], the sum taken z, y, x; negative in band -1.
inline double energy(const particula& p, const InvMass& r) {
  const auto& mt = materials;
  return (mt.confz * (p.kz * p.kz) * r.z + mt.confy * (p.ky * p.ky) * r.y + mt.confx * (p.kx * p.kx) * r.x) *
         p.banda * hbar2_half_q;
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
