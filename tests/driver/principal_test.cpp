// The main loops: the order of the calls into the other subsystems, the
// zeroing at sweep steps, the particle walk and the wave steps.
#include "driver/principal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "driver_fixture.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {
namespace {

using Strings = std::vector<std::string>;

class Loops : public test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    small_run_arrays();
    record_all();
    varsimul_bucle.ires_canvi = -1;
    contact.dtscho = 1e-15;
  }
  // Runs the repetitions with standard output captured.
  std::string run() {
    ::testing::internal::CaptureStdout();
    bucle_repeticions();
    return ::testing::internal::GetCapturedStdout();
  }
  // A reservoir table whose swept reservoir 1 has the given canvi_bias.
  void sweep(int32_t from, int32_t to, int32_t canvi_bias) {
    auto& res = definicionsdeldispositiu2.reservoir;
    ASSERT_EQ(res.allocate(1, 2), 0);
    res(1).canvi_bias = canvi_bias;
    varsimul_bucle.ires_canvi = 1;
    varsimul_bucle.icanvi_ini = from;
    varsimul_bucle.icanvi_fi = to;
  }
};

TEST_F(Loops, NoSweepPoissonEveryThirdStep) {
  varsimul_clasica.npassos_total = 6;
  malles.npassos_dt = 3;
  flags.flag_injeccio_continua = 1;
  run();
  EXPECT_EQ(log_, (Strings{"a_dts", "contactes", "open 1000000", "write", "write", "contactes", "promig", "injeccio",
                           "write", "write", "write", "contactes", "promig", "injeccio", "write", "close"}));
  // Loop counters end one past their bounds.
  EXPECT_EQ(varsimul_clasica2.ipas, 7);
  EXPECT_EQ(varsimul_clasica2.irepeticio, 1);
  EXPECT_EQ(varsimul_bucle.icanvi, 1);
  EXPECT_EQ(varsimul_clasica2.ipas_poisson, 2);
}

TEST_F(Loops, SweepOfThreeStepsWithAndWithoutNewSetUp) {
  varsimul_clasica.npassos_total = 1;
  malles.npassos_dt = 1;
  for (int32_t bias : {0, 1}) {
    log_.clear();
    sweep(0, 2, bias);
    run();
    Strings want = {"a_dts"};
    for (const char* tag : {"1000000", "1010000", "1020000"}) {
      if (bias == 1 && std::string(tag) != "1000000") want.push_back("a_dts");
      for (const char* op : {"open", "contactes", "contactes", "promig", "write", "close"})
        want.push_back(std::string(op) == "open" ? std::string("open ") + tag : op);
    }
    EXPECT_EQ(log_, want) << "canvi_bias " << bias;
  }
}

TEST_F(Loops, RepetitionsReseedOnlyWhenAsked) {
  varsimul_bucle.nrepeticions = 1;
  for (int32_t llavor : {0, 1}) {
    log_.clear();
    flags.flag_llavor = llavor;
    run();
    Strings want;
    for (const char* tag : {"1000000", "1000001"}) {
      if (llavor == 1) want.push_back("llavor");
      for (std::string op : {"a_dts", "contactes", "open", "close"}) want.push_back(op == "open" ? op + " " + tag : op);
    }
    EXPECT_EQ(log_, want);
  }
  // A negative count runs no repetition at all.
  log_.clear();
  varsimul_bucle.nrepeticions = -1;
  run();
  EXPECT_TRUE(log_.empty());
}

TEST_F(Loops, DiscreteInjectionEveryStepAndNeverTheContinuousOne) {
  varsimul_clasica.npassos_total = 2;
  malles.npassos_dt = 2;
  flags.flag_injeccio_discreta = 1;
  flags.flag_injeccio_continua = 1;
  flags_grafiques.flag_corrent = 1;
  run();
  EXPECT_EQ(log_, (Strings{"a_dts", "contactes", "open 1000000", "discreta", "diredesp", "write", "contactes",
                           "promig", "discreta", "diredesp", "write", "close"}));
}

