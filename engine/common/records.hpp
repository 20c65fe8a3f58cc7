// Records of the device model. Each step of the design check that builds a
// record fills in its fields; the engine reads them during the run.
#pragma once

#include <cstdint>
#include <type_traits>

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
  SD slot_coupling;           // deformation potential D: [eV] acoustic codes, [eV/m] optical ones
  SD slot_energy;             // phonon or photon energy [eV]
  SD slot_nvalleys;           // final valleys [-]
  SD slot_nonparab;           // non-parabolicity [1/eV]
  SD slot_density;            // mass density [kg/m^3]; graphene codes [kg/m^2]
  SD slot_sound;              // sound velocity [m/s]
  SD slot_mass;               // effective mass [m0]
  SD slot_form2d;             // 2-D form factor [1/m]
  SD slot_nimp;               // ionised-impurity density [1/m^3]
  SD slot_epsinf;             // high-frequency relative permittivity [-]
  SD slot_epss;               // static relative permittivity [-]
  SI slot_int1, slot_int2, slot_int3, slot_int4;
  SD slot_real1, slot_real2;
  SD slot_photon_rate;        // photon rate [1/s]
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

// Contact reservoir record: a face reservoir (source or drain) or a contact
// volume that only imposes a boundary condition. Fields a reservoir does not
// use stay zero.
struct reservoir_rec {
  double xmin = 0, ymin = 0, zmin = 0;  // lower corner of the box
  double xmax = 0, ymax = 0, zmax = 0;  // upper corner of the box
  double fermi = 0;                     // Fermi level of the contact material (face reservoirs)
  double mat_par4 = 0;                  // material position 4 of the contact material (face reservoirs)
  double mat_par5 = 0;                  // material position 5 of the contact material (face reservoirs)
  double x_cara_q = 0;                  // x of the face in the quantum window (analytic wave)
  double circ_r = 0, circ_v0 = 0, circ_va = 0, circ_fase = 0, circ_f = 0;  // external circuit
  double circ_p18 = 0, circ_p19 = 0, circ_p20 = 0;
  double dc_v0 = 0, dc_v1 = 0, dc_v2 = 0;  // DC ramp voltages
  double ac_off_ini = 0, ac_off_fi = 0;    // AC offset at the first and last sweep point
  double ac_f_ini = 0, ac_f_fi = 0;        // AC frequency
  double ac_amp_ini = 0, ac_amp_fi = 0;    // AC amplitude pair
  double ac_fase_ini = 0, ac_fase_fi = 0;  // AC phase
  double con_p48 = 0;                      // charge-neutrality model parameter
  double con_p52 = 0;
  double long_contacte = 0;                // contact length
  double con_p50 = 0;
  double con_p51 = 0;                      // factor of the charge coefficient of the neutrality search
  double ec_max = 0;                       // upper energy of the Fermi-level scan
  double ec_min = 0;                       // lower energy of the Fermi-level scan
  double val_contacte = 0;                 // value handed to the neutrality search
  int32_t ix1 = 0, iy1 = 0, iz1 = 0;       // first cell of the box
  int32_t ix2 = 0, iy2 = 0, iz2 = 0;       // last cell of the box
  int32_t material = 0;                    // contact material (face reservoirs)
  int32_t ivol = 0;                        // contact volume
  int32_t cara = 0;                        // face touching the contact: 4 source, 1 drain
  int32_t iq_cara = 0;                     // quantum-grid index of the face
  int32_t ix_cara = 0;                     // classical x cell of the face
  int32_t circ_model = 0;                  // 1, 2, 3, 4 or 50 (transmission line)
  int32_t circ_nseg = 0;                   // segments of the transmission line
  int32_t circ_i10 = 0, circ_i11 = 0, circ_i12 = 0;
  int32_t dc_n1 = 0, dc_n2 = 0;            // DC ramp steps; their sum is the last sweep point
  int32_t canvi_bias = 0;                  // 1 = sweep-point set-up repeated at every sweep point
  int32_t canvi_ini = 0;                   // first sweep point
  int32_t ac_npunts = 0;                   // AC sweep points
  int32_t ac_log = 0;                      // 1 = logarithmic frequency spacing
  int32_t iterneustart = 0;                // first time step of the neutrality search
  int32_t nstop_con = 0;                   // iteration cap of the neutrality search
  int32_t mitja_con = 0;                   // averaging window [Poisson steps]
  int32_t filtre = 0;                      // filter length [Poisson steps]
  int32_t numfermi = 0;                    // Fermi levels of the contact capacitance scan
  int32_t fermi_p62 = 0, fermi_p63 = 0;
  int32_t ninj_fermi = 0;                  // injection runs per scanned Fermi level
  int32_t tipus_condicio = 0;              // 1 circuit, 2 DC ramp, 3 AC sweep, 4 waveform file
};

