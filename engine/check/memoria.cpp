/*
 * Allocates the mesh-wide design arrays, releases them by their markers, and counts whole steps.
 * crea_taula_memoria first releases anything an earlier check left, then builds a fresh marker
 * table. It must run before gestor_memoria_global_inici, which passes each array's marker to
 * check_alloc. gestor_memoria_global_final frees only the arrays whose marker reads 1, then frees
 * the table itself.
 */
#include "check/memoria.hpp"

#include <cmath>
#include <cstdint>
#include <functional>

#include "check/message.hpp"
#include "common/blocks/design.hpp"
#include "common/constants.hpp"

namespace kestran {

void crea_taula_memoria() {
  // Releasing first frees arrays from an earlier check while their markers still exist to find
  // them.
  gestor_memoria_global_final();
  check_alloc(varsimul_error.memory.allocate(1, kMarkerCount));
}

void gestor_memoria_global_inici() {
  auto& d1 = definicionsdeldispositiu1;
  auto& p = parameters;
  auto& x2 = xarxa2;
  const int32_t nx = malles.nx, ny = malles.ny, nz = malles.nz;
  // Node numbers must fit their 32-bit arrays; each factor is widened before
  // the +2 and the product is checked before the third factor joins it.
  const int64_t fx = int64_t{nx} + 2, fy = int64_t{ny} + 2, fz = int64_t{nz} + 2;
  // Example: nx = ny = nz = 1000 gives 1002^3 = 1,006,012,008 nodes, which is below INT32_MAX and
  // passes.
  if (fx <= 0 || fy <= 0 || fz <= 0 || fx * fy > INT32_MAX || fx * fy * fz > INT32_MAX) check_alloc(kAllocFailed);
  // The node count includes two extra layers on each axis; the 1-based node arrays below are sized
  // by it.
  malles.ntot = static_cast<int32_t>(fx * fy * fz);
  const int32_t ntot = malles.ntot;

  check_alloc(d1.malla.allocate(0, nx, 0, ny, 0, nz), kMarkMalla);
  check_alloc(d1.mate.allocate(0, malles.nmat), kMarkMate);
  check_alloc(p.dx.allocate(0, nx), kMarkDx);
  check_alloc(p.dy.allocate(0, ny), kMarkDy);
  check_alloc(p.dz.allocate(0, nz), kMarkDz);
  // The coordinate arrays hold one entry more than the size arrays: the far edge of the last cell.
  check_alloc(p.cx.allocate(0, nx + 1), kMarkCx);
  check_alloc(p.cy.allocate(0, ny + 1), kMarkCy);
  check_alloc(p.cz.allocate(0, nz + 1), kMarkCz);
  check_alloc(varpoisson.indx.allocate(1, ntot), kMarkIndx);
  check_alloc(x2.indxm.allocate(1, ntot), kMarkIndxm);
  check_alloc(x2.indym.allocate(1, ntot), kMarkIndym);
  check_alloc(x2.indzm.allocate(1, ntot), kMarkIndzm);
  check_alloc(x2.indmalla.allocate(0, nx, 0, ny, 0, nz), kMarkIndmalla);
  check_alloc(x2.prim_nod_cont.allocate(1, malles.nvol), kMarkPrimNodCont);
  check_alloc(x2.ult_nod_cont.allocate(1, malles.nvol), kMarkUltNodCont);
}

void gestor_memoria_global_final() {
  auto& mem = varsimul_error.memory;
  if (!mem.allocated()) return;
  auto& d1 = definicionsdeldispositiu1;
  auto& d2 = definicionsdeldispositiu2;
  auto& p = parameters;
  auto& x2 = xarxa2;
  const std::pair<int32_t, std::function<void()>> arrays[] = {
      {kMarkVolum, [&] { d1.volum.deallocate(); }},
      {kMarkMate, [&] { d1.mate.deallocate(); }},
      {kMarkMalla, [&] { d1.malla.deallocate(); }},
      {kMarkDx, [&] { p.dx.deallocate(); }},
      {kMarkDy, [&] { p.dy.deallocate(); }},
      {kMarkDz, [&] { p.dz.deallocate(); }},
      {kMarkCx, [&] { p.cx.deallocate(); }},
      {kMarkCy, [&] { p.cy.deallocate(); }},
      {kMarkCz, [&] { p.cz.deallocate(); }},
      {kMarkIndx, [&] { varpoisson.indx.deallocate(); }},
      {kMarkIndxm, [&] { x2.indxm.deallocate(); }},
      {kMarkIndym, [&] { x2.indym.deallocate(); }},
      {kMarkIndzm, [&] { x2.indzm.deallocate(); }},
      {kMarkIndmalla, [&] { x2.indmalla.deallocate(); }},
      {kMarkPrimNodCont, [&] { x2.prim_nod_cont.deallocate(); }},
      {kMarkUltNodCont, [&] { x2.ult_nod_cont.deallocate(); }},
      {kMarkReservoir, [&] { d2.reservoir.deallocate(); }},
      {kMarkMquan, [&] { d1.mquan.deallocate(); }},
      {kMarkPv, [&] { d2.pv.deallocate(); }},
      {kMarkDxp, [&] { p.dxp.deallocate(); }},
      {kMarkDyp, [&] { p.dyp.deallocate(); }},
      {kMarkDzp, [&] { p.dzp.deallocate(); }},
      {kMarkCxp, [&] { p.cxp.deallocate(); }},
      {kMarkCyp, [&] { p.cyp.deallocate(); }},
      {kMarkCzp, [&] { p.czp.deallocate(); }},
      {kMarkTpv, [&] { p.tpv.deallocate(); }},
  };
  for (const auto& [marker, release] : arrays) {
    // Clearing the marker after release keeps a later pass from freeing the same array twice.
    if (mem(marker) == 1) {
      release();
      mem(marker) = 0;
    }
  }
  mem.deallocate();
}

void flooracuracy(double valor, double pas, int32_t& n) {
  const double q = valor / pas;
  if (std::isnan(q)) {
    n = 0;
    return;
  }
  // Beyond the integer range in either direction (an infinite quotient from
  // pas = 0 included) the count cannot be formed.
  if (q > 2e9 || q < -2e9) {
    // n keeps whatever value the caller passed in.
    message(3031, 0, 0, valor, pas);
    return;
  }
  // The remainder is exact; taking n from (valor - r) / pas rounded keeps n the
  // greatest integer not above the exact quotient even when valor / pas rounds
  // up to a whole number.
  double r = std::fmod(valor, pas);
  // fmod takes the sign of valor; when the signs differ, r is shifted by pas. Example: valor = -7,
  // pas = 2 gives fmod = -1, so r = 1 and n = (-8)/2 = -4, which is floor(-3.5).
  if (r != 0.0 && ((valor < 0) != (pas < 0))) r += pas;
  n = static_cast<int32_t>(std::llround((valor - r) / pas));
  // A remainder that reaches pas once scaled by tol_1_00001 counts as one more whole step.
  if (r * tol_1_00001 >= pas) n += 1;
}

}  // namespace kestran
