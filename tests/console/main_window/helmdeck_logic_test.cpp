// The main window's behaviour without a controller: creation, showing, the busy switch, the
// tab-change rules while offline, the head choice and the dead-time file.
#include "console/main_window/helmdeck_logic.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/serial_device.h"
#include "platform/serial_open.h"
#include "support/special_files.h"
#include "support/test_config.h"
#include "console/tabs/services_logic.h"
#include "support/test_support.h"

namespace {

constexpr int kConnection = int(THelmdeckTabId::Connection);
constexpr int kServices = int(THelmdeckTabId::Services);
constexpr int kDialogue = int(THelmdeckTabId::Dialogue);
constexpr int kPulse = int(THelmdeckTabId::PulseOption);
constexpr int kVusk = int(THelmdeckTabId::VuskDriver);
constexpr int kBasic = int(THelmdeckTabId::BasicCalibration);

class HelmdeckLogicOffline : public ::testing::Test {
protected:
  void SetUp() override { ResetTestConfig(); }
  TTempMachine machine;
  TComPorts ports;
  TScriptedPrompter prompter;
  TTestClock clock;
  TScopedClock scoped{&clock};
};

}  // namespace

// The box keeps its text and names, in the same box, each port's device and why it did not open,
// with what to do about that port on its own line: the group to join for a device its group may
// open, the administrator for one only its owner may open; the variables that name the devices
// for the rest, once at the end. Two ports refused for different reasons each say their own.
TEST_F(HelmdeckLogicOffline, NoPortOpensGivesTheErrorAndAnEmptyList) {
  const QString plain = machine.Path("plain");
  TTempMachine::WriteFile(plain, "not a line");
  const QString usb = machine.Path("ttyUSB0");
  TTempMachine::WriteFile(usb, "");
  ASSERT_EQ(::chmod(QFile::encodeName(usb).constData(), 0660), 0);
  const QString own = machine.Path("ttyS9");
  TTempMachine::WriteFile(own, "");
  ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0600), 0);
  // The file's group is one this process is not in (root may give it; an ordinary user's own
  // group is in its session, and then no group is named).
  const bool foreignGroup = ::chown(QFile::encodeName(usb).constData(), uid_t(-1), gid_t(54321)) == 0;
  ports.Map(2, "/dev/null");
  ports.Map(3, plain);
  ports.Map(4, usb);
  ports.Map(5, own);
  const QByteArray refused = usb.toLocal8Bit(), refused2 = own.toLocal8Bit();
  SetSerialOpenCall([refused, refused2](const char* file, int flags) {
    if (refused == file || refused2 == file) {
      errno = EACCES;
      return -1;
    }
    return ::open(file, flags);
  });
  THelmdeckLogic w;
  w.Create();
  SetSerialOpenCall(nullptr);
  EXPECT_TRUE(w.View.lComPorts.isEmpty());
  const auto ownerOf = [](const QFileInfo& f) { return f.owner().isEmpty() ? QString::number(f.ownerId()) : f.owner(); };
  const auto groupOf = [](const QFileInfo& f) { return f.group().isEmpty() ? QString::number(f.groupId()) : f.group(); };
  const QFileInfo f(usb), g(own);
  const QString group = groupOf(f);
  const QString onlyOwner = g.ownerId() == 0 ? QStringLiteral("root") : "its owner " + ownerOf(g);
  QStringList lines{"No valid COM ports found on this system",
                    "COM1: /nonexistent/helmdeck-test-com1: No such file or directory.",
                    "COM2: /dev/null: it is not a serial line.",
                    "COM3: " + plain + ": it is a plain file, not a serial line.",
                    QStringLiteral("COM4: %1: Permission denied (owner %2, group %3, mode -rw-rw----).")
                        .arg(usb, ownerOf(f), group),
                    QStringLiteral("COM5: %1: Permission denied (owner %2, group %3, mode -rw-------). Only %4 "
                                   "may read and write it: ask the administrator for access")
                        .arg(own, ownerOf(g), groupOf(g), onlyOwner)};
  for (int n = 6; n <= 8; ++n)
    lines << QStringLiteral("COM%1: /nonexistent/helmdeck-test-com%1: No such file or directory.").arg(n);
  ASSERT_EQ(prompter.Shown.size(), 1);
  const QStringList shown = prompter.Shown[0].sText.split('\n');
  ASSERT_EQ(shown.size(), lines.size() + 1) << prompter.Shown[0].sText.toStdString();
  for (int i = 0; i < lines.size(); ++i) EXPECT_TRUE(shown[i].startsWith(lines[i])) << i << ": " << shown[i].toStdString();
  // Each remedy on its port's line, and on no other.
  const QString groupRemedy = QStringLiteral(" Members of group \"%1\" may read and write it: join that group").arg(group);
  if (foreignGroup) {
    EXPECT_TRUE(shown[4].contains(groupRemedy)) << shown[4].toStdString();
  }
  EXPECT_FALSE(shown[4].contains("ask the administrator")) << shown[4].toStdString();
  EXPECT_FALSE(shown[5].contains("Members of group")) << shown[5].toStdString();
  EXPECT_EQ(shown.last(), "HELMDECK_COM1 .. HELMDECK_COM8 name the devices of COM1 .. COM8 (such as "
                          "HELMDECK_COM1=/dev/ttyUSB0 for a USB adaptor): point one at the reader's serial line.");
  EXPECT_EQ(prompter.Shown[0].Type, TMsgDlgType::mtError);
  EXPECT_EQ(int(Config.nComPort), 3);
}

