// Electrostatics: the Poisson system and its potentials and charges, the
// quasi-neutral contacts, the currents and Ramo fields, the transmission lines.
#pragma once

#include <cstdint>

#include "common/blocks/types.hpp"

namespace kestran {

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

inline blk_varpoisson2 varpoisson2;
inline blk_xarxa1 xarxa1;
inline blk_contactes_netre contactes_netre;
inline blk_varcorrent1 varcorrent1;
inline blk_varcorrent2 varcorrent2;
inline blk_varcorrent3 varcorrent3;
inline blk_wave_guides1 wave_guides1;
inline blk_wave_guides2 wave_guides2;
inline blk_wave_guides3 wave_guides3;
inline blk_wave_guides4 wave_guides4;
inline blk_wave_guides5 wave_guides5;
inline blk_wave_guides6 wave_guides6;
inline blk_wave_guides7 wave_guides7;

}  // namespace kestran
