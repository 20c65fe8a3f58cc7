// Time evolution of the wave packets and the transmission study.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace kestran {

// One leapfrog step of a one-dimensional Schroedinger wave, on plain strided
// memory so that the benchmark and the tests can drive it without the run's
// blocks. Level l of node i is w[i * stride + l], l = 0, 1, 2.
struct SchrodingerStep {
  int32_t nxq = 0;
  int32_t ixp_min = 1, ixp_max = 1;    // central region; both leads need one node at least
  std::complex<double>* w = nullptr;
  long stride = 3;
  const double* V = nullptr;           // potential energy [eV] of node i at V[i * vstride]
  long vstride = 1;
  const double* mass = nullptr;        // effective mass [kg] of node i at mass[i * mstride]
  long mstride = 1;
  // The per-node coefficients of the repetition set-up, 0..nxq.
  const std::complex<double>*c1 = nullptr, *c2 = nullptr, *c3 = nullptr;
  const std::complex<double>*c4 = nullptr, *c5 = nullptr;  // read only when shift != 0
  double shift = 0;                    // momentum shift from scattering [kg m/s], 0 for none
  int32_t* gini = nullptr;             // active window, grown by one node per end
  int32_t* gfin = nullptr;
  std::complex<double>* ant = nullptr; // receives the replaced level 0, or nullptr
  long ant_stride = 1;
  const double* mask = nullptr;        // absorbing mask 0..nxq, or nullptr for none
  int32_t mask_nodes = 0;              // width of each absorbing strip in nodes
  // Receives, when not nullptr, the sum over the strips' nodes of what the
  // mask takes from the present level, (1 - mask^2) |psi|^2 (times dx, the
  // probability that leaves the grid through them).
  double* absorbit = nullptr;
};
void schrodinger_step(const SchrodingerStep& s);

// Advances the wave of particle p in slice q by one time step. With exchange
// only the step of p's own slice keeps the level it replaces in wave1d_ant.
void evolucion_gausiana(int32_t p, int32_t q);

// The change -2i dt H / hbar that one step of particle p's wave in slice q
// gives through its Hamiltonian, applied to `in` (nodes 0..nxq) into `out`;
// the step's own negligible-node rule applies. The wave itself is untouched.
void aplica_pas(int32_t p, int32_t q, const std::vector<std::complex<double>>& in, std::vector<std::complex<double>>& out);

// The level one step after (sentit +1) or before (sentit -1) `psi` on the
// step's own mode: for each energy E of the grid's Hamiltonian the leapfrog
// carries e^{-i theta} (sin theta = E dt / hbar) and a spurious -e^{+i theta}
// that flips sign every step; a level that is not psi's own-mode neighbour
// excites the spurious one, and the sum of |psi|^2 then swings step by step.
// With the step's operator A = -2i dt H / hbar, e^{-+i theta} =
// sqrt(1 + A^2 / 4) +- A / 2; the square root's series in A^2 / 4 is summed
// until its terms are negligible (short waves near the stability limit, as a
// packet's cut edges have, need the most).
void nivell_propi(int32_t p, int32_t q, const std::vector<std::complex<double>>& psi, int sentit,
                  std::vector<std::complex<double>>& out);

// The slice that holds particle p's own packet, evolved in p's own potential:
// slice p with exchange (the others hold p in its partners' potentials),
// otherwise the single slice nslices_ona.
int32_t llesca_propia(int32_t p);

// Rebuilds the wave of particle p in slice q from the tabulated scattering states.
void evolucion_gausiana_superposicio(int32_t p, int32_t q);

// The stand-alone transmission study after a sweep step.
void transmission_evolution();

}  // namespace kestran
