/*
 * Simulates the transmission line on a reservoir contact as N LC segments ending in a load
 * resistor, advanced by backward Euler once per Poisson step. calcul_de_matriu fills the
 * (2N+1)-square system of reservoir k in mat_sist_trans. ludcmp_trans factors that system in
 * single precision and overwrites it with its inverse. calcul_boundary_circuit50 then multiplies
 * the inverse by a right-hand side built from the previous voltages and currents and the contact's
 * input current, so the three calls must run in that order. Bad elements or a singular matrix stop
 * the run through atura_linia.
 */
#include "electrostatics/linia_transmissio.hpp"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "common/fortran_format.hpp"
#include "common/operacions.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {

// The time one Poisson step covers.
double poisson_step_duration() { return contact.dtscho * malles.npassos_dt; }

// Forward and back substitution on the factors held in a (n x n, row r at r*n),
// with the row permutation; single-precision sums as the factors were built.
void substitucio(const std::vector<float>& a, const std::vector<int32_t>& indx, int32_t n, std::vector<float>& b) {
  // ii marks the first row whose permuted right-hand side is nonzero; earlier rows add nothing, so
  // the inner sums start there.
  int32_t ii = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ip = indx[size_t(i)];
    float sum = b[size_t(ip)];
    // The row permutation is applied in place as the substitution goes, moving row i's entry into
    // slot ip.
    b[size_t(ip)] = b[size_t(i)];
    if (ii >= 0) {
      for (int32_t j = ii; j < i; ++j) {
        const float aij = a[size_t(i) * size_t(n) + size_t(j)];
        if (aij != 0.0f && b[size_t(j)] != 0.0f) sum -= aij * b[size_t(j)];
      }
    } else if (sum != 0.0f) {
      ii = i;
    }
    b[size_t(i)] = sum;
  }
  // Back substitution uses U on and above the diagonal; L's unit diagonal is implied and not
  // stored.
  for (int32_t i = n - 1; i >= 0; --i) {
    float sum = b[size_t(i)];
    for (int32_t j = i + 1; j < n; ++j) sum -= a[size_t(i) * size_t(n) + size_t(j)] * b[size_t(j)];
    b[size_t(i)] = sum / a[size_t(i) * size_t(n) + size_t(i)];
  }
}

// Stops the run naming line k's settings (the drain's line reads other
// settings of its volume than the source's) after the reason.
[[noreturn]] void atura_linia(int32_t k, const std::string& why, int32_t N, double L, double C, double R, double d) {
  const bool drain = k == varsimul_bucle.ires_drenador;
  const std::string line = Record()
                               .text("KESTRAN RUN ERROR [] THE TRANSMISSION LINE OF RESERVOIR " + std::to_string(k) + why +
                                     ": L (" + (drain ? "CIRCUIT_F" : "CIRCUIT_P19") + ") =")
                               .d(L)
                               .text(std::string("H, C (") + (drain ? "CIRCUIT_P18" : "CIRCUIT_P20") + ") =")
                               .d(C)
                               .text(std::string("F, R (") + (drain ? "CIRCUIT_R" : "CIRCUIT_V0") + ") =")
                               .d(R)
                               .text("OHM, TIME STEP =")
                               .d(d)
                               .text("S, SEGMENTS (LINE_SEGMENTS) =")
                               .i(N)
                               .str();
  put_record(stdout, Record().text(line));
  engine_stop(kExitError, line);
}

}  // namespace

// A reservoir outside the per-line array, or no array at all, falls back to the common segment
// count.
int32_t segments_linia(int32_t k) {
  const auto& n = wave_guides1.nseg_linia;
  if (n.allocated() && k >= n.lbound() && k <= n.ubound()) return n(k);
  return wave_guides1.nseg_trans;
}

