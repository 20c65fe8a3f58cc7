// The sparse path of the Poisson solves: the assembled matrix factored once per
// run (sparse Cholesky of -A, LU when -A is not symmetric positive definite)
// and each potential obtained by forward and back substitution in double
// precision. It serves every system it can solve; the dense inverse is kept
// for a singular one (see choose_poisson_path).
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

// The sparse factor serves every system it can solve: in a run the
// incremental solves change most of the right-hand side at every Poisson step
// (each cell an electron crossed), so the inverse streams nearly N x N numbers
// a solve where the factor's substitutions touch its few nonzeros. Measured on
// whole runs, one thread, the same project on each path: the shipped examples
// (144 to 300 unknowns) cost the same within noise (CPU sparse / dense 0.92 to
// 1.01), the GaAs diode with an 8 times larger cross-section and 8 cells
// across y (792 unknowns) 0.72, and the factor only widens its lead with N
// (a full solve 7-9x cheaper from 2,000 to 4,000 unknowns). The inverse keeps
// the lead only for updates of a few cells (tens of microseconds against a
// full substitution), which a populated device never makes. It is kept for a
// system with a group of unknowns coupled to no contact, which the factor
// cannot solve and the inverse runs through with its substitute pivot, up to
// this many unknowns.
inline constexpr int32_t kDenseInverseMaxUnknowns = 2000;

// Test seam: a limit in place of kDenseInverseMaxUnknowns (nullopt restores it).
void set_dense_inverse_limit(std::optional<int32_t> limit);

// Bytes the dense inverse needs at its peak: the single-precision inverse and
// LAPACK's double-precision buffer, held at the same time.
std::size_t dense_inverse_bytes(int32_t n);

// The path of a system of n unknowns: the sparse factor, or, when the system
// has a group coupled to no contact (`floating`), the dense inverse while it is
// within kDenseInverseMaxUnknowns and fits in memory. A limit set through the
// test seam applies to both kinds of system.
enum class PoissonPath { dense, sparse };
PoissonPath choose_poisson_path(int32_t n, bool floating = false);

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
