// Node classes and the node numbering the Poisson system is built on: the
// solved nodes first, then the contact nodes of each volume, then the rest.
#include <algorithm>
#include <cstdint>

#include "check/faces.hpp"
#include "check/message.hpp"
#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/fortran_format.hpp"

namespace kestran {

namespace {

// Each cell type weighs a power of 35, so one sum tells how many cells of each
// type there are (no count exceeds 24).
constexpr int32_t kPow35[4] = {1, 35, 1225, 42875};

int32_t weight(const malla_rec& c) {
  const int32_t t = c.tipus_malla;
  return t >= 0 && t <= 3 ? kPow35[t] : 0;
}

struct Offset {
  int di, dj, dk;
};

// The 8 cells around a node, in the order the contact search relies on.
constexpr Offset kContiguous[8] = {{0, 0, 0},  {-1, -1, -1}, {0, -1, -1}, {0, 0, -1},
                                   {-1, 0, -1}, {-1, 0, 0},  {-1, -1, 0}, {0, -1, 0}};

constexpr Offset kExternal[24] = {
    {1, 0, 0},    {1, -1, -1},  {1, 0, -1},   {1, -1, 0},    // +x
    {-2, -1, -1}, {-2, 0, -1},  {-2, 0, 0},   {-2, -1, 0},   // -x
    {0, 1, 0},    {0, 1, -1},   {-1, 1, -1},  {-1, 1, 0},    // +y
    {-1, -2, -1}, {0, -2, -1},  {-1, -2, 0},  {0, -2, 0},    // -y
    {0, 0, 1},    {-1, 0, 1},   {-1, -1, 1},  {0, -1, 1},    // +z
    {-1, -1, -2}, {0, -1, -2},  {0, 0, -2},   {-1, 0, -2},   // -z
};

constexpr int32_t k8Insulators = 1224;  // 35^2 - 1: no zero-field or contact cell
constexpr int32_t k4Walls = 4899;       // 4*35^2 - 1: at least four zero-field cells
constexpr int32_t kNoContact = 42874;   // 35^3 - 1: no contact cell

}  // namespace

void suma_contigua_8(int32_t& sum, int32_t i, int32_t j, int32_t k) {
  const auto& malla = definicionsdeldispositiu1.malla;
  sum = 0;
  for (const Offset& o : kContiguous) {
    const int32_t a = i + o.di, b = j + o.dj, c = k + o.dk;
    if (a < 0 || b < 0 || c < 0) continue;
    sum += weight(malla(a, b, c));
  }
}

void suma_externa_24(int32_t& sum, int32_t i, int32_t j, int32_t k) {
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  sum = 0;
  for (const Offset& o : kExternal) {
    const int32_t a = i + o.di, b = j + o.dj, c = k + o.dk;
    if (a < 0 || b < 0 || c < 0 || a > nxmax || b > nymax || c > nzmax) continue;
    sum += weight(malla(a, b, c));
  }
}

namespace {

// The current box's node indices along one axis run from 0 to the mesh's
// number of cells there; the message names the setting outside that range.
void box_beyond_mesh(int axis, int32_t first, int32_t last, int32_t cells) {
  if (first >= 0 && last <= cells) return;
  const int32_t at = 2 * axis - (first < 0 ? 1 : 0);
  message(3006, static_cast<int32_t>(std::min<int64_t>(int64_t{cells} * 10 + at, INT32_MAX / 10 * 10 + at)), first < 0 ? first : last);
}

}  // namespace

void definicio_tipus_de_nodes() {
  auto& malla = definicionsdeldispositiu1.malla;
  const auto& vol = definicionsdeldispositiu1.volum;
  auto& x2 = xarxa2;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  const int32_t nvol = malles.nvol;

  if (flags_grafiques.flag_corrent == 1) {
    // Reported, but the numbering still goes on.
    const auto& w = omega;
    box_beyond_mesh(1, w.omega_ix1, w.omega_ix2, nxmax + 1);
    box_beyond_mesh(2, w.omega_iy1, w.omega_iy2, nymax + 1);
    box_beyond_mesh(3, w.omega_iz1, w.omega_iz2, nzmax + 1);
  }

  for (int32_t i = 0; i <= nxmax + 1; ++i)
    for (int32_t j = 0; j <= nymax + 1; ++j)
      for (int32_t k = 0; k <= nzmax + 1; ++k) malla(i, j, k).tipus_node = 10;

  int32_t n = 1;
  auto number = [&](int32_t i, int32_t j, int32_t k, int32_t tipus) {
    malla(i, j, k).tipus_node = tipus;
    x2.indxm(n) = i;
    x2.indym(n) = j;
    x2.indzm(n) = k;
    x2.indmalla(i, j, k) = n;
    ++n;
  };
  // One scan of the interior nodes, i outermost and k innermost.
  auto scan_interior = [&](auto&& visit) {
    for (int32_t i = 1; i <= nxmax; ++i)
      for (int32_t j = 1; j <= nymax; ++j)
        for (int32_t k = 1; k <= nzmax; ++k) visit(i, j, k);
  };

  x2.intern1_desde = n;
  scan_interior([&](int32_t i, int32_t j, int32_t k) {
    int32_t s8 = 0, s24 = 0;
    suma_contigua_8(s8, i, j, k);
    if (s8 > k8Insulators) return;
    suma_externa_24(s24, i, j, k);
    if (s24 <= kNoContact) number(i, j, k, 1);
  });
  x2.intern1_fins = n - 1;

  x2.intern2_desde = n;
  scan_interior([&](int32_t i, int32_t j, int32_t k) {
    int32_t s8 = 0, s24 = 0;
    suma_contigua_8(s8, i, j, k);
    if (s8 > k8Insulators) return;
    suma_externa_24(s24, i, j, k);
    if (s24 > kNoContact) number(i, j, k, 2);
  });
  x2.intern2_fins = n - 1;

  x2.intern3_desde = n;
  scan_interior([&](int32_t i, int32_t j, int32_t k) {
    int32_t s8 = 0;
    suma_contigua_8(s8, i, j, k);
    if (s8 > k4Walls && s8 <= kNoContact) number(i, j, k, 2);
  });
  x2.intern3_fins = n - 1;

  for (int32_t v = 1; v <= nvol; ++v) {
    x2.prim_nod_cont(v) = n;
    scan_interior([&](int32_t i, int32_t j, int32_t k) {
      int32_t s8 = 0;
      suma_contigua_8(s8, i, j, k);
      // At least one contact cell and at least one semiconductor or insulator cell.
      if (s8 <= kNoContact || s8 % 42875 % 1225 <= 0) return;
      int32_t owner = 0;
      for (const Offset& o : kContiguous) {
        const malla_rec& c = malla(i + o.di, j + o.dj, k + o.dk);
        if (c.tipus_malla == 3) owner = c.ivol;
      }
      if (owner == v) number(i, j, k, 5);
    });
    x2.ult_nod_cont(v) = n - 1;
  }

  x2.extern_desde = n;
  for (int32_t i = 0; i <= nxmax + 1; ++i)
    for (int32_t j = 0; j <= nymax + 1; ++j)
      for (int32_t k = 0; k <= nzmax + 1; ++k)
        if (malla(i, j, k).tipus_node == 10) number(i, j, k, 10);
  x2.extern_fins = n - 1;

  // Injecting faces: a semiconductor cell facing a contact whose volume
  // injects electrons.
  for (int32_t i = 1; i <= nxmax; ++i)
    for (int32_t j = 1; j <= nymax; ++j)
      for (int32_t k = 1; k <= nzmax; ++k) {
        if (malla(i, j, k).tipus_malla != 0) continue;
        for (int f = 1; f <= 6; ++f) {
          const FaceOffset& o = kFaceOffsets[f];
          malla_rec& nb = malla(i + o.di, j + o.dj, k + o.dk);
          if (nb.tipus_malla == 3 && vol(nb.ivol).flagelectrons == 1) {
            malla(i, j, k).cara_flag(f) = 1;
            nb.cara_flag(o.opposite) = 2;
          }
        }
      }

  const int64_t nodes = (int64_t{nxmax} + 2) * (int64_t{nymax} + 2) * (int64_t{nzmax} + 2);
  if (x2.extern_fins != nodes) {
    set_error_buffer(Record()
                         .text("ULTIM NODE:")
                         .i(x2.extern_fins)
                         .text(" DIFERENT DE MAX:")
                         .i(static_cast<int32_t>(nodes))
                         .str());
    return;
  }

  // The source (i = 0) and drain (i = nxmax) contacts must reach every corner
  // of their face. A layer one cell thick has a single cell row at the corner.
  const int32_t jlo[2] = {0, std::min(1, nymax)}, jhi[2] = {std::max(nymax - 1, 0), nymax};
  const int32_t klo[2] = {0, std::min(1, nzmax)}, khi[2] = {std::max(nzmax - 1, 0), nzmax};
  const int32_t* jb[4] = {jlo, jlo, jhi, jhi};
  const int32_t* kb[4] = {klo, khi, klo, khi};
  const int32_t layers[2] = {0, nxmax};
  const int32_t codes[2] = {3027, 3028};
  for (int side = 0; side < 2; ++side)
    for (int corner = 0; corner < 4; ++corner) {
      bool walls = true;
      for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
          if (malla(layers[side], jb[corner][a], kb[corner][b]).tipus_malla != 2) walls = false;
      if (walls) {
        message(codes[side]);
        return;
      }
    }
}

}  // namespace kestran
