// The design: what the design check reads from the project file and derives
// from it (volumes, materials, mesh, settings, reservoirs, the node lists),
// and the particle bank beside the reservoirs and face records.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/blocks/types.hpp"

namespace kestran {

struct blk_varsimul_error {
  IArray1 memory;                   // allocation markers of the design arrays, 1..100000
  FText<kErrorLen> missatge_error;  // error buffer: all blanks = no error
};

struct blk_volum {
  int32_t flag_eco = 0;      // 1 = verbose (engine): echo files, progress lines, node table
  int32_t estat_alloc = 0;   // outcome of the last allocation: 0 or 5014
  std::string carpeta_sortida;  // output folder, a plain prefix of every output file name
  std::string nom_fitxer;       // name of the file being opened
  FText<kNameLen> noms[200];    // 1..100 volume names, 101..200 material names
  int32_t npunts_scatt = 0;     // divisions of the scattering energy range

  // Name entry k (1..200); 20 blanks outside the table.
  std::string_view nom(int k) const {
    static const char blanks[kNameLen + 1] = "                    ";
    if (k < 1 || k > 200) return std::string_view(blanks, kNameLen);
    return noms[k - 1].view();
  }
  void set_nom(int k, std::string_view s) {
    if (k >= 1 && k <= 200) noms[k - 1].assign(s);
  }
};

struct blk_malles {
  int32_t nx = 0, ny = 0, nz = 0;  // cells along each axis: highest last cell + 1
  int32_t nvol = 0;                // number of volumes
  int32_t nmat = 0;                // number of materials
  int32_t ntot = 0;                // mesh nodes including one layer beyond each side
  // Run settings from the global parameter list.
  int32_t nmax_particules = 0;   // particle slots, at least 1
  int32_t npunts_taula = 0;      // points of the injection position tables
  int32_t nslices_ona = 0;       // wave slice of a particle: 1, or nmax_particules with exchange
  int32_t nelec_dim = 0;         // nmax_particules with per-electron potentials, else 0
  int32_t npassos_dt = 0;        // time steps per Poisson step
  int32_t npassos_poisson = 0;   // Poisson steps of a run
  int32_t npas_mig = 0;          // first time step of the time averages
  int32_t npas_potmig = 0;       // first time step of the averaged-transmission potential
  int32_t npas_distrib = 0;      // first time step of the k-distribution
  int32_t nslots_electrode = 0;  // slots of the electrode initial-condition arrays
  // Reservoirs and particle mesh.
  int32_t nreservoirs = 0;       // reservoirs in use: face reservoirs, then volume reservoirs
  int32_t ncontactes = 0;        // face reservoirs (the injecting contacts)
  int32_t nneutre1 = 0;          // nstop_con of the drain (charge neutrality)
  int32_t nneutre2 = 0;          // mitja_con of the drain (charge neutrality)
  int32_t nxq = 0, nyq = 0;      // highest quantum-grid node indices
  int32_t nxp = 0, nzp = 0;      // upper bounds of the particle mesh along x and z
  Fixed1<int32_t, 8> dirac_lims;  // loop limits of the staggered Dirac update, four (x, z) pairs
};

struct blk_flags {
  int32_t flag_quantic = 0;     // 0 none, 1 Schroedinger wave packets, 2 Dirac
  int32_t flag_scattering = 0;  // 1 when some volume scatters
  // Run settings from the global parameter list.
  int32_t flag_llavor = 0;             // 1 = reseed at every repetition
  int32_t flag_particles = 0;          // 1 = classical particles
  int32_t flag_exchange = 0;           // 1 = antisymmetrised many-particle waves
  int32_t flag_superposicio = 0;       // 1 = packets as superpositions of k components
  int32_t nk_sup_min = 0, nk_sup_max = 0;  // superposition k index -nk_sup_min..nk_sup_max
  int32_t flag_absorcio = 0;           // 1 = absorbing mask at the quantum grid ends
  int32_t flag_finestra_local = 0;     // 1 = wave step in a window round the packet (the Dirac box)
  int32_t flag_scho_variant = 0;      // parameter 44; in Dirac runs 1 = the loss test of the step (flag_perdues)
  int32_t flag_analitica = 0;          // 1 = analytic wave packets
  int32_t flag_poisson_pas = 0;        // 1 = potential solved again at every particle step
  int32_t flag_potencial_electro = 0;  // 1 = each electron sees its own potential
  int32_t flag_injeccio_continua = 0;
  int32_t flag_ocupacio = 0;
  int32_t flag_bloqueig = 0;
  int32_t flag_filtre_kz = 0;
  int32_t flag_vel_inicial = 0;
  int32_t flag_dopatge_extra = 0;
  int32_t flag_kgrid_maxk = 0;         // 1 = k grid from maxwevevector and nk_injeccio
  int32_t nk_injeccio = 0;             // k steps of the injection grid
  int32_t salt_kx = 0, salt_kz = 0;    // strides of the injection k grid
  int32_t npassos_injeccio = 0;        // particle lifetime in time steps
  int32_t flag_injeccio_discreta = 0;  // 1 when a scheduled injection is active
  int32_t nkdist_min = 0, nkdist_max = 0;  // k-bin index range of the distribution
  int32_t flag_power = 0;
  int32_t flag_klein = 0;              // 1 when a material slot has mechanism code 1
  int32_t flag_material_extra = 0;     // 1 when a material asks for tight binding
  int32_t flag_guia_ona = 0;           // 1 when a reservoir is a transmission line
  int32_t flag_neutralitat = 0;        // 1 when source and drain ask for charge neutrality
};

struct blk_flags_grafiques {
  int32_t flag_corrent = 0;  // face currents of the current box
  // Result-file switches and intervals (intervals in whole Poisson steps, counted in time steps).
  int32_t int_corrent = 0;
  int32_t flag_corrent1overl = 0, int_corrent1overl = 0;
  int32_t flag_optical_power = 0, int_optical_power = 0;
  int32_t flag_particules_out = 0, int_particules = 0;
  int32_t flag_neutrality_out = 0, int_neutrality = 0;
  int32_t flag_reservoir_out = 0, int_reservoir = 0;
  int32_t flag_trajectoria = 0, int_trajectoria = 0;
  int32_t flag_pelicula = 0;     // snapshot frames
  int32_t pas_pelicula_ini = 0;  // first and last time step of the frame window
  int32_t pas_pelicula_fi = 0;
  int32_t int_pelicula = 0;      // time steps between frames
  int32_t flag_monitor = 0, int_monitor = 0;
  int32_t flag_potpromig = 0;
  int32_t flag_mig_transmissio = 0;
  int32_t flag_distribucio = 0;
  int32_t flag_estadistica_injeccio = 0;
  int32_t flag_transmission_evolution = 0;  // transmission sweep after the run
  int32_t nsweep = 0;
  int32_t vall_transmissio = 0;
  int32_t flag_trans_variant = 0;
  int32_t nsortida_trans = 0;
  int32_t vol_trans2d = 0;       // injecting volume of the 2-D transmission study
  int32_t nsortida_x = 0, nsortida_y = 0;
  int32_t ntraj_trans2d = 0;
  // Set by the once-per-run set-up.
  int32_t flag_waveguide_out = 0;  // 1 when a transmission line is set up (never cleared in a run)
};

struct blk_flags_grafiques2 {
  double factor_injeccio = 0;  // scale of the injection rate, 1.0
  double angle_ini = 0, angle_fi = 0;
  double energia_trans = 0;    // sweep energy [eV]
  double posicio_rel_trans = 0;
  double temps_trans = 0;      // duration of one sweep run [s]
};

struct blk_contact {
  double temperatura = 0;  // lattice temperature [K]
  double dtscho = 0;       // time step of particles and waves [s]
  double dxscho = 0, dyscho = 0, dzscho = 0;  // quantum grid steps [m]
  double e0_scatt = 0;     // energy origin of the scattering-rate grid [eV]
  double emax_sup = 0;
  double rmin_coulomb = 0;
  double emin_scatt = 0, emax_scatt = 0;
  double de_scatt = 0;     // energy step of the scattering-rate grid [eV]
  double maxwevevector = 0;  // largest wave vector of the injection grid [1/m]
  double dkx = 0, dky = 0, dkz = 0;  // k steps of the injection grid [1/m]
  double dk_inj = 0;       // the smaller of dkx and dkz
  double emax_distrib = 0;
  // Charge neutrality of the contacts.
  double nval_neutre = 0;                 // filtre of the drain
  double val_font = 0, val_drenador = 0;  // val_contacte of the source and of the drain
};

struct blk_finestrequantica {
  double longitud_x1 = 0, longitud_x2 = 0;  // flat quantum leads [m]
  double exponent_absorcio = 0;
  double amplada_absorcio = 0;  // width of the absorbing boundary [m], 0 with the mask off
  // Set by the once-per-run set-up.
  int32_t nodes_absorcio = 0;   // width of the absorbing band in quantum nodes
};

struct blk_materials {
  int32_t confx = 0, confy = 0, confz = 0;  // 1 free, 0 confined along the axis
  int32_t nenergies = 0;                    // energy points of the scattering tables
};

// The current box: a window of nodes, the volumes listed in it and the image
// series of its two dielectric interfaces.
struct blk_omega {
  double x_omega_drenador = 0;  // smallest xmin of the listed volumes with electrons
  double x_omega_font = 0;      // largest xmax of the listed volumes with electrons
  double y_omega_inf = 0;       // lower interface plane
  double y_omega_sup = 0;       // upper interface plane
  double coef_imatge1 = 0, coef_imatge2 = 0, coef_imatge3 = 0, coef_imatge4 = 0;
  int32_t omega_ix1 = 0;           // first node of the window along x
  int32_t omega_vol_drenador = 0;  // list position (column of pv) of the drain-side volume
  int32_t omega_vol_font = 0;      // list position of the source-side volume
  int32_t omega_ix2 = 0;           // last node of the window along x
  int32_t omega_iy1 = 0, omega_iy2 = 0;
  int32_t omega_iz1 = 0, omega_iz2 = 0;
  int32_t omega_nvol = 0;          // volumes listed
};

struct blk_definicionsdeldispositiu3 {
  Fixed1<injeccio_programada_rec, 8> injeccio_programada;  // scheduled injections 1..8
  // Creation serial of the particle each entry received: the forced event goes
  // to that particle only, not to a later occupant of its slot.
  Fixed1<int64_t, 8> serial_programada;
};

struct blk_varsimul_operator {
  double param_klein1 = 0, param_klein2 = 0;  // slot_sound and slot_photon_rate of the Klein slot
};

struct blk_definicionsdeldispositiu1 {
  FArray<malla_rec, 3> malla;       // cells 0..nx, 0..ny, 0..nz
  FArray<mate_rec, 1> mate;         // materials 0..nmat
  FArray<volum_rec, 1> volum;       // volumes 1..nvol
  FArray<node_quantic, 2> mquan;    // quantum grid 0..nxq, 0..nyq
};

struct blk_definicionsdeldispositiu2 {
  FArray<reservoir_rec, 1> reservoir;  // 1..6*nvol
  FArray<pv_rec, 2> pv;                // 1..6, 1..omega_nvol
  FArray<particula, 1> pb;             // particle bank 0..nmax_particules
  FArray<int64_t, 1> serial_pb;        // creation serial of the particle in each slot (0..nmax_particules)
  int64_t nserial = 0;                 // particles created so far
};

struct blk_parameters {
  DArray1 dx, dy, dz;     // cell sizes 0..n
  DArray1 cx, cy, cz;     // node coordinates 0..n+1
  DArray1 dxp, dyp, dzp;  // particle mesh cell sizes
  DArray1 cxp, cyp, czp;  // particle mesh node coordinates
  IArray3 tpv;            // particle mesh cell types
  double dispersio_x = 0, dispersio_y = 0, dispersio_z = 0;  // wave-packet widths [m]
  int32_t nxramo = 0, nyramo = 0, nzramo = 0;  // Ramo grid divisions
  int32_t ntermes_ramo = 0;                    // terms of the Ramo series
  double despl_ramo = 0;                       // inward shift of the end Ramo nodes [grid steps]
  // Set by the once-per-run set-up.
  double dxramo = 0, dyramo = 0, dzramo = 0;   // Ramo grid steps [m]
  DArray3 energia_ref;                         // reference energy per cell (0..nx, 0..ny, 0..nz), kept to the end
};

struct blk_varpoisson {
  IArray1 indx;  // pivot indices of the Poisson matrix factorisation, 1..ntot
  int32_t nxmax = 0, nymax = 0, nzmax = 0;  // highest cell index used along x, y, z
};

struct blk_xarxa2 {
  IArray1 indxm, indym, indzm;  // indices of node number n, 1..ntot
  IArray3 indmalla;             // node number of node (i, j, k)
  int32_t intern1_desde = 0, intern1_fins = 0;  // solved nodes without a contact neighbour
  int32_t intern2_desde = 0, intern2_fins = 0;  // solved nodes next to a contact node
  IArray1 prim_nod_cont;        // first contact-node number of each volume, 1..nvol
  IArray1 ult_nod_cont;         // last contact-node number of each volume, 1..nvol
  int32_t extern_desde = 0, extern_fins = 0;    // every other node; extern_fins = number of nodes
  int32_t intern3_desde = 0, intern3_fins = 0;  // solved zero-field nodes; intern3_fins = order of the system
};

inline blk_varsimul_error varsimul_error;
inline blk_volum volum;
inline blk_malles malles;
inline blk_flags flags;
inline blk_flags_grafiques flags_grafiques;
inline blk_flags_grafiques2 flags_grafiques2;
inline blk_contact contact;
inline blk_finestrequantica finestrequantica;
inline blk_materials materials;
inline blk_omega omega;
inline blk_definicionsdeldispositiu3 definicionsdeldispositiu3;
inline blk_varsimul_operator varsimul_operator;
inline blk_definicionsdeldispositiu1 definicionsdeldispositiu1;
inline blk_definicionsdeldispositiu2 definicionsdeldispositiu2;
inline blk_parameters parameters;
inline blk_varpoisson varpoisson;
inline blk_xarxa2 xarxa2;

// Path of an output file: the folder from the command line, taken verbatim,
// followed directly by the file's name.
inline std::string output_file(std::string_view name) { return volum.carpeta_sortida + std::string(name); }

}  // namespace kestran