TEST_F(Loops, EndOfSweepWritersThenTheTransmissionStudy) {
  auto& fg = flags_grafiques;
  fg.flag_estadistica_injeccio = fg.flag_mig_transmissio = fg.flag_distribucio = fg.flag_potpromig = 1;
  fg.flag_transmission_evolution = 1;
  run();
  EXPECT_EQ(log_, (Strings{"a_dts", "contactes", "open 1000000", "close", "estadistica", "mig", "distribucio",
                           "potpromig", "a_dts", "transmission"}));
}

// A run that stops in its time loop (a packet lost at the second step)
// still writes the injections recorded so far; a run without the switch
// writes nothing more; the stop itself goes on.
TEST_F(Loops, AStopInTheTimeLoopKeepsTheInjectionStatistics) {
  for (int32_t on : {1, 0}) {
    SCOPED_TRACE(on);
    log_.clear();
    varsimul_clasica.npassos_total = 3;
    flags_grafiques.flag_estadistica_injeccio = on;
    operacions().write_evolucio = [this] {
      log_.push_back("write");
      if (varsimul_clasica2.ipas == 2) engine_stop(kExitError, "lost");
    };
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(bucle_repeticions(), EngineStop);
    ::testing::internal::GetCapturedStdout();
    Strings want{"a_dts", "contactes", "open 1000000", "write", "write"};
    if (on == 1) want.push_back("estadistica");
    EXPECT_EQ(log_, want);
  }
}

TEST_F(Loops, PerElectronAveragingNeedsThePerStepSwitch) {
  varsimul_clasica.npassos_total = 1;
  malles.npassos_dt = 1;
  struct Case {
    int32_t poisson_pas, electro;
    const char* op;
  } cases[] = {{1, 1, "promig_electro"}, {1, 0, "promig"}, {0, 1, "promig"}, {1, 2, "promig_electro"}};
  for (const auto& c : cases) {
    log_.clear();
    flags.flag_poisson_pas = c.poisson_pas;
    flags.flag_potencial_electro = c.electro;
    run();
    EXPECT_EQ(log_[4], c.op) << c.poisson_pas << " " << c.electro;
  }
}

TEST_F(Loops, ZeroStepCountsAndIntervalsDivideNothing) {
  // No time step: the files of the sweep step are still opened and closed.
  run();
  EXPECT_EQ(log_, (Strings{"a_dts", "contactes", "open 1000000", "close"}));
  EXPECT_EQ(varsimul_clasica2.ipas, 1);

  // Time steps without Poisson steps, and a monitor without an interval.
  log_.clear();
  varsimul_clasica.npassos_total = 2;
  malles.npassos_dt = 0;
  flags_grafiques.flag_monitor = 1;
  for (int32_t interval : {0, -3}) {
    log_.clear();
    flags_grafiques.int_monitor = interval;
    const std::string out = run();
    EXPECT_EQ(log_, (Strings{"a_dts", "contactes", "open 1000000", "write", "write", "close"}));
    EXPECT_EQ(out.find("VOLT FACE"), std::string::npos);
    EXPECT_NE(out.find("number of temporal steps: from 1 to"), std::string::npos);  // the header still
  }
}

