// The console's common operations over a noisy line (noisy_console.h): every kind of fault
// mixed at a rate per byte, in both directions, and aimed faults that the protocol can detect
// where they once went unnoticed: a late reply to a completion poll with the count stopped while
// it is on its way, a busy status reply with a digit doubled ("644"), a status byte with a digit
// doubled ("338"), a count with a digit turned into a blank ("2 ").
#include "console/main_window/noisy_console.h"

#if HELMDECK_HAVE_QUENTA_SIM

namespace noisyconsole {
namespace {

TEST_F(NoisyConsole, AllKindsMixedAtARatePerByte) {
  const TSession clean = Clean();
  ASSERT_FALSE(HasFailure());
  // Two faults in a hundred bytes: a session of some 300 bytes meets a few of them, and most
  // sessions still get through the connection to the operations behind it.
  std::vector<int> made(noisyline::kKinds * 2, 0);
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(seed);
    TSessionPlan plan;
    plan.bNoisy = true;
    plan.Options.nSeed = seed;
    plan.Options.fRatePerByte = 0.02;
    plan.Options.Kinds = {noisyline::kAllKinds, noisyline::kAllKinds};
    const TSession noisy = Run(plan);
    for (const auto& r : noisy.Records) ++made[size_t(int(r.Kind) * 2 + int(r.Dir))];
    Compare(clean, noisy);
  }
  // The seeds make every kind in each direction at least once.
  for (int k = 0; k < noisyline::kKinds; ++k)
    for (int dir = 0; dir < 2; ++dir)
      EXPECT_GE(made[size_t(k * 2 + dir)], 1)
          << noisyline::KindName(TKind(k)) << (dir == 0 ? " to" : " from") << " the controller";
}

struct TAimedCase {
  const char* sName;
  const char* sMatch;
  const char* sQuestion;
  TKind Kind;
  int nAt;
  int nBit;
};

TEST_F(NoisyConsole, DetectableFaultsAreNeverShownAsValues) {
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
  const TAimedCase cases[] = {
      // The turntable reset's busy reply "64" with a digit doubled: no status byte.
      {"a busy status reply with a digit doubled", "^64$", "^RS 3$", TKind::Double, -1, 0},
      // Status byte 0, "38", with its first digit doubled: "338" is no status byte.
      {"a status byte with a digit doubled", "^38$", "^RS 0$", TKind::Double, 0, 0},
      // The count "20" with its last digit, a 0, turned into a blank: "2 " is no number.
      {"a count with a digit turned into a blank", "^\\d*0$", "^RB$", TKind::BitFlip, -1, 4},
  };
  for (const TAimedCase& c : cases) {
    SCOPED_TRACE(c.sName);
    TSessionPlan plan;
    noisyline::TAim a;
    a.Match = QRegularExpression(QString::fromLatin1(c.sMatch));
    a.Question = QRegularExpression(QString::fromLatin1(c.sQuestion));
    a.Kind = c.Kind;
    a.nAt = c.nAt;
    a.nBit = c.nBit;
    plan.Aims.push_back(a);
    const TSession noisy = Run(plan);
    ASSERT_EQ(noisy.Records.size(), 1u) << "the aimed line did not come";
    EXPECT_FALSE(noisyline::Undetectable(noisy.Records[0])) << noisy.Records[0].Text().toStdString();
    Compare(clean, noisy);
  }
}

}  // namespace
}  // namespace noisyconsole

#endif
