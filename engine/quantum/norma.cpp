#include "quantum/norma.hpp"

#include <algorithm>
#include <complex>
#include <string>

#include "common/blocks.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"

namespace kestran {

namespace {

Record linia_norma(int32_t p, double norma, double t) {
  return Record().text("KESTRAN RUN ERROR [] THE NORM OF THE WAVE PACKET OF PARTICLE").i(p).text(" IS").d(norma).text(
      " AT TIME").d(t);
}

[[noreturn]] void atura(const Record& line) {
  put_record(stdout, line);
  engine_stop(kExitError, line.str());
}

// The bookkeeping cell of slot p in slice q, or nullptr for a slot that has
// none (the scratch slot 0). The arrays are sized here, for every slot and
// slice of the run, the first time a slot asks.
struct Registre {
  double* inicial;
  double* sortida;
  double* extrems;
};
Registre registre(int32_t p, int32_t q, bool crea) {
  auto& a = antisimetria;
  if (flags.flag_quantic == 2) q = 1;  // the spinor has no slices
  if (p < 1 || q < 1) return {nullptr, nullptr, nullptr};
  DArray2 &ini = a.norma_inicial, &sor = a.norma_sortida, &ext = a.norma_extrems;
  const bool dins = ini.allocated() && sor.allocated() && ext.allocated() && p <= ini.ubound(1) &&
                    q <= ini.ubound(2) && p <= sor.ubound(1) && q <= sor.ubound(2) && p <= ext.ubound(1) &&
                    q <= ext.ubound(2);
  if (!dins) {
    if (!crea) return {nullptr, nullptr, nullptr};
    // A slot beyond the arrays' present size: new arrays, starting empty
    // (no slot is then held to a norm until it starts a packet again).
    const int32_t np = std::max(malles.nmax_particules, p), nq = std::max(malles.nslices_ona, q);
    if (ini.allocate(1, np, 1, nq) != 0 || sor.allocate(1, np, 1, nq) != 0 || ext.allocate(1, np, 1, nq) != 0) {
      ini.deallocate();
      sor.deallocate();
      ext.deallocate();
      return {nullptr, nullptr, nullptr};
    }
  }
  return {&ini(p, q), &sor(p, q), &ext(p, q)};
}

}  // namespace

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

namespace {

// What a growing norm says of the evolution. The superposition step is exact
// in time: a norm it cannot keep comes from the expansion on too few
// scattering states, not from the time step.
const char* causa_norma() {
  if (flags.flag_quantic == 1 && flags.flag_superposicio == 1)
    return "THE EXPANSION ON THE SCATTERING STATES DOES NOT HOLD THE PACKET, RAISE NK_SUP_BELOW AND NK_SUP_ABOVE";
  return "THE WAVE EVOLUTION IS UNSTABLE, REDUCE THE TIME STEP";
}

}  // namespace

void comprova_norma(int32_t p, double norma, double t) {
  if (norma >= 0 && norma <= 2) return;
  atura(linia_norma(p, norma, t).text(std::string(" S: ") + causa_norma()));
}

void comprova_norma_escrita(int32_t p, double norma, double t) {
  if (norma >= 0 && norma <= kNormaMaxima) return;
  atura(linia_norma(p, norma, t).text(std::string(" S, NOT A PROBABILITY: ") + causa_norma()));
}

void inicia_norma(int32_t p, int32_t q) {
  const Registre r = registre(p, q, true);
  if (r.inicial == nullptr) return;
  const bool superposicio = flags.flag_quantic == 1 && flags.flag_superposicio == 1;
  *r.inicial = superposicio ? -1.0 : norma_paquet(p, q);
  *r.sortida = 0.0;
  *r.extrems = 0.0;
}

void anota_sortida(int32_t p, int32_t q, double sortida) {
  const Registre r = registre(p, q, false);
  if (r.sortida != nullptr) *r.sortida += sortida;
}

void anota_extrems(int32_t p, int32_t q, double extrems) {
  const Registre r = registre(p, q, false);
  if (r.extrems != nullptr) *r.extrems = extrems;
}

void copia_norma(int32_t p, int32_t origen, int32_t desti) {
  const Registre de = registre(p, origen, false);
  const Registre a = registre(p, desti, true);
  if (a.inicial == nullptr) return;
  *a.inicial = de.inicial != nullptr ? *de.inicial : 0.0;
  *a.sortida = de.sortida != nullptr ? *de.sortida : 0.0;
  *a.extrems = de.extrems != nullptr ? *de.extrems : 0.0;
}

bool norma_pendent(int32_t p, int32_t q) {
  const Registre r = registre(p, q, false);
  return r.inicial != nullptr && *r.inicial < 0;
}

void fixa_norma_superposicio(int32_t p, int32_t q, double norma) {
  const Registre r = registre(p, q, false);
  if (r.inicial != nullptr && *r.inicial < 0) *r.inicial = norma;
}

void comprova_perdua(int32_t p, int32_t q, double norma, double t) {
  const Registre r = registre(p, q, false);
  if (r.inicial == nullptr || !(*r.inicial > 0)) return;
  if (norma - *r.extrems + *r.sortida >= (1.0 - kPerduaTolerada) * *r.inicial) return;
  // What is missing did not leave through the grid's ends, strips or box.
  atura(linia_norma(p, norma, t)
            .text(" S OF")
            .d(*r.inicial)
            .text(" AT ITS START, AND")
            .d(*r.sortida)
            .text(" HAS LEFT THE GRID: THE WAVE EVOLUTION HAS LOST THE PACKET INSIDE THE GRID"));
}

void vigila_normes() {
  const auto& a = antisimetria;
  const double t = varsimul_clasica2.ipas * contact.dtscho;
  const bool exchange = flags.flag_quantic == 1 && flags.flag_exchange == 1;
  // With exchange the loss is judged in the packet's own slice: a partner
  // slice starts from whatever copy the injection made of it.
  auto mira = [t, exchange](int32_t p, int32_t q) {
    const double n = norma_paquet(p, q);
    comprova_norma(p, n, t);
    if (!exchange || q == p) comprova_perdua(p, q, n, t);
  };
  for (int32_t m = 1; m <= a.nactives; ++m) {
    const int32_t p = a.llista_par(m);
    if (!exchange) {
      mira(p, malles.nslices_ona);
      continue;
    }
    for (int32_t n = 1; n <= a.nactives; ++n) mira(p, a.llista_par(n));
  }
}

}  // namespace kestran
