// The head driver board tab, the basic calibration tab and the controller software upload
// against the simulated controller: identification, LED power calibration (to its end, stopped,
// failing on the error bit, timed out), store calibration, the service-password unlock, EEPROM
// backup and restore with their failures, the basic calibration groups, and uploads of files of
// every remainder with refused frames and a refused install.
#include <gtest/gtest.h>

#include "support/full_disk.h"
#include "support/special_files.h"
#include "support/test_support.h"

#if HELMDECK_HAVE_QUENTA_SIM

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <string>

#include "link/vusk/base_unit_file.h"
#include "console/tabs/basic_cal_logic.h"
#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/upload_logic.h"
#include "console/tabs/vusk_driver_logic.h"
#include "link/passwords.h"
#include "quenta-sim/quenta_sim.h"
#include "support/console_fixture.h"

namespace {

// The three tab logics are built on the same console logic w, so a click on one of them shows in
// the shared w->bBusy and w->View, and the simulator tells whether privileged mode was closed
// again afterwards.
class DriverBoardSim : public TConsoleSimTest {
protected:
  // The board's calibration and its ready bits run in the clock's own seconds, the pace at which
  // the console polls them.
  DriverBoardSim() { SimOptions.fTimeScale = 1; }
  // The head choice is applied before Connect(), because identifying the driver board at connect
  // depends on the head type. After a fatal failure in the base SetUp the rest is left out, since
  // w may not be usable then.
  void SetUp() override {
    TConsoleSimTest::SetUp();
    if (HasFatalFailure()) return;
    w->ApplyHeadChoice(1);
    Connect();
  }
  // The head type has to agree on both sides: the console takes it from the configuration record,
  // the simulated controller from its parameter 115.
  void BeforeConsole() override {
    Config.nHeadType = 1;
    sim->SetParam(115, "1");  // the automated head's driver board behind "SP"
  }
  void MakeTabs() override {
    driver = std::make_unique<TVuskDriverLogic>(*w);
    basic = std::make_unique<TBasicCalLogic>(*w);
    upload = std::make_unique<TUploadLogic>(*w);
  }
  // The tabs refer to *w, so they are freed here, in the reverse order of MakeTabs().
  void FreeTabs() override {
    upload.reset();
    basic.reset();
    driver.reset();
  }
  // Both passwords are set through free functions and not on an object of the fixture, so a value
  // set by one test, such as "other" in the service-password test, would outlast it without these
  // calls.
  void TearDown() override {
    TConsoleSimTest::TearDown();
    SetPrivilegedModePassword(QString());
    SetServicePassword(QString());
  }
  // "EP" lines the controller heard, in order (the password as sent).
  QStringList EPLines() {
    // One clean run of privileged mode gives exactly two entries: "EP" with the password, which
    // opens it, and a bare "EP", which closes it. Tests compare the whole list, so a second
    // opening or an absent close shows up.
    QStringList out;
    for (const QString& l : Heard())
      if (l.startsWith("EP")) out << l;
    return out;
  }
  // Counts messages equal to `text` as a whole, repeats included; contains() could not tell one
  // message from two.
  int Count(const QString& text) const {
    int n = 0;
    for (const QString& t : prompter.Texts()) n += t == text;
    return n;
  }

  std::unique_ptr<TVuskDriverLogic> driver;
  std::unique_ptr<TBasicCalLogic> basic;
  std::unique_ptr<TUploadLogic> upload;
};


}  // namespace

// ---- Identification, pass-through -------------------------------------------------------------

TEST_F(DriverBoardSim, IdentificationAndSerialNumberAtConnect) {
  EXPECT_TRUE(w->View.bGrpVUSKinfoVisible);
  EXPECT_EQ(w->View.sCPLDvers, "5");
  EXPECT_EQ(w->View.sDriverSN, "2580772");
}

TEST_F(DriverBoardSim, ResponseOfTwentyThreePointsInThreePages) {
  std::vector<std::pair<int, int>> pts;
  // x and y grow at different rates and y has an offset, so swapped or shifted points would not
  // match: the last one is (23000, 16103).
  for (int i = 1; i <= 23; ++i) pts.emplace_back(i * 1000, i * 700 + 3);
  sim->SetLEDResponse(1, true, pts);
  sim->SetBoardWord(1, "nCalPts", 23);  // command 21 gives the number of points
  driver->SelectLightSource(1);
  ASSERT_EQ(driver->View.Stored.size(), 23u);
  EXPECT_EQ(driver->View.Stored[22], QPointF(23000, 23 * 700 + 3));
  EXPECT_EQ(driver->View.sTitle, "IR LED response");
  int pages = 0;
  for (const QString& l : Heard()) pages += l.startsWith("SP 23 1 ");
  // For 23 points, three requests fit a page size of 8 to 11. No such size divides 23, so the last
  // page is partly filled and the list must end at the announced number of points.
  EXPECT_EQ(pages, 3);
  EXPECT_TRUE(prompter.Shown.isEmpty());
}

