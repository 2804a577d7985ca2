// The console's common operations over a noisy line (noisy_console.h), one fault kind at a time:
// each kind once for certain in each direction (in a status read's command and in a status
// reply), no other fault. A status reply damaged undetectably ("38" as "28" or "8") may show;
// every other damage is asked again or told.
#include "console/main_window/noisy_console.h"

#if HELMDECK_HAVE_QUENTA_SIM

namespace noisyconsole {
namespace {

TEST_F(NoisyConsole, EachFaultKindAloneInEachDirection) {
  const TSession clean = Clean();
  ASSERT_FALSE(HasFailure());
  std::vector<int> made(noisyline::kKinds * 2, 0);
  for (int k = 0; k < noisyline::kKinds; ++k) {
    for (const TDir dir : {TDir::ToController, TDir::FromController}) {
      const TKind kind = TKind(k);
      SCOPED_TRACE(std::string(noisyline::KindName(kind)) +
                   (dir == TDir::ToController ? " to the controller" : " from the controller"));
      noisyline::TAim a;
      a.Dir = dir;
      a.Kind = kind;
      a.nDelayMs = 800;
      if (dir == TDir::ToController) {
        // The command: the byte number of the status read at connecting ("RS 5"; a bit flip
        // makes it "RS =").
        a.Match = QRegularExpression(QStringLiteral("^RS 5$"));
        a.nAt = 3;
        a.nBit = 3;
      } else {
        // The reply: status byte 0 of the first Update Status ("38": lift down, turntable on
        // position 1; a bit flip makes it "28").
        a.Match = QRegularExpression(QStringLiteral("^38$"));
        a.Question = QRegularExpression(QStringLiteral("^RS 0$"));
        a.nAt = 0;
        a.nBit = 0;
      }
      TSessionPlan plan;
      plan.Aims = {a};
      const TSession noisy = Run(plan);
      for (const auto& r : noisy.Records) ++made[size_t(int(r.Kind) * 2 + int(r.Dir))];
      Compare(clean, noisy);
    }
  }
  for (int k = 0; k < noisyline::kKinds; ++k)
    for (int dir = 0; dir < 2; ++dir)
      EXPECT_EQ(made[size_t(k * 2 + dir)], 1)
          << noisyline::KindName(TKind(k)) << (dir == 0 ? " to" : " from") << " the controller";
}

}  // namespace
}  // namespace noisyconsole

#endif
