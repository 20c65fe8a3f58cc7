#include "quantum/norma.hpp"

#include <algorithm>
#include <complex>
#include <iterator>
#include <string>

#include "common/blocks/design.hpp"
#include "common/blocks/quantum.hpp"
#include "common/blocks/run.hpp"
#include "common/fortran_format.hpp"
#include "common/stop.hpp"
#include "quantum/dirac.hpp"
#include "quantum/superposicio.hpp"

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
  double* entrada;
  double* extrems;
};
Registre registre(int32_t p, int32_t q, bool crea) {
  auto& a = antisimetria;
  if (flags.flag_quantic == 2) q = 1;  // the spinor has no slices
  if (p < 1 || q < 1) return {};
  DArray2* arrays[] = {&a.norma_inicial, &a.norma_sortida, &a.norma_entrada, &a.norma_extrems};
  const bool dins = std::all_of(std::begin(arrays), std::end(arrays), [p, q](const DArray2* x) {
    return x->allocated() && p <= x->ubound(1) && q <= x->ubound(2);
  });
  if (!dins) {
    if (!crea) return {};
    // A slot beyond the arrays' present size: new arrays, starting empty
    // (no slot is then held to a norm until it starts a packet again).
    const int32_t np = std::max(malles.nmax_particules, p), nq = std::max(malles.nslices_ona, q);
    for (DArray2* x : arrays)
      if (x->allocate(1, np, 1, nq) != 0) {
        for (DArray2* y : arrays) y->deallocate();
        return {};
      }
  }
  return {&a.norma_inicial(p, q), &a.norma_sortida(p, q), &a.norma_entrada(p, q), &a.norma_extrems(p, q)};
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

// The share of the outer rows above which the table's top is what fails: a
// 0.055 eV packet 5 nm wide in GaAs holds 1.0 %, 9 % and 33 % there with
// EMAX_SUPERPOSITION 0.35, 0.2 and 0.1 eV and overshoots its norm by 1 to 9 %
// at once; at 0.5 eV it holds 0.1 % and keeps its norm.
constexpr double kPesoSostre = 5e-3;

// What a growing norm says of particle p's evolution. The superposition step
// is exact in time: a norm it cannot keep comes from the expansion on the
// scattering states, not from the time step. A packet whose spectrum reaches
// the table's top energy needs a higher one; otherwise the k step or the
// range below is too coarse for it.
std::string causa_norma(int32_t p) {
  if (flags.flag_quantic == 1 && flags.flag_superposicio == 1) {
    const int32_t q = flags.flag_exchange == 1 ? p : malles.nslices_ona;
    if (peso_sostre_superposicio(p, q) > kPesoSostre)
      return "THE PACKET'S SPECTRUM REACHES THE TOP ENERGY OF THE SCATTERING STATES, RAISE EMAX_SUPERPOSITION";
    return "THE EXPANSION ON THE SCATTERING STATES DOES NOT HOLD THE PACKET, RAISE NK_SUP_BELOW AND NK_SUP_ABOVE";
  }
  // The closed form is the continuum's free packet to first order in its
  // spinor phase, not the grid's: once the potential has scattered much of
  // it, the two no longer add up to one probability, whatever the time step.
  if (flags.flag_quantic == 2 && flags.flag_analitica == 1)
    return "THE CLOSED-FORM PACKET AND THE PART SCATTERED OFF IT NO LONGER HOLD ONE PROBABILITY, TURN ANALYTIC OFF";
  return "THE WAVE EVOLUTION IS UNSTABLE, REDUCE THE TIME STEP";
}

}  // namespace

void comprova_norma(int32_t p, double norma, double t) {
  if (norma >= 0 && norma <= 2) return;
  atura(linia_norma(p, norma, t).text(" S: " + causa_norma(p)));
}

void comprova_norma_escrita(int32_t p, double norma, double t) {
  if (norma >= 0 && norma <= kNormaMaxima) return;
  atura(linia_norma(p, norma, t).text(" S, NOT A PROBABILITY: " + causa_norma(p)));
}

void inicia_norma(int32_t p, int32_t q) {
  const Registre r = registre(p, q, true);
  if (r.inicial == nullptr) return;
  const bool superposicio = flags.flag_quantic == 1 && flags.flag_superposicio == 1;
  *r.inicial = superposicio ? -1.0 : norma_paquet(p, q);
  *r.sortida = 0.0;
  *r.entrada = 0.0;
  *r.extrems = 0.0;
}

void anota_sortida(int32_t p, int32_t q, double sortida) {
  const Registre r = registre(p, q, false);
  if (r.sortida == nullptr) return;
  *r.sortida += sortida;
  if (sortida < 0) *r.entrada -= sortida;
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
  *a.entrada = de.entrada != nullptr ? *de.entrada : 0.0;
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
  // The balance takes the net flow; the text gives both ways, each a
  // probability, so that a packet fed through an open end does not read as a
  // negative amount gone.
  Record line = linia_norma(p, norma, t).text(" S OF").d(*r.inicial).text(" AT ITS START,");
  if (*r.entrada > 0) line.d(*r.entrada).text(" HAS ENTERED AND");
  else line.text(" AND");
  line.d(*r.sortida + *r.entrada).text(" HAS LEFT THE GRID");
  // The end nodes' weight is about to leave: the balance does not count it,
  // and the text says so, so that its amounts add up.
  if (*r.extrems != 0.0) line.text(",").d(*r.extrems).text(" LIES ON ITS END NODES");
  line.text(": THE WAVE EVOLUTION HAS LOST THE PACKET INSIDE THE GRID");
  // A superposition packet that a changing potential has given energies past
  // the table's top is fitted without them at its next fit: that is the loss.
  if (flags.flag_quantic == 1 && flags.flag_superposicio == 1 && peso_sostre_superposicio(p, q) > kPesoSostre)
    line.text("; THE PACKET'S SPECTRUM REACHES THE TOP ENERGY OF THE SCATTERING STATES, RAISE EMAX_SUPERPOSITION");
  // What the user can change: a Dirac packet that a bias or a barrier takes
  // far from the band's crossing (k dx near 1.5 at 1 eV on 1 nm nodes) has
  // lost its norm this way, and kept it on finer nodes with a shorter step.
  if (flags.flag_quantic == 2)
    line.text("; FINER NODES AND A SHORTER STEP KEEP IT: REDUCE DX_QUANTUM, DZ_QUANTUM AND THE TIME STEP");
  atura(line);
}

void vigila_normes() {
  const auto& a = antisimetria;
  const double t = varsimul_clasica2.ipas * contact.dtscho;
  const bool exchange = flags.flag_quantic == 1 && flags.flag_exchange == 1;
  // With exchange the loss is judged in the packet's own slice: a partner
  // slice starts from whatever copy the injection made of it.
  // A closed-form packet's grid holds only what the potential scatters off
  // it: the probability judged is that of the whole packet, while the loss
  // balance, which books no outflow of the closed form, stays with the grid's part.
  const bool analitica = flags.flag_quantic == 2 && flags.flag_analitica == 1 && dirac.awave2d.allocated();
  auto mira = [t, exchange, analitica](int32_t p, int32_t q) {
    const double n = norma_paquet(p, q);
    comprova_norma(p, analitica ? norma_paquet_analitic(p) : n, t);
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
