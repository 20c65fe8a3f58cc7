// Dirac (graphene) wave packets: the initial spinor, the staggered time step
// with its local box and loss counters, and the closed-form free packet.
#pragma once

#include <complex>
#include <cstdint>

#include "common/records.hpp"

namespace kestran {

// The spinor of slot p: component A = a Gaussian on the nodes with i + j even,
// B = banda * e^{i theta(k0)} times it on the odd nodes; both border rows and
// columns zero, and the B nodes of row and column 2, which no step advances;
// normalised to sum dx dz |psi|^2 = 1; wave2d_old and wave2d_ant equal to
// it. A packet that vanishes at every node is left zero. With flag_analitica
// = 1 the numerical spinor is zero, cte_dirac3 is set from slot p's potential
// and awave2d gets the closed form at the particle's clock.
void paquet_dirac(int32_t p);

// cte_dirac1, 2, 4 (and cte_dirac3 when with_c3) over nodes i0..i1, j0..j1
// from slot p's potential energy.
void refresca_coeficients_dirac(int32_t p, int32_t i0, int32_t i1, int32_t j0, int32_t j1, bool with_c3);

// The resolution warnings of a Dirac run, from slot p's potential.
void avis_resolucio_dirac(int32_t p);

// One staggered time step of slot p's spinor (evolucion_gausiana in Dirac runs).
// With the local box the nodes outside its sweeps are left zero.
void pas_dirac(int32_t p);

// The four sweep ranges of one step: sub-lattice k = 0..3 covers i = i0..i1
// and j = j0..j1 in steps of 2. With the box on they are clamped round
// (cx, cz) +- (hx, hz), all four made even.
struct DiracRange {
  int32_t i0 = 0, i1 = -1, j0 = 0, j1 = -1;
};
struct DiracBox {
  int32_t cx = 0, cz = 0, hx = 0, hz = 0;
  DiracRange sweep[4];
};
DiracBox caixa_dirac(const particula& pt, bool local_box);

// The last line the sweeps advance along an axis of nodes 0..n: lines 2 to
// it are an even number, so that the swept rectangle is its own mirror image
// with A and B swapped, and lines n - 1 and n stay zero.
constexpr int32_t dirac_last_line(int32_t n) { return (n & 1) != 0 ? n - 2 : n - 3; }

// The closed-form free packet of a particle at time t (rounded to single
// precision, as the particle's clock is passed), evaluated at any point.
class DiracClosedForm {
 public:
  DiracClosedForm(const particula& pt, double vfermi, double t);
  // The common Gaussian factor G and the spinor correction D at (x, z); G is
  // exactly 0 where its exponent's real part is below -746.
  void at(double x, double z, std::complex<double>& G, std::complex<double>& D) const;
  // A = G (2 + D) and B = s e^{i theta0} G (2 - D).
  void spinor(double x, double z, std::complex<double>& A, std::complex<double>& B) const;
  // The current velocity 2 vF (Re, Im)(conj(A) B) / (|A|^2 + |B|^2), taken
  // from B/A = s e^{i theta0} (2 - D)/(2 + D) so that it stays defined where
  // G underflows; |v| <= vF.
  void velocity(double x, double z, double& vx, double& vz) const;
  std::complex<double> phase_b() const { return sphase_; }

 private:
  double vF_, x0_, z0_, k0x_, k0z_, shift_x_, shift_z_;
  std::complex<double> bd_, ad_, cd_;  // b/det, a/det, c/det
  std::complex<double> dx_, dz_;       // D = dx_ Rx + dz_ Rz
  std::complex<double> pref_;          // sqrt(sx sz / N)/sqrt(det) e^{-i vF K0 t}, N the norm
  std::complex<double> sphase_;        // s e^{i theta0}
};

// awave2d(p, .) at every node: the closed form at time t (single precision).
void analiticwave(int32_t p, double t);

// The packet is kPartPaquet * awave2d + wave2d: the step's source term
// takes the packet as that part of the closed form, which is normalised so.
inline constexpr double kPartPaquet = 0.25;

// With flag_analitica = 1 the grid holds only the part the potential
// scatters off the closed form; the packet is kPartPaquet * awave2d + wave2d. Its density at
// a node (its own component and its neighbours' mean for the other, halved
// as the snapshots show the grid's packets), its norm sum dx dz |psi|^2, and its energy expectation (eV, the
// one-step difference of the numerical packet's, the closed form taken one
// step earlier for the previous level); false when the packet vanishes.
double densitat_paquet_analitic(int32_t p, int32_t i, int32_t k);
double norma_paquet_analitic(int32_t p);
bool energia_paquet_analitic(int32_t p, double& eq);

// One explicit Bohmian step of an injected trajectory in the closed form of
// slot p at time t: x and z move by dtscho times the current velocity there.
void inj_analiticwave(int32_t p, double t, double& x, double& z);

}  // namespace kestran