TEST_F(HelmdeckLogicOffline, StoredPortChoiceAndFallback) {
  TBarePty a, b;
  ports.Map(2, a.Path());
  ports.Map(5, b.Path());
  struct Case {
    int stored;
    int selectedIndex;
    int storedAfter;
    bool message;
  } cases[] = {{5, 1, 5, false}, {2, 0, 2, false}, {3, 0, 2, true}, {0, 0, 2, true}};
  for (const Case& c : cases) {
    prompter.Shown.clear();
    Config.nComPort = uint8_t(c.stored);
    THelmdeckLogic w;
    w.Create();
    EXPECT_EQ(w.View.lComPorts, (QList<int>{2, 5}));
    EXPECT_EQ(w.View.nComIndex, c.selectedIndex) << c.stored;
    EXPECT_EQ(int(Config.nComPort), c.storedAfter) << c.stored;
    if (c.message) {
      ASSERT_EQ(prompter.Shown.size(), 1);
      EXPECT_EQ(prompter.Shown[0].sText,
                "Previous choice of COM port was invalid.\r\nFirst available COM port chosen "
                "instead.");
    } else {
      EXPECT_TRUE(prompter.Shown.isEmpty()) << c.stored;
    }
  }
}

TEST_F(HelmdeckLogicOffline, CreationHidesTheLaterTabsAndSetsTheCaption) {
  THelmdeckLogic w;
  w.Create();
  EXPECT_FALSE(w.View.TabVisible[kPulse]);
  EXPECT_FALSE(w.View.TabVisible[kVusk]);
  EXPECT_FALSE(w.View.TabVisible[kBasic]);
  EXPECT_TRUE(w.View.TabVisible[kServices]);
  EXPECT_EQ(w.View.nActiveTab, kConnection);
  EXPECT_TRUE(w.View.sCaption.startsWith("Velmar TL/OSL Helmdeck   V4.51    "));
  EXPECT_GT(w.View.sCaption.size(), QString("Velmar TL/OSL Helmdeck   V4.51    ").size());
  EXPECT_EQ(w.View.sStatus, "Quenta Status: Not Connected");
  EXPECT_EQ(w.View.sLoginCaption, "&Connect to Quenta");
  EXPECT_TRUE(w.View.bBlueOnEnabled);
  EXPECT_FALSE(w.StatusPollRunning());

  Config.bBlueDisabled = true;
  THelmdeckLogic w2;
  w2.Create();
  EXPECT_FALSE(w2.View.bBlueOnEnabled);
}

