// The transmission study on a flat Schroedinger device: probability split
// over the regions, the files and their layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "fixtures/quantum_device.hpp"
#include "quantum/evolucio.hpp"
#include "quantum/gausiana.hpp"
#include "quantum/transmissio.hpp"
#include "common/result_file.hpp"

namespace kestran {
namespace {

using test::QuantumDevice;

std::vector<double> fields(const std::string& line) {
  std::vector<double> v;
  for (std::size_t a = 0; a < line.size(); a += 14) v.push_back(std::stod(line.substr(a, 13)));
  return v;
}

std::string run_study() {
  ::testing::internal::CaptureStdout();
  transmission_evolution();
  return ::testing::internal::GetCapturedStdout();
}

// A packet crossing a flat device: the three regions hold the whole norm at
// every output, the centre is all flat band, and at the end the packet is
// in the right lead. Its wave file carries the Bohmian velocity at the peak.
TEST(TransmissionEvolution, FlatDeviceKeepsTheNormAndEndsOnTheRight) {
  QuantumDevice d(6, 200);  // leads 0..199 and 1001..1200
  const double e = 0.05, v = std::sqrt(2 * e * q_e / QuantumDevice::kMass);
  flags_grafiques.nsweep = 1;
  flags_grafiques.nsortida_trans = 4;
  flags_grafiques2.energia_trans = e;
  parameters.dispersio_x = 40e-9;
  flags_grafiques2.temps_trans = 1100e-9 / v;  // from 100 nm to about 1200 nm
  const std::string out = run_study();
  const std::vector<std::string> rec = d.lines("TRANSMISSION_EVOLUTION.TXT");
  ASSERT_EQ(rec.size(), 4u);
  for (const std::string& r : rec) {
    const std::vector<double> f = fields(r);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_DOUBLE_EQ(f[1], e);
    EXPECT_NEAR(f[2] + f[3] + f[4], 1.0, 2e-3) << r;
    EXPECT_NEAR(f[5], f[3], 1e-5 + 1e-4 * f[3]) << r;  // PF = PC: every centre node is flat
  }
  EXPECT_GT(fields(rec[1])[3], 0.9);  // halfway: in the centre
  EXPECT_GT(fields(rec[3])[4], 0.95);
  // The wave file of the second output: velocity hbar k / m at the peak.
  const std::vector<std::string> wave = d.lines("WWAVE1000002.TXT");
  ASSERT_EQ(wave.size(), 1201u);
  double best = 0, vpeak = 0;
  for (const std::string& l : wave) {
    const std::vector<double> f = fields(l);
    if (f[1] > best) {
      best = f[1];
      vpeak = f[2] / (f[1] / QuantumDevice::kDx);
    }
  }
  // On the grid the packet moves at the discrete group velocity.
  const double kdx = QuantumDevice::kMass * v / hbar * QuantumDevice::kDx;
  EXPECT_NEAR(vpeak, v * std::sin(kdx) / kdx, 0.01 * v);
  EXPECT_EQ(out.rfind(" TRANSMISSION_EVOLUTION STARTING\n", 0), 0u);
  EXPECT_NE(out.find(" TRANSMISSION_EVOLUTION FINISHED\n"), std::string::npos);
}

// The wave files carry no current where the wave vanishes, and writing them
// draws no random number: a seeded run goes on with the same stream however
// many files its study writes, and counts no failed velocity.
TEST(TransmissionEvolution, WaveFilesLeaveTheRandomStreamAlone) {
  std::vector<float> next;
  for (int32_t outputs : {1, 10}) {
    SCOPED_TRACE(outputs);
    // Ten steps: the explicit step carries the wave a few nodes a step, so
    // far from the packet it stays below 1e-10.
    QuantumDevice d(6, 200);
    flags_grafiques.nsweep = 1;
    flags_grafiques.nsortida_trans = outputs;
    flags_grafiques2.energia_trans = 0.05;
    parameters.dispersio_x = 40e-9;
    flags_grafiques2.temps_trans = 10.5 * contact.dtscho;
    blank.nvel_fallida = 0;
    random_generator() = Kiss32();
    run_study();
    EXPECT_EQ(blank.nvel_fallida, 0);
    next.push_back(random_generator().uniform());
    // Nodes where the wave has all but vanished (|psi| at most 1e-10, whose
    // density times dx is below 1e-29 m) carry no current.
    int32_t vanishing = 0;
    for (const std::string& l : d.lines("WWAVE" + std::to_string(1000000 + outputs) + ".TXT")) {
      const std::vector<double> f = fields(l);
      if (f[1] > 1e-29 * QuantumDevice::kDx) continue;
      ++vanishing;
      EXPECT_EQ(f[2], 0.0) << l;
    }
    EXPECT_GT(vanishing, 100);
  }
  EXPECT_EQ(next[0], next[1]);
  EXPECT_EQ(next[0], Kiss32().uniform());
}

// A 10 nm barrier of 8 meV in the way of a 10 meV packet, with the regions
// split at its two sides: once the packet has scattered, the share on the
// right is the analytic T(E) averaged over the packet's momentum spread,
// |phi(k)|^2 ~ exp(-(k - k0)^2 sp^2 / 2), and the rest is on the left.
TEST(TransmissionEvolution, BarrierSplitsAsTheAnalyticTransmission) {
  QuantumDevice d(75, 20);  // 1500 nodes
  auto& vc = varsimul_clasica;
  vc.imin_act = vc.imax_act = 35;  // centre region: nodes 700..720
  vc.ixp_min = 500;
  vc.ixp_max = 1000;
  reservoir_rec& font = definicionsdeldispositiu2.reservoir(1);
  font.iq_cara = 200;
  font.x_cara_q = 200e-9;
  const double v0 = 0.008, a = 10e-9, e = 0.01, sigma = 30e-9, m = QuantumDevice::kMass;
  for (int32_t i = 700; i < 710; ++i) definicionsdeldispositiu1.mquan(i, 0).energia_banda = v0;
  flags_grafiques.nsweep = 1;
  flags_grafiques.nsortida_trans = 1;
  flags_grafiques2.energia_trans = e;
  parameters.dispersio_x = sigma;
  // Long enough for k0 - 3/sp to clear the barrier, short enough that the
  // fastest part, back from the right end, is still right of it.
  flags_grafiques2.temps_trans = 5.9e-12;
  run_study();
  const std::vector<std::string> rec = d.lines("TRANSMISSION_EVOLUTION.TXT");
  ASSERT_EQ(rec.size(), 1u);
  const std::vector<double> f = fields(rec[0]);
  const double c = 2.0 * m * q_e / (hbar * hbar);
  auto transmission = [&](double k) {
    const double ek = k * k / c;
    const double q = std::sqrt(c * std::fabs(v0 - ek)) * a;
    const double s = ek < v0 ? std::sinh(q) : std::sin(q);
    return 1.0 / (1.0 + v0 * v0 * s * s / (4.0 * ek * std::fabs(ek - v0)));
  };
  const double k0 = std::sqrt(c * e), sp = 1.4142 * sigma;
  double tw = 0, w = 0;
  for (int s = -5000; s <= 5000; ++s) {
    const double k = k0 + s * 1e-3 / sp, g = std::exp(-(k - k0) * (k - k0) * sp * sp / 2);
    if (k <= 0) continue;
    tw += g * transmission(k);
    w += g;
  }
  EXPECT_GT(tw / w, 0.6);
  EXPECT_LT(tw / w, 0.85);
  EXPECT_NEAR(f[4], tw / w, 1e-2);
  EXPECT_NEAR(f[2], 1.0 - tw / w, 1e-2);
  EXPECT_LT(f[3], 1e-3);
}

// The study's packet moves toward +x. From the source's face it crosses the
// device; from the drain's face it leaves it, stays in the right lead, and
// the study says so.
TEST(TransmissionEvolution, StudyFromTheDrainWarnsThatItsPacketLeaves) {
  const std::string warning =
      " KESTRAN RUN WARNING [] THE TRANSMISSION STUDY STARTS AT A RESERVOIR BEYOND THE RIGHT END OF THE DEVICE "
      "(STUDY_VOLUME): ITS PACKET MOVES TOWARD +X, AWAY FROM THE DEVICE\n";
  for (int32_t r : {1, 2}) {
    SCOPED_TRACE(r);
    QuantumDevice d(6, 200);  // centre nodes 200..1000, leads of 200 nodes
    auto& res = definicionsdeldispositiu2.reservoir;
    res(1).cara = 4;
    res(1).iq_cara = 100;
    res(1).x_cara_q = 100e-9;
    res(2).cara = 1;
    res(2).iq_cara = 1100;
    res(2).x_cara_q = 1100e-9;
    flags_grafiques.vol_trans2d = r;
    const double e = 0.05, v = std::sqrt(2 * e * q_e / QuantumDevice::kMass);
    flags_grafiques.nsweep = 1;
    flags_grafiques.nsortida_trans = 1;
    flags_grafiques2.energia_trans = e;
    parameters.dispersio_x = 20e-9;
    flags_grafiques2.temps_trans = 200e-9 / v;
    const std::string out = run_study();
    EXPECT_EQ(out.find(warning) != std::string::npos, r == 2) << out;
    const std::vector<std::string> rec = d.lines("TRANSMISSION_EVOLUTION.TXT");
    ASSERT_EQ(rec.size(), 1u);
    const std::vector<double> f = fields(rec[0]);
    if (r == 1) EXPECT_GT(f[3], 0.99) << rec[0];  // 200 nm on: inside the device
    else EXPECT_GT(f[4], 0.99) << rec[0];         // 100 nm out to the grid's end and back: still right of it
  }
}

// Three sweep points of four outputs: tags 1000001..1000012, the energy of
// point j is E/j, the clock restarts at every point, records of six 13-wide
// fields, clock records of one, and one standard-output line per record.
TEST(TransmissionEvolution, FilesAndTags) {
  QuantumDevice d(5, 20);
  flags_grafiques.nsweep = 3;
  flags_grafiques.nsortida_trans = 4;
  flags_grafiques2.energia_trans = 0.03;
  const double dt = contact.dtscho;
  flags_grafiques2.temps_trans = 8.5 * dt;  // 8 steps, an output every 2
  const std::string out = run_study();
  const std::vector<std::string> rec = d.lines("TRANSMISSION_EVOLUTION.TXT");
  ASSERT_EQ(rec.size(), 12u);
  for (std::size_t n = 0; n < 12; ++n) {
    EXPECT_EQ(rec[n].size(), 6u * 13 + 5) << n;
    const std::vector<double> f = fields(rec[n]);
    EXPECT_EQ(rec[n].substr(0, 13), e13_5(2.0 * (n % 4 + 1) * dt)) << n;
    EXPECT_NEAR(f[1], 0.03 / double(n / 4 + 1), 1e-9) << n;
    const std::string tag = std::to_string(1000001 + n);
    EXPECT_TRUE(std::filesystem::exists(d.path("WWAVE" + tag + ".TXT"))) << tag;
    EXPECT_EQ(d.lines("WQUANPOT" + tag + ".TXT").size(), 101u) << tag;
  }
  EXPECT_FALSE(std::filesystem::exists(d.path("WWAVE1000013.TXT")));
  const std::vector<std::string> wave = d.lines("WWAVE1000005.TXT");
  ASSERT_EQ(wave.size(), 101u);
  EXPECT_EQ(wave[7].size(), 3u * 13 + 2);
  EXPECT_EQ(wave[7].substr(0, 13), e13_5(7e-9));
  EXPECT_EQ(d.lines("WQUANPOT1000001.TXT")[0], e13_5(0.0));
  // The clock of slot 1 keeps running: it restarts with each packet.
  const std::vector<std::string> clock = d.lines("TRAJECTORY_EVOLUTION.TXT");
  ASSERT_EQ(clock.size(), 12u);
  EXPECT_EQ(clock[0], " " + e13_5(3 * dt));
  EXPECT_EQ(clock[4], " " + e13_5(3 * dt));
  // Standard output: the two lines and one free-format line per record.
  std::vector<std::string> lines;
  for (std::size_t a = 0; a < out.size();) {
    const std::size_t b = out.find('\n', a);
    lines.push_back(out.substr(a, b - a));
    a = b + 1;
  }
  ASSERT_EQ(lines.size(), 14u);
  ASSERT_EQ(lines[1].size(), 1 + 6 * 26 - 1u);
  EXPECT_EQ(lines[1].substr(0, 52), Record().d(2 * dt).d(0.03).str());
  EXPECT_EQ(lines[13], " TRANSMISSION_EVOLUTION FINISHED");
}

// No sweep point: the two lines and empty files. A duration below one time
// step still runs one step per point, and then every step is an output.
TEST(TransmissionEvolution, EmptySweepAndShortRun) {
  {
    QuantumDevice d(5, 20);
    flags_grafiques.nsweep = 0;
    flags_grafiques.nsortida_trans = 4;
    EXPECT_EQ(run_study(), " TRANSMISSION_EVOLUTION STARTING\n TRANSMISSION_EVOLUTION FINISHED\n");
    EXPECT_EQ(d.read("TRANSMISSION_EVOLUTION.TXT"), "");
    EXPECT_TRUE(std::filesystem::exists(d.path("TRANSMISSION_EVOLUTION.TXT")));
    EXPECT_EQ(d.read("TRAJECTORY_EVOLUTION.TXT"), "");
  }
  QuantumDevice d(5, 20);
  flags_grafiques.nsweep = 2;
  flags_grafiques.nsortida_trans = 4;
  flags_grafiques2.energia_trans = 0.02;
  flags_grafiques2.temps_trans = 0.3 * contact.dtscho;
  run_study();
  EXPECT_EQ(d.lines("TRANSMISSION_EVOLUTION.TXT").size(), 2u);
  EXPECT_EQ(varsimul_clasica2.ipas, 2);  // left at nsteps + 1
}

// A study asked of a run without wave packets has nothing to send through
// the device: it says so between its two lines and writes no file.
TEST(TransmissionEvolution, ClassicalRunWarnsThatItWritesNothing) {
  QuantumDevice d(5, 20);
  flags.flag_quantic = 0;
  flags.flag_particles = 1;
  flags_grafiques.nsweep = 2;
  flags_grafiques.nsortida_trans = 4;
  flags_grafiques2.energia_trans = 0.02;
  EXPECT_EQ(run_study(),
            " TRANSMISSION_EVOLUTION STARTING\n"
            " KESTRAN RUN WARNING [] THE TRANSMISSION STUDY NEEDS SCHROEDINGER OR DIRAC WAVE PACKETS: ITS FILES WERE "
            "NOT WRITTEN\n"
            " TRANSMISSION_EVOLUTION FINISHED\n");
  EXPECT_FALSE(std::filesystem::exists(d.path("TRANSMISSION_EVOLUTION.TXT")));
  EXPECT_FALSE(std::filesystem::exists(d.path("TRAJECTORY_EVOLUTION.TXT")));
}

// 2 eV of band offset over the centre with the device's step (ratio 0.25):
// dt (2 hbar^2 / (m dx^2) + 2 eV) / hbar = 1.16, beyond the leapfrog's limit
// of 1, so the packet's tail in the centre grows by 1.7 a step. The study
// stops at its first output with the packet and the time named, and writes
// no record of the blown-up packet.
TEST(TransmissionEvolution, AnUnstableStepStopsAtTheFirstOutput) {
  QuantumDevice d(5, 20);
  const double dt = contact.dtscho;
  const double a = dt * (2 * hbar * hbar / (QuantumDevice::kMass * QuantumDevice::kDx * QuantumDevice::kDx) + 2 * q_e) / hbar;
  ASSERT_GT(a, 1.1);
  for (int32_t i = 20; i <= 80; ++i) definicionsdeldispositiu1.mquan(i, 0).energia_banda = 2.0;
  flags_grafiques.nsweep = 1;
  flags_grafiques.nsortida_trans = 4;
  flags_grafiques2.energia_trans = 0.03;
  flags_grafiques2.temps_trans = 200.5 * dt;  // an output every 50 steps
  std::string text;
  ::testing::internal::CaptureStdout();
  try {
    transmission_evolution();
  } catch (const EngineStop& s) {
    text = s.text;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(text.rfind(" KESTRAN RUN ERROR [] THE NORM OF THE WAVE PACKET OF PARTICLE" + Record().i(1).str(), 0), 0u)
      << out;
  EXPECT_NE(text.find(Record().d(50 * dt).str()), std::string::npos) << text;
  EXPECT_EQ(out.find(" TRANSMISSION_EVOLUTION FINISHED"), std::string::npos);
  EXPECT_EQ(d.read("TRANSMISSION_EVOLUTION.TXT"), "");
}

// With a potential per electron, each step copies charge set 0 into set 1,
// whose profile slot 1 then sees.
TEST(TransmissionEvolution, PerElectronSetIsCopied) {
  QuantumDevice d(5, 20);
  test::allocate_poisson_arrays(1);
  malles.nelec_dim = 1;
  flags.flag_potencial_electro = 1;
  xarxa1.volt.fill(0.0);
  for (int32_t i = 0; i <= malles.nx + 1; ++i)
    for (int32_t j = 0; j <= malles.ny + 1; ++j)
      for (int32_t k = 0; k <= malles.nz + 1; ++k) xarxa1.volt(0, i, j, k) = 0.2;
  flags_grafiques.nsweep = 1;
  flags_grafiques.nsortida_trans = 1;
  flags_grafiques2.energia_trans = 0.02;
  flags_grafiques2.temps_trans = 1.5 * contact.dtscho;
  run_study();
  EXPECT_EQ(xarxa1.volt(1, 2, 1, 1), 0.2);
  const std::vector<std::string> pot = d.lines("WQUANPOT1000001.TXT");
  ASSERT_EQ(pot.size(), 101u);
  EXPECT_EQ(pot[50], e13_5(-0.2));
}

// In superposition mode a new packet is projected on the table of its own
// profile: the superposition at clock 0 gives the packet back.
TEST(GausianaInicial, NewPacketIsProjectedInSuperpositionMode) {
  QuantumDevice d(5, 150, 205);
  flags.flag_superposicio = 1;
  // States up to 6 / sp past k0; 2 pi / dk = 4 grid lengths.
  extres_superposicio.dk_superposicio = 2.0 * pi / (4.0 * d.nxq * QuantumDevice::kDx);
  particula& p = definicionsdeldispositiu2.pb(1);
  p.node_x = 75;
  p.sigmax = 20e-9;
  p.k0x = 2.2e8;
  p.iy = p.iz = 1;
  gausiana_inicial(1, 1);
  p.temps = 0;
  evolucion_gausiana_superposicio(1, 1);
  const auto& w = antisimetria.wave1d;
  double worst = 0, peak = 0;
  for (int32_t i = 0; i <= d.nxq; ++i) {
    worst = std::max(worst, std::abs(w(2, 1, i, 1) - w(0, 1, i, 1)));
    peak = std::max(peak, std::abs(w(0, 1, i, 1)));
  }
  EXPECT_GT(peak, 0.0);
  EXPECT_LT(worst, 1e-2 * peak);
}

// The trajectory record: the clock, then six fields per trajectory, each
// after one blank, so a negative x stays apart from the vz before it and a
// whitespace reader finds 1 + 6 n numbers in fixed 14-character columns.
TEST(TransmissionEvolution, TrajectoryRecordSeparatesEveryField) {
  QuantumDevice d(3, 4);
  auto& pb = definicionsdeldispositiu2.pb;
  ASSERT_EQ(pb.allocate(0, 3), 0);
  pb(1).temps = 2.5e-13;
  for (int32_t j = 1; j <= 3; ++j) {
    particula& t = pb(j);
    t.x = j == 2 ? -3e-9 : 1e-9 * j;
    t.y = 2e-9;
    t.z = -1e-9;
    t.vx = 1e5;
    t.vy = 0;
    t.vz = -2e5;
  }
  const std::string r = registre_trajectories(3);
  ASSERT_EQ(r.size(), 14u + 84 * 3);
  EXPECT_EQ(r.substr(0, 14), " " + e13_5(2.5e-13));
  EXPECT_EQ(r.substr(14, 14), " " + e13_5(1e-9));
  const std::size_t g2 = 14 + 84;
  EXPECT_EQ(r.substr(g2 - 14, 14), " -0.20000E+006");  // vz of trajectory 1
  EXPECT_EQ(r.substr(g2, 14), " -0.30000E-008");       // x of trajectory 2, one blank before it
  EXPECT_EQ(r.substr(g2 + 14, 14), " " + e13_5(2e-9));
  std::istringstream in(r);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  ASSERT_EQ(v.size(), 1u + 6 * 3);
  EXPECT_DOUBLE_EQ(v[1 + 6], -3e-9);
  EXPECT_DOUBLE_EQ(v[1 + 6 * 2 + 5], -2e5);
  EXPECT_EQ(registre_trajectories(0), " " + e13_5(2.5e-13));
}

// Two-dimensional study without sweep points: the trajectories are placed
// (clamped to the particle slots, with a warning), the files are left
// empty and the potential of the sampled nodes is written once.
TEST(TransmissionEvolution, DiracStudyWithoutSweepPoints) {
  QuantumDevice d(3, 4);  // 12 intervals along x
  flags.flag_quantic = 2;
  malles.nyq = 4;
  malles.nmax_particules = 2;
  malles.npunts_taula = 4;
  auto& d1 = definicionsdeldispositiu1;
  ASSERT_EQ(d1.mquan.allocate(0, 12, 0, 4), 0);
  ASSERT_EQ(particulasquantiques.enepot.allocate(0, 2, 0, 12, 0, 4), 0);
  for (int32_t i = 0; i <= 12; ++i)
    for (int32_t r = 0; r <= 4; ++r) particulasquantiques.enepot(1, i, r) = 0.01 * i + 0.001 * r;
  ASSERT_EQ(definicionsdeldispositiu2.pb.allocate(0, 2), 0);
  ASSERT_EQ(parameters.czp.allocate(0, 4), 0);
  for (int32_t r = 0; r <= 4; ++r) parameters.czp(r) = r * 1e-9;
  contact.dzscho = 1e-9;
  auto& xt = particulesclasiques3.x_tall;
  ASSERT_EQ(xt.allocate(0, 4), 0);
  for (int32_t i = 0; i <= 4; ++i) xt(i) = float(i - 2);
  dirac.pas_mostra_x = 5;
  dirac.pas_mostra_z = 2;
  auto& fg = flags_grafiques;
  fg.nsweep = 0;
  fg.ntraj_trans2d = 5;
  fg.vall_transmissio = 1;
  fg.flag_trans_variant = -1;
  d1.mate(1).band_sign(1) = 1;
  reservoir_rec& font = definicionsdeldispositiu2.reservoir(1);
  font.ymin = 1e-9;
  font.ymax = 2e-9;
  // Between nodes: the packet is centred on the node below, node 2.
  flags_grafiques2.posicio_rel_trans = 0.6;
  parameters.dispersio_z = 1e-9;
  const std::string out = run_study();
  EXPECT_EQ(out,
            " TRANSMISSION_EVOLUTION STARTING\n"
            " KESTRAN RUN WARNING [] THE TRANSMISSION STUDY HAS           5 TRAJECTORIES BUT ONLY           2 "
            "PARTICLE SLOTS: IT FOLLOWS THAT MANY\n"
            " TRANSMISSION_EVOLUTION FINISHED\n");
  for (int32_t j = 1; j <= 2; ++j) {
    const particula& t = definicionsdeldispositiu2.pb(j);
    EXPECT_EQ(t.estat, 1);
    EXPECT_EQ(t.spin, -1);
    EXPECT_EQ(t.banda, 1);
    EXPECT_GE(t.y, 1e-9);
    EXPECT_LE(t.y, 2e-9);
    // Around the face node 2 and the packet's centre node 2 of the second
    // axis, within the table's reach: a whole number of table widths from
    // that node, not from the requested start 0.4 nm above it.
    EXPECT_LE(std::fabs(t.x - 2e-9), 2 * parameters.dispersio_x + 1e-15) << j;
    EXPECT_LE(std::fabs(t.z - 2e-9), 2e-9 + 1e-15) << j;
    EXPECT_NEAR(std::remainder((t.z - 2e-9) / 1e-9, 1.0), 0.0, 1e-6) << j;
  }
  EXPECT_EQ(definicionsdeldispositiu2.pb(1).node_z, 2);
  EXPECT_EQ(d.read("TRANSMISSION_EVOLUTION.TXT"), "");
  EXPECT_EQ(d.read("TRAJECTORY_EVOLUTION.TXT"), "");
  const std::vector<std::string> pot = d.lines("WQUANPOT.TXT");
  ASSERT_EQ(pot.size(), 3u * 3);  // x = 0, 5, 10; z = 0, 2, 4
  EXPECT_EQ(pot[4], e13_5(0.05 + 0.002));
}

}  // namespace
}  // namespace kestran
