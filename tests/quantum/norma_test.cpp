// The norm of the wave packets: a new packet holds probability 1 in the
// measure of its grid, a packet outside [0, 2] or not a number stops the
// run with the particle and the time named, and so does one whose norm falls
// by more than what has left the grid.
#include "quantum/norma.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "fixtures/dirac_grid.hpp"
#include "fixtures/norm_watch.hpp"
#include "fixtures/quantum_device.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/gausiana.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran {
namespace {

// The text of the stop, empty when the run goes on.
std::string stop_text(int32_t p, double norma, double t) {
  ::testing::internal::CaptureStdout();
  std::string text;
  try {
    comprova_norma(p, norma, t);
  } catch (const EngineStop& s) {
    EXPECT_EQ(s.status, kExitError);
    text = s.text;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, text.empty() ? "" : text + "\n");
  return text;
}

// A Gaussian |psi|^2 integrates to 1 whatever its width: the grids' sums in
// their own measure (dx, or dx dz on the Dirac plane) give it back.
TEST(NormaPaquet, NewPacketsHoldProbabilityOne) {
  {
    SCOPED_TRACE("Schroedinger packet in the left lead");
    test::QuantumDevice d(6, 200);
    particula& p = definicionsdeldispositiu2.pb(1);
    p.node_x = 100;
    p.sigmax = 10e-9;
    p.k0x = 5e7;
    paquet_schrodinger(1, 1);
    // Its amplitude takes pi as the single-precision 3.1415925.
    EXPECT_NEAR(norma_paquet(1, 1), 1.0, 1e-6);
  }
  {
    SCOPED_TRACE("Dirac packet on a plane with dz = 2 dx");
    test::DiracGrid g(61, 40, 1.0, 2 * test::kDxD);
    g.packet(30, 20, 4e-9, 8e-9, 2e8, 0.3, 1);
    EXPECT_NEAR(norma_paquet(1, 1), 1.0, 1e-12);
    // Beyond the slots the arrays hold there is no packet.
    EXPECT_EQ(norma_paquet(2, 1), 0.0);
  }
}

TEST(ComprovaNorma, StopsOutsideZeroToTwo) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double norma;
    bool stops;
  } cases[] = {{0.0, false}, {1.0, false}, {2.0, false},       {std::nextafter(2.0, 3.0), true},
               {1e22, true}, {inf, true},  {nan, true},        {-1e-300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.norma);
    const std::string text = stop_text(12, c.norma, 3.5e-13);
    EXPECT_EQ(!text.empty(), c.stops);
    if (text.empty()) continue;
    EXPECT_EQ(text.rfind(" KESTRAN RUN ERROR [] THE NORM OF THE WAVE PACKET OF PARTICLE", 0), 0u) << text;
    EXPECT_NE(text.find(Record().i(12).str()), std::string::npos) << text;  // the particle
    EXPECT_NE(text.find(Record().d(3.5e-13).str()), std::string::npos) << text;  // the time
  }
}

// A written norm must be a probability: the explicit steps swing about 1 by
// far less than 1e-2, so a value above 1 + 1e-2 is a failed step.
TEST(ComprovaNormaEscrita, StopsOutsideZeroToOnePlusOnePercent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double norma;
    bool stops;
  } cases[] = {{0.0, false}, {1.0, false}, {kNormaMaxima, false}, {std::nextafter(kNormaMaxima, 2.0), true},
               {1.72, true}, {nan, true},  {-1e-300, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.norma);
    ::testing::internal::CaptureStdout();
    std::string text;
    try {
      comprova_norma_escrita(4, c.norma, 6.3e-14);
    } catch (const EngineStop& s) {
      EXPECT_EQ(s.status, kExitError);
      text = s.text;
    }
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(!text.empty(), c.stops);
    if (text.empty()) continue;
    EXPECT_EQ(text.rfind(" KESTRAN RUN ERROR [] THE NORM OF THE WAVE PACKET OF PARTICLE", 0), 0u) << text;
    EXPECT_NE(text.find(Record().i(4).str()), std::string::npos) << text;
  }
}

