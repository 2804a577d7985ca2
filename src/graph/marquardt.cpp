#include "graph/marquardt.h"

TSolveResult SolveGaussJordan(TGMatrix&, int, TGMatrix&, int, int*) { return TSolveResult::Singular; }
void SortCovariance(TGMatrix&, int, const TFitFlags&) {}
bool MarquardtCoefficients(const TFitPoints&, const glmma&, int, const TFitFlags&, const TFitting&,
                           TGMatrix&, glmma&, double&) { return false; }
TStepResult MarquardtStep(const TFitPoints&, glmma&, int, const TFitting&, TMarquardtState&) {
  return TStepResult::StartFailed;
}
