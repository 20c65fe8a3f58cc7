// End-of-step histograms and the averaged map of the mesh.
#include <algorithm>
#include <cstdint>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "common/conversions.hpp"
#include "common/fortran_format.hpp"
#include "results/result.hpp"
#include "common/result_file.hpp"

namespace kestran {

namespace {

double at_or_zero(const DArray2& a, long b, long i) {
  return a.allocated() && b >= a.lbound(1) && b <= a.ubound(1) && i >= a.lbound(2) && i <= a.ubound(2) ? a(b, i) : 0.0;
}

// Arrays a run without power accounting, scattering or per-electron sets does
// not hold read as zero.
template <class A>
double or_zero(const A& a, int32_t i, int32_t j, int32_t k) {
  return a.allocated() ? static_cast<double>(a(i, j, k)) : 0.0;
}

// The case of the map's last five columns, from the run's switches; 0 when no case holds.
int32_t columnes_mapa() {
  const auto& f = flags;
  const int32_t P = f.flag_power, C = f.flag_particles, Q = f.flag_quantic, E = f.flag_potencial_electro,
                S = f.flag_scattering, D = f.flag_injeccio_discreta;
  if (P == 1 && C == 1 && E == 0) return 1;
  if (P == 1 && Q == 1 && E == 0) return 2;
  if (P == 1 && C == 1 && E == 1) return 3;
  if (P == 1 && Q == 1 && E == 1) return 4;
  if (P == 0 && E == 0 && S == 0) return 5;
  if (P == 0 && E == 1 && S == 0) return 6;
  if (P == 0 && E == 0 && S == 1) return 7;
  if (S == 1 && D == 0 && Q == 2) return 8;
  return 0;
}

}  // namespace

void writedistribucio() {
  auto& d = particulesclasicques1;
  const int32_t bmin = -flags.nkdist_min, bmax = flags.nkdist_max, nxmax = varpoisson.nxmax;
  // The Poisson steps the histograms hold, so that a cell's sum over the bins
  // is its mean electron count; npas_distrib counts time steps, not Poisson
  // steps. Histograms that hold no step yet are divided by one.
  const double n_d = std::max(d.npassos, 1);
  {
    ResultFile f;
    f.open(result_name("KXDISTRIBUTION", true), Writing::whole);
    FieldLines out(f);
    for (int32_t b = bmin; b <= bmax; ++b)
      for (int32_t i = 0; i <= nxmax; ++i) {
        out.e13_5(at_or_zero(d.distrib_kx, b, i) / n_d);
        out.e13_5(at_or_zero(d.distrib_pq, b, i) / n_d);
        out.e13_5(at_or_zero(d.distrib_pc, b, i) / n_d);
        out.end_line();
      }
    out.close();
  }
  // The next sweep step's file holds its own steps, as the averaged map does.
  for (DArray2* a : {&d.distrib_kx, &d.distrib_pq, &d.distrib_pc})
    if (a->allocated()) a->fill(0.0);
  d.npassos = 0;
  {
    ResultFile f;
    f.open(result_name("KDISTRIBUTIONAXIS", false), Writing::whole);
    FieldLines out(f);
    for (int32_t b = bmin; b <= bmax; ++b) {
      out.e13_5(b * extres_superposicio.dk_distribucio);
      out.end_line();
    }
    out.close();
  }
  {
    ResultFile f;
    f.open(result_name("XDISTRIBUTIONAXIS", false), Writing::whole);
    FieldLines out(f);
    const auto& cx = parameters.cx;
    for (int32_t i = 0; i <= nxmax; ++i) {
      out.e13_5(cx(i));
      out.end_line();
    }
    out.close();
  }
}

void writepotpromig() {
  auto& c2 = varsimul_clasica2;
  auto& x1 = xarxa1;
  const auto& pw = power;
  const std::string name = result_name("XYZDISTRIBUTION", true);
  // No sample: average_from came after the step's last Poisson step, and the
  // averaged columns would read 0 as if that were the device's state.
  if (c2.nmitja < 1)
    put_record(stdout, Record()
                           .text("KESTRAN RUN WARNING [] THE MAP ")
                           .text(name)
                           .text(" AVERAGES NO POISSON STEP (AVERAGE_FROM COMES AFTER THE LAST POISSON STEP OF THE STEP): ITS "
                                 "AVERAGED COLUMNS READ 0"));
  if (c2.nmitja < 1) c2.nmitja = 1;
  const double n = c2.nmitja;
  // The averaging time is never shorter than one time step.
  const double T = std::max(varsimul_clasica.npassos_total - malles.npas_mig, 1) * contact.dtscho;
  const int32_t cas = columnes_mapa();
  const int32_t nxmax = varpoisson.nxmax, nymax = varpoisson.nymax, nzmax = varpoisson.nzmax;
  {
    ResultFile f;
    f.open(name, Writing::whole);
    FieldLines out(f);
    for (int32_t i = 0; i <= nxmax + 1; ++i)
      for (int32_t j = 0; j <= nymax + 1; ++j)
        for (int32_t k = 0; k <= nzmax + 1; ++k) {
          out.e13_5(x1.volt(0, i, j, k));
          out.e13_5(x1.potencialpromigx(i, j, k) / n);
          out.e13_5(x1.campexpromig(i, j, k) / n);
          out.e13_5(x1.campezpromig(i, j, k) / n);
          out.e13_5(x1.qffixamalla(i, j, k) / q_e);
          out.e13_5(x1.carregapromig(i, j, k) / n);
          // The last five columns: the scattering count goes through single precision.
          double c[5] = {0, 0, 0, 0, 0};
          switch (cas) {
            case 1:
            case 2:
            case 3:
            case 4:
              if (cas >= 3) c[0] = or_zero(x1.carregapromigelect, i, j, k) / n;
              c[1] = to_single(or_zero(pw.scatt_counter, i, j, k));
              c[2] = or_zero(pw.potenciascatt, i, j, k);
              c[3] = or_zero(pw.powercinepromig, i, j, k) / T;
              if (cas == 2 || cas == 4) c[4] = or_zero(pw.powerquanpromig, i, j, k) / T;
              break;
            case 6:
              c[0] = or_zero(x1.carregapromigelect, i, j, k) / n;
              break;
            case 7:
            case 8:
              c[0] = to_single(or_zero(pw.scatt_counter, i, j, k));
              c[1] = or_zero(pw.potenciascatt, i, j, k);
              break;
            default:  // case 5, and a switch combination no case covers: zeros
              break;
          }
          for (double v : c) out.e13_5(v);
          out.end_line();
        }
    out.close();
  }
  // The averages restart; the scattering and power arrays run on to the next repetition.
  for (DArray3* a : {&x1.potencialpromigx, &x1.campexpromig, &x1.campezpromig, &x1.carregapromig})
    if (a->allocated()) a->fill(0.0);
  if (flags.flag_potencial_electro == 1 && x1.carregapromigelect.allocated()) x1.carregapromigelect.fill(0.0);
  c2.nmitja = 0;
}

}  // namespace kestran