void calcul_de_matriu(int32_t k) {
  const int32_t N = segments_linia(k);
  const double L = wave_guides2.l_trans(1, k), C = wave_guides2.c_trans(1, k), R = wave_guides4.res_trans(k);
  const double d = poisson_step_duration();
  // Zero or non-finite elements make the system singular or fill it with inf.
  // A line longer than the arrays the set-up sized cannot be held either.
  if (N < 1 || N > wave_guides1.nseg_trans || !(L > 0) || !(C > 0) || !(R > 0) || !std::isfinite(L) || !std::isfinite(C) || !std::isfinite(R) ||
      !(d > 0))
    atura_linia(k, " NEEDS POSITIVE L, C, R, TIME STEP AND AT LEAST ONE SEGMENT", N, L, C, R, d);
  auto& a = wave_guides7.mat_sist_trans;
  const int32_t n = 2 * N + 1;
  for (int32_t r = 1; r <= n; ++r)
    for (int32_t c = 1; c <= n; ++c) a(r, c, k) = 0;
  // Row 1 gives (d/L)(V1−V2) = I1new−I1old, so the known input current fixes the first inductor's
  // drop.
  a(1, 1, k) = d / L;
  a(1, 2, k) = -d / L;
  a(2, 2, k) = 1;
  // Row 2 gives V2 + (d/C)I2 = V2old + (d/C)I1; the known input current I1 goes to the right side.
  a(2, N + 2, k) = d / C;
  // Nodes 3..N+1 follow C(Vr−Vr,old)/d = I(r−1)−Ir.
  for (int32_t r = 3; r <= N + 1; ++r) {
    a(r, r, k) = 1;
    a(r, N + r, k) = d / C;
    a(r, N + r - 1, k) = -d / C;
  }
  // Segments 2..N follow Ij = Ij,old + (d/L)(Vj−V(j+1)).
  for (int32_t r = N + 2; r <= 2 * N; ++r) {
    const int32_t j = r - N;
    a(r, r, k) = 1;
    a(r, j, k) = -d / L;
    a(r, j + 1, k) = d / L;
  }
  // The last row ties the end current to the load, I(N+1) = V(N+1)/R. For N=1 this is −x2/R + x3 =
  // 0.
  a(n, N + 1, k) = -1.0 / R;
  a(n, n, k) = 1;
}

void ludcmp_trans(int32_t k) {
  const int32_t n = 2 * segments_linia(k) + 1;
  auto& m = wave_guides7.mat_sist_trans;
  auto& indx = wave_guides5.indx_trans;
  // Factors in a 0-based float copy, row i at i*n, so the stored double system is read only until
  // the inverse replaces it.
  std::vector<float> a(static_cast<size_t>(n) * static_cast<size_t>(n));
  auto at = [&](int32_t i, int32_t j) -> float& { return a[size_t(i) * size_t(n) + size_t(j)]; };
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j) at(i, j) = static_cast<float>(m(i + 1, j + 1, k));
  std::vector<float> vv(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    float big = 0;
    for (int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(at(i, j)));
    // A row of zeros in single precision (a step over L or C below its
    // smallest number) has no inverse: the line would run on infinities and
    // stop on a NaN far from its cause.
    if (big == 0.0f || !std::isfinite(big)) {
      put_record(stdout, Record().text("KESTRAN RUN ERROR [] singular matrix in ludcmp"));
      atura_linia(k, " HAS A SINGULAR MATRIX IN SINGLE PRECISION (ROW " + std::to_string(i + 1) + ")", segments_linia(k),
                  wave_guides2.l_trans(1, k), wave_guides2.c_trans(1, k), wave_guides4.res_trans(k), poisson_step_duration());
    }
    // vv holds each row's reciprocal largest magnitude, so the pivot search compares entries
    // scaled to their own row.
    vv[size_t(i)] = 1.0f / big;
  }
  std::vector<int32_t> p(static_cast<size_t>(n));
  // Column by column: first the U entries above the diagonal, then the L candidates with the pivot
  // search.
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < j; ++i) {
      float sum = at(i, j);
      for (int32_t q = 0; q < i; ++q) sum -= at(i, q) * at(q, j);
      at(i, j) = sum;
    }
    float big = 0;
    int32_t imax = j;
    for (int32_t i = j; i < n; ++i) {
      float sum = at(i, j);
      for (int32_t q = 0; q < j; ++q) sum -= at(i, q) * at(q, j);
      at(i, j) = sum;
      const float dum = vv[size_t(i)] * std::fabs(sum);
      // With >=, the last of equal candidates becomes the pivot.
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      for (int32_t q = 0; q < n; ++q) std::swap(at(imax, q), at(j, q));
      vv[size_t(imax)] = vv[size_t(j)];
    }
    p[size_t(j)] = imax;
    if (at(j, j) == 0.0f) at(j, j) = 1e-20f;
    if (j != n - 1) {
      const float dum = 1.0f / at(j, j);
      for (int32_t i = j + 1; i < n; ++i) at(i, j) *= dum;
    }
  }
  // The permutation is also kept 1-based in indx_trans.
  for (int32_t j = 0; j < n; ++j) indx(j + 1, k) = p[size_t(j)] + 1;
  std::vector<float> b(static_cast<size_t>(n));
  // Column j of the inverse is the solution for the unit vector e_j. Results overwrite
  // mat_sist_trans, so the original system is not kept.
  for (int32_t j = 0; j < n; ++j) {
    std::fill(b.begin(), b.end(), 0.0f);
    b[size_t(j)] = 1.0f;
    substitucio(a, p, n, b);
    for (int32_t i = 0; i < n; ++i) {
      // An inverse past the single-precision range fills every record with
      // infinities from the first step on.
      if (!std::isfinite(b[size_t(i)]))
        atura_linia(k, " HAS AN INVERSE MATRIX OUTSIDE THE SINGLE-PRECISION RANGE", segments_linia(k),
                    wave_guides2.l_trans(1, k), wave_guides2.c_trans(1, k), wave_guides4.res_trans(k),
                    poisson_step_duration());
      m(i + 1, j + 1, k) = b[size_t(i)];
    }
  }
}