TEST_F(Loops, SweepStepsZeroTheirCountersAndRunsWithoutSweepDoNot) {
  varsimul_clasica.npassos_total = 1;
  malles.npassos_dt = 1;
  flags.flag_scattering = 1;
  flags_grafiques.flag_corrent = 1;
  ASSERT_EQ(probabilitat.nms.allocate(1, 2, 1, 10), 0);
  ASSERT_EQ(probabilitat.nms_klein.allocate(1, 2, 1, 2), 0);
  for (DArray1* a : {&varcorrent2.ramocond, &varcorrent2.ramodesp, &varcorrent2.direcond, &varcorrent2.diredesp})
    ASSERT_EQ(a->allocate(1, 6), 0);
  // Every step leaves its counters raised; the contact update sees what the
  // sweep step started from.
  struct Seen {
    int32_t ne4l4, nvel_fallida, nd4, nemax, nms, klein;
    double ramocond, corrent_ramo1d, energia;
  };
  std::vector<Seen> seen;
  operacions().actualitzacio_contactes = [&] {
    auto& b = blank;
    seen.push_back({b.ne4l4, b.nvel_fallida, b.nd4, b.nemax, probabilitat.nms(2, 10), probabilitat.nms_klein(2, 1),
                    varcorrent2.ramocond(6), varcorrent3.corrent_ramo1d, varcorrent3.energia_intercanviada});
  };
  operacions().write_evolucio = [] {
    auto& b = blank;
    b.ne4l4 = b.ne1l4 = b.ne4l1 = b.ne1l1 = b.ninj_t4_pos = b.ninj_t4_neg = b.ninj_t1_pos = b.ninj_t1_neg = 9;
    b.nperdudes = b.nrebuig4 = b.nrebuig1 = b.nvel_fallida = b.nd4 = b.nd1 = b.nemax = 9;
    probabilitat.nms.fill(9);
    probabilitat.nms_klein.fill(9);
    varcorrent2.ramocond.fill(9);
    varcorrent3.corrent_ramo1d = varcorrent3.energia_intercanviada = varcorrent3.corrent_contacte = 9;
  };

  sweep(0, 1, 0);
  run();
  // Contact updates: sweep step 0 start, its Poisson step, sweep step 1 start, ...
  ASSERT_EQ(seen.size(), 4u);
  const Seen& s1 = seen[2];
  EXPECT_EQ(s1.ne4l4, 0);
  EXPECT_EQ(s1.nvel_fallida, 0);
  EXPECT_EQ(s1.nms, 0);
  EXPECT_EQ(s1.klein, 0);  // slot 10's tunnellings, printed with the slot counts
  EXPECT_EQ(s1.ramocond, 0.0);
  EXPECT_EQ(s1.corrent_ramo1d, 0.0);
  EXPECT_EQ(s1.energia, 0.0);
  EXPECT_EQ(s1.nd4, 9);  // the particles present stay counted
  EXPECT_EQ(s1.nemax, 9);
  EXPECT_EQ(varcorrent3.corrent_contacte_ant, 0.0);  // shifted at the Poisson step, after the sweep-step zeroing

  // Without a sweep the next repetition starts from what the last one left.
  seen.clear();
  varsimul_bucle.ires_canvi = 0;
  varsimul_bucle.icanvi_fi = 0;
  varsimul_bucle.nrepeticions = 1;
  run();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].ne4l4, 9);
  EXPECT_EQ(seen[2].nms, 9);
  EXPECT_EQ(seen[2].klein, 9);
  EXPECT_EQ(seen[2].corrent_ramo1d, 9.0);
}

// Slots 1..5 active with spin +1, listed; slot 6 free.
void five_particles() {
  auto& pb = definicionsdeldispositiu2.pb;
  for (int32_t s = 1; s <= 5; ++s) {
    marca_estat(s, 1);
    pb(s).spin = 1;
    pb(s).x = s;
    pb(s).y = 10 + s;
    pb(s).z = 20 + s;
    pb(s).temps_mogut = 1e-16 * s;
  }
  marca_estat(6, -1);
  pb(6).spin = 1;
  creacio_llista_par();
}

