#include "transport/cell_statistics.hpp"

#include <algorithm>
#include <cmath>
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

bool k_open = false;  // a KHistogramStep that accumulates is open

}  // namespace

KHistogramStep::KHistogramStep() {
  on_ = !k_open && flags_grafiques.flag_distribucio == 1 && particulesclasicques1.distrib_kx.allocated() &&
        extres_superposicio.dk_distribucio > 0.0 && varsimul_clasica2.ipas >= malles.npas_distrib;
  if (on_) k_open = true;
}

KHistogramStep::~KHistogramStep() {
  if (!on_) return;
  k_open = false;
  ++particulesclasicques1.npassos;
}

bool k_histogram_open() { return k_open; }

// Bin b holds the k nearest b * dk; a kx of no value is left out. The
// segment counts at its time-mean kx.
void CellTally::add_k(const particula& p, const CellIndex& c, const Segment& s, double w) const {
  auto& h = particulesclasicques1.distrib_kx;
  if (c.i < h.lbound(2) || c.i > h.ubound(2)) return;
  const double kx = std::isnan(s.kx0) ? p.kx : 0.5 * (s.kx0 + p.kx);
  const double r = std::floor(kx / extres_superposicio.dk_distribucio + 0.5);
  if (std::isnan(r)) return;
  const long b = static_cast<long>(std::clamp(r, double(h.lbound(1)), double(h.ubound(1))));
  h(b, c.i) += w / tp_;
}

// Power given by the field: its work over the segment's displacement, which
// is the kinetic energy gained whatever the velocity did on the way.
void CellTally::add_power(int32_t ip, const particula& p, const CellIndex& c, const Segment& s) const {
  if (flags.flag_particles == 1) {
    double ex = 0, ey = 0, ez = 0;
    calcul_camp_electric(charge_set(ip), p.ix, p.iy, p.iz, ex, ey, ez);
    power.powercinepromig(p.ix, p.iy, p.iz) -= q_e * (s.dz * ez + s.dy * ey + s.dx * ex) * p.pes;
  } else if (flags.flag_quantic == 1) {
    schrodinger_power(ip, p, c, p.pes * s.t / tp_);
  }
}

// Currents: +q dx, the sign the face currents and the records expect. Summed
// over a record interval they are q times the distance the electrons moved
// over L, which in a steady state is the terminal current.
void CellTally::add_currents(const particula& p, double dx) const {
  const mate_rec& m = definicionsdeldispositiu1.mate(p.material);
  if (m.dispersion != 1 && m.dispersion != 2) return;  // such a material carries no current
  const double d = p.pes * dx;
  auto& c3 = varcorrent3;
  if (ic_ != 0) c3.corrent_ramo1d += q_e * d / dt_ic_ / len_;
  if (circuit_) c3.corrent_contacte += q_e * d / tp_ / len_;
}

void calcnombreelectrons(int32_t ip, const Segment& s) {
  const particula& p = definicionsdeldispositiu2.pb(ip);
  CellTally().add(ip, p, particle_cell(p), s);
}

}  // namespace kestran