// One slot of the particle bank: thirty-five doubles and eighteen 32-bit
// integers. What every classical flight reads and writes comes first (sixteen
// doubles and nine integers, the first 168 bytes), so that a bank larger than
// the caches costs few lines a flight; nothing depends on the order of the
// members.
struct particula {
  double kx = 0, ky = 0, kz = 0;                 // wave vector [1/m]
  double x = 0, y = 0, z = 0;                    // position [m]
  double vx = 0, vy = 0, vz = 0;                 // velocity [m/s]
  double ax = 0, ay = 0, az = 0;                 // acceleration [m/s^2]
  double energia = 0;                            // energy [eV]
  double pes = 0;                                // charge weight
  double temps = 0;                              // the particle's own clock [s]
  double temps_final = 0;                        // own-clock limit [s]
  int32_t ix = 0, iy = 0, iz = 0;                // cell in the particle mesh
  int32_t vall = 0;                              // valley 1..8
  int32_t material = 0;
  int32_t banda = 0;                             // band sign +1 or -1
  int32_t pas_event = 0;
  int32_t perdues = 0;
  int32_t vores = 0;
  int32_t reservori = 0;                         // injecting reservoir
  int32_t estat = 0;                             // 1 active; free: minus the next free slot, -1 last
  int32_t mecanisme = 0;
  int32_t param_disp = 0;
  int32_t spin = 0;                              // +1 or -1
  int32_t node_x = 0, node_z = 0;                // quantum-grid node of the packet centre
  int32_t pas_foto = 0;
  int32_t event_programat = 0;                   // schedule entry whose forced event is open, 0 none
  double dkx_pas = 0, dky_pas = 0, dkz_pas = 0;  // per-step change while an event is spread
  double angle_disp = 0;                         // scattering angle of the present event [rad]
  double energia_disp = 0;                       // energy exchanged by the present event [eV]
  double x_ant = 0, y_ant = 0, z_ant = 0;        // position at the start of the Poisson step
  double temps_mogut = 0;                        // time already moved in this Poisson step [s]
  double px_extra = 0, py_extra = 0, pz_extra = 0;  // momentum shift given by scattering
  double x0 = 0, z0 = 0;                         // packet centre at creation [m]
  double sigmax = 0, sigmaz = 0;                 // packet widths [m]
  double k0x = 0, k0z = 0;                       // central wave vector of the packet
  double salt_k = 0;                             // photon kick in bins of the superposition grid
};
static_assert(sizeof(particula) == 35 * 8 + 18 * 4);

// Every member starts at zero, which is all bits zero: a bank sized for the
// most particles a run may hold then comes from the system already cleared,
// without a pass that writes every byte of it.
namespace detail {
template <>
inline constexpr bool zero_bits_are_zero<particula> =
    std::is_trivially_copyable_v<particula> && std::is_trivially_destructible_v<particula>;
}  // namespace detail

// Face record of the current box: face 1..6 (+x, +y, +z, -x, -y, -z) of one
// listed volume.
struct pv_rec {
  double corrent = 0;                  // current through the face during the time step
  double lim1_ini = 0, lim1_fi = 0;    // volume extent along the first in-plane axis
  double lim2_ini = 0, lim2_fi = 0;    // along the second in-plane axis
  double pla = 0;                      // coordinate of the face plane
  double corrent_total = 0;            // side total of the face currents
  int32_t i1_ini = 0, i1_fi = 0;       // cells along the first in-plane axis
  int32_t i2_ini = 0, i2_fi = 0;       // cells along the second in-plane axis
  int32_t ipla = 0;                    // cell index along the normal at the face
  int32_t eix = 0;                     // normal axis: 1 x, 2 y, 3 z
  int32_t serie = 0;                   // image series 1, 2 or 3
  int32_t signe = 0;                   // +1 faces 1-3, -1 faces 4-6
  int32_t ivol = 0;                    // volume number (face-1 record only)
};

// One node of the quantum grid.
struct node_quantic {
  double massa = 0;          // effective mass [kg]
  double energia_banda = 0;  // band energy [eV]
  double xq = 0;             // x [m]
  double zq = 0;             // z [m]
  double dxq = 0;            // spacing along x, dxscho
  double dzq = 0;            // spacing along z, dzscho
  double vfermi = 0;         // Fermi velocity [m/s]
  int32_t cela_x = 0;        // x index of the classical cell holding the node
  int32_t cela_z = 0;        // z index of that cell (Dirac); jmin_act (Schroedinger)
};

}  // namespace kestran
