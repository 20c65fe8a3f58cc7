// Initial conditions of the electrons injected at the source and at the drain.
#include <cstdint>

#include "common/blocks/run.hpp"
#include "common/blocks/transport.hpp"
#include "results/result.hpp"
#include "common/result_file.hpp"

namespace kestran {

namespace {

// Entries 1..n of the seven arrays of one side, one electron a line. A count
// past the arrays (they hold nslots_electrode entries) stops at their end.
void llista(const char* base, int32_t n, const DArray1* const (&cols)[7]) {
  ResultFile f;
  f.open(result_name(base, true), Writing::whole);
  FieldLines out(f);
  for (int32_t i = 1; i <= n; ++i) {
    bool dins = true;
    for (const DArray1* c : cols) dins = dins && c->allocated() && i >= c->lbound() && i <= c->ubound();
    if (!dins) break;
    for (const DArray1* c : cols) out.e13_5((*c)(i));
    out.end_line();
  }
  out.close();
}

}  // namespace

void estadistica_injeccio() {
  const auto& e = electrodes;
  const auto& c2 = varsimul_clasica2;
  const DArray1* const font[7] = {&e.posicio_x_incial_font,  &e.posicio_y_incial_font,  &e.posicio_z_incial_font,
                                  &e.vector_kx_incial_font,  &e.vector_ky_incial_font,  &e.vector_kz_incial_font,
                                  &e.vector_coherencia_font};
  const DArray1* const drenador[7] = {&e.posicio_x_incial_drenador, &e.posicio_y_incial_drenador,
                                      &e.posicio_z_incial_drenador, &e.vector_kx_incial_drenador,
                                      &e.vector_ky_incial_drenador, &e.vector_kz_incial_drenador,
                                      &e.vector_coherencia_drenador};
  llista("CONT_4FACE", c2.ninj_cont4, font);
  llista("CONT_1FACE", c2.ninj_cont1, drenador);
}

}  // namespace kestran