TEST(CalibrationTarget, SearchTargetsOfT40000) {
  // The targets are 1/2000, 1/100, 1/10 and the whole of the full value; step 4 keeps the whole.
  // For 40000 that gives 20, 400, 4000, 40000 and 40000 again.
  const int expected[] = {20, 400, 4000, 40000, 40000};
  for (int d = 0; d <= 4; ++d) EXPECT_EQ(TVuskDriverLogic::CalibrationTarget(40000, d), expected[d]);
  EXPECT_EQ(TVuskDriverLogic::CalibrationTarget(5000, 0), 2);   // 2.5 to even
  EXPECT_EQ(TVuskDriverLogic::CalibrationTarget(15000, 2), 1500);
}

// ---- LED power calibration --------------------------------------------------------------------

TEST_F(DriverBoardSim, CalibrationRunsToItsEndAndOffersStore) {
  prompter.Answers = {mbNo};  // no safe filter move
  std::vector<int> seen;
  // The callback must be in place before the click: StartCalibrationClick() returns after the
  // calibration has ended, and the passes are reported from inside it.
  driver->OnCalibrationPass = [&](int d) { seen.push_back(d); };
  driver->StartCalibrationClick();
  EXPECT_FALSE(driver->Calibrating());
  ASSERT_FALSE(seen.empty());
  // The passes follow the board from the first search step (points done 0) through every step of
  // the search (0..4) to its last point (4 search steps and 10 points).
  std::string shown;
  for (int d : seen) shown += std::to_string(d) + " ";
  EXPECT_EQ(seen.front(), 0) << shown;
  EXPECT_EQ(seen.back(), 14) << shown;
  // is_sorted accepts repeats, as several polls may see the same number of points done, but a
  // count that falls back fails.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << shown;
  for (int d = 0; d <= 4; ++d)
    EXPECT_NE(std::find(seen.begin(), seen.end(), d), seen.end()) << d << " not in " << shown;
  EXPECT_TRUE(w->bLEDCalibrated[0]);
  EXPECT_TRUE(driver->View.bStoreVisible);
  EXPECT_TRUE(driver->View.bStartVisible);
  EXPECT_FALSE(driver->View.bStopVisible);
  EXPECT_FALSE(driver->View.bOperationShown);
  EXPECT_FALSE(driver->View.bSearchBoxesVisible);
  EXPECT_EQ(driver->View.sStoredLegend, "Stored");
  EXPECT_EQ(driver->View.sTitle, "Blue LED response");
  EXPECT_EQ(driver->View.Measured.size(), 10u);
  // One safe-filter question, nothing else shown.
  EXPECT_EQ(prompter.Shown.size(), 1);
  const QStringList ep = EPLines();
  // Two lines for the whole calibration: privileged mode is opened once and closed once, not
  // around each board command.
  ASSERT_EQ(ep.size(), 2);
  EXPECT_EQ(ep[0], "EP KORVEDT");
  EXPECT_EQ(ep[1], "EP");
  EXPECT_FALSE(sim->Privileged());

  // Another source shows no measured response and offers no store; back again it does.
  driver->SelectLightSource(2);
  EXPECT_TRUE(driver->View.Measured.empty());
  EXPECT_FALSE(driver->View.bStoreVisible);
  EXPECT_EQ(driver->View.sTitle, "Green LED response");
  driver->SelectLightSource(0);
  EXPECT_EQ(driver->View.Measured.size(), 10u);
  EXPECT_TRUE(driver->View.bStoreVisible);

  // Store calibration: "SP 24 0", the board's busy bit waited for, privileged mode closed.
  sim->ClearReceived();
  driver->StoreCalibrationClick();
  // The one message is still the safe-filter question from the calibration above, as Shown was not
  // cleared; storing adds none of its own.
  EXPECT_TRUE(prompter.Shown.size() == 1) << prompter.Texts().join(" | ").toStdString();
  EXPECT_TRUE(Heard().contains("SP 24 0"));
  EXPECT_EQ(EPLines(), (QStringList{"EP KORVEDT", "EP"}));
  // The flag true selects the stored response, the one the paging test above fills and reads back
  // as View.Stored. Equality with the other response shows that the board took over the new
  // calibration.
  EXPECT_EQ(sim->LEDResponse(0, true), sim->LEDResponse(0, false));
  EXPECT_TRUE(driver->View.bStoreEnabled);
  EXPECT_FALSE(driver->View.bOperationShown);
}

