#!/usr/bin/python3
"""Reference fits for tests/graph/curve_fit_test.cpp, made with scipy's least squares.

The data are generated from known parameters plus a fixed pseudo-noise (integer arithmetic, the
same on every machine), stored as 32-bit floats as a graph stores them, and fitted with
scipy.optimize.curve_fit (absolute_sigma=True, so the covariance is the inverse of the weighted
curvature matrix, not rescaled by chi-square). It prints the header tests/graph/fit_reference_data.h: the data and, per case, the fitted
parameters, their standard errors, chi-square and sqrt(sum of squared residuals) / n.
Run: /usr/bin/python3 tests/graph/fit_reference.py > tests/graph/fit_reference_data.h
"""
import numpy as np
from scipy.optimize import curve_fit

f32 = np.float32


def noise(i):
    # Pseudo-noise in about [-1.7, 1.7], mean near 0.
    return (((i * 7919 + 13) % 101) - 50) / 29.0


def exponential(x, a1, a2, a3):
    return a1 * (1 - np.exp(-(x + a3) * a2))


def poly3(x, a1, a2, a3):
    return a1 + a2 * x + a3 * x * x


def cw2(x, a1, a2, a3, a4, a5):
    return a1 + a2 * a3 * np.exp(-a3 * x) + a4 * a5 * np.exp(-a5 * x)


def make(model, truth, xs, sig_of_y):
    x = np.array([f32(v) for v in xs], dtype=np.float64)
    ytrue = model(x, *truth)
    sig = np.array([f32(sig_of_y(v)) for v in ytrue], dtype=np.float64)
    y = np.array([f32(ytrue[i] + sig[i] * noise(i)) for i in range(len(x))], dtype=np.float64)
    return x, y, sig


def fit(name, model, x, y, sig, weight_sig, p0, fixed=None):
    if fixed:
        free = [i for i in range(len(p0)) if i not in fixed]

        def m(xx, *pf):
            p = list(p0)
            for k, i in enumerate(free):
                p[i] = pf[k]
            return model(xx, *p)
        pf, cov = curve_fit(m, x, y, p0=[p0[i] for i in free], sigma=weight_sig,
                            absolute_sigma=True, method="lm", xtol=1e-15, ftol=1e-15, maxfev=100000)
        p = list(p0)
        err = [0.0] * len(p0)
        for k, i in enumerate(free):
            p[i] = pf[k]
            err[i] = float(np.sqrt(cov[k][k]))
    else:
        p, cov = curve_fit(model, x, y, p0=p0, sigma=weight_sig, absolute_sigma=True, method="lm",
                           xtol=1e-15, ftol=1e-15, maxfev=100000)
        err = [float(np.sqrt(cov[i][i])) for i in range(len(p0))]
    r = y - model(x, *p)
    chisq = float(np.sum((r / weight_sig) ** 2))
    avdev = float(np.sqrt(np.sum(r * r)) / len(x))
    print(f"// {name}")
    print(f"inline const TRefFit {name} = {{")
    print("  {0, " + ", ".join(f"{v:.12g}" for v in p) + "},")
    print("  {0, " + ", ".join(f"{v:.12g}" for v in err) + "},")
    print(f"  {chisq:.12g}, {avdev:.12g}}};")


def dump(name, x, y, sig):
    print(f"// x, y, error")
    print(f"inline const std::vector<TRefPoint> {name} = {{")
    for a, b, c in zip(x, y, sig):
        print(f"  {{{a!r}f, {b!r}f, {c!r}f}},")
    print("};")


print("""#pragma once
// Made by tests/graph/fit_reference.py (scipy least squares); do not edit by hand.
#include <array>
#include <vector>

struct TRefPoint {
  float X, Y, Error;
};

struct TRefFit {
  std::array<double, 8> Params, Errors;  // entries 1..na
  double ChiSquared, AvDev;
};
""")

# Case 1: saturating exponential with an x offset, errors in their own series.
x1, y1, s1 = make(exponential, (1000.0, 0.05, 5.0), [2.5 * i for i in range(40)],
                  lambda y: 0.03 * y + 5.0)
dump("RefExponentialData", x1, y1, s1)
fit("RefExponentialFree", exponential, x1, y1, s1, s1, [800.0, 0.04, 3.0])
fit("RefExponentialHeld", exponential, x1, y1, s1, s1, [800.0, 0.04, 5.0], fixed={2})

# Case 2: quadratic, no error series: the weights are sqrt(y).
x2, y2, s2 = make(poly3, (10.0, 2.0, 0.5), [0.5 * i for i in range(30)], lambda y: np.sqrt(y))
dump("RefPolyData", x2, y2, s2)
fit("RefPolyNoErrors", poly3, x2, y2, s2, np.sqrt(y2), [1.0, 1.0, 1.0])

# Case 3: two decays over a background.
x3, y3, s3 = make(cw2, (10.0, 5000.0, 2.0, 3000.0, 0.1), [0.25 * i for i in range(80)],
                  lambda y: np.sqrt(y) + 1.0)
dump("RefCW2Data", x3, y3, s3)
fit("RefCW2", cw2, x3, y3, s3, s3, [12.0, 4000.0, 1.5, 2500.0, 0.12])