// The superposition table's rows -kTableBelow..kTableAbove, and slot p's
// coefficients on them: a packet 3 rows wide (in |g|^2) peaking at pic times
// the table's end on its side, its tail thinning out well before the other end.
constexpr int32_t kTableBelow = 40, kTableAbove = 50;
void coefficients_peaking_at(int32_t p, double pic) {
  flags.nk_sup_min = kTableBelow;
  flags.nk_sup_max = kTableAbove;
  auto& g = extres_superposicio.gausk;
  ASSERT_EQ(g.allocate(p, p, -kTableBelow, kTableAbove, 1, 1), 0);
  const double j0 = pic * (pic > 0 ? kTableAbove : kTableBelow);
  for (int32_t j = -kTableBelow; j <= kTableAbove; ++j) g(p, j, 1) = std::exp(-(j - j0) * (j - j0) / 36.0);
}

// The stop says what to change: the superposition step is exact in time, so
// its advice is the table of scattering states, the leapfrog's the time step.
// A superposition packet with weight on the table's outer rows (either end)
// has outgrown its top energy; one well inside it, or without coefficients,
// needs a finer or longer k grid. A closed-form Dirac packet's norm drifts
// with the closed form's own error, not with the time step.
TEST(ComprovaNormaEscrita, AdviceFollowsTheEvolution) {
  const struct {
    int32_t quantic, superposicio;
    double pic;  // the coefficients' peak row over the table's end; 0: none
    const char* advice;
    int32_t analitica = 0;
  } rows[] = {{1, 0, 0, "REDUCE THE TIME STEP"},
              {2, 0, 0, "REDUCE THE TIME STEP"},
              {2, 0, 0, "TURN ANALYTIC OFF", 1},
              {1, 1, 0, "RAISE NK_SUP_BELOW AND NK_SUP_ABOVE"},
              {1, 1, 0.4, "RAISE NK_SUP_BELOW AND NK_SUP_ABOVE"},
              {1, 1, 0.93, "RAISE EMAX_SUPERPOSITION"},
              {1, 1, -0.93, "RAISE EMAX_SUPERPOSITION"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.quantic) + " " + std::to_string(r.superposicio) + " " + std::to_string(r.pic));
    reset_blocks();
    flags.flag_quantic = r.quantic;
    flags.flag_superposicio = r.superposicio;
    flags.flag_analitica = r.analitica;
    malles.nslices_ona = 1;
    if (r.pic != 0) {
      ASSERT_NO_FATAL_FAILURE(coefficients_peaking_at(4, r.pic));
    }
    for (const auto check : {comprova_norma_escrita, comprova_norma}) {
      const std::string text = test::stop_text([&] { check(4, 2.5, 6.3e-14); });
      EXPECT_NE(text.find(r.advice), std::string::npos) << text;
    }
  }
  reset_blocks();
}

