// The controller software upload over a noisy line (support/noisy_line.h) to the simulated
// controller, each fault aimed at one reply: an acknowledgement lost, late or damaged after a
// block of zeros (sent again, that block would be stored twice and the final total still match),
// the install's error code damaged or late, and files that must not be read: too large for any
// controller program, missing, a folder. Afterwards the test reads the controller's program
// memory: what it really installed.
#include <gtest/gtest.h>

#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/upload_logic.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_fixture.h"
#include "support/noisy_line.h"

namespace {

using noisyline::TDir;
using noisyline::TKind;

class UploadNoisy : public TConsoleSimTest {
protected:
  UploadNoisy() {
    bNoisyLine = true;
    SimOptions.fTimeScale = 1.0;
    SimOptions.nListenBaud = 57600;
    SimOptions.bPaceOutput = false;
  }
  void SetUp() override {
    TConsoleSimTest::SetUp();
    if (HasFatalFailure()) return;
    Connect();
  }
  void MakeTabs() override { upload = std::make_unique<TUploadLogic>(*w); }
  void FreeTabs() override { upload.reset(); }

  // Uploads the file at `path` and answers the final question with `install`.
  void UploadFile(const QString& path, TModalResult install = mbYes) {
    prompter.FileAnswers = {path};
    prompter.InputAnswers = {{true, "KORVEDT"}};
    prompter.Answers = {install};
    upload->btnUploadQNSClick();
    // What the line still holds arrives before the controller is read.
    for (int i = 0; i < 400 && (line->Held() > 0 || InFlight()); ++i) Clock().Tick(50);
  }
  void Upload(const QByteArray& program, TModalResult install = mbYes) {
    const QString path = machine.Path("quenta_new.exe");
    TTempMachine::WriteFile(path, program);
    UploadFile(path, install);
  }
  bool Told(const QString& part) const {
    for (const QString& t : prompter.Texts())
      if (t.contains(part)) return true;
    return false;
  }
  bool HeardInstall() const {
    for (const QString& l : sim->HeardLines())
      if (l.startsWith("UW")) return true;
    return false;
  }

