// Time evolution of the one-dimensional Schroedinger wave packets.
#include "quantum/evolucio.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "quantum/dirac.hpp"
#include "quantum/norma.hpp"

namespace kestran {

namespace {

using cplx = std::complex<double>;

// i * r * z written out: GCC's generic complex product would call __muldc3.
inline cplx times_i(double r, cplx z) { return {-r * z.imag(), r * z.real()}; }

constexpr double kMarkThreshold = double(1e-6f);

// Marker of one call, kept between calls so that a step allocates nothing.
std::vector<uint8_t>& marker_buffer() {
  static std::vector<uint8_t> m;
  return m;
}

}  // namespace

void schrodinger_step(const SchrodingerStep& s) {
  const int32_t n = s.nxq;
  cplx* w = s.w;
  const long st = s.stride;
  auto lev = [w, st](int l, int32_t i) -> cplx& { return w[i * st + l]; };

  std::vector<uint8_t>& mark = marker_buffer();
  if (mark.size() < static_cast<std::size_t>(n) + 1) mark.resize(static_cast<std::size_t>(n) + 1);

  int32_t g0 = *s.gini, g1 = *s.gfin;
  if (g0 > 0) --g0;
  if (g1 < n) ++g1;
  *s.gini = g0;
  *s.gfin = g1;

  // The marks read span the window and the central region with its two
  // neighbours (computed wherever the window is): only those start at zero,
  // not the whole line, and the window's are then set.
  const int32_t m0 = std::min(g0, s.ixp_min - 1), m1 = std::max(g1, s.ixp_max + 1);
  std::fill(mark.begin() + m0, mark.begin() + (m1 + 1), uint8_t{0});

  for (int32_t i = g0; i <= g1; ++i) {
    const cplx z = lev(1, i);
    mark[i] = (std::abs(z.real()) > kMarkThreshold || std::abs(z.imag()) > kMarkThreshold) ? 1 : 0;
  }

  const bool shift = s.shift != 0.0;
  const double G = s.shift, G2 = s.shift * s.shift;
  // The momentum-shift term: real cte_scho4 times a central difference, and
  // the purely imaginary cte_scho5 times psi.
  auto add_shift = [&](int32_t i, cplx& out) {
    if (!shift) return;
    const cplx d = lev(1, i + 1) - lev(1, i - 1);
    out += (s.c4[i].real() * G) * d + times_i(s.c5[i].imag() * G2, lev(1, i));
  };

  // Leads: constant coefficients from the lead node next to the central
  // region; both are purely imaginary, i*alpha and i*beta.
  const int32_t a = s.ixp_min - 1, b = s.ixp_max + 1;
  const double alpha_l = s.c1[a].imag(), beta_l = s.c2[a].imag() * s.V[a * s.vstride] - s.c3[a].imag();
  const double alpha_r = s.c1[b].imag(), beta_r = s.c2[b].imag() * s.V[b * s.vstride] - s.c3[b].imag();

  if (g0 == 0) lev(2, 0) = lev(0, 0) + times_i(alpha_l, lev(1, 1) + lev(1, 0)) + times_i(beta_l, lev(1, 0));
  auto lead = [&](int32_t lo, int32_t hi, double al, double be) {
    for (int32_t i = lo; i <= hi; ++i) {
      if ((mark[i - 1] | mark[i] | mark[i + 1]) == 0) {
        lev(2, i) = 0.0;
        continue;
      }
      cplx out = lev(0, i) + times_i(al, lev(1, i + 1) + lev(1, i - 1)) + times_i(be, lev(1, i));
      add_shift(i, out);
      lev(2, i) = out;
    }
  };
  lead(g0 + 1, s.ixp_min - 1, alpha_l, beta_l);

  // Central region, position-dependent mass: the interval (i, i+1) carries
  // m(i). A node's slope over mass behind is the one ahead of the node before
  // (the same operation on the same values): carried over, it costs one
  // division pair a node instead of two.
  bool carried = false;
  cplx ahead_before;
  for (int32_t i = s.ixp_min; i <= s.ixp_max; ++i) {
    if ((mark[i - 1] | mark[i] | mark[i + 1]) == 0) {
      lev(2, i) = 0.0;
      carried = false;
      continue;
    }
    const double mi = s.mass[i * s.mstride];
    const cplx p1 = lev(1, i);
    const cplx ahead = (lev(1, i + 1) - p1) / mi;
    const cplx behind = carried ? ahead_before : (p1 - lev(1, i - 1)) / s.mass[(i - 1) * s.mstride];
    ahead_before = ahead;
    carried = true;
    const cplx lap = ahead - behind;
    cplx out = lev(0, i) + times_i(s.c1[i].imag() * mi, lap) + times_i(s.c2[i].imag() * s.V[i * s.vstride], p1);
    add_shift(i, out);
    lev(2, i) = out;
  }

  lead(s.ixp_max + 1, g1 - 1, alpha_r, beta_r);
  if (g1 == n) lev(2, n) = lev(0, n) + times_i(alpha_r, lev(1, n) + lev(1, n - 1)) + times_i(beta_r, lev(1, n));

  for (int32_t i = g0; i <= g1; ++i) {
    if (s.ant != nullptr) s.ant[i * s.ant_stride] = lev(0, i);
    lev(0, i) = lev(1, i);
    lev(1, i) = lev(2, i);
  }

  if (s.mask != nullptr) {
    const int32_t wn = s.mask_nodes;
    double absorbit = 0.0;
    auto scale = [&](int32_t i) {
      const double f = s.mask[i];
      absorbit += (1.0 - f * f) * std::norm(lev(1, i));
      lev(0, i) *= f;
      lev(1, i) *= f;
    };
    for (int32_t i = std::max(0, n - wn); i <= n; ++i) scale(i);
    for (int32_t i = 0; i <= std::min(wn, n); ++i) scale(i);
    if (s.absorbit != nullptr) *s.absorbit += absorbit;
  }
}

namespace {

// The step of particle p's wave in slice q as the run sets it up: its
// potential, masses, coefficients, window and momentum shift.
SchrodingerStep pas_de(int32_t p, int32_t q) {
  const int32_t n = malles.nxq;
  auto& a = antisimetria;
  const auto& ct = varsimul_ctescho;
  const int32_t r = flags.flag_exchange == 1 ? q : p;

  const double G = definicionsdeldispositiu2.pb(p).px_extra;
  const bool shift = flags.flag_scattering == 1 && G != 0.0;

  SchrodingerStep s;
  s.nxq = n;
  s.ixp_min = varsimul_clasica.ixp_min;
  s.ixp_max = varsimul_clasica.ixp_max;
  s.w = &a.wave1d(0, p, 0, q);
  s.stride = n > 0 ? &a.wave1d(0, p, 1, q) - s.w : 0;
  const auto& pq = particulasquantiques;
  s.V = &pq.enepot(r, 0, 0);
  s.vstride = n > 0 ? &pq.enepot(r, 1, 0) - s.V : 0;
  const auto& mq = definicionsdeldispositiu1.mquan;
  s.mass = &mq(0, 0).massa;
  s.mstride = n > 0 ? &mq(1, 0).massa - s.mass : 0;
  s.c1 = &ct.cte_scho1(0);
  s.c2 = &ct.cte_scho2(0);
  s.c3 = &ct.cte_scho3(0);
  if (shift) {
    s.c4 = &ct.cte_scho4(0);
    s.c5 = &ct.cte_scho5(0);
    s.shift = G;
  }
  s.gini = &a.gini(p, q);
  s.gfin = &a.gfin(p, q);
  return s;
}

}  // namespace

void evolucion_gausiana(int32_t p, int32_t q) {
  if (flags.flag_quantic == 2) {
    pas_dirac(p);
    return;
  }
  if (flags.flag_quantic != 1) return;
  const int32_t n = malles.nxq;
  auto& a = antisimetria;
  SchrodingerStep s = pas_de(p, q);
  // One copy per packet: with exchange every partner slice steps p, and its
  // energy is read from its own slice.
  if (a.wave1d_ant.allocated() && (flags.flag_exchange != 1 || q == p)) {
    s.ant = &a.wave1d_ant(p, 0);
    s.ant_stride = n > 0 ? &a.wave1d_ant(p, 1) - s.ant : 0;
  }
  double absorbit = 0.0;
  if (flags.flag_absorcio == 1) {
    s.mask = &varsimul_bucle.boundary(0, 1);
    s.mask_nodes = finestrequantica.nodes_absorcio;
    s.absorbit = &absorbit;
  }
  schrodinger_step(s);
  // What the strips took has left the grid; the zero-slope ends let nothing out.
  if (absorbit != 0.0) anota_sortida(p, q, absorbit * contact.dxscho);
}

void aplica_pas(int32_t p, int32_t q, const std::vector<std::complex<double>>& in, std::vector<std::complex<double>>& out) {
  const int32_t n = malles.nxq;
  SchrodingerStep s = pas_de(p, q);
  // The step on a scratch wave whose earlier level is zero: its new level is
  // the step's operator applied to `in`, over the whole line.
  static std::vector<cplx> w;
  w.assign(3 * (static_cast<std::size_t>(n) + 1), cplx(0.0));
  for (int32_t i = 0; i <= n; ++i) w[3 * static_cast<std::size_t>(i) + 1] = in[i];
  int32_t g0 = 0, g1 = n;
  s.w = w.data();
  s.stride = 3;
  s.gini = &g0;
  s.gfin = &g1;
  schrodinger_step(s);
  out.resize(static_cast<std::size_t>(n) + 1);
  for (int32_t i = 0; i <= n; ++i) out[i] = w[3 * static_cast<std::size_t>(i) + 1];
}

void nivell_propi(int32_t p, int32_t q, const std::vector<cplx>& psi, int sentit, std::vector<cplx>& out) {
  constexpr int kTermesMax = 24;
  constexpr double kTermeNegligible = 1e-10;
  const auto nodes = static_cast<std::size_t>(malles.nxq) + 1;
  static std::vector<cplx> terme, pas;
  terme.assign(psi.begin(), psi.begin() + static_cast<std::ptrdiff_t>(nodes));
  double escala = 0.0;
  for (const cplx& v : terme) escala += std::norm(v);
  escala = std::sqrt(escala);
  aplica_pas(p, q, terme, pas);
  out.resize(nodes);
  for (std::size_t i = 0; i < nodes; ++i) out[i] = terme[i] + 0.5 * double(sentit) * pas[i];
  double coef = 1.0;  // binomial coefficient (1/2 over k)
  for (int k = 1; k <= kTermesMax; ++k) {
    aplica_pas(p, q, terme, pas);
    aplica_pas(p, q, pas, terme);
    coef *= (1.5 - k) / k;
    double mida = 0.0;
    for (std::size_t i = 0; i < nodes; ++i) {
      terme[i] *= 0.25;
      out[i] += coef * terme[i];
      mida += std::norm(terme[i]);
    }
    if (std::fabs(coef) * std::sqrt(mida) <= kTermeNegligible * escala) break;
  }
}

int32_t llesca_propia(int32_t p) { return flags.flag_exchange == 1 ? p : malles.nslices_ona; }

}  // namespace kestran
