#include "electrostatics/poisson_sparse.hpp"

#include <cblas.h>
#include <omp.h>
#include <suitesparse/cholmod.h>
#include <suitesparse/umfpack.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "common/alloc_check.hpp"
#include "common/conversions.hpp"
#include "common/farray.hpp"
#include "common/fortran_format.hpp"
#include "common/run_state.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {

std::optional<int32_t>& dense_limit_override() {
  static std::optional<int32_t> limit;
  return limit;
}

// The factor of the run: a Cholesky factor of -A, or the LU factors of A.
struct Factor {
  SparsePath path = SparsePath::none;
  int32_t n = 0;
  std::size_t bytes = 0;
  cholmod_common cc{};
  bool cc_started = false;
  cholmod_factor* L = nullptr;
  cholmod_dense* B = nullptr;   // right-hand side, reused by every solve
  cholmod_dense* X = nullptr;   // solution and the solver's workspaces, kept between solves
  cholmod_dense* Y = nullptr;
  cholmod_dense* E = nullptr;
  CscMatrix lu_matrix;                // the LU path's matrix, which its solves read
  void* numeric = nullptr;
  std::vector<int32_t> wi;
  std::vector<double> w, x;

  void release() {
    if (cc_started) {
      cholmod_free_factor(&L, &cc);
      cholmod_free_dense(&B, &cc);
      cholmod_free_dense(&X, &cc);
      cholmod_free_dense(&Y, &cc);
      cholmod_free_dense(&E, &cc);
      cholmod_finish(&cc);
      cc_started = false;
    }
    if (numeric != nullptr) umfpack_di_free_numeric(&numeric);
    lu_matrix = CscMatrix{};
    wi.clear();
    w.clear();
    x.clear();
    path = SparsePath::none;
    n = 0;
    bytes = 0;
  }
  ~Factor() { release(); }
};

Factor& factor() {
  static Factor f;
  return f;
}

// The factor belongs to the run's matrix; its memory goes with the blocks.
void forget_factor() { factor().release(); }
[[maybe_unused]] const bool kFactorForgotten = on_reset_blocks(&forget_factor);

// The supernodal Cholesky and UMFPACK do their dense blocks in BLAS, whose
// threads split the sums differently with each thread count: the factor and
// the solves run on the calling thread alone, so that the potentials do not
// depend on KESTRAN_BLAS_THREADS (which the dense inverse still uses).
// CHOLMOD's own OpenMP loops are kept on it as well.
class OneThread {
 public:
  OneThread() : blas_(openblas_get_num_threads()), levels_(omp_get_max_active_levels()) {
    if (blas_ != 1) openblas_set_num_threads(1);
    omp_set_max_active_levels(0);
  }
  ~OneThread() {
    omp_set_max_active_levels(levels_);
    if (blas_ != 1) openblas_set_num_threads(blas_);
  }
  OneThread(const OneThread&) = delete;
  OneThread& operator=(const OneThread&) = delete;

 private:
  int blas_, levels_;
};

[[noreturn]] void singular_stop() {
  const Record line = Record().text("KESTRAN RUN ERROR [] singular matrix in ludcmp");
  put_record(stdout, line);
  engine_stop(kExitError, line.str());
}

// The allocation error, before an allocation the memory cannot hold.
void require_memory(std::size_t bytes) {
  if (!detail::memory_available_for(bytes)) check_alloc(kAllocFailed);
}

std::size_t size_or_max(double bytes) {
  return bytes >= static_cast<double>(std::numeric_limits<std::size_t>::max())
             ? std::numeric_limits<std::size_t>::max()
             : static_cast<std::size_t>(bytes);
}

