// The Poisson matrix over the solved nodes and its inverse, built once per run.
#pragma once

#include <cstdint>
#include <vector>

#include "common/blocks/types.hpp"

namespace kestran {

// Dense single-precision square matrix, 1..n x 1..n, second index fastest.
using FMatrix = FArray<float, 2, false>;

// One row of the assembled 7-point matrix: the off-diagonal entries inside the
// N x N block in direction order, then the diagonal.
struct PoissonRow {
  int32_t nent = 0;
  int32_t col[7] = {};
  double val[7] = {};
};

struct PoissonMatrix {
  int32_t n = 0;
  std::vector<PoissonRow> rows;  // rows[r - 1] is row r
  // 1 when the row has a non-zero link to a node held at a fixed potential
  // (a contact node, or a node outside the block, which acts as 0 V).
  std::vector<uint8_t> grounded;

  double at(int32_t r, int32_t c) const;
  // True when every entry equals its transposed entry bit for bit.
  bool symmetric() const;
};

// lu_sist without its final inversion: zeroes and fills the six coupling
// arrays and returns the assembled matrix. Stops the run when an INTERN3 node's
// domain face is not air.
PoissonMatrix assemble_poisson();

// Assembly, the check for groups of unknowns with no fixed-potential node, and
// either the inverse into mat_sist (allocated here, N x N only) or, on large
// meshes, the sparse factor (poisson_sparse.hpp), which the solves then use.
void lu_sist();

// A row of zeros in the assembled matrix stops the run with the dump file.
void stop_on_zero_row(const PoissonMatrix& a);

// Prints one "KESTRAN RUN WARNING []" line per group of coupled unknowns that
// reaches no fixed-potential node; returns the number of such groups.
int32_t warn_floating_groups(const PoissonMatrix& a);

// How the inverse was obtained.
enum class InversePath { none, cholesky, lu, reference };
const char* inverse_path_name(InversePath p);

// Inverse of the assembled matrix into mat_sist with LAPACK: Cholesky of -A
// when A is symmetric, LU otherwise, the reference elimination when LAPACK
// finds the matrix singular. A row of zeros stops the run with the dump file.
InversePath invert_lapack(const PoissonMatrix& a);

// The reference elimination, on the assembled matrix.
void invert_reference(const PoissonMatrix& a);

// Crout decomposition of a(1..n, 1..n) in place with implicit partial pivoting
// (single-precision elements, double sums); writes varpoisson.indx(1..n). A
// row of zeros stops the run with the dump file.
void ludcmp(FMatrix& a, int32_t n);

// Solves L U x = b in place in b(1..n) with the factors and indx of ludcmp.
void lubksb(const FMatrix& a, int32_t n, DArray1& b);

// ludcmp on a (which then holds the factors) followed by n substitutions with
// the unit vectors: mat_sist(q, r) = x_q(r), the inverse stored transposed.
void invert_reference(FMatrix& a, int32_t n);

// Pins OpenBLAS to requested_blas_threads() (blas_threads.hpp). Applied at
// the engine's start and before each factorisation; with one thread
// OpenBLAS's idle workers are stopped. Returns the count in use.
int32_t pin_blas_threads();

}  // namespace kestran