TEST_F(DriverBoardSim, CalibrationStoppedByTheUser) {
  prompter.Answers = {mbNo};
  // The stop is pressed from inside a pass, because the test gets control back from
  // StartCalibrationClick() no earlier than the end of the calibration. The search has then
  // reached step 2, so the board is at work.
  driver->OnCalibrationPass = [&](int d) {
    if (d >= 2) driver->StopCalibrationClick();
  };
  driver->StartCalibrationClick();
  EXPECT_FALSE(driver->Calibrating());
  // "SP 30" is the line that carries the stop to the board; resetting the window alone would leave
  // the calibration running there.
  EXPECT_TRUE(Heard().contains("SP 30"));
  EXPECT_FALSE(w->bLEDCalibrated[0]);
  EXPECT_FALSE(driver->View.bStoreVisible);
  EXPECT_TRUE(driver->View.bStartVisible);
  EXPECT_FALSE(driver->View.bSearchBoxesVisible);
  EXPECT_EQ(driver->View.sBottomCaption, "");
  // Just the safe-filter question: a stop by the user is not told as an error.
  EXPECT_EQ(prompter.Shown.size(), 1);
  EXPECT_FALSE(sim->Privileged());
}

TEST_F(DriverBoardSim, CalibrationErrorBitIsReportedNotStored) {
  sim->SetCalibrationError(true);
  prompter.Answers = {mbNo};
  driver->StartCalibrationClick();
  EXPECT_EQ(prompter.LastText(), "Error during driver board calibration");
  // The calibrated flag must stay false after an error: the store button follows it, and a failed
  // response could otherwise be stored on the board.
  EXPECT_FALSE(w->bLEDCalibrated[0]);
  EXPECT_FALSE(driver->View.bStoreVisible);
  EXPECT_FALSE(sim->Privileged());
}

TEST_F(DriverBoardSim, CalibrationTimesOutAfterSixHundredSeconds) {
  prompter.Answers = {mbNo};
  // Each pass moves the test clock on by 601 s, so the first poll already takes the calibration
  // past its limit of 600 s without any real waiting.
  driver->OnCalibrationPass = [&](int) { clock.Advance(601000); };
  driver->StartCalibrationClick();
  EXPECT_EQ(prompter.LastText(), "Timeout error");
  EXPECT_FALSE(w->bLEDCalibrated[0]);
  EXPECT_TRUE(driver->View.bStartVisible);
  EXPECT_FALSE(sim->Privileged());
}

TEST_F(DriverBoardSim, CalibrationFailingTransactionClosesPrivilegedMode) {
  prompter.Answers = {mbNo};
  // The failure of command 34 is armed once a search step is done, so it hits a calibration
  // already under way and not its start.
  driver->OnCalibrationPass = [&](int d) {
    if (d >= 1) sim->FailBoardCommand(34, 1);
  };
  driver->StartCalibrationClick();
  // The same text is expected twice, which is why it is counted and not just looked for.
  EXPECT_EQ(Count("SPI communication error"), 2);
  EXPECT_FALSE(sim->Privileged());
  EXPECT_TRUE(driver->View.bStartVisible);
  EXPECT_FALSE(driver->View.bOperationShown);
}

TEST_F(DriverBoardSim, CancelledSafeFilterQuestionStartsNothing) {
  // Cancel differs from No: No goes on without moving a filter, as in the tests above, while
  // Cancel gives up before privileged mode is opened or the board is addressed.
  prompter.Answers = {mbCancel};
  driver->StartCalibrationClick();
  EXPECT_FALSE(Heard().contains("SP 3 0"));
  EXPECT_TRUE(EPLines().isEmpty());
}

// ---- Service password, boot -------------------------------------------------------------------

TEST_F(DriverBoardSim, ServicePasswordUnlocksTheBasicTab) {
  const int basicTab = int(THelmdeckTabId::BasicCalibration);
  // Each input answer is a pair: whether the dialog was accepted, and the text typed in it. The
  // second try below has the right text in a cancelled dialog, which must not unlock the tab.
  prompter.InputAnswers = {{true, "wrong"}};
  driver->BasicSetupClick();
  EXPECT_EQ(prompter.LastText(), "Invalid password");
  EXPECT_FALSE(w->View.TabVisible[basicTab]);
  prompter.InputAnswers = {{false, "qorvintu"}};
  driver->BasicSetupClick();
  EXPECT_FALSE(w->View.TabVisible[basicTab]);
  prompter.InputAnswers = {{true, "qorvintu"}};
  driver->BasicSetupClick();
  EXPECT_TRUE(w->View.TabVisible[basicTab]);
  // A changed setting holds instead of the default.
  w->View.TabVisible[basicTab] = false;
  SetServicePassword("other");
  prompter.InputAnswers = {{true, "qorvintu"}};
  driver->BasicSetupClick();
  EXPECT_FALSE(w->View.TabVisible[basicTab]);
  // The password never goes to the controller.
  ASSERT_TRUE(Settle());
  for (const QString& l : sim->ReceivedLines()) EXPECT_FALSE(l.contains("qorvintu"));
}

TEST_F(DriverBoardSim, BootSendsTheBoardNumberInPrivilegedMode) {
  // The choice is an index, not the number sent: entry 1 goes to the board as number 6.
  driver->SelectBootBoard(1);
  driver->BootClick();
  EXPECT_EQ(prompter.LastText(), " VUSK base unit\v will now boot. Please wait for boot to finish");
  const QStringList heard = Heard();
  // indexOf and lastIndexOf compare whole lines, so "EP" finds the closing line and not the one
  // with the password. An absent line gives -1, so the chain 0 <= ep < boot < close also proves
  // that all three were sent.
  const int ep = heard.indexOf("EP KORVEDT"), boot = heard.indexOf("SP 141 6"),
            close = heard.lastIndexOf("EP");
  EXPECT_GE(ep, 0);
  EXPECT_GT(boot, ep);
  EXPECT_GT(close, boot);
  EXPECT_FALSE(w->bBusy);
}

