#include "quantum/norma.hpp"

#include <complex>

#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"

namespace kestran {

double norma_paquet(int32_t p, int32_t q) {
  double s = 0;
  if (flags.flag_quantic == 1) {
    const auto& w = antisimetria.wave1d;
    if (!w.allocated() || p < w.lbound(2) || p > w.ubound(2) || q < w.lbound(4) || q > w.ubound(4)) return 0;
    for (int32_t i = 0; i <= malles.nxq; ++i) s += std::norm(w(2, p, i, q));
    return s * contact.dxscho;
  }
  if (flags.flag_quantic == 2) {
    const auto& w = dirac.wave2d;
    if (!w.allocated() || p < w.lbound(1) || p > w.ubound(1)) return 0;
    for (int32_t j = 0; j <= malles.nyq; ++j)
      for (int32_t i = 0; i <= malles.nxq; ++i) s += std::norm(w(p, i, j));
    return s * contact.dxscho * contact.dzscho;
  }
  return 0;
}

void comprova_norma(int32_t p, double norma, double t) {
  if (norma >= 0 && norma <= 2) return;
  const Record line = Record()
                          .text("KESTRAN RUN ERROR [] THE NORM OF THE WAVE PACKET OF PARTICLE")
                          .i(p)
                          .text(" IS")
                          .d(norma)
                          .text(" AT TIME")
                          .d(t)
                          .text(" S: THE WAVE EVOLUTION IS UNSTABLE, REDUCE THE TIME STEP");
  put_record(stdout, line);
  engine_stop(kExitError, line.str());
}

void vigila_normes() {
  const auto& a = antisimetria;
  const double t = varsimul_clasica2.ipas * contact.dtscho;
  const bool exchange = flags.flag_quantic == 1 && flags.flag_exchange == 1;
  for (int32_t m = 1; m <= a.nactives; ++m) {
    const int32_t p = a.llista_par(m);
    if (!exchange) {
      comprova_norma(p, norma_paquet(p, malles.nslices_ona), t);
      continue;
    }
    for (int32_t n = 1; n <= a.nactives; ++n) comprova_norma(p, norma_paquet(p, a.llista_par(n)), t);
  }
}

}  // namespace kestran
