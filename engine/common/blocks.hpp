// The engine's global blocks: one instance of each, named as the block.
// reset_blocks() returns every block to its value-initialised (all zero) state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/farray.hpp"
#include "common/fortran_format.hpp"
#include "common/records.hpp"

namespace kestran {

using IArray1 = FArray<int32_t, 1>;
using IArray3 = FArray<int32_t, 3>;
using DArray1 = FArray<double, 1>;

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
};

struct blk_flags {
  int32_t flag_quantic = 0;
  int32_t flag_scattering = 0;
  int32_t flag_poisson_pas = 0;  // 1 = the potential follows the electrons at every Poisson step
};

struct blk_flags_grafiques {
  int32_t flag_corrent = 0;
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
};

struct blk_parameters {
  DArray1 dx, dy, dz;     // cell sizes 0..n
  DArray1 cx, cy, cz;     // node coordinates 0..n+1
  DArray1 dxp, dyp, dzp;  // particle mesh cell sizes
  DArray1 cxp, cyp, czp;  // particle mesh node coordinates
  IArray3 tpv;            // particle mesh cell types
};

struct blk_varpoisson {
  IArray1 indx;  // pivot indices of the Poisson matrix factorisation, 1..ntot
  int32_t nxmax = 0, nymax = 0, nzmax = 0;  // highest cell index used along x, y, z
};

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
};

struct blk_varsimul_clasica2 {
  int32_t ipas = 0;  // present time step, from 1 in every sweep step
};

struct blk_xarxa2 {
  IArray1 indxm, indym, indzm;  // indices of node number n, 1..ntot
  IArray3 indmalla;             // node number of node (i, j, k)
  int32_t intern1_desde = 0, intern1_fins = 0;  // INTERN1 number range (intern1_desde is 1)
  int32_t intern2_desde = 0, intern2_fins = 0;  // INTERN2 number range
  IArray1 prim_nod_cont;        // first contact-node number of each volume, 1..nvol
  IArray1 ult_nod_cont;         // last contact-node number of each volume, 1..nvol
  int32_t intern3_desde = 0, intern3_fins = 0;  // INTERN3 range; intern3_fins = N, the order of the Poisson system
};

inline blk_varsimul_error varsimul_error;
inline blk_volum volum;
inline blk_malles malles;
inline blk_flags flags;
inline blk_flags_grafiques flags_grafiques;
inline blk_definicionsdeldispositiu1 definicionsdeldispositiu1;
inline blk_definicionsdeldispositiu2 definicionsdeldispositiu2;
inline blk_parameters parameters;
inline blk_varpoisson varpoisson;
inline blk_xarxa2 xarxa2;
inline blk_varpoisson2 varpoisson2;
inline blk_xarxa1 xarxa1;
inline blk_varsimul_clasica2 varsimul_clasica2;

void reset_blocks();

}  // namespace kestran