// ---- EEPROM backup and restore ----------------------------------------------------------------

TEST_F(DriverBoardSim, StoreAndLoadBaseUnitDataByteForByte) {
  // 300 bytes need both length bytes of the file: 300 = 1 * 256 + 44, stored high byte first as 01
  // 2C. With the data behind them the file has 302 bytes.
  const QByteArray original = TestBytes(300, 1);
  sim->SetEEProm(original);
  const QString path = machine.Path("board.dat");
  basic->SetBlockSize(300);
  prompter.FileAnswers = {path};
  basic->StoreInFileClick();
  ASSERT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join(" | ").toStdString();
  const QByteArray image = TTempMachine::ReadFile(path);
  ASSERT_EQ(image.size(), 302);
  EXPECT_EQ(image.left(2), QByteArray("\x01\x2C", 2));
  EXPECT_EQ(image.mid(2), original.left(300));
  EXPECT_EQ(prompter.FileRequests[0].sTitle, "Save Base Unit data to file");
  EXPECT_EQ(prompter.FileRequests[0].sInitialDir, machine.Maker());
  EXPECT_FALSE(w->bBusy);

  // Another content on the board; loading the file brings the first back.
  sim->SetEEProm(TestBytes(300, 2));
  // The block size is set to something else first, so that the 300 expected below can come from
  // nowhere but the file's length bytes.
  basic->SetBlockSize(1);
  sim->ClearReceived();
  prompter.FileAnswers = {path};
  basic->LoadFromFileClick();
  ASSERT_TRUE(prompter.Shown.isEmpty()) << prompter.Texts().join(" | ").toStdString();
  EXPECT_EQ(sim->EEProm().left(300), original);
  EXPECT_EQ(basic->View.nBlockSize, 300);
  EXPECT_FALSE(basic->View.bProgressVisible);
  // All 300 writes go out under a single opening of privileged mode.
  EXPECT_EQ(EPLines(), (QStringList{"EP KORVEDT", "EP"}));
  EXPECT_FALSE(sim->Privileged());
}

TEST_F(DriverBoardSim, BlockSizeOneStoresThreeBytes) {
  sim->SetEEProm(QByteArray(1, char(0x5A)));
  const QString path = machine.Path("one.dat");
  basic->SetBlockSize(1);
  prompter.FileAnswers = {path};
  basic->StoreInFileClick();
  // The size is given explicitly because the first byte is 0, which would end a plain C string at
  // once.
  EXPECT_EQ(TTempMachine::ReadFile(path), QByteArray("\x00\x01\x5A", 3));
}

TEST_F(DriverBoardSim, ReadFailurePartWayLeavesNoFileAndKeepsAnOldOne) {
  sim->SetEEProm(TestBytes(64, 3));
  sim->FailEEPromRead(40);
  basic->SetBlockSize(64);
  const QString fresh = machine.Path("fresh.dat");
  prompter.FileAnswers = {fresh};
  basic->StoreInFileClick();
  EXPECT_FALSE(QFileInfo::exists(fresh));
  EXPECT_TRUE(prompter.LastText().startsWith(
      "Reading the driver board's EEPROM stopped at address 40"))
      << prompter.LastText().toStdString();
  EXPECT_TRUE(prompter.LastText().contains(fresh));
  // An older backup of the same name stays as it was; no temporary file is left behind.
  const QString old = machine.Path("old.dat");
  // A valid image in itself: length 2, then the bytes 1 and 2.
  TTempMachine::WriteFile(old, QByteArray("\x00\x02\x01\x02", 4));
  prompter.FileAnswers = {old};
  basic->StoreInFileClick();
  EXPECT_EQ(TTempMachine::ReadFile(old), QByteArray("\x00\x02\x01\x02", 4));
  EXPECT_EQ(QDir(machine.Path("")).entryList(QDir::Files), QStringList{"old.dat"});
  EXPECT_FALSE(w->bBusy);
  EXPECT_FALSE(basic->View.bProgressVisible);
}

