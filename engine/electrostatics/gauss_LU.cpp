#include "electrostatics/gauss_LU.hpp"

#include <cblas.h>
#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/alloc_check.hpp"
#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/conversions.hpp"
#include "common/fortran_format.hpp"
#include "common/result_file.hpp"
#include "common/stop.hpp"
#include "electrostatics/blas_threads.hpp"
#include "electrostatics/openblas_pool.hpp"
#include "electrostatics/poisson_sparse.hpp"

namespace kestran {

namespace {

constexpr int32_t kContactNode = 5;
constexpr int32_t kAirCell = 2;

// A row of zeros: the dump of the rows around it, the error line, the stop.
// Rows 0 and n+1 do not exist and are left out of the dump.
template <class Elem>
[[noreturn]] void singular_row_stop(int32_t i, int32_t n, Elem elem) {
  // The reason first: a dump the disk refuses stops the run naming the file.
  const Record line = Record().text("KESTRAN RUN ERROR [] singular matrix in ludcmp");
  put_record(stdout, line);
  ResultFile f;
  f.open(output_file("filaludcmp.txt"), Writing::whole);
  f.lf_line(Record().text("index_fila = ").i(i).str());
  f.lf_line(Record().text("----------------").str());
  for (int32_t j = 1; j <= n; ++j) {
    Record r;
    r.text("columna=").i(j).text(": ");
    bool first = true;
    for (int32_t row = i - 1; row <= i + 1; ++row) {
      if (row < 1 || row > n) continue;
      if (!first) r.text(" ");
      r.r(elem(row, j));
      first = false;
    }
    f.lf_line(r.str());
  }
  f.close();
  engine_stop(kExitError, line.str());
}

// An INTERN3 node whose domain face is not air.
[[noreturn]] void face_not_air_stop(int32_t i, int32_t j, int32_t k, int32_t i2, int32_t j2, int32_t k2) {
  Record r;
  r.text("KESTRAN RUN ERROR [] El node (").i(i).text(",").i(j).text(",").i(k);
  r.text(") \xE9s de tipus 3 i el node ").text("(").i(i2).text(",").i(j2).text(",").i(k2);
  r.text(") \xE9s l\xB4\xFAltim").text("per\xF2 alguna de les malles que hauria de ser").text("d\xB4" "aire no ho \xE9s.");
  put_record(stdout, r);
  engine_stop(kExitError, r.str());
}

void ensure_mat_sist(int32_t n) {
  auto& m = varpoisson2.mat_sist;
  if (m.allocated() && m.lbound(1) == 1 && m.ubound(1) == n && m.lbound(2) == 1 && m.ubound(2) == n) return;
  m.deallocate();
  // Every element is written by the inverse that follows.
  check_alloc(m.allocate_for_overwrite(1, n, 1, n));
}

// Entry (r, c) of the assembled matrix as the elimination takes it.
float elem_single(const PoissonMatrix& a, int32_t r, int32_t c) { return static_cast<float>(a.at(r, c)); }

bool row_is_zero(const PoissonRow& row) {
  for (int32_t e = 0; e < row.nent; ++e)
    if (static_cast<float>(row.val[e]) != 0.0f) return false;
  return true;
}

}  // namespace

double PoissonMatrix::at(int32_t r, int32_t c) const {
  const PoissonRow& row = rows[static_cast<std::size_t>(r - 1)];
  for (int32_t e = 0; e < row.nent; ++e)
    if (row.col[e] == c) return row.val[e];
  return 0.0;
}

bool PoissonMatrix::symmetric() const {
  for (int32_t r = 1; r <= n; ++r) {
    const PoissonRow& row = rows[static_cast<std::size_t>(r - 1)];
    for (int32_t e = 0; e < row.nent; ++e)
      if (row.col[e] != r && at(row.col[e], r) != row.val[e]) return false;
  }
  return true;
}

PoissonMatrix assemble_poisson() {
  auto& x1 = xarxa1;
  const auto& x2 = xarxa2;
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  const int32_t n_unk = x2.intern3_fins;

  DArray1* coupling[6] = {&x1.menysdnmes1ml, &x1.menysdnmenys1ml, &x1.menysdnmmes1l,
                          &x1.menysdnmmenys1l, &x1.menysdnmlmes1, &x1.menysdnmlmenys1};
  for (DArray1* c : coupling) c->fill(0.0);

  PoissonMatrix a;
  a.n = n_unk;
  a.rows.assign(static_cast<std::size_t>(std::max(n_unk, 0)), PoissonRow{});
  a.grounded.assign(static_cast<std::size_t>(std::max(n_unk, 0)), 0);

  for (int32_t n = 1; n <= n_unk; ++n) {
    const int32_t i = x2.indxm(n), j = x2.indym(n), k = x2.indzm(n);
    auto e = [&](int32_t p, int32_t q, int32_t r) { return to_single(malla(p, q, r).eps_r); };
    const double X1 = to_single(malla(i, j, k).mida_x), X0 = to_single(malla(i - 1, j, k).mida_x);
    const double Y1 = to_single(malla(i, j, k).mida_y), Y0 = to_single(malla(i, j - 1, k).mida_y);
    const double Z1 = to_single(malla(i, j, k).mida_z), Z0 = to_single(malla(i, j, k - 1).mida_z);

    const double C[6] = {
        to_single((e(i, j, k) * Y1 * Z1 + e(i, j - 1, k) * Y0 * Z1 + e(i, j, k - 1) * Y1 * Z0 +
                   e(i, j - 1, k - 1) * Y0 * Z0) / X1),
        to_single((e(i - 1, j, k) * Y1 * Z1 + e(i - 1, j - 1, k) * Y0 * Z1 + e(i - 1, j, k - 1) * Y1 * Z0 +
                   e(i - 1, j - 1, k - 1) * Y0 * Z0) / X0),
        to_single((e(i, j, k) * X1 * Z1 + e(i - 1, j, k) * X0 * Z1 + e(i, j, k - 1) * X1 * Z0 +
                   e(i - 1, j, k - 1) * X0 * Z0) / Y1),
        to_single((e(i, j - 1, k) * X1 * Z1 + e(i - 1, j - 1, k) * X0 * Z1 + e(i, j - 1, k - 1) * X1 * Z0 +
                   e(i - 1, j - 1, k - 1) * X0 * Z0) / Y0),
        to_single((e(i, j, k) * X1 * Y1 + e(i - 1, j, k) * X0 * Y1 + e(i, j - 1, k) * X1 * Y0 +
                   e(i - 1, j - 1, k) * X0 * Y0) / Z1),
        to_single((e(i, j, k - 1) * X1 * Y1 + e(i - 1, j, k - 1) * X0 * Y1 + e(i, j - 1, k - 1) * X1 * Y0 +
                   e(i - 1, j - 1, k - 1) * X0 * Y0) / Z0),
    };
    const int32_t di[6] = {1, -1, 0, 0, 0, 0};
    const int32_t dj[6] = {0, 0, 1, -1, 0, 0};
    const int32_t dk[6] = {0, 0, 0, 0, 1, -1};
    const int klass = n <= x2.intern1_fins ? 1 : (n <= x2.intern2_fins ? 2 : 3);

    PoissonRow& row = a.rows[static_cast<std::size_t>(n - 1)];
    double term[6] = {};
    for (int d = 0; d < 6; ++d) {
      const int32_t i2 = i + di[d], j2 = j + dj[d], k2 = k + dk[d];
      if (klass == 3) {
        // A domain face: the outer cells must be air, and nothing crosses it (zero flux).
        // The four cells beyond the face: the node's cells with the face's layer fixed.
        int32_t ci[2] = {i - 1, i}, cj[2] = {j - 1, j}, ck[2] = {k - 1, k};
        int32_t* layer = nullptr;
        int32_t fixed = 0;
        if (d == 0 && i == nxmax) layer = ci, fixed = nxmax;
        if (d == 1 && i == 1) layer = ci, fixed = 0;
        if (d == 2 && j == nymax) layer = cj, fixed = nymax;
        if (d == 3 && j == 1) layer = cj, fixed = 0;
        if (d == 4 && k == nzmax) layer = ck, fixed = nzmax;
        if (d == 5 && k == 1) layer = ck, fixed = 0;
        if (layer != nullptr) {
          layer[0] = layer[1] = fixed;
          for (int32_t p : ci)
            for (int32_t q : cj)
              for (int32_t r : ck)
                if (malla(p, q, r).tipus_malla != kAirCell) face_not_air_stop(i, j, k, i2, j2, k2);
          continue;
        }
      }
      term[d] = C[d];
      const int32_t m = x2.indmalla(i2, j2, k2);
      if (klass != 1 && malla(i2, j2, k2).tipus_node == kContactNode) {
        (*coupling[d])(n) = -C[d];
        if (C[d] != 0.0) a.grounded[static_cast<std::size_t>(n - 1)] = 1;
      } else if (m >= 1 && m <= n_unk) {
        row.col[row.nent] = m;
        row.val[row.nent] = C[d];
        ++row.nent;
      } else if (C[d] != 0.0) {
        // Outside the block: a node held at 0 V.
        a.grounded[static_cast<std::size_t>(n - 1)] = 1;
      }
    }
    row.col[row.nent] = n;
    row.val[row.nent] = -(term[0] + term[1] + term[2] + term[3] + term[4] + term[5]);
    ++row.nent;
  }
  return a;
}

int32_t warn_floating_groups(const PoissonMatrix& a) {
  const int32_t n = a.n;
  std::vector<uint8_t> seen(static_cast<std::size_t>(std::max(n, 0)), 0);
  std::vector<int32_t> stack;
  int32_t groups = 0;
  for (int32_t r0 = 1; r0 <= n; ++r0) {
    if (seen[static_cast<std::size_t>(r0 - 1)]) continue;
    bool grounded = false;
    seen[static_cast<std::size_t>(r0 - 1)] = 1;
    stack.assign(1, r0);
    while (!stack.empty()) {
      const int32_t r = stack.back();
      stack.pop_back();
      if (a.grounded[static_cast<std::size_t>(r - 1)]) grounded = true;
      const PoissonRow& row = a.rows[static_cast<std::size_t>(r - 1)];
      for (int32_t e = 0; e < row.nent; ++e) {
        const int32_t c = row.col[e];
        if (c == r || row.val[e] == 0.0 || seen[static_cast<std::size_t>(c - 1)]) continue;
        seen[static_cast<std::size_t>(c - 1)] = 1;
        stack.push_back(c);
      }
    }
    if (!grounded) {
      ++groups;
      put_record(stdout, Record()
                             .text("KESTRAN RUN WARNING [] no fixed-potential node is coupled to node (")
                             .i(xarxa2.indxm(r0))
                             .text(",")
                             .i(xarxa2.indym(r0))
                             .text(",")
                             .i(xarxa2.indzm(r0))
                             .text(") or its group: the Poisson matrix is singular"));
    }
  }
  return groups;
}

int32_t pin_blas_threads() {
  const int32_t threads = requested_blas_threads();
  // Setting the count restarts a stopped pool, so only a change is applied.
  if (openblas_get_num_threads() != threads) openblas_set_num_threads(threads);
  // OpenBLAS starts one worker per core when it loads, and each spins for a
  // while before it sleeps: on a short run that spinning costs more CPU than
  // the run itself. One thread never uses them, so they are stopped; a later
  // count above one starts them again.
  if (threads == 1 && blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
  return threads;
}

void ludcmp(FMatrix& a, int32_t n) {
  if (n <= 0) return;
  auto& indx = varpoisson.indx;
  if (!indx.allocated() || indx.lbound() > 1 || indx.ubound() < n) check_alloc(indx.allocate(1, n));
  DArray1 vv;
  check_alloc(vv.allocate(1, n));

  for (int32_t i = 1; i <= n; ++i) {
    const float* row = &a(i, 1);
    float big = 0.0f;
    for (int32_t j = 0; j < n; ++j) big = std::max(big, std::fabs(row[j]));
    if (big == 0.0f) singular_row_stop(i, n, [&](int32_t r, int32_t c) { return a(r, c); });
    vv(i) = 1.0 / static_cast<double>(big);
  }

  float* base = &a(1, 1);
  auto at = [&](int32_t r, int32_t c) -> float& {
    return base[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c - 1)];
  };
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i < j; ++i) {
      double s = at(i, j);
      for (int32_t k = 1; k < i; ++k) s -= static_cast<double>(at(i, k)) * static_cast<double>(at(k, j));
      at(i, j) = static_cast<float>(s);
    }
    double big = 0.0;
    int32_t p = j;
    for (int32_t i = j; i <= n; ++i) {
      double s = at(i, j);
      for (int32_t k = 1; k < j; ++k) s -= static_cast<double>(at(i, k)) * static_cast<double>(at(k, j));
      at(i, j) = static_cast<float>(s);
      const double dum = vv(i) * std::fabs(s);
      if (dum >= big) {  // a tie goes to the later row
        big = dum;
        p = i;
      }
    }
    if (p != j) {
      std::swap_ranges(&at(p, 1), &at(p, 1) + n, &at(j, 1));
      vv(p) = vv(j);
    }
    indx(j) = p;
    if (at(j, j) == 0.0f) at(j, j) = 1e-20f;
    if (j != n) {
      const double dum = 1.0 / static_cast<double>(at(j, j));
      for (int32_t i = j + 1; i <= n; ++i) at(i, j) = static_cast<float>(static_cast<double>(at(i, j)) * dum);
    }
  }
}

