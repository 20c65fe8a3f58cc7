// Physical and numerical constants. The engine's constants are single-precision
// values widened to double where they meet 64-bit quantities, so they are
// written as float literals: 0.001 here is 0.0010000000474974513.
#pragma once

namespace kestran {

inline constexpr double q_e = double(1.6e-19f);        // elementary charge [C]
inline constexpr double hbar = double(1.05459e-34f);   // reduced Planck constant [J s]
inline constexpr double k_b = double(1.38e-23f);       // Boltzmann constant [J/K]
inline constexpr double eps0 = double(8.854e-12f);     // vacuum permittivity [F/m]
inline constexpr double m0 = double(9.109136e-31f);    // free electron mass [kg]
inline constexpr double pi = double(3.1415926f);
inline constexpr double pi_half = double(1.5707963f);
inline constexpr double two_pi = double(6.283185f);
inline constexpr double sqrt2 = double(1.4142135f);
// 5 k_B [J/K]: the margin of the injection window, 5 kT, with its own
// single-precision literal (not 5 * k_b, which differs in its last bits).
inline constexpr double five_k_b = double(6.9e-23f);

// Products of the constants as the scattering rates use them, formed in double
// from the widened single-precision values, in this order of multiplication.
inline constexpr double q2 = q_e * q_e;
inline constexpr double q4 = q2 * q2;
inline constexpr double hbar2 = hbar * hbar;
inline constexpr double hbar3 = hbar2 * hbar;
inline constexpr double hbar4 = hbar3 * hbar;
inline constexpr double two_hbar = 2.0 * hbar;
inline constexpr double two_hbar3 = 2.0 * hbar3;
inline constexpr double eps0_2 = eps0 * eps0;
inline constexpr double eight_pi_hbar_q = 8.0 * pi * hbar / q_e;
inline constexpr double pi_hbar = pi * hbar;  // the Klein tunnelling exponent's
inline constexpr double m2d = double(0.19f) * m0;  // the fixed mass of the two-dimensional rates
inline constexpr double two_m2d_kb = 2.0 * m2d * k_b;
inline constexpr double sqrt2_pi_hbar2 = sqrt2 * pi * hbar2;
inline constexpr double two_sqrt2_pi = 2.0 * sqrt2 * pi;
inline constexpr double c1_4142 = double(1.4142f);  // the acoustic rate's own constant, not sqrt(2)

// Tolerances of the design check and the set-up.
inline constexpr double tol_0_001 = double(0.001f);
inline constexpr double tol_1_00001 = double(1.00001f);
inline constexpr double tol_0_004 = double(0.004f);
inline constexpr double tol_0_01 = double(0.01f);
inline constexpr double tol_0_999999 = double(0.999999f);

// Unit factors.
inline constexpr double nm_to_m = double(1e-9f);  // nanometres in metres

}  // namespace kestran