TEST_F(Loops, EveryListedParticleMovesOnceWhenOthersLeaveOrArrive) {
  five_particles();
  malles.npassos_dt = 2;
  auto& pb = definicionsdeldispositiu2.pb;
  std::vector<int32_t> moved;
  std::vector<double> budgets;
  operacions().moure_particula = [&](int32_t s) {
    moved.push_back(s);
    budgets.push_back(varsimul_clasica3.temps_restant);
    EXPECT_EQ(pb(s).x_ant, pb(s).x);
    EXPECT_EQ(pb(s).z_ant, pb(s).z);
    if (s == 1) marca_estat(6, 1);   // a particle created during the move
    if (s == 2) marca_estat(2, -1);  // this one leaves
    if (s == 3) marca_estat(4, -1);  // and takes a later one with it
    pb(s).x += 100;
    creacio_llista_par();
  };
  pas_poisson();
  // Slot 3, which moved up to entry 2 when slot 2 left, still moves; slot 4
  // left before its turn; slot 6 was not listed when the step began.
  EXPECT_EQ(moved, (std::vector<int32_t>{1, 2, 3, 5}));
  for (std::size_t k = 0; k < moved.size(); ++k)
    EXPECT_DOUBLE_EQ(budgets[k], 2 * 1e-15 - 1e-16 * moved[k]) << moved[k];
  for (int32_t s : {1, 2, 3, 5}) EXPECT_EQ(pb(s).temps_mogut, 0.0) << s;
  EXPECT_EQ(pb(4).temps_mogut, 4e-16);  // not moved, not touched
  EXPECT_EQ(pb(6).x_ant, 0.0);
  EXPECT_EQ(varsimul_clasica2.ipas_poisson, 1);
}

TEST_F(Loops, PoissonStepClearsTheChargeOfTheListedSets) {
  // Per-electron mode: the charge sets of the listed particles are cleared too.
  reset_blocks();
  flags.flag_potencial_electro = 1;
  malles.nelec_dim = 6;
  small_run_arrays();
  record_all();
  five_particles();
  auto& ne = xarxa1.nelectrons;
  ne.fill(3.0);
  contact2.activatres.fill(1);
  pas_poisson();
  // Cells 0..nxmax+1 along x (nx = nxmax + 1), every set listed.
  for (int32_t s : {0, 1, 5}) {
    EXPECT_EQ(ne(s, 0, 0, 0), 0.0) << s;
    EXPECT_EQ(ne(s, 3, 1, 1), 0.0) << s;
  }
  EXPECT_EQ(ne(6, 1, 1, 1), 3.0);  // slot 6 is not listed
  EXPECT_EQ(ne(0, 4, 0, 0), 3.0);  // beyond nxmax + 1
  EXPECT_EQ(ne(0, 0, 2, 0), 3.0);  // beyond nymax + 1
  EXPECT_EQ(contact2.activatres(-1), 0);
  EXPECT_EQ(contact2.activatres(0), 0);
  EXPECT_EQ(contact2.activatres(3), 0);
  EXPECT_EQ(contact2.activatres(6), 1);
}

TEST_F(Loops, WaveStepsOfTheFourVariants) {
  // Listed: slots 1 and 3 with spin +1, then slot 2 with spin -1.
  auto& pb = definicionsdeldispositiu2.pb;
  for (int32_t s : {1, 2, 3}) {
    marca_estat(s, 1);
    pb(s).spin = s == 2 ? -1 : 1;
  }
  creacio_llista_par();
  flags.flag_quantic = 2;  // no wave1d needed but for superposition with exchange
  malles.nslices_ona = 7;
  varsimul_clasica.npassos_total = 1;
  struct Case {
    int32_t sup, exch;
    Strings calls;
  } cases[] = {
      {0, 0, {"evol 1 7", "evol 3 7", "evol 2 7"}},
      {0, 1, {"evol 1 1", "evol 1 3", "evol 3 1", "evol 3 3", "evol 2 2"}},
      {1, 0, {"sup 1 7", "sup 3 7", "sup 2 7"}},
  };
  for (const auto& c : cases) {
    log_.clear();
    for (int32_t s : {1, 2, 3}) pb(s).temps = 0;
    flags.flag_superposicio = c.sup;
    flags.flag_exchange = c.exch;
    run();
    Strings want = {"a_dts", "contactes", "open 1000000"};
    want.insert(want.end(), c.calls.begin(), c.calls.end());
    want.insert(want.end(), {"write", "close"});
    EXPECT_EQ(log_, want) << c.sup << c.exch;
    for (int32_t s : {1, 2, 3}) EXPECT_EQ(pb(s).temps, 1e-15) << s;
  }
}