TEST_F(HelmdeckLogicOffline, ShowingFollowsTheHeadType) {
  struct Case {
    int head;
    bool pulse, vusk, clas, flex, info;
  } cases[] = {{0, true, false, true, false, false}, {1, false, true, false, true, true}};
  for (const Case& c : cases) {
    Config.nHeadType = uint8_t(c.head);
    THelmdeckLogic w;
    w.Create();
    w.bLEDCalibrated = {true, true, true};
    w.Show();
    EXPECT_EQ(w.View.TabVisible[kPulse], c.pulse) << c.head;
    EXPECT_EQ(w.View.TabVisible[kVusk], c.vusk) << c.head;
    EXPECT_FALSE(w.View.TabVisible[kBasic]);
    EXPECT_EQ(w.View.bGrpVUSKclasVisible, c.clas);
    EXPECT_EQ(w.View.bGrpVUSKflexVisible, c.flex);
    EXPECT_EQ(w.View.bGrpVUSKinfoVisible, c.info);
    EXPECT_EQ(w.bLEDCalibrated, (std::array<bool, 3>{}));
  }
  // Another head type changes nothing.
  Config.nHeadType = 7;
  THelmdeckLogic w;
  w.Create();
  const THelmdeckView before = w.View;
  w.Show();
  EXPECT_EQ(w.View.TabVisible, before.TabVisible);
  EXPECT_EQ(w.View.bGrpVUSKflexVisible, before.bGrpVUSKflexVisible);
}

TEST_F(HelmdeckLogicOffline, HeadChoiceSetsTheHeadTypeAndTheTabs) {
  THelmdeckLogic w;
  w.Create();
  w.ApplyHeadChoice(1);
  EXPECT_EQ(int(Config.nHeadType), 1);
  EXPECT_FALSE(w.View.TabVisible[kPulse]);
  EXPECT_TRUE(w.View.TabVisible[kVusk]);
  EXPECT_TRUE(w.View.bGrpVUSKflexVisible);
  EXPECT_TRUE(w.View.bGrpVUSKinfoVisible);
  EXPECT_FALSE(w.View.bGrpVUSKclasVisible);
  w.ApplyHeadChoice(0);
  EXPECT_EQ(int(Config.nHeadType), 0);
  EXPECT_TRUE(w.View.TabVisible[kPulse]);
  EXPECT_FALSE(w.View.TabVisible[kVusk]);
  EXPECT_FALSE(w.View.bGrpVUSKinfoVisible);
  EXPECT_FALSE(w.View.TabVisible[kBasic]);
}

TEST_F(HelmdeckLogicOffline, OfflineEveryTabChangeReturnsToConnection) {
  THelmdeckLogic w;
  w.Create();
  const int beeps = prompter.nBeeps;
  EXPECT_EQ(w.TabChanging(kServices), kConnection);
  EXPECT_EQ(w.View.sHints, "Connect to the Quenta first");
  EXPECT_EQ(prompter.nBeeps, beeps + 1);
  EXPECT_EQ(w.TabChanging(kDialogue), kConnection);
  EXPECT_EQ(w.View.nActiveTab, kConnection);
  EXPECT_FALSE(w.StatusPollRunning());
}

TEST_F(HelmdeckLogicOffline, BusySwitch) {
  THelmdeckLogic w;
  TServicesLogic services(w);
  w.Create();
  w.Complete(true);
  EXPECT_TRUE(w.bBusy);
  EXPECT_TRUE(w.BlinkRunning());
  EXPECT_TRUE(w.View.bWaitingVisible);
  EXPECT_FALSE(w.View.bServiceGroupsEnabled);
  EXPECT_FALSE(w.View.bPMTGroupEnabled);
  EXPECT_FALSE(w.StatusPollRunning());
  w.ActionTimerTick();
  EXPECT_FALSE(w.View.bWaitingVisible);
  w.ActionTimerTick();
  EXPECT_TRUE(w.View.bWaitingVisible);
  w.Complete(false);
  EXPECT_FALSE(w.bBusy);
  EXPECT_FALSE(w.BlinkRunning());
  EXPECT_FALSE(w.View.bWaitingVisible);
  EXPECT_TRUE(w.View.bServiceGroupsEnabled);
  EXPECT_TRUE(w.View.bPMTGroupEnabled);
  // While a count runs (its caption is no longer "S&tart") the count group stays enabled.
  services.View.sPMTCaption = "Sto&p";
  w.Complete(true);
  EXPECT_FALSE(w.View.bServiceGroupsEnabled);
  EXPECT_TRUE(w.View.bPMTGroupEnabled);
}

