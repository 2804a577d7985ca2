// Running-time estimates of values that a sequence file may hold but no formula in 32-bit
// integers survives: each is computed in floating point and saturated at the 32-bit limits.
// Expected values by hand: the limits, and exact sums at the float values next to 2^31.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "model/cells/illum.h"
#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/preheat.h"
#include "model/cells/sgosl.h"
#include "model/cells/tl.h"
#include "model/cells/userdef.h"
#include "model/sequence/seq_class.h"
#include "model/sequence/seq_options.h"

namespace {

// Wraps a setter for one cell kind in a factory that returns the cell through its TpxCO base, so
// cells of different types fit in one table. T must be named in the call, as in Make<TpxTL>,
// because it cannot be deduced from a lambda passed where a std::function is expected.
template <class T>
std::function<std::unique_ptr<TpxCO>()> Make(std::function<void(T&)> set) {
  // The setter is captured by value, since the factory is called after Make has returned and its
  // parameter is gone.
  return [set] {
    auto c = std::make_unique<T>();
    set(*c);
    return std::unique_ptr<TpxCO>(std::move(c));
  };
}

}  // namespace

// Each row starts from a newly created cell and changes just the fields it sets, so the rest of
// the sum keeps its creation values. 1e-30 is tiny but not zero, so it still divides: heating to
// 100 at that rate takes about 1e32 s.
TEST(RunningTime, ExtremeValuesSaturateAtThe32BitLimits) {
  struct TCase {
    const char* name;
    std::function<std::unique_ptr<TpxCO>()> make;
    int seconds;
  };
  // Floats are 128 apart just below 2^31 and 256 apart above it, so the OSL rows at the edge use
  // neighbouring values: 2147483520 + 15 + 30 = 2147483565 still fits, while -2147483904 + 45 =
  // -2147483859 lies below INT_MIN. The grain row counts 2147483647 + 2147483648 + 1 = 2^32
  // grains, a number that int cannot hold even before it is multiplied by seconds.
  const TCase cases[] = {
      {"TL, rate 1e-30", Make<TpxTL>([](TpxTL& c) { c.Rate = 1e-30f; }), INT_MAX},
      {"TL, High 3e38", Make<TpxTL>([](TpxTL& c) { c.High = 3e38f; }), INT_MAX},
      {"TL, High 3e38 with background", Make<TpxTL>([](TpxTL& c) { c.High = 3e38f; c.bBackground = true; }), INT_MAX},
      // 2 x 6e37 + round(-3e38) div 4 is still far above the limit.
      {"TL, High -3e38 with background", Make<TpxTL>([](TpxTL& c) { c.High = -3e38f; c.bBackground = true; }), INT_MAX},
      {"TL, hold -3e38", Make<TpxTL>([](TpxTL& c) { c.PhTime = -3e38f; }), INT_MIN},
      {"TOL, rate 1e-30", Make<TpxTOL>([](TpxTOL& c) { c.Rate = 1e-30f; }), INT_MAX},
      {"TOL, High -3e38", Make<TpxTOL>([](TpxTOL& c) { c.High = -3e38f; }), INT_MIN},
      {"OSL, High 3e38", Make<TpxOSL>([](TpxOSL& c) { c.High = 3e38f; }), INT_MAX},
      {"OSL, rate 1e-30", Make<TpxOSL>([](TpxOSL& c) { c.Temperature = 100; c.Rate = 1e-30f; }), INT_MAX},
      {"OSL, High -3e38", Make<TpxOSL>([](TpxOSL& c) { c.High = -3e38f; }), INT_MIN},
      // round(0 + 2147483520 + 15) + 30 fits exactly; from 2^31 on it does not.
      {"OSL, High 2^31 - 128", Make<TpxOSL>([](TpxOSL& c) { c.High = 2147483520.0f; }), 2147483565},
      {"OSL, High 2^31", Make<TpxOSL>([](TpxOSL& c) { c.High = 2147483648.0f; }), INT_MAX},
      {"OSL, High -2^31", Make<TpxOSL>([](TpxOSL& c) { c.High = -2147483648.0f; }), -2147483603},
      {"OSL, High -2^31 - 256", Make<TpxOSL>([](TpxOSL& c) { c.High = -2147483904.0f; }), INT_MIN},
      {"LM-OSL, heating rate 1e-30", Make<TpxRampOSL>([](TpxRampOSL& c) { c.HeatRate = 1e-30f; }), INT_MAX},
      {"LM-OSL, ramp time -3e38", Make<TpxRampOSL>([](TpxRampOSL& c) { c.Rate = -3e38f; }), INT_MIN},
      {"TRPOSL, 2^31 - 1 cycles of 3e38 s",
       Make<TpxTRPOSL>([](TpxTRPOSL& c) { c.Accumulate = INT_MAX; c.High = 3e38f; }), INT_MAX},
      {"RL, High 3e38", Make<TpxRL>([](TpxRL& c) { c.High = 3e38f; }), INT_MAX},
      {"POSL, rate 1e-30", Make<TpxPOSL>([](TpxPOSL& c) { c.Temperature = 200; c.Rate = 1e-30f; }), INT_MAX},
      {"CW-POSL, High -3e38", Make<TpxCPOSL>([](TpxCPOSL& c) { c.High = -3e38f; }), INT_MIN},
      {"SG OSL, every grain number",
       Make<TpxSGOSL>([](TpxSGOSL& c) { c.FirstGrain = INT_MIN; c.LastGrain = INT_MAX; }), INT_MAX},
      {"SG LM-OSL, rate 1e-30", Make<TpxSGLMOSL>([](TpxSGLMOSL& c) { c.HeatRate = 1e-30f; c.Temperature = 100; }),
       INT_MAX},
      {"preheat, rate 1e-30", Make<TpxPreHeat>([](TpxPreHeat& c) { c.Rate = 1e-30f; }), INT_MAX},
      {"set temperature 3e38", Make<TpxSetTemp>([](TpxSetTemp& c) { c.An_Temp = 3e38f; }), INT_MAX},
      {"pause -3e38", Make<TpxPause>([](TpxPause& c) { c.An_Time = -3e38f; }), INT_MIN},
      {"photo 3e38", Make<TpxPhoto>([](TpxPhoto& c) { c.An_Time = 3e38f; }), INT_MAX},
      {"illumination 3e38 s", Make<TpxIllum>([](TpxIllum& c) { c.Bl_Time = 3e38f; }), INT_MAX},
      {"irradiation 3e38 s", Make<TpxIrrad>([](TpxIrrad& c) { c.Irr_Time = 3e38f; }), INT_MAX},
      {"user-defined, hold 3e38", Make<TpxUserDef>([](TpxUserDef& c) { c.PhTime = 3e38f; }), INT_MAX},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.make()->RunningTime(), c.seconds) << c.name;
}

// Cells that are each at a limit already must not wrap when they are added: INT_MAX + INT_MAX is
// -2 in wrapping 32-bit arithmetic, and INT_MIN + INT_MIN is 0.
TEST(RunningTime, SequenceSumSaturatesBothWays) {
  for (const float high : {3e38f, -3e38f}) {
    SCOPED_TRACE(high);
    TpxSeqClass seq;
    auto set = std::make_unique<TpxSetOptions>();
    for (int p = 1; p <= 48; ++p) set->SampleSet[size_t(p)] = true;
    // The positions are chosen first, because set must not be used once it has been moved into the
    // sequence.
    seq.SetSetOptions(1, std::move(set));
    for (int r = 1; r <= 3; ++r) {
      auto osl = std::make_unique<TpxOSL>();
      osl->High = high;
      seq.SetCell(r, 1, std::move(osl));
    }
    EXPECT_EQ(seq.TimeToRunSequence(), high > 0 ? INT_MAX : INT_MIN);
  }
}