void lubksb(const FMatrix& a, int32_t n, DArray1& b) {
  if (n <= 0) return;
  const auto& indx = varpoisson.indx;
  const float* base = &a(1, 1);
  double* x = &b(1);  // x[r - 1] is b(r)
  auto at = [&](int32_t r, int32_t c) {
    return static_cast<double>(
        base[static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c - 1)]);
  };
  int32_t ii = 0;
  for (int32_t i = 1; i <= n; ++i) {
    const int32_t p = indx(i);
    float s = static_cast<float>(x[p - 1]);
    x[p - 1] = x[i - 1];
    if (ii != 0) {
      for (int32_t j = ii; j < i; ++j)
        if (x[j - 1] != 0.0 && at(i, j) != 0.0) s = static_cast<float>(static_cast<double>(s) - at(i, j) * x[j - 1]);
    } else if (s != 0.0f) {
      ii = i;
    }
    x[i - 1] = s;
  }
  for (int32_t i = n; i >= 1; --i) {
    float s = static_cast<float>(x[i - 1]);
    for (int32_t j = i + 1; j <= n; ++j)
      if (x[j - 1] != 0.0 && at(i, j) != 0.0) s = static_cast<float>(static_cast<double>(s) - at(i, j) * x[j - 1]);
    x[i - 1] = static_cast<double>(s) / at(i, i);
  }
}

