// Ramo weighting fields of the six faces of the current box: for face f,
// minus the gradient of the potential that is 1 on face f and 0 on the other
// five faces of the empty box, as a double Fourier series over odd indices,
// on a uniform grid over the box.
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/fortran_format.hpp"
#include "electrostatics/corrents.hpp"

namespace kestran {

namespace {

// The series' own pi (single precision) and 16 / pi^2 formed with it in double.
const double kPi = double(3.1415925f);
const double k16Pi2 = 16.0 / (kPi * kPi);
constexpr double kGuard = 500;

// Grid coordinates from the box's first node, the two end nodes moved inward
// by despl_ramo steps.
std::vector<double> grid(int32_t n, double step, double despl) {
  std::vector<double> g(size_t(n) + 1);
  for (size_t i = 0; i < g.size(); ++i) g[i] = step * double(i);
  g.front() = g.front() + despl * step;
  g.back() = g.back() - despl * step;
  return g;
}

// The field of the face s = Ls of a box Ls x Lu x Lw (m paired with u, n with
// w), added into out_s, out_u, out_w at every grid node (is, iu, iw). Every
// product of a term is formed as in a direct evaluation at each node, with the
// same operands in the same order; only the factors that depend on one
// coordinate are computed once per grid line.
template <class Out>
void face_series(const std::vector<double>& S, double Ls, const std::vector<double>& U, double Lu,
                 const std::vector<double>& W, double Lw, int32_t nt, Out&& out) {
  std::vector<int32_t> odd;
  for (int64_t m = 1; m <= nt; m += 2) odd.push_back(int32_t(m));
  const size_t M = odd.size(), NS = S.size(), NU = U.size(), NW = W.size();
  std::vector<double> su(M * NU), cu(M * NU), sw(M * NW), cw(M * NW), P(M * M * NS), D(M * M * NS);
  for (size_t a = 0; a < M; ++a) {
    const int32_t m = odd[a];
    for (size_t i = 0; i < NU; ++i) {
      su[a * NU + i] = std::sin(m * kPi * U[i] / Lu);
      cu[a * NU + i] = (m * kPi / Lu) * std::cos(m * kPi * U[i] / Lu);
    }
    for (size_t i = 0; i < NW; ++i) {
      sw[a * NW + i] = std::sin(m * kPi * W[i] / Lw);
      cw[a * NW + i] = (m * kPi / Lw) * std::cos(m * kPi * W[i] / Lw);
    }
  }
  for (size_t a = 0; a < M; ++a)
    for (size_t b = 0; b < M; ++b) {
      const int32_t m = odd[a], n = odd[b];
      const double beta = kPi * std::sqrt(double(m) * m / (Lu * Lu) + double(n) * n / (Lw * Lw));
      for (size_t i = 0; i < NS; ++i) {
        const double s = S[i];
        const double x = beta * s, y = beta * Ls, c = beta * (s - Ls);
        double p = 0, d = 0;
        if (x <= kGuard && y <= kGuard) {
          const double sh = std::exp(y) - std::exp(-y);
          p = (std::exp(x) - std::exp(-x)) / (sh * m * n);
          d = beta * (std::exp(x) + std::exp(-x)) / (sh * m * n);
        } else if (c >= -kGuard) {
          // Past the guard both ratios are e^(beta (s - Ls)) to double precision.
          p = std::exp(c) / (m * n);
          d = beta * std::exp(c) / (m * n);
        }
        P[(a * M + b) * NS + i] = p;
        D[(a * M + b) * NS + i] = d;
      }
    }
  for (size_t is = 0; is < NS; ++is)
    for (size_t iu = 0; iu < NU; ++iu)
      for (size_t iw = 0; iw < NW; ++iw) {
        double fs = 0, fu = 0, fw = 0;
        for (size_t a = 0; a < M; ++a) {
          const double Su = su[a * NU + iu], Cu = cu[a * NU + iu];
          for (size_t b = 0; b < M; ++b) {
            const double Sw = sw[b * NW + iw], Cw = cw[b * NW + iw];
            const double p = P[(a * M + b) * NS + is], d = D[(a * M + b) * NS + is];
            fs -= d * Su * Sw;
            fu -= p * Cu * Sw;
            fw -= p * Su * Cw;
          }
        }
        out(int32_t(is) + 1, int32_t(iu) + 1, int32_t(iw) + 1, fs * k16Pi2, fu * k16Pi2, fw * k16Pi2);
      }
}

// The mesh cell holding each unshifted grid line: the l of first..last with
// c(l) <= X < c(l + 1); a line no cell holds is clamped to the box.
void cell_table(DArray1& pos, const DArray1& c, int32_t first, int32_t last, double step, int32_t n) {
  if (!pos.allocated() || !c.allocated()) return;
  for (int32_t i = 1; i <= n + 1 && i <= pos.ubound(1); ++i) {
    const double X = c(first) + step * (i - 1);
    int32_t cell = X < c(first) ? first : last;
    for (int32_t l = first; l <= last && l + 1 <= c.ubound(1); ++l)
      if (c(l) <= X && X < c(l + 1)) {
        cell = l;
        break;
      }
    pos(i) = cell;
  }
}

}  // namespace

void creacio_framo_global() {
  const auto& o = omega;
  const auto& p = parameters;
  auto& v1 = varcorrent1;
  auto& v2 = varcorrent2;
  if (!p.cx.allocated() || !p.cy.allocated() || !p.cz.allocated()) return;
  cell_table(v2.ram_posx, p.cx, o.omega_ix1, o.omega_ix2, p.dxramo, p.nxramo);
  cell_table(v2.ram_posy, p.cy, o.omega_iy1, o.omega_iy2, p.dyramo, p.nyramo);
  cell_table(v2.ram_posz, p.cz, o.omega_iz1, o.omega_iz2, p.dzramo, p.nzramo);
  if (!v1.fxramo.allocated() || !v1.fyramo.allocated() || !v1.fzramo.allocated()) return;
  v1.fxramo.fill(0.0);
  v1.fyramo.fill(0.0);
  v1.fzramo.fill(0.0);

  const double Lx = p.cx(o.omega_ix2) - p.cx(o.omega_ix1);
  const double Ly = p.cy(o.omega_iy2) - p.cy(o.omega_iy1);
  const double Lz = p.cz(o.omega_iz2) - p.cz(o.omega_iz1);
  const int32_t nx = p.nxramo, ny = p.nyramo, nz = p.nzramo;
  // The fields are a diagnostic: a box without extent or a grid without
  // divisions along an axis has none, and the run goes on without them.
  if (!(Lx > 0) || !(Ly > 0) || !(Lz > 0) || nx < 1 || ny < 1 || nz < 1) {
    put_record(stdout, Record().text("KESTRAN RUN WARNING [] THE CURRENT BOX HAS NO EXTENT OR NO RAMO DIVISIONS "
                                     "ALONG AN AXIS: ITS RAMO FIELDS ARE ZERO"));
    return;
  }
  const std::vector<double> X = grid(nx, p.dxramo, p.despl_ramo), Y = grid(ny, p.dyramo, p.despl_ramo),
                            Z = grid(nz, p.dzramo, p.despl_ramo);
  auto& FX = v1.fxramo;
  auto& FY = v1.fyramo;
  auto& FZ = v1.fzramo;
  const int32_t nt = p.ntermes_ramo;
  face_series(X, Lx, Y, Ly, Z, Lz, nt, [&](int32_t i, int32_t j, int32_t k, double s, double u, double w) {
    FX(1, i, j, k) = s, FY(1, i, j, k) = u, FZ(1, i, j, k) = w;
  });
  face_series(Y, Ly, X, Lx, Z, Lz, nt, [&](int32_t j, int32_t i, int32_t k, double s, double u, double w) {
    FY(2, i, j, k) = s, FX(2, i, j, k) = u, FZ(2, i, j, k) = w;
  });
  face_series(Z, Lz, X, Lx, Y, Ly, nt, [&](int32_t k, int32_t i, int32_t j, double s, double u, double w) {
    FZ(3, i, j, k) = s, FX(3, i, j, k) = u, FY(3, i, j, k) = w;
  });

  // The faces at 0 mirror those at L: the normal component changes sign.
  for (int32_t i = 1; i <= nx + 1; ++i)
    for (int32_t j = 1; j <= ny + 1; ++j)
      for (int32_t k = 1; k <= nz + 1; ++k) {
        const int32_t im = nx + 2 - i, jm = ny + 2 - j, km = nz + 2 - k;
        FX(4, im, j, k) = -FX(1, i, j, k), FY(4, im, j, k) = FY(1, i, j, k), FZ(4, im, j, k) = FZ(1, i, j, k);
        FX(5, i, jm, k) = FX(2, i, j, k), FY(5, i, jm, k) = -FY(2, i, j, k), FZ(5, i, jm, k) = FZ(2, i, j, k);
        FX(6, i, j, km) = FX(3, i, j, k), FY(6, i, j, km) = FY(3, i, j, k), FZ(6, i, j, km) = -FZ(3, i, j, k);
      }

  // The six potentials of a truncated series do not add up to exactly 1:
  // their mean is removed so that the six fields sum to zero at every node.
  for (auto* F : {&FX, &FY, &FZ})
    for (int32_t i = 1; i <= nx + 1; ++i)
      for (int32_t j = 1; j <= ny + 1; ++j)
        for (int32_t k = 1; k <= nz + 1; ++k) {
          double sum = 0;
          for (int32_t f = 1; f <= 6; ++f) sum += (*F)(f, i, j, k);
          for (int32_t f = 1; f <= 6; ++f) (*F)(f, i, j, k) -= sum / 6.0;
        }
}

}  // namespace kestran
