// Stationary scattering states of the one-dimensional potential profile and
// the exact evolution of a packet as their superposition.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "check/quantum_grid.hpp"

namespace kestran {

// Fills column j of phy from the two boundary values already placed at the
// far lead, by shooting towards the incident lead at energy E [eV] in the
// profile of slice q. j > 0 shoots leftward, j < 0 rightward, j = 0 nothing.
void solucion_scho(int32_t j, double E, int32_t q);

// Rebuilds every state j != 0 of phy and its transmission coefficient
// coef_tran(j) for the profile of slice q. State j (j > 0 incident from node
// 0, j < 0 from node nxq) has the energy V_high + (hbar j dk)^2 / 2m, V_high
// the higher of the two end potentials, so that both families share one
// energy grid; each is scaled to the measure dk of that wave vector over the
// higher lead: incident amplitude sqrt(k_high / k_in) / sqrt(2 pi). A channel
// that cannot carry the state out is a zero column. Below V_high it builds
// the reflected family (phy_reflectit): states i = 1..nk_reflectit that
// only the lower lead carries, V_low < E < V_high, eigenstates of the line
// closed in that lead with a round trip of 2 pi / dk. Below the lower
// lead edge it finds the states bound in the profile's wells (phy_lligat),
// eigenstates of the same discrete Hamiltonian that decay into both leads.
void calculo_tabla_phy(int32_t q);

// The coefficients of slot p's wave in slice q on the reflected family, at
// least the present table's nk_reflectit of them.
std::vector<std::complex<double>>& coef_reflectit(int32_t p, int32_t q);

// The coefficients of slot p's wave in slice q on the bound states, at least
// the present table's nk_lligat of them.
std::vector<std::complex<double>>& coef_lligat(int32_t p, int32_t q);

// Energy [eV] of bound state i (1..nk_lligat), counted from the higher lead
// edge.
double energia_lligat(int32_t i);

// Energy [eV] of reflected state i, counted from the higher lead edge
// (negative), as the table's other energies are shown.
double energia_reflectit(int32_t i);

// gausk(p, j, q) = dx sum_x conj(phy(x, j)) psi0(x): level 0 of the wave of
// particle p, slice q, on the present table.
void evolucion_gausiana_k(int32_t p, int32_t q);

// The same projection of level `nivell` (0..2), the reflected family and
// the bound states included.
void projeccio_nivell(int32_t p, int32_t q, int32_t nivell);

// The coefficients of a new packet: level 0 of slot p's wave in slice q (the
// packet at clock 0) fitted on the present table by least squares, as a kick
// fits the kicked packet. The states are not orthogonal on the finite grid:
// the plain projection of a packet under bias (one between the two lead
// edges) stood for up to a fifth more than its norm.
void expansio_inicial(int32_t p, int32_t q);

// The table build slot p's coefficients in slice q were taken on and the
// clock [s] of its last superposition. The table is shared by every packet
// and rebuilt for each new packet's profile: the superposition step expands a
// packet whose coefficients belong to an earlier build again on the present
// states before it goes on. Whoever rebuilds the table and puts the old one
// back (a snapshot) puts this back too.
struct EstatProjeccio {
  int64_t versio = 0;
  double rellotge = 0;
};
EstatProjeccio estat_projeccio(int32_t p, int32_t q);
void fixa_estat_projeccio(int32_t p, int32_t q, const EstatProjeccio& e);

// A kick of slot p's packet while it evolves as a superposition of the
// table's states: its present wave (level 2 of slice q, at the particle's
// clock), turned into its time reverse conj(psi) when `inverteix` is set,
// times e^{i dk x} (dk [1/m], 0 for none) is fitted by least squares
// on the table as it stands (both families over the higher lead, the
// reflected one and the bound states), the expansion over the higher lead moved down by b bins
// (what leaves -nk_sup_min..nk_sup_max is lost) and turned back to clock 0 with each
// state's energy as the superposition step turns it forward. gausk(p, ., q)
// then gives the kicked packet at the particle's clock and evolves it on;
// levels 0 and 1 become that packet at clock 0 and dt, so that a projection
// of level 0 gives about the same coefficients again, and wave1d_ant (for
// the packet's own slice) that packet one step before clock 0. Level 2
// becomes the kicked packet at the particle's clock. Nothing is scaled: what
// the table cannot hold is missing from the norm.
void impuls_superposicio(int32_t p, int32_t q, int32_t b, double dk, bool inverteix = false);

// Slot p's packet in slice q at the particle's clock t, psi(t), and its
// change over a step on each side, psi(t + dt) - psi(t - dt), on nodes
// 0..nxq, from the coefficients it evolves with (taken again first if the
// table was rebuilt since, as the step would). The packet's own time
// derivative: levels 0 and 1 hold it at clock 0 and dt, wherever the packet
// was then. False without a table or coefficients.
bool canvi_superposicio(int32_t p, int32_t q, std::vector<std::complex<double>>& psi, std::vector<std::complex<double>>& dif);

// What a look at slot p's packet in slice q (its energy, through
// canvi_superposicio) changes, put back when the look is done: the packet's
// own kept table swapped in for the present one, or its coefficients taken
// again on the present table. The run makes those changes when it steps the
// packet; a look from the results (a snapshot) that left them would change
// which tables stay kept and when packets are fitted again, so that the
// results depended on how many snapshots were taken.
class MiradaSuperposicio {
 public:
  MiradaSuperposicio(int32_t p, int32_t q);
  ~MiradaSuperposicio();
  MiradaSuperposicio(const MiradaSuperposicio&) = delete;
  MiradaSuperposicio& operator=(const MiradaSuperposicio&) = delete;

