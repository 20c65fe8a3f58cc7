#include "transport/cell_statistics.hpp"

#include <complex>

#include "common/blocks.hpp"
#include "common/constants.hpp"
#include "electrostatics/field.hpp"
#include "transport/kinematics.hpp"

namespace kestran {

namespace {

// Quantum-potential and Bohmian kinetic energy [eV] of a Schroedinger particle
// at its node, weighted into epquan and epcine of its cell.
void schrodinger_power(int32_t ip, const particula& p, const CellIndex& c, double wt) {
  const int32_t j = p.ix;
  if (j < 1 || j > malles.nxq - 1) return;  // no neighbour on one side
  const auto& w = antisimetria.wave1d;
  const int32_t sl = malles.nslices_ona;
  const std::complex<double> psi = w(2, ip, j, sl), psip = w(2, ip, j + 1, sl), psim = w(2, ip, j - 1, sl);
  const double n = std::norm(psi);
  if (n == 0.0) return;
  const double dx = contact.dxscho;
  const std::complex<double> d1 = (psip - psim) / (2.0 * dx);
  const std::complex<double> d2 = (psip - 2.0 * psi + psim) / (dx * dx);
  const auto& res = definicionsdeldispositiu2.reservoir;
  const double m = definicionsdeldispositiu1.mate(res(varsimul_bucle.ires_font).material).mass_x(1);
  const double h = hbar * hbar / (2.0 * m);
  const double r1 = (std::conj(psi) * d1).real();
  const double qpot = -h * (((std::conj(psi) * d2).real() + std::norm(d1)) / n - (r1 * r1) / (n * n)) / q_e;
  const double i1 = (std::conj(psi) * d1).imag() / n;
  const double kin = h * (i1 * i1) / q_e;
  power.epquan(c.i, c.j, c.k) += qpot * wt;
  power.epcine(c.i, c.j, c.k) += kin * wt;
}

}  // namespace

void calcnombreelectrons(int32_t ip, double t) {
  const particula& p = definicionsdeldispositiu2.pb(ip);
  const CellIndex c = particle_cell(p);
  const int32_t set = charge_set(ip);
  const double tp = contact.dtscho * malles.npassos_dt;
  const double w = p.pes * t;

  // Charge.
  auto& ne = xarxa1.nelectrons;
  auto& act = contact2.activatres;
  ne(0, c.i, c.j, c.k) += w / tp;
  act(0) = 1;
  if (flags.flag_potencial_electro == 1) {
    ne(ip, c.i, c.j, c.k) += w / tp;
    act(ip) = 1;
  }

  // Power given by the field.
  if (flags.flag_power == 1 && malles.npas_mig <= varsimul_clasica2.ipas) {
    if (flags.flag_particles == 1) {
      double ex = 0, ey = 0, ez = 0;
      calcul_camp_electric(set, p.ix, p.iy, p.iz, ex, ey, ez);
      power.powercinepromig(p.ix, p.iy, p.iz) -= q_e * (p.vz * ez + p.vy * ey + p.vx * ex) * w;
    } else if (flags.flag_quantic == 1) {
      schrodinger_power(ip, p, c, w / tp);
    }
  }

  // Currents: +q v, the sign the face currents and the records expect. The
  // parabolic velocity is taken from the wave vector without the band sign.
  const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
  double v = 0.0;  // a material of neither dispersion carries no current
  if (m.dispersion == 1) v = materials.confx * hbar * p.kx / m.mass_x(p.vall);
  else if (m.dispersion == 2) v = p.vx;
  const auto& res = definicionsdeldispositiu2.reservoir;
  const reservoir_rec& drain = res(varsimul_bucle.ires_drenador);
  const reservoir_rec& source = res(varsimul_bucle.ires_font);
  const double len = drain.xmax - source.xmin;
  if (len == 0.0) return;
  auto& c3 = varcorrent3;
  const int32_t ic = flags_grafiques.int_corrent1overl;
  if (ic != 0) c3.corrent_ramo1d += q_e * v * w / (contact.dtscho * ic) / len;
  if (drain.tipus_condicio == 1 || source.tipus_condicio == 1) c3.corrent_contacte += q_e * v * w / tp / len;
}

}  // namespace kestran