// The lost-packet stop gives what left and what came in through the grid's
// open ends, each as a probability: the judgement takes their difference, so
// a packet that gained what came in is not lost, and the same packet short
// of it is, with both amounts named.
TEST(ComprovaPerdua, NamesWhatLeftAndWhatCameIn) {
  const struct {
    double sortida, entrada, norma, extrems;
    bool stops;
  } rows[] = {{0.02, 0.0, 0.985, 0.0, false}, {0.02, 0.0, 0.5, 0.0, true},    {0.02, 0.05, 1.025, 0.0, false},
              {0.02, 0.05, 0.5, 0.0, true},   {0.0, 0.0075, 0.286, 0.0, true}, {0.02, 0.0, 0.97, 0.004, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.sortida) + " " + std::to_string(r.entrada) + " " + std::to_string(r.norma));
    reset_blocks();
    flags.flag_quantic = 1;
    malles.nmax_particules = 1;
    malles.nslices_ona = 1;
    inicia_norma(1, 1);
    antisimetria.norma_inicial(1, 1) = 1.0;
    // Booked end by end, as a step books them.
    anota_sortida(1, 1, r.sortida);
    anota_sortida(1, 1, -r.entrada);
    anota_extrems(1, 1, r.extrems);
    const std::string text = test::stop_text([&] { comprova_perdua(1, 1, r.norma, 6e-14); });
    ASSERT_EQ(text != "(no stop)", r.stops) << text;
    if (!r.stops) continue;
    EXPECT_NE(text.find("LOST THE PACKET INSIDE THE GRID"), std::string::npos) << text;
    EXPECT_NE(text.find(Record().d(r.sortida).text(" HAS LEFT THE GRID").str()), std::string::npos) << text;
    EXPECT_EQ(text.find("HAS ENTERED") != std::string::npos, r.entrada > 0) << text;
    // The end nodes' weight, left out of the balance, is named with it.
    EXPECT_EQ(text.find(Record().d(r.extrems).text(" LIES ON ITS END NODES").str()) != std::string::npos, r.extrems > 0)
        << text;
    if (r.entrada == 0) continue;
    EXPECT_NE(text.find(Record().d(r.entrada).text(" HAS ENTERED AND").str()), std::string::npos) << text;
    EXPECT_EQ(text.find(Record().d(r.sortida - r.entrada).str()), std::string::npos) << text;  // not the net
  }
  reset_blocks();
}

// A superposition packet lost inside the grid names the table's top as the
// cause when its coefficients sit on the table's outer rows: a potential
// that changes under it has given it energies the next fit cannot hold.
TEST(ComprovaPerdua, ASuperpositionPacketAtTheTablesTopNamesIt) {
  const struct {
    int32_t superposicio;
    double pic;  // the coefficients' peak row over the table's end
    bool names_top;
  } rows[] = {{1, 0.93, true}, {1, -0.93, true}, {1, 0.4, false}, {0, 0.93, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.superposicio) + " " + std::to_string(r.pic));
    reset_blocks();
    flags.flag_quantic = 1;
    flags.flag_superposicio = r.superposicio;
    malles.nmax_particules = 1;
    malles.nslices_ona = 1;
    ASSERT_NO_FATAL_FAILURE(coefficients_peaking_at(1, r.pic));
    inicia_norma(1, 1);
    antisimetria.norma_inicial(1, 1) = 1.0;
    const std::string text = test::stop_text([&] { comprova_perdua(1, 1, 0.95, 2.1e-13); });
    EXPECT_NE(text.find("LOST THE PACKET INSIDE THE GRID"), std::string::npos) << text;
    EXPECT_EQ(text.find("RAISE EMAX_SUPERPOSITION") != std::string::npos, r.names_top) << text;
  }
  reset_blocks();
}

// Two listed particles on a line of five nodes, two slices: probability 1
// in every wave, at its first node.
struct TwoPackets {
  TwoPackets() {
    reset_blocks();
    flags.flag_quantic = 1;
    malles.nxq = 4;
    malles.nslices_ona = 2;
    contact.dxscho = 1.0;
    contact.dtscho = 1e-15;
    varsimul_clasica2.ipas = 7;
    auto& a = antisimetria;
    EXPECT_EQ(a.wave1d.allocate(0, 2, 1, 2, 0, 4, 1, 2), 0);
    for (int32_t p = 1; p <= 2; ++p)
      for (int32_t q = 1; q <= 2; ++q) a.wave1d(2, p, 0, q) = 1.0;
    EXPECT_EQ(a.llista_par.allocate(1, 2), 0);
    a.llista_par(1) = 1;
    a.llista_par(2) = 2;
    a.nactives = 2;
  }
  ~TwoPackets() { reset_blocks(); }
};

