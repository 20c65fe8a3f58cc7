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
  double x_cara_q = 0;            // x of the reservoir face when the wave is analytic [m]
  int32_t ix1 = 0;                // first x cell of the reservoir's box
  int32_t ix2 = 0;                // last x cell of the reservoir's box
  int32_t cara = 0;               // face 1..6 of the reservoir's cells that touches the contact: 4 source, 1 drain
  int32_t iq_cara = 0;            // quantum-grid x index of the reservoir face
  int32_t ix_cara = 0;            // classical x cell of the reservoir face
};

// Face record of the current box.
struct pv_rec {};

// One node of the quantum grid.
struct node_quantic {
  double massa = 0;          // effective mass of the node's material [kg]
  double energia_banda = 0;  // band offset or potential profile at the node [eV]
  double xq = 0, zq = 0;     // coordinates [m]; zq is the bottom of the transport line in the 1-D grid
  double dxq = 0, dzq = 0;   // node spacings: dxscho and dzscho
  double vfermi = 0;         // Fermi velocity of the node's material [m/s]
  int32_t cela_x = 0;        // x index of the classical cell holding the node
  int32_t cela_z = 0;        // z index of that cell (jmin_act in the 1-D grid)
};

}  // namespace kestran