void invert_reference(FMatrix& a, int32_t n) {
  if (n <= 0) {
    ensure_mat_sist(0);
    return;
  }
  ludcmp(a, n);
  ensure_mat_sist(n);
  auto& b = varpoisson2.terme_indep;
  if (!b.allocated() || b.lbound() > 1 || b.ubound() < n) check_alloc(b.allocate(1, std::max(n, malles.ntot)));
  auto& inv = varpoisson2.mat_sist;
  for (int32_t q = 1; q <= n; ++q) {
    for (int32_t r = 1; r <= n; ++r) b(r) = 0.0;
    b(q) = 1.0;
    lubksb(a, n, b);
    float* out = &inv(q, 1);
    for (int32_t r = 1; r <= n; ++r) out[r - 1] = static_cast<float>(b(r));
  }
}

void invert_reference(const PoissonMatrix& a) {
  const int32_t n = a.n;
  FMatrix work;
  check_alloc(work.allocate(1, n, 1, n));
  for (int32_t r = 1; r <= n; ++r) {
    const PoissonRow& row = a.rows[static_cast<std::size_t>(r - 1)];
    for (int32_t e = 0; e < row.nent; ++e) work(r, row.col[e]) = static_cast<float>(row.val[e]);
  }
  invert_reference(work, n);
}

