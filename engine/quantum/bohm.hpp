// Bohmian velocities of the quantum electrons.
#pragma once

#include <complex>
#include <cstdint>

namespace kestran {

// hbar * Im(j / psi) at node n from the wave at n-1, n, n+1: the interval
// (i, i+1) carries the mass m(i). The caller guards a vanishing psi(n).
double bohm_velocity_1d(std::complex<double> before, std::complex<double> at, std::complex<double> after,
                        double mass_before, double mass_at, double dx);

// The antisymmetrised wave of slot p's spin group with electron p at node x
// and every other electron at its own node, divided by sqrt(N!).
void calcul_determinant_gausiana(int32_t p, int32_t x, std::complex<double>& psi);

// The x velocity [m/s] of Schroedinger particle p from level 2 of its wave
// at its node ix (from the antisymmetrised wave in exchange mode). w is not written.
void velocidad(double& v, double& w, int32_t p);

// The x and z velocities [m/s] of Dirac particle p at its node (ix, iz),
// clamped to 1..n-1, from the spinor of slot q (awave2d with flag_analitica =
// 1, else wave2d): the node's own component and the mean of its four
// neighbours for the other, rounded to single precision. B is taken at A's
// time, as the mean of wave2d and wave2d_ant on its sub-lattice. Where the
// spinor vanishes there (rho = 0) the velocity is vF in a random direction
// (one draw), counted in nvel_fallida.
void velocidad2d(double& vx, double& vz, int32_t p, int32_t q);

}  // namespace kestran
