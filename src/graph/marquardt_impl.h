#pragma once
// The Marquardt coefficient sums and step as templates over the model call, so that a model known
// where the fit runs is called inline (its arithmetic then interleaves with the sums). Included by
// marquardt.cpp (the public entries) and by curve_fit.cpp (the graph's own models); nothing else
// needs it.
#include <cmath>
#include <stdexcept>
#include <utility>

#include "graph/marquardt.h"

namespace marquardt_detail {

// The fitted parameters in order: list[1..mfit].
inline int FittedList(const TFitFlags& fitted, int na, std::array<int, MaxFitParameters + 1>& list) {
  int mfit = 0;
  for (int i = 1; i <= na; ++i)
    if (fitted[i]) list[++mfit] = i;
  return mfit;
}

inline void CheckCount(int na) {
  if (na < 0 || na > MaxFitParameters) throw std::out_of_range("parameter count outside 0..7");
}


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
#pragma GCC unroll 8
    for (int j = 1; j <= M; ++j) d[j] = dyda[idx[j]];
#pragma GCC unroll 8
    for (int j = 1; j <= M; ++j) {
      const double wt = d[j] * sig2i;
#pragma GCC unroll 8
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

}  // namespace marquardt_detail