TEST_F(HelmdeckLogicOffline, DeadTimeFile) {
  struct Case {
    const char* name;
    QByteArray file;
    int points;
    int lastCount;
  } cases[] = {
      {"no points", "0\r\n", 0, 0},
      {"three points", "3\r\n100\r\n200\r\n300\r\n", 3, 300},
      {"more announced than written", "4\r\n100\r\n200\r\n", 2, 200},
      {"not a number", "x\r\n", 0, 0},
  };
  for (const Case& c : cases) {
    TTempMachine::WriteFile(machine.Maker() + "/DeadTime.txt", c.file);
    THelmdeckLogic w;
    w.Create();
    EXPECT_EQ(w.DeadTimeData.NofDpoints, c.points) << c.name;
    const auto pts = w.RawCountsPoints();
    ASSERT_EQ(int(pts.size()), c.points + 1) << c.name;
    EXPECT_EQ(pts[0], QPointF(0, 0));
    if (c.points > 0) {
      EXPECT_EQ(pts.back(), QPointF(2.0 * c.points, c.lastCount / 1000.0)) << c.name;
    }
  }
  // A file announcing more than the 50 points that fit is read up to 50.
  QByteArray big = "60\r\n";
  for (int i = 1; i <= 60; ++i) big += QByteArray::number(i * 1000) + "\r\n";
  TTempMachine::WriteFile(machine.Maker() + "/DeadTime.txt", big);
  THelmdeckLogic w;
  w.Create();
  EXPECT_EQ(w.DeadTimeData.NofDpoints, 50);
  EXPECT_EQ(w.DeadTimeData.Counts[50], 50000);
}

TEST_F(HelmdeckLogicOffline, SafeFilterQuestion) {
  THelmdeckLogic w;
  w.Create();
  prompter.Shown.clear();
  EXPECT_EQ(w.AskSafeFilters(false), TModalResult(mbNo));
  EXPECT_TRUE(prompter.Shown.isEmpty());

  prompter.Answers = {mbNo};
  EXPECT_EQ(w.AskSafeFilters(true), TModalResult(mbNo));
  ASSERT_EQ(prompter.Shown.size(), 1);
  EXPECT_EQ(prompter.Shown[0].sText,
            "Do you want to go to safe filter position?\r\nSafe lower filter pos: 2\r\nSafe upper "
            "filter pos: 3");
  EXPECT_EQ(prompter.Shown[0].Buttons, TMsgDlgButtons(mbYesNoCancel));

  prompter.Answers = {mbCancel};
  EXPECT_EQ(w.AskSafeFilters(true), TModalResult(mbCancel));

  Config.nSafeFlt2Pos = 0;
  prompter.Shown.clear();
  prompter.Answers = {mbYes};
  EXPECT_EQ(w.AskSafeFilters(true), TModalResult(mbCancel));
  EXPECT_EQ(prompter.LastText(), "Safe filter position must be defined in Runwright");
  EXPECT_FALSE(w.bBusy);
}