// Cholesky of -A; false when -A is not positive definite.
bool try_cholesky(Factor& f, const PoissonMatrix& a) {
  CscMatrix c = to_csc(a, true);
  f.cc_started = cholmod_start(&f.cc) != 0;
  if (!f.cc_started) check_alloc(kAllocFailed);
  f.cc.print = 0;
  // The factor, not CHOLMOD, reports the failures.
  f.cc.error_handler = nullptr;
  cholmod_sparse m{};
  m.nrow = m.ncol = static_cast<std::size_t>(a.n);
  m.nzmax = c.x.size();
  m.p = c.p.data();
  m.i = c.i.data();
  m.x = c.x.data();
  m.stype = -1;  // lower triangle of a symmetric matrix
  m.itype = CHOLMOD_INT;
  m.xtype = CHOLMOD_REAL;
  m.dtype = CHOLMOD_DOUBLE;
  m.sorted = 1;
  m.packed = 1;
  f.L = cholmod_analyze(&m, &f.cc);
  if (f.L == nullptr) check_alloc(kAllocFailed);
  // What the numeric factor will hold, counted before it is made.
  const double entries = f.L->is_super ? static_cast<double>(f.L->xsize) : f.cc.lnz;
  const double index_entries = f.L->is_super ? static_cast<double>(f.L->ssize) : f.cc.lnz;
  const double need = 8.0 * entries + 4.0 * index_entries + 64.0 * a.n;
  require_memory(size_or_max(need));
  const int ok = cholmod_factorize(&m, f.L, &f.cc);
  if (ok == 0 && f.cc.status == CHOLMOD_OUT_OF_MEMORY) check_alloc(kAllocFailed);
  if (ok == 0 || f.cc.status == CHOLMOD_NOT_POSDEF || f.L->minor < f.L->n) return false;
  f.B = cholmod_allocate_dense(m.nrow, 1, m.nrow, CHOLMOD_REAL, &f.cc);
  if (f.B == nullptr) check_alloc(kAllocFailed);
  f.bytes = size_or_max(need);
  return true;
}

// LU of A.
void lu(Factor& f, const PoissonMatrix& a) {
  f.lu_matrix = to_csc(a, false);
  const CscMatrix& c = f.lu_matrix;
  double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
  umfpack_di_defaults(control);
  void* symbolic = nullptr;
  int status = umfpack_di_symbolic(a.n, a.n, c.p.data(), c.i.data(), c.x.data(), &symbolic, control, info);
  if (status == UMFPACK_ERROR_out_of_memory) check_alloc(kAllocFailed);
  if (status != UMFPACK_OK) singular_stop();
  const double need = info[UMFPACK_PEAK_MEMORY_ESTIMATE] * info[UMFPACK_SIZE_OF_UNIT];
  if (!detail::memory_available_for(size_or_max(need))) {
    umfpack_di_free_symbolic(&symbolic);
    check_alloc(kAllocFailed);
  }
  status = umfpack_di_numeric(c.p.data(), c.i.data(), c.x.data(), symbolic, &f.numeric, control, info);
  umfpack_di_free_symbolic(&symbolic);
  if (status == UMFPACK_ERROR_out_of_memory) check_alloc(kAllocFailed);
  // A singular matrix would give infinite potentials: stop instead.
  if (status != UMFPACK_OK) singular_stop();
  const std::size_t n = static_cast<std::size_t>(a.n);
  f.wi.assign(n, 0);
  f.w.assign(5 * n, 0.0);
  f.x.assign(n, 0.0);
  f.bytes = size_or_max(info[UMFPACK_NUMERIC_SIZE] * info[UMFPACK_SIZE_OF_UNIT]);
}

}  // namespace

