#!/usr/bin/env python3
"""Coefficients of the arctangent in engine/common/arctan.hpp.

After the argument reduction the kernel evaluates atan(t) for |t| <= 7/16 as
    atan(t) = t - t * (z * P(z)),   z = t * t,
so P(z) approximates (t - atan(t)) / t^3 = 1/3 - z/5 + z^2/7 - ... on
0 <= z <= (7/16)^2 by interpolation at Chebyshev nodes.  The script prints the
coefficients as C++ hexadecimal literals, the split constants atan(c) = hi + lo
for the reduction points c = 0.5, 1, 1.5, infinity, and the largest error of
the fitted P against the true function (relative to atan(t)), all at 50
significant digits.

    python3 tools/atan_coefficients.py
"""
from decimal import Decimal as D, getcontext

getcontext().prec = 60
DEGREE = 11           # P has DEGREE + 1 coefficients
ZMAX = D(7) / 16 * D(7) / 16


def atan_series(x):
    """atan(x) for |x| <= 1, halving the argument until the series is fast."""
    halvings = 0
    while abs(x) > D("0.05"):
        x = x / (1 + (1 + x * x).sqrt())
        halvings += 1
    s, term, k, x2 = D(0), x, 0, x * x
    while True:
        t = term / (2 * k + 1)
        if abs(t) < D(10) ** -58:
            break
        s += t if k % 2 == 0 else -t
        term *= x2
        k += 1
    return s * (2 ** halvings)


def f(z):
    """(t - atan(t)) / t^3 at z = t^2, by its own series (z < 1)."""
    s, zk, k = D(0), D(1), 0
    while True:
        t = zk / (2 * k + 3)
        if t < D(10) ** -58:
            break
        s += t if k % 2 == 0 else -t
        zk *= z
        k += 1
    return s


def to_double(x):
    """x rounded to the nearest double (Python floats round correctly from str)."""
    return float(str(x))


def cos(x):
    s, term, k = D(0), D(1), 0
    while abs(term) > D(10) ** -58:
        s += term
        k += 2
        term = -term * x * x / (k * (k - 1))
    return s


def solve(a, b):
    n = len(b)
    for i in range(n):
        p = max(range(i, n), key=lambda r: abs(a[r][i]))
        a[i], a[p], b[i], b[p] = a[p], a[i], b[p], b[i]
        for r in range(i + 1, n):
            m = a[r][i] / a[i][i]
            for c in range(i, n):
                a[r][c] -= m * a[i][c]
            b[r] -= m * b[i]
    x = [D(0)] * n
    for i in reversed(range(n)):
        x[i] = (b[i] - sum(a[i][c] * x[c] for c in range(i + 1, n))) / a[i][i]
    return x


PI = 4 * atan_series(D(1))


def fit():
    """P interpolating f at DEGREE + 1 Chebyshev nodes of the interval (close
    to the best uniform fit), each coefficient rounded to a double."""
    n = DEGREE + 1
    nodes = [ZMAX / 2 * (1 - cos(PI * (2 * i + 1) / (2 * n))) for i in range(n)]
    c = solve([[z ** j for j in range(n)] for z in nodes], [f(z) for z in nodes])
    return [to_double(x) for x in c]


def max_error(coefs):
    """Largest |t^3 (P(z) - f(z))| / atan(t) over a dense grid of t in (0, 7/16]."""
    worst = D(0)
    for i in range(1, 2001):
        t = D(7) / 16 * i / 2000
        z = t * t
        p = D(0)
        for c in reversed(coefs):
            p = p * z + D(c)
        e = abs(t * t * t * (p - f(z))) / atan_series(t)
        worst = max(worst, e)
    return worst


def split(x):
    hi = to_double(x)
    return hi, to_double(x - D(hi))


if __name__ == "__main__":
    coefs = fit()
    print("P coefficients (z^0 first):")
    for c in coefs:
        print("  %s,  // %s" % (c.hex(), repr(c)))
    print("relative error of t - t z P(z) from the fit: %.3e (2^-53 = 1.11e-16)" % max_error(coefs))
    for name, v in (("atan(0.5)", atan_series(D("0.5"))), ("atan(1)", PI / 4),
                    ("atan(1.5)", PI / 2 - atan_series(D(2) / 3)), ("pi/2", PI / 2)):
        hi, lo = split(v)
        print("%-10s hi %s (%r)  lo %s (%r)" % (name, hi.hex(), hi, lo.hex(), lo))