// A full disk: the backup that was there stays byte for byte, the failure is told with the
// system's reason, and the tab is idle again.
TEST_F(DriverBoardSim, FullDiskKeepsTheOldBackup) {
  TFullDisk disk;
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  const QString path = disk.Path("board.dat");
  // The old backup has 302 bytes and the new one would have 66. Overwriting in place would need no
  // further room, so the refusal expected below shows that the new content is written beside the
  // old file before it takes its place.
  const QByteArray old = BaseUnitFile::Encode(TestBytes(300, 7));
  TTempMachine::WriteFile(path, old);
  disk.Fill();
  sim->SetEEProm(TestBytes(64, 8));
  basic->SetBlockSize(64);
  prompter.FileAnswers = {path};
  basic->StoreInFileClick();
  EXPECT_EQ(prompter.LastText(),
            path + " cannot be written (" + QString::fromLocal8Bit(std::strerror(ENOSPC)) + ").");
  EXPECT_EQ(TTempMachine::ReadFile(path), old);
  // Hidden files are listed as well, so a leftover temporary file with a dot name would be seen,
  // just as the disk's own .filler is.
  EXPECT_EQ(QDir(disk.Root()).entryList(QDir::Files | QDir::Hidden), (QStringList{".filler", "board.dat"}));
  EXPECT_FALSE(w->bBusy);
  EXPECT_FALSE(basic->View.bProgressVisible);
}

TEST_F(DriverBoardSim, FileThatCannotBeCreated) {
  const QString path = machine.Path("missing-folder/x.dat");
  prompter.FileAnswers = {path};
  basic->StoreInFileClick();
  EXPECT_EQ(prompter.LastText(), path + " cannot be opened");
  // The target file is tried before the first EEPROM byte is asked for, so a bad path is told at
  // once and not after a long read.
  EXPECT_FALSE(Heard().contains("SP 134 0 0"));
}

TEST_F(DriverBoardSim, ShortPaddedOrEmptyFilesAreRefusedBeforeAnyWrite) {
  const QByteArray board = TestBytes(300, 4);
  sim->SetEEProm(board);
  // In order: 5 bytes announced but 2 present; 1 announced but 2 present; a length of zero; half a
  // length field; nothing at all. The announced length must be above zero and match the data
  // exactly.
  const struct {
    const char* name;
    QByteArray image;
  } cases[] = {
      {"short.dat", QByteArray("\x00\x05\x01\x02", 4)},
      {"padded.dat", QByteArray("\x00\x01\x01\x02", 4)},
      {"zero.dat", QByteArray("\x00\x00", 2)},
      {"tiny.dat", QByteArray("\x01", 1)},
      {"empty.dat", QByteArray()},
  };
  for (const auto& c : cases) {
    const QString path = machine.Path(c.name);
    TTempMachine::WriteFile(path, c.image);
    sim->ClearReceived();
    prompter.FileAnswers = {path};
    basic->LoadFromFileClick();
    EXPECT_TRUE(prompter.LastText().startsWith(path + " is not a valid Base Unit data file"))
        << c.name << ": " << prompter.LastText().toStdString();
    // Not even an "EP" line: the file is checked in full before privileged mode is opened.
    EXPECT_TRUE(Heard().isEmpty()) << c.name;
  }
  EXPECT_EQ(sim->EEProm().left(300), board);
  // 256 is the block size the tab starts with, as this test sets none; refused files do not change
  // it.
  EXPECT_EQ(basic->View.nBlockSize, 256);
}

// A FIFO or a device chosen as the file to load is refused at once (no wait for a writer),
// naming it, and nothing goes to the board; a sparse file is too long for a block.
TEST_F(DriverBoardSim, AFifoOrADeviceChosenToLoadIsRefusedAtOnce) {
  const QByteArray board = TestBytes(300, 4);
  sim->SetEEProm(board);
  for (TSpecialFile kind : {TSpecialFile::sfFifo, TSpecialFile::sfDevZero, TSpecialFile::sfSparse}) {
    const QString path = machine.Path("planted.dat");
    ASSERT_TRUE(PlantSpecialFile(path, kind));
    // Guards against a hang: opening a FIFO for reading can block until a writer comes. If the
    // load has not returned after 10 s the release ends the wait, and Fired() turns that into a
    // failure.
    TFifoRelease release({path}, 10000);
    sim->ClearReceived();
    prompter.FileAnswers = {path};
    basic->LoadFromFileClick();
    EXPECT_FALSE(release.Fired()) << SpecialFileName(kind) << ": the load waited for a writer";
    // The sparse file is a regular file, so it can be opened and is refused for its content; the
    // FIFO and the device are refused on opening.
    EXPECT_TRUE(prompter.LastText().startsWith(path + (kind == TSpecialFile::sfSparse ? " is not a valid" : " cannot be opened")))
        << SpecialFileName(kind) << ": " << prompter.LastText().toStdString();
    EXPECT_TRUE(Heard().isEmpty()) << SpecialFileName(kind);
  }
  EXPECT_EQ(sim->EEProm().left(300), board);
}

TEST_F(DriverBoardSim, LengthBytesOneZeroWriteAddressesZeroTo255) {
  const QByteArray block = TestBytes(256, 5);
  const QString path = machine.Path("256.dat");
  // The length bytes 01 00 mean 256; read in the other order they would mean 1.
  TTempMachine::WriteFile(path, QByteArray("\x01\x00", 2) + block);
  // The board holds more than the block, all filled with one value, so that address 256 can show
  // whether a byte too many was written.
  sim->SetEEProm(QByteArray(300, char(0xEE)));
  prompter.FileAnswers = {path};
  basic->LoadFromFileClick();
  const QByteArray now = sim->EEProm();
  EXPECT_EQ(now.left(256), block);
  EXPECT_EQ(now.at(256), char(0xEE));
}

