// "TAULAMALLES.TXT": every node number with its indices, class, cell type and
// volume, then the injecting faces, for the user to inspect the mesh.
#include <cstdint>
#include <string>

#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/fortran_format.hpp"
#include "common/result_file.hpp"

namespace kestran {

namespace {

// Section header for one class of nodes: the label, the class's first node number, "FINS" and its
// last node number.
std::string range_header(const char* label, int32_t desde, int32_t fins) {
  return fmt_a(label, 20) + " " + fmt_i(8, desde) + " " + fmt_a("FINS", 5) + " " + fmt_i(8, fins);
}

// The node number is passed in rather than derived here; the class, cell type and volume come from
// the cell record at (i, j, k).
std::string node_line(int32_t number, int32_t i, int32_t j, int32_t k) {
  const malla_rec& c = definicionsdeldispositiu1.malla(i, j, k);
  return fmt_a("Ind_Lineal:", 10) + " " + fmt_i(8, number) + " ( " + fmt_i(8, i) + " , " + fmt_i(8, j) + " , " +
         fmt_i(8, k) + fmt_a(") Tipus Node:", 12) + " " + fmt_i(8, c.tipus_node) + " " + fmt_a("Tipus Malla:", 11) +
         " " + fmt_i(8, c.tipus_malla) + " Volum: " + fmt_i(8, c.ivol);
}

}  // namespace

// Reads the numbering and face flags that definicio_tipus_de_nodes leaves, so it must run after
// that step; run_steps calls it only with flag_eco at 1 and a blank buffer.
void escritura_de_taula_de_relacio_malles_index() {
  const auto& x2 = xarxa2;
  const auto& malla = definicionsdeldispositiu1.malla;
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;

  // The same folder as every other output file (never trimmed).
  volum.nom_fitxer = output_file("TAULAMALLES.TXT");

  // Written whole: a full disk stops the run naming it and leaves no torn table.
  ResultFile f;
  f.open(volum.nom_fitxer, Writing::whole);

  // An empty class (fins below desde, e.g. desde 12 and fins 11) writes no lines. The number shown
  // is read back through indmalla from the stored indices, so it matches n only while the two
  // tables agree.
  auto node_lines = [&](int32_t desde, int32_t fins) {
    for (int32_t n = desde; n <= fins; ++n) {
      const int32_t i = x2.indxm(n), j = x2.indym(n), k = x2.indzm(n);
      f.lf_line(node_line(x2.indmalla(i, j, k), i, j, k));
    }
  };

  f.lf_line(range_header("***** INTERN1:DESDE", x2.intern1_desde, x2.intern1_fins));
  node_lines(x2.intern1_desde, x2.intern1_fins);
  f.lf_line(range_header("***** INTERN2:DESDE", x2.intern2_desde, x2.intern2_fins));
  node_lines(x2.intern2_desde, x2.intern2_fins);
  f.lf_line(range_header("***** INTERN3:DESDE", x2.intern3_desde, x2.intern3_fins));
  node_lines(x2.intern3_desde, x2.intern3_fins);
  // Only volumes with boundary class 3 get a section here; other volumes' ranges are left out of
  // the table.
  for (int32_t v = 1; v <= malles.nvol; ++v) {
    if (definicionsdeldispositiu1.volum(v).tipus_contorn != 3) continue;
    f.lf_line("***** CONTORN METALL: " + fmt_i(3, v) + " DESDE:" + fmt_i(8, x2.prim_nod_cont(v)) + " " +
                      fmt_a("FINS", 5) + " " + fmt_i(8, x2.ult_nod_cont(v)));
    node_lines(x2.prim_nod_cont(v), x2.ult_nod_cont(v));
  }
  f.lf_line(range_header("***** EXTERN:DESDE", x2.extern_desde, x2.extern_fins));
  node_lines(x2.extern_desde, x2.extern_fins);

  // Scans from index 0 so that contact cells on the mesh's lower layers show, since the side
  // facing the semiconductor is flagged 2 there. A cell flagged on several faces gives one line
  // per face.
  auto faces = [&](const char* title, int32_t flag) {
    for (int e = 0; e < 6; ++e) f.lf_line("");
    f.lf_line(fmt_a(title, 20));
    for (int32_t i = 0; i <= nxmax; ++i)
      for (int32_t j = 0; j <= nymax; ++j)
        for (int32_t k = 0; k <= nzmax; ++k)
          for (int face = 1; face <= 6; ++face)
            if (malla(i, j, k).cara_flag(face) == flag)
              f.lf_line(node_line(x2.indmalla(i, j, k), i, j, k) + " " + fmt_a("Cara injectat:", 13) + " " +
                                fmt_i(8, face) + " Fermi:");
  };
  faces("***** MALLES ENTRADAS", 1);
  faces("***** MALLES SORTIDA", 2);

  f.close();
}

}  // namespace kestran