CscMatrix to_csc(const PoissonMatrix& a, bool lower_only) {
  const std::size_t n = static_cast<std::size_t>(a.n);
  CscMatrix c;
  c.p.assign(n + 1, 0);
  // Row r of A holds column r of A^T; count per column, then place.
  for (std::size_t r = 0; r < n; ++r) {
    const PoissonRow& row = a.rows[r];
    for (int32_t e = 0; e < row.nent; ++e)
      if (!lower_only || static_cast<std::size_t>(row.col[e] - 1) <= r) ++c.p[static_cast<std::size_t>(row.col[e])];
  }
  for (std::size_t k = 0; k < n; ++k) c.p[k + 1] += c.p[k];
  c.i.resize(static_cast<std::size_t>(c.p[n]));
  c.x.resize(static_cast<std::size_t>(c.p[n]));
  std::vector<int32_t> next(c.p.begin(), c.p.end() - 1);
  const double sign = lower_only ? -1.0 : 1.0;
  // Rows in increasing order, so every column's row indices come out sorted.
  for (std::size_t r = 0; r < n; ++r) {
    const PoissonRow& row = a.rows[r];
    for (int32_t e = 0; e < row.nent; ++e) {
      const std::size_t col = static_cast<std::size_t>(row.col[e] - 1);
      if (lower_only && col > r) continue;
      const std::size_t at = static_cast<std::size_t>(next[col]++);
      c.i[at] = static_cast<int32_t>(r);
      c.x[at] = sign * to_single(row.val[e]);
    }
  }
  return c;
}

void set_dense_inverse_limit(std::optional<int32_t> limit) { dense_limit_override() = limit; }

std::size_t dense_inverse_bytes(int32_t n) {
  const std::size_t nn = static_cast<std::size_t>(std::max(n, 0));
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(nn, nn, &bytes) ||
      __builtin_mul_overflow(bytes, sizeof(float) + sizeof(double), &bytes))
    return std::numeric_limits<std::size_t>::max();
  return bytes;
}

PoissonPath choose_poisson_path(int32_t n, bool floating) {
  const int32_t limit = dense_limit_override().value_or(floating ? kDenseInverseMaxUnknowns : 0);
  if (n <= limit && detail::memory_available_for(dense_inverse_bytes(n))) return PoissonPath::dense;
  return PoissonPath::sparse;
}

const char* sparse_path_name(SparsePath p) {
  switch (p) {
    case SparsePath::none: return "none";
    case SparsePath::cholesky: return "sparse Cholesky";
    case SparsePath::lu: return "sparse LU";
  }
  return "?";
}

SparsePath factor_sparse(const PoissonMatrix& a) {
  Factor& f = factor();
  f.release();
  stop_on_zero_row(a);
  if (a.n <= 0) return SparsePath::none;
  // The run's count stays pinned for the rest of it; the factor itself takes one.
  pin_blas_threads();
  const OneThread one;
  if (a.symmetric() && try_cholesky(f, a)) {
    f.path = SparsePath::cholesky;
  } else {
    f.release();
    lu(f, a);
    f.path = SparsePath::lu;
  }
  f.n = a.n;
  return f.path;
}

bool sparse_factor_ready(int32_t n) {
  const Factor& f = factor();
  return f.path != SparsePath::none && f.n == n;
}

void sparse_solve(double* b) {
  Factor& f = factor();
  const std::size_t n = static_cast<std::size_t>(f.n);
  const OneThread one;
  if (f.path == SparsePath::cholesky) {
    double* bx = static_cast<double*>(f.B->x);
    // The factor is of -A: x = -(-A)^-1 b.
    for (std::size_t r = 0; r < n; ++r) bx[r] = -b[r];
    if (!cholmod_solve2(CHOLMOD_A, f.L, f.B, nullptr, &f.X, nullptr, &f.Y, &f.E, &f.cc)) check_alloc(kAllocFailed);
    std::memcpy(b, f.X->x, n * sizeof(double));
  } else if (f.path == SparsePath::lu) {
    const CscMatrix& c = f.lu_matrix;
    double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
    umfpack_di_defaults(control);
    control[UMFPACK_IRSTEP] = 0;  // the factor alone, as the Cholesky path
    const int status = umfpack_di_wsolve(UMFPACK_A, c.p.data(), c.i.data(), c.x.data(), f.x.data(), b, f.numeric,
                                         control, info, f.wi.data(), f.w.data());
    if (status != UMFPACK_OK) singular_stop();
    std::copy(f.x.begin(), f.x.end(), b);
  }
}

std::size_t sparse_factor_bytes() { return factor().bytes; }

void release_sparse_factor() { factor().release(); }

}  // namespace kestran
