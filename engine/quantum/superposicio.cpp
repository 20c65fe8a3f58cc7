// Scattering-state table, projection and superposition step.
#include "quantum/superposicio.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <iterator>
#include <utility>
#include <vector>

#include <lapacke.h>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/fortran_format.hpp"
#include "common/run_state.hpp"
#include "common/stop.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/norma.hpp"

namespace kestran {

namespace {

using cplx = std::complex<double>;

// Products written out: GCC's generic complex product would call __muldc3.
inline cplx mul(cplx a, cplx b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// The table's end nodes need two neighbours inside the grid.
void comprova_graella() {
  if (malles.nxq < 3) stop_with_line("KESTRAN RUN ERROR [] THE SCATTERING STATES NEED AT LEAST FOUR QUANTUM NODES");
}

// Contiguous work vector of nxq + 1 values, kept so that a step allocates nothing.
std::vector<cplx>& buffer(std::size_t n) {
  static std::vector<cplx> b;
  if (b.size() < n) b.resize(n);
  return b;
}

// The higher of the two lead edges [eV] of the table's profile: the origin of
// the table's common energy grid.
double energia_alta(const blk_extres_superposicio& es) { return std::max(es.enepot_taula_0, es.enepot_taula_n); }

// The lower lead edge [eV]: the origin of the reflected family's energies.
double energia_baixa(const blk_extres_superposicio& es) { return std::min(es.enepot_taula_0, es.enepot_taula_n); }

// Column i (1..nk_reflectit) of the reflected family, nodes 0..nxq.
cplx* columna_reflectit(int32_t i) {
  return extres_superposicio.phy_reflectit.data() + static_cast<std::size_t>(i - 1) * (static_cast<std::size_t>(malles.nxq) + 1);
}

// Column i (1..nk_lligat) of the bound states, nodes 0..nxq.
cplx* columna_lligat(int32_t i) {
  return extres_superposicio.phy_lligat.data() + static_cast<std::size_t>(i - 1) * (static_cast<std::size_t>(malles.nxq) + 1);
}

// c[i - 1] = dx sum_x conj(col_i(x)) psi(x) for the columns i = 1..count of
// a family kept one after another (the reflected or the bound states).
template <class Columna>
void projecta_familia(Columna columna, int32_t count, const std::vector<cplx>& psi, std::vector<cplx>& c) {
  for (int32_t i = 1; i <= count; ++i) {
    const cplx* col = columna(i);
    cplx s = 0.0;
    for (int32_t x = 0; x <= malles.nxq; ++x) s += std::conj(col[x]) * psi[x];
    c[static_cast<std::size_t>(i - 1)] = s * contact.dxscho;
  }
}

// sum(x) += turn_i c[i - 1] dk col_i(x) over the columns i = 1..count of
// such a family, each turned to its clock by gira(i).
template <class Columna, class Gira>
void suma_familia(Columna columna, Gira gira, int32_t count, const std::vector<cplx>& c, std::vector<cplx>& sum) {
  for (int32_t i = 1; i <= count; ++i) {
    const cplx g = c[static_cast<std::size_t>(i - 1)];
    if (g == 0.0) continue;
    const cplx a = mul(gira(i), g) * extres_superposicio.dk_superposicio;
    const cplx* col = columna(i);
    for (int32_t x = 0; x <= malles.nxq; ++x) sum[x] += mul(a, col[x]);
  }
}

// Shoots a stationary state at energy E [eV] in the profile of slice q from
// the two boundary values already placed at the far end: towards node 0
// (leftward) or towards node nxq.
void dispara(cplx* col, bool leftward, double E, int32_t q) {
  const auto& V = particulasquantiques.enepot;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const int32_t n = malles.nxq;
  const double dx = contact.dxscho;
  const double K = dx * dx * q_e / (hbar * hbar);
  if (leftward) {
    // Both terms carry the mass of the left node of the interval (i, i+1),
    // as the rightward sweep and the step do: current is conserved at mass steps.
    for (int32_t i = n - 2; i >= 0; --i) {
      const double mi = mq(i, 0).massa;
      const double r = mi / mq(i + 1, 0).massa;
      const double a = 2.0 * mi * K * (V(q, i + 1, 0) - E) + 1.0 + r;
      col[i] = a * col[i + 1] - r * col[i + 2];
    }
  } else {
    for (int32_t i = 2; i <= n; ++i) {
      const double m1 = mq(i - 1, 0).massa;
      const double r = m1 / mq(i - 2, 0).massa;
      const double a = 2.0 * m1 * K * (V(q, i - 1, 0) - E) + 1.0 + r;
      col[i] = a * col[i - 1] - r * col[i - 2];
    }
  }
}

// The table build slot p's coefficients in slice q were taken on and the
// clock of its last superposition.
struct Projeccio {
  int64_t& versio;
  double& rellotge;
};

Projeccio projeccio(int32_t p, int32_t q) {
  auto& es = extres_superposicio;
  const auto np = static_cast<std::size_t>(std::max(malles.nmax_particules, 1));
  const auto nq = static_cast<std::size_t>(std::max(malles.nslices_ona, 1));
  if (es.versio_gausk.size() != np * nq) {
    es.versio_gausk.assign(np * nq, 0);
    es.rellotge_gausk.assign(np * nq, 0.0);
    es.gausk_reflectit.assign(np * nq, {});
    es.gausk_lligat.assign(np * nq, {});
    es.fase_gausk.assign(np, {});
    es.versio_fase.assign(np, 0);
  }
  const auto i = static_cast<std::size_t>(p - 1) * nq + static_cast<std::size_t>(q - 1);
  return {es.versio_gausk.at(i), es.rellotge_gausk.at(i)};
}

}  // namespace

namespace {

// Packet (p, q)'s coefficients of one family of extra states, at least as
// many as the present table's family has.
std::vector<std::complex<double>>& coef_familia(std::vector<std::vector<std::complex<double>>>& familia, const int32_t& n,
                                                int32_t p, int32_t q) {
  projeccio(p, q);
  const auto nq = static_cast<std::size_t>(std::max(malles.nslices_ona, 1));
  auto& c = familia.at(static_cast<std::size_t>(p - 1) * nq + static_cast<std::size_t>(q - 1));
  // Never shortened: while another packet's table is in place, a reader of
  // this packet's coefficients must not cut those its own table has more of.
  if (c.size() < static_cast<std::size_t>(std::max(n, 0))) c.resize(static_cast<std::size_t>(n));
  return c;
}

}  // namespace

std::vector<std::complex<double>>& coef_reflectit(int32_t p, int32_t q) {
  auto& es = extres_superposicio;
  return coef_familia(es.gausk_reflectit, es.nk_reflectit, p, q);
}

std::vector<std::complex<double>>& coef_lligat(int32_t p, int32_t q) {
  auto& es = extres_superposicio;
  return coef_familia(es.gausk_lligat, es.nk_lligat, p, q);
}

double energia_lligat(int32_t i) {
  const auto& es = extres_superposicio;
  return es.energia_lligat.at(static_cast<std::size_t>(i - 1)) - energia_alta(es);
}

double energia_reflectit(int32_t i) {
  const auto& es = extres_superposicio;
  return es.energia_reflectit.at(static_cast<std::size_t>(i - 1)) - energia_alta(es);
}

double massa_superposicio() {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  const int32_t r = varsimul_bucle.ires_font;
  if (!res.allocated() || r < res.lbound() || r > res.ubound()) return 0.0;
  const int32_t m = res(r).material;
  if (!mate.allocated() || m < mate.lbound() || m > mate.ubound()) return 0.0;
  return mate(m).mass_x(1);
}

int32_t components_minims(double L, double kmax) {
  const double n = std::ceil(2.0 * L * kmax / pi);
  return std::isfinite(n) && n >= 1.0 ? static_cast<int32_t>(std::min(n, 2147483647.0)) : 1;
}

void dimensiona_superposicio() {
  auto& f = flags;
  if (f.flag_quantic != 1 || f.flag_superposicio != 1 || f.nk_sup_max < 1) return;
  double ms = massa_superposicio();
  // Without a source reservoir yet, the heaviest node of the line.
  const auto& mq = definicionsdeldispositiu1.mquan;
  if (!(ms > 0.0) && mq.allocated())
    for (int32_t i = 0; i <= malles.nxq; ++i) ms = std::max(ms, mq(i, 0).massa);
  if (!(ms > 0.0)) return;
  const double L = malles.nxq * contact.dxscho;
  const double kmax = std::sqrt(2.0 * ms * contact.emax_sup * q_e) / hbar;
  const int32_t N = components_minims(L, kmax);
  if (N <= f.nk_sup_max) return;
  const double ratio = static_cast<double>(N) / f.nk_sup_max;
  const int32_t M = static_cast<int32_t>(std::min(std::ceil(f.nk_sup_min * ratio), 2147483647.0));
  if (N > kMaxComponentsSuperposicio || M > kMaxComponentsSuperposicio)
    stop_with_line(Record()
                       .text("KESTRAN RUN ERROR [] THE QUANTUM GRID OF ")
                       .d(L)
                       .text(" M NEEDS ")
                       .i(N)
                       .text(" SUPERPOSITION COMPONENTS ABOVE THE CENTRAL ONE (MORE THAN 1000) TO HOLD A PACKET UP TO EMAX_SUPERPOSITION: "
                             "SHORTEN THE GRID OR LOWER EMAX_SUPERPOSITION, OR RUN WITHOUT SUPERPOSITION")
                       .str());
  put_line(stdout, Record()
                       .text("KESTRAN RUN WARNING [] THE SUPERPOSITION USES ")
                       .i(N)
                       .text(" COMPONENTS ABOVE AND ")
                       .i(M)
                       .text(" BELOW THE CENTRAL ONE INSTEAD OF NK_SUP_ABOVE ")
                       .i(f.nk_sup_max)
                       .text(" AND NK_SUP_BELOW ")
                       .i(f.nk_sup_min)
                       .text(": ITS K STEP MUST RESOLVE A ROUND TRIP OF THE QUANTUM GRID OF ")
                       .d(L)
                       .text(" M, OR IMAGES OF A PACKET REFLECTED IN THE DEVICE LIE ON THE GRID")
                       .str());
  f.nk_sup_max = N;
  f.nk_sup_min = M;
}

namespace {

// Eigenvalues below sigma of the symmetric tridiagonal matrix (diagonal d,
// off-diagonal e): the negative pivots of its LDL^T factors less sigma.
int32_t per_sota(const std::vector<double>& d, const std::vector<double>& e, double sigma) {
  int32_t n = 0;
  double piv = 1.0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const double off = i == 0 ? 0.0 : e[i - 1] * e[i - 1] / piv;
    piv = d[i] - sigma - off;
    if (piv == 0.0) piv = -1e-300;
    n += piv < 0.0;
  }
  return n;
}

// A lead beyond one end of the grid: the end node's potential V [eV] and
// the hopping t = hbar^2 / (2 m dx^2) [eV] of the end bond's mass m.
struct Lead {
  double V, t;
};

double salt_lead(double m, double dx) { return hbar * hbar / (2.0 * m * dx * dx * q_e); }

// 1 - cos(q dx) of the grid's wave at E [eV] in the lead, from its
// three-point equation: 2t (1 - cos(q dx)) = E - V.
double u_lead(const Lead& l, double E) { return (E - l.V) / (2.0 * l.t); }

// Group velocity [m/s] of the lead's wave at E, (hbar / m dx) sin(q dx):
// the probability current of a unit wave. 0 outside the band.
double velocitat_lead(const Lead& l, double E, double dx) {
  const double u = u_lead(l, E);
  if (!(u > 0.0 && u < 2.0)) return 0.0;
  return 2.0 * l.t * q_e * dx * std::sqrt(u * (2.0 - u)) / hbar;
}

// psi(node next to the end) / psi(end node) of the wave at E that leaves
// through the lead, e^{-i q dx}; outside the band, of the wave that dies
// away in it (the root of r + 1/r = 2 cos(q dx) above 1 in size).
cplx ona_sortint(const Lead& l, double E) {
  const double u = u_lead(l, E), c = 1.0 - u;
  if (u > 0.0 && u < 2.0) return {c, -std::sqrt(u * (2.0 - u))};
  return c + std::copysign(std::sqrt(u * (u - 2.0)), c);
}

// Amplitude at the end node of the wave at E that comes in from the lead,
// from the values at the end node and its neighbour: psi = a e^{iqs} +
// b e^{-iqs}, s the distance into the grid. Only within the band.
cplx ona_entrant(const Lead& l, double E, cplx fi, cplx vei) {
  const double u = u_lead(l, E);
  const double sn = std::sqrt(u * (2.0 - u));
  const cplx z = vei - mul(fi, cplx(1.0 - u, -sn));
  // z / (2 i sin(q dx))
  return cplx(z.imag(), -z.real()) / (2.0 * sn);
}

// Nodes a lead must hold for a state at E [eV] to fall by e^-15 in
// amplitude across it: its decay per node there follows from the grid's
// three-point equation, cosh(kappa dx) = 1 + (V - E) / 2t.
double nodes_de_caiguda(double vlead, double t, double E) {
  const double c = 1.0 + (vlead - E) / (2.0 * t);
  const double kd = c > 1.0 ? std::acosh(c) : 0.0;
  return kd > 0.0 ? std::ceil(15.0 / kd) + 2.0 : 1e300;
}

// The energy [eV] below which a state falls by e^-30 in amplitude across a
// lead of `nodes` nodes (the same three-point decay as above).
double energia_de_caiguda(double vlead, double t, int32_t nodes) {
  return vlead - 2.0 * t * (std::cosh(30.0 / std::max(nodes - 2, 1)) - 1.0);
}

// The three-point Hamiltonian [eV] of slice q's profile on the grid extended
// by a nodes of lead before node 0 and b after node nxq (each at its end's
// potential, with the mass of the end bond), closed beyond both ends:
// diagonal dd, off-diagonal ee.
void linia_amb_leads(int32_t q, int32_t a, int32_t b, std::vector<double>& dd, std::vector<double>& ee) {
  const auto& es = extres_superposicio;
  const auto& V = particulasquantiques.enepot;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const int32_t n = malles.nxq;
  const double dx = contact.dxscho;
  const double v0 = es.enepot_taula_0, vn = es.enepot_taula_n;
  const double t0 = salt_lead(mq(0, 0).massa, dx), tn = salt_lead(mq(n - 1, 0).massa, dx);
  const int32_t N = a + n + 1 + b;
  // Bond k joins nodes k and k + 1 of the line (node a is grid node 0).
  auto t_bond = [&](int32_t k) {
    const int32_t x = k - a;
    return x < 0 ? t0 : (x >= n - 1 ? tn : salt_lead(mq(x, 0).massa, dx));
  };
  auto pot = [&](int32_t i) { return i < a ? v0 : (i > a + n ? vn : V(q, i - a, 0)); };
  dd.assign(static_cast<std::size_t>(N), 0.0);
  ee.assign(static_cast<std::size_t>(N - 1), 0.0);
  for (int32_t i = 0; i < N; ++i) dd[i] = pot(i) + t_bond(i - 1) + t_bond(i);
  for (int32_t i = 0; i + 1 < N; ++i) ee[i] = -t_bond(i);
}

// The most nodes either lead may take, in grid lengths: a state that
// needs more is bound so weakly that it lies almost wholly in the leads.
constexpr int32_t kLeadMaxim = 20;

// The states bound in the wells of slice q's profile, below the lower lead
// edge: no scattering state holds them, and a packet beside a deep well has
// a share on them that would otherwise be missing from the table (or,
// fitted on the scattering states, would leave the well). They are the
// eigenstates of the same three-point Hamiltonian as the table's states,
// on the grid extended by both leads (each at its end's potential, with the
// mass of the end bond) long enough that the shallowest state has decayed
// by e^-15 before the line ends, so that the closed ends do not shift it.
// Normalised over the whole line, they keep on the grid what their tails
// in the leads leave. A state that would need leads longer than kLeadMaxim
// grid lengths is left out: nearly all of it lies outside the grid.
void estats_lligats(int32_t q) {
  auto& es = extres_superposicio;
  es.nk_lligat = 0;
  es.energia_lligat.clear();
  es.phy_lligat.clear();
  const double dk = es.dk_superposicio, dx = contact.dxscho;
  const int32_t n = malles.nxq;
  const auto& V = particulasquantiques.enepot;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const double vbaixa = energia_baixa(es);
  double vmin = vbaixa;
  for (int32_t x = 0; x <= n; ++x) vmin = std::min(vmin, V(q, x, 0));
  if (!(dk > 0.0) || !(dx > 0.0) || !(vmin < vbaixa)) return;
  // Hopping [eV] of a bond with mass m: hbar^2 / (2 m dx^2).
  auto salt = [&](double m) { return salt_lead(m, dx); };
  const double v0 = es.enepot_taula_0, vn = es.enepot_taula_n;
  const double t0 = salt(mq(0, 0).massa), tn = salt(mq(n - 1, 0).massa);
  const double cap = static_cast<double>(kLeadMaxim) * (n + 1);
  // First guess: a state a hundredth of the well's depth under the edge.
  double E = vbaixa - 1e-2 * (vbaixa - vmin);
  std::vector<double> d, e, w, z;
  std::vector<lapack_int> suport;
  int32_t l0 = 0, ln = 0, m = 0;
  // Lead lengths from the shallowest state, found by bisection of the
  // eigenvalue count (cheap next to the eigenvectors): a longer lead lowers
  // it a little, so the sizing is repeated until it holds.
  // The line with leads of a and b nodes: diagonal dd, off-diagonal ee.
  auto linia = [&](int32_t a, int32_t b, std::vector<double>& dd, std::vector<double>& ee) { linia_amb_leads(q, a, b, dd, ee); };
  for (int pas = 0; pas < 6; ++pas) {
    const auto nl0 = static_cast<int32_t>(std::min(nodes_de_caiguda(v0, t0, E), cap));
    const auto nln = static_cast<int32_t>(std::min(nodes_de_caiguda(vn, tn, E), cap));
    if (pas > 0 && nl0 <= l0 && nln <= ln) break;
    l0 = std::max(l0, nl0);
    ln = std::max(ln, nln);
    linia(l0, ln, d, e);
    m = per_sota(d, e, vbaixa);
    if (m == 0) return;
    double baix = vmin, alt = vbaixa;
    for (int b = 0; b < 60 && alt - baix > 1e-12 * (vbaixa - vmin); ++b) {
      const double mig = 0.5 * (baix + alt);
      (per_sota(d, e, mig) < m ? baix : alt) = mig;
    }
    E = baix;
  }
  // The energies by bisection of the count, only to 1e-6 eV: inverse
  // iteration at that shift settles on each state (states closer than a few
  // meV are orthogonalised as one cluster), and the Rayleigh quotient of its
  // vector then gives the energy to rounding. Bisecting to rounding itself
  // costs twice the steps, and finding the states by index instead of by
  // energy twice again.
  // Both costs go with the line's length, which the shallowest state sets:
  // the states are solved in groups, from the deepest, each on a line whose
  // leads hold its states' fall twice over (e^-30 across them, so that the
  // groups' states are eigenstates of one operator to rounding), the leads
  // doubling from group to group up to the whole line's. A group takes the
  // states (counted on the whole line) up to the energy its leads allow.
  constexpr double kTolEnergia = 1e-6;  // eV
  constexpr int32_t kLeadGrup = 64;     // nodes, the first group's longer lead
  const double escala = 1.0 / std::sqrt(dx * dk);
  const double marge = 1e-4 * (vbaixa - vmin);
  std::vector<double> dg, eg;
  std::vector<lapack_int> bloc, talls;
  // States i0 + 1 .. i1 of the whole line, found on the line with leads a and
  // b among those of energy in (elo, ehi]; false if the solver fails.
  auto grup = [&](int32_t a, int32_t b, int32_t i0, int32_t i1, double elo, double ehi) {
    linia(a, b, dg, eg);
    const int32_t N = a + n + 1 + b;
    w.assign(static_cast<std::size_t>(N), 0.0);
    bloc.assign(static_cast<std::size_t>(N), 0);
    talls.assign(static_cast<std::size_t>(N), 0);
    lapack_int trobats = 0, blocs = 0;
    if (LAPACKE_dstebz('V', 'B', N, elo, ehi, 0, 0, kTolEnergia, dg.data(), eg.data(), &trobats, &blocs, w.data(),
                       bloc.data(), talls.data()) != 0)
      return false;
    // The window's first state is state per_sota + 1 of this line, and the
    // line's states up to i1 are the whole line's, to rounding.
    const int32_t p0 = i0 - per_sota(dg, eg, elo), k = i1 - i0;
    if (p0 < 0 || p0 + k > trobats) return false;
    z.assign(static_cast<std::size_t>(N) * static_cast<std::size_t>(k), 0.0);
    suport.assign(static_cast<std::size_t>(k), 0);
    if (LAPACKE_dstein(LAPACK_COL_MAJOR, N, dg.data(), eg.data(), k, w.data() + p0, bloc.data() + p0, talls.data(),
                       z.data(), N, suport.data()) != 0)
      return false;
    for (int32_t i = 0; i < k; ++i) {
      const double* c = z.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(N);
      double Ei = 0.0;
      for (int32_t j = 0; j < N; ++j) Ei += dg[j] * c[j] * c[j] + (j + 1 < N ? 2.0 * eg[j] * c[j] * c[j + 1] : 0.0);
      if (nodes_de_caiguda(v0, t0, Ei) > l0 || nodes_de_caiguda(vn, tn, Ei) > ln) continue;
      const double* col = c + a;
      // The sign of an eigenvector is free: its largest value on the grid is positive.
      double gran = 0.0;
      for (int32_t x = 0; x <= n; ++x)
        if (std::fabs(col[x]) > std::fabs(gran)) gran = col[x];
      const double f = gran < 0.0 ? -escala : escala;
      es.energia_lligat.push_back(Ei);
      for (int32_t x = 0; x <= n; ++x) es.phy_lligat.emplace_back(col[x] * f, 0.0);
      es.nk_lligat += 1;
    }
    return true;
  };
  es.energia_lligat.reserve(static_cast<std::size_t>(m));
  es.phy_lligat.reserve(static_cast<std::size_t>(m) * (static_cast<std::size_t>(n) + 1));
  int32_t fets = 0;
  double base = vmin - 1e-3 * (vbaixa - vmin);  // below every state
  bool bo = true;
  for (int32_t llarg = kLeadGrup; bo && fets < m; llarg *= 2) {
    if (llarg >= std::max(l0, ln)) {
      bo = grup(l0, ln, fets, m, base - marge, vbaixa);
      break;
    }
    const double sostre = std::min(energia_de_caiguda(v0, t0, llarg), energia_de_caiguda(vn, tn, llarg));
    if (!(sostre > base)) continue;
    const int32_t fins = std::min(m, per_sota(d, e, sostre));
    if (fins <= fets) continue;
    const int32_t a = std::min(l0, llarg), b = std::min(ln, llarg);
    bo = grup(a, b, fets, fins, base - marge, sostre + marge);
    fets = fins;
    base = sostre;
  }
  if (!bo) {
    es.nk_lligat = 0;
    es.energia_lligat.clear();
    es.phy_lligat.clear();
  }
}

int32_t nodes_lead_ajust();

// The states between the two lead edges, which only the lower lead carries:
// eigenstates of the same three-point Hamiltonian on the grid extended by the
// higher lead, long enough for them to have died away in it, and by the
// lower lead up to a closed end. That lead is pi / dk long, so that what
// leaves the grid into it comes back only after 2 pi / dk, as the images of
// the continuum sampled in dk elsewhere in the table do (a lead as long as
// the line's round trip of 2 pi / dk brought it back after half that); its
// states then lie a little closer than dk in the lower lead's wave vector.
// Being one operator's eigenstates, they are orthonormal on the line: a
// state trapped behind a barrier (a resonance too narrow for any sampling in
// dk) is one of them like any other, and a packet's weight on them is its
// norm there. Scaled as the bound states, by 1 / sqrt(dk).
void estats_reflectits(int32_t q) {
  auto& es = extres_superposicio;
  es.nk_reflectit = 0;
  es.energia_reflectit.clear();
  es.phy_reflectit.clear();
  const double valt = energia_alta(es), vbaixa = energia_baixa(es);
  const double dk = es.dk_superposicio, dx = contact.dxscho, ms = massa_superposicio();
  const int32_t n = malles.nxq;
  if (!(valt > vbaixa) || !(dk > 0.0) || !(dx > 0.0) || !(ms > 0.0)) return;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const bool baix_a_0 = es.enepot_taula_0 < es.enepot_taula_n;
  const double talt = salt_lead(mq(baix_a_0 ? n - 1 : 0, 0).massa, dx);
  // Never shorter than the fit's window: its lead rows continue the states
  // as the flat lead's own waves, which the closed end would cut.
  const double finestra = static_cast<double>(nodes_lead_ajust());
  // Only a superposition packet evolves on these states; a leapfrog run's
  // snapshot only projects on them, and any closed line serves it.
  const double llarg = flags.flag_superposicio == 1 ? std::floor(pi / (dk * dx) + 0.5) : 1.0;
  const auto lbaix = static_cast<int32_t>(std::clamp(std::max(llarg, finestra), 1.0, 1e7));
  // The highest state lies about half a step in k under the higher edge.
  const double kc = std::sqrt(2.0 * ms * q_e * (valt - vbaixa)) / hbar;
  const double ksostre = std::max(kc - 0.5 * dk, 0.0);
  const double esostre = vbaixa + hbar * hbar * ksostre * ksostre / (2.0 * ms * q_e);
  const double cap = static_cast<double>(kLeadMaxim) * (n + 1);
  const auto lalt = static_cast<int32_t>(std::clamp(nodes_de_caiguda(valt, talt, esostre), std::max(finestra, 1.0), cap));
  const int32_t a = baix_a_0 ? lbaix : lalt, b = baix_a_0 ? lalt : lbaix;
  std::vector<double> d, e;
  linia_amb_leads(q, a, b, d, e);
  const int32_t N = a + n + 1 + b;
  e.push_back(0.0);
  std::vector<double> w(static_cast<std::size_t>(N), 0.0);
  std::vector<lapack_int> suport(2 * static_cast<std::size_t>(N), 0);
  // The states between the edges, by their index on the line.
  const lapack_int il = per_sota(d, e, vbaixa) + 1, iu = per_sota(d, e, valt);
  const lapack_int m_max = std::max<lapack_int>(iu - il + 1, 0);
  if (m_max == 0) return;
  std::vector<double> z(static_cast<std::size_t>(N) * static_cast<std::size_t>(m_max), 0.0);
  lapack_int trobats = 0;
  if (LAPACKE_dstevr(LAPACK_COL_MAJOR, 'V', 'I', N, d.data(), e.data(), 0.0, 0.0, il, iu, 0.0, &trobats, w.data(), z.data(), N,
                     suport.data()) != 0)
    return;
  const double escala = 1.0 / std::sqrt(dx * dk);
  const int32_t k = std::min<int32_t>(trobats, m_max);
  es.energia_reflectit.reserve(static_cast<std::size_t>(k));
  es.phy_reflectit.reserve(static_cast<std::size_t>(k) * (static_cast<std::size_t>(n) + 1));
  for (int32_t i = 0; i < k; ++i) {
    if (!(w[i] > vbaixa && w[i] < valt)) continue;
    const double* col = z.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(N) + a;
    // The sign of an eigenvector is free: its largest value on the grid is positive.
    double gran = 0.0;
    for (int32_t x = 0; x <= n; ++x)
      if (std::fabs(col[x]) > std::fabs(gran)) gran = col[x];
    const double f = gran < 0.0 ? -escala : escala;
    es.energia_reflectit.push_back(w[i]);
    for (int32_t x = 0; x <= n; ++x) es.phy_reflectit.emplace_back(col[x] * f, 0.0);
    es.nk_reflectit += 1;
  }
}

// At most this many replaced tables are kept (4.6 MB each for the barrier
// example's grid and 173 states each way).
constexpr std::size_t kTaulesDesades = 8;

// Calls f(field of t, the present table's field) for every field of a table,
// names included.
template <class F>
void per_camp(TaulaSuperposicio& t, F f) {
  auto& es = extres_superposicio;
  f(t.versio, es.versio_taula);
  f(t.id, es.id_taula);
  f(t.llesca, es.llesca_taula);
  f(t.phy, es.phy);
  f(t.coef_tran, es.coef_tran);
  f(t.enepot_taula_0, es.enepot_taula_0);
  f(t.enepot_taula_n, es.enepot_taula_n);
  f(t.enepot_taula, es.enepot_taula);
  f(t.nk_reflectit, es.nk_reflectit);
  f(t.energia_reflectit, es.energia_reflectit);
  f(t.phy_reflectit, es.phy_reflectit);
  f(t.nk_lligat, es.nk_lligat);
  f(t.energia_lligat, es.energia_lligat);
  f(t.phy_lligat, es.phy_lligat);
}

// Swaps the present table with t.
void intercanvia(TaulaSuperposicio& t) {
  per_camp(t, [](auto& a, auto& b) { std::swap(a, b); });
}

// Keeps a copy of the present table before a build for slice q overwrites
// it, and makes the build's number (one above the present one) new: the
// present table may be one put back, whose number is lower than later
// builds'.
void guarda_taula(int32_t q) {
  auto& es = extres_superposicio;
  const int64_t present = es.versio_taula;
  if (present != 0 && es.phy.allocated()) {
    auto& d = es.taules_desades;
    std::erase_if(d, [&](const TaulaSuperposicio& t) { return t.versio == present; });
    if (d.size() >= kTaulesDesades) d.erase(d.begin());
    TaulaSuperposicio t;
    per_camp(t, [](auto& a, const auto& b) { a = b; });
    d.push_back(std::move(t));
  }
  es.versio_maxima = std::max(es.versio_maxima, present);
  es.versio_taula = es.versio_maxima++;
  es.llesca_taula = q;
}

// The leads of the present table: the end node's potential and the end
// bond's mass.
Lead lead_0() {
  return {extres_superposicio.enepot_taula_0, salt_lead(definicionsdeldispositiu1.mquan(0, 0).massa, contact.dxscho)};
}
Lead lead_n() {
  return {extres_superposicio.enepot_taula_n,
          salt_lead(definicionsdeldispositiu1.mquan(malles.nxq - 1, 0).massa, contact.dxscho)};
}

// The lead continuation of the present table, states in the fit's order.
VoresTaula vores_presents() {
  const auto& es = extres_superposicio;
  const int32_t n = malles.nxq, M = flags.nk_sup_min, N = flags.nk_sup_max;
  const double dk = es.dk_superposicio, ms = massa_superposicio();
  VoresTaula v;
  v.versio = es.versio_taula;
  const Lead l0 = lead_0(), ln = lead_n();
  v.v0 = l0.V, v.t0 = l0.t, v.vn = ln.V, v.tn = ln.t;
  v.nk_min = M, v.nk_max = N, v.nk_reflectit = es.nk_reflectit, v.nk_lligat = es.nk_lligat;
  const std::size_t m = static_cast<std::size_t>(M) + N + 1 + es.nk_reflectit + es.nk_lligat;
  v.energia.reserve(m);
  v.vores.reserve(4 * m);
  auto afegeix = [&](const cplx* col, double E) {
    v.energia.push_back(E);
    for (const int32_t x : {0, 1, n - 1, n}) v.vores.push_back(col[x]);
  };
  auto cinetica = [&](double k) { return ms > 0.0 ? k * k * hbar * hbar / (2.0 * ms) : 0.0; };
  for (int32_t j = -M; j <= N; ++j) afegeix(&es.phy(0, j), cinetica(j * dk) + q_e * energia_alta(es));
  for (int32_t i = 1; i <= es.nk_reflectit; ++i)
    afegeix(columna_reflectit(i), q_e * es.energia_reflectit[static_cast<std::size_t>(i - 1)]);
  for (int32_t i = 1; i <= es.nk_lligat; ++i)
    afegeix(columna_lligat(i), q_e * es.energia_lligat[static_cast<std::size_t>(i - 1)]);
  return v;
}

// Keeps the present build's lead continuation, and drops those of builds
// that neither the present table nor any packet's coefficients belong to.
void desa_vores() {
  auto& es = extres_superposicio;
  std::vector<int64_t> vives = es.versio_gausk;
  vives.push_back(es.versio_taula);
  std::sort(vives.begin(), vives.end());
  std::erase_if(es.vores_taules, [&](const VoresTaula& v) {
    return v.versio == es.versio_taula || !std::binary_search(vives.begin(), vives.end(), v.versio);
  });
  es.vores_taules.push_back(vores_presents());
}

const VoresTaula* vores_de(int64_t versio) {
  for (const VoresTaula& v : extres_superposicio.vores_taules)
    if (v.versio == versio) return &v;
  return nullptr;
}

// Nodes the fit takes in each lead beyond the grid's ends: one grid
// length, grid and leads together within 3/4 of 2 pi / dk. The continuum
// is sampled every dk, so its states repeat (but for their slow drift)
// every 2 pi / dk along a line: a longer window would see the periodic
// images of a packet as part of it.
int32_t nodes_lead_ajust() {
  const double dk = extres_superposicio.dk_superposicio, dx = contact.dxscho;
  const int32_t n = malles.nxq;
  if (!(dk > 0.0) || !(dx > 0.0)) return 0;
  const double lliure = std::floor((0.75 * two_pi / (dk * dx) - n) / 2.0);
  return static_cast<int32_t>(std::clamp(lliure, 0.0, static_cast<double>(n)));
}

// Adds the values of a state of energy E [eV] at the L nodes beyond one
// grid end to out[s - 1], s = 1..L outward, from its values at the end node
// (v0) and at the node next to it (v1). The lead is flat, so these are its
// own waves, psi = a w^s + b / w^s with w = e^{i q dx}, within its band;
// outside it only the wave that dies away, all a table's state has there.
void continua(const Lead& l, double E, cplx v0, cplx v1, int32_t L, cplx* out) {
  if (v0 == 0.0 && v1 == 0.0) return;
  const double u = u_lead(l, E);
  if (u > 0.0 && u < 2.0) {
    const double sn = std::sqrt(u * (2.0 - u));
    const cplx w(1.0 - u, sn);
    // v1 = a / w + b w, v0 = a + b: a = (v1 - v0 w) / (1 / w - w), 1 / w - w = -2i sin(q dx).
    const cplx z = v1 - mul(v0, w);
    const cplx a = cplx(-z.imag(), z.real()) / (2.0 * sn), b = v0 - a;
    cplx ws = w;
    for (int32_t s = 1; s <= L; ++s) {
      out[s - 1] += mul(a, ws) + mul(b, std::conj(ws));
      ws = mul(ws, w);
    }
    return;
  }
  const double c = 1.0 - u;
  const double r = 1.0 / (c + std::copysign(std::sqrt(u * (u - 2.0)), c));
  cplx v = v0;
  for (int32_t s = 1; s <= L; ++s) {
    v *= r;
    out[s - 1] += v;
  }
}

// Adds state k of a build's continuation, times a, to the lead rows of an
// extended row (node x at index x + L, x = -L..nxq + L).
void continua_estat(const VoresTaula& v, std::size_t k, cplx a, int32_t L, cplx* fila, std::vector<cplx>& tmp) {
  const int32_t n = malles.nxq;
  const cplx* e = v.vores.data() + 4 * k;
  const double E = v.energia[k] / q_e;
  tmp.assign(static_cast<std::size_t>(L), cplx(0.0, 0.0));
  continua({v.v0, v.t0}, E, mul(a, e[0]), mul(a, e[1]), L, tmp.data());
  for (int32_t s = 1; s <= L; ++s) fila[L - s] += tmp[static_cast<std::size_t>(s - 1)];
  tmp.assign(static_cast<std::size_t>(L), cplx(0.0, 0.0));
  continua({v.vn, v.tn}, E, mul(a, e[3]), mul(a, e[2]), L, tmp.data());
  for (int32_t s = 1; s <= L; ++s) fila[L + n + s] += tmp[static_cast<std::size_t>(s - 1)];
}

}  // namespace

void solucion_scho(int32_t j, double E, int32_t q) {
  if (j != 0) dispara(&extres_superposicio.phy(0, j), j > 0, E, q);
}

void calculo_tabla_phy(int32_t q) {
  comprova_graella();
  guarda_taula(q);
  auto& es = extres_superposicio;
  auto& phy = es.phy;
  const auto& V = particulasquantiques.enepot;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const int32_t n = malles.nxq;
  const double dx = contact.dxscho;
  const double ms = massa_superposicio();
  const double dk = es.dk_superposicio;
  const int32_t N = flags.nk_sup_max, M = flags.nk_sup_min;
  // Kept with the table: the superposition turns each state with the energy
  // it was built for, whatever profile its caller's slice holds by then.
  es.versio_taula += 1;
  static int64_t construccions = 0;
  es.id_taula = ++construccions;
  es.enepot_taula_0 = V(q, 0, 0);
  es.enepot_taula_n = V(q, n, 0);
  es.enepot_taula.resize(static_cast<std::size_t>(n) + 1);
  for (int32_t x = 0; x <= n; ++x) es.enepot_taula[static_cast<std::size_t>(x)] = V(q, x, 0);

  // The leads beyond both ends continue the grid: the end node's potential
  // and the end bond's mass, as for the bound states.
  const Lead lead0{es.enepot_taula_0, salt_lead(mq(0, 0).massa, dx)};
  const Lead leadn{es.enepot_taula_n, salt_lead(mq(n - 1, 0).massa, dx)};
  // Shoots the state at E [eV] that leaves (or dies away) through the far
  // lead, from the far end towards the incident one, and returns the
  // amplitude of its incident wave there, the transmitted wave having
  // amplitude 1 at the far end node.
  auto dispara_estat = [&](cplx* col, bool des_de_0, double E) {
    const Lead& lluny = des_de_0 ? leadn : lead0;
    const int32_t fi = des_de_0 ? n : 0, vei = des_de_0 ? n - 1 : 1;
    col[fi] = 1.0;
    col[vei] = ona_sortint(lluny, E);
    dispara(col, des_de_0, E, q);
    const int32_t ini = des_de_0 ? 0 : n, dins = des_de_0 ? 1 : n - 1;
    return ona_entrant(des_de_0 ? lead0 : leadn, E, col[ini], col[dins]);
  };
  // The factor that gives a state of incident amplitude a the amplitude of
  // a state normalised per dk of the wave vector kr that sets its energy,
  // E = E0 + (hbar kr)^2 / 2 m_s: 1 / sqrt(2 pi) per dq of the incident
  // lead's own lattice wave vector q, times sqrt(dq / dkr) = sqrt(dE/dkr /
  // (hbar v)), v the lead's lattice group velocity.
  auto escala = [&](const Lead& in, double E, double kr, cplx a) {
    const double v = velocitat_lead(in, E, dx);
    const double dEdk = hbar * hbar * kr / ms;
    const double f = std::sqrt(dEdk / (two_pi * hbar * v)) / std::abs(a);
    return std::isfinite(f) && f > 0.0 ? f : 0.0;
  };

  // Both families share one energy grid, E_j = V_high + (hbar j dk)^2 / 2m:
  // |j| dk is the wave vector over the higher lead, and every state is
  // normalised per dk of that wave vector. A family counted in its own
  // incident wave vector from the lower lead would sample the waves it sends
  // into the higher lead ever more sparsely towards that lead's threshold
  // (k' = sqrt(k^2 - kc^2)): slow waves there, which a packet starting in that
  // lead is largely made of, would be missing from the sum. In the leads the
  // waves are the grid's own: cos(q dx) = 1 - (E - V) / 2t, with the
  // probability current (hbar / m dx) sin(q dx) |A|^2, so that a flat line
  // transmits 1 and T + R = 1 at every energy. An energy above the band of
  // the incident lead (E - V > 4t) has no wave there: the state is closed.
  // Above the far lead's band only, the wave dies away there, alternating
  // in sign: the state is wholly reflected (T = 0) and kept.
  const double valt = energia_alta(es);
  auto estat = [&](int32_t j) {
    const double kalt = std::abs(j) * dk;
    const bool des_de_0 = j > 0;
    const Lead& in = des_de_0 ? lead0 : leadn;
    const Lead& out = des_de_0 ? leadn : lead0;
    const double E = kalt * kalt / (2.0 * ms / (hbar * hbar)) / q_e + valt;
    double s = 0.0, T = 0.0;
    if (E > in.V && E > out.V && velocitat_lead(in, E, dx) > 0.0) {
      const cplx a = dispara_estat(&phy(0, j), des_de_0, E);
      T = velocitat_lead(out, E, dx) / (velocitat_lead(in, E, dx) * std::norm(a));
      s = escala(in, E, kalt, a);
      // A barrier thick enough to overflow the shooting transmits nothing
      // that a double can hold: a closed channel, never a column of NaN.
      if (!std::isfinite(T) || s == 0.0) T = 0.0, s = 0.0;
    }
    es.coef_tran(j) = T;
    for (int32_t x = 0; x <= n; ++x) phy(x, j) = s == 0.0 ? cplx(0.0, 0.0) : phy(x, j) * s;
  };
  for (int32_t j = 1; j <= N; ++j) estat(j);
  for (int32_t j = -M; j <= -1; ++j) estat(j);

  estats_reflectits(q);
  estats_lligats(q);
  desa_vores();
}

void evolucion_gausiana_k(int32_t p, int32_t q) { projeccio_nivell(p, q, 0); }

void projeccio_nivell(int32_t p, int32_t q, int32_t nivell) {
  auto& es = extres_superposicio;
  const auto& phy = es.phy;
  const auto& w = antisimetria.wave1d;
  const int32_t n = malles.nxq;
  const double dx = contact.dxscho;
  std::vector<cplx>& psi = buffer(static_cast<std::size_t>(n) + 1);
  for (int32_t x = 0; x <= n; ++x) psi[x] = w(nivell, p, x, q);
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) {
    const cplx* col = &phy(0, j);
    double re = 0.0, im = 0.0;
    for (int32_t x = 0; x <= n; ++x) {
      // conj(phi) * psi
      re += col[x].real() * psi[x].real() + col[x].imag() * psi[x].imag();
      im += col[x].real() * psi[x].imag() - col[x].imag() * psi[x].real();
    }
    es.gausk(p, j, q) = cplx(dx * re, dx * im);
  }
  projecta_familia(columna_reflectit, es.nk_reflectit, psi, coef_reflectit(p, q));
  projecta_familia(columna_lligat, es.nk_lligat, psi, coef_lligat(p, q));
  const Projeccio r = projeccio(p, q);
  r.versio = es.versio_taula;
  r.rellotge = 0;
}

