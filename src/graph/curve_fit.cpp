/*
 * Fits a model curve to rows of data by repeated Marquardt steps, and supplies the twelve
 * ready-made models. FitRows filters and weights the rows into work arrays, iterates on a copy of
 * the parameters and writes the results back only when the closing step succeeds; refusals go
 * through Refuse. FitMonteCarlo runs the same path with a flag that makes FitRows shift each Y.
 * Each model pairs a value function with a fitting procedure that also fills the derivatives, and
 * both must use the same parameter order. FittedValue evaluates the current model with whatever
 * IRes holds.
 */
#include "graph/curve_fit.h"

#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include "graph/marquardt_impl.h"
#include "graph/random.h"

namespace {

constexpr int MaxIterations = 26;
constexpr int SettledSteps = 7;
// An absolute change in chi-square, not a relative one: going from 250.05 to 250.00 counts as
// settled, and so does going from 0.09 to 0.04.
constexpr double SettledChange = 0.1;

// The exact comparison works because a missing cell holds this very float constant.
bool Usable(float v) { return v != MissingValue && std::isfinite(v); }

// Empties a work array. Its storage stays for the next fit of this graph (at most the graph's
// rows), so a fit does not pay for fresh memory every time.
void Release(std::vector<double>& v) { v.clear(); }

double NoValue() { return std::numeric_limits<double>::quiet_NaN(); }

// x^k for k >= 0 by repeated multiplication (x^0 = 1, also for x = 0).
double IntPower(double x, int k) {
  double r = 1.0;
  for (int i = 0; i < k; ++i) r *= x;
  return r;
}

// Keeps the polynomial loops inside the parameter array when a model is called directly with an
// odd na: 9 becomes 7, and -1 becomes 0, which gives an empty sum.
int Clamped(int na) { return na < 0 ? 0 : (na > MaxFitParameters ? MaxFitParameters : na); }

// The six exponential models give 0 when their arithmetic overflows.
double Guarded(double y) { return std::isfinite(y) ? y : 0.0; }

// The graph's own models called inline by the Marquardt sums (each a type of its own, so the
// compiler sees the model's arithmetic next to the sums).
template <TFitFunction F>
struct TKnownModel {
  void operator()(double x, const glmma& a, double& y, glmma& dyda, int na) const { F(x, a, y, dyda, na); }
};

using TKnownStep = TStepResult (*)(const TFitPoints&, glmma&, int, TMarquardtState&);

// F is a template argument, so each model gets its own instantiation of the step, while all of
// them share the TKnownStep signature and fit in one table.
template <TFitFunction F>
TStepResult KnownStep(const TFitPoints& pts, glmma& a, int na, TMarquardtState& st) {
  return marquardt_detail::Step(pts, a, na, TKnownModel<F>{}, st);
}

// The inline step of one of the twelve models, or nullptr for any other function.
TKnownStep KnownStepOf(TFitFunction f) {
  using C = TCurveFit;
  // Models are matched by function address. A static model that is not listed here still fits,
  // through MarquardtStepDirect in FitRows.
  const std::pair<TFitFunction, TKnownStep> known[] = {
      {&C::ExponentialFit, KnownStep<&C::ExponentialFit>},
      {&C::ExponentialFitOrigin, KnownStep<&C::ExponentialFitOrigin>},
      {&C::DoubleExponentialFit, KnownStep<&C::DoubleExponentialFit>},
      {&C::DoubleExponentialFitOrigin, KnownStep<&C::DoubleExponentialFitOrigin>},
      {&C::ExpLinFit, KnownStep<&C::ExpLinFit>},
      {&C::ExpLinFitOrigin, KnownStep<&C::ExpLinFitOrigin>},
      {&C::FitPoly, KnownStep<&C::FitPoly>},
      {&C::FitPolyOrigin, KnownStep<&C::FitPolyOrigin>},
      {&C::FitLinOrigin, KnownStep<&C::FitLinOrigin>},
      {&C::CW1, KnownStep<&C::CW1>},
      {&C::CW2, KnownStep<&C::CW2>},
      {&C::CW3, KnownStep<&C::CW3>},
  };
  for (const auto& [fn, step] : known)
    if (fn == f) return step;
  return nullptr;
}

}  // namespace

TCurveFit::TCurveFit() {
  BVariable.fill(true);
  ResetRandomSeeds();
}

// Always returns false, so a check in FitRows can set the failure state and leave in one
// statement.
bool TCurveFit::Refuse(const QString& reason) {
  DataFitted = false;
  AvDev = 0;
  FitMessage = reason;
  return false;
}

void TCurveFit::ClearFit() {
  DataFitted = false;
  ChiSquared = 0;
}

bool TCurveFit::FitMonteCarlo() {
  struct TFlag {
    bool& b;
    ~TFlag() { b = false; }
  } guard{BMonteCarlo};
  BMonteCarlo = true;
  return FitData();
}

bool TCurveFit::FitRows(int xSeries, int ySeries, int yError, std::span<const TFitRow> rows) {
  DataFitted = false;
  AvDev = 0;
  NIterations = 0;
  FitMessage.clear();
  const int na = INParameters;
  if (!OnFitting) return Refuse(QStringLiteral("No fit model is set."));
  if (na < 1 || na > MaxFitParameters)
    return Refuse(QStringLiteral("The number of fit parameters (%1) is not 1 to 7.").arg(na));
  if (xSeries < 1 || xSeries > 4 || ySeries < 1 || ySeries > 4)
    return Refuse(QStringLiteral("No X and Y series to fit."));
  if (yError < 0 || yError > 4) return Refuse(QStringLiteral("The Y error series is not 0 to 4."));
  const bool hasErrors = yError >= 1;
  if (BMonteCarlo && !hasErrors)
    return Refuse(QStringLiteral("A Monte Carlo fit needs a Y error series."));

  // The work arrays live for this call only.
  struct TRelease {
    TCurveFit& f;
    ~TRelease() {
      Release(f.FitX);
      Release(f.FitY);
      Release(f.FitSig);
      Release(f.FitWt);
    }
  } release{*this};
  // These arrays were emptied with clear(), which keeps their capacity, so reserve allocates only
  // when this fit has more rows than the earlier ones.
  FitX.reserve(rows.size());
  FitY.reserve(rows.size());
  FitSig.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const TFitRow& r = rows[i];
    if (!r.Selected || !Usable(r.X) || !Usable(r.Y) || (hasErrors && !Usable(r.Error))) continue;
    double y = r.Y;
    double sig;
    if (hasErrors) {
      sig = r.Error;
      // Zero and negative errors end up here too. They get the weight 1 / 0.001^2 = 1,000,000
      // instead of a division by zero.
      if (sig < 0.0001) sig = 0.001;
    } else {
      // Unlike an unusable cell, which only skips its row, this ends the whole fit. Otherwise a Y
      // of 25 gets sigma 5 and so the weight 0.04.
      if (y <= 0)
        return Refuse(QStringLiteral("Row %1 has no error and a Y value of 0 or below, so it "
                                     "cannot be weighted.")
                          .arg(i + 1));
      sig = std::sqrt(y);
    }
    // Runs after sigma is set and uses the stored error, not the raised sigma, so a row with error
    // 0 stays where it is. Skipped rows draw no deviate, so the selection decides which deviate a
    // row receives.
    if (BMonteCarlo) y += double(r.Error) * RandomGauss();
    FitX.push_back(r.X);
    FitY.push_back(y);
    FitSig.push_back(sig);
  }
  const int n = int(FitX.size());
  if (n == 0) return Refuse(QStringLiteral("No selected rows with values to fit."));
  int nFree = 0;
  // Held parameters need no data: a three-parameter model with one of them held can be fitted to
  // two rows.
  for (int i = 1; i <= na; ++i)
    if (BVariable[i]) ++nFree;
  if (n < nFree)
    return Refuse(QStringLiteral("%1 rows cannot determine %2 free parameters.").arg(n).arg(nFree));

  const TFitting model = OnFitting;  // the model stays the same for the whole fit
  const TFitFlags variable = BVariable;
  // The model on a copy of the parameters; a held parameter gets no derivative.
  const TFitting call = [&](double x, const glmma& a, double& y, glmma& dyda, int na) {
    const glmma copy = a;
    model(x, copy, y, dyda, na);
    for (int i = 1; i <= na; ++i)
      if (!variable[i]) dyda[i] = 0.0;
  };
  // The weights once for the whole fit (the same 1/sigma^2 every pass would compute).
  FitWt.resize(FitSig.size());
  for (size_t i = 0; i < FitSig.size(); ++i) FitWt[i] = 1.0 / (FitSig[i] * FitSig[i]);
  const TFitPoints pts{FitX, FitY, FitSig, FitWt};
  // A model that is a plain function is called directly. It takes the parameters as constants,
  // so it cannot change them, and the derivatives of held parameters never enter the sums.
  const TFitFunction* direct = model.target<TFitFunction>();
  const TKnownStep known = direct && *direct ? KnownStepOf(*direct) : nullptr;
  const auto step = [&](glmma& a, TMarquardtState& st) {
    // Three routes, tried in order: the inline step for a listed model, a direct call for another
    // plain function, and the wrapper for anything else.
    if (known) return known(pts, a, na, st);
    return direct && *direct ? MarquardtStepDirect(pts, a, na, *direct, st)
                             : MarquardtStep(pts, a, na, call, st);
  };
  TMarquardtState st;
  st.Fitted.fill(false);
  for (int i = 1; i <= na; ++i) st.Fitted[i] = variable[i];
  // The steps change this copy, so a refusal further down leaves the start values in IRes.
  glmma a = IRes;
  try {
    // This first step also gives st the chi-square that the loop's first pass compares against.
    if (step(a, st) == TStepResult::StartFailed)
      return Refuse(QStringLiteral("The model cannot be evaluated at the start values."));
    int steady = 0;
    bool settled = false;
    for (int it = 1; it <= MaxIterations; ++it) {
      const double previous = st.ChiSq;
      step(a, st);
      NIterations = it;
      // An increase resets the count, a change below 0.1 adds one, and a larger drop leaves it as
      // it is. Changes of -0.05, -0.04, -3 and -0.02 therefore count 1, 2, 2, 3. The earliest stop
      // is after the seventh pass.
      if (st.ChiSq > previous)
        steady = 0;
      else if (std::fabs(st.ChiSq - previous) < SettledChange)
        ++steady;
      if (steady == SettledSteps) {
        settled = true;
        break;
      }
    }
    // Lambda 0 asks for the closing step. The covariance matrix read below is valid only if that
    // step reports Finished.
    st.Lambda = 0;
    if (step(a, st) != TStepResult::Finished) {
      if (st.UndeterminedParameter > 0)
        return Refuse(QStringLiteral("Parameter %1 cannot be determined from the data.")
                          .arg(st.UndeterminedParameter));
      return Refuse(QStringLiteral("The fit's matrix cannot be inverted."));
    }
    // Chi-square is weighted, so the plain residuals need another pass over the rows. Residuals of
    // 3 and 4 on two rows give sqrt(25) / 2 = 2.5. The derivatives are filled only because the
    // model signature demands them.
    double sum = 0;
    glmma dyda{};
    for (int i = 0; i < n; ++i) {
      double ymod = 0;
      dyda.fill(0.0);
      if (direct && *direct) (*direct)(FitX[i], a, ymod, dyda, na);
      else call(FitX[i], a, ymod, dyda, na);
      sum += (FitY[i] - ymod) * (FitY[i] - ymod);
    }
    // Results are stored after the last model call, so a model that throws cannot leave them half
    // updated. A variance of 0.04 becomes an error of 0.2.
    for (int i = 1; i <= na; ++i) {
      IRes[i] = a[i];
      const double v = st.Covar[i][i];
      IResErrors[i] = v >= 0 && std::isfinite(v) ? std::sqrt(v) : 0.0;
    }
    ChiSquared = st.ChiSq;
    AvDev = std::sqrt(sum) / n;
    DataFitted = true;
    if (!settled)
      FitMessage = QStringLiteral("The fit stopped after %1 iterations before chi-square settled.")
                       .arg(MaxIterations);
    return true;
  } catch (const std::exception& e) {
    return Refuse(QStringLiteral("The fit model failed: %1").arg(QString::fromUtf8(e.what())));
  } catch (...) {
    // Catches thrown values that do not derive from std::exception and so carry no text to show.
    return Refuse(QStringLiteral("The fit model failed."));
  }
}

double TCurveFit::FittedValue(double x) {
  if (!OnFitting) {
    FitMessage = QStringLiteral("No fit model is set.");
    return NoValue();
  }
  if (INParameters < 1 || INParameters > MaxFitParameters) {
    FitMessage = QStringLiteral("The number of fit parameters (%1) is not 1 to 7.").arg(INParameters);
    return NoValue();
  }
  double y = 0;
  glmma dyda{};
  try {
    // DataFitted is not checked: before a fit this draws the curve of the start values. If the
    // model throws, FitMessage stays unchanged.
    OnFitting(x, IRes, y, dyda, INParameters);
  } catch (...) {
    return NoValue();
  }
  return y;
}

// ---- Saturating exponentials ----

double TCurveFit::ExponentialFunction(double x, const glmma& a, int) {
  // Rises towards a[1] at rate a[2] and crosses zero at x = -a[3]. With a = 100, 0.5, 2 the value
  // at x = 0 is 100 * (1 - exp(-1)), about 63.2.
  return Guarded(a[1] * (1.0 - std::exp(-(x + a[3]) * a[2])));
}

// Entry i of dyda is the derivative by a[i]. The exponential models ignore na and use a fixed set
// of entries, here 1 to 3, so the parameter count has to be set to match.
void TCurveFit::ExponentialFit(double x, const glmma& a, double& y, glmma& dyda, int na) {
  const glmma& p = a;
  y = ExponentialFunction(x, p, na);
  const double e = std::exp(-(x + p[3]) * p[2]);
  dyda[1] = 1.0 - e;
  dyda[2] = e * (x + p[3]) * p[1];
  dyda[3] = e * p[1] * p[2];
}

double TCurveFit::ExponentialOriginFunction(double x, const glmma& a, int) {
  return Guarded(a[1] * (1.0 - std::exp(-a[2] * x)));
}

void TCurveFit::ExponentialFitOrigin(double x, const glmma& a, double& y, glmma& dyda, int na) {
  const glmma& p = a;
  y = ExponentialOriginFunction(x, p, na);
  const double e = std::exp(-p[2] * x);
  dyda[1] = 1.0 - e;
  dyda[2] = e * x * p[1];
}

double TCurveFit::DoubleExponentialFunction(double x, const glmma& a, int) {
  // Two saturating terms, with amplitudes a[1] and a[3] and rates a[2] and a[4], plus the constant
  // a[5]. That constant is why the last derivative in DoubleExponentialFit is 1.
  return Guarded(a[1] * (1.0 - std::exp(-a[2] * x)) + a[3] * (1.0 - std::exp(-a[4] * x)) + a[5]);
}

void TCurveFit::DoubleExponentialFit(double x, const glmma& a, double& y, glmma& dyda, int na) {
  const glmma& p = a;
  y = DoubleExponentialFunction(x, p, na);
  const double e1 = std::exp(-p[2] * x), e2 = std::exp(-p[4] * x);
  dyda[1] = 1.0 - e1;
  dyda[2] = e1 * x * p[1];
  dyda[3] = 1.0 - e2;
  dyda[4] = e2 * x * p[3];
  dyda[5] = 1.0;
}

double TCurveFit::DoubleExponentialOriginFunction(double x, const glmma& a, int) {
  return Guarded(a[1] * (1.0 - std::exp(-a[2] * x)) + a[3] * (1.0 - std::exp(-a[4] * x)));
}

void TCurveFit::DoubleExponentialFitOrigin(double x, const glmma& a, double& y, glmma& dyda,
                                           int na) {
  const glmma& p = a;
  y = DoubleExponentialOriginFunction(x, p, na);
  const double e1 = std::exp(-p[2] * x), e2 = std::exp(-p[4] * x);
  dyda[1] = 1.0 - e1;
  dyda[2] = e1 * x * p[1];
  dyda[3] = 1.0 - e2;
  dyda[4] = e2 * x * p[3];
}

double TCurveFit::ExpLinFunction(double x, const glmma& a, int) {
  // The shift a[3] acts on the exponential only; the linear term uses the unshifted x.
  return Guarded(a[1] * (1.0 - std::exp(-(x + a[3]) * a[2])) + a[4] * x);
}

void TCurveFit::ExpLinFit(double x, const glmma& a, double& y, glmma& dyda, int na) {
  const glmma& p = a;
  y = ExpLinFunction(x, p, na);
  const double e = std::exp(-(x + p[3]) * p[2]);
  dyda[1] = 1.0 - e;
  dyda[2] = e * (x + p[3]) * p[1];
  dyda[3] = e * p[1] * p[2];
  dyda[4] = x;
}

double TCurveFit::ExpLinOriginFunction(double x, const glmma& a, int) {
  // Without the shift the slope moves up to a[3], whereas ExpLinFunction keeps it in a[4]. Start
  // values cannot be carried over by index.
  return Guarded(a[1] * (1.0 - std::exp(-a[2] * x)) + a[3] * x);
}

void TCurveFit::ExpLinFitOrigin(double x, const glmma& a, double& y, glmma& dyda, int na) {
  const glmma& p = a;
  y = ExpLinOriginFunction(x, p, na);
  const double e = std::exp(-p[2] * x);
  dyda[1] = 1.0 - e;
  dyda[2] = e * x * p[1];
  dyda[3] = x;
}

// ---- Polynomials and the line through the origin ----

double TCurveFit::PolyFunction(double x, const glmma& a, int na) {
  // na sets the degree, which is na - 1, and a[1] is the constant term. With na = 3 and a = 1, 2,
  // 3 at x = 2 this gives 1 + 4 + 12 = 17.
  double y = 0;
  for (int i = 1; i <= Clamped(na); ++i) y += a[i] * IntPower(x, i - 1);
  return y;
}

void TCurveFit::FitPoly(double x, const glmma& a, double& y, glmma& dyda, int na) {
  const glmma& p = a;
  y = PolyFunction(x, p, na);
  // The model is linear in its parameters, so each derivative is simply the power of x that its
  // parameter multiplies.
  for (int i = 1; i <= Clamped(na); ++i) dyda[i] = IntPower(x, i - 1);
}

double TCurveFit::PolyOriginFunction(double x, const glmma& a, int na) {
  double y = 0;
  // Powers start at 1, so y is 0 at x = 0. The same a = 1, 2, 3 at x = 2 gives 2 + 8 + 24 = 34.
  for (int i = 1; i <= Clamped(na); ++i) y += a[i] * IntPower(x, i);
  return y;
}

void TCurveFit::FitPolyOrigin(double x, const glmma& a, double& y, glmma& dyda, int na) {
  const glmma& p = a;
  y = PolyOriginFunction(x, p, na);
  for (int i = 1; i <= Clamped(na); ++i) dyda[i] = IntPower(x, i);
}

double TCurveFit::LinOriginFunction(double x, const glmma& a, int) { return a[1] * x; }

void TCurveFit::FitLinOrigin(double x, const glmma& a, double& y, glmma& dyda, int na) {
  y = LinOriginFunction(x, a, na);
  dyda[1] = x;
}

// ---- Sums of decays over a constant background (a_k a_k+1 exp(-a_k+1 x) has area a_k) ----

namespace {

// The decay a[k] a[k+1] exp(-a[k+1] x) and its two derivatives.
double Decay(double x, const glmma& a, int k, glmma* dyda) {
  // With a[k] = 100 and a[k+1] = 0.5 the curve starts at 50 for x = 0. A null dyda asks for the
  // value alone. The rate's derivative has two terms because the rate appears both as a factor and
  // in the exponent.
  const double e = std::exp(-a[k + 1] * x);
  if (dyda) {
    (*dyda)[k] = a[k + 1] * e;
    (*dyda)[k + 1] = a[k] * e - a[k] * a[k + 1] * x * e;
  }
  return a[k] * a[k + 1] * e;
}

double CWSum(double x, const glmma& a, int components, glmma* dyda) {
  double y = a[1];
  if (dyda) (*dyda)[1] = 1.0;
  // Component c uses entries 2 + 2c and 3 + 2c, after the background in a[1]. Three components
  // reach a[7], the last parameter a fit allows.
  for (int c = 0; c < components; ++c) y += Decay(x, a, 2 + 2 * c, dyda);
  return y;
}

}  // namespace

double TCurveFit::CW1Function(double x, const glmma& a, int) { return CWSum(x, a, 1, nullptr); }
double TCurveFit::CW2Function(double x, const glmma& a, int) { return CWSum(x, a, 2, nullptr); }
double TCurveFit::CW3Function(double x, const glmma& a, int) { return CWSum(x, a, 3, nullptr); }

// The component count is fixed here and na is ignored, so the fit needs 3 parameters for CW1, 5
// for CW2 and 7 for CW3.
void TCurveFit::CW1(double x, const glmma& a, double& y, glmma& dyda, int) {
  const glmma& p = a;
  y = CWSum(x, p, 1, &dyda);
}
void TCurveFit::CW2(double x, const glmma& a, double& y, glmma& dyda, int) {
  const glmma& p = a;
  y = CWSum(x, p, 2, &dyda);
}
void TCurveFit::CW3(double x, const glmma& a, double& y, glmma& dyda, int) {
  const glmma& p = a;
  y = CWSum(x, p, 3, &dyda);
}
