// Records of the device model. Each step of the design check that builds a
// record fills in its fields; the engine reads them during the run.
#pragma once

#include <cstdint>

#include "common/farray.hpp"

namespace kestran {

// One volume of the design placed on the global cell grid.
struct volum_rec {
  double xmin = 0, ymin = 0, zmin = 0;  // lower corner of the box [m]
  double xmax = 0, ymax = 0, zmax = 0;  // upper corner of the box [m]
  int32_t ix1 = 0, iy1 = 0, iz1 = 0;    // first cell along x, y, z
  int32_t ix2 = 0, iy2 = 0, iz2 = 0;    // last cell along x, y, z
  int32_t tipus_contorn = 0;            // external or internal boundary class
  int32_t material = 0;                 // material number (index of its mate record)
  int32_t flagelectrons = 0;            // 1 = holds and injects free electrons
  int32_t flag_dispersio = 0;           // 1 = scattering enabled inside the volume
};

// One cell of the mesh; the record of cell (i, j, k) also carries the class of
// node (i, j, k), its lower corner.
struct malla_rec {
  double eps_r = 0;                        // relative permittivity of the cell's material
  double doping = 0;                       // doping of the cell's material
  double orig_x = 0, orig_y = 0, orig_z = 0;  // lower corner of the cell
  double mida_x = 0, mida_y = 0, mida_z = 0;  // cell size (a single-precision value)
  Fixed1<int32_t, 6> cara_flag;            // faces +x,+y,+z,-x,-y,-z: 1 injecting face, 2 the contact's face opposite
  int32_t tipus_node = 0;                  // class of node (i, j, k)
  int32_t tipus_malla = 0;                 // 0 semiconductor, 1 insulator, 2 zero-field boundary, 3 contact
  int32_t ivol = 0;                        // volume the cell belongs to
  int32_t iq_ini = 0, iq_fi = 0;           // quantum grid nodes along x inside the cell's column
  int32_t jq_ini = 0, jq_fi = 0;           // quantum grid nodes along z inside the cell's layer
  int32_t material = 0;                    // material number
};

inline constexpr int kValleys = 8;
inline constexpr int kSlots = 10;

// Material record, indexed by material number; valleys 1..8, scattering slots 1..10.
struct mate_rec {
  using VD = Fixed1<double, kValleys>;
  using VI = Fixed1<int32_t, kValleys>;
  using SD = Fixed1<double, kSlots>;
  using SI = Fixed1<int32_t, kSlots>;
  VD mass_x, mass_y, mass_z;  // effective masses [kg]
  VD valley_weight;           // 0 = valley off
  VD valley_par5;
  VI band_sign;               // +1 or -1
  VD vel_lin;                 // linear-dispersion velocity
  VD lin_par2, lin_par3;
  SI slot_on;                 // 1 = scattering slot enabled
  SI slot_code;               // mechanism code (1 = Klein band-to-band tunnelling)
  SI slot_index;
  SD slot_duration;           // duration of one event [s]
  SD slot_coupling;
  SD slot_energy;             // phonon or photon energy [eV]
  SD slot_nvalleys;
  SD slot_nonparab;
  SD slot_density;
  SD slot_sound;
  SD slot_mass;
  SD slot_form2d;
  SD slot_nimp;
  SD slot_epsinf;
  SD slot_epss;
  SI slot_int1, slot_int2, slot_int3, slot_int4;
  SD slot_real1, slot_real2;
  SD slot_photon_rate;
  SD slot_real3;
  SI slot_steps;              // time steps one event is spread over, >= 1
  double eps_r = 0;           // relative permittivity
  double doping = 0;
  double fermi = 0;           // Fermi level
  double mat_par4 = 0;        // particle weight: injected charge weight 1 / mat_par4
  double mat_par5 = 0;
  double band_offset = 0;     // potential energy on the quantum grid
  double angle1 = 0, angle2 = 0;
  double prof_par1 = 0, prof_par2 = 0, prof_par3 = 0, prof_par4 = 0, prof_par5 = 0;
  int32_t profile_kind = 0;   // 1 constant, 2 tilted teeth, 3 quadratic, 4 lattice of discs
  int32_t dispersion = 0;     // 0 none, 1 parabolic, 2 linear
};

// One entry of the scheduled-injection table.
struct injeccio_programada_rec {
  double kx = 0, ky = 0, kz = 0;  // wave vector of the scheduled electron [1/m]
  double aleat1 = 0, aleat2 = 0, aleat3 = 0, aleat4 = 0, aleat5 = 0;  // prescribed draws in (0, 1)
  int32_t pas_dispersio = 0;  // time step of the forced scattering event
  int32_t mecanisme = 0;      // mechanism code of the forced event
  int32_t slot_disp = 0;      // scattering slot carrying that code
  int32_t vall = 0;           // valley slot 1..8
  int32_t pas_injeccio = 0;   // time step of the injection
  int32_t vol_injeccio = 0;   // injecting volume (later its reservoir number)
  int32_t spin = 0;           // 1 gives +1, anything else -1
  int32_t activa = 0;         // 1 = entry in use
  int32_t monitor = 0;        // 1 = becomes the monitored particle
  int32_t slot_pb = 0;        // particle slot received at the injection
};

// Contact reservoir record.
struct reservoir_rec {
  int32_t canvi_bias = 0;  // 1 = the per-repetition set-up runs again at every later sweep step
  int32_t numfermi = 0;    // Fermi levels of the contact capacitance scan
};

// One slot of the particle bank: thirty-five doubles, then seventeen 32-bit
// integers.
struct particula {
  double kx = 0, ky = 0, kz = 0;                 // wave vector [1/m]
  double dkx_pas = 0, dky_pas = 0, dkz_pas = 0;  // per-step change while an event is spread
  double angle_disp = 0;                         // scattering angle of the present event [rad]
  double energia_disp = 0;                       // energy exchanged by the present event [eV]
  double x = 0, y = 0, z = 0;                    // position [m]
  double x_ant = 0, y_ant = 0, z_ant = 0;        // position at the start of the Poisson step
  double energia = 0;                            // energy [eV]
  double pes = 0;                                // charge weight
  double vx = 0, vy = 0, vz = 0;                 // velocity [m/s]
  double ax = 0, ay = 0, az = 0;                 // acceleration [m/s^2]
  double temps_mogut = 0;                        // time already moved in this Poisson step [s]
  double px_extra = 0, py_extra = 0, pz_extra = 0;  // momentum shift given by scattering
  double x0 = 0, z0 = 0;                         // packet centre at creation [m]
  double temps = 0;                              // the particle's own clock [s]
  double sigmax = 0, sigmaz = 0;                 // packet widths [m]
  double k0x = 0, k0z = 0;                       // central wave vector of the packet
  double temps_final = 0;                        // own-clock limit [s]
  double salt_k = 0;                             // photon kick in bins of the superposition grid
  int32_t node_x = 0, node_z = 0;                // quantum-grid node of the packet centre
  int32_t ix = 0, iy = 0, iz = 0;                // cell in the particle mesh
  int32_t reservori = 0;                         // injecting reservoir
  int32_t vall = 0;                              // valley 1..8
  int32_t estat = 0;                             // 1 active; free: minus the next free slot, -1 last
  int32_t material = 0;
  int32_t banda = 0;                             // band sign +1 or -1
  int32_t spin = 0;                              // +1 or -1
  int32_t pas_event = 0;
  int32_t mecanisme = 0;
  int32_t param_disp = 0;
  int32_t perdues = 0;
  int32_t vores = 0;
  int32_t pas_foto = 0;
};
static_assert(sizeof(particula) == 35 * 8 + 17 * 4 + 4);

// Face record of the current box.
struct pv_rec {};

// One node of the quantum grid.
struct node_quantic {};

}  // namespace kestran
