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
};

struct blk_xarxa2 {
  IArray1 indxm, indym, indzm;  // indices of node number n, 1..ntot
  IArray3 indmalla;             // node number of node (i, j, k)
  IArray1 prim_nod_cont;        // first contact-node number of each volume, 1..nvol
  IArray1 ult_nod_cont;         // last contact-node number of each volume, 1..nvol
};

struct blk_varsimul_clasica3 {
  double aleat = 0;  // the last number left by aleatori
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
inline blk_varsimul_clasica3 varsimul_clasica3;

void reset_blocks();

}  // namespace kestran
