// What flight segments leave in the cells: charge conserved over a Poisson
// step, the field's work equal to the kinetic energy gained, the Ramo and
// contact currents of a stream of particles, and the k histograms.
#include "transport/cell_statistics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/constants.hpp"
#include "transport/kinematics.hpp"
#include "transport/transport_fixture.hpp"

namespace kestran {
namespace {

using test::place;

double tp() { return contact.dtscho * malles.npassos_dt; }

double total_charge(int32_t set) {
  double s = 0;
  for (int32_t i = 0; i <= test::kCells + 1; ++i)
    for (int32_t j = 0; j <= test::kCells + 1; ++j)
      for (int32_t k = 0; k <= test::kCells + 1; ++k) s += xarxa1.nelectrons(set, i, j, k);
  return s;
}

// A particle's segments over one Poisson step, through several cells, add up
// to its weight: every electron is counted once per step, wherever it went.
TEST(CellStatistics, ChargeOfAPoissonStepIsTheParticlesWeight) {
  struct Case {
    std::string what;
    double pes;
    int32_t cells;  // segments, one per cell along x
    bool per_electron;
  } cases[] = {
      {"weight 1, one cell", 1.0, 1, false},
      {"weight 1, half and half", 1.0, 2, false},
      {"weight 0.25, three cells", 0.25, 3, false},
      {"per-electron potentials", 0.5, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::transport_world(3);
    flags.flag_potencial_electro = c.per_electron ? 1 : 0;
    particula& p = place(2, 1e8, 0, 0);
    p.pes = c.pes;
    for (int32_t n = 0; n < c.cells; ++n) {
      p.ix = n;
      calcnombreelectrons(2, Segment{tp() / c.cells, 0, 0, 0});
      EXPECT_NEAR(xarxa1.nelectrons(0, n, 1, 1), c.pes / c.cells, 1e-15);
    }
    EXPECT_NEAR(total_charge(0), c.pes, 1e-14);
    EXPECT_EQ(contact2.activatres(0), 1);
    EXPECT_NEAR(total_charge(2), c.per_electron ? c.pes : 0.0, 1e-14);
    EXPECT_EQ(contact2.activatres(2), c.per_electron ? 1 : 0);
    // Never in another particle's set.
    EXPECT_EQ(total_charge(1), 0.0);
    EXPECT_EQ(contact2.activatres(1), 0);
  }
  // A segment of no duration adds nothing but still asks for a new solve.
  test::transport_world(2);
  place(1, 0, 0, 0);
  calcnombreelectrons(1, Segment{0.0, 0, 0, 0});
  EXPECT_EQ(total_charge(0), 0.0);
  EXPECT_EQ(contact2.activatres(0), 1);
  reset_blocks();
}

// Ballistic flight in a uniform field: the work -q E.d summed over the
// segments (d the displacement, v at each segment's middle times its length)
// equals the kinetic energy gained, in J. Every component of the field does
// work: a field along z alone, or along all three axes, counts in full.
TEST(CellStatistics, FieldWorkEqualsKineticEnergyGained) {
  const struct {
    std::string what;
    double ex, ey, ez;
  } fields[] = {
      {"field in the x-y plane", -2e6, 5e5, 0},
      {"field along z alone", 0, 0, -1.5e6},
      {"field along all three axes", -2e6, 5e5, 8e5},
  };
  for (int32_t dispersion : {1, 2})
    for (const auto& f : fields) {
      SCOPED_TRACE(f.what + ", dispersion " + std::to_string(dispersion));
      test::transport_world(1, dispersion);
      flags.flag_power = 1;
      malles.npas_mig = 1;
      varsimul_clasica2.ipas = 1;
      test::uniform_field(0, f.ex, f.ey, f.ez);
      particula& p = place(1, 2e8, -1e8, 3e7);
      calcenergcin(1, 1);
      const double e0 = p.energia;
      const double dt = 1e-17;
      const double dk[3] = {-q_e * f.ex * dt / hbar, -q_e * f.ey * dt / hbar, -q_e * f.ez * dt / hbar};  // hbar dk/dt = -q E
      const int steps = 400;
      for (int n = 0; n < steps; ++n) {
        // Move k to the middle of the segment, take v there, credit, move on.
        p.kx += dk[0] / 2;
        p.ky += dk[1] / 2;
        p.kz += dk[2] / 2;
        calc_vel_accel(1);
        calcnombreelectrons(1, Segment{dt, p.vx * dt, p.vy * dt, p.vz * dt});
        p.kx += dk[0] / 2;
        p.ky += dk[1] / 2;
        p.kz += dk[2] / 2;
      }
      calcenergcin(1, 1);
      const double gained = (p.energia - e0) * q_e;
      ASSERT_GT(std::fabs(gained), 0.0);
      // Exact for the parabolic band; second order in the segment for the linear one.
      EXPECT_NEAR(power.powercinepromig(1, 1, 1) / gained, 1.0, dispersion == 1 ? 1e-9 : 1e-4);
    }
  // No power before npas_mig, nor without flag_power.
  for (int variant = 0; variant < 2; ++variant) {
    test::transport_world(1);
    flags.flag_power = variant == 0 ? 0 : 1;
    malles.npas_mig = 5;
    varsimul_clasica2.ipas = variant == 0 ? 9 : 4;
    test::uniform_field(0, 1e6, 0, 0);
    particula& p = place(1, 1e8, 0, 0);
    calc_vel_accel(1);
    calcnombreelectrons(1, Segment{1e-16, p.vx * 1e-16, 0, 0});
    EXPECT_EQ(power.powercinepromig(1, 1, 1), 0.0);
  }
  reset_blocks();
}

// N particles that each move dx over a whole Poisson step, with the record
// interval one Poisson step: corrent_ramo1d = N q (dx / T_P) / L, whatever
// the particle's wave vector or stored velocity say; corrent_contacte the
// same when a contact is an external circuit, else 0. A material of neither
// dispersion carries no current.
TEST(CellStatistics, CurrentsOfAStreamOfParticles) {
  struct Case {
    std::string what;
    int32_t dispersion;
    double v;  // dx / T_P [m/s]
    int32_t drain_kind, source_kind;
    bool contact_current;
    bool carries;
  } cases[] = {
      {"parabolic, drain is a circuit", 1, 2.4e5, 1, 2, true, true},
      {"parabolic, backwards, source is a circuit", 1, -2.4e5, 2, 1, true, true},
      {"linear, no circuit", 2, 3e5, 2, 2, false, true},
      {"linear, backwards, drain circuit", 2, -4e5, 1, 1, true, true},
      {"neither dispersion", 0, 3e5, 1, 1, true, false},
  };
  const int32_t n = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::transport_world(n + 1, c.dispersion);
    auto& res = definicionsdeldispositiu2.reservoir;
    res(2).tipus_condicio = c.drain_kind;
    res(1).tipus_condicio = c.source_kind;
    const long double L = 2e-7L;
    for (int32_t ip = 1; ip <= n; ++ip) {
      // The velocity at hand points the other way: only the displacement counts.
      particula& p = place(ip, -1e9 * c.v, 0, 0);
      p.vx = -c.v;
      calcnombreelectrons(ip, Segment{tp(), c.v * tp(), 0, 0});
    }
    const double want = static_cast<double>(n * (long double)q_e * c.v / L);
    if (!c.carries) {
      EXPECT_EQ(varcorrent3.corrent_ramo1d, 0.0);
      EXPECT_EQ(varcorrent3.corrent_contacte, 0.0);
      continue;
    }
    EXPECT_NEAR(varcorrent3.corrent_ramo1d / want, 1.0, 1e-12);
    if (c.contact_current) EXPECT_NEAR(varcorrent3.corrent_contacte / want, 1.0, 1e-12);
    else EXPECT_EQ(varcorrent3.corrent_contacte, 0.0);
  }
  // No CURRENT1OVERL records: the Ramo current is left alone.
  test::transport_world(1);
  flags_grafiques.int_corrent1overl = 0;
  place(1, 2e8, 0, 0);
  calcnombreelectrons(1, Segment{tp(), 1e-9, 0, 0});
  EXPECT_EQ(varcorrent3.corrent_ramo1d, 0.0);
  reset_blocks();
}

// k histograms of bins -kBins..kBins, kDk wide, over the cells 0..kCells.
constexpr int32_t kBins = 20;
constexpr double kDk = 1e8;  // [1/m]

void k_histograms() {
  flags_grafiques.flag_distribucio = 1;
  flags.nkdist_min = flags.nkdist_max = kBins;
  extres_superposicio.dk_distribucio = kDk;
  auto& d = particulesclasicques1;
  for (DArray2* a : {&d.distrib_kx, &d.distrib_pq, &d.distrib_pc})
    ASSERT_EQ(a->allocate(-kBins, kBins, 0, test::kCells), 0);
}

double histogram_total(const DArray2& h) {
  double s = 0;
  for (int32_t b = -kBins; b <= kBins; ++b)
    for (int32_t i = 0; i <= test::kCells; ++i) s += h(b, i);
  return s;
}

// One electron's Poisson step, in segments through cells: it lands in the
// bin whose centre b dk is nearest its kx, in each cell by the share of the
// step it spent there, whatever its weight; beyond the range it is kept in
// the end bin, so the histogram still counts it.
TEST(CellStatistics, KHistogramHoldsEachElectronInItsBinAndCells) {
  struct Case {
    std::string what;
    double kx;        // in bin widths
    int32_t bin;      // the bin it belongs to
    std::vector<std::pair<int32_t, double>> stay;  // cell and share of the step
    double pes;
  } cases[] = {
      {"at rest, one cell", 0.3, 0, {{1, 1.0}}, 1.0},
      {"just below a bin's upper edge", 4.49, 4, {{0, 1.0}}, 1.0},
      {"just above a bin's lower edge", 4.51, 5, {{2, 1.0}}, 1.0},
      {"backwards, through two cells", -7.6, -8, {{2, 0.25}, {1, 0.75}}, 1.0},
      {"weight 0.5, three cells", 12.0, 12, {{0, 0.5}, {1, 0.3}, {2, 0.2}}, 0.5},
      {"beyond the top bin", 35.2, kBins, {{3, 1.0}}, 1.0},
      {"far below the bottom bin", -1e6, -kBins, {{1, 1.0}}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::transport_world(1);
    ASSERT_NO_FATAL_FAILURE(k_histograms());
    particula& p = place(1, c.kx * kDk, 3e8, -2e8);
    p.pes = c.pes;
    {
      const KHistogramStep step;
      for (const auto& [cell, share] : c.stay) {
        p.ix = cell;
        calcnombreelectrons(1, Segment{share * tp(), 0, 0, 0});
      }
    }
    const auto& d = particulesclasicques1;
    EXPECT_EQ(d.npassos, 1);
    for (const auto& [cell, share] : c.stay) EXPECT_NEAR(d.distrib_kx(c.bin, cell), c.pes * share, 1e-15);
    EXPECT_NEAR(histogram_total(d.distrib_kx), c.pes, 1e-14);
    // Nothing but kx is binned.
    EXPECT_EQ(histogram_total(d.distrib_pq), 0.0);
    EXPECT_EQ(histogram_total(d.distrib_pc), 0.0);
  }
  reset_blocks();
}

// A bar of electrons drifting at v_d with a spread of kx about m v_d / hbar,
// one cell further each Poisson step over three steps: each cell's
// histogram holds a third of the bar's electrons, bin by bin the ones whose
// own kx lies within half a bin of the bin's centre, the whole histogram over
// the steps is the bar's number of electrons, and its mean k is that of a bar
// at rest shifted by m v_d / hbar.
TEST(CellStatistics, KHistogramOfADriftingBar) {
  const double m = test::kMl * m0, vd = 1e5;
  const double kd = m * vd / hbar;  // 8.47e8 1/m, about 8.5 bins
  // kx of the bar at rest: a spread of 3 bin widths, symmetric about 0 and
  // sitting nowhere on a bin edge.
  std::vector<double> rest;
  for (int32_t n = -60; n <= 60; ++n) rest.push_back(3 * kDk * std::sin(0.37 * n) + 0.011 * kDk * n);
  const int32_t N = static_cast<int32_t>(rest.size()), steps = 3;

  // Mean k of each cell's histogram and its electrons, for a bar whose kx are shifted by `shift`.
  auto run = [&](double shift, std::vector<double>& mean) {
    test::transport_world(N);
    ASSERT_NO_FATAL_FAILURE(k_histograms());
    for (int32_t n = 0; n < N; ++n) place(n + 1, rest[n] + shift, 0, 0);
    for (int32_t s = 0; s < steps; ++s) {
      const KHistogramStep step;
      for (int32_t n = 0; n < N; ++n) {
        particula& p = definicionsdeldispositiu2.pb(n + 1);
        p.ix = (n + s) % steps;  // the bar moves one cell a step
        // Two segments in the cell, as a flight cut by a scattering.
        calcnombreelectrons(n + 1, Segment{0.4 * tp(), 0, 0, 0});
        calcnombreelectrons(n + 1, Segment{0.6 * tp(), 0, 0, 0});
      }
    }
    const auto& d = particulesclasicques1;
    ASSERT_EQ(d.npassos, steps);
    EXPECT_NEAR(histogram_total(d.distrib_kx) / d.npassos, N, 1e-11);
    mean.assign(steps, 0.0);
    for (int32_t i = 0; i < steps; ++i) {
      double count = 0, sum = 0;
      for (int32_t b = -kBins; b <= kBins; ++b) {
        // The electrons whose own kx lies within half a bin of b dk: every
        // electron spends one of the three steps in each cell.
        int32_t own = 0;
        for (double k : rest)
          if (k + shift >= (b - 0.5) * kDk && k + shift < (b + 0.5) * kDk) ++own;
        const double h = d.distrib_kx(b, i) / d.npassos;
        EXPECT_NEAR(h, own / 3.0, 1e-12) << "bin " << b << " cell " << i;
        count += h;
        sum += h * b * kDk;
      }
      EXPECT_NEAR(count, N / 3.0, 1e-11);
      mean[i] = sum / count;
    }
    EXPECT_EQ(histogram_total(d.distrib_pq) + histogram_total(d.distrib_pc), 0.0);
  };
  std::vector<double> at_rest, drifting;
  ASSERT_NO_FATAL_FAILURE(run(0.0, at_rest));
  ASSERT_NO_FATAL_FAILURE(run(kd, drifting));
  for (int32_t i = 0; i < steps; ++i) {
    EXPECT_NEAR(at_rest[i], 0.0, 0.05 * kDk);
    EXPECT_NEAR((drifting[i] - at_rest[i]) / kd, 1.0, 0.01);
  }
  reset_blocks();
}

// The histograms take only the Poisson steps from npas_distrib on, with
// k_distribution on, and only the flights inside the step; a step opened
// inside another counts once.
TEST(CellStatistics, KHistogramAccumulatesOnlyInItsSteps) {
  struct Case {
    std::string what;
    int32_t flag, npas_distrib, ipas;
    bool in_step, nested;
    double want;  // the histogram's total
    int32_t steps;
  } cases[] = {
      {"on, from the first step", 1, 0, 1, true, false, 1.0, 1},
      {"on, at npas_distrib", 1, 40, 40, true, false, 1.0, 1},
      {"before npas_distrib", 1, 40, 39, true, false, 0.0, 0},
      {"k_distribution off", 0, 0, 1, true, false, 0.0, 0},
      {"a flight outside the step", 1, 0, 1, false, false, 0.0, 0},
      {"a step inside a step", 1, 0, 1, true, true, 1.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::transport_world(1);
    ASSERT_NO_FATAL_FAILURE(k_histograms());
    flags_grafiques.flag_distribucio = c.flag;
    malles.npas_distrib = c.npas_distrib;
    varsimul_clasica2.ipas = c.ipas;
    place(1, 2.2 * kDk, 0, 0);
    if (c.in_step) {
      const KHistogramStep step;
      if (c.nested) {
        const KHistogramStep inner;
        calcnombreelectrons(1, Segment{tp(), 0, 0, 0});
      } else {
        calcnombreelectrons(1, Segment{tp(), 0, 0, 0});
      }
    } else {
      calcnombreelectrons(1, Segment{tp(), 0, 0, 0});
    }
    EXPECT_FALSE(k_histogram_open());
    EXPECT_NEAR(histogram_total(particulesclasicques1.distrib_kx), c.want, 1e-15);
    EXPECT_NEAR(particulesclasicques1.distrib_kx(2, 1), c.want, 1e-15);
    EXPECT_EQ(particulesclasicques1.npassos, c.steps);
    // The charge is credited all the same.
    EXPECT_NEAR(total_charge(0), 1.0, 1e-15);
  }
  reset_blocks();
}

}  // namespace
}  // namespace kestran
