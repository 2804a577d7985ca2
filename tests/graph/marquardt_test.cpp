// Gauss-Jordan elimination, covariance re-ordering, the coefficient routine and the Marquardt
// step's lambda rule. Inverses and solutions are numpy.linalg's (inv, solve) of the same matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "graph/marquardt.h"

namespace {

// Fills a matrix from index 1, the numbering the solver and the fit use; row 0, column 0 and
// whatever the lists leave out stay zero. A column of right-hand sides is written as one-element
// rows, such as {{5}, {7}, {4}}.
TGMatrix Mat(std::initializer_list<std::initializer_list<double>> rows) {
  TGMatrix m{};
  int i = 1;
  for (const auto& r : rows) {
    int j = 1;
    for (double v : r) m[i][j++] = v;
    ++i;
  }
  return m;
}

// Compares only the block [1..rows][1..cols], so leftovers outside it do not matter. A tolerance
// of 0 asks for exact equality, which suits values that are only moved and not computed.
void ExpectMat(const TGMatrix& got, const TGMatrix& want, int rows, int cols, double tol = 1e-14) {
  for (int i = 1; i <= rows; ++i)
    for (int j = 1; j <= cols; ++j) EXPECT_NEAR(got[i][j], want[i][j], tol) << i << "," << j;
}

TEST(GaussJordanTest, SolvesAndInvertsKnownSystems) {
  struct TCase {
    const char* name;
    TGMatrix a;
    int n;
    TGMatrix b;
    int m;
    TGMatrix inverse, solution;
  } cases[] = {
      {"symmetric, two right-hand sides", Mat({{4, -2, 1}, {-2, 4, -2}, {1, -2, 4}}), 3,
       Mat({{11, 1}, {-16, 2}, {17, 3}}), 2,
       Mat({{0.3333333333333333, 0.16666666666666669, 0},
            {0.16666666666666666, 0.4166666666666667, 0.16666666666666666},
            {0, 0.16666666666666666, 0.3333333333333333}}),
       Mat({{1, 0.6666666666666667}, {-2, 1.5}, {3, 1.3333333333333333}})},
      // Zeros on the diagonal: only full pivoting with the row swaps and the final column
      // interchanges gets this right.
      {"zero diagonal", Mat({{0, 2, 1}, {1, 0, 3}, {2, 1, 0}}), 3, Mat({{5}, {7}, {4}}), 1,
       Mat({{-0.23076923076923078, 0.07692307692307693, 0.46153846153846156},
            {0.46153846153846156, -0.15384615384615385, 0.07692307692307693},
            {0.07692307692307693, 0.3076923076923077, -0.15384615384615385}}),
       Mat({{1.2307692307692308}, {1.5384615384615383}, {1.9230769230769231}})},
  };
  // The loop variable is a non-const reference because the solver works in place: c.a comes back
  // as the inverse and c.b as the solutions.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at -1 so that the 0 expected below proves the solver wrote it, here and in the tests
    // that follow.
    int undetermined = -1;
    ASSERT_EQ(SolveGaussJordan(c.a, c.n, c.b, c.m, &undetermined), TSolveResult::Solved);
    EXPECT_EQ(undetermined, 0);
    ExpectMat(c.a, c.inverse, c.n, c.n);
    ExpectMat(c.b, c.solution, c.n, c.m);
  }
}

// With no unknowns there is no pivot to look for, so the answer is Solved and not Singular. The
// call also shows that the last argument may be left out.
TEST(GaussJordanTest, EmptySystemIsSolved) {
  TGMatrix a{}, b{};
  EXPECT_EQ(SolveGaussJordan(a, 0, b, 0), TSolveResult::Solved);
}