namespace {

// The turn e^{-i E t / hbar} at clock t [s, single precision] as the
// superposition step gives it, each part rounded to single precision, for a
// state of wave vector k whose kinetic energy counts from the band edge
// `vora` [eV].
cplx gir_energia(double E, double t) {
  const double ph = E * t / hbar;
  return {to_single(std::cos(ph)), -to_single(std::sin(ph))};
}

cplx gir(double k, double vora, double t, double ms) { return gir_energia(k * k * hbar * hbar / (2.0 * ms) + q_e * vora, t); }

// State j of the table: its energy over the higher lead.
cplx fase(int32_t j, double t, double ms) {
  const auto& es = extres_superposicio;
  return gir(j * es.dk_superposicio, energia_alta(es), t, ms);
}

// State i of the reflected family: its own energy.
cplx fase_reflectit(int32_t i, double t) {
  return gir_energia(q_e * extres_superposicio.energia_reflectit[static_cast<std::size_t>(i - 1)], t);
}

// Bound state i: its own energy.
cplx fase_lligat(int32_t i, double t) {
  return gir_energia(q_e * extres_superposicio.energia_lligat[static_cast<std::size_t>(i - 1)], t);
}

// Level `level` of slot p's wave in slice q: the superposition at clock t.
void superposa(int32_t p, int32_t q, double t, int32_t level) {
  const auto& es = extres_superposicio;
  const auto& phy = es.phy;
  auto& w = antisimetria.wave1d;
  const int32_t n = malles.nxq;
  const double dk = es.dk_superposicio;
  const double ms = massa_superposicio();
  std::vector<cplx>& sum = buffer(static_cast<std::size_t>(n) + 1);
  for (int32_t x = 0; x <= n; ++x) sum[x] = 0.0;
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) {
    const cplx g = es.gausk(p, j, q);
    if (g == 0.0) continue;  // a closed or unprojected state adds nothing
    const cplx a = mul(fase(j, t, ms), g) * dk;
    const cplx* col = &phy(0, j);
    for (int32_t x = 0; x <= n; ++x) sum[x] += mul(a, col[x]);
  }
  suma_familia(columna_reflectit, [&](int32_t i) { return fase_reflectit(i, t); }, es.nk_reflectit, coef_reflectit(p, q), sum);
  suma_familia(columna_lligat, [&](int32_t i) { return fase_lligat(i, t); }, es.nk_lligat, coef_lligat(p, q), sum);
  for (int32_t x = 0; x <= n; ++x) w(level, p, x, q) = sum[x];
}