TEST(VigilaNormes, EveryListedPacketAndInExchangeModeEverySlice) {
  TwoPackets t;
  EXPECT_EQ(test::norm_watch_stop(), "");
  // Particle 2 blows up in its partner slice 1.
  antisimetria.wave1d(2, 2, 3, 1) = std::numeric_limits<double>::infinity();
  EXPECT_EQ(test::norm_watch_stop(), "");  // its own wave (slice 2) is sound
  flags.flag_exchange = 1;
  const std::string text = test::norm_watch_stop();
  EXPECT_NE(text.find("PARTICLE" + Record().i(2).str()), std::string::npos) << text;
  EXPECT_NE(text.find(Record().d(7e-15).str()), std::string::npos) << text;
  // A slot no longer listed is not looked at.
  antisimetria.nactives = 1;
  EXPECT_EQ(test::norm_watch_stop(), "");
}

// A Schroedinger packet of slot 1 in the left lead of a 600 nm line (1 nm
// nodes), started as a run starts it and listed, moving right at 5e8 1/m
// (0.095 eV, 0.12 nm per step). With `strips` the absorbing mask of that
// many nodes (exponent 2) lies at both ends.
struct LeapfrogPacket {
  test::QuantumDevice d{6, 100};
  explicit LeapfrogPacket(int32_t strips) {
    if (strips > 0) {
      flags.flag_absorcio = 1;
      finestrequantica.nodes_absorcio = strips;
      auto& b = varsimul_bucle.boundary;
      EXPECT_EQ(b.allocate(0, d.nxq, 1, 1), 0);
      for (int32_t i = 0; i <= d.nxq; ++i) {
        const double u = i < strips ? double(strips - i) / strips
                                    : (i > d.nxq - strips ? double(i - (d.nxq - strips)) / strips : 0.0);
        b(i, 1) = 1.0 - u * u;
      }
    }
    particula& p = definicionsdeldispositiu2.pb(1);
    p.node_x = 60;
    p.sigmax = 10e-9;
    p.k0x = 5e8;
    paquet_schrodinger(1, 1);
    inicia_norma(1, 1);
    antisimetria.llista_par(1) = 1;
    antisimetria.nactives = 1;
  }
  static void steps(int n) {
    for (int k = 0; k < n; ++k) {
      definicionsdeldispositiu2.pb(1).temps += contact.dtscho;
      ++varsimul_clasica2.ipas;
      evolucion_gausiana(1, 1);
    }
  }
  static double left() { return antisimetria.norma_sortida(1, 1); }
};

