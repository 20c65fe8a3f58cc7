// The run set-ups on small hand-made states: the routines they call are
// recording doubles, so the tests see the order of the calls and what the
// set-ups themselves compute.
#include "driver/feines_previes.hpp"

#include <cmath>
#include <fstream>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "driver_fixture.hpp"
#include "fixtures/stop_text.hpp"

namespace kestran::test {
namespace {

class SetUps : public DriverTest {
 protected:
  // A 3 x 3 x 3 cell mesh of 10 nm cells with source reservoir 1 and drain
  // reservoir 2, both of material 1, and the simulation arrays for it.
  void tiny(int32_t nres = 2, int32_t np = 5) {
    auto& m = malles;
    m.nx = m.ny = m.nz = 2;
    m.nmax_particules = np;
    m.nreservoirs = nres;
    m.ncontactes = 2;
    m.nneutre2 = 3;
    m.nmat = 2;
    m.nslices_ona = 1;
    m.npunts_taula = 4;
    varpoisson.nxmax = varpoisson.nymax = varpoisson.nzmax = 2;
    auto& d1 = definicionsdeldispositiu1;
    auto& d2 = definicionsdeldispositiu2;
    ASSERT_EQ(d2.reservoir.allocate(1, nres), 0);
    ASSERT_EQ(d1.mate.allocate(0, 2), 0);
    ASSERT_EQ(d1.malla.allocate(0, 2, 0, 2, 0, 2), 0);
    auto& p = parameters;
    for (DArray1* a : {&p.dx, &p.dy, &p.dz}) {
      ASSERT_EQ(a->allocate(0, 2), 0);
      a->fill(1e-8);
    }
    for (DArray1* a : {&p.cx, &p.cy, &p.cz}) {
      ASSERT_EQ(a->allocate(0, 3), 0);
      for (int i = 0; i <= 3; ++i) (*a)(i) = i * 1e-8;
    }
    for (int r = 1; r <= nres; ++r) d2.reservoir(r).material = 1;
    varsimul_bucle.ires_font = 1;
    varsimul_bucle.ires_drenador = 2;
    volum.carpeta_sortida = dir_.string() + "/";
    small_arrays();
  }

  void small_arrays() {
    ::testing::internal::CaptureStdout();
    gestor_memoria_global_inici_cos();
    ::testing::internal::GetCapturedStdout();
  }

  // A new tiny device whose callees log, with an empty log; without lateral
  // tables y and z are free, so the once-per-run set-up builds none.
  void new_device(bool lateral_tables = false) {
    reset_blocks();
    log_.clear();
    tiny();
    record_callees();
    if (!lateral_tables) materials.confy = materials.confz = 1;
  }

  // The callees of the set-ups replaced by doubles that log their names.
  void record_callees() {
    Operacions& o = operacions();
    auto rec = [this](const char* name) { return [this, name] { log_.push_back(name); }; };
    auto rec_i = [this](const char* name) {
      return [this, name](int32_t i) { log_.push_back(std::string(name) + " " + std::to_string(i)); };
    };
    o.lu_sist = rec("lu_sist");
    o.gauss3dinicial = rec_i("gauss3dinicial");
    o.calcul_capacitat_contacte = rec("calcul_capacitat_contacte");
    o.creacio_framo_global = rec("creacio_framo_global");
    o.calcul_de_matriu = rec_i("calcul_de_matriu");
    o.ludcmp_trans = rec_i("ludcmp_trans");
    o.prob_sct = rec("prob_sct");
    o.cal_angle_fonacu_grapheno = rec("cal_angle_fonacu_grapheno");
    o.cal_angle_fonoptb_emision_grapheno = rec("cal_angle_fonoptb_emision_grapheno");
    o.injeccio_previ = rec("injeccio_previ");
    o.seleccion_posicio_sinusy = [this](double) { log_.push_back("sinusy"); };
    o.seleccion_posicio_sinusz = [this](double) { log_.push_back("sinusz"); };
    o.calcul_x_tall = rec("calcul_x_tall");
    o.creacio_llista_par = rec("creacio_llista_par");
    o.write_framo = rec("write_framo");
    o.actualitzacio_contactes = rec("actualitzacio_contactes");
  }

  // Position of the first log entry equal to name; the log size when absent.
  std::size_t at(const std::string& name) const {
    return static_cast<std::size_t>(std::find(log_.begin(), log_.end(), name) - log_.begin());
  }

  // Runs f and returns what it printed and whether it stopped the engine.
  template <class F>
  std::string printed(F f, bool* stopped = nullptr) {
    test::Stopped s = test::stop_seen(f);
    if (stopped) *stopped = s.stopped;
    return s.printed;
  }