  std::unique_ptr<TUploadLogic> upload;
};

// Four blocks, the second all zeros.
QByteArray ProgramWithZeroBlock() {
  QByteArray p = TestBytes(121, 41);
  p += QByteArray(121, '\0');
  p += TestBytes(121 + 50, 42);
  return p;
}

struct TAckFault {
  const char* name;
  TKind kind;
};

class UploadAckFault : public UploadNoisy, public ::testing::WithParamInterface<TAckFault> {};

TEST_P(UploadAckFault, OfAZeroBlockInstallsNothing) {
  const QByteArray program = ProgramWithZeroBlock();
  const QByteArray before = sim->ProgramMemory();
  // The answer to the second frame (the zeros).
  noisyline::TAim aim;
  aim.Dir = TDir::FromController;
  aim.Match = QRegularExpression("^\\x06$");
  aim.Question = QRegularExpression("^\\x02");
  aim.nOccurrence = 2;
  aim.Kind = GetParam().kind;
  aim.nAt = 0;
  aim.nDelayMs = 12000;
  line->Aim(aim);
  Upload(program);
  ASSERT_EQ(line->RecordCount(), 1u) << "the aimed fault was not made";
  // Never a success, nothing installed, and the user knows the upload must be repeated.
  EXPECT_FALSE(Told("succesfully")) << prompter.Texts().join(" | ").toStdString();
  EXPECT_FALSE(HeardInstall());
  EXPECT_EQ(sim->ProgramMemory(), before);
  EXPECT_EQ(prompter.LastText(),
            "Quenta program cannot be loaded\r\nThe answer to block 2 of 4 was lost or damaged. "
            "The program the Quenta received may be incomplete. Nothing was installed: repeat "
            "the upload.");
  // The second frame was sent once and nothing after it.
  int frames = 0;
  for (const QString& l : sim->ReceivedLines()) frames += l.startsWith(QChar(0x02));
  EXPECT_EQ(frames, 2);
  EXPECT_FALSE(sim->Privileged());
  EXPECT_TRUE(w->bOnline);

  // The next upload goes through, and the controller holds the file as it is.
  prompter.Shown.clear();
  Upload(program);
  EXPECT_EQ(sim->ProgramMemory(), program);
  EXPECT_TRUE(prompter.LastText().startsWith("Quenta program was succesfully updated."))
      << prompter.Texts().join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ack, UploadAckFault,
                         ::testing::Values(TAckFault{"Lost", TKind::Drop},
                                           TAckFault{"LateBeyondTheWait", TKind::Delay},
                                           TAckFault{"GarbageLineBefore", TKind::Garbage}),
                         [](const ::testing::TestParamInfo<TAckFault>& i) { return std::string(i.param.name); });

TEST_F(UploadNoisy, InstallCodeThatIsNoNumberOrLateIsNeverASuccess) {
  const QByteArray program = TestBytes(300, 43);
  const char* const notConfirmed = "The update of the Quenta program could not be confirmed: ";
  const struct {
    const char* name;
    int installFailure;  // the code "UW" sets (0: it installs)
    TKind kind;
    int bit;
  } cases[] = {
      // "119" (invalid update checksum) with its middle digit damaged: "1q9".
      {"refusal damaged", 119, TKind::BitFlip, 6},
      // "0" damaged into "p": the install went through, but nothing proves it.
      {"success damaged", 0, TKind::BitFlip, 6},
      {"success late beyond the wait", 0, TKind::Delay, 0},
      {"refusal late beyond the wait", 119, TKind::Delay, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompter.Shown.clear();
    sim->ClearReceived();
    sim->SetInstallFailure(c.installFailure);
    noisyline::TAim aim;
    aim.Dir = TDir::FromController;
    aim.Match = QRegularExpression("^\\d+$");
    aim.Question = QRegularExpression("^RS 4$");
    aim.After = QRegularExpression("^UW ");
    aim.Kind = c.kind;
    aim.nAt = c.installFailure ? 1 : 0;
    aim.nBit = c.bit;
    aim.nDelayMs = 12000;
    const size_t made = line->RecordCount();
    line->Aim(aim);
    Upload(program);
    ASSERT_EQ(line->RecordCount(), made + 1) << "the aimed fault was not made";
    EXPECT_TRUE(HeardInstall());
    EXPECT_EQ(sim->Installed(), c.installFailure == 0);
    EXPECT_FALSE(Told("Quenta program was succesfully updated.")) << prompter.Texts().join(" | ").toStdString();
    const QString last = prompter.LastText();
    if (c.kind == TKind::Delay && c.installFailure) {
      // The late answer still came as a number, the install's own refusal.
      EXPECT_TRUE(last == "Quenta program was not updated. " + TIn_Ctr::ErrorText(119) ||
                  last.startsWith(notConfirmed))
          << last.toStdString();
    } else {
      EXPECT_TRUE(last.startsWith(notConfirmed)) << last.toStdString();
    }
    EXPECT_FALSE(sim->Privileged());
    EXPECT_TRUE(w->bOnline);
  }
  // A clean install is confirmed.
  prompter.Shown.clear();
  sim->SetInstallFailure(0);
  Upload(program);
  EXPECT_TRUE(prompter.LastText().startsWith("Quenta program was succesfully updated."));
  EXPECT_EQ(sim->ProgramMemory(), program);
}

TEST_F(UploadNoisy, FileTooLargeOrUnreadableIsRefusedBeforeAnythingIsSent) {
  // A sparse terabyte: read whole it ends the console.
  const QString huge = machine.Path("quenta_huge.exe");
  {
    const int fd = ::open(QFile::encodeName(huge).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(1) << 40), 0);
    ::close(fd);
  }
  const QString folder = machine.Path("quenta_folder.exe");
  ASSERT_TRUE(QDir().mkpath(folder));
  const struct {
    QString path;
    QString reason;
  } cases[] = {
      {huge, "It holds 1099511627776 bytes, more than the 4194304 such a file can have."},
      {machine.Path("quenta_missing.exe"), "No such file or directory."},
      {folder, "It is a folder, not a regular file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    prompter.Shown.clear();
    sim->ClearReceived();
    UploadFile(c.path);
    EXPECT_EQ(prompter.LastText(), c.path + " cannot be opened\r\n" + c.reason);
    EXPECT_EQ(prompter.InputAnswers.size(), 1u);  // no password asked
    EXPECT_TRUE(sim->ReceivedLines().isEmpty()) << sim->ReceivedLines().join(" | ").toStdString();
    EXPECT_FALSE(upload->Running());
  }
  // The next action works.
  prompter.Shown.clear();
  Upload(TestBytes(130, 44));
  EXPECT_TRUE(prompter.LastText().startsWith("Quenta program was succesfully updated."));
}

}  // namespace

#else
TEST(UploadNoisy, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
