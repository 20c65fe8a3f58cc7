// The Fermi level a contact's doping gives, compared with the one it injects
// at: the contacts inject the Fermi-Dirac flux of their `fermi`, so a level
// left at another doping's value injects that doping's electrons.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "check/steps.hpp"
#include "common/blocks/design.hpp"
#include "common/constants.hpp"

namespace kestran {

namespace {

// F_1/2(eta) = 2/sqrt(pi) * integral over u >= 0 of sqrt(u) / (1 + exp(u - eta)).
// With u = t^2 the integrand is smooth and falls like a Gaussian, where the
// trapezoidal rule converges geometrically: 2000 points give 1e-12.
double fermi_dirac_mig(double eta) {
  const double top = std::sqrt(std::max(eta, 0.0) + 60.0);
  constexpr int kPoints = 2000;
  const double h = top / kPoints;
  double sum = 0;
  for (int i = 1; i < kPoints; ++i) {
    const double t = i * h;
    sum += t * t / (1.0 + std::exp(t * t - eta));
  }
  return 4.0 / std::sqrt(std::numbers::pi) * sum * h;
}

}  // namespace

double nivell_fermi_dopatge(int32_t m, double temperatura) {
  const auto& mate = definicionsdeldispositiu1.mate;
  if (!mate.allocated() || m < mate.lbound() || m > mate.ubound() || !(temperatura > 0)) return NAN;
  const mate_rec& r = mate(m);
  if (r.dispersion != 1 || !(r.doping > 0)) return NAN;
  const double kt = k_b * temperatura;
  // Effective density of states of the valleys the contact injects into.
  double nc = 0;
  for (int v = 1; v <= kValleys; ++v) {
    if (!(r.valley_weight(v) > 0) || r.band_sign(v) != 1) continue;
    const double mdos = std::cbrt(r.mass_x(v) * r.mass_y(v) * r.mass_z(v));
    if (!(mdos > 0)) continue;
    nc += 2.0 * std::pow(mdos * kt / (2.0 * std::numbers::pi * hbar2), 1.5);
  }
  if (!(nc > 0) || !std::isfinite(nc)) return NAN;
  const double n = r.doping / q_e;
  // nc F_1/2(eta) = n grows with eta; the bracket spans 1e-17 of nc to a
  // level 200 kT above the band edge.
  double lo = -40, hi = 200;
  if (nc * fermi_dirac_mig(lo) > n || nc * fermi_dirac_mig(hi) < n) return NAN;
  for (int i = 0; i < 60; ++i) {
    const double mig = 0.5 * (lo + hi);
    (nc * fermi_dirac_mig(mig) > n ? hi : lo) = mig;
  }
  return 0.5 * (lo + hi) * kt / q_e;
}

std::string avis_fermi_dopatge(std::size_t room) {
  const auto& res = definicionsdeldispositiu2.reservoir;
  const auto& mate = definicionsdeldispositiu1.mate;
  // Under the neutrality search the contacts' levels are found during the run;
  // without the occupation weight a contact injects every state of its k grid,
  // not the flux of its level.
  if (flags.flag_neutralitat == 1 || flags.flag_ocupacio != 1 || !res.allocated() || !mate.allocated()) return {};
  const double temperatura = contact.temperatura;
  const double kt = k_b * temperatura / q_e;  // eV
  auto num = [](double v, int digits) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    std::string t(buf, r.ptr);
    for (char& ch : t)
      if (ch == 'e') ch = 'E';
    return t;
  };
  // One sentence per contact material and level: the source and the drain
  // of one material are named together.
  struct Grup {
    int32_t material;
    double fermi;
    std::vector<int32_t> volums;
  };
  std::vector<Grup> grups;
  for (int32_t n = res.lbound(); n <= res.ubound() && n <= malles.ncontactes; ++n) {
    const reservoir_rec& c = res(n);
    if (c.ivol < 1) continue;
    Grup* g = nullptr;
    for (Grup& a : grups)
      if (a.material == c.material && a.fermi == c.fermi) g = &a;
    if (g == nullptr) g = &grups.emplace_back(Grup{c.material, c.fermi, {}});
    bool vist = false;
    for (int32_t v : g->volums) vist = vist || v == c.ivol;
    if (!vist) g->volums.push_back(c.ivol);
  }
  auto nom = [](int32_t v) {
    std::string t(volum.nom(v));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  };
  std::string avis;
  for (const Grup& g : grups) {
    const double nivell = nivell_fermi_dopatge(g.material, temperatura);
    // Within a tenth of kT the injected flux differs by a few per cent.
    if (!std::isfinite(nivell) || !(std::fabs(g.fermi - nivell) > kt / 10)) continue;
    std::string noms = nom(g.volums[0]);
    for (std::size_t k = 1; k < g.volums.size(); ++k) noms += (k + 1 == g.volums.size() ? " AND " : ", ") + nom(g.volums[k]);
    const bool un = g.volums.size() == 1;
    const std::string frase = std::string(avis.empty() ? "WARNING: " : "; ") + (un ? "CONTACT " : "CONTACTS ") + noms +
                              (un ? " INJECTS" : " INJECT") + " AT FERMI " + num(g.fermi, 4) + " EV, BUT THE DOPING OF " +
                              num(mate(g.material).doping / q_e, 3) + " M^-3 AT " + num(temperatura, 4) +
                              " K HAS ITS LEVEL AT " + num(nivell, 4) + " EV ABOVE THE BAND EDGE";
    if (avis.size() + frase.size() > room) break;
    avis += frase;
  }
  return avis;
}

}  // namespace kestran
