// The engine's global blocks: one instance of each, named as the block.
// reset_blocks() returns every block to its value-initialised (all zero) state.
#pragma once

#include <vector>

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/farray.hpp"
#include "common/fortran_format.hpp"
#include "common/records.hpp"

namespace kestran {

using IArray1 = FArray<int32_t, 1>;
using IArray2 = FArray<int32_t, 2>;
using IArray3 = FArray<int32_t, 3>;
using DArray1 = FArray<double, 1>;
using DArray2 = FArray<double, 2>;
using DArray3 = FArray<double, 3>;
using CArray1 = FArray<std::complex<double>, 1>;
using CArray2 = FArray<std::complex<double>, 2>;
using CArray3 = FArray<std::complex<double>, 3>;

inline constexpr int kNameLen = 20;
inline constexpr int kErrorLen = 299;
inline constexpr int kResultLen = 300;
inline constexpr int kMarkerCount = 100000;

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

struct blk_varsimul_bucle {
  int32_t nrepeticions = 0;  // repetitions run 0..nrepeticions
  int32_t ires_font = 0;      // source reservoir (face code 4)
  int32_t ires_drenador = 0;  // drain reservoir (face code 1)
  int32_t ires_canvi = 0;     // reservoir whose bias is swept, -1 for none
  int32_t icanvi_ini = 0, icanvi_fi = 0;  // first and last sweep point
  int32_t icanvi = 0;        // present sweep step
  DArray2 boundary;          // absorbing mask of the quantum grid
  // Electrons the source and the drain created over the run (continuous injection).
  int64_t injectats_font = 0, injectats_drenador = 0;
};

struct blk_varsimul_clasica {
  int32_t npassos_total = 0;  // time steps of a run
  int32_t npassos_extra = 0;  // steps the contact pre-run adds to the progress total
  // Active region: the index bounds of the semiconductor cells.
  int32_t imin_act = 0, imax_act = 0;
  int32_t jmin_act = 0, jmax_act = 0;
  int32_t kmin_act = 0, kmax_act = 0;
  int32_t ixp_min = 0, ixp_max = 0;  // x range of the particle mesh inside semiconductor volumes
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

struct blk_varsimul_clasica3 {
  double aleat = 0;  // the last number left by aleatori
  double temps_restant = 0;  // time budget handed to the particle mover [s]
};

// ---------------------------------------------------------------------------
// Run state and simulation arrays of the engine driver. The arrays are
// obtained once per run by gestor_memoria_global_inici_cos (the set-up adds
// its own) and released by gestor_memoria_global_final_cos.

// The Poisson system's inverse and right-hand sides.
struct blk_varpoisson2 {
  // Inverse of the Poisson matrix over the N solved nodes, stored transposed:
  // mat_sist(n, m) = A^-1(m, n), 1..N x 1..N. Single precision, second index
  // fastest, so row n (the influence of unknown n on every node) is contiguous.
  FArray<float, 2, false> mat_sist;
  DArray1 terme_indep;                      // right-hand side, then its change, 1..ntot
  FArray<double, 2, false> terme_indep_old;  // reference right-hand side per charge set, (-1..nelec_dim, 1..ntot)
};

// Node potentials and charges of the Poisson solves. The charge set is the
// slowest index of volt and nelectrons, so one set is a contiguous block.
struct blk_xarxa1 {
  FArray<double, 4, false> volt;        // (-1..nelec_dim, 0..nx+1, 0..ny+1, 0..nz+1) [V]
  FArray<double, 4, false> nelectrons;  // (0..nelec_dim, 0..nx+1, 0..ny+1, 0..nz+1)
  FArray<double, 3> qftmalla;           // cell charge of the set being solved, 0..nx+1, 0..ny+1, 0..nz+1 [C]
  FArray<double, 3> qffixamalla;        // fixed (doping) charge of each cell, 0..nx, 0..ny, 0..nz [C]
  // Minus the coupling to a contact neighbour in direction +x, -x, +y, -y, +z, -z, by unknown number, 1..ntot.
  DArray1 menysdnmes1ml, menysdnmenys1ml, menysdnmmes1l, menysdnmmenys1l, menysdnmlmes1, menysdnmlmenys1;
  DArray3 voltanterior, voltanterior2;  // previous Laplace potentials, 0..nx+1, 0..ny+1, 0..nz+1
  // Time-accumulated potential, Ex, Ez and electron count per cell, 0..nx, 0..ny, 0..nz.
  DArray3 potencialpromigx, campexpromig, campezpromig, carregapromig;
  DArray3 carregapromigelect;           // per-electron mode: accumulated n(0) - n(k)
};

struct blk_varsimul_clasica2 {
  int32_t ipas = 0;  // present time step, from 1 in every sweep step
  int32_t irepeticio = 0;     // present repetition
  int32_t ipas_poisson = 0;   // Poisson steps done
  int32_t ifotograma = 0;     // frame counter of the snapshot files
  // Reset by the per-repetition set-up.
  int32_t nmitja = 0, nmitja_trans = 0;   // samples of the time averages
  int32_t ninj_cont4 = 0, ninj_cont1 = 0;  // injections at the source and at the drain
  int32_t par_monitor = 0;    // particle slot shown by the monitor, -1 for none
  int32_t slot_lliure = 0;    // head of the free-slot chain: the slot the next particle takes
  int32_t slot_cua = 0;       // tail of the free-slot chain: a freed slot is appended behind it
  int32_t offset_progres = 0; // offset of the progress count
  std::string etiqueta;       // run tag: seven digits, more when the number needs them
};

struct blk_contact2 {
  int32_t percent_anterior = 0;  // last percentage printed, -1 before the first
  int32_t percent = 0;           // percentage of the present time step
  IArray1 activatres;            // per charge set -1..nmax_particules: 1 = potential to be recomputed
  DArray1 valueres, valueresold;  // boundary value of each reservoir 0..nreservoirs, and the previous one
  DArray2 valuereselec, valueresoldelec;  // per reservoir and electron (0..nreservoirs, 1..nmax_particules)
  int32_t mode_contacte = 0;  // iterneustart of the drain (charge neutrality)
};

struct blk_power {
  DArray3 powercinepromig, epcine, epcineold;  // kinetic power and energy per cell, 0..nx, 0..ny, 0..nz
  DArray3 powerquanpromig, epquan, epquanold;  // quantum power and energy per cell
  IArray3 scatt_counter;                       // scattering events per cell
  DArray3 potenciascatt;
  // Set by the once-per-run set-up.
  DArray2 tensio_fitxer;  // bias waveforms (1..nreservoirs, 0..P) [V], kept to the end
};

struct blk_particulesclasicques1 {
  DArray2 distrib_kx, distrib_pq, distrib_pc;  // k histograms (-nkdist_min..nkdist_max, 0..nx)
  int32_t npassos = 0;  // Poisson steps the histograms hold, the writer's divisor
};

struct blk_particulasquantiques {
  // Potential energy seen by each particle slot [eV], (0..np, 0..nxp, 0..nzp
  // or 0): the slot index slowest, so that one slot's energy, which the
  // quantum steps read node by node, is one contiguous slab (j fastest like
  // the Dirac waves).
  FArray<double, 3, false> enepot;
  DArray2 enepot_mig;  // potential energy on the fine sub-points of the cells
};

// Initial position, wave vector and coherence of the electrons injected at
// the drain and at the source, 0..nslots_electrode.
struct blk_electrodes {
  DArray1 posicio_x_incial_drenador, posicio_y_incial_drenador, posicio_z_incial_drenador;
  DArray1 vector_kx_incial_drenador, vector_ky_incial_drenador, vector_kz_incial_drenador;
  DArray1 vector_coherencia_drenador;
  DArray1 posicio_x_incial_font, posicio_y_incial_font, posicio_z_incial_font;
  DArray1 vector_kx_incial_font, vector_ky_incial_font, vector_kz_incial_font;
  DArray1 vector_coherencia_font;
};

struct blk_antisimetria {
  IArray1 llista_par;          // slots of the active particles, spin +1 first, 1..nmax_particules
  int32_t nactives = 0;        // entries of llista_par in use
  int32_t nactives_spin1 = 0;  // leading entries with spin +1
  CArray2 matriu_anti;         // exchange determinant (1..np, 1..nslices_ona)
  FArray<std::complex<double>, 4> wave1d;  // (0:2 time level, 1..np, 0..nxq, 1..nslices_ona)
  CArray2 wave1d_ant;          // (1..np, 0..nxq)
  CArray1 gautem0, gautem1, gautem2;  // work vectors 0..nxq
  IArray2 gini, gfin;          // active window of each wave (1..np, 1..nslices_ona)
  // The probability bookkeeping of each wave (1..np, 1..nslices_ona; the
  // Dirac spinor uses column 1), sized by the norm routines themselves: the
  // norm the packet started with (0: none to hold it to; below 0: taken at
  // its first superposition step) and the probability that has left the
  // grid since, through the absorbing strips, the open ends or the local box
  // (net of what came in); what has come in through the open ends (a packet's
  // tail that started beyond them), on its own; and, for a wave open at its
  // ends, the probability on its two end nodes, which the current through the
  // end bonds has not yet carried out.
  DArray2 norma_inicial, norma_sortida, norma_entrada, norma_extrems;
};

struct blk_confinamenta {
  DArray1 sele_sinusy, sele_sinusz;  // lateral position tables 0..npunts_taula
  // Set by the run set-ups.
  double energia_confinament = 0;    // confinement energy of the lateral tables [eV]
};

struct blk_particulesclasiques3 {
  FArray<float, 1> x_tall;  // inverse cumulative distribution of a unit Gaussian, 0..npunts_taula
  FArray<float, 2> angle_grapheno;  // graphene scattering angles [rad] (0..2001, 1..2); rows 1..2000 filled
};

// One build of the scattering-state table with what names it: the part of
// the block below that a build writes.
struct TaulaSuperposicio {
  int64_t versio = 0, id = 0;
  int32_t llesca = -1;
  CArray2 phy;
  DArray1 coef_tran;
  double enepot_taula_0 = 0, enepot_taula_n = 0;
  std::vector<double> enepot_taula;
  int32_t nk_reflectit = 0;
  std::vector<double> energia_reflectit;
  std::vector<std::complex<double>> phy_reflectit;
  int32_t nk_lligat = 0;
  std::vector<double> energia_lligat;
  std::vector<std::complex<double>> phy_lligat;
};

// What continues a table's states into the flat leads beyond both grid
// ends: the leads (end node's potential V [eV], end bond's hopping t [eV]),
// each state's energy [J] and its values at nodes 0, 1, nxq - 1 and nxq,
// states in the order j = -nk_sup_min..nk_sup_max, reflected, bound. Kept
// while a packet's coefficients belong to that build, so that a packet can
// be given its tails in the leads after its table has been replaced.
struct VoresTaula {
  int64_t versio = 0;
  double v0 = 0, t0 = 0, vn = 0, tn = 0;
  int32_t nk_min = 0, nk_max = 0, nk_reflectit = 0, nk_lligat = 0;
  std::vector<double> energia;
  std::vector<std::complex<double>> vores;
};

struct blk_extres_superposicio {
  CArray3 gausk;                 // (1..np, -nk_sup_min..nk_sup_max, 1..nslices_ona)
  CArray2 phy;                   // (0..nxq, -nk_sup_min..nk_sup_max)
  DArray1 coef_tran, coef_tran_mig;  // -nk_sup_min..nk_sup_max
  // Potential energies [eV] at node 0 and at node nxq of the profile of the
  // last table build: each state's energy counts from the higher of them.
  double enepot_taula_0 = 0, enepot_taula_n = 0;
  // The whole profile [eV] of the last table build, nodes 0..nxq: what a
  // packet's coefficients evolve in until it is fitted again.
  std::vector<double> enepot_taula;
  // The potential slice that profile was taken from (-1: none yet).
  int32_t llesca_taula = -1;
  // The states between the two lead edges, which only the lower lead carries
  // (wholly reflected): column i = 1..nk_reflectit (nodes 0..nxq, contiguous)
  // at energy energia_reflectit[i - 1] [eV], eigenstates of the line closed
  // in the lower lead (its round trip 2 pi / dk_superposicio), normalised
  // over that line and divided by sqrt(dk_superposicio) as the bound states.
  // Their coefficients per slot and slice, indexed as versio_gausk.
  int32_t nk_reflectit = 0;
  std::vector<double> energia_reflectit;
  // Names the table's content: a new number at every build, never given
  // twice (whoever puts an old table back puts its number back).
  int64_t id_taula = 0;
  std::vector<std::complex<double>> phy_reflectit;
  std::vector<std::vector<std::complex<double>>> gausk_reflectit;
  // The states bound in the profile's wells, below the lower lead edge:
  // column i = 1..nk_lligat (nodes 0..nxq, contiguous) at energy
  // energia_lligat[i - 1] [eV], normalised to 1 over the whole line (their
  // tails in the leads included) and divided by sqrt(dk_superposicio), so
  // that dk |c|^2 is their weight as for every other state. Their
  // coefficients per slot and slice, indexed as versio_gausk.
  int32_t nk_lligat = 0;
  std::vector<double> energia_lligat;
  std::vector<std::complex<double>> phy_lligat;
  std::vector<std::vector<std::complex<double>>> gausk_lligat;
  // Counts the table builds: a packet's coefficients belong to the build
  // they were taken on.
  int64_t versio_taula = 0;
  // The highest build number given so far.
  int64_t versio_maxima = 0;
  // Per slot and slice ((p - 1) * nslices_ona + q - 1): the build its
  // coefficients were taken on (0: not known) and the clock [s] of its last
  // superposition.
  std::vector<int64_t> versio_gausk;
  std::vector<double> rellotge_gausk;
  // Per slot (its own slice): the phase [rad] per node, 0..nxq, that the
  // slot's potential, moved away from the profile of the table its packet
  // was fitted on (build versio_fase), has gathered since that fit: the
  // integral over the packet's clock of the difference, over hbar. The
  // next fit gives it to the packet.
  std::vector<std::vector<double>> fase_gausk;
  std::vector<int64_t> versio_fase;
  // The last tables that a build replaced, oldest first: a packet whose
  // coefficients were taken on one of them gets it back instead of being
  // fitted again on another packet's profile.
  std::vector<TaulaSuperposicio> taules_desades;
  // The lead continuations of the builds some packet's coefficients (or
  // the present table) belong to.
  std::vector<VoresTaula> vores_taules;
  // Set by the per-repetition set-up.
  double dk_superposicio = 0;  // k step of the superposition grid [1/m]
  double dk_distribucio = 0;   // bin width of the kx histogram [1/m]
};

// One node of the record above: the bits of the potential energy its
// coefficients were formed from; which of them are valid.
struct font_coef_dirac {
  uint64_t v = 0;
  int32_t fet = 0;  // 1: cte_dirac1, 2 and 4 formed from v; 2: cte_dirac3 too
  int32_t unused_ = 0;
};

struct blk_varsimul_ctescho {
  CArray1 cte_scho1, cte_scho2, cte_scho3, cte_scho4, cte_scho5;  // 0..nxq
  // (0..nxq, 0..nyq), j fastest like the Dirac waves.
  FArray<std::complex<double>, 2, false> cte_dirac1, cte_dirac2, cte_dirac3, cte_dirac4;
  // What the Dirac coefficients of each node were last formed from, so that
  // a refresh forms again only the nodes whose potential energy changed.
  // (0..nxq, 0..nyq), j fastest; sized and checked by the refresh itself.
  // Whoever allocates the coefficient arrays anew must deallocate it.
  FArray<font_coef_dirac, 2, false> font_dirac;
  std::complex<double> font_dirac_a, font_dirac_b, font_dirac_c;  // the constants it was formed with
  const void* font_dirac_arrays[4] = {};                          // cte_dirac1, 2, 4, 3 it describes
};

struct blk_dirac {
  // (1..np, 0..nxq, 0..nyq), j fastest: the step's inner loop runs along j
  // and each slot's spinor is one contiguous slab.
  FArray<std::complex<double>, 3, false> wave2d, awave2d, wave2d_old, wave2d_ant;
  // Per slot p, (1..9, p): the rectangle i0, i1, j0, j1 of the nodes the Dirac
  // step changed since it last took wave2d_ant, valid when member 5 is 1; 0
  // (a new packet, or never sized) makes the next step copy the whole slab.
  // Members 6..9: the rectangle of that step's sweeps, outside which the
  // local box left the spinor zero. Sized by the Dirac step itself.
  IArray2 caixa_canviada;
  // Set by the once-per-run set-up.
  int32_t pas_mostra_x = 0, pas_mostra_z = 0;  // output strides of the two-dimensional quantum grid
};

// Constants of the Dirac update, set by the per-repetition set-up.
struct blk_varsimul_dirac {
  std::complex<double> cte_dirac_a, cte_dirac_b, cte_dirac_c;
};

struct blk_contactes_netre {
  double v_font = 0, v_drenador = 0;  // source and drain contact voltages in use [V]
  // Window histories of the neutrality search, 0..nneutre2.
  DArray1 v_s_con, v_d_con, rho_s_con, rho_d_con, l_s_con, l_d_con, deriva_s_con, deriva_d_con;
  DArray1 capa_con, fermi_con;      // capacitance scan, 0..numfermi of the source reservoir
  DArray1 fermi_s_con, fermi_d_con;  // 0..nneutre2
  // Seeded by the per-repetition set-up.
  double coef_rho_s = 0, coef_rho_d = 0;  // charge coefficients of the source and drain search
  int32_t modus_capacitat = 0;            // -1 during the capacitance scan, then 1
  double v_font_ini = 0, v_drenador_ini = 0;
  double e_neutre_font = 0, e_neutre_drenador = 0;    // search point [eV]
  double neutre_aux_font = 0, neutre_aux_drenador = 0;
  double rho_mitja_font = 0, rho_mitja_drenador = 0;
  int32_t index_finestra = 0;             // present position in the windows, 1..nneutre2
  double suma_v_s = 0, suma_v_d = 0, suma_e_s = 0, suma_e_d = 0, suma_fermi_s = 0, suma_fermi_d = 0;
  double suma_neutre_s = 0, suma_neutre_d = 0, suma_rho_s = 0, suma_rho_d = 0;  // window sums
  double eps_font = 0, eps_drenador = 0;  // permittivities of the source and drain materials [F/m]
  // Quasi-neutral contacts: the measured plane charges, the search's state and the Fermi-level table.
  double rho_fix_s = 0, rho_ele_s = 0;          // fixed and electron charge density of the source plane [C/m3]
  double rho_fix_d = 0, rho_ele_d = 0;          // the same on the drain plane; during the scan, its accumulators
  double q_neta_font = 0, q_neta_drenador = 0;  // net plane charge densities [C/m3], window means after a search
  double camp_font = 0, camp_drenador = 0;      // plane fields of the last search [V/m]: start of the next
  double camp_deriva_s = 0, camp_deriva_d = 0;  // drift fields of the windowed current [V/m]
  double ample_s = 0, ample_d = 0;              // extra width of each contact's charge layer [m], never negative
  double dq_objectiu = 0;                       // charge-density change aimed at by the last Fermi-level walk [C/m3]
  double salt_fermi = 0;                        // Fermi-level shift of the last walk [eV]
  int32_t index_fermi_s = 0, index_fermi_d = 0;  // present index of each contact in fermi_con
  double posicio_fermi_s = 0, posicio_fermi_d = 0;  // the same position with its fraction of an entry
  int32_t index_fermi_min = 0;                   // lowest useful index of the Fermi-level table
  int32_t iter_neutre = 0;                       // pass counter of the search
  int32_t atrapat_s = 0, atrapat_d = 0;          // consecutive steps each contact's walk or layer was stuck
  double soroll_s = 0, soroll_d = 0;  // statistical error of each window-mean plane charge [C/m3]; 0 until measured
  int32_t pas_neutre = 0;  // ipas_poisson of the last contact update; the set-up's 0 until the first Poisson step
  bool camp_inicial = false;  // the next search starts from the present plane fields (set by the set-up)
};

struct blk_varcorrent1 {
  FArray<double, 4> fxramo, fyramo, fzramo;  // Ramo fields (1..6, Ramo grid nodes)
};

struct blk_varcorrent2 {
  DArray1 ramocond, ramodesp, direcond, diredesp;  // per-face current columns 1..6
  DArray1 ram_posx, ram_posy, ram_posz;            // mesh cell of each Ramo-grid node
};

struct blk_varcorrent3 {
  double corrent_ramo1d = 0;
  double corrent_contacte = 0, corrent_contacte_ant = 0;  // contact current of this and the last Poisson step
  double energia_intercanviada = 0;                       // energy exchanged by photon events [eV]
};

struct blk_probabilitat {
  FArray<double, 3> pr;  // slot rates [1/s] while built, then cumulative probabilities (1..10, 1..nmat, 1..nenergies)
  DArray2 prt;           // free-flight time scale (1..nmat, 1..nenergies)
  IArray2 nms;           // scattering events per material and slot (1..nmat, 1..10)
  IArray2 nms_klein;     // Klein tunnellings per material (1..nmat; 1: band -1 -> +1, 2: +1 -> -1)
  DArray1 meyer;
};

struct blk_injeccio_taula {
  DArray1 inputcurrent, inputcurrentmenysdt, outputvoltage, inputvoltagemenysdt;  // 1..nreservoirs
  FArray<double, 3> injtemps_mitja, injtempsini, injvelocx, injkx, injky, injkz;  // (0..K, contacts, 1..8)
  FArray<int32_t, 3> injintents, n_inj_limit;
  DArray2 vecto_res;
};

struct blk_wave_guides1 {
  int32_t nseg_trans = 0;   // segments N of the longest transmission line: the arrays' extent
  int32_t ordre_trans = 0;  // order 2N+1 of its system
  IArray1 nseg_linia;       // segments of each reservoir's own line (1..nreservoirs; 0 where none)
};
struct blk_wave_guides2 {
  DArray2 l_trans, c_trans;  // (1..N+1, 1..nreservoirs)
};
struct blk_wave_guides3 {
  FArray<double, 3> intens_trans, tensio_trans;  // (1..nreservoirs, 1..N+1, 0..1)
};
struct blk_wave_guides4 {
  DArray1 res_trans;
};
struct blk_wave_guides5 {
  IArray2 indx_trans;
};
struct blk_wave_guides6 {
  DArray2 terme_indep_trans, terme_indep2_trans;
};
struct blk_wave_guides7 {
  FArray<double, 3> mat_sist_trans;
};

// The unnamed global block: particle counters and contact values.
struct blk_blank {
  int32_t ne4l4 = 0, ne1l4 = 0, ne4l1 = 0, ne1l1 = 0;  // electrons by entry face (4, 1) and exit side
  int32_t ninj_t4_pos = 0, ninj_t4_neg = 0, ninj_t1_pos = 0, ninj_t1_neg = 0;
  int32_t nd4 = 0, nd1 = 0;  // present electrons injected by the source and by the drain
  int32_t nperdudes = 0, nrebuig4 = 0, nrebuig1 = 0, nvel_fallida = 0, nemax = 0;
  double tensio_font = 0, tensio_drenador = 0;  // source and drain values of the last contact update [V]
  int64_t nemax_run = 0;     // slow-downs at the top of the scattering tables over the whole run
  int32_t nemax_avisat = 0;  // 1 once the run's first slow-down has been described
};

inline blk_varsimul_error varsimul_error;
inline blk_volum volum;
inline blk_malles malles;
inline blk_flags flags;
inline blk_flags_grafiques flags_grafiques;
inline blk_flags_grafiques2 flags_grafiques2;
inline blk_contact contact;
inline blk_contact2 contact2;
inline blk_varsimul_bucle varsimul_bucle;
inline blk_varsimul_clasica varsimul_clasica;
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
inline blk_varsimul_clasica3 varsimul_clasica3;
inline blk_varpoisson2 varpoisson2;
inline blk_xarxa1 xarxa1;
inline blk_varsimul_clasica2 varsimul_clasica2;
inline blk_power power;
inline blk_particulesclasicques1 particulesclasicques1;
inline blk_particulasquantiques particulasquantiques;
inline blk_electrodes electrodes;
inline blk_antisimetria antisimetria;
inline blk_confinamenta confinamenta;
inline blk_particulesclasiques3 particulesclasiques3;
inline blk_extres_superposicio extres_superposicio;
inline blk_varsimul_ctescho varsimul_ctescho;
inline blk_dirac dirac;
inline blk_varsimul_dirac varsimul_dirac;
inline blk_contactes_netre contactes_netre;
inline blk_varcorrent1 varcorrent1;
inline blk_varcorrent2 varcorrent2;
inline blk_varcorrent3 varcorrent3;
inline blk_probabilitat probabilitat;
inline blk_injeccio_taula injeccio_taula;
inline blk_wave_guides1 wave_guides1;
inline blk_wave_guides2 wave_guides2;
inline blk_wave_guides3 wave_guides3;
inline blk_wave_guides4 wave_guides4;
inline blk_wave_guides5 wave_guides5;
inline blk_wave_guides6 wave_guides6;
inline blk_wave_guides7 wave_guides7;
inline blk_blank blank;

// Also clears the run state kept beside the blocks (common/run_state.hpp).
void reset_blocks();

// Path of an output file: the folder from the command line, taken verbatim,
// followed directly by the file's name.
inline std::string output_file(std::string_view name) { return volum.carpeta_sortida + std::string(name); }

}  // namespace kestran
