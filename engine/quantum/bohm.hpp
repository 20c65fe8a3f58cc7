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
// Where the wave vanishes the velocity is drawn at random and counted in nvel_fallida.
void velocidad(double& v, double& w, int32_t p);

// The same velocity without the draw: false, v untouched, where the wave
// vanishes at the node. A writer reads it so, and leaves the run's random
// stream as it found it.
bool velocitat_guiada(double& v, int32_t p);

// The x and z velocities [m/s] of Dirac particle p at its position (x, z) in
// its cell (ix, iz) (nodes ix, ix + 1 and iz, iz + 1, kept within 1..n-2),
// guided by the spinor of slot q, rounded to single precision. They are the
// probability current of the last staggered step (from wave2d_ant and wave2d,
// the levels before and after it) over the density it conserves, each node's
// values taken half from itself and half from its neighbours (so from both
// components), spread over the cell so that the density changes there as the
// current's divergence says; the value is the mean over the flight the motion
// holds it for (to a wall, or the time left of the step, temps_restant, at
// most dtscho). An ensemble started with the lattice density stays with it.
// The speed never exceeds vF: where the conserved density is too small for the
// current (far tails) the trajectory moves at vF along the current. With
// flag_analitica = 1 the trajectory follows the whole packet, kPartPaquet
// times the closed form plus the part a potential scattered off it (wave2d):
// the spinor's 2 vF (Re, Im)(conj(A) B) / (|A|^2 + |B|^2) at (x, z), the
// closed form evaluated there at slot q's clock and the scattered part
// bilinear over the cell (each corner its own component and its four
// neighbours' mean for the other). Where the scattered part is zero round the
// cell they come from awave2d at the node (ix, iz) alone: the node's
// own component and the mean of its four neighbours for the other. Where the
// spinor leaves no positive density the velocity is vF in a random direction
// (one draw), counted in nvel_fallida.
void velocidad2d(double& vx, double& vz, int32_t p, int32_t q);

}  // namespace kestran
