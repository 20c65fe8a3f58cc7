// The free-flight case of the flight benchmark (bulk silicon, 10 kV/cm),
// shared with the whole-device benchmark, which measures the flight's cost
// per particle-step in its own process.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/aleatori.hpp"
#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "transport/dispersio.hpp"
#include "transport/mov_particules.hpp"
#include "transport/particle_bank.hpp"

namespace kestran {
namespace flight_case {

// CPU seconds of this thread: on a machine shared with other jobs the wall
// rate swings with the load, the CPU rate much less.
inline double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

inline constexpr int32_t kElectrons = 10000;
#ifndef KESTRAN_FLIGHT_BENCH_STEPS
#define KESTRAN_FLIGHT_BENCH_STEPS 5000  // a shorter run for callgrind: -DKESTRAN_FLIGHT_BENCH_STEPS=200
#endif
inline constexpr int32_t kSteps = KESTRAN_FLIGHT_BENCH_STEPS;
inline constexpr double kDt = 1e-15;
inline constexpr double kField = 1e6;  // V/m, 10 kV/cm
inline constexpr double kCellSize = 1e-3;  // one cell no electron leaves in 5 ps
inline constexpr double kMl = 0.916, kMt = 0.19;
inline constexpr int32_t kPoints = 1000;
inline constexpr double kDe = 1e-3;

inline void slot(int32_t k, int32_t code, double coupling, double hw, double zf) {
  mate_rec& m = definicionsdeldispositiu1.mate(1);
  m.slot_on(k) = 1;
  m.slot_code(k) = code;
  m.slot_index(k) = k;
  m.slot_steps(k) = 1;
  m.slot_coupling(k) = coupling;
  m.slot_energy(k) = hw;
  m.slot_nvalleys(k) = zf;
  m.slot_density(k) = 2329;
  m.slot_sound(k) = 9040;
  m.slot_mass(k) = std::cbrt(kMl * kMt * kMt);  // density-of-states mass
}

inline void silicon_world() {
  reset_blocks();
  const int32_t np = kElectrons + 1;  // the bank keeps one slot free
  const int32_t n = 2;                // cells 0..2, the electrons in cell 1
  malles.nx = malles.ny = malles.nz = n;
  malles.nmat = 1;
  malles.nvol = 1;
  malles.nmax_particules = np;
  malles.nelec_dim = np;
  malles.npassos_dt = 1;
  contact.dtscho = kDt;
  contact.temperatura = 300;
  contact.de_scatt = kDe;
  contact.e0_scatt = 0;
  contact.emax_scatt = kPoints * kDe - kDe;
  materials.nenergies = kPoints;
  materials.confx = materials.confy = materials.confz = 1;
  flags.flag_particles = 1;
  flags.flag_scattering = 1;

  auto& d1 = definicionsdeldispositiu1;
  d1.malla.allocate(0, n, 0, n, 0, n);
  for (int32_t i = 0; i <= n; ++i)
    for (int32_t j = 0; j <= n; ++j)
      for (int32_t k = 0; k <= n; ++k) {
        malla_rec& c = d1.malla(i, j, k);
        c.mida_x = c.mida_y = c.mida_z = kCellSize;
        c.material = 1;
      }
  d1.mate.allocate(0, 1);
  d1.volum.allocate(1, 1);
  d1.volum(1).material = 1;
  d1.volum(1).flagelectrons = 1;
  d1.volum(1).flag_dispersio = 1;
  volum.set_nom(1, "BULK");
  volum.set_nom(101, "SI");

  // Rates into a scratch folder.
  auto& pr = probabilitat;
  pr.pr.allocate(1, 10, 1, 1, 1, kPoints);
  pr.prt.allocate(1, 1, 1, kPoints);
  pr.nms.allocate(1, 1, 1, 10);
  pr.nms_klein.allocate(1, 1, 1, 2);
  slot(1, 41, 9.0, 0.0, 1);
  slot(2, 42, 0.8e10, 0.0185, 1);
  slot(3, 43, 0.8e10, 0.0185, 1);
  slot(4, 42, 11e10, 0.063, 1);
  slot(5, 43, 11e10, 0.063, 1);
  slot(6, 42, 2e10, 0.0474, 4);
  slot(7, 43, 2e10, 0.0474, 4);
  slot(8, 42, 2e10, 0.059, 4);
  slot(9, 43, 2e10, 0.059, 4);
  const auto dir = std::filesystem::temp_directory_path() / "kestran_flight_bench";
  std::filesystem::create_directories(dir);
  volum.carpeta_sortida = dir.string() + "/";
  prob_sct();
  std::filesystem::remove_all(dir);

  // Valleys 1-2 along x, 3-4 along y, 5-6 along z.
  mate_rec& m = d1.mate(1);
  m.dispersion = 1;
  for (int v = 1; v <= 6; ++v) {
    const int axis = (v - 1) / 2;
    m.mass_x(v) = (axis == 0 ? kMl : kMt) * m0;
    m.mass_y(v) = (axis == 1 ? kMl : kMt) * m0;
    m.mass_z(v) = (axis == 2 ? kMl : kMt) * m0;
    m.band_sign(v) = 1;
  }

  auto& prm = parameters;
  for (DArray1* c : {&prm.cxp, &prm.cyp, &prm.czp}) {
    c->allocate(0, n + 1);
    for (int32_t i = 0; i <= n + 1; ++i) (*c)(i) = i * kCellSize;
  }
  for (DArray1* d : {&prm.dxp, &prm.dyp, &prm.dzp}) {
    d->allocate(0, n);
    for (int32_t i = 0; i <= n; ++i) (*d)(i) = kCellSize;
  }
  prm.tpv.allocate(0, n, 0, n, 0, n);
  prm.tpv.fill(1);
  varsimul_clasica.ixp_min = 0;
  varsimul_clasica.ixp_max = n;

  // A potential falling along -x (electrons drift towards +x). A classical
  // electron's table point is its kinetic energy's, so no reference energy
  // is needed.
  auto& x1 = xarxa1;
  x1.volt.allocate(-1, np, 0, n + 1, 0, n + 1, 0, n + 1);
  x1.nelectrons.allocate(0, np, 0, n + 1, 0, n + 1, 0, n + 1);
  for (int32_t i = 0; i <= n + 1; ++i)
    for (int32_t j = 0; j <= n + 1; ++j)
      for (int32_t k = 0; k <= n + 1; ++k) x1.volt(0, i, j, k) = kField * (i - (n + 1)) * kCellSize;
  contact2.activatres.allocate(-1, np);
  power.scatt_counter.allocate(0, n, 0, n, 0, n);
  power.potenciascatt.allocate(0, n, 0, n, 0, n);
  auto& d2 = definicionsdeldispositiu2;
  d2.pb.allocate(0, np);
  antisimetria.llista_par.allocate(1, np);
  d2.reservoir.allocate(1, 2);
  varsimul_bucle.ires_font = 1;
  varsimul_bucle.ires_drenador = 2;
  d2.reservoir(2).xmax = 3 * kCellSize;

  reiniciar_banc();
  for (int32_t e = 0; e < kElectrons; ++e) {
    const int32_t s = agafar_slot();
    particula& p = d2.pb(s);
    p.spin = 1;
    p.vall = e % 6 + 1;
    p.banda = 1;
    p.material = 1;
    p.pes = 1;
    p.reservori = 1;
    p.ix = p.iy = p.iz = 1;
    p.x = p.y = p.z = 1.5 * kCellSize;
  }
  creacio_llista_par();
  random_generator() = Kiss32();
}

// FNV-1a over the bytes of every electron's position, wave vector and
// energy, then the event counts: a change of the flight's speed that keeps its
// arithmetic keeps this number.
inline uint64_t state_digest() {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](double d) {
    unsigned char b[sizeof d];
    std::memcpy(b, &d, sizeof d);
    for (unsigned char c : b) h = (h ^ c) * 1099511628211ull;
  };
  const auto& a = antisimetria;
  for (int32_t l = 1; l <= a.nactives; ++l) {
    const particula& p = definicionsdeldispositiu2.pb(a.llista_par(l));
    for (double d : {p.x, p.y, p.z, p.kx, p.ky, p.kz, p.energia}) add(d);
  }
  for (int32_t k = 1; k <= 10; ++k) add(probabilitat.nms(1, k));
  return h;
}

// One walk of every electron per step, as the driver's Poisson step makes it.
inline void run_steps(int32_t steps) {
  const auto& a = antisimetria;
  for (int32_t step = 1; step <= steps; ++step) {
    const int32_t na = a.nactives;
    const ParticleWalk walk;
    for (int32_t l = 1; l <= na; ++l) {
      varsimul_clasica3.temps_restant = kDt;
      moure_particula(a.llista_par(l));
    }
  }
}

}  // namespace flight_case
}  // namespace kestran