// Sum of |psi|^2 over the nodes of level `level` of slot p's wave in slice q.
double suma_densitat(int32_t p, int32_t q, int32_t level) {
  double s = 0;
  for (int32_t x = 0; x <= malles.nxq; ++x) s += std::norm(antisimetria.wave1d(level, p, x, q));
  return s;
}

// The damping of the fit below, relative to the mean diagonal of its normal
// matrix: enough to hold states that are nearly dependent over the window
// to the plain projection (the packet's coefficients on the whole line),
// too little to move a fit that the window determines.
constexpr double kAmortiment = 1e-4;

// Coefficients of the wave psi of slot p in slice q on the present table,
// at clock t, turned back to clock 0; those over the higher lead then move
// down by b bins (what leaves -nk_sup_min..nk_sup_max is lost). psi holds
// nodes -L..nxq + L (node x at x + L): the grid and L nodes of each flat
// lead beyond it, where the table's states run on as the lead's own waves.
// The states are not orthogonal on any finite window, so the coefficients
// are the least-squares fit of their sum to psi over it,
// (dx dk Phi^H Phi + lambda) c = (1 + lambda) dx Phi^H psi. Fitted on the
// grid alone, a packet would be matched by states whose weight beyond the
// grid's ends exceeds the packet's, and that weight comes back into the
// grid as the packet evolves; over the leads the fit is told what the
// packet has there too.
// The states over the fit's window, one after another, and the Cholesky
// factors of the damped normal matrix: they depend on the table alone (its
// id, unique in the process), and every packet fitted again after a build
// shares them.
struct FitFactors {
  int64_t id = 0;
  std::size_t m = 0, R = 0;
  double lambda = 0;
  std::vector<cplx> A, L;  // L empty: not positive
};