TEST_F(DriverBoardSim, WriteFailureStopsAtTheFirstFailedAddress) {
  const QByteArray block = TestBytes(32, 6);
  const QString path = machine.Path("w.dat");
  TTempMachine::WriteFile(path, BaseUnitFile::Encode(block));
  sim->SetEEProm(QByteArray(32, char(0x00)));
  sim->FailEEPromWrite(10);
  prompter.FileAnswers = {path};
  basic->LoadFromFileClick();
  EXPECT_TRUE(prompter.LastText().startsWith(
      "Writing the driver board's EEPROM stopped at address 10"))
      << prompter.LastText().toStdString();
  EXPECT_TRUE(prompter.LastText().contains("Addresses 0 to 9"));
  const QByteArray now = sim->EEProm();
  EXPECT_EQ(now.left(10), block.left(10));
  // The bytes from 11 on are still zero, so nothing was sent after the failure. Byte 10 itself is
  // not compared, as its write is the one that failed.
  EXPECT_EQ(now.mid(11, 21), QByteArray(21, char(0)));
  EXPECT_FALSE(sim->Privileged());
  EXPECT_FALSE(w->bBusy);
}

// ---- Basic calibration groups -----------------------------------------------------------------

TEST_F(DriverBoardSim, GroupsReadAndWritten) {
  basic->SelectLightSource(2);
  basic->ReadFeedbackClick();
  EXPECT_EQ(basic->View.sMaxV_FB, "50000");
  EXPECT_EQ(basic->View.sAbsMaxV_led, "60000");
  EXPECT_EQ(basic->View.sAbsMaxV_cur, "40000");
  basic->View.sMaxV_FB = "51000";
  basic->WriteFeedbackClick();
  EXPECT_EQ(sim->BoardWord(2, "MaxV_FB"), 51000);

  basic->ReadIntegrationClick();
  EXPECT_EQ(basic->View.sLongIntTime, "300");
  EXPECT_EQ(basic->View.sShortIntTime, "20");
  EXPECT_EQ(basic->View.sVThres, "10000");
  sim->ClearReceived();
  // An unreadable integration time is replaced by 100 in the box and sent as such, unlike the
  // feedback boxes, where bad text stops the write (see BadBoxesSendNothing).
  basic->View.sShortIntTime = "abc";
  basic->WriteIntegrationClick();
  EXPECT_EQ(basic->View.sShortIntTime, "100");
  // After the light source 2 each value goes out as high byte and low byte: 300 as 1 44, 100 as 0
  // 100, and 10000 as 39 16, since 39 * 256 + 16 = 10000.
  EXPECT_TRUE(Heard().contains("SP 27 2 1 44 0 100 39 16"));  // 300 = 1, 44
  EXPECT_EQ(sim->BoardWord(2, "ShortInt"), 100);

  basic->ReadCalPointsClick();
  EXPECT_EQ(basic->View.sMnofPt, "10");
  // 29 is the largest number of points accepted. The 30 tried next is refused, the box is emptied
  // and nothing is sent.
  basic->View.sMnofPt = "29";
  basic->WriteCalPointsClick();
  EXPECT_EQ(sim->BoardWord(2, "nCalPts"), 29);
  sim->ClearReceived();
  basic->View.sMnofPt = "30";
  basic->WriteCalPointsClick();
  EXPECT_EQ(prompter.LastText(), "Number of cal points not valid");
  EXPECT_EQ(basic->View.sMnofPt, "");
  EXPECT_TRUE(Heard().isEmpty());

  basic->ReadRegulationClick();
  EXPECT_EQ(basic->View.sP, "100");
  EXPECT_EQ(basic->View.sI, "10");
  EXPECT_EQ(basic->View.sD, "1");
  EXPECT_EQ(basic->View.sRegStart, "500");
  EXPECT_EQ(basic->View.sRegTres, "50");
  basic->View.sP = "120";
  sim->ClearReceived();
  basic->WriteRegulationClick();
  // The regulation values go out as whole decimal numbers, not as byte pairs: 500 stays 500 and
  // does not become 1 244.
  EXPECT_TRUE(Heard().contains("SP 36 2 120 10 1 500 50"));
  EXPECT_EQ(sim->BoardWord(2, "P"), 120);

  EXPECT_FALSE(sim->Privileged());
  EXPECT_FALSE(w->bBusy);
  EXPECT_FALSE(prompter.Texts().contains("SPI communication error"));
}

