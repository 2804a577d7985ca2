#pragma once
// Levenberg-Marquardt least squares for the graph's curve fitting: the coefficient routine, one
// Marquardt step with its lambda rule, Gauss-Jordan elimination with full pivoting and the
// re-ordering of the covariance matrix.
//
// Sizes: at most 7 parameters; vectors and matrices are indexed 1..7 (index 0 is unused), so the
// code reads like the formulas. The data are any number of points (x, y, sigma).
//
// Held parameters: a parameter whose `Fitted` flag is false is left out of the normal equations
// (its row and column never enter the matrix), keeps its value through every step and gets a
// zero row and column in the covariance matrix. Leaving it in with zero derivatives would make
// every matrix singular.
#include <array>
#include <functional>
#include <span>

constexpr int MaxFitParameters = 7;

// Parameter vector, entries 1..7.
using glmma = std::array<double, MaxFitParameters + 1>;
// 7 x 7 matrix, entries [1..7][1..7].
using TGMatrix = std::array<std::array<double, MaxFitParameters + 1>, MaxFitParameters + 1>;
// Which parameters are fitted, entries 1..7.
using TFitFlags = std::array<bool, MaxFitParameters + 1>;

// A model: the value y at x for the parameters a, and the derivatives dy/da_i in dyda[1..na].
using TFitting = std::function<void(double x, const glmma& a, double& y, glmma& dyda, int na)>;

// A model that is a plain function (the graph's own models are): called without the cost of a
// std::function per point.
using TFitFunction = void (*)(double x, const glmma& a, double& y, glmma& dyda, int na);

// The points of one fit. `Wt`, when given, holds 1/Sig^2 of each point, worked out once for the
// whole fit instead of in every pass.
struct TFitPoints {
  std::span<const double> X, Y, Sig;
  std::span<const double> Wt = {};
  int Count() const { return int(X.size()); }
};

// How `SolveGaussJordan` ended.
enum class TSolveResult {
  Solved,
  Singular,   // a pivot was exactly 0: the matrices are left as they were at that moment
  NonFinite,  // an entry was or became infinite or NaN
};

// Solves a x = b in place for the n x n matrix a and the m right-hand sides in the columns of b
// (n, m in 0..7): a becomes its inverse and b the solutions. Full pivoting: the pivot is the
// largest absolute value among unused rows and columns (scanning rows, then columns; a later
// element of equal size wins). On Singular, *undetermined (when given) is the first column that
// could not be pivoted, i.e. an unknown the system does not determine.
TSolveResult SolveGaussJordan(TGMatrix& a, int n, TGMatrix& b, int m, int* undetermined = nullptr);

// Spreads the mfit x mfit covariance of the fitted parameters (listed in order by `fitted`) into
// parameter order in the na x na matrix, with zero rows and columns for held parameters, and
// makes it symmetric. With every parameter fitted it leaves a symmetric matrix unchanged.
void SortCovariance(TGMatrix& covar, int na, const TFitFlags& fitted);

// alpha (the curvature matrix over the fitted parameters, in their order), beta (the gradient
// term) and chi-square at the parameters a. Returns false when a model value, a derivative, a
// weight or the sum is not finite (the results are then meaningless).
bool MarquardtCoefficients(const TFitPoints& pts, const glmma& a, int na, const TFitFlags& fitted,
                           const TFitting& model, TGMatrix& alpha, glmma& beta, double& chisq);

// What one fit carries from step to step. A new fit starts with a fresh state (lambda -1).
struct TMarquardtState {
  double Lambda = -1;  // < 0: the next step is the first of a fit; 0: the last
  double ChiSq = 0;    // chi-square at the current parameters
  double OChiSq = 0;   // the previous (accepted) chi-square
  TGMatrix Alpha{};    // curvature matrix at the current parameters (fitted ones, in order)
  TGMatrix Covar{};    // after the last step: the covariance matrix in parameter order
  glmma Beta{};        // gradient term at the current parameters
  TFitFlags Fitted{};  // set by the caller before the first step
  int UndeterminedParameter = 0;  // set when the last solve found no pivot: the parameter number
};

enum class TStepResult {
  Accepted,     // the trial lowered chi-square: a moved, lambda x 0.1
  Rejected,     // the trial did not lower chi-square (or could not be evaluated): lambda x 10
  Failed,       // the system could not be solved: treated like a rejected trial, lambda x 10
  StartFailed,  // first step: chi-square at the start values cannot be computed
  Finished,     // last step (lambda 0): Covar holds the covariance matrix, a unchanged
  FinishFailed, // last step: the matrix is singular or not finite, Covar is meaningless
};

// One Marquardt step on the parameters a (entries 1..na).
// - Lambda < 0: lambda = 0.001, alpha, beta and chi-square at a, previous chi-square = it; then
//   a trial step as below.
// - The step: Covar = alpha with its diagonal times (1 + lambda), solved against beta.
// - Lambda = 0: Covar becomes the covariance matrix (parameter order); a and chi-square stay.
// - Otherwise a trial at a + da: strictly lower chi-square accepts it (lambda x 0.1, a, alpha,
//   beta and chi-square take the trial's values), anything else rejects it (lambda x 10,
//   chi-square back to the previous one). A trial that overflows is rejected, not fatal.
TStepResult MarquardtStep(const TFitPoints& pts, glmma& a, int na, const TFitting& model,
                          TMarquardtState& st);
// The same for a model that is a plain function; the results are the same to the last bit.
bool MarquardtCoefficientsDirect(const TFitPoints& pts, const glmma& a, int na,
                                 const TFitFlags& fitted, TFitFunction model, TGMatrix& alpha,
                                 glmma& beta, double& chisq);
TStepResult MarquardtStepDirect(const TFitPoints& pts, glmma& a, int na, TFitFunction model,
                                TMarquardtState& st);