FitFactors& fit_factors() {
  static FitFactors f;
  return f;
}

// Their memory goes with the run's table.
void forget_fit_factors() { fit_factors() = FitFactors{}; }
[[maybe_unused]] const bool kFitFactorsForgotten = on_reset_blocks(&forget_fit_factors);

void expandeix(int32_t p, int32_t q, const std::vector<cplx>& psi, double t, int32_t b) {
  auto& es = extres_superposicio;
  const int32_t n = malles.nxq, M = flags.nk_sup_min, N = flags.nk_sup_max;
  const double dx = contact.dxscho, dk = es.dk_superposicio, ms = massa_superposicio();
  const auto L = static_cast<int32_t>((psi.size() - (static_cast<std::size_t>(n) + 1)) / 2);
  const std::size_t R = psi.size();
  const VoresTaula* v = vores_de(es.versio_taula);
  VoresTaula propies;
  if (v == nullptr) {
    propies = vores_presents();
    v = &propies;
  }
  // The open states: columns j of phy (index j + M), then the reflected
  // family and the bound states, each over the whole window.
  std::vector<const cplx*> cols;
  std::vector<int32_t> quin;
  for (int32_t j = -M; j <= N; ++j) {
    const cplx* col = &es.phy(0, j);
    bool buida = true;
    for (int32_t x = 0; x <= n && buida; ++x) buida = col[x] == 0.0;
    if (buida) continue;
    cols.push_back(col);
    quin.push_back(j + M);
  }
  for (int32_t i = 1; i <= es.nk_reflectit; ++i) {
    cols.push_back(columna_reflectit(i));
    quin.push_back(M + N + i);
  }
  for (int32_t i = 1; i <= es.nk_lligat; ++i) {
    cols.push_back(columna_lligat(i));
    quin.push_back(M + N + es.nk_reflectit + i);
  }
  const std::size_t m = cols.size();
  FitFactors& f = fit_factors();
  if (f.id != es.id_taula || f.m != m || f.R != R || es.id_taula == 0) {
    f.id = es.id_taula;
    f.m = m;
    f.R = R;
    f.A.assign(m * R, cplx(0.0, 0.0));
    std::vector<cplx> tmp;
    for (std::size_t a = 0; a < m; ++a) {
      cplx* fila = f.A.data() + a * R;
      std::copy(cols[a], cols[a] + n + 1, fila + L);
      continua_estat(*v, static_cast<std::size_t>(quin[a]), cplx(1.0, 0.0), L, fila, tmp);
    }
    // G = dx dk Phi^H Phi over the window, lower triangle, then G + lambda =
    // L L^H in place.
    std::vector<cplx>& G = f.L;
    G.assign(m * m, cplx(0.0, 0.0));
    double diag = 0;
    for (std::size_t a = 0; a < m; ++a) {
      const cplx* ra = f.A.data() + a * R;
      for (std::size_t k = 0; k <= a; ++k) {
        const cplx* rk = f.A.data() + k * R;
        double re = 0.0, im = 0.0;
        // conj(ra) * rk
        for (std::size_t x = 0; x < R; ++x) {
          re += ra[x].real() * rk[x].real() + ra[x].imag() * rk[x].imag();
          im += ra[x].real() * rk[x].imag() - ra[x].imag() * rk[x].real();
        }
        G[a * m + k] = cplx(re, im) * (dx * dk);
      }
      diag += G[a * m + a].real();
    }
    f.lambda = kAmortiment * diag / static_cast<double>(std::max<std::size_t>(m, 1));
    bool ok = f.lambda > 0.0;
    for (std::size_t a = 0; a < m && ok; ++a) {
      for (std::size_t k = 0; k <= a; ++k) {
        cplx s = G[a * m + k] + (k == a ? cplx(f.lambda, 0.0) : cplx(0.0, 0.0));
        for (std::size_t l = 0; l < k; ++l) s -= G[a * m + l] * std::conj(G[k * m + l]);
        if (k == a) {
          ok = s.real() > 0.0 && std::isfinite(s.real());
          G[a * m + a] = std::sqrt(std::max(s.real(), 0.0));
        } else {
          G[a * m + k] = s / G[k * m + k].real();
        }
      }
    }
    if (!ok) G.clear();
  }
  // The plain projection dx Phi^H psi over the window: the right side.
  std::vector<cplx> c(m, cplx(0.0, 0.0));
  for (std::size_t a = 0; a < m; ++a) {
    const cplx* ra = f.A.data() + a * R;
    double re = 0.0, im = 0.0;
    for (std::size_t x = 0; x < R; ++x) {
      re += ra[x].real() * psi[x].real() + ra[x].imag() * psi[x].imag();
      im += ra[x].real() * psi[x].imag() - ra[x].imag() * psi[x].real();
    }
    c[a] = cplx(re, im) * dx;
  }
  // Choice: a table whose normal matrix cannot be factorised keeps the
  // plain projection.
  if (m > 0 && !f.L.empty()) {
    const std::vector<cplx>& Lf = f.L;
    // (G + lambda) c = b + lambda b: lambda draws the fit to the projection b.
    for (std::size_t a = 0; a < m; ++a) {
      cplx s = c[a] * (1.0 + f.lambda);
      for (std::size_t l = 0; l < a; ++l) s -= Lf[a * m + l] * c[l];
      c[a] = s / Lf[a * m + a].real();
    }
    for (std::size_t a = m; a-- > 0;) {
      cplx s = c[a];
      for (std::size_t l = a + 1; l < m; ++l) s -= std::conj(Lf[l * m + a]) * c[l];
      c[a] = s / Lf[a * m + a].real();
    }
  }
  std::vector<cplx> tots(static_cast<std::size_t>(M) + N + 1 + static_cast<std::size_t>(es.nk_reflectit) + static_cast<std::size_t>(es.nk_lligat),
                         cplx(0.0, 0.0));
  for (std::size_t a = 0; a < m; ++a) tots[static_cast<std::size_t>(quin[a])] = c[a];
  for (int32_t j = -M; j <= N; ++j) {
    const int64_t from = int64_t(j) + b;
    const cplx g = from >= -M && from <= N ? tots[static_cast<std::size_t>(from + M)] : cplx(0.0);
    es.gausk(p, j, q) = g == 0.0 ? g : g / fase(j, t, ms);
  }
  std::vector<cplx>& cr = coef_reflectit(p, q);
  for (int32_t i = 1; i <= es.nk_reflectit; ++i) {
    const cplx g = tots[static_cast<std::size_t>(M + N + i)];
    cr[static_cast<std::size_t>(i - 1)] = g == 0.0 ? g : g / fase_reflectit(i, t);
  }
  std::vector<cplx>& cl = coef_lligat(p, q);
  for (int32_t i = 1; i <= es.nk_lligat; ++i) {
    const cplx g = tots[static_cast<std::size_t>(M + N + es.nk_reflectit + i)];
    cl[static_cast<std::size_t>(i - 1)] = g == 0.0 ? g : g / fase_lligat(i, t);
  }
}

}  // namespace

