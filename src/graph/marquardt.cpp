#include "graph/marquardt.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

// The fitted parameters in order: list[1..mfit].
int FittedList(const TFitFlags& fitted, int na, std::array<int, MaxFitParameters + 1>& list) {
  int mfit = 0;
  for (int i = 1; i <= na; ++i)
    if (fitted[i]) list[++mfit] = i;
  return mfit;
}

void CheckCount(int na) {
  if (na < 0 || na > MaxFitParameters) throw std::out_of_range("parameter count outside 0..7");
}

}  // namespace

TSolveResult SolveGaussJordan(TGMatrix& a, int n, TGMatrix& b, int m, int* undetermined) {
  if (n < 0 || n > MaxFitParameters || m < 0 || m > MaxFitParameters)
    throw std::out_of_range("SolveGaussJordan: size outside 0..7");
  if (undetermined) *undetermined = 0;
  for (int j = 1; j <= n; ++j) {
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
      for (int l = 1; l <= n; ++l) std::swap(a[irow][l], a[icol][l]);
      for (int l = 1; l <= m; ++l) std::swap(b[irow][l], b[icol][l]);
    }
    indxr[i] = irow;
    indxc[i] = icol;
    const double pivinv = 1.0 / a[icol][icol];
    a[icol][icol] = 1.0;
    for (int l = 1; l <= n; ++l) a[icol][l] *= pivinv;
    for (int l = 1; l <= m; ++l) b[icol][l] *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double dum = a[ll][icol];
      a[ll][icol] = 0.0;
      for (int l = 1; l <= n; ++l) a[ll][l] -= a[icol][l] * dum;
      for (int l = 1; l <= m; ++l) b[ll][l] -= b[icol][l] * dum;
    }
  }
  for (int l = n; l >= 1; --l)
    if (indxr[l] != indxc[l])
      for (int k = 1; k <= n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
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
  for (int i = mfit + 1; i <= na; ++i)
    for (int j = 1; j <= i; ++j) covar[i][j] = covar[j][i] = 0.0;
  int k = mfit;
  for (int j = na; j >= 1; --j) {
    if (!fitted[j]) continue;
    for (int i = 1; i <= na; ++i) std::swap(covar[i][k], covar[i][j]);
    for (int i = 1; i <= na; ++i) std::swap(covar[k][i], covar[j][i]);
    --k;
  }
  for (int i = 1; i <= na; ++i)
    for (int j = 1; j < i; ++j) covar[i][j] = covar[j][i] = 0.5 * (covar[i][j] + covar[j][i]);
}