TEST_F(Loops, SuperpositionWithExchangeSharesTheNewLevelWithEverySlice) {
  reset_blocks();
  flags.flag_quantic = 1;
  flags.flag_superposicio = flags.flag_exchange = 1;
  malles.nxq = 2;
  small_run_arrays(3);
  malles.nslices_ona = 3;
  ASSERT_EQ(antisimetria.wave1d.allocate(0, 2, 1, 3, 0, 2, 1, 3), 0);
  record_all();
  contact.dtscho = 1e-15;
  varsimul_bucle.ires_canvi = -1;
  varsimul_clasica.npassos_total = 1;
  auto& pb = definicionsdeldispositiu2.pb;
  for (int32_t s : {1, 2}) {
    marca_estat(s, 1);
    pb(s).spin = 1;
  }
  creacio_llista_par();
  auto& w = antisimetria.wave1d;
  operacions().evolucion_gausiana_superposicio = [&](int32_t p, int32_t q) {
    log_.push_back("sup " + std::to_string(p) + " " + std::to_string(q));
    for (int32_t k = 0; k <= 2; ++k) w(2, p, k, p) = {double(10 * p + k), 1.0};
  };
  run();
  EXPECT_EQ(log_, (Strings{"a_dts", "contactes", "open 1000000", "sup 1 1", "sup 2 2", "write", "close"}));
  for (int32_t p : {1, 2})
    for (int32_t slice : {1, 2})
      for (int32_t k = 0; k <= 2; ++k) EXPECT_EQ(w(2, p, k, slice), std::complex<double>(10 * p + k, 1.0));
  EXPECT_EQ(w(2, 1, 0, 3), std::complex<double>());  // slot 3 is not listed
}

TEST_F(Loops, SuperpositionWithExchangeWithoutOneDimensionalWavesStops) {
  flags.flag_quantic = 2;
  flags.flag_superposicio = flags.flag_exchange = 1;
  varsimul_clasica.npassos_total = 1;
  int status = 0;
  ::testing::internal::CaptureStdout();
  try {
    bucle_repeticions();
  } catch (const EngineStop& s) {
    status = s.status;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, kExitError);
  EXPECT_NE(out.find(" KESTRAN RUN ERROR [] SUPERPOSITION WITH EXCHANGE"), std::string::npos);
}

// The packets' norms are looked at with every progress block and at the last
// step of each sweep step, so a packet that blows up stops the run before
// the sweep step's files are closed as if it had gone well.
TEST_F(Loops, APacketThatBlowsUpStopsTheRun) {
  struct Case {
    const char* what;
    int32_t sweep_steps, steps, blow;  // blow: the step of the first sweep step from which the norm is 9
    int32_t writes;                    // records written before the stop
  } cases[] = {
      {"a sound packet runs to the end", 1, 1000, 2000, 1000},
      {"at the next progress block", 1, 1000, 495, 499},
      {"at the last step of a sweep step that has no block there", 3, 1000, 995, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_blocks();
    flags.flag_quantic = 1;
    malles.nxq = 2;
    small_run_arrays(2);
    ASSERT_EQ(antisimetria.wave1d.allocate(0, 2, 1, 2, 0, 2, 1, 1), 0);
    record_all();
    contact.dtscho = 1e-15;
    contact.dxscho = 1.0;
    contact2.percent_anterior = -1;
    varsimul_clasica.npassos_total = c.steps;
    varsimul_bucle.ires_canvi = -1;
    if (c.sweep_steps > 1) sweep(0, c.sweep_steps - 1, 0);
    marca_estat(1, 1);
    definicionsdeldispositiu2.pb(1).spin = 1;
    creacio_llista_par();
    ASSERT_EQ(antisimetria.nactives, 1);
    auto& w = antisimetria.wave1d;
    operacions().evolucion_gausiana = [&](int32_t p, int32_t q) {
      const bool first = varsimul_bucle.icanvi == 0;
      w(2, p, 0, q) = first && varsimul_clasica2.ipas >= c.blow ? 3.0 : 1.0;
    };
    log_.clear();
    std::string text;
    ::testing::internal::CaptureStdout();
    try {
      bucle_repeticions();
    } catch (const EngineStop& s) {
      text = s.text;
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "write"), c.writes);
    if (c.blow > c.steps) {
      EXPECT_EQ(text, "");
      continue;
    }
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "close"), 0);
    EXPECT_NE(out.find(" KESTRAN RUN ERROR [] THE NORM OF THE WAVE PACKET OF PARTICLE"), std::string::npos);
    EXPECT_NE(text.find(Record().d((c.writes + 1) * 1e-15).str()), std::string::npos) << text;
  }
}