  static std::vector<std::string> lines_of(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
};

// --- Once-per-run set-up ----------------------------------------------------

TEST_F(SetUps, AxisFileHoldsEveryNodeAndTheEndOfTheLastCell) {
  DArray1 c, d;
  ASSERT_EQ(c.allocate(0, 4), 0);
  ASSERT_EQ(d.allocate(0, 3), 0);
  const double cs[] = {-1e-9, 0.0, 1.25e-8, 2.5e-8};
  for (int i = 0; i <= 3; ++i) c(i) = cs[i];
  d(3) = 1e-8;
  escriu_eix((dir_ / "XAXIS.TXT").string(), c, d, 3);
  EXPECT_EQ(read_file(dir_ / "XAXIS.TXT"),
            "-0.10000E-008 \n"
            " 0.00000E+000 \n"
            " 0.12500E-007 \n"
            " 0.25000E-007 \n"
            " 0.35000E-007 \n");
}

TEST_F(SetUps, InjectionTableSize) {
  tiny();
  auto& mate = definicionsdeldispositiu1.mate;
  struct Row {
    const char* what;
    int32_t dispersion, maxk, nk, sx, sz;
    int64_t K;
  } rows[] = {
      {"linear, largest wave vector, nk 3", 2, 1, 3, 1, 1, 16},
      // (nk + 1)^2 leaves 32 bits from nk = 46340 on.
      {"linear, largest wave vector, nk 46341", 2, 1, 46341, 1, 1, 2147580964},
      {"linear, largest wave vector, nk 2^31 - 1", 2, 1, INT32_MAX, 1, 1, int64_t{1} << 62},
      {"parabolic, nk 2^31 - 1", 1, 1, INT32_MAX, 1, 1, int64_t{1} << 31},
      {"linear, strides 1/1, nk 2", 2, 0, 2, 1, 1, 10},
      {"linear, strides 2/1, nk 4", 2, 0, 4, 2, 1, 16},
      {"linear, stride 0 taken as 1", 2, 0, 2, 0, 0, 10},
      {"parabolic", 1, 1, 5, 1, 1, 6},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    mate(1).dispersion = r.dispersion;
    flags.flag_kgrid_maxk = r.maxk;
    flags.nk_injeccio = r.nk;
    flags.salt_kx = r.sx;
    flags.salt_kz = r.sz;
    EXPECT_EQ(index_k_injeccio(), r.K);
  }
  // The tables are sized 0..K by the set-up.
  record_callees();
  mate(1).dispersion = 2;
  flags.flag_kgrid_maxk = 1;
  flags.nk_injeccio = 3;
  printed([] { feines_previes_unica(); });
  EXPECT_EQ(injeccio_taula.injkx.ubound(1), 16);
  EXPECT_EQ(injeccio_taula.n_inj_limit.ubound(1), 1);
  EXPECT_EQ(injeccio_taula.vecto_res.ubound(2), 8);
}

TEST_F(SetUps, OneDimensionalMask) {
  malles.nxq = 20;
  contact.dxscho = 0.5;
  finestrequantica.exponent_absorcio = 2;
  auto& b = varsimul_bucle.boundary;
  ASSERT_EQ(b.allocate(0, 20, 1, 1), 0);
  finestrequantica.amplada_absorcio = 2.0;  // 4 nodes
  mascara_absorcio_1d();
  EXPECT_EQ(finestrequantica.nodes_absorcio, 4);
  const std::pair<int, double> want[] = {{0, 0}, {2, 0.75}, {4, 1}, {10, 1}, {16, 1}, {18, 0.75}, {20, 0}};
  for (auto [i, v] : want) EXPECT_DOUBLE_EQ(b(i, 1), v) << "node " << i;

  struct Row {
    const char* what;
    double amplada;
  } guards[] = {{"no band", 0.1}, {"bands overlapping", 7.5}, {"band wider than the grid", 15.0}};
  for (const Row& r : guards) {
    SCOPED_TRACE(r.what);
    b.fill(-5);
    finestrequantica.amplada_absorcio = r.amplada;
    mascara_absorcio_1d();  // bounds are checked in this build: no write outside 0..20
    for (int i = 0; i <= 20; ++i) {
      EXPECT_GE(b(i, 1), 0.0) << i;
      EXPECT_LE(b(i, 1), 1.0) << i;
    }
    if (finestrequantica.nodes_absorcio == 0) {
      EXPECT_EQ(b(0, 1), 1.0);
    } else {
      EXPECT_EQ(b(20, 1), 0.0);
    }
  }
}

TEST_F(SetUps, TwoDimensionalMaskFallsToZeroAtTheGridEnds) {
  malles.nxq = 20;
  malles.nyq = 12;
  contact.dxscho = 1e-9;
  finestrequantica.exponent_absorcio = 2;
  finestrequantica.amplada_absorcio = 4e-9 + 1e-12;  // 4 nodes
  auto& p = parameters;
  ASSERT_EQ(p.cxp.allocate(0, 21), 0);
  ASSERT_EQ(p.czp.allocate(0, 13), 0);
  for (int i = 0; i <= 21; ++i) p.cxp(i) = i * 1e-9;
  for (int i = 0; i <= 13; ++i) p.czp(i) = i * 1e-9;
  auto& b = varsimul_bucle.boundary;
  ASSERT_EQ(b.allocate(0, 20, 0, 12), 0);
  mascara_absorcio_2d();
  EXPECT_EQ(b(0, 6), 0.0);
  EXPECT_EQ(b(10, 0), 0.0);
  // Outside both bands (x 6..15, z 6..7) nothing is absorbed.
  EXPECT_DOUBLE_EQ(b(10, 6), 1.0);
  EXPECT_DOUBLE_EQ(b(6, 7), 1.0);
  // Two nodes out from the inner edge: theta = pi 2 dx / (4 amplada).
  const double a = finestrequantica.amplada_absorcio;
  EXPECT_NEAR(b(4, 6), 1.0 - std::pow(std::tan(pi * 2e-9 / (4 * a)), 2), 1e-12);
  EXPECT_NEAR(b(17, 6), 1.0 - std::pow(std::tan(pi * 2e-9 / (4 * a)), 2), 1e-12);
  // From one band width out the mask is 0 (theta held at pi/4).
  EXPECT_NEAR(b(1, 6), 0.0, 1e-6);
  EXPECT_NEAR(b(20, 6), 0.0, 1e-6);
  EXPECT_NEAR(b(10, 12), 0.0, 1e-6);
  // A band wider than the grid reads and writes nothing out of range.
  finestrequantica.amplada_absorcio = 50e-9;
  mascara_absorcio_2d();
  for (int i = 0; i <= 20; ++i)
    for (int j = 0; j <= 12; ++j) ASSERT_TRUE(b(i, j) >= 0.0 && b(i, j) <= 1.0) << i << "," << j;
}

TEST_F(SetUps, ClassicalSlotsSpreadOverStepsAreReported) {
  // A classical event applies one share only: a slot with N > 1 is named at set-up.
  struct Row {
    const char* what;
    int32_t code, steps, on, particles;
    bool warned;
  } rows[] = {
      {"Si-like optical, 3 steps", 43, 3, 1, 1, true},
      {"one step", 43, 1, 1, 1, false},
      {"slot off", 43, 3, 0, 1, false},
      {"GaAs-like code on wave packets", 22, 3, 1, 0, false},
      {"GaAs-like code on classical particles", 22, 3, 1, 1, true},
      {"graphene code", 82, 3, 1, 1, false},
      {"Si-like two-dimensional code", 62, 3, 1, 1, true},
      {"code between the families: no events at all", 50, 3, 1, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    new_device();
    materials.nenergies = 5;
    flags.flag_scattering = 1;
    flags.flag_particles = r.particles;
    mate_rec& m = definicionsdeldispositiu1.mate(2);
    m.slot_code(7) = r.code;
    m.slot_steps(7) = r.steps;
    m.slot_on(7) = r.on;
    const std::string out = printed([] { feines_previes_unica(); });
    const std::string want =
        " KESTRAN RUN WARNING [] SCATTERING SLOT           7 OF MATERIAL           2 SPREADS AN EVENT OVER"
        "           3 STEPS: A CLASSICAL EVENT APPLIES ONLY ITS FIRST SHARE\n";
    EXPECT_EQ(out.find(want) != std::string::npos, r.warned) << out;
  }
}

// An electron can gain the span of the contacts' voltages over what it is
// injected with (Fermi level + 5 kT): beyond the tables' top it would be
// slowed down, and the set-up says so, naming scatt_emax. 300 K: 5 kT =
// 0.1293 eV; a 0.04 eV Fermi level; top at 1 eV.
TEST_F(SetUps, BiasesThatReachBeyondTheTablesAreReported) {
  struct Row {
    const char* what;
    int32_t kind;  // boundary condition of contact 2 (contact 1 held at 0 V by a ramp)
    double a, b;   // DC: v1, v2 (v2 reached when b != 0); circuit: V0, VA; AC: offset, amplitude
    int32_t quantic;
    bool warned;
    int32_t in_use = 2;  // reservoirs in use
    int32_t model = 3;   // circuit model of contact 2
  } rows[] = {
      {"DC 0.8 V: 0.97 eV", 2, 0.8, 0.0, 0, false},
      {"DC 0.85 V: 1.02 eV", 2, 0.85, 0.0, 0, true},
      {"DC ramp whose last point reaches 1 V", 2, 0.2, 1.0, 0, true},
      {"negative DC -0.9 V", 2, -0.9, 0.0, 0, true},
      {"negative DC -0.5 V: the span is 0.5 V", 2, -0.5, 0.0, 0, false},
      {"circuit 0.5 V + 0.4 V swing", 1, 0.5, 0.4, 0, true},
      {"circuit 0.5 V + 0.2 V swing", 1, 0.5, 0.2, 0, false},
      // Only a circuit's source voltages count: V0 in model 2 (its VA is no
      // part of it), V0 +- VA in model 3. Model 1 (R), model 4 (R and C) and
      // a line have none; a line on the source holds its load resistance (ohm)
      // where V0 would be.
      {"model 2: V0 0.9 V", 1, 0.9, 0.0, 0, true, 2, 2},
      {"model 2: V0 0.5 V, its unused VA 0.4 V", 1, 0.5, 0.4, 0, false, 2, 2},
      {"model 1: R alone", 1, 5.0, 5.0, 0, false, 2, 1},
      {"model 4: R and a capacitor", 1, 5.0, 5.0, 0, false, 2, 4},
      {"line on the source: load 19999.5 ohm", 1, 19999.5, 0.0, 0, false, 2, 50},
      {"AC 0.5 V offset + 0.4 V amplitude", 3, 0.5, 0.4, 0, true},
      {"wave packets are never slowed down", 2, 3.0, 0.0, 1, false},
      {"a record past the reservoirs in use is no contact", 2, -5.0, 0.0, 0, false, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    new_device();
    materials.nenergies = 5;
    flags.flag_scattering = 1;
    flags.flag_particles = r.quantic == 0 ? 1 : 0;
    flags.flag_quantic = r.quantic;
    contact.temperatura = 300;
    contact.emax_scatt = 1.0;
    auto& res = definicionsdeldispositiu2.reservoir;
    malles.nreservoirs = r.in_use;
    res(1).tipus_condicio = 2;
    res(1).fermi = 0.04;
    res(2).tipus_condicio = r.kind;
    if (r.kind == 2) res(2).dc_v1 = r.a, res(2).dc_v2 = r.b, res(2).dc_n2 = r.b != 0 ? 1 : 0;
    if (r.kind == 1) res(2).circ_v0 = r.a, res(2).circ_va = r.b, res(2).circ_model = r.model;
    if (r.kind == 3) res(2).ac_off_ini = res(2).ac_off_fi = r.a, res(2).ac_amp_ini = res(2).ac_amp_fi = r.b;
    const std::string out = printed([] { feines_previes_unica(); });
    EXPECT_EQ(out.find("ABOVE THE TOP OF THE SCATTERING TABLES (SCATT_EMAX") != std::string::npos, r.warned) << out;
  }
}

TEST_F(SetUps, TransmissionLinesTakeTheirSideValues) {
  tiny(3);
  record_callees();
  auto& res = definicionsdeldispositiu2.reservoir;
  for (int r = 1; r <= 2; ++r) {
    res(r).tipus_condicio = 1;
    res(r).circ_model = 50;
    res(r).circ_r = 10 * r + 1;
    res(r).circ_v0 = 10 * r + 2;
    res(r).circ_f = 10 * r + 3;
    res(r).circ_p18 = 10 * r + 4;
    res(r).circ_p19 = 10 * r + 5;
    res(r).circ_p20 = 10 * r + 6;
  }
  res(1).circ_nseg = 4;
  res(2).circ_nseg = 2;  // each line keeps its own count; the arrays take the longest
  const std::string out = printed([] { feines_previes_unica(); });
  EXPECT_EQ(out.find("SEGMENT"), std::string::npos) << out;
  EXPECT_EQ(flags.flag_guia_ona, 1);
  EXPECT_EQ(flags_grafiques.flag_waveguide_out, 1);
  EXPECT_EQ(wave_guides1.nseg_linia(1), 4);
  EXPECT_EQ(wave_guides1.nseg_linia(2), 2);
  EXPECT_EQ(wave_guides1.nseg_trans, 4);
  EXPECT_EQ(wave_guides1.ordre_trans, 9);
  EXPECT_EQ(wave_guides2.l_trans.ubound(1), 5);
  // Source: circuit positions 14, 19, 20; drain: 13, 17, 18.
  EXPECT_EQ(wave_guides4.res_trans(1), 12);
  EXPECT_EQ(wave_guides2.l_trans(5, 1), 15);
  EXPECT_EQ(wave_guides2.c_trans(1, 1), 16);
  EXPECT_EQ(wave_guides4.res_trans(2), 21);
  EXPECT_EQ(wave_guides2.l_trans(2, 2), 23);
  EXPECT_EQ(wave_guides2.c_trans(3, 2), 24);
  const std::vector<std::string> lines(log_.begin() + at("calcul_de_matriu 1"), log_.begin() + at("calcul_de_matriu 1") + 4);
  EXPECT_EQ(lines, (std::vector<std::string>{"calcul_de_matriu 1", "ludcmp_trans 1", "calcul_de_matriu 2", "ludcmp_trans 2"}));
}

// A segment count near the 32-bit limit: the system order 2N + 1 and the
// N + 1 nodes wrapped, arrays came out empty and the lines were then built
// into them. Sized in 64 bits, every such count is refused by the allocation
// check before any line is built; a count the memory holds still builds.
TEST_F(SetUps, SegmentCountsBeyondMemoryAreRefusedByTheAllocationCheck) {
  struct Case {
    int32_t segments;
    bool built;
  } cases[] = {{2147483647, false}, {2147483646, false}, {1 << 30, false}, {1000000, false}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segments);
    tiny(3);
    record_callees();
    log_.clear();
    auto& res = definicionsdeldispositiu2.reservoir;
    res(2).tipus_condicio = 1;
    res(2).circ_model = 50;
    res(2).circ_r = res(2).circ_f = res(2).circ_p18 = 1;
    res(2).circ_nseg = c.segments;
    bool stopped = false;
    printed([] { feines_previes_unica(); }, &stopped);
    EXPECT_EQ(stopped, !c.built);
    EXPECT_EQ(at("calcul_de_matriu 2") < log_.size(), c.built);
    if (c.built) {
      EXPECT_EQ(wave_guides1.ordre_trans, 7);
      EXPECT_EQ(wave_guides7.mat_sist_trans.ubound(1), 7);
    } else {
      EXPECT_NE(std::string(varsimul_error.missatge_error.trimmed()).find("ALLOCATE ERROR"), std::string::npos);
    }
  }
}

TEST_F(SetUps, ALineAwayFromDrainAndSourceStopsBeforeAnyLineIsBuilt) {
  tiny(3);
  record_callees();
  auto& res = definicionsdeldispositiu2.reservoir;
  for (int r = 1; r <= 3; ++r) {
    res(r).tipus_condicio = 1;
    res(r).circ_model = 50;
    res(r).circ_nseg = 2;
  }
  bool stopped = false;
  const std::string out = printed([] { feines_previes_unica(); }, &stopped);
  EXPECT_TRUE(stopped);
  EXPECT_NE(out.find(" ERROR: ONLY DRAIN AND SOURCE CAN BE WAVE GUIDES\n"), std::string::npos);
  EXPECT_EQ(at("calcul_de_matriu 1"), log_.size());
}

// The k axis of the histogram file is b * emax-step / nk_dist_above: with the
// file on and no bin above zero it held -Infinity and NaN, so the run stops
// before the Poisson matrix is built. No bin below zero is a valid histogram.
TEST_F(SetUps, KHistogramWithoutABinAboveZeroStopsFirst) {
  struct Row {
    const char* what;
    int32_t file, below, above;
    const char* stop;  // the line printed, or nullptr for a run that goes on
  } rows[] = {
      {"file on, none above", 1, 50, 0,
       " KESTRAN RUN ERROR [] NK_DIST_ABOVE IS 0 WITH K_DISTRIBUTION ON: IT DIVIDES THE K STEP OF THE HISTOGRAMS "
       "AND MUST BE 1 AT LEAST\n"},
      {"file on, fewer than none above", 1, 50, -3,
       " KESTRAN RUN ERROR [] NK_DIST_ABOVE IS -3 WITH K_DISTRIBUTION ON: IT DIVIDES THE K STEP OF THE HISTOGRAMS "
       "AND MUST BE 1 AT LEAST\n"},
      {"file on, none below", 1, 0, 50, nullptr},
      {"file off, none above", 0, 50, 0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    new_device();
    flags_grafiques.flag_distribucio = r.file;
    flags.nkdist_min = r.below;
    flags.nkdist_max = r.above;
    bool stopped = false;
    const std::string out = printed([] { feines_previes_unica(); }, &stopped);
    EXPECT_EQ(stopped, r.stop != nullptr);
    if (r.stop) {
      EXPECT_EQ(out, r.stop);
      EXPECT_TRUE(log_.empty());
      continue;
    }
    EXPECT_EQ(log_.front(), "lu_sist");
    // The per-repetition set-up leaves a finite k step, 0 where no file reads it.
    definicionsdeldispositiu1.mate(1).mass_x(1) = 0.067 * 9.109e-31;
    contact.emax_distrib = 0.2;
    printed([] { feines_previes_a_dts(); });
    EXPECT_TRUE(std::isfinite(extres_superposicio.dk_distribucio));
    EXPECT_EQ(extres_superposicio.dk_distribucio > 0, r.above > 0);
  }
}

TEST_F(SetUps, OncePerRunCallsOnlyWhatTheRunAsksFor) {
  struct Row {
    const char* what;
    int32_t scattering, klein, corrent;
    std::vector<std::string> want;
  } rows[] = {
      {"plain", 0, 0, 0, {"lu_sist"}},
      {"scattering",
       1,
       0,
       0,
       {"lu_sist", "prob_sct", "cal_angle_fonacu_grapheno", "cal_angle_fonoptb_emision_grapheno"}},
      {"klein", 0, 1, 0, {"lu_sist", "prob_sct", "cal_angle_fonacu_grapheno", "cal_angle_fonoptb_emision_grapheno"}},
      {"current box", 0, 0, 1, {"lu_sist", "creacio_framo_global", "write_framo"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    new_device();
    materials.nenergies = 5;
    volum.npunts_scatt = 0;  // a zero count never divides
    flags.flag_scattering = r.scattering;
    flags.flag_klein = r.klein;
    flags_grafiques.flag_corrent = r.corrent;
    parameters.nxramo = 2;
    omega.omega_ix2 = 3;
    printed([] { feines_previes_unica(); });
    EXPECT_EQ(log_, r.want);
    EXPECT_EQ(probabilitat.pr.allocated(), r.scattering + r.klein > 0);
    EXPECT_EQ(contact.de_scatt, 0.0);
    if (r.corrent) {
      EXPECT_DOUBLE_EQ(parameters.dxramo, 1.5e-8);
      EXPECT_EQ(parameters.dyramo, 0.0);  // nyramo = 0: no division
      EXPECT_EQ(lines_of(dir_ / "YAXIS.TXT").size(), 4u);
    }
    EXPECT_EQ(fs::exists(dir_ / "XAXIS.TXT"), r.corrent == 1);
    fs::remove(dir_ / "XAXIS.TXT");
  }
  // Confined directions ask for the lateral tables, y before z.
  new_device(true);
  printed([] { feines_previes_unica(); });
  EXPECT_EQ(log_, (std::vector<std::string>{"lu_sist", "sinusy", "sinusz"}));
}

// --- Bias waveform files ------------------------------------------------------

class BiasFiles : public SetUps {
 protected:
  void reservoirs(std::initializer_list<int32_t> vols, int32_t P) {
    malles.nreservoirs = static_cast<int32_t>(vols.size());
    auto& res = definicionsdeldispositiu2.reservoir;
    ASSERT_EQ(res.allocate(1, malles.nreservoirs), 0);
    int r = 1;
    for (int32_t v : vols) {
      res(r).tipus_condicio = 4;
      res(r).ivol = v;
      volum.set_nom(v, "VOL" + std::to_string(v));
      ++r;
    }
    volum.carpeta_sortida = dir_.string() + "/";
    ASSERT_EQ(power.tensio_fitxer.allocate(1, malles.nreservoirs, 0, P), 0);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
};

TEST_F(BiasFiles, FirstNumberOfEachNonEmptyLine) {
  reservoirs({7, 42}, 3);
  write("BIASFILE7.TXT", "\n  0.5, 9\n\n1.5D-1 2\n-2E0\n99\n");
  write("BIASFILE42.TXT", "1\n2\n3\n");
  bool stopped = true;
  const std::string out = printed([] { llegeix_fitxers_bias(3); }, &stopped);
  EXPECT_FALSE(stopped) << out;
  auto& t = power.tensio_fitxer;
  EXPECT_EQ(t(1, 1), 0.5);
  EXPECT_EQ(t(1, 2), 0.15);
  EXPECT_EQ(t(1, 3), -2.0);
  EXPECT_EQ(t(1, 0), 0.5);  // the contact update reads column 0 before the first step
  EXPECT_EQ(t(2, 3), 3.0);
  const std::string pad(600 - (dir_.string().size() + 1 + 13), ' ');
  EXPECT_NE(out.find("  THE BIAS OF VOLUME VOL7                 HAS BEEN CORRECTLY READ FROM " + dir_.string() +
                     "/BIASFILE7.TXT" + pad + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" HAS BEEN CORRECTLY READ FROM " + dir_.string() + "/BIASFILE42.TXT"), std::string::npos);
  EXPECT_NE(out.find(" -2.0000000000000000     \n"), std::string::npos) << out;
}

// The comma separates numbers: "0,35" reads 0. A line whose first number has
// no point and is followed at once by a comma and a digit is warned about,
// once per file, naming the first such line and how many more there are.
TEST_F(BiasFiles, ALikelyDecimalCommaIsWarnedOnce) {
  struct Row {
    const char* what;
    const char* text;
    const char* want;  // nullptr: no warning
  } rows[] = {
      {"decimal commas", "0.1\n0,35\n-1,5 2\n", "THE LINE 2 OF THE FILE "},
      {"points and separating commas", "0.1\n0.35,9\n1, 5\n", nullptr},
      {"exponent before a comma", "1E-1,5\n2\n3\n", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_blocks();
    reservoirs({5}, 3);
    write("BIASFILE5.TXT", r.text);
    bool stopped = true;
    const std::string out = printed([] { llegeix_fitxers_bias(3); }, &stopped);
    EXPECT_FALSE(stopped) << out;
    const size_t at = out.find("KESTRAN RUN WARNING []");
    if (!r.want) {
      EXPECT_EQ(at, std::string::npos) << out;
      continue;
    }
    EXPECT_EQ(power.tensio_fitxer(1, 2), 0.0);  // still read as the comma tells
    EXPECT_EQ(power.tensio_fitxer(1, 3), -1.0);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("KESTRAN RUN WARNING []", at + 1), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(r.want) + dir_.string() + "/BIASFILE5.TXT (AND 1 MORE)", at), std::string::npos) << out;
    EXPECT_NE(out.find("DECIMAL COMMA?", at), std::string::npos) << out;
  }
}

TEST_F(BiasFiles, FileNamesCarryTheVolumeNumberUnpadded) {
  reservoirs({7, 42, 100}, 0);
  for (const char* n : {"BIASFILE7.TXT", "BIASFILE42.TXT", "BIASFILE100.TXT"}) write(n, "");
  bool stopped = true;
  const std::string out = printed([] { llegeix_fitxers_bias(0); }, &stopped);
  EXPECT_FALSE(stopped) << out;
  EXPECT_NE(out.find("/BIASFILE100.TXT"), std::string::npos);
  EXPECT_EQ(power.tensio_fitxer(3, 0), 0.0);  // P = 0: column 0 holds 0
}

TEST_F(BiasFiles, FaultsStopWithTheFileName) {
  struct Row {
    const char* what;
    const char* text;  // nullptr: no file
    std::string want;
  } rows[] = {
      {"short", "1\n\n2\n",  " IS SHORTER THAN            3\n"},
      {"missing", nullptr, "DOES NOT EXIST"},
      {"not a number", "1\nabc\n3\n", "KESTRAN RUN ERROR [] THE LINE 2 OF THE FILE "},
      {"nan", "1\nnan\n3\n", "KESTRAN RUN ERROR [] THE LINE 2 OF THE FILE "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    reset_blocks();
    reservoirs({5}, 3);
    fs::remove(dir_ / "BIASFILE5.TXT");
    if (r.text) write("BIASFILE5.TXT", r.text);
    bool stopped = false;
    const std::string out = printed([] { llegeix_fitxers_bias(3); }, &stopped);
    EXPECT_TRUE(stopped);
    EXPECT_NE(out.find(r.want), std::string::npos) << out;
    EXPECT_NE(out.find(dir_.string() + "/BIASFILE5.TXT"), std::string::npos) << out;
    EXPECT_EQ(fs::exists(dir_ / "BIASFILE5.TXT"), r.text != nullptr);  // never created
  }
}

TEST_F(BiasFiles, PoissonStepsOfARun) {
  struct Row {
    int32_t total, dt, P;
  } rows[] = {{100, 10, 10}, {105, 10, 10}, {5, 10, 0}, {100, 0, 0}};
  for (const Row& r : rows) {
    varsimul_clasica.npassos_total = r.total;
    malles.npassos_dt = r.dt;
    EXPECT_EQ(passos_poisson_run(), r.P) << r.total << "/" << r.dt;
  }
}

// --- Per-repetition set-up ----------------------------------------------------

class Repetition : public SetUps {
 protected:
  // Linear-dispersion contacts with the extra doping on; the contact update
  // sets source 0 V and drain vd (and leaves them in v_font, v_drenador), the fixed-charge solve leaves volt(-1) = v1.
  void linear_device(double vd, double v1) {
    tiny();
    record_callees();
    auto& mate = definicionsdeldispositiu1.mate;
    mate(1).dispersion = 2;
    mate(1).vel_lin(1) = 1e6;
    mate(1).doping = 1e24;
    auto& malla = definicionsdeldispositiu1.malla;
    for (int i = 0; i <= 2; ++i)
      for (int j = 0; j <= 2; ++j)
        for (int k = 0; k <= 2; ++k) {
          malla(i, j, k).doping = 1e-3;  // 1e-27 C per cell: far below the extra charge
          malla(i, j, k).material = 1;
          malla(i, j, k).mida_x = malla(i, j, k).mida_z = 1e-8;
        }
    malla(1, 1, 1).tipus_malla = 1;  // an insulator cell: neither raised nor counted
    flags.flag_dopatge_extra = 1;
    mate(1).fermi = 100.0;  // the contacts' level: energies far beyond 1 eV
    Operacions& o = operacions();
    o.actualitzacio_contactes = [this, vd] {
      log_.push_back("actualitzacio_contactes");
      blank.tensio_font = contactes_netre.v_font = 0.0;
      blank.tensio_drenador = contactes_netre.v_drenador = vd;
    };
    o.gauss3dinicial = [this, v1](int32_t s) {
      log_.push_back("gauss3dinicial " + std::to_string(s));
      if (s == -1) {
        for (int i = 0; i <= 2; ++i)
          for (int j = 0; j <= 2; ++j)
            for (int k = 0; k <= 2; ++k) xarxa1.volt(-1, i, j, k) = v1;
      }
    };
  }
};

TEST_F(Repetition, CallsInOrder) {
  linear_device(0.0105, 0.0);
  flags.flag_neutralitat = 1;
  printed([] { feines_previes_a_dts(); });
  const std::vector<std::string> want = {"injeccio_previ",          "creacio_llista_par",
                                         "calcul_x_tall",           "calcul_capacitat_contacte",
                                         "actualitzacio_contactes", "gauss3dinicial -1",
                                         "gauss3dinicial 0"};
  EXPECT_EQ(log_, want);
  EXPECT_TRUE(fs::exists(dir_ / ("DOPINGEXTRA" + varsimul_clasica2.etiqueta + ".TXT")));
  EXPECT_EQ(contactes_netre.v_drenador, 0.0105);
  EXPECT_EQ(contactes_netre.modus_capacitat, 1);
}

TEST_F(Repetition, FreeSlotChain) {
  for (int32_t np : {1, 5}) {
    SCOPED_TRACE(np);
    reset_blocks();
    tiny(2, np);
    record_callees();
    auto& pb = definicionsdeldispositiu2.pb;
    for (int32_t s = 1; s <= np; ++s) pb(s).estat = 1;
    printed([] { feines_previes_a_dts(); });
    for (int32_t s = 1; s < np; ++s) EXPECT_EQ(pb(s).estat, -(s + 1));
    EXPECT_EQ(pb(np).estat, -1);
    EXPECT_EQ(varsimul_clasica2.slot_lliure, 1);
    EXPECT_EQ(varsimul_clasica2.slot_cua, np);
  }
}

TEST_F(Repetition, ExtraDopingWalksTheWindowInMilliElectronVolts) {
  // Window Vd - volt(-1) = 0.0105 eV: energies 100, 100.001, ... 100.010, 11 steps.
  linear_device(0.0105, 0.0);
  printed([] { feines_previes_a_dts(); });
  const double q = q_e, dE = double(0.001f);
  const double A = 1e-8 * 1e-8 * q * q * dE / (1e6 * 1e6 * pi * hbar * hbar);
  double sum = 0;
  for (int n = 0; n < 11; ++n) sum += A * (100.0 - 0.0105 + n * dE) * q;
  const double base = 1e-3 * 1e-8 * 1e-8 * 1e-8;  // doping x dx x dy x dz
  EXPECT_NEAR(xarxa1.qffixamalla(0, 0, 0), base + sum, 1e-9 * sum);
  EXPECT_EQ(xarxa1.qffixamalla(1, 1, 1), base);  // insulator cell
  // The profile: one line per x index, the active cells' charge in units of q.
  const auto lines = lines_of(dir_ / ("DOPINGEXTRA" + varsimul_clasica2.etiqueta + ".TXT"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 28u);
  EXPECT_EQ(lines[0].substr(0, 14), " 0.00000E+000 ");
  EXPECT_NEAR(std::stod(lines[1].substr(14)), 8 * (base + sum) / q, 1e-4 * 8 * sum / q);
}

TEST_F(Repetition, EmptyWindowAndNoNaNBeyondOneElectronVolt) {
  // volt(-1) above the drain value: nothing is added.
  linear_device(0.2, 0.3);
  printed([] { feines_previes_a_dts(); });
  EXPECT_EQ(xarxa1.qffixamalla(0, 0, 0), 1e-3 * 1e-8 * 1e-8 * 1e-8);
  // The second case of the factor at energies above 1 eV stays finite.
  EXPECT_TRUE(std::isfinite(factor_tau(2.5, -3.0)));
  EXPECT_DOUBLE_EQ(factor_tau(0.4, 0.4), 1.0);
  EXPECT_DOUBLE_EQ(factor_tau(0.0, 0.0), 1.0);
  EXPECT_NEAR(factor_tau(1.0, 0.0), 0.0, 1e-6);
  // A source above the drain makes E2 < |E| over the whole window at 100 eV.
  reset_blocks();
  linear_device(0.0105, 0.0);
  operacions().actualitzacio_contactes = [] {
    blank.tensio_font = contactes_netre.v_font = 0.5;
    blank.tensio_drenador = contactes_netre.v_drenador = 0.0105;
  };
  printed([] { feines_previes_a_dts(); });
  EXPECT_TRUE(std::isfinite(xarxa1.qffixamalla(0, 0, 0)));
  EXPECT_GT(xarxa1.qffixamalla(0, 0, 0), 1e-3 * 1e-24);
}

TEST_F(Repetition, ReentryResetsAndDoesNotPileUpTheFixedCharge) {
  linear_device(0.0105, 0.0);
  varsimul_bucle.icanvi = 1;
  printed([] { feines_previes_a_dts(); });
  const double first = xarxa1.qffixamalla(2, 0, 0);
  const std::string tag1 = varsimul_clasica2.etiqueta;
  // Junk left by an interval.
  xarxa1.volt.fill(7);
  xarxa1.nelectrons.fill(3);
  xarxa1.carregapromig.fill(2);
  particulesclasicques1.distrib_kx.fill(4);
  particulesclasicques1.npassos = 5;
  contact2.valueresold.fill(1);
  blank.nd4 = blank.nd1 = 9;
  varsimul_clasica2.ipas = 50;
  varsimul_clasica2.ipas_poisson = 6;
  varsimul_clasica2.par_monitor = 3;
  varcorrent3.corrent_contacte = 1;
  varsimul_bucle.icanvi = 2;
  printed([] { feines_previes_a_dts(); });
  EXPECT_EQ(xarxa1.qffixamalla(2, 0, 0), first);
  EXPECT_EQ(xarxa1.nelectrons(0, 1, 1, 1), 0.0);
  EXPECT_EQ(xarxa1.volt(0, 1, 1, 1), 0.0);
  EXPECT_EQ(xarxa1.carregapromig(1, 1, 1), 0.0);
  EXPECT_EQ(particulesclasicques1.distrib_kx(0, 0), 0.0);
  EXPECT_EQ(particulesclasicques1.npassos, 0);
  EXPECT_EQ(contact2.valueresold(1), -333345248.0);
  EXPECT_EQ(contact2.valueresold(0), 1.0);  // entry 0 is no reservoir
  EXPECT_EQ(blank.nd4 + blank.nd1, 0);
  EXPECT_EQ(varsimul_clasica2.ipas, 1);
  EXPECT_EQ(varsimul_clasica2.ipas_poisson, 0);
  EXPECT_EQ(varsimul_clasica2.par_monitor, -1);
  EXPECT_EQ(varcorrent3.corrent_contacte, 0.0);
  EXPECT_NE(varsimul_clasica2.etiqueta, tag1);
  EXPECT_TRUE(fs::exists(dir_ / ("DOPINGEXTRA" + tag1 + ".TXT")));
  EXPECT_TRUE(fs::exists(dir_ / ("DOPINGEXTRA" + varsimul_clasica2.etiqueta + ".TXT")));
}

// The face sums of a bias point's steps after its last record belong to no
// record of the next bias point: its set-up starts every face current and
// side total from zero, as the record writer does after each record.
TEST_F(Repetition, FaceSumsOfOneBiasPointDoNotReachTheNext) {
  linear_device(0.0105, 0.0);
  flags_grafiques.flag_corrent = 1;
  omega.omega_nvol = 2;
  omega.omega_vol_font = 1;
  omega.omega_vol_drenador = 2;
  auto& pv = definicionsdeldispositiu2.pv;
  ASSERT_EQ(pv.allocate(1, 6, 1, 2), 0);
  for (int32_t bias = 1; bias <= 2; ++bias) {
    SCOPED_TRACE(bias);
    varsimul_bucle.icanvi = bias;
    printed([] { feines_previes_a_dts(); });
    for (int32_t v = 1; v <= 2; ++v)
      for (int32_t f = 1; f <= 6; ++f) {
        EXPECT_EQ(pv(f, v).corrent, 0.0) << f << " " << v;
        EXPECT_EQ(pv(f, v).corrent_total, 0.0) << f << " " << v;
      }
    // The bias point's last steps, summed after its last record.
    for (int32_t v = 1; v <= 2; ++v) {
      for (int32_t f = 1; f <= 6; ++f) pv(f, v).corrent = 1e-6 * f;
      pv(1, v).corrent_total = 3e-6 * v;
    }
  }
}

TEST_F(Repetition, NeutralityWindowsAreSeeded) {
  tiny();
  record_callees();
  auto& res = definicionsdeldispositiu2.reservoir;
  auto& mate = definicionsdeldispositiu1.mate;
  for (int32_t m = 1; m <= 2; ++m) {
    mate(m).doping = 2e24;
    mate(m).eps_r = 12.9;
  }
  // The windows start from the contacts' materials' levels, not from where
  // an earlier interval's walk left them.
  mate(1).fermi = 0.1;
  mate(2).fermi = 0.3;
  res(2).material = 2;
  res(1).con_p50 = 2;
  res(1).con_p51 = 0.5;
  res(1).con_p48 = 0.25;
  res(1).fermi = 0.25;
  res(2).con_p50 = 4;
  res(2).con_p51 = 0.5;
  res(2).con_p48 = 0.75;
  res(2).fermi = -0.16;
  flags.flag_neutralitat = 1;
  // The scan leaves both contact values at 0.
  operacions().calcul_capacitat_contacte = [] { blank.tensio_font = blank.tensio_drenador = 0; };
  printed([] { feines_previes_a_dts(); });
  const auto& cn = contactes_netre;
  EXPECT_DOUBLE_EQ(cn.coef_rho_s, 1.0 / 2e24);
  EXPECT_DOUBLE_EQ(cn.coef_rho_d, 1.0 / 4e24);
  EXPECT_EQ(cn.index_finestra, 1);
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(cn.fermi_s_con(n), 0.1);
    EXPECT_EQ(cn.fermi_d_con(n), 0.3);
  }
  EXPECT_EQ(cn.l_s_con(0), 0.25);
  EXPECT_EQ(cn.l_d_con(3), 0.75);
  EXPECT_DOUBLE_EQ(cn.suma_fermi_s, 0.3);
  EXPECT_DOUBLE_EQ(cn.suma_neutre_d, 2.25);
  EXPECT_EQ(cn.suma_v_s, 0.0);
  EXPECT_DOUBLE_EQ(cn.eps_font, 12.9 * double(8.854e-12f));
}

// Every repetition and restarted step starts afresh, whatever the interval
// before left: the contacts at their materials' Fermi levels (the
// quasi-neutral walk moves them), a schedule that switched itself off on
// again, and circuits, lines and contact currents at rest before the first
// contact update reads them.
TEST_F(Repetition, StartsFromTheMaterialsLevelsTheScheduleAndCircuitsAtRest) {
  tiny(3);
  record_callees();
  auto& res = definicionsdeldispositiu2.reservoir;
  auto& mate = definicionsdeldispositiu1.mate;
  mate(1).fermi = 0.0418;
  mate(2).fermi = -0.0861;
  res(2).material = 2;
  res(3).material = 2;
  // Left by the interval before.
  res(1).fermi = 0.129;
  res(2).fermi = -0.2625;
  res(3).fermi = 0.5;  // a volume reservoir (a gate): no contact, no level of its own
  definicionsdeldispositiu3.injeccio_programada(2).activa = 1;
  flags.flag_injeccio_discreta = 0;
  auto& it = injeccio_taula;
  for (DArray1* a : {&it.inputcurrent, &it.inputcurrentmenysdt, &it.outputvoltage, &it.inputvoltagemenysdt}) {
    ASSERT_EQ(a->allocate(1, 3), 0);
    a->fill(-0.0913);
  }
  auto& w3 = wave_guides3;
  ASSERT_EQ(w3.intens_trans.allocate(1, 3, 1, 4, 0, 1), 0);
  ASSERT_EQ(w3.tensio_trans.allocate(1, 3, 1, 4, 0, 1), 0);
  w3.intens_trans.fill(-1.3e-5);
  w3.tensio_trans.fill(-0.012);
  varcorrent3.corrent_contacte = 2e-6;
  varcorrent3.corrent_contacte_ant = 1e-6;
  // What the first contact update finds.
  double fermi_s = 1, fermi_d = 1, corrent = 1, carrega = 1, linia = 1;
  int32_t programada = 0;
  operacions().actualitzacio_contactes = [&] {
    fermi_s = res(1).fermi;
    fermi_d = res(2).fermi;
    corrent = std::fabs(varcorrent3.corrent_contacte) + std::fabs(varcorrent3.corrent_contacte_ant);
    carrega = 0;
    for (const DArray1* a : {&it.inputcurrent, &it.inputcurrentmenysdt, &it.outputvoltage, &it.inputvoltagemenysdt})
      for (int32_t r = 1; r <= 3; ++r) carrega += std::fabs((*a)(r));
    linia = 0;
    for (int32_t r = 1; r <= 3; ++r)
      for (int32_t n = 1; n <= 4; ++n)
        for (int32_t l = 0; l <= 1; ++l) linia += std::fabs(w3.intens_trans(r, n, l)) + std::fabs(w3.tensio_trans(r, n, l));
    programada = flags.flag_injeccio_discreta;
  };
  printed([] { feines_previes_a_dts(); });
  EXPECT_EQ(fermi_s, 0.0418);
  EXPECT_EQ(fermi_d, -0.0861);
  EXPECT_EQ(res(3).fermi, 0.5);
  EXPECT_EQ(programada, 1);
  EXPECT_EQ(corrent, 0.0);
  EXPECT_EQ(carrega, 0.0);
  EXPECT_EQ(linia, 0.0);

  // Without a scheduled entry in use the schedule stays off.
  definicionsdeldispositiu3.injeccio_programada(2).activa = 0;
  flags.flag_injeccio_discreta = 0;
  printed([] { feines_previes_a_dts(); });
  EXPECT_EQ(programada, 0);
}

TEST_F(Repetition, WavePacketConstants) {
  tiny();
  record_callees();
  malles.nxq = 2;
  flags.flag_quantic = 1;
  contact.dtscho = 1e-16;
  contact.dxscho = 1e-9;
  for (int sc : {0, 1}) {
    SCOPED_TRACE(sc);
    flags.flag_scattering = sc;
    small_arrays();
    auto& mq = definicionsdeldispositiu1.mquan;
    ASSERT_EQ(mq.allocate(0, 2, 0, 0), 0);
    for (int i = 0; i <= 2; ++i) mq(i, 0).massa = 0.067 * 9.1e-31 * (i + 1);
    printed([] { feines_previes_a_dts(); });
    const auto& ct = varsimul_ctescho;
    const double m2 = 0.067 * 9.1e-31 * 3;
    EXPECT_EQ(ct.cte_scho1(2).real(), 0.0);
    EXPECT_DOUBLE_EQ(ct.cte_scho1(2).imag(), 1e-16 * hbar / (1e-18 * m2));
    EXPECT_DOUBLE_EQ(ct.cte_scho2(0).imag(), -2 * 1e-16 * q_e / hbar);
    EXPECT_DOUBLE_EQ(ct.cte_scho3(1).imag(), 2 * ct.cte_scho1(1).imag());
    EXPECT_EQ(ct.cte_scho4.allocated(), sc == 1);
    if (sc == 1) {
      EXPECT_DOUBLE_EQ(ct.cte_scho4(2).real(), -1e-16 / (m2 * 1e-9));
      // cte_scho2 / (2q m): purely imaginary, -i dt / (hbar m).
      EXPECT_EQ(ct.cte_scho5(2).real(), 0.0);
      EXPECT_NEAR(ct.cte_scho5(2).imag(), -1e-16 / (1.05459e-34 * m2), 1e-6 * 1e-16 / (1.05459e-34 * m2));
    }
  }
}

TEST_F(Repetition, DiracConstantsAndKSteps) {
  tiny();
  record_callees();
  flags.flag_quantic = 2;
  malles.nxq = 2;
  malles.nyq = 2;
  contact.dtscho = 1e-16;
  contact.dxscho = 1e-9;
  small_arrays();
  auto& mq = definicionsdeldispositiu1.mquan;
  ASSERT_EQ(mq.allocate(0, 2, 0, 2), 0);
  mq(0, 0).vfermi = 1e6;
  // k steps from the source material's valley-1 mass: E = (hbar k)^2 / 2m at emax.
  definicionsdeldispositiu1.mate(1).mass_x(1) = 0.067 * 9.109e-31;
  contact.emax_sup = 0.5;
  contact.emax_distrib = 0.2;
  flags.nk_sup_max = 50;
  flags.nkdist_max = 40;
  flags.nkdist_min = 10;
  printed([] { feines_previes_a_dts(); });
  const auto& d = varsimul_dirac;
  const double rel = 1e-6;  // the single-precision literals of the engine against these
  EXPECT_EQ(d.cte_dirac_a.real(), 0.0);
  EXPECT_NEAR(d.cte_dirac_a.imag(), 1e-16 * 1.602e-19 / (2 * 1.05459e-34), 2e-3 * d.cte_dirac_a.imag());
  EXPECT_NEAR(d.cte_dirac_b.real(), 1e6 * 1e-16 / 2e-9, 1e-12);
  EXPECT_NEAR(d.cte_dirac_c.real(), 1e6 * 1e-16 / 1.05459e-34, rel * d.cte_dirac_c.real());
  EXPECT_EQ(d.cte_dirac_b.imag(), 0.0);
  const double m = 0.067 * 9.109e-31, q = 1.6e-19, hb = 1.05459e-34;
  const auto& es = extres_superposicio;
  EXPECT_NEAR(es.dk_superposicio, std::sqrt(2 * m * 0.5 * q) / hb / 50, rel * es.dk_superposicio);
  EXPECT_NEAR(es.dk_distribucio, std::sqrt(2 * m * 0.2 * q) / hb / 40, rel * es.dk_distribucio);
}

}  // namespace
}  // namespace kestran::test
