// Wave packets: the potential each slot sees, the particle list and the wave
// arrays, the superposition table, the Schroedinger and Dirac coefficients.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "common/blocks/types.hpp"

namespace kestran {

struct blk_particulasquantiques {
  // Potential energy seen by each particle slot [eV], (0..np, 0..nxp, 0..nzp
  // or 0): the slot index slowest, so that one slot's energy, which the
  // quantum steps read node by node, is one contiguous slab (j fastest like
  // the Dirac waves).
  FArray<double, 3, false> enepot;
  DArray2 enepot_mig;  // potential energy on the fine sub-points of the cells
};

struct blk_antisimetria {
  IArray1 llista_par;          // slots of the active particles, spin +1 first, 1..nmax_particules
  int32_t nactives = 0;        // entries of llista_par in use
  int32_t nactives_spin1 = 0;  // leading entries with spin +1
  CArray2 matriu_anti;         // exchange determinant (1..np, 1..nslices_ona)
  FArray<std::complex<double>, 4> wave1d;  // (0:2 time level, 1..np, 0..nxq, 1..nslices_ona)
  CArray2 wave1d_ant;          // (1..np, 0..nxq)
  CArray1 gautem0, gautem1, gautem2;  // work vectors 0..nxq
  IArray2 gini, gfin;          // active window of each wave (1..np, 1..nslices_ona)
  // The probability bookkeeping of each wave (1..np, 1..nslices_ona; the
  // Dirac spinor uses column 1), sized by the norm routines themselves: the
  // norm the packet started with (0: none to hold it to; below 0: taken at
  // its first superposition step) and the probability that has left the
  // grid since, through the absorbing strips, the open ends or the local box
  // (net of what came in); what has come in through the open ends (a packet's
  // tail that started beyond them), on its own; and, for a wave open at its
  // ends, the probability on its two end nodes, which the current through the
  // end bonds has not yet carried out.
  DArray2 norma_inicial, norma_sortida, norma_entrada, norma_extrems;
};

// One build of the scattering-state table with what names it: the part of
// the block below that a build writes.
struct TaulaSuperposicio {
  int64_t versio = 0, id = 0;
  int32_t llesca = -1;
  CArray2 phy;
  DArray1 coef_tran;
  double enepot_taula_0 = 0, enepot_taula_n = 0;
  std::vector<double> enepot_taula;
  int32_t nk_reflectit = 0;
  std::vector<double> energia_reflectit;
  std::vector<std::complex<double>> phy_reflectit;
  int32_t nk_lligat = 0;
  std::vector<double> energia_lligat;
  std::vector<std::complex<double>> phy_lligat;
};

// What continues a table's states into the flat leads beyond both grid
// ends: the leads (end node's potential V [eV], end bond's hopping t [eV]),
// each state's energy [J] and its values at nodes 0, 1, nxq - 1 and nxq,
// states in the order j = -nk_sup_min..nk_sup_max, reflected, bound. Kept
// while a packet's coefficients belong to that build, so that a packet can
// be given its tails in the leads after its table has been replaced.
struct VoresTaula {
  int64_t versio = 0;
  double v0 = 0, t0 = 0, vn = 0, tn = 0;
  int32_t nk_min = 0, nk_max = 0, nk_reflectit = 0, nk_lligat = 0;
  std::vector<double> energia;
  std::vector<std::complex<double>> vores;
};

struct blk_extres_superposicio {
  CArray3 gausk;                 // (1..np, -nk_sup_min..nk_sup_max, 1..nslices_ona)
  CArray2 phy;                   // (0..nxq, -nk_sup_min..nk_sup_max)
  DArray1 coef_tran, coef_tran_mig;  // -nk_sup_min..nk_sup_max
  // Potential energies [eV] at node 0 and at node nxq of the profile of the
  // last table build: each state's energy counts from the higher of them.
  double enepot_taula_0 = 0, enepot_taula_n = 0;
  // The whole profile [eV] of the last table build, nodes 0..nxq: what a
  // packet's coefficients evolve in until it is fitted again.
  std::vector<double> enepot_taula;
  // The potential slice that profile was taken from (-1: none yet).
  int32_t llesca_taula = -1;
  // The states between the two lead edges, which only the lower lead carries
  // (wholly reflected): column i = 1..nk_reflectit (nodes 0..nxq, contiguous)
  // at energy energia_reflectit[i - 1] [eV], eigenstates of the line closed
  // in the lower lead (its round trip 2 pi / dk_superposicio), normalised
  // over that line and divided by sqrt(dk_superposicio) as the bound states.
  // Their coefficients per slot and slice, indexed as versio_gausk.
  int32_t nk_reflectit = 0;
  std::vector<double> energia_reflectit;
  // Names the table's content: a new number at every build, never given
  // twice (whoever puts an old table back puts its number back).
  int64_t id_taula = 0;
  std::vector<std::complex<double>> phy_reflectit;
  std::vector<std::vector<std::complex<double>>> gausk_reflectit;
  // The states bound in the profile's wells, below the lower lead edge:
  // column i = 1..nk_lligat (nodes 0..nxq, contiguous) at energy
  // energia_lligat[i - 1] [eV], normalised to 1 over the whole line (their
  // tails in the leads included) and divided by sqrt(dk_superposicio), so
  // that dk |c|^2 is their weight as for every other state. Their
  // coefficients per slot and slice, indexed as versio_gausk.
  int32_t nk_lligat = 0;
  std::vector<double> energia_lligat;
  std::vector<std::complex<double>> phy_lligat;
  std::vector<std::vector<std::complex<double>>> gausk_lligat;
  // Counts the table builds: a packet's coefficients belong to the build
  // they were taken on.
  int64_t versio_taula = 0;
  // The highest build number given so far.
  int64_t versio_maxima = 0;
  // Per slot and slice ((p - 1) * nslices_ona + q - 1): the build its
  // coefficients were taken on (0: not known) and the clock [s] of its last
  // superposition.
  std::vector<int64_t> versio_gausk;
  std::vector<double> rellotge_gausk;
  // Per slot (its own slice): the phase [rad] per node, 0..nxq, that the
  // slot's potential, moved away from the profile of the table its packet
  // was fitted on (build versio_fase), has gathered since that fit: the
  // integral over the packet's clock of the difference, over hbar. The
  // next fit gives it to the packet.
  std::vector<std::vector<double>> fase_gausk;
  std::vector<int64_t> versio_fase;
  // The last tables that a build replaced, oldest first: a packet whose
  // coefficients were taken on one of them gets it back instead of being
  // fitted again on another packet's profile.
  std::vector<TaulaSuperposicio> taules_desades;
  // The lead continuations of the builds some packet's coefficients (or
  // the present table) belong to.
  std::vector<VoresTaula> vores_taules;
  // Set by the per-repetition set-up.
  double dk_superposicio = 0;  // k step of the superposition grid [1/m]
  double dk_distribucio = 0;   // bin width of the kx histogram [1/m]
};

// One node of the record above: the bits of the potential energy its
// coefficients were formed from; which of them are valid.
struct font_coef_dirac {
  uint64_t v = 0;
  int32_t fet = 0;  // 1: cte_dirac1, 2 and 4 formed from v; 2: cte_dirac3 too
  int32_t unused_ = 0;
};

struct blk_varsimul_ctescho {
  CArray1 cte_scho1, cte_scho2, cte_scho3, cte_scho4, cte_scho5;  // 0..nxq
  // (0..nxq, 0..nyq), j fastest like the Dirac waves.
  FArray<std::complex<double>, 2, false> cte_dirac1, cte_dirac2, cte_dirac3, cte_dirac4;
  // What the Dirac coefficients of each node were last formed from, so that
  // a refresh forms again only the nodes whose potential energy changed.
  // (0..nxq, 0..nyq), j fastest; sized and checked by the refresh itself.
  // Whoever allocates the coefficient arrays anew must deallocate it.
  FArray<font_coef_dirac, 2, false> font_dirac;
  std::complex<double> font_dirac_a, font_dirac_b, font_dirac_c;  // the constants it was formed with
  const void* font_dirac_arrays[4] = {};                          // cte_dirac1, 2, 4, 3 it describes
};

struct blk_dirac {
  // (1..np, 0..nxq, 0..nyq), j fastest: the step's inner loop runs along j
  // and each slot's spinor is one contiguous slab.
  FArray<std::complex<double>, 3, false> wave2d, awave2d, wave2d_old, wave2d_ant;
  // Per slot p, (1..9, p): the rectangle i0, i1, j0, j1 of the nodes the Dirac
  // step changed since it last took wave2d_ant, valid when member 5 is 1; 0
  // (a new packet, or never sized) makes the next step copy the whole slab.
  // Members 6..9: the rectangle of that step's sweeps, outside which the
  // local box left the spinor zero. Sized by the Dirac step itself.
  IArray2 caixa_canviada;
  // Set by the once-per-run set-up.
  int32_t pas_mostra_x = 0, pas_mostra_z = 0;  // output strides of the two-dimensional quantum grid
};

// Constants of the Dirac update, set by the per-repetition set-up.
struct blk_varsimul_dirac {
  std::complex<double> cte_dirac_a, cte_dirac_b, cte_dirac_c;
};

inline blk_particulasquantiques particulasquantiques;
inline blk_antisimetria antisimetria;
inline blk_extres_superposicio extres_superposicio;
inline blk_varsimul_ctescho varsimul_ctescho;
inline blk_dirac dirac;
inline blk_varsimul_dirac varsimul_dirac;

}  // namespace kestran
