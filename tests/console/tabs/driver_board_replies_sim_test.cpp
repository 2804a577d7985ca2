// The head driver board's EEPROM backup and restore and the basic calibration groups over a noisy
// line, one fault aimed at one reply or one line on its way to the board; afterwards what the
// simulated board holds is read and compared with what the window said. Nothing the line damaged
// is stored or reported as written: a reply byte outside 0..255 is a damaged reply, a write is
// read back, and a link lost in the middle of a restore is told as such.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QRegularExpression>

#include <memory>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/basic_cal_logic.h"
#include "link/passwords.h"
#include "link/vusk/base_unit_file.h"
#include "support/console_fixture.h"

namespace {

using noisyline::TAim;
using noisyline::TDir;
using noisyline::TKind;

// A fault on the `occurrence`-th line to the board matching `match`, at its digit `digit`.
TAim BoardLineAim(const char* match, TKind kind, int occurrence, int digit, int bit = 0) {
  TAim a;
  a.Dir = TDir::ToController;
  a.Match = QRegularExpression(QString::fromLatin1(match));
  a.Kind = kind;
  a.nOccurrence = occurrence;
  a.bDigit = true;
  a.nAt = digit;
  a.nBit = bit;
  return a;
}

QByteArray BoardBytePattern(int n, int seed) {
  QByteArray b(n, 0);
  for (int i = 0; i < n; ++i) b[i] = char((i * 37 + seed * 11 + 1) & 0xFF);
  return b;
}

class BoardReplies : public TConsoleSimTest {
protected:
  BoardReplies() {
    bNoisyLine = true;
    SimOptions.fTimeScale = 1;
  }
  void SetUp() override {
    TConsoleSimTest::SetUp();
    if (HasFatalFailure()) return;
    w->ApplyHeadChoice(1);
    Connect();
  }
  void BeforeConsole() override {
    Config.nHeadType = 1;
    sim->SetParam(115, "1");
  }
  void MakeTabs() override { basic = std::make_unique<TBasicCalLogic>(*w); }
  void FreeTabs() override { basic.reset(); }
  void TearDown() override {
    TConsoleSimTest::TearDown();
    SetPrivilegedModePassword(QString());
  }
  int Made() const {
    int n = 0;
    for (const auto& r : line->Records()) n += r.bAimed;
    return n;
  }
  QString Told() const { return prompter.Texts().join(" | "); }

  std::unique_ptr<TBasicCalLogic> basic;
};

}  // namespace

TEST_F(BoardReplies, ByteBeyond255InABackupIsADamagedReply) {
  QByteArray eeprom = BoardBytePattern(16, 1);
  eeprom[5] = char(187);
  for (int i = 0; i < 16; ++i)
    if (i != 5 && uchar(eeprom[i]) == 187) eeprom[i] = 1;
  sim->SetEEProm(eeprom);
  // The byte of address 5 comes as "1887", a doubled digit of 187.
  TAim a;
  a.Dir = TDir::FromController;
  a.Question = QRegularExpression("^SP 138$");
  a.Match = QRegularExpression("^187$");
  a.Kind = TKind::Double;
  a.nAt = 1;
  line->Aim(a);
  const QString path = machine.Path("backup.dat");
  basic->SetBlockSize(16);
  prompter.FileAnswers = {path};
  basic->StoreInFileClick();
  EXPECT_EQ(Made(), 1);
  EXPECT_TRUE(prompter.Texts().contains("SPI communication error")) << Told().toStdString();
  EXPECT_TRUE(Told().contains("address 5")) << Told().toStdString();
  // No backup that holds another byte than the board's.
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_FALSE(w->bBusy);
}

