// The console's common operations over a noisy line (noisy_console.h), one fault kind at a time:
// each kind once for certain in each direction (in a status read's command and in a status
// reply), no other fault.
#include "console/main_window/noisy_console.h"

#if HELMDECK_HAVE_QUENTA_SIM

namespace noisyconsole {
namespace {

TEST_F(NoisyConsole, EachFaultKindAloneInEachDirection) {
  const TSession clean = Clean();
  ASSERT_FALSE(HasFailure());
  std::vector<int> made(noisyline::kKinds * 2, 0);
  for (int k = 0; k < noisyline::kKinds; ++k) {
    const TKind kind = TKind(k);
    SCOPED_TRACE(noisyline::KindName(kind));
    TSessionPlan plan;
    // The command: the byte number of the status read at connecting ("RS 5").
    noisyline::TAim to;
    to.Dir = TDir::ToController;
    to.Match = QRegularExpression(QStringLiteral("^RS 5$"));
    to.Kind = kind;
    to.nAt = 3;
    to.nBit = 3;
    to.nDelayMs = 800;
    // The reply: status byte 2 of the first Update Status ("0").
    noisyline::TAim from = to;
    from.Dir = TDir::FromController;
    from.Match = QRegularExpression(QStringLiteral("^\\d+$"));
    from.Question = QRegularExpression(QStringLiteral("^RS 2$"));
    from.nAt = 0;
    from.nBit = 0;
    plan.Aims = {to, from};
    const TSession noisy = Run(plan);
    for (const auto& r : noisy.Records) ++made[size_t(int(r.Kind) * 2 + int(r.Dir))];
    Compare(clean, noisy);
  }
  for (int k = 0; k < noisyline::kKinds; ++k)
    for (int dir = 0; dir < 2; ++dir)
      EXPECT_EQ(made[size_t(k * 2 + dir)], 1)
          << noisyline::KindName(TKind(k)) << (dir == 0 ? " to" : " from") << " the controller";
}

}  // namespace
}  // namespace noisyconsole

#endif
