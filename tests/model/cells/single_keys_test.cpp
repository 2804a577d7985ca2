// Single-precision keys of the measurement commands and their run information: a number beyond
// the single-precision range is a read error, never an infinite field that would reach a
// controller line as "INF".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "model/cells/cell_test_support.h"
#include "model/errors.h"
#include "model/cells/osl.h"
#include "model/store/section.h"
#include "model/cells/tl.h"

namespace {

struct TKeyCase {
  const char* sKind;
  std::function<std::unique_ptr<TpxCommand>()> Make;
  const char* sKey;
};

std::vector<TKeyCase> Cases() {
  const auto tl = [] { return std::unique_ptr<TpxCommand>(new TpxTL()); };
  const auto tol = [] { return std::unique_ptr<TpxCommand>(new TpxTOL()); };
  const auto osl = [] { return std::unique_ptr<TpxCommand>(new TpxOSL()); };
  const auto lm = [] { return std::unique_ptr<TpxCommand>(new TpxRampOSL()); };
  const auto tr = [] { return std::unique_ptr<TpxCommand>(new TpxTRPOSL()); };
  const auto rl = [] { return std::unique_ptr<TpxCommand>(new TpxRL()); };
  std::vector<TKeyCase> v;
  // The command keys and the run information, read by every measurement command.
  for (const char* key : {"Rate", "Low", "High", "Temperature", "ExNoiseFact", "RI_Irr_Time",
                          "RI_Irr_DoseRate", "RI_Irr_DoseRateErr", "RI_Bl_Time", "RI_An_Temp",
                          "RI_An_Time"})
    v.push_back({"TL", tl, key});
  v.push_back({"OSL", osl, "High"});
  v.push_back({"TL", tl, "PhTime"});
  v.push_back({"TL", tl, "PhTemp"});
  v.push_back({"TL", tl, "FocusHeight"});
  v.push_back({"TL", tl, "Wavelength"});
  v.push_back({"TOL", tol, "Power"});
  v.push_back({"OSL", osl, "Current"});
  v.push_back({"OSL", osl, "PhTime"});
  v.push_back({"LM-OSL", lm, "PreHeat"});
  v.push_back({"LM-OSL", lm, "HeatRate"});
  v.push_back({"LM-OSL", lm, "PreHeatTime"});
  v.push_back({"TRPOSL", tr, "Pause"});
  v.push_back({"TRPOSL", tr, "Current"});
  v.push_back({"RL", rl, "PhTime"});
  return v;
}

TEST(SingleKeys, BeyondSinglePrecisionIsAReadError) {
  for (const TKeyCase& c : Cases()) {
    for (const char* value : {"1E39", "-1E39", "1E308"}) {
      SCOPED_TRACE(std::string(c.sKind) + " " + c.sKey + "=" + value);
      TStoreFile f(QByteArray("[Cell]\r\n") + c.sKey + "=" + value + "\r\n");
      auto cell = c.Make();
      EXPECT_THROW(cell->TFRead(*f, "Cell"), ERangeError);
    }
  }
}

TEST(SingleKeys, LargestSingleValuesStillRead) {
  TStoreFile f("[Cell]\r\nHigh=3.4E38\r\nRate=-3.4E38\r\nLow=1E-50\r\n");
  TpxTL c;
  c.TFRead(*f, "Cell");
  EXPECT_FLOAT_EQ(c.High, 3.4e38f);
  EXPECT_FLOAT_EQ(c.Rate, -3.4e38f);
  EXPECT_EQ(c.Low, 0.0f);  // below the smallest single: 0, not an error
  EXPECT_TRUE(std::isfinite(c.High));
}

}  // namespace
