/*
 * Solves the small linear systems behind the fit, moves a packed covariance matrix into parameter
 * order and compiles the coefficient and step templates for two kinds of model call. The step
 * template calls SolveGaussJordan on the damped matrix, and on the closing step (lambda 0) hands
 * the inverse to SortCovariance. Nothing is kept here between calls: progress lives in the
 * caller's parameters and TMarquardtState.
 */
#include "graph/marquardt_impl.h"

#include <cmath>
#include <stdexcept>
#include <utility>

using namespace marquardt_detail;


TSolveResult SolveGaussJordan(TGMatrix& a, int n, TGMatrix& b, int m, int* undetermined) {
  if (n < 0 || n > MaxFitParameters || m < 0 || m > MaxFitParameters)
    throw std::out_of_range("SolveGaussJordan: size outside 0..7");
  if (undetermined) *undetermined = 0;
  for (int j = 1; j <= n; ++j) {
    // Checked before anything is changed, so bad input returns with both matrices untouched.
    for (int k = 1; k <= n; ++k)
      if (!std::isfinite(a[j][k])) return TSolveResult::NonFinite;
    for (int k = 1; k <= m; ++k)
      if (!std::isfinite(b[j][k])) return TSolveResult::NonFinite;
  }
  std::array<int, MaxFitParameters + 1> indxc{}, indxr{}, ipiv{};
  for (int i = 1; i <= n; ++i) {
    // Among the unused rows and columns there is always at least one element, so the pivot's
    // position is always set; what can fail is its size.
    double big = -1;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (ipiv[j]) continue;
      for (int k = 1; k <= n; ++k) {
        if (ipiv[k]) continue;
        const double v = std::fabs(a[j][k]);
        if (!std::isfinite(v)) return TSolveResult::NonFinite;
        if (v >= big) {
          big = v;
          irow = j;
          icol = k;
        }
      }
    }
    // Only an exact 0 counts as singular; a tiny pivot left by rounding is still used.
    if (big == 0) {
      // Every unused element is 0: the unknowns not yet pivoted are not determined.
      if (undetermined)
        for (int k = 1; k <= n; ++k)
          if (!ipiv[k]) {
            *undetermined = k;
            break;
          }
      return TSolveResult::Singular;
    }
    ipiv[icol] = 1;
    if (irow != icol) {
      // Moves the pivot onto the diagonal at (icol, icol), so one flag in ipiv can retire both its
      // row and its column.
      for (int l = 1; l <= n; ++l) std::swap(a[irow][l], a[icol][l]);
      for (int l = 1; l <= m; ++l) std::swap(b[irow][l], b[icol][l]);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    const double pivinv = 1.0 / a[icol][icol];
    // Storing 1 before the scaling leaves 1/pivot here, which builds the inverse in place: for n =
    // 1, a = 4 and b = 8 end as 0.25 and 2.
    a[icol][icol] = 1.0;
    for (int l = 1; l <= n; ++l) a[icol][l] *= pivinv;
    for (int l = 1; l <= m; ++l) b[icol][l] *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double dum = a[ll][icol];
      // Cleared first for the same reason: the subtraction then leaves the inverse's entry instead
      // of 0.
      a[ll][icol] = 0.0;
      for (int l = 1; l <= n; ++l) a[ll][l] -= a[icol][l] * dum;
      for (int l = 1; l <= m; ++l) b[ll][l] -= b[icol][l] * dum;
    }
  }
  // The row swaps left the inverse with its columns permuted; undoing them in reverse order
  // restores it. The solutions in b need no such repair.
  for (int l = n; l >= 1; --l)
    if (indxr[l] != indxc[l])
      for (int k = 1; k <= n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
  // Overflow in the last elimination is seen by no later pivot search, so the results are tested
  // again.
  for (int j = 1; j <= n; ++j) {
    for (int k = 1; k <= n; ++k)
      if (!std::isfinite(a[j][k])) return TSolveResult::NonFinite;
    for (int k = 1; k <= m; ++k)
      if (!std::isfinite(b[j][k])) return TSolveResult::NonFinite;
  }
  return TSolveResult::Solved;
}

void SortCovariance(TGMatrix& covar, int na, const TFitFlags& fitted) {
  CheckCount(na);
  std::array<int, MaxFitParameters + 1> list{};
  const int mfit = FittedList(fitted, na, list);
  // Zeroes what lies behind the packed block; the swaps below carry these zeros into the held rows
  // and columns.
  for (int i = mfit + 1; i <= na; ++i)
    for (int j = 1; j <= i; ++j) covar[i][j] = covar[j][i] = 0.0;
  int k = mfit;
  // Runs downward so that no packed entry is displaced before its own move. With na = 3 and
  // parameters 1 and 3 fitted, packed index 2 swaps with 3, then 1 with itself, leaving the zeros
  // at 2.
  for (int j = na; j >= 1; --j) {
    if (!fitted[j]) continue;
    for (int i = 1; i <= na; ++i) std::swap(covar[i][k], covar[i][j]);
    for (int i = 1; i <= na; ++i) std::swap(covar[k][i], covar[j][i]);
    --k;
  }
  // Averages away rounding differences between mirrored entries.
  for (int i = 1; i <= na; ++i)
    for (int j = 1; j < i; ++j) covar[i][j] = covar[j][i] = 0.5 * (covar[i][j] + covar[j][i]);
}


bool MarquardtCoefficients(const TFitPoints& pts, const glmma& a, int na, const TFitFlags& fitted,
                           const TFitting& model, TGMatrix& alpha, glmma& beta, double& chisq) {
  return Coefficients(pts, a, na, fitted, model, alpha, beta, chisq);
}

bool MarquardtCoefficientsDirect(const TFitPoints& pts, const glmma& a, int na,
                                 const TFitFlags& fitted, TFitFunction model, TGMatrix& alpha,
                                 glmma& beta, double& chisq) {
  return Coefficients(pts, a, na, fitted, model, alpha, beta, chisq);
}

TStepResult MarquardtStep(const TFitPoints& pts, glmma& a, int na, const TFitting& model,
                          TMarquardtState& st) {
  return Step(pts, a, na, model, st);
}

TStepResult MarquardtStepDirect(const TFitPoints& pts, glmma& a, int na, TFitFunction model,
                                TMarquardtState& st) {
  return Step(pts, a, na, model, st);
}