TEST(HelmdeckWindowFrame, WidenedOrNarrowedTheWindowStaysInTheScreenArea) {
  // The design window of 707 x 611 pixels centred on a 1280 x 1024 screen lies at (286, 206);
  // widened by 500 pixels it is 1207 wide and ends at the screen's right edge: x = 1280 - 1207.
  const QRect screen(0, 0, 1280, 1024);
  struct Case {
    const char* name;
    QRect frame;
    int extra;
    QRect area;
    QRect placed;
  } cases[] = {
      {"centred, widened", QRect(286, 206, 707, 611), 500, screen, QRect(73, 206, 1207, 611)},
      {"at the left edge, widened", QRect(0, 206, 707, 611), 500, screen, QRect(0, 206, 1207, 611)},
      {"narrowed keeps its left edge", QRect(73, 206, 1207, 611), -500, screen,
       QRect(73, 206, 707, 611)},
      {"partly left of the screen", QRect(-50, 10, 707, 611), 500, screen, QRect(0, 10, 1207, 611)},
      {"below the bottom", QRect(100, 500, 707, 611), 500, screen, QRect(73, 413, 1207, 611)},
      // A second screen to the right whose area leaves 40 pixels for a task bar at its bottom.
      {"on the second screen", QRect(1280 + 286, 206, 707, 611), 500, QRect(1280, 0, 1280, 984),
       QRect(1280 + 73, 206, 1207, 611)},
      // Wider than the area: at its left edge, the right end off the area.
      {"screen narrower than the window", QRect(158, 78, 707, 611), 500, QRect(0, 0, 1024, 768),
       QRect(0, 78, 1207, 611)},
      {"area lower than the window", QRect(10, 0, 707, 611), 0, QRect(0, 30, 1280, 570),
       QRect(10, 30, 707, 611)},
  };
  for (const Case& c : cases) {
    const QRect r = ResizedWindowFrame(c.frame, c.extra, c.area);
    EXPECT_EQ(r, c.placed) << c.name << ": got " << r.x() << ", " << r.y() << ", " << r.width()
                           << " x " << r.height();
  }
}

TEST_F(HelmdeckLogicOffline, AHiddenTabIsNeverActive) {
  THelmdeckLogic w;
  w.Create();
  w.Show();
  const int beeps = prompter.nBeeps;
  // Offline a hidden tab gets the offline rule like any other.
  EXPECT_EQ(w.TabChanging(kVusk), kConnection);
  EXPECT_EQ(w.View.sHints, "Connect to the Quenta first");
  EXPECT_EQ(prompter.nBeeps, beeps + 1);
  // A tab that is hidden while it is active gives way to "Connection".
  w.View.nActiveTab = kBasic;
  w.View.TabVisible[kBasic] = true;
  w.Show();
  EXPECT_FALSE(w.View.TabVisible[kBasic]);
  EXPECT_EQ(w.View.nActiveTab, kConnection);
  w.View.nActiveTab = kPulse;
  w.ApplyHeadChoice(1);
  EXPECT_EQ(w.View.nActiveTab, kConnection);
}

// A FIFO, a sparse file of 64 GB or a link to /dev/zero as "DeadTime.txt": the window is made
// at once (no wait for a writer, nothing read into memory) without points, and the user is told
// which file was not read.
TEST_F(HelmdeckLogicOffline, ADeadTimeFileThatIsNoMeasurementIsNotReadAndTheUserIsTold) {
  const QString path = machine.Maker() + "/DeadTime.txt";
  for (TSpecialFile kind : {TSpecialFile::sfFifo, TSpecialFile::sfSparse, TSpecialFile::sfDevZero}) {
    const char* what = SpecialFileName(kind);
    ASSERT_TRUE(PlantSpecialFile(path, kind)) << what;
    prompter.Shown.clear();
    TFifoRelease release({path}, 10000);
    THelmdeckLogic w;
    w.Create();
    EXPECT_FALSE(release.Fired()) << what << ": the window waited for a writer";
    EXPECT_EQ(w.DeadTimeData.NofDpoints, 0) << what;
    QStringList told;
    for (const auto& m : prompter.Shown)
      if (m.sText.contains(path)) told << m.sText;
    ASSERT_EQ(told.size(), 1) << what << ": " << prompter.Texts().join('\n').toStdString();
    EXPECT_TRUE(told[0].contains("is not read")) << told[0].toStdString();
  }
}
