// PART 9: the quantum transport settings and the quantum grid.
//
// The materials of the transport line choose the wave equation: parabolic
// bands give the Schroedinger scheme on a line of nodes along x, linear bands
// the Dirac scheme on an x-z plane. The grid covers the device plus lead (and
// absorbing) nodes at its ends; every node learns its classical cell, mass,
// Fermi velocity and band energy, every cell the nodes it holds, and every
// reservoir where its face lies on the grid. The checks are interleaved with
// the construction; the first one that fails reports and ends the step.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "check/contact_biases.hpp"
#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/quantum_grid.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"

namespace kestran {

namespace {

float f32(double v) { return static_cast<float>(v); }

// Whole grid steps in one cell size: n = floor(size / step + 0.5), accepted
// when n >= 1 and the size is within 0.001 steps of n. A step that is not a
// positive finite number has no whole count (its quotient is infinite or
// undefined), so the cell is refused rather than floored.
bool whole_steps(double mida, double step, int32_t& n) {
  if (!(std::isfinite(step) && step > 0)) return false;
  const double ratio = mida / step;
  if (!std::isfinite(ratio)) return false;
  n = floor_i32(ratio + 0.5);
  if (n < 1) return false;
  return std::fabs(static_cast<double>(n) - ratio) <= tol_0_001;
}

bool valid_step(double step) { return std::isfinite(step) && step > 0; }

// The grid's highest index must leave room for its count in 32 bits.
constexpr int64_t kMaxGridIndex = INT32_MAX - 1;
// Ceiling on the quantum grid's nodes (each takes 72 bytes): a hundred
// times what a real device needs.
constexpr int64_t kMaxGridNodes = 100000000;

bool transport_line_is(int32_t dispersion) {
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& mate = definicionsdeldispositiu1.mate;
  const int32_t j = varsimul_clasica.jmin_act, k = varsimul_clasica.kmin_act;
  for (int32_t i = 0; i <= varpoisson.nxmax; ++i)
    if (mate(malla(i, j, k).material).dispersion != dispersion) return false;
  return true;
}

// Cell of a node of the 1-D grid: the end columns take everything beyond the
// device, and a node on an inner face goes to the cell on its right. The last
// column takes part in the search with its end as the next origin, so the
// face before it is no exception to that rule. A node within t of a face
// counts as on it: t is a small fraction of the grid step, the same at every
// coordinate (a tolerance relative to x would grow with |x| and change sign
// with it, and would hand nodes well inside a cell to its neighbour).
int32_t cela_schrodinger(double x, double xl, double xr, double t) {
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nxmax = varpoisson.nxmax;
  const int32_t j = varsimul_clasica.jmin_act, k = varsimul_clasica.kmin_act;
  if (x - t <= xl) return 0;
  if (xr <= x + t) return nxmax;
  int32_t cel = nxmax;
  for (int32_t i = 0; i <= nxmax; ++i) {
    const double next = i < nxmax ? malla(i + 1, j, k).orig_x : xr;
    if (malla(i, j, k).orig_x <= x + t && x - t <= next) cel = i;
  }
  return cel;
}

// Searches of the Dirac rules: the last cell whose origin is at or below the
// coordinate and whose successor's origin is above it. The coordinate is
// taken t further on, so that a node on a face that the arithmetic of its
// coordinate put a hair below it still goes to the cell on its right.
int32_t search_x(double x, double t) {
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nxmax = varpoisson.nxmax;
  const int32_t j = varsimul_clasica.jmin_act, k = varsimul_clasica.kmin_act;
  const double xs = x + t;
  int32_t cel = nxmax;
  for (int32_t i = 0; i <= nxmax - 1; ++i)
    if (malla(i, j, k).orig_x <= xs && xs < malla(i + 1, j, k).orig_x) cel = i;
  return cel;
}

int32_t search_z(double z, double t) {
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& vc = varsimul_clasica;
  const double zs = z + t;
  int32_t cel = vc.kmax_act;
  for (int32_t k = 0; k <= vc.kmax_act - 1; ++k)
    if (malla(vc.imin_act, vc.jmin_act, k).orig_z <= zs && zs < malla(vc.imin_act, vc.jmin_act, k + 1).orig_z) cel = k;
  return cel;
}

// The device's box on the grid plane, and the tolerances that place a node
// on its faces: a small fraction of the grid step along each axis.
struct DiracFrame {
  double xl, xr, zb, zt;
  double tx, tz;
};

void cela_dirac(double x, double z, const DiracFrame& fr, int32_t& cx, int32_t& cz) {
  const int32_t nxmax = varpoisson.nxmax;
  const int32_t kmin = varsimul_clasica.kmin_act, kmax = varsimul_clasica.kmax_act;
  const double lo_x = x - fr.tx, hi_x = x + fr.tx;
  const double lo_z = z - fr.tz, hi_z = z + fr.tz;
  if (lo_x <= fr.xl && lo_z <= fr.zb) { cx = 0; cz = kmin; }
  else if (fr.xr <= hi_x && fr.zt <= hi_z) { cx = nxmax; cz = kmax; }
  else if (lo_x <= fr.xl && fr.zt <= hi_z) { cx = 0; cz = kmax; }
  else if (fr.xr <= hi_x && lo_z < fr.zb) { cx = nxmax; cz = kmin; }
  else if (fr.xl <= x && x < fr.xr && z < fr.zb) { cx = search_x(x, fr.tx); cz = kmin; }
  else if (fr.xl <= x && x < fr.xr && fr.zt <= z) { cx = search_x(x, fr.tx); cz = kmax; }
  else if (fr.zb <= z && z < fr.zt && x < fr.xl) { cx = 0; cz = search_z(z, fr.tz); }
  else if (fr.zb <= z && z < fr.zt && fr.xr <= x) { cx = nxmax; cz = search_z(z, fr.tz); }
  else { cx = search_x(x, fr.tx); cz = search_z(z, fr.tz); }
}

// Where the nodes lie: node (i, j) sits at x0 + dx (i - end_x), z0 + dz (j - end_z).
struct NodePlacement {
  DiracFrame fr;
  double x0, z0;
  int32_t end_x, end_z;
  bool dirac;
  double x(int64_t i) const { return contact.dxscho * (static_cast<double>(i) - end_x) + x0; }
  double z(int64_t j) const { return contact.dzscho * (static_cast<double>(j) - end_z) + z0; }
  // Classical cell of a node and its material.
  int32_t material(int64_t i, int64_t j, int32_t& cx, int32_t& cz) const {
    const auto& malla = definicionsdeldispositiu1.malla;
    const auto& vc = varsimul_clasica;
    if (dirac) {
      cela_dirac(x(i), z(j), fr, cx, cz);
      return malla(cx, vc.jmin_act, cz).material;
    }
    cx = cela_schrodinger(x(i), fr.xl, fr.xr, fr.tx);
    cz = vc.jmin_act;
    return malla(cx, vc.jmin_act, vc.kmin_act).material;
  }
};

NodePlacement node_placement(bool dirac, int32_t nodes_extrem_x, int32_t nodes_extrem_z) {
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& vc = varsimul_clasica;
  const int32_t nxmax = varpoisson.nxmax;
  const malla_rec& first = malla(0, vc.jmin_act, vc.kmin_act);
  const malla_rec& last = malla(nxmax, vc.jmin_act, vc.kmin_act);
  NodePlacement p{};
  p.x0 = first.orig_x;
  p.z0 = first.orig_z;
  p.end_x = nodes_extrem_x;
  p.end_z = nodes_extrem_z;
  p.dirac = dirac;
  p.fr.xl = p.x0;
  p.fr.xr = last.orig_x + last.mida_x;
  p.fr.tx = tol_0_001 * contact.dxscho;
  p.fr.tz = tol_0_001 * contact.dzscho;
  if (dirac) {
    p.fr.zb = malla(vc.imin_act, vc.jmin_act, vc.kmin_act).orig_z;
    const malla_rec& top = malla(vc.imin_act, vc.jmin_act, vc.kmax_act);
    p.fr.zt = top.orig_z + top.mida_z;
  }
  return p;
}

// Coordinates, classical cell, mass and Fermi velocity of every node.
void fill_nodes(const NodePlacement& place) {
  auto& mquan = definicionsdeldispositiu1.mquan;
  const auto& mate = definicionsdeldispositiu1.mate;
  const double dx = contact.dxscho, dz = contact.dzscho;
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  for (int32_t j = 0; j <= nyq; ++j) {
    for (int32_t i = 0; i <= nxq; ++i) {
      node_quantic& n = mquan(i, j);
      n.xq = place.x(i);
      n.zq = place.z(j);
      n.dxq = dx;
      n.dzq = dz;
      const int32_t material = place.material(i, j, n.cela_x, n.cela_z);
      n.massa = mate(material).mass_x(1);
      n.vfermi = mate(material).vel_lin(1);
    }
  }
}

// Lightest mass on nodes 1..nxq of the Schroedinger line, found from the
// cells without the grid: the cell of a node never decreases along x and
// every cell holds at least one node, so those nodes cover the cells from
// that of node 1 to that of node nxq.
double lightest_mass(const NodePlacement& place, int64_t nxq) {
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& mate = definicionsdeldispositiu1.mate;
  const auto& vc = varsimul_clasica;
  double m_min = m0 * 1e4;
  if (nxq < 1) return m_min;
  int32_t lo = 0, hi = 0, cz = 0;
  place.material(1, 0, lo, cz);
  place.material(nxq, 0, hi, cz);
  for (int32_t i = lo; i <= hi; ++i)
    m_min = std::min(m_min, mate(malla(i, vc.jmin_act, vc.kmin_act).material).mass_x(1));
  return m_min;
}

// Where each reservoir face lies on the grid.
void reservoir_faces() {
  auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mquan = definicionsdeldispositiu1.mquan;
  const auto& fq = finestrequantica;
  const int32_t nxq = malles.nxq, nyq = malles.nyq;
  int32_t nodes_cara = 0;
  flooracuracy(fq.amplada_absorcio + fq.longitud_x2, contact.dxscho, nodes_cara);
  if (!res.allocated()) return;
  const int32_t last = static_cast<int32_t>(std::min<long>(malles.nreservoirs, res.ubound()));
  for (int32_t r = std::max<int32_t>(1, static_cast<int32_t>(res.lbound())); r <= last; ++r) {
    reservoir_rec& rr = res(r);
    if (rr.cara == 1) {
      rr.iq_cara = clamp_i32(int64_t{nxq} - nodes_cara);
      rr.ix_cara = clamp_i32(int64_t{rr.ix1} - 1);
      if (flags.flag_analitica == 1) rr.x_cara_q = fq.longitud_x1 + mquan(nxq, nyq).xq;
    } else if (rr.cara == 4) {
      rr.iq_cara = nodes_cara;
      rr.ix_cara = clamp_i32(int64_t{rr.ix2} + 1);
      if (flags.flag_analitica == 1) rr.x_cara_q = mquan(0, nyq).xq - fq.longitud_x1;
    }
  }
}


// The explicit leapfrog psi(t+dt) = psi(t-dt) - (2i dt/hbar) H psi(t) turns an
// eigenvalue E of H into two amplification factors g with
// g^2 + 2i (dt E/hbar) g - 1 = 0: |g| = 1 while dt |E| / hbar <= 1, and one of
// them grows beyond. Each row of H holds its potential energy eV on the
// diagonal and the kinetic couplings hbar^2/(2 m dx^2) of its two bonds, on
// and off it; by Gershgorin every eigenvalue lies within a row's
// [eV, eV + hbar^2/dx^2 (1/m_left + 1/m_right)]. A central node's bonds carry
// the masses of its left neighbour and its own; the leads step every node
// with the mass and potential of their node next to the central region, so
// each node's own mass on both bonds counts too. The potential energy of a
// node is its band energy less the node potential, which without space
// charge stays within the contacts' voltages. Returns the largest
// dt |E| / hbar, built from the ratio of step 10 so that a flat band at 0 V
// gives exactly twice that ratio. Node 0 takes no part, as in that ratio.
double ratio_estabilitat(double v_lo, double v_hi) {
  const auto& mquan = definicionsdeldispositiu1.mquan;
  const double dt = contact.dtscho, dx = contact.dxscho;
  auto r = [&](int32_t i) { return dt * hbar / (dx * dx * mquan(i, 0).massa); };
  double a = 0;
  for (int32_t i = 1; i <= malles.nxq; ++i) {
    const double ec = mquan(i, 0).energia_banda;
    const double kin = i > 1 ? std::max(2.0 * r(i), r(i) + r(i - 1)) : 2.0 * r(i);
    const double top = kin + dt * q_e * (ec - v_lo) / hbar;
    const double bottom = -dt * q_e * (ec - v_hi) / hbar;
    if (std::isnan(top) || std::isnan(bottom)) return NAN;  // no bound: refused
    a = std::max({a, top, bottom});
  }
  return a;
}

}  // namespace

// The contact voltages the run can set, as far as the design tells them: a
// DC ramp passes through its voltages, an AC sweep swings its amplitude
// around its offsets. External circuits, waveform files and the neutrality
// search find theirs during the run. Without any known voltage the span is
// the initial potential, 0 V.
void span_de_contactes(double& lo, double& hi) {
  const auto& res = definicionsdeldispositiu2.reservoir;
  lo = INFINITY;
  hi = -INFINITY;
  auto take = [&](double v) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  if (res.allocated() && flags.flag_neutralitat != 1) {
    const int32_t last = static_cast<int32_t>(std::min<long>(malles.nreservoirs, res.ubound()));
    for (int32_t r = std::max<int32_t>(1, static_cast<int32_t>(res.lbound())); r <= last; ++r) {
      const reservoir_rec& rr = res(r);
      if (rr.tipus_condicio == 2) {
        take(rr.dc_v1);
        if (rr.dc_n1 > 0) take(rr.dc_v0);
        if (rr.dc_n2 > 0) take(rr.dc_v2);
      } else if (rr.tipus_condicio == 3) {
        const double a = std::max(std::fabs(rr.ac_amp_ini), std::fabs(rr.ac_amp_fi));
        take(std::min(rr.ac_off_ini, rr.ac_off_fi) - a);
        take(std::max(rr.ac_off_ini, rr.ac_off_fi) + a);
      }
    }
  }
  if (!(lo <= hi)) lo = hi = 0;
}

void dirac_limits(int32_t nxq, int32_t nyq, Fixed1<int32_t, 8>& m) {
  const int64_t x = nxq, z = nyq;
  const bool x_even = nxq % 2 == 0, z_even = nyq % 2 == 0;
  m(1) = clamp_i32(x_even ? x - 2 : x - 3);
  m(3) = clamp_i32(x_even ? x - 3 : x - 2);
  m(5) = clamp_i32(x_even ? x - 2 : x - 1);
  m(7) = clamp_i32(x_even ? x - 1 : x - 2);
  m(2) = clamp_i32(z_even ? z - 3 : z - 2);
  m(4) = clamp_i32(z_even ? z - 2 : z - 3);
  m(6) = clamp_i32(z_even ? z - 2 : z - 1);
  m(8) = clamp_i32(z_even ? z - 1 : z - 2);
}

// PART 9.
void traduccio_variables_quanticas_dispositiu() {
  auto& f = flags;
  auto& ml = malles;
  const auto& c = contact;
  const auto& fq = finestrequantica;
  const auto& vc = varsimul_clasica;
  auto& malla = definicionsdeldispositiu1.malla;
  auto& mquan = definicionsdeldispositiu1.mquan;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  const int32_t jmin = vc.jmin_act, kmin = vc.kmin_act;

  // 1. Wave equation from the materials of the transport line.
  if (transport_line_is(1)) {
    f.flag_quantic = 1;
  } else if (transport_line_is(2)) {
    f.flag_quantic = 2;
  } else {
    message(9010);
    return;
  }
  const bool dirac = f.flag_quantic == 2;

  // 2. The Dirac scheme is a plane confined along y and free along z.
  if (dirac) {
    if (f.flag_superposicio == 1) return message(9013);
    if (materials.confy == 1) return message(9015);
    if (materials.confz == 0) return message(9015);
  }

  // 3. Packets of a positive width in leads long enough for them. A width
  // of 0 (or one that is not a number) would build 0/0 packets.
  const double sx = parameters.dispersio_x;
  if (!(sx > 0)) return message(9019, 0, 0, f32(sx));
  if (dirac && !(parameters.dispersio_z > 0)) return message(9020, 0, 0, f32(parameters.dispersio_z));
  if (fq.longitud_x1 < 3.5 * sx) return message(9006, 0, 0, f32(fq.longitud_x1), f32(sx));
  if (fq.longitud_x2 < 3.5 * sx) return message(9007, 0, 0, f32(fq.longitud_x2), f32(sx));

  // 4. Nodes added at each end of each axis.
  const bool absorcio = f.flag_absorcio == 1;
  int32_t nodes_extrem_x = 0, nodes_extrem_z = 0;
  if (f.flag_analitica != 1)
    flooracuracy(fq.longitud_x1 + fq.longitud_x2 + (absorcio ? fq.amplada_absorcio : 0.0), c.dxscho, nodes_extrem_x);
  else if (absorcio)
    flooracuracy(fq.amplada_absorcio, c.dxscho, nodes_extrem_x);
  // Only the Dirac plane has a z axis to pad; the 1-D line has no z step.
  if (absorcio && dirac) flooracuracy(fq.amplada_absorcio, c.dzscho, nodes_extrem_z);

  // 5. Every cell of the transport line is a whole number of x steps.
  int64_t sum = 0;
  for (int32_t i = 0; i <= nxmax; ++i) {
    const malla_rec& cell = malla(i, jmin, kmin);
    int32_t n = 0;
    if (!whole_steps(cell.mida_x, c.dxscho, n)) return message(9001, 0, cell.ivol, f32(c.dxscho), f32(cell.mida_x));
    sum += n;
  }
  const int64_t nxq = sum + 2 * int64_t{nodes_extrem_x} - 1;
  ml.nxq = clamp_i32(nxq);

  // 6. Dirac: every semiconductor layer is a whole number of z steps.
  int64_t nyq = 0;
  if (dirac) {
    int64_t zsum = 0;
    for (int32_t k = 0; k <= nzmax; ++k) {
      const malla_rec& cell = malla(vc.imin_act, jmin, k);
      if (cell.tipus_malla != 0) continue;
      int32_t n = 0;
      if (!whole_steps(cell.mida_z, c.dzscho, n))
        return message(9001, 0, cell.ivol, f32(c.dzscho), f32(cell.mida_z));
      zsum += n;
    }
    // With no semiconductor cell in the column nothing above tested the z
    // step, and the coordinates and the disc lattice rely on it.
    if (!valid_step(c.dzscho)) {
      const malla_rec& cell = malla(vc.imin_act, jmin, kmin);
      return message(9001, 0, cell.ivol, f32(c.dzscho), f32(cell.mida_z));
    }
    nyq = zsum + 2 * int64_t{nodes_extrem_z} - 1;
  }
  ml.nyq = clamp_i32(nyq);

  // A grid without nodes along an axis (negative leads, or no semiconductor
  // layer in the Dirac column) has nothing to index.
  if (nxq < 0 || nyq < 0) return message(9018, ml.nxq, ml.nyq);
  // Indices beyond 32 bits cannot be stored: the grid cannot be obtained.
  if (nxq > kMaxGridIndex || nyq > kMaxGridIndex) check_alloc(kAllocFailed);

  // 7. Particle-mesh bounds and the Dirac loop limits.
  ml.nxp = ml.nxq;
  if (dirac) {
    ml.nzp = ml.nyq;
    dirac_limits(ml.nxq, ml.nyq, ml.dirac_lims);
  } else {
    ml.nzp = nzmax;
  }

  // 8. Stability of the explicit schemes. They need only the steps and the
  // materials, so they come before the grid is built: a step they refuse
  // could otherwise make a grid of gigabytes first. A ratio that is not a
  // number is outside every range.
  const NodePlacement place = node_placement(dirac, nodes_extrem_x, nodes_extrem_z);
  if (f.flag_superposicio == 0 && f.flag_quantic == 1) {
    const double r = c.dtscho * hbar / (c.dxscho * c.dxscho * lightest_mass(place, nxq));
    if (!(r >= tol_0_004 && r <= 0.5)) return message(9002, 0, 0, f32(c.dtscho), f32(c.dxscho));
  }
  // The superposition's components are states of the grid's band, whose
  // top lies at 2 hbar^2 / (m dx^2) (k dx = pi): a table reaching above it
  // holds components the grid cannot carry, and the run spends its time on
  // them until the packet's norm gives way.
  if (f.flag_quantic == 1) {
    const double top = 2.0 * hbar * hbar / (lightest_mass(place, nxq) * c.dxscho * c.dxscho) / q_e;
    if (!(c.emax_sup <= top)) return message(3081, 0, 0, f32(c.emax_sup), f32(top));
  }
  if (f.flag_superposicio == 0 && f.flag_quantic == 2) {
    int32_t cx = 0, cz = 0;
    const double v = definicionsdeldispositiu1.mate(place.material(0, 0, cx, cz)).vel_lin(1);
    const double r = c.dtscho * sqrt2 / std::min(c.dxscho / v, c.dzscho / v);
    if (!(r >= tol_0_01 && r <= tol_0_999999)) return message(9016, 0, 0, f32(c.dtscho), f32(c.dxscho));
  }

  // 9. No device needs a grid this large; one this large would take
  // gigabytes and minutes to fill before any later check could refuse it.
  const int64_t nodes = (nxq + 1) * (nyq + 1);
  if (nodes > kMaxGridNodes) return message(9022, 0, 0, static_cast<double>(nodes), static_cast<double>(kMaxGridNodes));

  // 10. The grid, its nodes and the reservoir faces.
  check_alloc(mquan.allocate(0, ml.nxq, 0, ml.nyq), kMarkMquan);
  fill_nodes(place);
  reservoir_faces();

  // 11. Dirac: the box must hold six packet widths along z.
  if (dirac) {
    const double h = (mquan(ml.nxq, ml.nyq).zq - mquan(ml.nxq, 0).zq) - 2 * fq.amplada_absorcio;
    if (6 * parameters.dispersio_z > h) return message(9017, 0, 0, f32(h), f32(parameters.dispersio_z));
    // The transmission study starts its trajectories up to three widths
    // either side of its packet's centre; one started off the grid would sit
    // there with no wave to move it. So the centre keeps three widths from
    // both ends, as the packets of the continuous injection do.
    const double H = mquan(ml.nxq, ml.nyq).zq - mquan(ml.nxq, 0).zq;
    const double p = flags_grafiques2.posicio_rel_trans, marge = 3 * parameters.dispersio_z;
    const double folga = 1e-6 * marge;  // the start is read in single precision
    if (flags_grafiques.flag_transmission_evolution == 1 && !(p * H >= marge - folga && (1 - p) * H >= marge - folga))
      return message(9023, 0, 0, f32(p), f32(marge / H));
  }

  // 12. Every x column starts on a node.
  const double t = tol_0_001 * c.dxscho;
  std::vector<int32_t> iq_ini(static_cast<std::size_t>(nxmax) + 1, 0), iq_fi(iq_ini);
  for (int32_t i = 0; i <= nxmax; ++i) {
    const malla_rec& cell = malla(i, jmin, kmin);
    bool matched = false;
    for (int32_t k = 0; k <= ml.nxq; ++k) {
      const double x = mquan(k, 0).xq;
      if (std::fabs(x - cell.orig_x) < t) {
        matched = true;
        iq_ini[i] = k;
      }
      if (std::fabs(x - cell.orig_x - cell.mida_x) < t) iq_fi[i] = k;
    }
    if (!matched) return message(9003, ml.nxq, i, f32(mquan(ml.nxq, 0).xq), f32(cell.orig_x));
  }
  iq_ini[0] = 0;
  iq_fi[nxmax] = ml.nxq;

  // 13. Dirac: every active z layer starts on a node (tolerance from the x step).
  std::vector<int32_t> jq_ini(static_cast<std::size_t>(nzmax) + 1, 0), jq_fi(jq_ini);
  if (dirac) {
    for (int32_t k = kmin; k <= vc.kmax_act; ++k) {
      const malla_rec& cell = malla(vc.imin_act, jmin, k);
      bool matched = false;
      for (int32_t j = 0; j <= ml.nyq; ++j) {
        const double z = mquan(0, j).zq;
        if (std::fabs(z - cell.orig_z) < t) {
          matched = true;
          jq_ini[k] = j;
        }
        if (std::fabs(z - cell.orig_z - cell.mida_z) < t) jq_fi[k] = j;
      }
      if (!matched) return message(9003, ml.nyq, k, f32(mquan(0, ml.nyq).zq), f32(cell.orig_z));
    }
    jq_ini[0] = 0;
    jq_fi[vc.kmax_act] = ml.nyq;
  }

  // 14. Node ranges into every cell, then the band energies.
  for (int32_t k = 0; k <= nzmax; ++k)
    for (int32_t j = 0; j <= nymax; ++j)
      for (int32_t i = 0; i <= nxmax; ++i) {
        malla_rec& cell = malla(i, j, k);
        cell.iq_ini = iq_ini[i];
        cell.iq_fi = iq_fi[i];
        cell.jq_ini = jq_ini[k];
        cell.jq_fi = jq_fi[k];
      }
  energies_de_banda();

  // 15. Schroedinger stability with the potential energy on the grid: the
  // ratio of step 10 holds for a flat band at 0 V only.
  if (f.flag_superposicio == 0 && f.flag_quantic == 1) {
    double v_lo = 0, v_hi = 0;
    span_de_contactes(v_lo, v_hi);
    const double a = ratio_estabilitat(v_lo, v_hi);
    // R2: the largest step, since the ratio grows with the step.
    if (!(a <= 1)) return message(9021, 0, 0, f32(c.dtscho), f32(c.dtscho / a));
  }
}

}  // namespace kestran