TEST_F(DriverBoardSim, BadBoxesSendNothing) {
  const struct {
    // A pointer to member lets each row name the box it spoils. 70000 is too large because a value
    // is sent as two bytes and so ends at 65535.
    QString TBasicCalView::*box;
    const char* text;
    const char* message;
  } cases[] = {
      {&TBasicCalView::sMaxV_FB, "70000", "MaxV_FB 70000 is out of range"},
      {&TBasicCalView::sAbsMaxV_cur, "x1", "'x1' is not a valid integer value"},
  };
  basic->ReadFeedbackClick();
  for (const auto& c : cases) {
    basic->View.*(c.box) = c.text;
    sim->ClearReceived();
    basic->WriteFeedbackClick();
    EXPECT_TRUE(prompter.LastText().startsWith(c.message)) << prompter.LastText().toStdString();
    EXPECT_TRUE(Heard().isEmpty());
    // Reading again puts valid values back into all the feedback boxes, so the next row is refused
    // for its own bad box and not for the one before.
    basic->ReadFeedbackClick();
  }
  basic->View.sP = "-1";
  sim->ClearReceived();
  basic->WriteRegulationClick();
  EXPECT_TRUE(Heard().isEmpty());
}

TEST_F(DriverBoardSim, AdjustOutputMeasureAndSwitches) {
  basic->SetV_led(30000);
  prompter.Answers = {mbNo};  // "Check safe filter?" ticked, answered No: no filter move
  basic->MeasureClick();
  EXPECT_FALSE(Heard().join(" ").contains("FS "));
  // The 30000 set above as high and low byte: 117 * 256 + 48.
  EXPECT_TRUE(Heard().contains("SP 17 0 117 48"));
  EXPECT_TRUE(Heard().contains("SP 18"));
  EXPECT_FALSE(basic->View.sV_FB.isEmpty());
  EXPECT_EQ(basic->View.sV_cur, "300");
  EXPECT_EQ(basic->View.sV_FB_dev, "12");
  EXPECT_EQ(basic->View.sV_cur_dev, "8");
  EXPECT_TRUE(basic->View.bMeasureEnabled);
  EXPECT_FALSE(w->bBusy);

  basic->SetCheckSafeFilter(false);
  basic->CWonClick();
  EXPECT_EQ(prompter.Shown.size(), 1);  // no question with the box unticked
  // The board reports the LED ready half a second after it went on.
  basic->RdyClick();
  EXPECT_EQ(basic->View.sRdy, "No");
  // Ten ticks of 50 ms make up the half second on the test clock.
  for (int i = 0; i < 10; ++i) Clock().Tick(50);
  basic->RdyClick();
  EXPECT_EQ(basic->View.sRdy, "Yes");
  basic->ReadAdjustClick();
  EXPECT_EQ(basic->View.sV_cur, "300");
  basic->CWoffClick();
  basic->RdyClick();
  EXPECT_EQ(basic->View.sRdy, "No");

  // A failed read after the LED went on still switches it off.
  sim->ClearReceived();
  sim->FailBoardCommand(13, 1);
  prompter.Answers = {};
  basic->MeasureClick();
  Heard("SP 18");
  EXPECT_TRUE(basic->View.bMeasureEnabled);
}

// ---- Controller software upload ---------------------------------------------------------------

class UploadSim : public DriverBoardSim {
protected:
  // Uploads `program` answering the password dialog with `password` and the final question
  // with `install`.
  void Upload(const QByteArray& program, const QString& password = "KORVEDT",
              TModalResult install = mbYes) {
    // All three answers are queued before the click, because the click runs through the file
    // dialog, the password and the final question without returning. Assigning the lists also
    // drops answers an earlier upload left unused.
    const QString path = machine.Path("quenta_new.exe");
    TTempMachine::WriteFile(path, program);
    prompter.FileAnswers = {path};
    prompter.InputAnswers = {{true, password}};
    prompter.Answers = {install};
    upload->btnUploadQNSClick();
  }
};

TEST_F(UploadSim, FilesOfEveryRemainderArriveIntact) {
  // The sizes lie at and around 121 and its double, where the last piece of a file is a single
  // byte, one byte short of full, or exactly full.
  for (int size : {1, 120, 121, 242, 243}) {
    prompter.Shown.clear();
    // The size also serves as the seed, so the contents differ from round to round.
    const QByteArray program = TestBytes(size, size);
    Upload(program);
    EXPECT_EQ(sim->UploadedFile(), program) << size;
    EXPECT_TRUE(sim->UploadComplete()) << size;
    EXPECT_TRUE(sim->Installed()) << size;
    ASSERT_GE(prompter.Shown.size(), 2) << size;
    EXPECT_TRUE(prompter.Shown[0].sText.startsWith("Quenta program succesfully downloaded. \r\n"));
    // The number shown to the user is compared with the total the simulated controller worked out
    // from what it received, so both ends must agree.
    EXPECT_TRUE(prompter.Shown[0].sText.endsWith(QString("(CRC = %1)").arg(sim->UploadTotal())));
    EXPECT_TRUE(prompter.LastText().startsWith("Quenta program was succesfully updated."))
        << size << ": " << prompter.LastText().toStdString();
    EXPECT_TRUE(w->bOnline);
    EXPECT_FALSE(upload->View.bProgressVisible);
    EXPECT_FALSE(sim->Privileged());
  }
}

