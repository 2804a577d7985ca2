#include "graph/curve_fit.h"

#include <cmath>
#include <limits>

#include "graph/random.h"

TCurveFit::TCurveFit() {
  BVariable.fill(true);
  ResetRandomSeeds();
}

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

bool TCurveFit::FitRows(int, int, int, std::span<const TFitRow>) {
  return Refuse(QStringLiteral("Curve fitting is not available yet"));
}

double TCurveFit::FittedValue(double) { return std::numeric_limits<double>::quiet_NaN(); }

#define STUB_MODEL(F, V)                                                                   \
  void TCurveFit::F(double x, const glmma& a, double& y, glmma& dyda, int na) {            \
    y = V(x, a, na);                                                                       \
  }                                                                                        \
  double TCurveFit::V(double, const glmma&, int) { return 0; }
STUB_MODEL(ExponentialFit, ExponentialFunction)
STUB_MODEL(ExponentialFitOrigin, ExponentialOriginFunction)
STUB_MODEL(DoubleExponentialFit, DoubleExponentialFunction)
STUB_MODEL(DoubleExponentialFitOrigin, DoubleExponentialOriginFunction)
STUB_MODEL(ExpLinFit, ExpLinFunction)
STUB_MODEL(ExpLinFitOrigin, ExpLinOriginFunction)
STUB_MODEL(FitPoly, PolyFunction)
STUB_MODEL(FitPolyOrigin, PolyOriginFunction)
STUB_MODEL(FitLinOrigin, LinOriginFunction)
STUB_MODEL(CW1, CW1Function)
STUB_MODEL(CW2, CW2Function)
STUB_MODEL(CW3, CW3Function)