 private:
  int32_t p_, q_;
  bool activa_ = false;
  int64_t present_ = 0;
  EstatProjeccio projeccio_;
  std::vector<std::complex<double>> gausk_, reflectit_, lligat_;
};

// The turn e^{-i E_j t / hbar} of state j at clock t [s] that the
// superposition step gives it, with the state's table energy.
std::complex<double> fase_estat(int32_t j, double t);

// The fewest components above the central one for a table up to the wave
// vector kmax [1/m] over a quantum grid of length L [m]. The sum over the
// table's k grid holds a packet together with images of it 2 pi / dk further
// along each state's path. A reflected state's path runs from the packet to
// the wall and back (up to twice the grid: its wave vector inside is at
// least the lead's wherever the potential lies below the lead's edge), and
// the image of the packet's reflection must lie beyond the far end of the
// grid as well: 2 pi / dk >= 4 L, N >= 2 L kmax / pi. Coarser, the images
// lie on the grid: a packet in the drain lead under bias came out with 1.4
// to 1.6 times its norm (plain projection) or 0.7 (fit) on 50 states, and
// the fit still lost up to 2e-3 of it with 2 pi / dk = 2 L.
int32_t components_minims(double L, double kmax);

// In superposition mode, before the run's arrays are made: raises
// nk_sup_above to components_minims for the quantum grid and the table's
// energy, and nk_sup_below in the same ratio (so the right-incident states
// keep their energy range), with a warning line that gives the counts used
// and why. A count beyond kMaxComponentsSuperposicio stops the run.
void dimensiona_superposicio();

// Share of the weight |g_j|^2 of slot p's coefficients in slice q that lies
// on the table's outer rows: the tenth of each family's range nearest its end
// (energies up to EMAX_SUPERPOSITION above the higher lead). A packet with a
// noticeable share there reaches beyond the table's top energy, which a finer
// k step cannot mend. 0 when the slot has no coefficients.
double peso_sostre_superposicio(int32_t p, int32_t q);

// The source mass m_s [kg] that fixes the table's energies: the x mass of
// valley 1 of the source reservoir's material (0 when there is none).
double massa_superposicio();

}  // namespace kestran
