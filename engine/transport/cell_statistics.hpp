// What a flight segment leaves behind in the cells: charge for the next
// potential solve, the field's work for the power maps, and the currents.
#pragma once

#include <cstdint>
#include <limits>

#include "common/blocks/design.hpp"
#include "common/blocks/electrostatics.hpp"
#include "common/blocks/run.hpp"
#include "transport/kinematics.hpp"

namespace kestran {

// A flight segment: its duration [s] and the particle's displacement over it
// [m]. The field's work and the currents are taken from the displacement, not
// from a velocity at one instant: their time integrals are then exactly the
// work done and q times the distance moved, however the velocity changed
// within the segment.
struct Segment {
  double t;
  double dx, dy, dz;
  // kx at the segment's start: a free flight changes kx linearly in time, so
  // the segment's time-mean kx is the mean of its two ends. NaN: the
  // particle's kx held throughout.
  double kx0 = std::numeric_limits<double>::quiet_NaN();
};

// Credits segment s of particle ip to the cell it spent it in, weighted by its
// pes: the cell's electrons of set 0 (and of its own set with per-electron
// potentials) grow by pes * t / T_P and those sets are marked for a new
// solve; from time step npas_mig on, with flag_power, the field's work on a
// classical particle (-q E.d pes, in J) is added to powercinepromig and a
// Schroedinger particle's quantum-potential and Bohmian kinetic energies to
// epquan and epcine; the Ramo current of the segment (+q dx pes over the
// device length, per unit time) goes to corrent_ramo1d and, when the drain or
// else the source is an external circuit, its mean over the Poisson step to
// corrent_contacte. Increments without a defined value (no CURRENT1OVERL
// interval, zero device length, a vanishing wave or an end node of the
// quantum grid) are left out.
void calcnombreelectrons(int32_t ip, const Segment& s);

// One Poisson step of the k histograms (KXDISTRIBUTION). With k_distribution
// on and the time step at npas_distrib or later, the tallies formed while it
// lives add each segment's pes * t / T_P to distrib_kx at the bin nearest
// kx / dk_distribucio (the end bins also take the electrons beyond them) and
// the particle's x cell, and its end counts one more step in npassos. The
// walk of the Poisson step is its only place: the injection's first move of a
// new electron happens after the step's charge was sampled and is left out of
// the histograms as it is of the averaged map, so their counts agree.
class KHistogramStep {
 public:
  KHistogramStep();
  ~KHistogramStep();
  KHistogramStep(const KHistogramStep&) = delete;
  KHistogramStep& operator=(const KHistogramStep&) = delete;

 private:
  bool on_ = false;
};

// Whether a KHistogramStep that accumulates is open now.
bool k_histogram_open();

// calcnombreelectrons with what it reads from the switches, the time step and
// the reservoirs taken once: the free flight credits every segment of a
// particle's move through one tally. The switches, the step and the
// reservoirs must not change while a tally is in use.
class CellTally {
 public:
  inline CellTally();
  // c is the particle's cell, particle_cell(p).
  inline void add(int32_t ip, const particula& p, const CellIndex& c, const Segment& s) const;
  // The same with ne0 the cell's electrons of set 0, &nelectrons(0, c).
  inline void add(int32_t ip, const particula& p, const CellIndex& c, const Segment& s, double& ne0) const;
  // A move of dx along x that takes no time (a particle set just past the wall
  // it crossed): the currents only, so that they add up to the whole distance.
  inline void shift(const particula& p, double dx) const;

 private:
  void add_power(int32_t ip, const particula& p, const CellIndex& c, const Segment& s) const;
  void add_currents(const particula& p, double dx) const;
  void add_k(const particula& p, const CellIndex& c, const Segment& s, double w) const;

  double tp_;        // the Poisson step
  double dt_ic_;     // dtscho times the CURRENT1OVERL interval
  double len_;       // device length, drain xmax - source xmin
  int32_t ic_;       // the CURRENT1OVERL interval, 0 for none
  bool per_electron_;  // per-electron potentials
  bool power_;       // the field's work and the quantum energies are kept
  bool circuit_;     // the drain or the source is an external circuit
  bool currents_;    // a current is kept and the device has a length
  bool k_;           // the k histograms accumulate this Poisson step
};

inline CellTally::CellTally() {
  tp_ = contact.dtscho * malles.npassos_dt;
  per_electron_ = flags.flag_potencial_electro == 1;
  power_ = flags.flag_power == 1 && malles.npas_mig <= varsimul_clasica2.ipas &&
           (flags.flag_particles == 1 || flags.flag_quantic == 1);
  const auto& res = definicionsdeldispositiu2.reservoir;
  const reservoir_rec& drain = res(varsimul_bucle.ires_drenador);
  const reservoir_rec& source = res(varsimul_bucle.ires_font);
  len_ = drain.xmax - source.xmin;
  ic_ = flags_grafiques.int_corrent1overl;
  dt_ic_ = contact.dtscho * ic_;
  circuit_ = drain.tipus_condicio == 1 || source.tipus_condicio == 1;
  // Increments without a defined value (zero device length) are left out.
  currents_ = len_ != 0.0 && (ic_ != 0 || circuit_);
  k_ = k_histogram_open();
}

inline void CellTally::add(int32_t ip, const particula& p, const CellIndex& c, const Segment& s) const {
  add(ip, p, c, s, xarxa1.nelectrons(0, c.i, c.j, c.k));
}

inline void CellTally::add(int32_t ip, const particula& p, const CellIndex& c, const Segment& s, double& ne0) const {
  const double w = p.pes * s.t;

  // Charge.
  auto& ne = xarxa1.nelectrons;
  auto& act = contact2.activatres;
  ne0 += w / tp_;
  act(0) = 1;
  if (per_electron_) {
    ne(ip, c.i, c.j, c.k) += w / tp_;
    act(ip) = 1;
  }
  if (power_) add_power(ip, p, c, s);
  if (currents_) add_currents(p, s.dx);
  if (k_) add_k(p, c, s, w);
}

inline void CellTally::shift(const particula& p, double dx) const {
  if (currents_ && dx != 0.0) add_currents(p, dx);
}

}  // namespace kestran