TEST_F(Loops, StartUpAndEndInTheirOrder) {
  ::testing::internal::CaptureStdout();
  inici_execucio();
  final_execucio();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(log_, (Strings{"inici_cos", "unica", "final_cos"}));
  EXPECT_EQ(contact2.percent_anterior, -1);
  EXPECT_EQ(out, " INITIALIZING DATA. IT CAN TAKE SEVERAL MINUTES\n Simulation ended correctly\n");
  EXPECT_EQ(read_file(dir_ / "STATUS.TXT"), out);
}

// A contact that injected nothing over the whole run (a Fermi level far below
// its band) is named once at the end, with its level; one that injected is
// not, nor are contacts of a run without continuous injection.
TEST_F(Loops, AContactThatInjectedNothingIsNamedOnceAtTheEnd) {
  struct Case {
    int64_t font, drenador;
    int32_t continua, discreta;
    std::vector<std::string> named;
  } cases[] = {{0, 0, 1, 0, {"SOURCE_N", "DRAIN_N"}},
               {5, 0, 1, 0, {"DRAIN_N"}},
               {1, 1, 1, 0, {}},
               {0, 0, 0, 0, {}},
               {0, 0, 1, 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.font << " " << c.drenador << " " << c.continua << c.discreta);
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    auto& res = definicionsdeldispositiu2.reservoir;
    res.deallocate();
    ASSERT_EQ(res.allocate(1, 2), 0);
    ASSERT_EQ(definicionsdeldispositiu1.volum.allocate(1, 2), 0);
    volum.set_nom(1, "SOURCE_N");
    volum.set_nom(2, "DRAIN_N");
    res(1).ivol = 1;
    res(1).fermi = -1.0;
    res(2).ivol = 2;
    res(2).fermi = -0.5;
    varsimul_bucle.ires_font = 1;
    varsimul_bucle.ires_drenador = 2;
    varsimul_clasica.npassos_total = 3;
    malles.npassos_dt = 1;
    flags.flag_injeccio_continua = c.continua;
    flags.flag_injeccio_discreta = c.discreta;
    // The contacts' injection as the run sees it.
    operacions().injeccio = [&c] {
      varsimul_bucle.injectats_font = c.font;
      varsimul_bucle.injectats_drenador = c.drenador;
    };
    ::testing::internal::CaptureStdout();
    inici_execucio();
    bucle_repeticions();
    final_execucio();
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::size_t warnings = 0;
    for (std::size_t a = out.find("WARNING"); a != std::string::npos; a = out.find("WARNING", a + 1)) ++warnings;
    EXPECT_EQ(warnings, c.named.size()) << out;
    for (const std::string& n : c.named) {
      const std::string level = n == "SOURCE_N" ? "  -1.0000000     " : " -0.50000000     ";
      EXPECT_NE(out.find(" KESTRAN RUN WARNING [] THE CONTACT " + n +
                         " INJECTED NO ELECTRON IN THE WHOLE RUN: ITS FERMI LEVEL (FERMI)" + level +
                         "EV: A LEVEL FAR BELOW THE BAND EDGE, OR A RUN SHORTER THAN THE TIME BETWEEN TWO INJECTIONS, "
                         "INJECTS NOTHING\n"),
                std::string::npos)
          << out;
    }
    EXPECT_NE(out.find(" Simulation ended correctly\n"), std::string::npos);
  }
}