const char* inverse_path_name(InversePath p) {
  switch (p) {
    case InversePath::none: return "none";
    case InversePath::cholesky: return "Cholesky";
    case InversePath::lu: return "LU";
    case InversePath::reference: return "reference elimination";
  }
  return "?";
}

void stop_on_zero_row(const PoissonMatrix& a) {
  const int32_t n = a.n;
  for (int32_t r = 1; r <= n; ++r)
    if (row_is_zero(a.rows[static_cast<std::size_t>(r - 1)]))
      singular_row_stop(r, n, [&](int32_t p, int32_t q) { return elem_single(a, p, q); });
}

InversePath invert_lapack(const PoissonMatrix& a) {
  const int32_t n = a.n;
  stop_on_zero_row(a);
  // The inverse and the factorisation buffer are held at the same time: each
  // alone may fit where both do not.
  if (!detail::memory_available_for(dense_inverse_bytes(n))) check_alloc(kAllocFailed);
  ensure_mat_sist(n);
  if (n == 0) return InversePath::none;
  pin_blas_threads();

  const std::size_t nn = static_cast<std::size_t>(n);
  // Column-major n x n: element (r, c), 0-based, at r + c*n. Every element the
  // factorisation reads is written below, so the buffer is not zero-filled
  // first; the Cholesky path never touches the upper triangle's pages.
  DArray1 buf;
  check_alloc(buf.allocate_for_partial_overwrite(0L, static_cast<long>(nn * nn) - 1));
  double* w = buf.data();
  float* out = varpoisson2.mat_sist.data();

  if (a.symmetric()) {
    // -A is symmetric positive definite when every group of unknowns reaches a
    // fixed potential: Cholesky of D = -A, then A^-1 = -D^-1. Only the lower
    // triangle is read and written.
    for (std::size_t c = 0; c < nn; ++c) std::fill(w + c * nn + c, w + (c + 1) * nn, 0.0);
    for (int32_t r = 1; r <= n; ++r) {
      const PoissonRow& row = a.rows[static_cast<std::size_t>(r - 1)];
      for (int32_t e = 0; e < row.nent; ++e)
        if (row.col[e] <= r)
          w[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(row.col[e] - 1) * nn] =
              -static_cast<double>(to_single(row.val[e]));
    }
    lapack_int info = LAPACKE_dpotrf(LAPACK_COL_MAJOR, 'L', n, w, n);
    if (info == 0) info = LAPACKE_dpotri(LAPACK_COL_MAJOR, 'L', n, w, n);
    if (info == 0) {
      // The lower triangle holds D^-1; mirror it, tile by tile so both reads stay in cache.
      constexpr std::size_t kTile = 64;
      for (std::size_t cb = 0; cb < nn; cb += kTile)
        for (std::size_t rb = cb; rb < nn; rb += kTile)
          for (std::size_t c = cb; c < std::min(cb + kTile, nn); ++c)
            for (std::size_t r = std::max(rb, c); r < std::min(rb + kTile, nn); ++r) {
              const float v = static_cast<float>(-w[r + c * nn]);
              out[r * nn + c] = v;
              out[c * nn + r] = v;
            }
      return InversePath::cholesky;
    }
  }

  std::fill(w, w + nn * nn, 0.0);
  for (int32_t r = 1; r <= n; ++r) {
    const PoissonRow& row = a.rows[static_cast<std::size_t>(r - 1)];
    for (int32_t e = 0; e < row.nent; ++e)
      w[static_cast<std::size_t>(r - 1) + static_cast<std::size_t>(row.col[e] - 1) * nn] = to_single(row.val[e]);
  }
  std::vector<lapack_int> ipiv(nn);
  lapack_int info = LAPACKE_dgetrf(LAPACK_COL_MAJOR, n, n, w, n, ipiv.data());
  if (info == 0) info = LAPACKE_dgetri(LAPACK_COL_MAJOR, n, w, n, ipiv.data());
  if (info == 0) {
    // Column-major A^-1 read in memory order is A^-1 transposed, row by row.
    for (std::size_t t = 0; t < nn * nn; ++t) out[t] = static_cast<float>(w[t]);
    return InversePath::lu;
  }
  // Singular to LAPACK: the reference elimination, whose tiny-pivot rule still yields an inverse.
  buf.deallocate();
  invert_reference(a);
  return InversePath::reference;
}

void lu_sist() {
  const PoissonMatrix a = assemble_poisson();
  const bool floating = warn_floating_groups(a) > 0;
  release_sparse_factor();
  if (choose_poisson_path(a.n, floating) == PoissonPath::dense) {
    invert_lapack(a);
  } else {
    // The solves take the factor; no inverse is kept.
    varpoisson2.mat_sist.deallocate();
    factor_sparse(a);
  }
}

}  // namespace kestran
