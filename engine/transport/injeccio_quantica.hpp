// Injection of quantum electrons: the wave packet of a candidate is started
// in the lead and followed until enough of it has entered the active region.
#pragma once

#include <cstdint>

#include "common/blocks/design.hpp"
#include "common/blocks/transport.hpp"

namespace kestran {

// Probability W that has entered the active region from the lead of face
// cara (4: towards +x, 1: towards -x) for the Schroedinger candidate in
// slot_lliure. The packet is started and stepped until W reaches the draw U
// left in aleat, W falls twice in a row once above 1e-5, or 1e-12 s of packet
// time have passed. The candidate is listed only for the duration; its clock
// temps keeps the packet time at which the loop stopped.
void calcul_norma_injeccio(double& W, int32_t cara);

// Wave-packet placement of the quantum candidate in slot s injected by
// reservoir r (schedule entry e, 0 for continuous injection): packet fields,
// position and the acceptance weight W, with the draw U left in aleat.
// false when the placement cannot be made in this version (the caller then
// creates nothing).
bool placament_quantic(int32_t s, int32_t r, int32_t e, double& W);

// The Dirac branch of the placement: the start drawn (continuous) or
// prescribed (scheduled) in the lead, then the first flight; U = 0.5.
bool placament_dirac(int32_t s, const reservoir_rec& R, int32_t e, bool programada, double& W);

// The Bohmian first flight of Dirac trajectory p guided by the wave of slot
// q over the budget b [s] (what is left on return); o = 1 when the trajectory
// reaches either x end of the grid. The velocity is held from wall to wall.
void moure_particula_injeccio(int32_t p, int32_t q, double& b, int32_t& o);

// The flight itself, with the velocity taken from vel(vx, vz, p, q).
template <class Velocitat>
void vol_injeccio(int32_t p, int32_t q, double& b, int32_t& o, Velocitat&& vel);

// Every other listed particle's slice gets a copy of slot s's packet (time
// levels 0 and 1), and slot s's slice a copy of each other packet.
void copia_intercanvi(int32_t s);

// ---------------------------------------------------------------------------

template <class Velocitat>
void vol_injeccio(int32_t p, int32_t q, double& b, int32_t& o, Velocitat&& vel) {
  particula& pt = definicionsdeldispositiu2.pb(p);
  const auto& pm = parameters;
  const int32_t nxq = malles.nxq, nzp = malles.nzp;
  const double dt = contact.dtscho;
  const double lent = double(1e-7f), empenta = double(0.001f);
  const double mai = 1000.0 * malles.npassos_dt * dt;  // no wall ahead on that axis
  auto clamp = [empenta](double& x, const DArray1& c, const DArray1& d, int32_t i) {
    if (x >= c(i + 1)) x = c(i + 1) - empenta * d(i);
    if (x <= c(i)) x = c(i) + empenta * d(i);
  };
  auto temps_paret = [&](double v, double x, const DArray1& c, int32_t i, int32_t& dir) {
    if (v >= lent) {
      dir = 1;
      return (c(i + 1) - x) / v;
    }
    if (v <= -lent) {
      dir = -1;
      return (x - c(i)) / (-v);
    }
    dir = 0;
    return mai;
  };
  for (;;) {
    // A trajectory past the x ends has reached them; one past the second
    // axis's ends (only a crossing can take it there) has left the grid.
    if (pt.ix < 0 || pt.ix > nxq - 1) {
      o = 1;
      return;
    }
    if (pt.iz < 0 || pt.iz > nzp - 1) return;
    const double B = b;
    double vx = 0, vz = 0;
    {
      // The velocity is the field's mean over the flight it is held for: the
      // time left of this step, as in the particle mover.
      auto& left = varsimul_clasica3.temps_restant;
      const double kept = left;
      left = B;
      vel(vx, vz, p, q);
      left = kept;
    }
    pt.vx = vx, pt.vy = 0, pt.vz = vz;
    int32_t dx = 0, dz = 0;
    const double tx = temps_paret(vx, pt.x, pm.cxp, pt.ix, dx);
    const double tz = temps_paret(vz, pt.z, pm.czp, pt.iz, dz);
    double t = mai;
    int32_t cx = 0, cz = 0;
    if (tx < t) t = tx, cx = dx;
    if (tz < t) t = tz, cx = 0, cz = dz;
    if (t <= B) {
      b -= t;
      if (pt.ix + cx >= nxq || pt.ix + cx <= 0) {
        o = 1;
        return;
      }
      if (cx == 1) {
        pt.x = pm.cxp(pt.ix + 1) + empenta * pm.dxp(pt.ix);
        pt.ix += 1;
      } else if (cx == -1) {
        pt.x = pm.cxp(pt.ix) - empenta * pm.dxp(pt.ix);
        pt.ix -= 1;
      } else {
        pt.x += vx * t;
        clamp(pt.x, pm.cxp, pm.dxp, pt.ix);
      }
      if (cz == 1) {
        pt.z = pm.czp(pt.iz + 1) + empenta * pm.dzp(pt.iz);
        pt.iz += 1;
      } else if (cz == -1) {
        pt.z = pm.czp(pt.iz) - empenta * pm.dzp(pt.iz);
        pt.iz -= 1;
      } else {
        pt.z += vz * t;
        clamp(pt.z, pm.czp, pm.dzp, pt.iz);
      }
      continue;
    }
    pt.x += vx * B;
    pt.z += vz * B;
    clamp(pt.x, pm.cxp, pm.dxp, pt.ix);
    clamp(pt.z, pm.czp, pm.dzp, pt.iz);
    b -= B;
    if (b < dt / 100000.0) return;
  }
}

}  // namespace kestran