EstatProjeccio estat_projeccio(int32_t p, int32_t q) {
  const Projeccio r = projeccio(p, q);
  return {r.versio, r.rellotge};
}

void fixa_estat_projeccio(int32_t p, int32_t q, const EstatProjeccio& e) {
  const Projeccio r = projeccio(p, q);
  r.versio = e.versio;
  r.rellotge = e.rellotge;
}

std::complex<double> fase_estat(int32_t j, double t) {
  const double ms = massa_superposicio();
  // Without a source mass the table has no energies: no turn.
  return ms > 0.0 ? fase(j, t, ms) : std::complex<double>(1.0, 0.0);
}

namespace {

// The spread [rad] of the phase a packet may gather, under its density,
// from the difference between its own potential and the profile its states
// were built for, before it is fitted again on states of its present
// profile. The fit gives the packet that phase, so what is left is the
// error of having applied it at once rather than along the way.
// 0.1 rad: a packet of 3.5 nm in a field switched on to 0.1 eV over 300 nm
// in 100 fs keeps its mean position within 0.2 nm of the exact evolution
// (0.3 rad: 0.6 nm; 0.03 rad fits twice as often and is no closer at
// 200 fs, each fit's own error taking over). Every fit loses what the
// table cannot hold, so fitting more often is not free.
constexpr double kFaseMaxima = 0.1;

// Slot p's phase gathered since its last fit, nodes 0..nxq (none when the
// slot has no profile of its own); cleared when its packet has been fitted
// again since.
std::vector<double>* fase_acumulada(int32_t p) {
  auto& es = extres_superposicio;
  const auto& V = particulasquantiques.enepot;
  const auto n1 = static_cast<std::size_t>(malles.nxq) + 1;
  if (!V.allocated() || p < V.lbound(1) || p > V.ubound(1) || p < 1 || es.enepot_taula.size() != n1) return nullptr;
  const Projeccio r = projeccio(p, llesca_propia(p));
  auto& f = es.fase_gausk.at(static_cast<std::size_t>(p - 1));
  int64_t& versio = es.versio_fase.at(static_cast<std::size_t>(p - 1));
  if (versio != r.versio || f.size() != n1) {
    versio = r.versio;
    f.assign(n1, 0.0);
  }
  return &f;
}

// Adds to slot p's gathered phase what its potential gave over the last dt
// [s] beyond the table's profile. True when its spread under the packet
// (level 2 of slice q) has passed kFaseMaxima: an even phase only turns
// the packet.
bool desfasat(int32_t p, int32_t q, double dt) {
  if (!(dt > 0.0) || q != llesca_propia(p)) return false;
  std::vector<double>* f = fase_acumulada(p);
  if (f == nullptr) return false;
  const auto& es = extres_superposicio;
  const auto& V = particulasquantiques.enepot;
  const auto& w = antisimetria.wave1d;
  const double c = q_e * dt / hbar;
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (int32_t x = 0; x <= malles.nxq; ++x) {
    double& ph = (*f)[static_cast<std::size_t>(x)];
    ph += (V(p, x, 0) - es.enepot_taula[static_cast<std::size_t>(x)]) * c;
    const double d = std::norm(w(2, p, x, q));
    s0 += d;
    s1 += d * ph;
    s2 += d * ph * ph;
  }
  if (!(s0 > 0.0)) return false;
  const double mitja = s1 / s0;
  return std::sqrt(std::max(s2 / s0 - mitja * mitja, 0.0)) > kFaseMaxima;
}

// Slot p's packet in slice q as level 2 holds it, with the phase its own
// potential has gathered beyond the table's since its last fit (what it
// would have become in that potential, to first order in the step), over
// the fit's window: node x at x + L, its tails in the leads as the
// coefficients of its last fit give them at its last clock (the lead
// beyond each end gathering that end's phase). Without that fit's states
// the leads hold nothing.
std::vector<cplx> paquet_present(int32_t p, int32_t q) {
  const int32_t n = malles.nxq, L = nodes_lead_ajust();
  std::vector<cplx> psi(static_cast<std::size_t>(n) + 1 + 2 * static_cast<std::size_t>(L), cplx(0.0, 0.0));
  const std::vector<double>* f = q == llesca_propia(p) ? fase_acumulada(p) : nullptr;
  for (int32_t x = 0; x <= n; ++x) psi[x + L] = antisimetria.wave1d(2, p, x, q);
  const Projeccio r = projeccio(p, q);
  const VoresTaula* v = vores_de(r.versio);
  if (v != nullptr && L > 0) {
    const auto& es = extres_superposicio;
    const double dk = es.dk_superposicio;
    const auto& cr = coef_reflectit(p, q);
    const auto& cl = coef_lligat(p, q);
    std::vector<cplx> tmp;
    std::size_t k = 0;
    auto afegeix = [&](cplx g) {
      if (g != 0.0) continua_estat(*v, k, mul(gir_energia(v->energia[k], r.rellotge), g) * dk, L, psi.data(), tmp);
      ++k;
    };
    for (int32_t j = -v->nk_min; j <= v->nk_max; ++j)
      afegeix(j >= -flags.nk_sup_min && j <= flags.nk_sup_max ? es.gausk(p, j, q) : cplx(0.0, 0.0));
    for (int32_t i = 1; i <= v->nk_reflectit; ++i)
      afegeix(static_cast<std::size_t>(i) <= cr.size() ? cr[static_cast<std::size_t>(i - 1)] : cplx(0.0, 0.0));
    for (int32_t i = 1; i <= v->nk_lligat; ++i)
      afegeix(static_cast<std::size_t>(i) <= cl.size() ? cl[static_cast<std::size_t>(i - 1)] : cplx(0.0, 0.0));
  }
  if (f != nullptr)
    for (int32_t i = 0; i < n + 1 + 2 * L; ++i) {
      const int32_t x = std::clamp(i - L, 0, n);
      psi[static_cast<std::size_t>(i)] *= std::polar(1.0, -(*f)[static_cast<std::size_t>(x)]);
    }
  return psi;
}

// The table is shared by every packet and rebuilt for each new packet's
// profile: coefficients taken on an earlier build would rebuild a different
// wave. The packet's own table is put back while it is still kept, unless
// the present one was built for the slot's own profile since; otherwise,
// and then, the packet as it last stood (level 2, at its last clock) is
// expanded again on the present states, as a wave whose potential has just
// changed.
void coeficients_vigents(int32_t p, int32_t q) {
  const Projeccio r = projeccio(p, q);
  if (r.versio != 0 && r.versio != extres_superposicio.versio_taula) {
    auto& d = extres_superposicio.taules_desades;
    const auto t = std::find_if(d.begin(), d.end(), [&](const TaulaSuperposicio& e) { return e.versio == r.versio; });
    // A table built since for the slot's own profile is the one to move to.
    if (t != d.end() && extres_superposicio.llesca_taula != p) {
      intercanvia(*t);
      return;
    }
    // The same fit as a kick's, so the packet keeps its shape and its norm
    // without being scaled: a loss shows in the norm checks.
    expandeix(p, q, paquet_present(p, q), r.rellotge, 0);
    r.versio = extres_superposicio.versio_taula;
  }
}

}  // namespace

