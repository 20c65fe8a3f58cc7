// The norm of the wave packets: a new packet holds probability 1 in the
// measure of its grid, and a packet outside [0, 2] or not a number stops the
// run with the particle and the time named.
#include "quantum/norma.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "fixtures/dirac_grid.hpp"
#include "fixtures/quantum_device.hpp"
#include "quantum/gausiana.hpp"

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
  // The text of the stop of vigila_normes, empty when the run goes on.
  static std::string watch() {
    ::testing::internal::CaptureStdout();
    std::string text;
    try {
      vigila_normes();
    } catch (const EngineStop& s) {
      text = s.text;
    }
    ::testing::internal::GetCapturedStdout();
    return text;
  }
};

TEST(VigilaNormes, EveryListedPacketAndInExchangeModeEverySlice) {
  TwoPackets t;
  EXPECT_EQ(TwoPackets::watch(), "");
  // Particle 2 blows up in its partner slice 1.
  antisimetria.wave1d(2, 2, 3, 1) = std::numeric_limits<double>::infinity();
  EXPECT_EQ(TwoPackets::watch(), "");  // its own wave (slice 2) is sound
  flags.flag_exchange = 1;
  const std::string text = TwoPackets::watch();
  EXPECT_NE(text.find("PARTICLE" + Record().i(2).str()), std::string::npos) << text;
  EXPECT_NE(text.find(Record().d(7e-15).str()), std::string::npos) << text;
  // A slot no longer listed is not looked at.
  antisimetria.nactives = 1;
  EXPECT_EQ(TwoPackets::watch(), "");
}

}  // namespace
}  // namespace kestran
