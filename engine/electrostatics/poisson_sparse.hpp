// The sparse path of the Poisson solves: the assembled matrix factored once per
// run (sparse Cholesky of -A, LU when -A is not symmetric positive definite)
// and each potential obtained by forward and back substitution in double
// precision. It replaces the dense inverse on meshes the inverse cannot hold
// or would take minutes to build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "electrostatics/gauss_LU.hpp"

namespace kestran {

// The assembled matrix in compressed columns (0-based), entries rounded to
// single precision as the dense path takes them: with lower_only the lower
// triangle of -A (the Cholesky input), otherwise the whole of A.
struct CscMatrix {
  std::vector<int32_t> p, i;
  std::vector<double> x;
};
CscMatrix to_csc(const PoissonMatrix& a, bool lower_only);

// Largest number of unknowns the dense inverse is built for; above it, or when
// the inverse and its factorisation buffer do not fit in memory together, the
// sparse factor is used. Measured on one thread (bench/poisson_bench.cpp,
// CPU): from 2,000 to 4,000 unknowns the sparse path sets up in a fraction
// of the inverse's time (0.1-0.4 s against 0.45-1.3 s and more) and does a
// full solve 7-9x cheaper (0.24-0.73 ms against 1.6-6.6 ms), with some MB
// where the inverse keeps 16-64 MB; the inverse keeps the lead only for
// single-cell updates (31-54 us against 0.23-0.58 ms), which pays only in a
// run of more than about 7 of them per full solve.
inline constexpr int32_t kDenseInverseMaxUnknowns = 2000;

// Test seam: a limit in place of kDenseInverseMaxUnknowns (nullopt restores it).
void set_dense_inverse_limit(std::optional<int32_t> limit);

// Bytes the dense inverse needs at its peak: the single-precision inverse and
// LAPACK's double-precision buffer, held at the same time.
std::size_t dense_inverse_bytes(int32_t n);

enum class PoissonPath { dense, sparse };
PoissonPath choose_poisson_path(int32_t n);

// How the sparse factor was obtained.
enum class SparsePath { none, cholesky, lu };
const char* sparse_path_name(SparsePath p);

// Factors the assembled matrix and keeps the factor for the run. A row of
// zeros stops the run with the dump file, as the dense path does; a matrix the
// factorisation finds singular stops with the same run error; a factor that
// would not fit in memory stops with the allocation error.
SparsePath factor_sparse(const PoissonMatrix& a);

// True when a sparse factor of n unknowns is held.
bool sparse_factor_ready(int32_t n);

// x(1..n) = A^-1 b(1..n) in place: b[0..n-1] holds the right-hand side on
// entry and the solution on return.
void sparse_solve(double* b);

// Bytes the factor holds (0 without one).
std::size_t sparse_factor_bytes();

// Releases the factor.
void release_sparse_factor();

}  // namespace kestran
