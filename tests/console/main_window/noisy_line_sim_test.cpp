// The console's common operations over a noisy line (noisy_console.h): every kind of fault
// mixed at a rate per byte, in both directions, and aimed faults that the protocol can detect
// where they once went unnoticed: a late reply to a completion poll with the count stopped while
// it is on its way, a busy status reply with a digit doubled ("644"), a count with a digit
// turned into a blank ("2 ").
#include "console/main_window/noisy_console.h"

#if HELMDECK_HAVE_QUENTA_SIM

namespace noisyconsole {
namespace {

TEST_F(NoisyLine, AllKindsMixedAtARatePerByte) {
  const TSession clean = Clean();
  ASSERT_FALSE(HasFailure());
  for (const uint32_t seed : {7u, 8u}) {
    SCOPED_TRACE(seed);
    TSessionPlan plan;
    plan.bNoisy = true;
    plan.Options.nSeed = seed;
    plan.Options.fRatePerByte = 0.003;
    plan.Options.Kinds = {noisyline::kAllKinds, noisyline::kAllKinds};
    Compare(clean, Run(plan));
  }
}

TEST_F(NoisyLine, DetectableFaultsAreNeverShownAsValues) {
  const TSession clean = Clean();
  ASSERT_FALSE(HasFailure());
  {
    SCOPED_TRACE("a late reply after a stopped count");
    TSessionPlan plan;
    plan.bLateCountPoll = true;
    const TSession noisy = Run(plan);
    ASSERT_EQ(noisy.Records.size(), 1u) << "the count's poll was not answered late";
    Compare(clean, noisy, false);
  }
  {
    SCOPED_TRACE("a busy status reply with a digit doubled");
    TSessionPlan plan;
    noisyline::TAim a;
    a.Match = QRegularExpression(QStringLiteral("^64$"));
    a.Question = QRegularExpression(QStringLiteral("^RS 3$"));
    a.Kind = TKind::Double;
    a.nAt = -1;
    plan.Aims.push_back(a);
    const TSession noisy = Run(plan);
    ASSERT_EQ(noisy.Records.size(), 1u) << "the turntable reset showed no busy reply";
    Compare(clean, noisy);
  }
  {
    SCOPED_TRACE("a count with a digit turned into a blank");
    TSessionPlan plan;
    noisyline::TAim a;
    a.Match = QRegularExpression(QStringLiteral("^\\d*0$"));
    a.Question = QRegularExpression(QStringLiteral("^RB$"));
    a.Kind = TKind::BitFlip;
    a.nAt = -1;  // the last digit, a 0, becomes a blank
    a.nBit = 4;
    plan.Aims.push_back(a);
    const TSession noisy = Run(plan);
    ASSERT_EQ(noisy.Records.size(), 1u) << "no count ending in 0";
    Compare(clean, noisy);
  }
}

}  // namespace
}  // namespace noisyconsole

#endif