bool canvi_superposicio(int32_t p, int32_t q, std::vector<std::complex<double>>& psi, std::vector<std::complex<double>>& dif) {
  const auto& es = extres_superposicio;
  if (!es.phy.allocated() || !es.gausk.allocated() || !antisimetria.wave1d.allocated()) return false;
  const double ms = massa_superposicio();
  if (!(ms > 0.0) || projeccio(p, q).versio == 0) return false;
  coeficients_vigents(p, q);
  const int32_t n = malles.nxq;
  const double t = to_single(definicionsdeldispositiu2.pb(p).temps), dt = contact.dtscho, dk = es.dk_superposicio;
  psi.assign(static_cast<std::size_t>(n) + 1, cplx(0.0, 0.0));
  dif.assign(static_cast<std::size_t>(n) + 1, cplx(0.0, 0.0));
  // e^{-iE(t+dt)/hbar} - e^{-iE(t-dt)/hbar} = e^{-iEt/hbar} (-2i sin(E dt/hbar)).
  auto afegeix = [&](const cplx* col, cplx g, double E) {
    if (g == 0.0) return;
    const cplx a = mul(gir_energia(E, t), g) * dk;
    const cplx d = mul(a, cplx(0.0, -2.0 * std::sin(E * dt / hbar)));
    for (int32_t x = 0; x <= n; ++x) {
      psi[x] += mul(a, col[x]);
      dif[x] += mul(d, col[x]);
    }
  };
  auto cinetica = [&](double k) { return k * k * hbar * hbar / (2.0 * ms); };
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j)
    afegeix(&es.phy(0, j), es.gausk(p, j, q), cinetica(j * dk) + q_e * energia_alta(es));
  const auto& cr = coef_reflectit(p, q);
  for (int32_t i = 1; i <= es.nk_reflectit; ++i)
    afegeix(columna_reflectit(i), cr[static_cast<std::size_t>(i - 1)], q_e * es.energia_reflectit[static_cast<std::size_t>(i - 1)]);
  const auto& cl = coef_lligat(p, q);
  for (int32_t i = 1; i <= es.nk_lligat; ++i)
    afegeix(columna_lligat(i), cl[static_cast<std::size_t>(i - 1)], q_e * es.energia_lligat[static_cast<std::size_t>(i - 1)]);
  return true;
}