// Classical electrons of band -1 below the lowest kinetic energy the biases
// allow (their span, the highest Fermi level and 10 kT: 0.45 + 0.2 + 0.2587
// eV here) lie deeper than injection and biases explain: the run's end says
// so, with the most at one step and the lowest energy, and claims no more
// than it counted (a single electron held there runs nowhere); a run without
// such electrons says nothing.
TEST_F(Loops, BandMinusOneElectronsBelowTheBiasesSpanAreNamedAtTheEnd) {
  struct Case {
    int32_t quantic;
    std::vector<std::pair<int32_t, double>> step1, step2;  // (band, kinetic energy in eV) of slots 1..
    std::string named;                                      // empty: no warning
  };
  const Case cases[] = {
      // Inside the span, or in band +1: nothing.
      {0, {{-1, -0.90}, {1, -2.0}, {-1, 0.1}}, {{-1, -0.5}}, ""},
      // Two below at step 1, one (lower) at step 2.
      {0, {{-1, -0.92}, {-1, -1.5}, {-1, -0.3}}, {{-1, -3.3}, {1, 0.2}}, "UP TO 2 ELECTRONS OF BAND -1 AT ONCE, IN 2 POISSON STEPS"},
      // Dirac packets carry their own band: not this model's limit.
      {2, {{-1, -3.0}}, {{-1, -3.0}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.named);
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    auto& res = definicionsdeldispositiu2.reservoir;
    res.deallocate();
    ASSERT_EQ(res.allocate(1, 3), 0);
    malles.nreservoirs = 3;
    const double bias[] = {0.0, 0.1, 0.45};
    for (int32_t r = 1; r <= 3; ++r) {
      res(r).tipus_condicio = 2;
      res(r).dc_v1 = bias[r - 1];
      res(r).fermi = r == 1 ? 0.2 : 0.0;
    }
    contact.temperatura = 300;
    flags.flag_particles = 1;
    flags.flag_quantic = c.quantic;
    flags.flag_klein = 1;
    five_particles();
    auto& pb = definicionsdeldispositiu2.pb;
    auto put = [&](const std::vector<std::pair<int32_t, double>>& es) {
      for (int32_t s = 1; s <= 5; ++s) pb(s).banda = 1, pb(s).energia = 0.05;
      int32_t s = 1;
      for (const auto& [b, e] : es) pb(s).banda = b, pb(s++).energia = e;
    };
    operacions().moure_particula = [](int32_t) {};
    ::testing::internal::CaptureStdout();
    inici_execucio();
    put(c.step1);
    pas_poisson();
    put(c.step2);
    pas_poisson();
    final_execucio();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::size_t at = out.find("ELECTRONS OF BAND -1 AT ONCE");
    if (c.named.empty()) {
      EXPECT_EQ(at, std::string::npos) << out;
    } else {
      ASSERT_NE(at, std::string::npos) << out;
      EXPECT_NE(out.find(" KESTRAN RUN WARNING [] KLEIN TUNNELLING LEFT ELECTRONS BELOW THE BIASES: " + c.named +
                         ", HELD KINETIC ENERGIES BELOW"),
                std::string::npos)
          << out;
      const std::size_t end = out.find('\n', at);
      EXPECT_NE(out.substr(at, end - at).rfind("V: READ THE RUN'S WPARTI BEFORE ITS CURRENTS"), std::string::npos) << out;
      EXPECT_EQ(out.find("RUNS AWAY"), std::string::npos) << out;
      auto number_after = [&](const std::string& label) { return std::stod(out.substr(out.find(label, at) + label.size())); };
      const double kt = 1.380649e-23 * 300 / 1.602176634e-19;
      EXPECT_NEAR(number_after("ENERGIES BELOW"), -(0.45 + 0.2 + 10 * kt), 1e-3) << out;
      EXPECT_DOUBLE_EQ(number_after("THE LOWEST"), -3.3) << out;
      EXPECT_NEAR(number_after("VOLTAGES SPAN"), 0.45, 1e-12) << out;
    }
    EXPECT_NE(out.find(" Simulation ended correctly\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestran
