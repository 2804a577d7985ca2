// Curve fitting: the rows taken, the weights, the refusals, the iteration's end, Monte Carlo
// trials, the twelve models and a cross-check against scipy's least squares
// (fit_reference.py made fit_reference_data.h).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/curve_fit.h"
#include "graph/fit_reference_data.h"
#include "graph/random.h"

namespace {

// A fit over a table of rows, as a graph hands its series over.
class TTableFit : public TCurveFit {
public:
  // Each row is x, y, error and whether it is selected. The series numbers below say which columns
  // the fit uses; an error series of 0 means that the weights come from sqrt(y).
  std::vector<TFitRow> Rows;
  int XSeries = 1, YSeries = 2, YError = 3;
  // FitMonteCarlo runs the fit through this override, so a subclass decides where the rows come
  // from and can also make the fit fail.
  bool FitData() override { return FitRows(XSeries, YSeries, YError, Rows); }

  // An omitted error is a missing cell. Such a row is left out when an error series is used, and
  // taken when YError is 0.
  void Add(float x, float y, float err = MissingValue, bool selected = true) {
    Rows.push_back({x, y, err, selected});
  }
  // Parameters count from 1, so the start values go to IRes[1] onwards and IRes[0] is not set. The
  // hold flags in BVariable are not set here; a test that holds a parameter does so itself.
  void Use(const TFitting& model, int na, std::initializer_list<double> start) {
    OnFitting = model;
    SetNParameters(na);
    int i = 1;
    for (double v : start) IRes[i++] = v;
  }
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CurveFitTest, CreationSetsDefaultsAndResetsTheSeeds) {
  // Moves the shared stream away from its start first, so that the seeds read below can only come
  // from creating the fit.
  SetRandomSeeds(5, 6, 7);
  RandomUniform();
  TTableFit f;
  int s1, s2, s3;
  GetRandomSeeds(s1, s2, s3);
  EXPECT_EQ(s1, 1171);
  EXPECT_EQ(s2, 343);
  EXPECT_EQ(s3, 1322);
  for (int i = 1; i <= 7; ++i) EXPECT_TRUE(f.BVariable[i]) << i;
  EXPECT_EQ(f.NParameters(), 0);
  EXPECT_FALSE(f.OnFitting);
  EXPECT_FALSE(f.DataFitted);
}

// Each case spoils one thing in an otherwise valid fit. The refusal must clear DataFitted and
// AvDev and give a message, but leave chi-square, the parameters and their errors.
TEST(CurveFitTest, MissingPreconditionsChangeNothingButTheResultFlags) {
  struct TCase {
    const char* name;
    std::function<void(TTableFit&)> spoil;
  } cases[] = {
      {"no model", [](TTableFit& f) { f.OnFitting = nullptr; }},
      {"no parameters", [](TTableFit& f) { f.SetNParameters(0); }},
      {"eight parameters", [](TTableFit& f) { f.SetNParameters(8); }},
      {"no X series", [](TTableFit& f) { f.XSeries = 0; }},
      {"no Y series", [](TTableFit& f) { f.YSeries = 0; }},
      {"X series 5", [](TTableFit& f) { f.XSeries = 5; }},
      {"error series 5", [](TTableFit& f) { f.YError = 5; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTableFit f;
    f.Use(TCurveFit::FitLinOrigin, 1, {1.0});
    for (int i = 1; i <= 5; ++i) f.Add(i, 2 * i, 0.1f);
    // These values imitate an earlier successful fit. Being nonzero, they show which ones a
    // refusal resets and which it keeps.
    f.DataFitted = true;
    f.ChiSquared = 12;
    f.AvDev = 3;
    f.IResErrors[1] = 0.5;
    c.spoil(f);
    EXPECT_FALSE(f.FitData());
    EXPECT_FALSE(f.DataFitted);
    EXPECT_EQ(f.AvDev, 0);
    EXPECT_EQ(f.ChiSquared, 12);
    EXPECT_EQ(f.IRes[1], 1.0);
    EXPECT_EQ(f.IResErrors[1], 0.5);
    EXPECT_FALSE(f.FitMessage.isEmpty());
  }
}

// The preconditions hold here, but the data or the model give no answer. Each case must leave the
// start values untouched and give a reason containing the listed text.
TEST(CurveFitTest, FitsWithoutAnswerAreRefusedAndKeepTheStartValues) {
  struct TCase {
    const char* name;
    std::function<void(TTableFit&)> setup;
    const char* message;  // a word the reason must hold
  } cases[] = {
      {"no selected row",
       [](TTableFit& f) {
         f.Use(TCurveFit::FitLinOrigin, 1, {1.0});
         for (int i = 1; i <= 3; ++i) f.Add(i, i, 1, false);
       },
       "No selected rows"},
      {"every selected row has a missing cell",
       [](TTableFit& f) {
         f.Use(TCurveFit::FitLinOrigin, 1, {1.0});
         // The three rows lack x, y and the error in turn, so together they show that a gap in any
         // of the used cells leaves the row out.
         f.Add(MissingValue, 1, 1);
         f.Add(1, MissingValue, 1);
         f.Add(1, 1, MissingValue);
       },
       "No selected rows"},
      {"sigma from a Y of 0",
       [](TTableFit& f) {
         f.Use(TCurveFit::FitLinOrigin, 1, {1.0});
         // Without an error series sigma is sqrt(y), which cannot serve as a divisor for a y of 0.
         // Row 1 with y = 2 is usable, so the message has to name row 2.
         f.YError = 0;
         f.Add(1, 2);
         f.Add(2, 0);
       },
       "Row 2"},
      {"sigma from a negative Y",
       [](TTableFit& f) {
         f.Use(TCurveFit::FitLinOrigin, 1, {1.0});
         f.YError = 0;
         f.Add(1, -2);
       },
       "Row 1"},
      {"fewer rows than free parameters",
       [](TTableFit& f) {
         // Three free parameters need at least three rows. Holding one would make two rows enough.
         f.Use(TCurveFit::ExponentialFit, 3, {100, 0.1, 0});
         f.Add(1, 10, 1);
         f.Add(2, 19, 1);
       },
       "2 rows cannot determine 3"},
      {"a free parameter the data cannot determine",
       [](TTableFit& f) {
         // With a1 = 0 the model does not depend on a2 or a3.
         f.Use(TCurveFit::ExponentialFitOrigin, 2, {0.0, 0.1});
         // The derivative for a2 is a1 x e^(-a2 x), which is 0 in every row when a1 is 0. The data
         // then say nothing about a2.
         for (int i = 1; i <= 5; ++i) f.Add(i, 10 * i, 1);
       },
       "Parameter 2 cannot be determined"},
      {"the model cannot be evaluated at the start values",
       [](TTableFit& f) {
         f.Use(TCurveFit::CW1, 3, {1, 1, -1000});  // exp(1000 x) overflows, no guard
         for (int i = 1; i <= 5; ++i) f.Add(i, i, 1);
       },
       "start values"},
      {"the model throws",
       [](TTableFit& f) {
         f.Use([](double, const glmma&, double&, glmma&, int) -> void {
           throw std::runtime_error("bad model");
         }, 1, {1.0});
         for (int i = 1; i <= 5; ++i) f.Add(i, i, 1);
       },
       "bad model"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTableFit f;
    c.setup(f);
    // Copied after the setup and compared as a whole, so even a small change to one parameter by a
    // refused fit is caught.
    const glmma start = f.IRes;
    f.AvDev = 3;
    EXPECT_FALSE(f.FitData());
    EXPECT_FALSE(f.DataFitted);
    EXPECT_EQ(f.AvDev, 0);
    EXPECT_EQ(f.IRes, start);
    EXPECT_TRUE(f.FitMessage.contains(QString::fromUtf8(c.message))) << f.FitMessage.toStdString();
    // The working arrays must be emptied on the failure path too.
    EXPECT_TRUE(f.FitX.empty() && f.FitY.empty() && f.FitSig.empty());
  }
}

// Chi-square at held start values shows which rows are taken and how each is weighted.
TEST(CurveFitTest, RowsTakenAndTheirWeights) {
  // In the first case the residuals from y = 2x are 0.5, 1, 0.5 and 0.5. Three rows weigh with
  // sigma 0.001 and give 0.25 / 0.000001 = 250000 each; the second gives 1 / 0.25 = 4.
  struct TCase {
    const char* name;
    int yError;
    std::vector<TFitRow> rows;
    // The sum of (residual / sigma) squared over the rows taken. Without an error series the rows
    // (1, 4) and (2, 9) have residuals 2 and 5, which gives 4/4 + 25/9.
    double chiSquared;
    // The root of the summed squared residuals, without weights, divided by the number of rows
    // taken. For residuals 2 and 5 that is sqrt(29) / 2.
    double avDev;
  } cases[] = {
      // Model y = 2 x. Error 0 and a negative error weigh as sigma 0.001; 0.00005 too.
      {"error series", 3,
       {{1, 2.5f, 0, true}, {2, 5, 0.5f, true}, {3, 6.5f, -1, true}, {4, 8.5f, 0.00005f, true}},
       3 * 250000.0 + 4, std::sqrt(0.25 + 1 + 0.25 + 0.25) / 4},
      // An error of 0.00011 stays; the cell 0.0001 is stored as a float just below 0.0001, so
      // it weighs as 0.001.
      {"errors near the limit", 3, {{1, 2.0001f, 0.00011f, true}, {2, 4.0001f, 0.0001f, true}},
       std::pow((double(2.0001f) - 2) / double(0.00011f), 2) +
           std::pow((double(4.0001f) - 4) / 0.001, 2),
       std::hypot(double(2.0001f) - 2, double(4.0001f) - 4) / 2},
      // Without an error series sigma is sqrt(y).
      {"no error series", 0, {{1, 4, 99, true}, {2, 9, MissingValue, true}}, 1.0 + 25.0 / 9,
       std::sqrt(4.0 + 25) / 2},
      // Unselected rows, missing cells and non-finite cells are left out.
      {"rows left out", 3,
       {{1, 3, 1, true},
        {2, 1000, 1, false},
        {MissingValue, 1000, 1, true},
        {3, MissingValue, 1, true},
        {4, 1000, MissingValue, true},
        {std::numeric_limits<float>::quiet_NaN(), 1000, 1, true},
        {5, std::numeric_limits<float>::infinity(), 1, true},
        {6, 1000, std::numeric_limits<float>::infinity(), true},
        {7, 16, 2, true}},
       1.0 + 1.0, std::sqrt(1.0 + 4.0) / 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TTableFit f;
    f.Use(TCurveFit::FitLinOrigin, 1, {2.0});
    // With its only parameter held the fit has nothing to adjust, so it just evaluates chi-square
    // at y = 2x.
    f.BVariable[1] = false;
    f.YError = c.yError;
    f.Rows = c.rows;
    ASSERT_TRUE(f.FitData()) << f.FitMessage.toStdString();
    EXPECT_EQ(f.IRes[1], 2.0);
    EXPECT_EQ(f.IResErrors[1], 0.0);
    // The tolerance is relative because the expected values run from 2 to above 750000.
    EXPECT_NEAR(f.ChiSquared, c.chiSquared, 1e-6 * c.chiSquared);
    EXPECT_NEAR(f.AvDev, c.avDev, 1e-9);
  }
}

// The models written out once more, independently, to make the data.
struct TModelCase {
  const char* name;
  TFitting fit;
  // Gives the value alone, while fit also fills the derivatives. Both are compared with formula,
  // which shares no code with them.
  double (*value)(double, const glmma&, int);
  int na;
  std::function<double(double, const glmma&)> formula;
  // Index 0 is a filler, as parameters count from 1. DoubleExponentialFitOrigin uses four
  // parameters and has 777 as its fifth; a model that wrongly added it would be far off.
  glmma truth, start;
  // Point i lies at x0 + dx * i, for i from 0 to n - 1.
  double x0, dx;
  int n;
};

double E(double v) { return std::exp(v); }

std::vector<TModelCase> ModelCases() {
  using C = TCurveFit;
  return {
      {"ExponentialFit", C::ExponentialFit, C::ExponentialFunction, 3,
       [](double x, const glmma& a) { return a[1] * (1 - E(-(x + a[3]) * a[2])); },
       {0, 1000, 0.05, 5}, {0, 700, 0.07, 2}, 0, 2.5, 40},
      {"ExponentialFitOrigin", C::ExponentialFitOrigin, C::ExponentialOriginFunction, 2,
       [](double x, const glmma& a) { return a[1] * (1 - E(-a[2] * x)); },
       {0, 1000, 0.05}, {0, 1500, 0.03}, 0, 2.5, 40},
      {"DoubleExponentialFit", C::DoubleExponentialFit, C::DoubleExponentialFunction, 5,
       [](double x, const glmma& a) {
         // Exchanging (a1, a2) with (a3, a4) gives the same curve. The start values therefore keep
         // the faster term first, so that the fit ends with the parameters in the order the test
         // compares.
         return a[1] * (1 - E(-a[2] * x)) + a[3] * (1 - E(-a[4] * x)) + a[5];
       },
       {0, 600, 0.3, 400, 0.02, 50}, {0, 500, 0.25, 500, 0.025, 40}, 0, 2, 100},
      {"DoubleExponentialFitOrigin", C::DoubleExponentialFitOrigin,
       C::DoubleExponentialOriginFunction, 4,
       [](double x, const glmma& a) { return a[1] * (1 - E(-a[2] * x)) + a[3] * (1 - E(-a[4] * x)); },
       {0, 600, 0.3, 400, 0.02, 777}, {0, 500, 0.25, 500, 0.025, 777}, 0, 2, 100},
      {"ExpLinFit", C::ExpLinFit, C::ExpLinFunction, 4,
       [](double x, const glmma& a) { return a[1] * (1 - E(-(x + a[3]) * a[2])) + a[4] * x; },
       {0, 1000, 0.05, 5, 2}, {0, 800, 0.06, 3, 1}, 0, 2.5, 60},
      {"ExpLinFitOrigin", C::ExpLinFitOrigin, C::ExpLinOriginFunction, 3,
       [](double x, const glmma& a) { return a[1] * (1 - E(-a[2] * x)) + a[3] * x; },
       {0, 1000, 0.05, 2}, {0, 800, 0.06, 1}, 0, 2.5, 60},
      {"FitPoly", C::FitPoly, C::PolyFunction, 4,
       [](double x, const glmma& a) { return a[1] + a[2] * x + a[3] * x * x + a[4] * x * x * x; },
       {0, 10, -2, 0.5, 0.01}, {0, 1, 1, 1, 1}, -5, 0.5, 30},
      {"FitPolyOrigin", C::FitPolyOrigin, C::PolyOriginFunction, 3,
       [](double x, const glmma& a) { return a[1] * x + a[2] * x * x + a[3] * x * x * x; },
       {0, 3, 0.2, -0.01}, {0, 1, 1, 1}, 0, 0.5, 30},
      {"FitLinOrigin", C::FitLinOrigin, C::LinOriginFunction, 1,
       [](double x, const glmma& a) { return a[1] * x; }, {0, 2.5}, {0, 1}, 1, 1, 10},
      {"CW1", C::CW1, C::CW1Function, 3,
       [](double x, const glmma& a) { return a[1] + a[2] * a[3] * E(-a[3] * x); },
       {0, 10, 5000, 0.5}, {0, 20, 3000, 0.8}, 0, 0.2, 100},
      {"CW2", C::CW2, C::CW2Function, 5,
       [](double x, const glmma& a) {
         // Each decay starts at the product of its two parameters. At x = 0 the true values give
         // 10 + 5000 * 2 + 3000 * 0.1 = 10310.
         return a[1] + a[2] * a[3] * E(-a[3] * x) + a[4] * a[5] * E(-a[5] * x);
       },
       {0, 10, 5000, 2, 3000, 0.1}, {0, 15, 4000, 1.5, 2500, 0.13}, 0, 0.25, 160},
      {"CW3", C::CW3, C::CW3Function, 7,
       [](double x, const glmma& a) {
         // The three decays can be exchanged without changing the curve. Truth and start both list
         // them from fast to slow, which keeps the comparison by index meaningful.
         return a[1] + a[2] * a[3] * E(-a[3] * x) + a[4] * a[5] * E(-a[5] * x) +
                a[6] * a[7] * E(-a[7] * x);
       },
       {0, 10, 5000, 5, 3000, 0.5, 2000, 0.05}, {0, 12, 4500, 4, 3300, 0.4, 1800, 0.06}, 0, 0.1,
       400},
  };
}

TEST(CurveFitModelsTest, ValueFunctionsAndDerivativesFollowTheFormulas) {
  for (const TModelCase& m : ModelCases()) {
    SCOPED_TRACE(m.name);
    for (double x : {0.0, 0.7, 3.0, 11.0}) {
      const double want = m.formula(x, m.truth);
      // The 1 + |want| makes the tolerance relative for large values and still usable where the
      // value is 0, as for an origin model at x = 0.
      EXPECT_NEAR(m.value(x, m.truth, m.na), want, 1e-12 * (1 + std::fabs(want))) << x;
      // Starting from NaN shows up a model that does not write y, since NaN fails the comparison.
      double y = kNaN;
      glmma dyda{};
      m.fit(x, m.truth, y, dyda, m.na);
      EXPECT_NEAR(y, want, 1e-12 * (1 + std::fabs(want))) << x;
      for (int i = 1; i <= m.na; ++i) {
        // Central difference of the independent formula.
        const double h = 1e-6 * (1 + std::fabs(m.truth[i]));
        glmma up = m.truth, down = m.truth;
        up[i] += h;
        down[i] -= h;
        const double numeric = (m.formula(x, up) - m.formula(x, down)) / (2 * h);
        EXPECT_NEAR(dyda[i], numeric, 1e-5 * (1 + std::fabs(numeric))) << "x " << x << " a" << i;
      }
      // Unused derivatives must stay 0 up to index 7, the last parameter.
      for (int i = m.na + 1; i <= 7; ++i) EXPECT_EQ(dyda[i], 0.0) << "a" << i << " beyond na";
    }
  }
}

TEST(CurveFitModelsTest, EachModelRecoversTheParametersItsDataWereMadeWith) {
  for (const TModelCase& m : ModelCases()) {
    SCOPED_TRACE(m.name);
    TTableFit f;
    f.OnFitting = m.fit;
    f.SetNParameters(m.na);
    f.IRes = m.start;
    for (int i = 0; i < m.n; ++i) {
      const double x = m.x0 + m.dx * i;
      const double y = m.formula(x, m.truth);
      // An error of 1 % plus 1 keeps sigma above zero where y is 0, as for the origin models at x
      // = 0. Storing x and y as float rounds them, which is why the parameters are compared to 1
      // part in 10000 and not more closely.
      f.Add(float(x), float(y), float(0.01 * std::fabs(y) + 1));
    }
    ASSERT_TRUE(f.FitData()) << f.FitMessage.toStdString();
    // An empty message matters as well as success, because a fit that stops at the iteration limit
    // also returns true.
    EXPECT_TRUE(f.FitMessage.isEmpty()) << f.FitMessage.toStdString();
    for (int i = 1; i <= m.na; ++i)
      EXPECT_NEAR(f.IRes[i], m.truth[i], 1e-4 * std::fabs(m.truth[i])) << "a" << i;
    // The data are exact up to float storage.
    EXPECT_LT(f.ChiSquared, 1e-3);
    // The errors come from the weights and the derivatives, so they are positive even though the
    // residuals are practically zero.
    for (int i = 1; i <= m.na; ++i) EXPECT_GT(f.IResErrors[i], 0.0) << "a" << i;
  }
}

TEST(CurveFitModelsTest, ExponentialValueFunctionsGiveZeroOnOverflow) {
  using C = TCurveFit;
  const glmma a{0, 1, -1000, 0, -1000, 0};  // exp(+1000 x) overflows for x = 10
  EXPECT_EQ(C::ExponentialFunction(10, a, 3), 0.0);
  EXPECT_EQ(C::ExponentialOriginFunction(10, a, 2), 0.0);
  EXPECT_EQ(C::DoubleExponentialFunction(10, a, 5), 0.0);
  EXPECT_EQ(C::DoubleExponentialOriginFunction(10, a, 4), 0.0);
  EXPECT_EQ(C::ExpLinFunction(10, a, 4), 0.0);
  EXPECT_EQ(C::ExpLinOriginFunction(10, a, 3), 0.0);
  // The CW models have no such guard.
  EXPECT_FALSE(std::isfinite(C::CW1Function(10, glmma{0, 1, 1, -1000}, 3)));
}

// A failed assertion in here leaves just this helper; the calling test goes on with its next
// block. The parameters must already be in f, so call it after FitData.
void ExpectMatchesReference(const TTableFit& f, const TRefFit& ref, int na) {
  ASSERT_TRUE(f.DataFitted) << f.FitMessage.toStdString();
  for (int i = 1; i <= na; ++i) {
    // Parameters to a thousandth of their standard error (or exactly, when held).
    const double tol = ref.Errors[i] > 0 ? 1e-3 * ref.Errors[i] : 0.0;
    // A held parameter has a reference error of 0, so its tolerance is 0 as well and the value has
    // to match exactly.
    EXPECT_NEAR(f.IRes[i], ref.Params[i], tol) << "a" << i;
    EXPECT_NEAR(f.IResErrors[i], ref.Errors[i], 1e-4 * ref.Errors[i]) << "error of a" << i;
  }
  EXPECT_NEAR(f.ChiSquared, ref.ChiSquared, 1e-6 * ref.ChiSquared);
  EXPECT_NEAR(f.AvDev, ref.AvDev, 1e-6 * ref.AvDev);
}

// With yError 0 the errors are still copied into the rows, but the fit does not use them. The
// model and the start values are left for the caller to set.
TTableFit FromReference(const std::vector<TRefPoint>& data, int yError) {
  TTableFit f;
  f.YError = yError;
  for (const TRefPoint& p : data) f.Add(p.X, p.Y, p.Error);
  return f;
}

TEST(CurveFitReferenceTest, NoisyDataAgreeWithAnIndependentFit) {
  {
    SCOPED_TRACE("exponential with errors");
    TTableFit f = FromReference(RefExponentialData, 3);
    f.Use(TCurveFit::ExponentialFit, 3, {800.0, 0.04, 3.0});
    // The return value is not needed here, as ExpectMatchesReference begins by asserting
    // DataFitted.
    f.FitData();
    ExpectMatchesReference(f, RefExponentialFree, 3);
  }
  {
    SCOPED_TRACE("exponential with a3 held at 5");
    TTableFit f = FromReference(RefExponentialData, 3);
    f.Use(TCurveFit::ExponentialFit, 3, {800.0, 0.04, 5.0});
    // The start value of a3 is already 5, the value the reference was made with. Holding it leaves
    // two free parameters, and a3 itself must report an error of exactly 0.
    f.BVariable[3] = false;
    f.FitData();
    EXPECT_EQ(f.IRes[3], 5.0);
    EXPECT_EQ(f.IResErrors[3], 0.0);
    ExpectMatchesReference(f, RefExponentialHeld, 3);
  }
  {
    SCOPED_TRACE("quadratic weighted by sqrt(y)");
    TTableFit f = FromReference(RefPolyData, 0);
    f.Use(TCurveFit::FitPoly, 3, {1.0, 1.0, 1.0});
    f.FitData();
    ExpectMatchesReference(f, RefPolyNoErrors, 3);
  }
  {
    SCOPED_TRACE("two decays");
    TTableFit f = FromReference(RefCW2Data, 3);
    // The faster decay comes first in the start values, because exchanging the pairs gives the
    // same curve and would break the comparison by index.
    f.Use(TCurveFit::CW2, 5, {12.0, 4000.0, 1.5, 2500.0, 0.12});
    f.FitData();
    ExpectMatchesReference(f, RefCW2, 5);
  }
}

// With no free parameter a single row is enough, and the fit succeeds without changing anything.
TEST(CurveFitTest, EveryParameterHeldGivesChiSquareAtTheStartValues) {
  TTableFit f;
  f.Use(TCurveFit::ExponentialFitOrigin, 2, {100.0, 0.1});
  f.BVariable[1] = f.BVariable[2] = false;
  f.Add(10, 70, 2);  // model 100 (1 - e^-1) = 63.212...
  ASSERT_TRUE(f.FitData()) << f.FitMessage.toStdString();
  EXPECT_EQ(f.IRes[1], 100.0);
  EXPECT_EQ(f.IRes[2], 0.1);
  // The residual is about 6.788. With sigma 2 chi-square is its square divided by 4, about 11.52.
  const double r = 70 - 100 * (1 - std::exp(-1.0));
  EXPECT_NEAR(f.ChiSquared, r * r / 4, 1e-9);
}

TEST(CurveFitTest, HeldParametersReduceTheRowsNeeded) {
  TTableFit f;
  f.Use(TCurveFit::ExponentialFit, 3, {90.0, 0.2, 0.0});
  // The number of rows is compared with the free parameters, not with all three. The held value 0
  // is also the true offset, which lets the other two fit both rows exactly.
  f.BVariable[3] = false;
  // Two rows, two free parameters: an exact fit of 100 (1 - e^(-0.1 x)).
  f.Add(5, float(100 * (1 - std::exp(-0.5))), 1);
  f.Add(20, float(100 * (1 - std::exp(-2.0))), 1);
  ASSERT_TRUE(f.FitData()) << f.FitMessage.toStdString();
  EXPECT_NEAR(f.IRes[1], 100, 1e-3);
  EXPECT_NEAR(f.IRes[2], 0.1, 1e-6);
  EXPECT_EQ(f.IRes[3], 0.0);
}

// chi-square = C / a^2 has no minimum: every step about quarters it, from C = 1e19, so each
// step lowers it by far more than 0.1 and only the iteration limit ends the fit.
TEST(CurveFitTest, FitThatCannotConvergeStopsAtTheIterationLimit) {
  TTableFit f;
  f.Use([](double, const glmma& a, double& y, glmma& dyda, int) {
    y = 1e6 / a[1];
    // The full step is -y / (dy/da) = a, so a1 doubles each time and y halves. At the start the
    // ten rows give 10 * (1e6 / 0.001)^2 = 1e19.
    dyda[1] = -1e6 / (a[1] * a[1]);
  }, 1, {1.0});
  for (int i = 1; i <= 10; ++i) f.Add(i, 0, 0.001f);
  // Reaching the limit still counts as a fit: the parameters so far are kept and the message tells
  // the user how it ended.
  ASSERT_TRUE(f.FitData()) << f.FitMessage.toStdString();
  EXPECT_EQ(f.NIterations, 26);
  EXPECT_TRUE(f.FitMessage.contains(QStringLiteral("26 iterations"))) << f.FitMessage.toStdString();
  EXPECT_GT(f.IRes[1], 1000.0);
}

TEST(CurveFitTest, FitStopsAfterSevenStepsThatBarelyChangeChiSquare) {
  // A line fitted exactly: the start step lands on it, then nothing changes.
  TTableFit f;
  // A polynomial with two parameters is the straight line a1 + a2 x.
  f.Use(TCurveFit::FitPoly, 2, {0.0, 0.0});
  for (int i = 0; i < 5; ++i) f.Add(i, 1 + 2 * i, 1);
  ASSERT_TRUE(f.FitData());
  // Landing on the line does not end the fit by itself; seven iterations are counted before it
  // stops.
  EXPECT_EQ(f.NIterations, 7);
  EXPECT_NEAR(f.IRes[1], 1, 1e-6);
  EXPECT_NEAR(f.IRes[2], 2, 1e-6);
  // The errors of a straight-line fit with unit weights (x = 0..4): sqrt(sum x^2 / D), sqrt(n / D)
  // with D = n sum x^2 - (sum x)^2 = 5 x 30 - 100.
  EXPECT_NEAR(f.IResErrors[1], std::sqrt(30.0 / 50), 1e-9);
  // For x = 0 to 4 the sums are 10 and 30, so D = 50. The expected errors are sqrt(0.6) = 0.775
  // for the intercept and sqrt(0.1) = 0.316 for the slope.
  EXPECT_NEAR(f.IResErrors[2], std::sqrt(5.0 / 50), 1e-9);
  EXPECT_TRUE(f.FitMessage.isEmpty());
}

TEST(CurveFitTest, OverflowingTrialIsRejectedNotTheEndOfTheFit) {
  // CW1 from a start whose first trial overshoots the rate into exp overflow over x up to 400.
  int calls = 0;
  TTableFit f;
  const int n = 50;
  // Counts on one model call per row: calls 1 to 50 evaluate the start values, and calls 51 to 100
  // are the first trial, which returns infinity. Later trials are finite again, so a fit that
  // rejects the bad one and goes on still reaches slope 3.
  f.Use([&calls, n](double x, const glmma& a, double& y, glmma& dyda, int na) {
    TCurveFit::FitLinOrigin(x, a, y, dyda, na);
    ++calls;
    if (calls > n && calls <= 2 * n) y = std::numeric_limits<double>::infinity();  // first trial
  }, 1, {1.0});
  for (int i = 1; i <= n; ++i) f.Add(i, 3 * i, 1);
  ASSERT_TRUE(f.FitData()) << f.FitMessage.toStdString();
  EXPECT_NEAR(f.IRes[1], 3.0, 1e-6);
}

TEST(CurveFitTest, MonteCarloTrialsPerturbYByItsErrors) {
  // Data exactly on y = 2 x with the slope held: the residuals are error x the deviates, which
  // are the generator's first ones from the reset seeds, one per taken row in row order; the
  // unselected row draws none. The row with error 0 draws one but is not moved (its weight's
  // sigma 0.001 is not what perturbs it).
  const double g[] = {-1.8040119306755518, 0.31104660628501385, -0.07300450997770215,
                      0.20946933920872018};
  // The taken rows are x = 1, 3, 4 and 5, which use g[0] to g[3] in that order. If the unselected
  // row at x = 2 also drew a deviate, every later row would get the wrong one.
  TTableFit f;
  f.Use(TCurveFit::FitLinOrigin, 1, {2.0});
  f.BVariable[1] = false;
  f.Add(1, 2, 0.5f);
  f.Add(2, 4, 3.0f, false);
  f.Add(3, 6, 0.0f);
  f.Add(4, 8, 2.0f);
  f.Add(5, 10, 4.0f);
  // Must come directly before the trial, as the deviates listed above are the first ones after a
  // reset.
  ResetRandomSeeds();
  ASSERT_TRUE(f.FitMonteCarlo()) << f.FitMessage.toStdString();
  EXPECT_FALSE(f.BMonteCarlo);
  // Each residual is error times deviate, and dividing by the same error leaves the deviate. g[1]
  // is absent because the row with error 0 is not moved. The sum is about 3.304.
  EXPECT_NEAR(f.ChiSquared, g[0] * g[0] + g[2] * g[2] + g[3] * g[3], 1e-12);
  EXPECT_NEAR(f.AvDev,
              std::sqrt(std::pow(0.5 * g[0], 2) + std::pow(2 * g[2], 2) + std::pow(4 * g[3], 2)) / 4,
              1e-12);
  // The plain fit afterwards sees the unperturbed data.
  ASSERT_TRUE(f.FitData());
  // Exactly 0 is expected: the points lie on the line without rounding, so any perturbation left
  // in the data would show.
  EXPECT_EQ(f.ChiSquared, 0.0);
}

TEST(CurveFitTest, MonteCarloTrialsDifferAndRestartWithANewGraph) {
  const auto run = [](TTableFit& f) {
    // Each run sets the same start values and data again, so two runs can differ only by the
    // random numbers they draw. Nothing here resets the seeds.
    f.Use(TCurveFit::ExponentialFitOrigin, 2, {900.0, 0.04});
    f.Rows.clear();
    for (int i = 0; i < 30; ++i) {
      const double y = 1000 * (1 - std::exp(-0.05 * 3 * i));
      // The added 2 keeps the error above zero at x = 0, where y is 0, so that point is perturbed
      // as well.
      f.Add(3 * i, float(y), float(0.05 * y + 2));
    }
    EXPECT_TRUE(f.FitMonteCarlo()) << f.FitMessage.toStdString();
    return f.IRes;
  };
  TTableFit first;
  const glmma a = run(first);
  // Continues the stream where the first run left it, which makes this trial differ from the one
  // before.
  const glmma b = run(first);
  EXPECT_NE(a[1], b[1]);
  EXPECT_NE(a[2], b[2]);
  TTableFit second;  // a new graph restarts the stream
  const glmma c = run(second);
  // Exact equality is right here: the same seeds, data and start values must repeat the same
  // arithmetic.
  EXPECT_EQ(a, c);
}

// The errors are what a trial scales its deviates by, so without an error series there is nothing
// to perturb with. The plain fit can still weigh by sqrt(y), as its y values 2, 4 and 6 are
// positive.
TEST(CurveFitTest, MonteCarloWithoutErrorSeriesIsRefused) {
  TTableFit f;
  f.Use(TCurveFit::FitLinOrigin, 1, {1.0});
  f.YError = 0;
  for (int i = 1; i <= 3; ++i) f.Add(i, 2 * i);
  EXPECT_FALSE(f.FitMonteCarlo());
  EXPECT_FALSE(f.BMonteCarlo);
  EXPECT_FALSE(f.DataFitted);
  EXPECT_TRUE(f.FitMessage.contains(QStringLiteral("error series")));
  EXPECT_TRUE(f.FitData());  // the same data fit plainly
}

TEST(CurveFitTest, MonteCarloFlagIsClearedWhenTheFitThrows) {
  struct TThrowing : TTableFit {
    // Replaces the fit that FitMonteCarlo runs, so the exception leaves from the middle of a
    // trial. A flag left set would make the next plain fit perturb its data.
    bool FitData() override { throw std::runtime_error("graph gone"); }
  } f;
  EXPECT_THROW(f.FitMonteCarlo(), std::runtime_error);
  EXPECT_FALSE(f.BMonteCarlo);
}

TEST(CurveFitTest, FittedValueNeedsAModel) {
  TTableFit f;
  // NaN is the answer whenever no value can be given: no model, no parameters, or a model that
  // throws. The exception itself does not reach the caller.
  EXPECT_TRUE(std::isnan(f.FittedValue(1)));
  EXPECT_TRUE(f.FitMessage.contains(QStringLiteral("model")));
  f.Use(TCurveFit::ExponentialFitOrigin, 2, {100.0, 0.5});
  EXPECT_NEAR(f.FittedValue(2), 100 * (1 - std::exp(-1.0)), 1e-12);
  f.SetNParameters(0);
  EXPECT_TRUE(std::isnan(f.FittedValue(2)));
  f.Use([](double, const glmma&, double&, glmma&, int) -> void { throw std::runtime_error("x"); },
        1, {1.0});
  EXPECT_TRUE(std::isnan(f.FittedValue(2)));
}

TEST(CurveFitTest, DataChangesClearTheFitButNotTheParameters) {
  TTableFit f;
  f.Use(TCurveFit::FitLinOrigin, 1, {1.0});
  // The middle point lies 0.1 above the line y = 2x. Without it chi-square would already be 0 and
  // clearing it would prove nothing. The slope becomes 28.2 / 14, about 2.014.
  for (int i = 1; i <= 3; ++i) f.Add(i, 2 * i + (i == 2 ? 0.1f : 0), 0.1f);
  ASSERT_TRUE(f.FitData());
  ASSERT_GT(f.ChiSquared, 0);
  const double slope = f.IRes[1];
  f.ClearFit();
  EXPECT_FALSE(f.DataFitted);
  EXPECT_EQ(f.ChiSquared, 0);
  // The fitted slope stays, so the next fit can start from it.
  EXPECT_EQ(f.IRes[1], slope);
}

// Shows that a long series converges from a rate twice the true one. At the last row the curve is
// at 1000 * (1 - e^-6), about 997.5, so both the height and the rate are well determined.
TEST(CurveFitTest, SixThousandRowsFit) {
  TTableFit f;
  f.Use(TCurveFit::ExponentialFitOrigin, 2, {800.0, 0.002});
  for (int i = 1; i <= 6000; ++i) {
    const double y = 1000 * (1 - std::exp(-0.001 * i));
    f.Add(i, float(y), float(0.01 * y + 1));
  }
  ASSERT_TRUE(f.FitData()) << f.FitMessage.toStdString();
  EXPECT_NEAR(f.IRes[1], 1000, 0.01);
  EXPECT_NEAR(f.IRes[2], 0.001, 1e-8);
  // The working arrays are released after a successful fit as well, so a graph does not keep a
  // second copy of its rows.
  EXPECT_TRUE(f.FitX.empty());
}

}  // namespace
