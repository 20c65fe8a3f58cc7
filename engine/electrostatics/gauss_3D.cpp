#include "electrostatics/gauss_3D.hpp"

#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/constants.hpp"
#include "common/fortran_format.hpp"
#include "common/run_state.hpp"
#include "common/stop.hpp"
#include "electrostatics/poisson_sparse.hpp"

namespace kestran {

namespace {

// Scratch kept between calls: the incremental solve runs at every Poisson step.
std::vector<int32_t>& changed_list() {
  static std::vector<int32_t> list;
  return list;
}
std::vector<double>& accumulator() {
  static std::vector<double> acc;
  return acc;
}

// With the per-step solve off the electrons' charge stays that of the last
// solve that followed it (the set-up and the first time step); a contact's
// change is still solved against it. Cells 0..nxmax, 0..nymax, 0..nzmax in
// loop order; empty until set 0 has been solved with the switch off.
std::vector<double>& frozen_charge() {
  static std::vector<double> q;
  return q;
}
void forget_frozen_charge() { frozen_charge() = std::vector<double>(); }
[[maybe_unused]] const bool kFrozenChargeForgotten = on_reset_blocks(&forget_frozen_charge);

// Whether the potential no longer follows the electrons: after the first time
// step with the per-step solve off.
bool charge_frozen() { return flags.flag_poisson_pas != 1 && varsimul_clasica2.ipas != 1; }

std::size_t cell_count() {
  return static_cast<std::size_t>(varpoisson.nxmax + 1) * static_cast<std::size_t>(varpoisson.nymax + 1) *
         static_cast<std::size_t>(varpoisson.nzmax + 1);
}

// qftmalla over the cells 0..nxmax, 0..nymax, 0..nzmax for set s.
void cell_charge(int32_t s, bool full_solve) {
  auto& x1 = xarxa1;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  std::vector<double>& frozen = frozen_charge();
  if (s == 0 && !full_solve && charge_frozen()) {
    std::size_t c = 0;
    for (int32_t i = 0; i <= nxmax; ++i)
      for (int32_t j = 0; j <= nymax; ++j)
        for (int32_t k = 0; k <= nzmax; ++k) x1.qftmalla(i, j, k) = frozen[c++];
    return;
  }
  // The full solve of set 0 leaves the electrons out when the potential is not to follow them.
  const bool all_electrons = s == 0 && (!full_solve || flags.flag_poisson_pas == 1);
  for (int32_t i = 0; i <= nxmax; ++i)
    for (int32_t j = 0; j <= nymax; ++j)
      for (int32_t k = 0; k <= nzmax; ++k) {
        const double fixed = x1.qffixamalla(i, j, k);
        double q = fixed;
        if (all_electrons)
          q = fixed - q_e * x1.nelectrons(0, i, j, k);
        else if (s >= 1)
          q = fixed - q_e * (x1.nelectrons(0, i, j, k) - x1.nelectrons(s, i, j, k));
        x1.qftmalla(i, j, k) = q;
      }
  if (s == 0 && flags.flag_poisson_pas != 1) {
    frozen.resize(cell_count());
    std::size_t c = 0;
    for (int32_t i = 0; i <= nxmax; ++i)
      for (int32_t j = 0; j <= nymax; ++j)
        for (int32_t k = 0; k <= nzmax; ++k) frozen[c++] = x1.qftmalla(i, j, k);
  }
}

// Right-hand side of unknown n for set s. Both solves use this one function:
// the exact change test of the incremental solve depends on the same
// summation order everywhere.
double rhs(int32_t s, int32_t n) {
  const auto& x1 = xarxa1;
  const auto& x2 = xarxa2;
  const int32_t i = x2.indxm(n), j = x2.indym(n), k = x2.indzm(n);
  const auto& q = x1.qftmalla;
  const double sum = q(i - 1, j - 1, k - 1) + q(i, j - 1, k - 1) + q(i - 1, j, k - 1) + q(i, j, k - 1) +
                     q(i - 1, j - 1, k) + q(i, j - 1, k) + q(i - 1, j, k) + q(i, j, k);
  double r = -sum / 2.0 / eps0;
  if (n > x2.intern1_fins) {
    // INTERN2 and INTERN3: the known contact potentials of the set move to the right-hand side.
    const auto& v = x1.volt;
    r = r + x1.menysdnmlmenys1(n) * v(s, i, j, k - 1) + x1.menysdnmlmes1(n) * v(s, i, j, k + 1) +
        x1.menysdnmmenys1l(n) * v(s, i, j - 1, k) + x1.menysdnmmes1l(n) * v(s, i, j + 1, k) +
        x1.menysdnmenys1ml(n) * v(s, i - 1, j, k) + x1.menysdnmes1ml(n) * v(s, i + 1, j, k);
  }
  return r;
}

// acc(m) = sum over the given unknowns n, in order, of mat_sist(n, m) * coef(n).
// Row n of mat_sist is contiguous, so each term is one pass over a row; for
// every m the terms are added in the order of the list.
template <class Coef>
void accumulate(const int32_t* list, std::size_t count, Coef coef, std::vector<double>& acc) {
  const int32_t n_unk = xarxa2.intern3_fins;
  const std::size_t nn = static_cast<std::size_t>(n_unk);
  acc.assign(nn, 0.0);
  const float* inv = varpoisson2.mat_sist.data();
  double* a = acc.data();
  for (std::size_t l = 0; l < count; ++l) {
    const int32_t n = list[l];
    const double c = coef(n);
    const float* row = inv + static_cast<std::size_t>(n - 1) * nn;
    for (std::size_t m = 0; m < nn; ++m) a[m] += static_cast<double>(row[m]) * c;
  }
}

// The solves read what lu_sist leaves: the sparse factor, or the inverse, N x
// N over the solved nodes. A solve before it would read past the array, so it
// stops the run instead. True for the sparse factor.
bool require_inverse(int32_t n_unk) {
  if (sparse_factor_ready(n_unk)) return true;
  const auto& m = varpoisson2.mat_sist;
  if (m.allocated() && m.extent(1) == n_unk && m.extent(2) == n_unk) return false;
  put_record(stdout, Record().text("KESTRAN RUN ERROR [] THE POISSON MATRIX HAS NOT BEEN INVERTED"));
  engine_stop();
}

// acc = A^-1 coef by forward and back substitution with the sparse factor.
template <class Coef>
void substitute(int32_t n_unk, Coef coef, std::vector<double>& acc) {
  acc.resize(static_cast<std::size_t>(n_unk));
  for (int32_t n = 1; n <= n_unk; ++n) acc[static_cast<std::size_t>(n - 1)] = coef(n);
  sparse_solve(acc.data());
}

}  // namespace

void gauss3dinicial(int32_t s) {
  const int32_t n_unk = xarxa2.intern3_fins;
  if (n_unk <= 0) return;
  const bool sparse = require_inverse(n_unk);
  cell_charge(s, true);
  auto& told = varpoisson2.terme_indep_old;
  for (int32_t n = 1; n <= n_unk; ++n) told(s, n) = rhs(s, n);

  std::vector<double>& acc = accumulator();
  const double* r = &told(s, 1);
  if (sparse) {
    substitute(n_unk, [r](int32_t n) { return r[n - 1]; }, acc);
  } else {
    std::vector<int32_t>& all = changed_list();
    all.resize(static_cast<std::size_t>(n_unk));
    for (int32_t n = 1; n <= n_unk; ++n) all[static_cast<std::size_t>(n - 1)] = n;
    accumulate(all.data(), all.size(), [r](int32_t n) { return r[n - 1]; }, acc);
  }

  const auto& x2 = xarxa2;
  auto& v = xarxa1.volt;
  for (int32_t m = 1; m <= n_unk; ++m) v(s, x2.indxm(m), x2.indym(m), x2.indzm(m)) = acc[static_cast<std::size_t>(m - 1)];
}

void gauss3d(int32_t s) {
  // Charge frozen: set -1 holds no electrons and is solved as always; set 0
  // against its frozen charge, so only a contact's change moves it; the
  // per-electron sets take set 0's change (below), as their contacts move
  // with set 0's.
  const bool frozen = charge_frozen();
  if (frozen && (s >= 1 || (s == 0 && frozen_charge().size() != cell_count()))) return;
  const int32_t n_unk = xarxa2.intern3_fins;
  if (n_unk <= 0) return;
  const bool sparse = require_inverse(n_unk);
  cell_charge(s, false);
  auto& told = varpoisson2.terme_indep_old;
  auto& ti = varpoisson2.terme_indep;
  std::vector<int32_t>& list = changed_list();
  list.clear();
  list.reserve(static_cast<std::size_t>(n_unk));
  for (int32_t n = 1; n <= n_unk; ++n) {
    const double t = rhs(s, n);
    ti(n) = t;
    double& old = told(s, n);
    if (t != old) {
      ti(n) = t - old;
      old = t;
      list.push_back(n);
    }
  }
  if (list.empty()) return;

  std::vector<double>& acc = accumulator();
  const double* d = &ti(1);
  if (sparse) {
    // The change of the right-hand side, zero at the entries not listed.
    std::size_t l = 0;
    substitute(
        n_unk,
        [&](int32_t n) {
          if (l < list.size() && list[l] == n) return d[list[l++] - 1];
          return 0.0;
        },
        acc);
  } else {
    accumulate(list.data(), list.size(), [d](int32_t n) { return d[n - 1]; }, acc);
  }

  const auto& x2 = xarxa2;
  auto& v = xarxa1.volt;
  for (int32_t m = 1; m <= n_unk; ++m) v(s, x2.indxm(m), x2.indym(m), x2.indzm(m)) += acc[static_cast<std::size_t>(m - 1)];

  // The contacts of every listed particle's set moved with set 0's, and by
  // linearity its potential moves by the same solution; its own charge stays
  // frozen as set 0's does.
  if (frozen && s == 0 && flags.flag_potencial_electro == 1) {
    const auto& a = antisimetria;
    for (int32_t l = 1; l <= a.nactives; ++l) {
      const int32_t ip = a.llista_par(l);
      for (const int32_t n : list) told(ip, n) += d[n - 1];
      for (int32_t m = 1; m <= n_unk; ++m)
        v(ip, x2.indxm(m), x2.indym(m), x2.indzm(m)) += acc[static_cast<std::size_t>(m - 1)];
    }
  }
}

}  // namespace kestran