// The reported unknown is the one left without a usable pivot. For the dependent rows full
// pivoting takes the 4 in column 2 first, which leaves 1 - 2 x 2/4 = 0 for unknown 1; when every
// entry is zero the answer is 1.
TEST(GaussJordanTest, SingularSystemsNameAnUndeterminedUnknown) {
  struct TCase {
    const char* name;
    TGMatrix a;
    int n;
    int undetermined;
  } cases[] = {
      {"dependent rows", Mat({{1, 2}, {2, 4}}), 2, 1},
      {"second unknown absent", Mat({{2, 0}, {0, 0}}), 2, 2},
      {"all zero", Mat({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), 3, 1},
      {"third unknown absent", Mat({{3, 1, 0}, {1, 2, 0}, {0, 0, 0}}), 3, 3},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Three entries serve all the cases; the systems with n = 2 use the first two.
    TGMatrix b = Mat({{1}, {1}, {1}});
    int undetermined = -1;
    EXPECT_EQ(SolveGaussJordan(c.a, c.n, b, 1, &undetermined), TSolveResult::Singular);
    EXPECT_EQ(undetermined, c.undetermined);
  }
}

// NonFinite is kept apart from Singular, so no unknown is blamed and the number is 0. In the
// overflow case every input is finite, but eliminating gives -1e308 - 1e308 = -2e308, beyond the
// largest double of about 1.8e308.
TEST(GaussJordanTest, NonFiniteEntriesFailTheSolve) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct TCase {
    const char* name;
    TGMatrix a, b;
  } cases[] = {
      {"NaN in the matrix", Mat({{1, nan}, {0, 1}}), Mat({{1}, {1}})},
      {"NaN everywhere", Mat({{nan, nan}, {nan, nan}}), Mat({{1}, {1}})},
      {"infinity in the right-hand side", Mat({{1, 0}, {0, 1}}), Mat({{inf}, {1}})},
      {"elimination overflows", Mat({{1e308, 1e308}, {1e308, -1e308}}), Mat({{1}, {1}})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int undetermined = -1;
    EXPECT_EQ(SolveGaussJordan(c.a, 2, c.b, 1, &undetermined), TSolveResult::NonFinite);
    EXPECT_EQ(undetermined, 0);
  }
}

// 1e-310 is a subnormal number, not zero, so the matrix does not count as singular; its inverse of
// 1e310 is what cannot be held.
TEST(GaussJordanTest, PivotWhoseInverseOverflowsFailsTheSolve) {
  TGMatrix a = Mat({{1e-310}}), b = Mat({{1}});
  EXPECT_EQ(SolveGaussJordan(a, 1, b, 1), TSolveResult::NonFinite);
}

TEST(SortCovarianceTest, AllFittedLeavesASymmetricMatrix) {
  TGMatrix c = Mat({{4, 1, 2}, {1, 5, 3}, {2, 3, 6}});
  const TGMatrix before = c;
  TFitFlags all{};
  all.fill(true);
  SortCovariance(c, 3, all);
  ExpectMat(c, before, 3, 3, 0);
}

TEST(SortCovarianceTest, HeldParametersGetZeroRowsAndColumns) {
  // The covariance of parameters 1 and 3 (of three) in the top-left 2 x 2 block.
  TGMatrix c = Mat({{4, 1, 9}, {1, 5, 9}, {9, 9, 9}});
  TFitFlags fitted{};
  fitted[1] = true;
  fitted[3] = true;
  // The block is spread out to the parameters' own positions: the variance 5 moves from [2][2] to
  // [3][3] and the covariance 1 from [1][2] to [1][3], with its mirror image. The 9s stand for
  // leftovers and must all be gone afterwards.
  SortCovariance(c, 3, fitted);
  ExpectMat(c, Mat({{4, 0, 1}, {0, 0, 0}, {1, 0, 5}}), 3, 3, 0);
}

// y = a1 + a2 x.
void Line(double x, const glmma& a, double& y, glmma& dyda, int) {
  y = a[1] + a[2] * x;
  dyda[1] = 1;
  dyda[2] = x;
}

// Entry i of the three lists is one data point; sig is its standard deviation, so the point's
// weight is 1/sig^2.
struct TData {
  std::vector<double> x, y, sig;
  TFitPoints Points() const { return {x, y, sig}; }
};

// Worked by hand: at a = (1, 1) the residuals are 0, 1, 1 with weights 1, 1/4, 1.
const TData gThree{{0, 1, 2}, {1, 3, 4}, {1, 2, 1}};

// Takes parameter numbers counted from 1; a parameter that is not listed is held at its value.
TFitFlags Flags(std::initializer_list<int> fitted) {
  TFitFlags f{};
  for (int i : fitted) f[i] = true;
  return f;
}

TEST(MarquardtCoefficientsTest, SumsOverThePoints) {
  // The leading 0 fills the unused index 0, so this is a1 = 1, a2 = 1.
  glmma a{0, 1, 1};
  TGMatrix alpha{};
  glmma beta{};
  double chisq = -1;
  ASSERT_TRUE(MarquardtCoefficients(gThree.Points(), a, 2, Flags({1, 2}), Line, alpha, beta, chisq));
  // The entries are the sums of w, w x and w x^2: 1 + 1/4 + 1 = 2.25, 1/4 + 2 = 2.25 and 1/4 + 4 =
  // 4.25. Beta sums w times residual times derivative: 1/4 + 1 = 1.25 and 1/4 + 2 = 2.25.
  ExpectMat(alpha, Mat({{2.25, 2.25}, {2.25, 4.25}}), 2, 2);
  EXPECT_DOUBLE_EQ(beta[1], 1.25);
  EXPECT_DOUBLE_EQ(beta[2], 2.25);
  EXPECT_DOUBLE_EQ(chisq, 1.25);

  // Parameter 1 held: the matrix covers parameter 2 alone.
  ASSERT_TRUE(MarquardtCoefficients(gThree.Points(), a, 2, Flags({2}), Line, alpha, beta, chisq));
  // Fitted parameters are packed from index 1, so [1][1] now belongs to parameter 2. Chi-square is
  // unchanged because the held parameter still takes part in the model.
  EXPECT_DOUBLE_EQ(alpha[1][1], 4.25);
  EXPECT_DOUBLE_EQ(beta[1], 2.25);
  EXPECT_DOUBLE_EQ(chisq, 1.25);
}

TEST(MarquardtCoefficientsTest, NonFiniteModelOrWeightIsReported) {
  // Only the middle point gives NaN, so a single bad point has to be enough.
  const auto nanModel = [](double x, const glmma& a, double& y, glmma& dyda, int) {
    y = x == 1 ? std::numeric_limits<double>::quiet_NaN() : a[1];
    dyda[1] = 1;
  };
  // The model value stays finite here, and so does chi-square; only the sums built from
  // derivatives show the infinity.
  const auto infDerivative = [](double x, const glmma& a, double& y, glmma& dyda, int) {
    y = a[1];
    dyda[1] = x == 2 ? std::numeric_limits<double>::infinity() : 1;
  };
  TGMatrix alpha{};
  glmma beta{};
  double chisq = 0;
  glmma a{0, 1};
  EXPECT_FALSE(MarquardtCoefficients(gThree.Points(), a, 1, Flags({1}), nanModel, alpha, beta, chisq));
  EXPECT_FALSE(
      MarquardtCoefficients(gThree.Points(), a, 1, Flags({1}), infDerivative, alpha, beta, chisq));
  // The second sigma of 0 makes that point's weight infinite.
  const TData zeroSigma{{0, 1}, {1, 2}, {1, 0}};
  EXPECT_FALSE(MarquardtCoefficients(zeroSigma.Points(), a, 1, Flags({1}), Line, alpha, beta, chisq));
}

TEST(MarquardtStepTest, FirstStepStartsLambdaAndAcceptsAnImprovingTrial) {
  TMarquardtState st;
  st.Fitted = Flags({1, 2});
  glmma a{0, 1, 1};
  ASSERT_EQ(MarquardtStep(gThree.Points(), a, 2, Line, st), TStepResult::Accepted);
  // The first step begins with lambda at 0.001, and an accepted trial multiplies it by 0.1.
  EXPECT_DOUBLE_EQ(st.Lambda, 0.001 * 0.1);
  // (1, 1) + the solution of [[2.25 x 1.001, 2.25], [2.25, 4.25 x 1.001]] da = (1.25, 2.25)
  // (numpy), close to the weighted least-squares line y = 1.0556 + 1.5 x.
  EXPECT_NEAR(a[1], 1.05649588, 1e-8);
  EXPECT_NEAR(a[2], 1.49900318, 1e-8);
  EXPECT_NEAR(st.ChiSq, 0.055557550052768016, 1e-12);
  // An accepted trial's chi-square becomes the one the next trial has to beat.
  EXPECT_EQ(st.ChiSq, st.OChiSq);
}

TEST(MarquardtStepTest, LastStepLeavesParametersAndGivesTheCovariance) {
  // The state at (1, 1), then the last step.
  TMarquardtState last;
  last.Fitted = Flags({1, 2});
  glmma b{0, 1, 1};
  ASSERT_TRUE(MarquardtCoefficients(gThree.Points(), b, 2, last.Fitted, Line, last.Alpha, last.Beta,
                                    last.ChiSq));
  last.OChiSq = last.ChiSq;
  // Lambda 0 asks for the last step: the diagonal is not enlarged, so the inverse of Alpha is the
  // covariance itself. That step relies on the state of an earlier one, which is why the
  // coefficients are filled in by hand above.
  last.Lambda = 0;
  ASSERT_EQ(MarquardtStep(gThree.Points(), b, 2, Line, last), TStepResult::Finished);
  EXPECT_EQ(b[1], 1.0);
  EXPECT_EQ(b[2], 1.0);
  EXPECT_DOUBLE_EQ(last.ChiSq, 1.25);
  // inverse of [[2.25, 2.25], [2.25, 4.25]]
  ExpectMat(last.Covar, Mat({{0.9444444444444444, -0.5}, {-0.5, 0.5}}), 2, 2);
}

TEST(MarquardtStepTest, TrialThatRaisesChiSquareIsRejected) {
  // The derivative has the wrong sign, so every step goes uphill.
  const auto uphill = [](double, const glmma& a, double& y, glmma& dyda, int) {
    y = a[1];
    dyda[1] = -1;
  };
  TMarquardtState st;
  st.Fitted = Flags({1});
  glmma a{0, 0};
  // Beta is -(1 + 3/4 + 4) = -5.75, so a1 moves down by about 2.55 although the best value lies
  // about as far above zero.
  ASSERT_EQ(MarquardtStep(gThree.Points(), a, 1, uphill, st), TStepResult::Rejected);
  // Copies taken after the first rejection, to show that the second one leaves the matrix, the
  // vector and chi-square as they were while lambda grows tenfold again.
  const TGMatrix alpha = st.Alpha;
  const glmma beta = st.Beta;
  const double chisq = st.ChiSq;
  EXPECT_DOUBLE_EQ(st.Lambda, 0.01);
  ASSERT_EQ(MarquardtStep(gThree.Points(), a, 1, uphill, st), TStepResult::Rejected);
  EXPECT_DOUBLE_EQ(st.Lambda, 0.1);
  EXPECT_EQ(a[1], 0.0);
  EXPECT_EQ(st.Alpha, alpha);
  EXPECT_EQ(st.Beta, beta);
  EXPECT_EQ(st.ChiSq, chisq);
  EXPECT_EQ(st.ChiSq, st.OChiSq);
  // Chi-square at a1 = 0: 1 + 9/4 + 16.
  EXPECT_DOUBLE_EQ(chisq, 19.25);
}

TEST(MarquardtStepTest, TrialThatOnlyMatchesChiSquareIsRejected) {
  // Data on the line y = 1 + 2 x and a at that line: the trial is a itself, chi-square 0 again.
  const TData exact{{0, 1, 2}, {1, 3, 5}, {1, 1, 1}};
  TMarquardtState st;
  st.Fitted = Flags({1, 2});
  glmma a{0, 1, 2};
  EXPECT_EQ(MarquardtStep(exact.Points(), a, 2, Line, st), TStepResult::Rejected);
  EXPECT_DOUBLE_EQ(st.Lambda, 0.01);
  EXPECT_EQ(st.ChiSq, 0.0);
}

TEST(MarquardtStepTest, TrialThatOverflowsIsRejectedAndTheFitGoesOn) {
  // Finite at the start values; the first trial's value or derivative overflows; then the line.
  struct TCase {
    const char* name;
    bool value;
  } cases[] = {{"value overflows", true}, {"derivative overflows", false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each evaluation calls the model once for each of the three points: calls 1 to 3 are the
    // start values, 4 to 6 the first trial, and from 7 on the model is the plain line.
    int calls = 0;
    const auto overflowOnce = [&](double x, const glmma& a, double& y, glmma& dyda, int na) {
      Line(x, a, y, dyda, na);
      if (++calls > 3 && calls <= 6) {
        if (c.value)
          y = std::numeric_limits<double>::infinity();
        else
          dyda[2] = std::numeric_limits<double>::infinity();
      }
    };
    TMarquardtState st;
    st.Fitted = Flags({1, 2});
    glmma a{0, 1, 1};
    ASSERT_EQ(MarquardtStep(gThree.Points(), a, 2, overflowOnce, st), TStepResult::Rejected);
    EXPECT_EQ(a[1], 1.0);
    EXPECT_DOUBLE_EQ(st.Lambda, 0.01);
    EXPECT_DOUBLE_EQ(st.ChiSq, 1.25);
    EXPECT_EQ(MarquardtStep(gThree.Points(), a, 2, overflowOnce, st), TStepResult::Accepted);
    // The wide tolerance allows for lambda 0.01, which keeps this single step a little short of
    // the exact minimum.
    EXPECT_NEAR(a[2], 1.5, 0.02);
  }
}

TEST(MarquardtStepTest, HeldParameterNeverMoves) {
  TMarquardtState st;
  st.Fitted = Flags({1});
  glmma a{0, 0, 0.75};
  // The results are not checked, since a step may be rejected once the minimum is reached.
  for (int i = 0; i < 5; ++i) MarquardtStep(gThree.Points(), a, 2, Line, st);
  EXPECT_EQ(a[2], 0.75);
  // Best a1 for y = a1 + 0.75 x with weights 1, 1/4, 1: sum w (y - 0.75 x) / sum w.
  EXPECT_NEAR(a[1], (1.0 + 0.25 * 2.25 + 2.5) / 2.25, 1e-6);
  st.Lambda = 0;
  ASSERT_EQ(MarquardtStep(gThree.Points(), a, 2, Line, st), TStepResult::Finished);
  // With one fitted parameter the variance is 1 over the sum of the weights; the held parameter's
  // row and column are zero.
  EXPECT_DOUBLE_EQ(st.Covar[1][1], 1 / 2.25);
  EXPECT_EQ(st.Covar[1][2], 0.0);
  EXPECT_EQ(st.Covar[2][1], 0.0);
  EXPECT_EQ(st.Covar[2][2], 0.0);
}

// The zero derivative makes Alpha[2][2] zero, and enlarging the diagonal by a factor leaves it
// zero, so no lambda can help. A failed step still raises lambda and puts the parameters back.
TEST(MarquardtStepTest, UndeterminedParameterFailsTheStepAndTheLastStep) {
  // Parameter 2 has no effect on the model.
  const auto flat = [](double, const glmma& a, double& y, glmma& dyda, int) {
    y = a[1];
    dyda[1] = 1;
    dyda[2] = 0;
  };
  TMarquardtState st;
  st.Fitted = Flags({1, 2});
  glmma a{0, 0, 3};
  EXPECT_EQ(MarquardtStep(gThree.Points(), a, 2, flat, st), TStepResult::Failed);
  EXPECT_EQ(st.UndeterminedParameter, 2);
  EXPECT_DOUBLE_EQ(st.Lambda, 0.01);
  EXPECT_EQ(a[1], 0.0);
  EXPECT_EQ(a[2], 3.0);
  st.Lambda = 0;
  EXPECT_EQ(MarquardtStep(gThree.Points(), a, 2, flat, st), TStepResult::FinishFailed);
  EXPECT_EQ(st.UndeterminedParameter, 2);
}

// Without a chi-square at the start values no trial could be judged, so this has a result of its
// own and the parameters stay put.
TEST(MarquardtStepTest, StartValuesThatCannotBeEvaluatedFailTheFirstStep) {
  const auto nanModel = [](double, const glmma&, double& y, glmma& dyda, int) {
    y = std::numeric_limits<double>::quiet_NaN();
    dyda[1] = 1;
  };
  TMarquardtState st;
  st.Fitted = Flags({1});
  glmma a{0, 1};
  EXPECT_EQ(MarquardtStep(gThree.Points(), a, 1, nanModel, st), TStepResult::StartFailed);
  EXPECT_EQ(a[1], 1.0);
}

}  // namespace