namespace {

// The sums over the points for M fitted parameters, in local accumulators (the model call cannot
// reach them, so they stay in registers), each summed in point order.
template <int M, class Model>
void Sums(const TFitPoints& pts, const glmma& a, int na, const std::array<int, MaxFitParameters + 1>& list,
          const Model& model, TGMatrix& alpha, glmma& beta, double& chisq) {
  double al[M + 1][M + 1] = {};
  double be[M + 1] = {};
  double chi = 0.0;
  const int n = pts.Count();
  const bool weights = pts.Wt.size() == size_t(n);
  int idx[M + 1];
  for (int j = 1; j <= M; ++j) idx[j] = list[j];
  glmma dyda{};
  for (int i = 0; i < n; ++i) {
    double ymod = 0;
    for (int j = 1; j <= na; ++j) dyda[j] = 0.0;
    model(pts.X[i], a, ymod, dyda, na);
    const double sig2i = weights ? pts.Wt[size_t(i)] : 1.0 / (pts.Sig[i] * pts.Sig[i]);
    const double dy = pts.Y[i] - ymod;
    double d[M + 1];
    for (int j = 1; j <= M; ++j) d[j] = dyda[idx[j]];
    for (int j = 1; j <= M; ++j) {
      const double wt = d[j] * sig2i;
      for (int k = 1; k <= j; ++k) al[j][k] += wt * d[k];
      be[j] += dy * wt;
    }
    chi += dy * dy * sig2i;
  }
  for (int j = 1; j <= M; ++j) {
    for (int k = 1; k <= j; ++k) alpha[j][k] = al[j][k];
    beta[j] = be[j];
  }
  chisq = chi;
}

template <class Model>
bool Coefficients(const TFitPoints& pts, const glmma& a, int na, const TFitFlags& fitted,
                  const Model& model, TGMatrix& alpha, glmma& beta, double& chisq) {
  CheckCount(na);
  std::array<int, MaxFitParameters + 1> list{};
  const int mfit = FittedList(fitted, na, list);
  switch (mfit) {
    case 0: Sums<0>(pts, a, na, list, model, alpha, beta, chisq); break;
    case 1: Sums<1>(pts, a, na, list, model, alpha, beta, chisq); break;
    case 2: Sums<2>(pts, a, na, list, model, alpha, beta, chisq); break;
    case 3: Sums<3>(pts, a, na, list, model, alpha, beta, chisq); break;
    case 4: Sums<4>(pts, a, na, list, model, alpha, beta, chisq); break;
    case 5: Sums<5>(pts, a, na, list, model, alpha, beta, chisq); break;
    case 6: Sums<6>(pts, a, na, list, model, alpha, beta, chisq); break;
    default: Sums<7>(pts, a, na, list, model, alpha, beta, chisq); break;
  }
  for (int j = 2; j <= mfit; ++j)
    for (int k = 1; k < j; ++k) alpha[k][j] = alpha[j][k];
  // A non-finite value anywhere (model, derivative, weight) reaches one of these sums.
  if (!std::isfinite(chisq)) return false;
  for (int j = 1; j <= mfit; ++j) {
    if (!std::isfinite(beta[j])) return false;
    for (int k = 1; k <= j; ++k)
      if (!std::isfinite(alpha[j][k])) return false;
  }
  return true;
}

template <class Model>
TStepResult Step(const TFitPoints& pts, glmma& a, int na, const Model& model, TMarquardtState& st) {
  CheckCount(na);
  std::array<int, MaxFitParameters + 1> list{};
  const int mfit = FittedList(st.Fitted, na, list);
  st.UndeterminedParameter = 0;
  if (st.Lambda < 0) {
    st.Lambda = 0.001;
    if (!Coefficients(pts, a, na, st.Fitted, model, st.Alpha, st.Beta, st.ChiSq))
      return TStepResult::StartFailed;
    st.OChiSq = st.ChiSq;
  }
  TGMatrix covar{}, oneda{};
  for (int j = 1; j <= mfit; ++j) {
    for (int k = 1; k <= mfit; ++k) covar[j][k] = st.Alpha[j][k];
    covar[j][j] = st.Alpha[j][j] * (1.0 + st.Lambda);
    oneda[j][1] = st.Beta[j];
  }
  int undetermined = 0;
  const TSolveResult solved = SolveGaussJordan(covar, mfit, oneda, 1, &undetermined);
  if (undetermined) st.UndeterminedParameter = list[undetermined];
  if (st.Lambda == 0) {
    if (solved != TSolveResult::Solved) return TStepResult::FinishFailed;
    st.Covar = covar;
    SortCovariance(st.Covar, na, st.Fitted);
    return TStepResult::Finished;
  }
  if (solved != TSolveResult::Solved) {
    st.Lambda *= 10.0;
    st.ChiSq = st.OChiSq;
    return TStepResult::Failed;
  }
  glmma atry = a;
  for (int j = 1; j <= mfit; ++j) atry[list[j]] = a[list[j]] + oneda[j][1];
  TGMatrix talpha{};
  glmma tbeta{};
  double tchisq = 0;
  const bool ok = Coefficients(pts, atry, na, st.Fitted, model, talpha, tbeta, tchisq);
  if (ok && tchisq < st.OChiSq) {
    st.Lambda *= 0.1;
    st.OChiSq = tchisq;
    st.ChiSq = tchisq;
    st.Alpha = talpha;
    st.Beta = tbeta;
    a = atry;
    return TStepResult::Accepted;
  }
  st.Lambda *= 10.0;
  st.ChiSq = st.OChiSq;
  return TStepResult::Rejected;
}

}  // namespace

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
