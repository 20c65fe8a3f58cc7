// The particle mesh: the cells in which particles move and are counted. Its x
// axis is the quantum grid with quantum particles (and, in the Dirac scheme,
// its z axis too); otherwise it is the classical mesh.
#include <algorithm>
#include <cstdint>

#include "check/memoria.hpp"
#include "check/message.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/run.hpp"

namespace kestran {

void traduccio_variables_particules() {
  auto& ml = malles;
  auto& p = parameters;
  const auto& f = flags;
  const auto& malla = definicionsdeldispositiu1.malla;
  const auto& vol = definicionsdeldispositiu1.volum;
  const auto& mquan = definicionsdeldispositiu1.mquan;
  auto& act = varsimul_clasica;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  const int32_t nxq = ml.nxq, nyq = ml.nyq;

  if (f.flag_quantic == 1) {
    ml.nxp = nxq;
    ml.nzp = nzmax;
  } else if (f.flag_quantic == 2) {
    ml.nxp = nxq;
    ml.nzp = nyq;
  } else if (f.flag_particles == 1) {
    ml.nxp = nxmax;
    ml.nzp = nzmax;
  }
  const int32_t nxp = ml.nxp, nzp = ml.nzp;

  check_alloc(p.dxp.allocate(0, nxp), kMarkDxp);
  check_alloc(p.cxp.allocate(0, int64_t{nxp} + 1), kMarkCxp);
  check_alloc(p.dyp.allocate(0, nymax), kMarkDyp);
  check_alloc(p.dzp.allocate(0, nzp), kMarkDzp);
  check_alloc(p.cyp.allocate(0, int64_t{nymax} + 1), kMarkCyp);
  check_alloc(p.czp.allocate(0, int64_t{nzp} + 1), kMarkCzp);
  check_alloc(p.tpv.allocate(0, nxp, 0, nymax, 0, nzp), kMarkTpv);

  // The quantum grid must cover every node the mesh reads. In the full check
  // the grid step always builds it so (and refuses an empty grid with 9018),
  // so this guards direct calls of the step only: a grid that does not cover
  // the mesh is refused instead of read out of bounds.
  if (f.flag_quantic == 1 || f.flag_quantic == 2) {
    const bool covered = mquan.allocated() && mquan.lbound(1) <= 0 && mquan.ubound(1) >= nxq &&
                         mquan.lbound(2) <= 0 && mquan.ubound(2) >= nyq && nxq >= 0 && nyq >= 0;
    if (!covered) {
      message(9004);
      return;
    }
  }

  // The volume of cell (i, j, k); 0 for a cell index outside the mesh.
  auto cell_volume = [&](int32_t i, int32_t j, int32_t k) {
    if (i < 0 || j < 0 || k < 0 || i > nxmax || j > nymax || k > nzmax) return int32_t{0};
    return malla(i, j, k).ivol;
  };

  // y, and z from the classical mesh, as every scheme but Dirac takes them.
  auto classical_y = [&] {
    for (int32_t j = 0; j <= nymax; ++j) {
      p.cyp(j) = p.cy(j);
      p.dyp(j) = p.dy(j);
    }
    p.cyp(nymax + 1) = p.dyp(nymax) + p.cyp(nymax);
  };
  auto classical_z = [&] {
    for (int32_t k = 0; k <= nzmax; ++k) {
      p.czp(k) = p.cz(k);
      p.dzp(k) = p.dz(k);
    }
    p.czp(nzmax + 1) = p.dzp(nzmax) + p.czp(nzmax);
  };
  auto quantum_x = [&] {
    const double dx = contact.dxscho;
    for (int32_t i = 0; i <= nxq; ++i) {
      p.cxp(i) = mquan(i, nyq).xq;
      p.dxp(i) = dx;
    }
    p.cxp(nxq + 1) = p.cxp(nxq) + dx;
  };

  if (f.flag_quantic == 1) {
    quantum_x();
    classical_y();
    classical_z();
    for (int32_t i = 0; i <= nxp; ++i) {
      const int32_t cx = mquan(i, 0).cela_x;
      for (int32_t j = 0; j <= nymax; ++j)
        for (int32_t k = 0; k <= nzp; ++k) p.tpv(i, j, k) = cell_volume(cx, j, k);
    }
  } else if (f.flag_quantic == 2) {
    quantum_x();
    classical_y();
    const double dz = contact.dzscho;
    for (int32_t k = 0; k <= nyq; ++k) {
      p.czp(k) = mquan(nxq, k).zq;
      p.dzp(k) = dz;
    }
    p.czp(nyq + 1) = p.czp(nyq) + dz;
    for (int32_t i = 0; i <= nxp; ++i)
      for (int32_t k = 0; k <= nzp; ++k) {
        const node_quantic& node = mquan(i, k);
        for (int32_t j = 0; j <= nymax; ++j) p.tpv(i, j, k) = cell_volume(node.cela_x, j, node.cela_z);
      }
  } else if (f.flag_particles == 1) {
    for (int32_t i = 0; i <= nxp; ++i) {
      p.cxp(i) = p.cx(i);
      p.dxp(i) = p.dx(i);
    }
    p.cxp(nxp + 1) = p.dxp(nxp) + p.cxp(nxp);
    classical_y();
    classical_z();
    for (int32_t i = 0; i <= nxp; ++i)
      for (int32_t j = 0; j <= nymax; ++j)
        for (int32_t k = 0; k <= nzp; ++k) p.tpv(i, j, k) = malla(i, j, k).ivol;
  }

  // The x range of the semiconductor region on the transport line.
  auto semiconductor = [&](int32_t v) { return v >= 1 && v <= malles.nvol && vol(v).tipus_contorn == 0; };
  const int64_t none = int64_t{nxp} + 1;
  int64_t lo = none, hi = -1;
  auto take = [&](int32_t i) {
    lo = std::min<int64_t>(lo, i);
    hi = std::max<int64_t>(hi, i);
  };
  const int32_t j0 = act.jmin_act, k0 = act.kmin_act;
  const bool j_in = j0 >= 0 && j0 <= nymax;
  if (f.flag_quantic == 1 || f.flag_particles == 1) {
    // A Dirac mesh counts z on the quantum grid: a classical layer index
    // beyond it finds no line, and the design is refused below.
    if (j_in && k0 >= 0 && k0 <= nzp)
      for (int32_t i = 0; i <= nxp; ++i)
        if (semiconductor(p.tpv(i, j0, k0))) take(i);
  } else if (f.flag_quantic == 2) {
    if (j_in)
      for (int32_t i = 0; i <= nxp; ++i)
        for (int32_t k = 0; k <= nzp; ++k)
          if (semiconductor(p.tpv(i, j0, k))) take(i);
  }
  act.ixp_min = static_cast<int32_t>(std::min<int64_t>(lo, INT32_MAX));
  act.ixp_max = static_cast<int32_t>(hi);
  if (lo == none || hi == -1) message(9004);
}

}  // namespace kestran
