#pragma once
// `TCurveFit`: least-squares fitting (Levenberg-Marquardt) of a model curve to a graph's selected
// rows, optionally after perturbing Y by its errors (one Monte Carlo trial per call), with the
// fit results the graph draws and its users read. `TGGraph` derives from it and supplies the
// rows; the fitting itself (which rows are taken, the weights, the perturbation, the iteration,
// the results) lives here and needs no widget.
//
// Use: assign a model to `OnFitting` (one of the twelve below or your own), set `NParameters`,
// put start values in `IRes[1..NParameters]`, set `BVariable[i]` false for a parameter to be
// held at its start value, call `FitData` (or `FitMonteCarlo` once per trial), then read
// `DataFitted`, `IRes`, `IResErrors`, `ChiSquared`, `AvDev` (and `FitMessage`).
//
// A fit that has no answer is refused: `DataFitted` false, `AvDev` 0, `FitMessage` says why,
// `IRes`, `IResErrors` and `ChiSquared` keep what they held (so the start values stay).
// It is refused when: no model, `NParameters` outside 1..7, the X or Y series is not 1..4, no
// row is usable, a row has no error series and a Y of 0 or below (no weight), there are fewer
// usable rows than free parameters, the model cannot be evaluated at the start values, a free
// parameter is not determined by the data (singular matrix at the end), a Monte Carlo trial has
// no error series, or the model throws.
//
// Weights: sigma is the error cell when there is an error series (below 0.0001 it becomes
// 0.001), else the square root of Y. Monte Carlo: Y + error x N(0, 1), one deviate per taken row
// in row order; the weight stays that of the unperturbed row.
//
// Iteration: a start step (lambda 0.001), then up to 26 steps; it stops early once seven steps in
// a row (no increase between them) changed chi-square by less than 0.1; a last step turns the
// matrix into the covariance matrix. `IResErrors[i]` is the square root of its diagonal (0 where
// that is negative or for a held parameter). When the 26 steps run out before chi-square settles,
// the fit still counts (`DataFitted` true) and `FitMessage` says so.
//
// `AvDev` = sqrt(sum of (y - model(x))^2) / n over the n fitted rows, y being the value fitted
// (perturbed in a Monte Carlo trial).
//
// The twelve models are static, so they can be assigned directly:
//   graph.OnFitting = TCurveFit::ExponentialFit;  graph.SetNParameters(3);
// The six exponential value functions return 0 when their exponential overflows; the polynomial,
// linear and CW ones have no guard (a trial that overflows is rejected by the fit).
#include <QString>
#include <span>
#include <vector>

#include "graph/marquardt.h"

// The value that marks a missing cell in a graph's series.
constexpr float MissingValue = -99999.0f;

// One row of a graph, as stored.
struct TFitRow {
  float X = MissingValue;      // cell of the X series
  float Y = MissingValue;      // cell of the Y series
  float Error = MissingValue;  // cell of the Y error series (ignored when there is none)
  bool Selected = false;
};

class TCurveFit {
public:
  // All `BVariable` true, no model, `NParameters` 0; resets the shared random seeds.
  TCurveFit();
  virtual ~TCurveFit() = default;

  // Fits `OnFitting` to the selected rows of the graph (the graph hands them to `FitRows`).
  // Returns `DataFitted`.
  virtual bool FitData() = 0;
  // One Monte Carlo trial: `BMonteCarlo` set, `FitData`, `BMonteCarlo` cleared (on every way out).
  bool FitMonteCarlo();

  // The fit entry. rows = the graph's rows 1..NPoints in row order (rows[0] is row 1), each cell
  // exactly as stored, missing cells as -99999. xSeries, ySeries, yError: the graph's series
  // numbers (xSeries and ySeries must be 1..4; yError 0 = no error series, 1..4 = the errors are
  // in rows[i].Error, anything else refuses). Taken: selected rows whose X and Y (and, with an
  // error series, Error) are neither missing nor infinite nor NaN. Returns `DataFitted`.
  bool FitRows(int xSeries, int ySeries, int yError, std::span<const TFitRow> rows);

  // `OnFitting` at x with `IRes` and `NParameters`. Without a model, or with `NParameters`
  // outside 1..7, there is no value: NaN, and `FitMessage` says why. A model that throws also
  // gives NaN.
  double FittedValue(double x);

  // What every change of the data does to the fit: `DataFitted` false, `ChiSquared` 0.
  void ClearFit();

  int NParameters() const { return INParameters; }
  void SetNParameters(int n) { INParameters = n; }

  TFitting OnFitting;          // the model
  int INParameters = 0;        // number of parameters na (1..7 for a fit)
  glmma IRes{};                // start values before a fit, fitted values after it
  glmma IResErrors{};          // standard errors of the fitted values
  TFitFlags BVariable{};       // parameter i is fitted when true (entries 1..7)
  bool BMonteCarlo = false;    // set only during `FitMonteCarlo`
  bool DataFitted = false;
  double ChiSquared = 0;
  double AvDev = 0;
  QString FitMessage;          // empty after a clean fit; else why it was refused, or a note
  int NIterations = 0;         // Marquardt steps of the last fit after the start step

  // Work arrays of the running fit (x, y, sigma and 1/sigma^2 of the rows taken); empty outside
  // a fit.
  std::vector<double> FitX, FitY, FitSig, FitWt;

  // The models: fitting procedures with the `TFitting` signature, and value functions.
  static void ExponentialFit(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double ExponentialFunction(double x, const glmma& a, int na);
  static void ExponentialFitOrigin(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double ExponentialOriginFunction(double x, const glmma& a, int na);
  static void DoubleExponentialFit(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double DoubleExponentialFunction(double x, const glmma& a, int na);
  static void DoubleExponentialFitOrigin(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double DoubleExponentialOriginFunction(double x, const glmma& a, int na);
  static void ExpLinFit(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double ExpLinFunction(double x, const glmma& a, int na);
  static void ExpLinFitOrigin(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double ExpLinOriginFunction(double x, const glmma& a, int na);
  static void FitPoly(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double PolyFunction(double x, const glmma& a, int na);
  static void FitPolyOrigin(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double PolyOriginFunction(double x, const glmma& a, int na);
  static void FitLinOrigin(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double LinOriginFunction(double x, const glmma& a, int na);
  static void CW1(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double CW1Function(double x, const glmma& a, int na);
  static void CW2(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double CW2Function(double x, const glmma& a, int na);
  static void CW3(double x, const glmma& a, double& y, glmma& dyda, int na);
  static double CW3Function(double x, const glmma& a, int na);

private:
  bool Refuse(const QString& reason);
};