MiradaSuperposicio::MiradaSuperposicio(int32_t p, int32_t q) : p_(p), q_(q) {
  const auto& es = extres_superposicio;
  if (flags.flag_superposicio != 1 || p < 1 || !es.gausk.allocated() || p > es.gausk.ubound(1)) return;
  activa_ = true;
  present_ = es.versio_taula;
  projeccio_ = estat_projeccio(p, q);
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) gausk_.push_back(es.gausk(p, j, q));
  reflectit_ = coef_reflectit(p, q);
  lligat_ = coef_lligat(p, q);
}

MiradaSuperposicio::~MiradaSuperposicio() {
  if (!activa_) return;
  auto& es = extres_superposicio;
  // A swap leaves the present table in the kept one's place: swapping the
  // same pair again puts both back where they stood.
  if (es.versio_taula != present_) {
    auto& d = es.taules_desades;
    const auto t = std::find_if(d.begin(), d.end(), [&](const TaulaSuperposicio& e) { return e.versio == present_; });
    if (t != d.end()) intercanvia(*t);
  }
  std::size_t n = 0;
  for (int32_t j = -flags.nk_sup_min; j <= flags.nk_sup_max; ++j) es.gausk(p_, j, q_) = gausk_[n++];
  coef_reflectit(p_, q_) = std::move(reflectit_);
  coef_lligat(p_, q_) = std::move(lligat_);
  fixa_estat_projeccio(p_, q_, projeccio_);
}

