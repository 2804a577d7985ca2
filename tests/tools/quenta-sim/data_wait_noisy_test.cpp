// The data wait of a measurement against the simulated controller over a noisy line: while no data
// line has come, the link asks for the error code, and the first data line may arrive before the
// code's reply. A data line that lost its blank on the way ("0001 12" as "000112") is then no
// error code 112 that stops the run: the curve is asked for again and arrives whole.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>

#include "link/config_record.h"
#include "link/in_ctr.h"
#include "support/sim_fixture.h"

namespace {

using noisyline::TAim;
using noisyline::TDir;
using noisyline::TKind;

class DataWaitNoisy : public TSimTest {
protected:
  DataWaitNoisy() { bNoisyLine = true; }
  void SetUp() override {
    TSimTest::SetUp();
    if (HasFatalFailure()) return;
    Config.nSystemType = 0;
    ctr = std::make_unique<TIn_Ctr>();
    WatchPort([this] { return ctr ? ctr->Ser.get() : nullptr; });
  }
  void TearDown() override {
    ctr.reset();
    TSimTest::TearDown();
  }
  std::unique_ptr<TIn_Ctr> ctr;
};

}  // namespace

TEST_F(DataWaitNoisy, ADataLineThatLostItsBlankIsNoErrorCode) {
  ASSERT_TRUE(ctr->Connect());
  sim->SetDataValues({12, 6, 7});
  // The error code's question is held on its way (1.5 s of the program's time), so that the
  // first data line (after 1.5 s: channels of 150 model seconds at the fixture's 1/100) comes
  // while the link waits for the code; that line loses its blank.
  TAim late;
  late.Dir = TDir::ToController;
  late.Match = QRegularExpression("^RS 4$");
  late.Kind = TKind::Delay;
  late.nDelayMs = 1500;
  line->Aim(late);
  TAim blank;
  blank.Dir = TDir::FromController;
  blank.Match = QRegularExpression("^0001 12$");
  blank.Kind = TKind::Drop;
  blank.nAt = 4;
  line->Aim(blank);
  sim->ClearReceived();
  ctr->Send(QStringLiteral("OS B 450 3"));
  EXPECT_TRUE(ctr->Download(3, 1, 1));
  int made = 0;
  for (const auto& r : line->Records()) made += r.bAimed;
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(ctr->bFatalError) << ctr->FatalErrorString.toStdString();
  EXPECT_FALSE(ctr->bBreak);
  EXPECT_EQ(ctr->Curves.dimData[1], 3);
  EXPECT_EQ(std::vector<int>(ctr->Curves.xData[1].begin() + 1, ctr->Curves.xData[1].begin() + 4),
            std::vector<int>({12, 6, 7}));
  EXPECT_TRUE(Heard().contains("RD 1 3"));
}