void calcul_boundary_circuit50(int32_t k) {
  const int32_t N = segments_linia(k), n = 2 * N + 1;
  auto& it = injeccio_taula;
  auto& I = wave_guides3.intens_trans;
  auto& V = wave_guides3.tensio_trans;
  const auto& ainv = wave_guides7.mat_sist_trans;
  auto& b = wave_guides6.terme_indep_trans;
  auto& b2 = wave_guides6.terme_indep2_trans;
  const double d = poisson_step_duration(), C = wave_guides2.c_trans(1, k);
  // Row 1's right side is the change in input current between the two time levels.
  I(k, 1, 0) = it.inputcurrentmenysdt(k);
  I(k, 1, 1) = it.inputcurrent(k);
  b(1, k) = I(k, 1, 1) - I(k, 1, 0);
  b(2, k) = V(k, 2, 1) + I(k, 1, 1) * d / C;
  for (int32_t r = 3; r <= N + 1; ++r) b(r, k) = V(k, r, 1);
  for (int32_t r = N + 2; r <= 2 * N; ++r) b(r, k) = I(k, r - N, 1);
  b(n, k) = 0;
  // The product reads b2 while writing b; without the copy, later rows would use entries already
  // replaced.
  for (int32_t r = 1; r <= n; ++r) b2(r, k) = b(r, k);
  for (int32_t i = 1; i <= n; ++i) {
    float sum = 0;
    // Each partial sum is rounded to float, in line with the single-precision inverse.
    for (int32_t j = 1; j <= n; ++j) sum = static_cast<float>(sum + ainv(i, j, k) * b2(j, k));
    b(i, k) = sum;
  }
  // Old values shift before the new ones are stored. The first current comes from the input, so
  // the current loop starts at 2.
  for (int32_t i = 1; i <= N + 1; ++i) {
    V(k, i, 0) = V(k, i, 1);
    V(k, i, 1) = b(i, k);
  }
  for (int32_t i = 2; i <= N + 1; ++i) {
    I(k, i, 0) = I(k, i, 1);
    I(k, i, 1) = b(N + i, k);
  }
  if (flags_grafiques.flag_waveguide_out == 1) operacions().write_waveguide_record(k);
  // The voltage at the line's first node is handed back to the contact.
  it.outputvoltage(k) = V(k, 1, 1);
}

}  // namespace kestran