void evolucion_gausiana_superposicio(int32_t p, int32_t q) {
  coeficients_vigents(p, q);
  const Projeccio r = projeccio(p, q);
  const double t = to_single(definicionsdeldispositiu2.pb(p).temps);
  const double desde = r.rellotge;
  r.versio = extres_superposicio.versio_taula;
  r.rellotge = t;
  superposa(p, q, t, 2);
  if (desfasat(p, q, t - desde)) {
    // Fitted again on the states of its own present profile: from here on
    // it evolves in the potential it now sees.
    const std::vector<cplx> psi = paquet_present(p, q);
    calculo_tabla_phy(p);
    expandeix(p, q, psi, t, 0);
    r.versio = extres_superposicio.versio_taula;
    superposa(p, q, t, 2);
  }
  // The states run on beyond both ends, so the packet leaves the grid as the
  // current through its end bonds carries it out: j = hbar/(m dx) Im(conj(psi_i)
  // psi_i+1), the current the states' discrete equation conserves, each bond
  // with the mass of its left node. Summed over the step, it is the
  // probability that left.
  const auto& w = antisimetria.wave1d;
  const auto& mq = definicionsdeldispositiu1.mquan;
  const int32_t n = malles.nxq;
  const double dx = contact.dxscho;
  auto corrent = [&](int32_t i) {
    const cplx a = w(2, p, i, q), b = w(2, p, i + 1, q);
    return hbar / (mq(i, 0).massa * dx) * (a.real() * b.imag() - a.imag() * b.real());
  };
  // Each end on its own: a tail that started beyond the left end comes in
  // through it while the front leaves through the right one.
  anota_sortida(p, q, -corrent(0) * contact.dtscho);
  anota_sortida(p, q, corrent(n - 1) * contact.dtscho);
  anota_extrems(p, q, (std::norm(w(2, p, 0, q)) + std::norm(w(2, p, n, q))) * dx);
  if (norma_pendent(p, q)) fixa_norma_superposicio(p, q, suma_densitat(p, q, 2) * dx);
}

double peso_sostre_superposicio(int32_t p, int32_t q) {
  const auto& g = extres_superposicio.gausk;
  const int32_t M = flags.nk_sup_min, N = flags.nk_sup_max;
  if (!g.allocated() || p < g.lbound(1) || p > g.ubound(1) || q < g.lbound(3) || q > g.ubound(3) ||
      -M < g.lbound(2) || N > g.ubound(2))
    return 0.0;
  double total = 0.0, sostre = 0.0;
  for (int32_t j = -M; j <= N; ++j) {
    const double w = std::norm(g(p, j, q));
    total += w;
    if (10 * j >= 9 * N || 10 * j <= -9 * M) sostre += w;
  }
  return total > 0.0 ? sostre / total : 0.0;
}

void expansio_inicial(int32_t p, int32_t q) {
  const int32_t L = nodes_lead_ajust();
  // A new packet lies on the grid: nothing of it in the leads.
  std::vector<cplx> psi(static_cast<std::size_t>(malles.nxq) + 1 + 2 * static_cast<std::size_t>(L), cplx(0.0, 0.0));
  for (int32_t x = 0; x <= malles.nxq; ++x) psi[x + L] = antisimetria.wave1d(0, p, x, q);
  expandeix(p, q, psi, 0.0, 0);
  const Projeccio r = projeccio(p, q);
  r.versio = extres_superposicio.versio_taula;
  r.rellotge = 0;
  // Level 2 is the packet the coefficients stand for at its last clock: a
  // fit before its first step starts from it.
  superposa(p, q, 0.0, 2);
}

void impuls_superposicio(int32_t p, int32_t q, int32_t b, double dk, bool inverteix) {
  auto& es = extres_superposicio;
  const auto& phy = es.phy;
  const auto& w = antisimetria.wave1d;
  if (!phy.allocated() || !es.gausk.allocated() || !w.allocated()) return;
  const int32_t n = malles.nxq;
  const double dx = contact.dxscho;
  // The kick takes the packet's tails in the leads with it.
  std::vector<cplx> psi = paquet_present(p, q);
  const auto L = static_cast<int32_t>((psi.size() - (static_cast<std::size_t>(n) + 1)) / 2);
  if (inverteix)
    for (cplx& v : psi) v = std::conj(v);
  if (dk != 0.0)
    for (std::size_t i = 0; i < psi.size(); ++i) psi[i] *= std::polar(1.0, dk * (static_cast<double>(i) - L) * dx);
  // The coefficients stand for the packet at clock 0: the step turns them
  // forward by the whole clock. A kicked spectrum left as it is at the
  // present clock would put the packet back where it was at clock 0 with
  // its new speed.
  const double t = to_single(definicionsdeldispositiu2.pb(p).temps);
  expandeix(p, q, psi, t, b);
  // The copy of the level before level 0, which the energy expectation reads
  // with levels 0 and 1: the same packet one step before clock 0.
  if (antisimetria.wave1d_ant.allocated() && q == llesca_propia(p)) {
    superposa(p, q, -to_single(contact.dtscho), 2);
    for (int32_t x = 0; x <= n; ++x) antisimetria.wave1d_ant(p, x) = w(2, p, x, q);
  }
  // Level 2 is the present packet, kicked, for whatever reads it before the next step.
  superposa(p, q, t, 2);
  superposa(p, q, 0.0, 0);
  superposa(p, q, to_single(contact.dtscho), 1);
  const Projeccio r = projeccio(p, q);
  r.versio = es.versio_taula;
  r.rellotge = t;
}

}  // namespace kestran