// In flight the leapfrog keeps the norm within 1e-3; a packet that loses
// half of it in mid-grid (the fault a broken kick makes) stops the run,
// though its norm is well inside [0, 2], and the text says the packet was
// lost inside the grid. The same packet run into an absorbing strip leaves
// the grid bit by bit: what the strip takes is booked as leaving, so the
// run goes on while the norm falls to 1 %, and the norm and what has left
// never add up to less than 1 - 1e-3.
TEST(VigilaNormes, APacketLostInsideTheGridStopsTheRunOneAbsorbedAtTheEndDoesNot) {
  {
    SCOPED_TRACE("lost in mid-grid");
    LeapfrogPacket pk(0);
    for (int b = 0; b < 20; ++b) {
      LeapfrogPacket::steps(100);
      EXPECT_NEAR(norma_paquet(1, 1), 1.0, 1e-3) << b;
      EXPECT_EQ(test::norm_watch_stop(), "");
    }
    auto& w = antisimetria.wave1d;
    for (int32_t i = 0; i <= malles.nxq; ++i)
      for (int l = 0; l <= 2; ++l) w(l, 1, i, 1) *= std::sqrt(0.5);
    LeapfrogPacket::steps(1);
    const std::string text = test::norm_watch_stop();
    EXPECT_EQ(text.rfind(" KESTRAN RUN ERROR [] THE NORM OF THE WAVE PACKET OF PARTICLE", 0), 0u) << text;
    EXPECT_NE(text.find("LOST THE PACKET INSIDE THE GRID"), std::string::npos) << text;
    EXPECT_NE(text.find(Record().d(varsimul_clasica2.ipas * contact.dtscho).str()), std::string::npos) << text;
    // The finer Dirac grid is no remedy here.
    EXPECT_EQ(text.find("DX_QUANTUM"), std::string::npos) << text;
  }
  {
    SCOPED_TRACE("absorbed at the right end");
    LeapfrogPacket pk(50);
    int blocks = 0;
    for (; blocks < 100 && norma_paquet(1, 1) > 1e-2; ++blocks) {
      LeapfrogPacket::steps(100);
      EXPECT_EQ(test::norm_watch_stop(), "") << blocks;
      // The mask scales two levels one step apart, so what it books runs a
      // little ahead of what the norm loses (measured: up to 2.1 %), never behind.
      EXPECT_GT(norma_paquet(1, 1) + LeapfrogPacket::left(), 1.0 - 1e-3) << blocks;
      EXPECT_LT(norma_paquet(1, 1) + LeapfrogPacket::left(), 1.03) << blocks;
    }
    EXPECT_LT(norma_paquet(1, 1), 1e-2);
    EXPECT_GT(blocks, 40);  // it crossed the line first
  }
}

// A Dirac packet that spreads beyond its local box (k0 sigma = 1) loses what
// the box leaves behind: that is booked as leaving, so the run goes on while
// most of the norm goes; the same packet halved stops it.
TEST(VigilaNormes, ADiracPacketLeavingItsBoxGoesOnAHalvedOneStops) {
  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "halved" : "leaving its box");
    test::DiracGrid g(400, 200, 1.0);
    flags.flag_finestra_local = 1;
    const double sigma = 10 * test::kDxD;
    g.packet(100, 100, sigma, sigma, 1.0 / sigma, 0.3, 1);
    inicia_norma(1, 1);
    EXPECT_EQ(antisimetria.llista_par.allocate(1, 1), 0);
    antisimetria.llista_par(1) = 1;
    antisimetria.nactives = 1;
    double low = 1, high = 1, n = 1, cx, cz;
    std::string text;
    for (int b = 0; b < 35 && text.empty(); ++b) {
      if (lost && b == 10) {
        for (int32_t i = 0; i <= g.nxq; ++i)
          for (int32_t j = 0; j <= g.nyq; ++j) {
            dirac.wave2d(1, i, j) *= std::sqrt(0.5);
            dirac.wave2d_old(1, i, j) *= std::sqrt(0.5);
          }
      }
      g.step(10, true);
      varsimul_clasica2.ipas += 10;
      g.moments(n, cx, cz);
      low = std::min(low, n + antisimetria.norma_sortida(1, 1));
      high = std::max(high, n + antisimetria.norma_sortida(1, 1));
      text = test::norm_watch_stop();
    }
    if (lost) {
      EXPECT_NE(text.find("LOST THE PACKET INSIDE THE GRID"), std::string::npos) << text;
      // What a user can change: a Dirac packet that loses its norm inside
      // the grid has a wave vector too large for the node spacing.
      EXPECT_NE(text.find("REDUCE DX_QUANTUM, DZ_QUANTUM AND THE TIME STEP"), std::string::npos) << text;
      EXPECT_EQ(varsimul_clasica2.ipas, 110);
      continue;
    }
    EXPECT_EQ(text, "");
    EXPECT_LT(n, 0.8);
    // The staggered levels at the box edge count a little more out than the
    // norm loses (measured: up to 5 % over 350 steps), never less.
    EXPECT_GT(low, 0.999);
    EXPECT_LT(high, 1.06);
  }
}

}  // namespace
}  // namespace kestran