TEST_F(BoardReplies, WriteGroupIsReadBackAndADifferenceTold) {
  struct TCase {
    const char* name;
    std::function<void()> write;
    TAim aim;
    const char* word;
    int written, stored;
  };
  // "SP 36 0 130 10 1 500 50": the 1 of 130 is the fourth digit; dropped, P = 30 arrives.
  // "SP 20 0 195 80 234 96 156 64" (50000, 60000, 40000): the 8 of 80 is the seventh digit;
  // flipped to 9, MaxV_FB = 195 * 256 + 90 arrives.
  const TCase cases[] = {
      {"regulation",
       [this] {
         basic->View.sP = "130";
         basic->View.sI = "10";
         basic->View.sD = "1";
         basic->View.sRegStart = "500";
         basic->View.sRegTres = "50";
         basic->WriteRegulationClick();
       },
       BoardLineAim("^SP 36 ", TKind::Drop, 1, 3), "P", 130, 30},
      {"feedback",
       [this] {
         basic->View.sMaxV_FB = "50000";
         basic->View.sAbsMaxV_led = "60000";
         basic->View.sAbsMaxV_cur = "40000";
         basic->WriteFeedbackClick();
       },
       BoardLineAim("^SP 20 ", TKind::BitFlip, 1, 6, 0), "MaxV_FB", 50000, 50010},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.Shown.clear();
    const int made = Made();
    line->Aim(c.aim);
    c.write();
    ASSERT_EQ(Made(), made + 1);
    ASSERT_EQ(sim->BoardWord(0, c.word), c.stored);
    // Told, with the word and both values.
    const QString told = Told();
    EXPECT_TRUE(told.contains(QString::fromLatin1(c.word))) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::number(c.written))) << told.toStdString();
    EXPECT_TRUE(told.contains(QString::number(c.stored))) << told.toStdString();
    EXPECT_FALSE(sim->Privileged());
    EXPECT_FALSE(w->bBusy);
    // The user writes again: now the board holds what was typed, and nothing is told.
    prompter.Shown.clear();
    c.write();
    EXPECT_EQ(sim->BoardWord(0, c.word), c.written);
    EXPECT_TRUE(prompter.Shown.isEmpty()) << Told().toStdString();
  }
}

TEST_F(BoardReplies, RestoreIsReadBackAndADamagedAddressTold) {
  const QByteArray block = BoardBytePattern(16, 3);
  const QString path = machine.Path("restore.dat");
  TTempMachine::WriteFile(path, BaseUnitFile::Encode(block));
  sim->SetEEProm(QByteArray(16, char(0)));
  // The write of address 5 ("SP 135 0 5 v") arrives as one of address 7: its fifth digit, the 5,
  // turned into a 7.
  line->Aim(BoardLineAim("^SP 135 ", TKind::BitFlip, 6, 4, 1));
  prompter.FileAnswers = {path};
  basic->LoadFromFileClick();
  ASSERT_EQ(Made(), 1);
  ASSERT_NE(sim->EEProm().left(16), block);
  const QString told = Told();
  EXPECT_TRUE(told.contains("address 5")) << told.toStdString();
  EXPECT_TRUE(told.contains(QString::number(uchar(block[5])))) << told.toStdString();
  EXPECT_FALSE(sim->Privileged());
  EXPECT_FALSE(w->bBusy);
  // Loaded again, the board holds the file.
  prompter.Shown.clear();
  prompter.FileAnswers = {path};
  basic->LoadFromFileClick();
  EXPECT_EQ(sim->EEProm().left(16), block);
  EXPECT_TRUE(prompter.Shown.isEmpty()) << Told().toStdString();
}

TEST_F(BoardReplies, RestoreCutByALostLinkSaysSo) {
  const QByteArray block = BoardBytePattern(100, 4);
  const QString path = machine.Path("cut.dat");
  TTempMachine::WriteFile(path, BaseUnitFile::Encode(block));
  sim->SetEEProm(QByteArray(100, char(0)));
  // The adaptor goes as the write of address 62 is sent.
  TAim a;
  a.Dir = TDir::ToController;
  a.Match = QRegularExpression("^SP 135 0 62 ");
  a.Kind = TKind::HangUp;
  line->Aim(a);
  prompter.FileAnswers = {path};
  basic->LoadFromFileClick();
  EXPECT_TRUE(line->HungUp());
  EXPECT_FALSE(w->bOnline);
  const QString told = Told();
  EXPECT_FALSE(told.contains("refused")) << told.toStdString();
  EXPECT_TRUE(told.contains("stopped at address 62")) << told.toStdString();
  EXPECT_TRUE(told.contains("lost")) << told.toStdString();
  EXPECT_EQ(sim->EEProm().left(62), block.left(62));
}

#endif  // HELMDECK_HAVE_QUENTA_SIM