TEST_F(UploadSim, FramesGoOutAsRawBytes) {
  // Bytes a text conversion would change: the high half of the code page and escapes.
  QByteArray program;
  for (int i = 0; i < 256; ++i) program.append(char(i));
  // The install question is answered No: the transfer must be complete and privileged mode closed
  // even though nothing is installed.
  Upload(program, "KORVEDT", mbNo);
  EXPECT_EQ(sim->UploadedFile(), program);
  EXPECT_FALSE(sim->Installed());
  EXPECT_FALSE(sim->Privileged());
}

TEST_F(UploadSim, RefusedFrameIsSentAgainAndCountedOnce) {
  const QByteArray program = TestBytes(300, 7);
  sim->RefuseBlock(2, 2);
  Upload(program);
  EXPECT_EQ(sim->UploadedFile(), program);
  // 300 bytes take three frames, and block 2 is sent two more times after its two refusals, which
  // makes five. The file still holds that block once.
  EXPECT_EQ(sim->FramesReceived(), 3 + 2);
  EXPECT_TRUE(sim->Installed());
}

TEST_F(UploadSim, BlockRefusedSixTimesFails) {
  sim->RefuseBlock(1, 6);
  Upload(TestBytes(200, 8));
  EXPECT_EQ(prompter.LastText(), "Quenta program cannot be loaded");
  // Six tries of block 1 and no more: the upload gives up there and never goes on to the next
  // block of the 200 bytes.
  EXPECT_EQ(sim->FramesReceived(), 6);
  EXPECT_FALSE(sim->Installed());
  EXPECT_FALSE(upload->View.bProgressVisible);
  EXPECT_FALSE(sim->Privileged());
  // Giving up ends the upload but not the connection.
  EXPECT_TRUE(w->bOnline);
}

TEST_F(UploadSim, FailedFinalCheckIsReportedAsFailure) {
  sim->SetInstallFailure(119);
  Upload(TestBytes(150, 9));
  EXPECT_FALSE(sim->Installed());
  EXPECT_EQ(prompter.LastText(),
            "Quenta program was not updated. " + TIn_Ctr::ErrorText(119));
  // The message about the download may still say it succeeded, as the transfer itself did; what
  // must not appear is success of the update.
  for (const QString& t : prompter.Texts()) EXPECT_FALSE(t.contains("succesfully updated"));
}

TEST_F(UploadSim, FailedReconnectSendsNoInstall) {
  const QByteArray program = TestBytes(130, 10);
  // The message after the download is the moment between the transfer and the reconnect. Silencing
  // the controller here lets the whole file arrive and makes just the reconnect fail.
  prompter.OnMessage = [&](const TShownMessage& m) -> TModalResult {
    if (m.sText.startsWith("Quenta program succesfully downloaded")) sim->SetSilent(true);
    return 0;
  };
  Upload(program);
  ASSERT_TRUE(Settle());
  // "UW" begins the install command. Without a working link it must not be sent, even though the
  // user's answer to the install question is Yes.
  for (const QString& l : sim->ReceivedLines()) EXPECT_FALSE(l.startsWith("UW"));
  EXPECT_TRUE(prompter.LastText().startsWith("Quenta program was not updated. "))
      << prompter.LastText().toStdString();
  EXPECT_FALSE(sim->Installed());
}

TEST_F(UploadSim, RefusedPasswordOldControllerAndEmptyFile) {
  bool refused = false;
  upload->OnPasswordRefused = [&] { refused = true; };
  Upload(TestBytes(10, 1), "wrong");
  EXPECT_EQ(prompter.LastText(), "Invalid password");
  EXPECT_TRUE(refused);
  EXPECT_EQ(sim->FramesReceived(), 0);
  ASSERT_TRUE(Settle());
  for (const QString& l : sim->ReceivedLines()) EXPECT_NE(l, "UP");

  prompter.Shown.clear();
  Upload(QByteArray());
  EXPECT_TRUE(prompter.LastText().endsWith(" is empty: there is no Quenta program to upload."));
  // The queued password is still there, so the dialog never took it: the empty file is refused
  // before the password is asked for.
  EXPECT_TRUE(prompter.InputAnswers.size() == 1);  // no password asked

  prompter.InputAnswers.clear();
  w->QNC->nMajorRev = 2;
  prompter.FileAnswers.clear();
  upload->btnUploadQNSClick();
  EXPECT_EQ(prompter.LastText(), "This Quenta is too old to be software upgraded by the Helmdeck.");
  // Still the two file requests of the uploads above: the revision is checked before a file dialog
  // opens.
  EXPECT_TRUE(prompter.FileRequests.size() == 2);
}

#else
// Without the simulator the fixture class does not exist, so a plain TEST takes its suite name and
// the test report shows a skip instead of nothing.
TEST(DriverBoardSim, NeedsTheSimulator) { GTEST_SKIP() << "quenta-sim not built"; }
#endif
