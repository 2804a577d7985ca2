// The head set-up windows: filters and detectors of the automated head, the user's own filters
// and the allowed combinations.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>

#include "console/setup/frm_head_setup.h"
#include "console/setup/head_setup_logic.h"
#include "link/config_record.h"
#include "model/catalogue/datadefs.h"
#include "support/test_support.h"

namespace {

// Filter ID 102 is listed twice, so a test can tell which entry a stored 102 selects. The
// detectors come in two groups with their own ID ranges: positions 1 and 2 of the changer pick
// from the Det sections, position 3 from the DetF sections. The counts in [Common] must match the
// numbered sections when an entry is added.
QByteArray Catalogue() {
  return "[Common]\r\nNofFilters=3\r\nNofDet=2\r\nNofDetF=2\r\n"
         "[Flt1]\r\nID=101\r\nName=Hoya U-340\r\n[Flt2]\r\nID=102\r\nName=BG-39\r\n[Flt3]\r\nID=102\r\nName=BG-39 (2nd)\r\n"
         "[Det1]\r\nID=1\r\nName=PMT 9235\r\nExNoiseFactor=1.1\r\n[Det2]\r\nID=2\r\nName=PMT 9107\r\nExNoiseFactor=1.2\r\n"
         "[DetF1]\r\nID=51\r\nName=EMCCD\r\nExNoiseFactor=1.3\r\n[DetF2]\r\nID=52\r\nName=Spectro\r\nExNoiseFactor=1.4\r\n";
}

// The IDs here are the user's own small numbers. The configuration and the filter list hold them
// with 10000 added, so 7 becomes 10007, and the window lists it as U7.
QByteArray UserFilters() {
  return "[Common]\r\nNofFilters=2\r\n[Flt1]\r\nID=7\r\nName=My UV\r\n[Flt2]\r\nID=9\r\nName=My blue\r\n";
}

// Config is a global that the windows read and write directly, so the fixture keeps a copy and
// puts it back after each test. The files lie in the directory of the temporary machine, and the
// prompter answers the message and file dialogs in place of a user.
class HeadSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    saved = Config;
    Config = TConfigRecord();
    Config.nHeadType = 1;
    Config.bDetChanger = true;
    // Each position first gets an ID that exists in the lists. The two lines after the loop then
    // make positions 2 and 3 of the lower changer the only special cases.
    for (int p = 1; p <= 4; ++p) {
      Config.unFlt1ID[p] = 101;
      Config.unFlt2ID[p] = 10007;
    }
    Config.unFlt1ID[2] = 555;  // not in the catalogue
    Config.unFlt1ID[3] = 102;  // twice in it: the last entry
    Config.nDetID[1] = 2;
    Config.nDetID[2] = 1;
    Config.nDetID[3] = 52;
    TTempMachine::WriteFile(machine.Maker() + "/R_FLTDET.INI", Catalogue());
    TTempMachine::WriteFile(UserFile(), UserFilters());
    // OK() raises this global flag, so it is lowered here; otherwise a value left by an earlier
    // test would spoil the check that a refused OK leaves it alone.
    ConfigChanged = false;
  }
  void TearDown() override { Config = saved; }
  QString UserFile() const { return machine.Maker() + "/U_FLT.INI"; }
  TConfigRecord saved;
  TTempMachine machine;
  TScriptedPrompter prompter;
};

}  // namespace

// The filter list holds the three catalogue entries first and the two user filters after them.
// FltIndex is addressed by position and then by changer, both from zero, and -1 means that nothing
// is selected.
TEST_F(HeadSetupTest, ShowingLoadsTheCatalogueAndSelectsTheStoredEntries) {
  TFlexHeadSetupLogic head;
  head.Show();
  ASSERT_TRUE(head.CatalogueLoaded());
  EXPECT_EQ(head.View.FilterItems, (QStringList{"Hoya U-340 (R101)", "BG-39 (R102)", "BG-39 (2nd) (R102)",
                                                "My UV (U7)", "My blue (U9)"}));
  EXPECT_EQ(head.View.FltIndex[0][0], 0);
  EXPECT_EQ(head.View.FltIndex[1][0], -1);  // missing, although position 1 matched
  EXPECT_EQ(head.View.FltIndex[2][0], 2);   // the last of two entries with the ID
  EXPECT_EQ(head.View.FltIndex[0][1], 3);   // a user filter
  EXPECT_EQ(head.View.DetItems, (QStringList{"PMT 9235 (1)", "PMT 9107 (2)"}));
  // Positions 1 and 2 index the Det list, so the IDs 2 and 1 give 1 and 0. Position 3 indexes the
  // DetF list, where ID 52 is the second entry and also gives 1.
  EXPECT_EQ(head.View.DetIndex, (std::array<int, 3>{1, 0, 1}));
  EXPECT_TRUE(head.View.bDet23Visible);
}

TEST_F(HeadSetupTest, OkRefusesAMissingChoiceBeforeWritingAndStoresEachDetectorsOwnFactor) {
  TFlexHeadSetupLogic head;
  head.Show();
  // The image covers the whole record, so comparing it later shows even a single field written
  // before the refusal.
  const QByteArray before = Config.Image();
  EXPECT_FALSE(head.OK());  // position 2 of the lower changer has no choice
  EXPECT_TRUE(prompter.LastText().startsWith("Range check error"));
  EXPECT_EQ(Config.Image(), before);
  EXPECT_FALSE(ConfigChanged);

  // Index 4 is "My blue (U9)", which is stored as 9 + 10000 = 10009. This fills the gap that made
  // the first OK() fail.
  head.View.FltIndex[1][0] = 4;
  // The same index means different detectors: 0 is ID 1 at the first position but ID 51 at the
  // third. The noise factor must come from the same list as the ID, hence 1.2 for ID 2 and 1.3 for
  // ID 51.
  head.View.DetIndex = {0, 1, 0};
  Config.nSafeFlt1Pos = 2;  // its filter changes: both safe positions are reset
  Config.nSafeFlt2Pos = 1;
  ASSERT_TRUE(head.OK());
  EXPECT_EQ(int(Config.unFlt1ID[2]), 10009);
  EXPECT_EQ(QString(Config.sFlt1Name[2]), "My blue");
  EXPECT_EQ(int(Config.nDetID[2]), 2);
  EXPECT_FLOAT_EQ(float(Config.fDetExNoiseF[2]), 1.2f);
  EXPECT_EQ(int(Config.nDetID[3]), 51);
  EXPECT_FLOAT_EQ(float(Config.fDetExNoiseF[3]), 1.3f);
  EXPECT_EQ(int(Config.nSafeFlt1Pos), 0);
  // No filter of the upper changer was edited here; its position is cleared along with that of the
  // lower one.
  EXPECT_EQ(int(Config.nSafeFlt2Pos), 0);
  EXPECT_TRUE(ConfigChanged);
}

TEST_F(HeadSetupTest, UserFiltersAreCheckedForDuplicatesAndStoredOnlyOnOk) {
  TFlexHeadSetupLogic head;
  // The head window is shown first because its Show() loads the lists that the user filter window
  // relies on before it agrees to store anything.
  head.Show();
  TUFltEditLogic user;
  user.Show();
  // Rows count from 1 and show the ID as it stands in the file, without the 10000.
  EXPECT_EQ(user.Rows[1].nShownID, 7);
  EXPECT_EQ(user.Rows[2].sName, "My blue");
  user.SetID(3, "44");
  user.SetName(3, "A name far longer than twenty-five characters");
  EXPECT_EQ(user.Rows[3].sName, "A name far longer than tw");
  user.SetID(4, "10001");  // outside 1..10000: the row is empty
  EXPECT_EQ(user.Rows[4].nShownID, -1);
  // Row 7 now repeats the ID of row 3. SetID accepts it; the duplicate is found only by OK(),
  // whose message names the later row first.
  user.SetID(7, "44");
  const QByteArray before = TTempMachine::ReadFile(UserFile());
  EXPECT_FALSE(user.OK());
  EXPECT_EQ(prompter.LastText(), "Duplicate IDs in lines 7 and 3");
  EXPECT_EQ(TTempMachine::ReadFile(UserFile()), before);
  user.Delete(7);
  ASSERT_TRUE(user.OK());
  TFilters back = Filters;
  // The count is zeroed so that the 3 expected below can come only from reading the file back.
  // Rows 1, 2 and 3 have an ID, row 4 lost its own and row 7 was deleted.
  Filters.NofUFlt = 0;
  ReadUserFilters();
  EXPECT_EQ(Filters.NofUFlt, 3);
  // User filters follow the catalogue ones in the shared arrays: with three catalogue filters the
  // third user filter is at index 6, and its ID 44 reads as 10044.
  EXPECT_EQ(Filters.F_ID[size_t(Filters.NofRFlt + 3)], 10044);
}

TEST_F(HeadSetupTest, AListThatWasNotLoadedIsNeverStored) {
  // The catalogue cannot be read (too many filters): nothing may be written.
  TTempMachine::WriteFile(machine.Maker() + "/R_FLTDET.INI", "[Common]\r\nNofFilters=999\r\n");
  TFlexHeadSetupLogic head;
  head.Show();
  EXPECT_FALSE(head.CatalogueLoaded());
  TUFltEditLogic user;
  user.Show();
  // The file still holds two valid filters at this point. Storing the list of a failed load would
  // overwrite them, so OK() has to refuse.
  const QByteArray before = TTempMachine::ReadFile(UserFile());
  EXPECT_FALSE(user.OK());
  EXPECT_EQ(TTempMachine::ReadFile(UserFile()), before);
}

TEST_F(HeadSetupTest, InsertAndDeleteLoseNothing) {
  TFlexHeadSetupLogic head;
  head.Show();
  TUFltEditLogic user;
  user.Show();
  // With 100 rows filled and each ID equal to its row number, any shift can be read straight from
  // the IDs.
  for (int r = 1; r <= 100; ++r) user.SetID(r, QString::number(r));
  EXPECT_FALSE(user.Insert(5));  // full
  EXPECT_EQ(user.Rows[100].nShownID, 100);
  user.Delete(100);
  EXPECT_EQ(user.Rows[100].nShownID, -1);
  // Deleting moves the later rows up by one: 99 moves into row 98, and row 99 takes the blank of
  // row 100, which was emptied just before.
  user.Delete(1);
  EXPECT_EQ(user.Rows[1].nShownID, 2);
  EXPECT_EQ(user.Rows[98].nShownID, 99);
  EXPECT_EQ(user.Rows[99].nShownID, -1);  // the last row is not doubled
  // Row 100 is blank now, so the rows can move down without pushing an ID off the end, and the
  // insertion is accepted.
  EXPECT_TRUE(user.Insert(1));
  EXPECT_EQ(user.Rows[1].nShownID, -1);
  EXPECT_EQ(user.Rows[2].nShownID, 2);
}

TEST_F(HeadSetupTest, CopiesNeverReplaceTheFileItselfOrTheOtherCatalogue) {
  QString error;
  const QString cat = machine.Maker() + "/R_FLTDET.INI";
  EXPECT_FALSE(CopyFileSafely(UserFile(), UserFile(), {}, &error));
  // The path is spelled differently but leads to the same file, so comparing the two texts would
  // not be enough to notice it.
  EXPECT_FALSE(CopyFileSafely(UserFile(), machine.Maker() + "/./U_FLT.INI", {}, &error));
  // The third argument lists files that must not be overwritten, even though source and target
  // differ here.
  EXPECT_FALSE(CopyFileSafely(UserFile(), cat, {cat}, &error));
  EXPECT_EQ(TTempMachine::ReadFile(cat), Catalogue());
  // The user's choice of the catalogue itself as a new user filter file is refused.
  TFlexHeadSetupLogic head;
  head.Show();
  TUFltEditLogic user;
  user.Show();
  prompter.FileAnswers.push_back(cat);
  // A Yes is queued so that the file cannot stay unchanged merely because a question was declined.
  prompter.Answers.push_back(mbYes);
  user.ReadFromFile();
  EXPECT_EQ(TTempMachine::ReadFile(UserFile()), UserFilters());
  prompter.FileAnswers.push_back(cat);
  user.WriteToFile();
  EXPECT_EQ(TTempMachine::ReadFile(cat), Catalogue());
  const QString copy = machine.Maker() + "/copy.ini";
  prompter.FileAnswers.push_back(copy);
  user.WriteToFile();
  EXPECT_EQ(TTempMachine::ReadFile(copy), UserFilters());
}

TEST_F(HeadSetupTest, CombinationsShowStoreAndRefuseWhatTheirFieldsCannotHold) {
  Config.bLSInstalled[4] = true;  // blue
  Config.bLSInstalled[2] = true;  // IR
  Config.sFlt1Name[1] = "U-340";
  Config.unFlt1ID[1] = 101;
  Config.sFlt2Name[2] = "BG-39";
  Config.unFlt2ID[2] = 102;
  Config.sDetName[1] = "PMT";
  Config.nDetID[1] = 1;
  Config.sDetName[3] = "Big";
  Config.nDetID[3] = 200;  // above 127
  Config.nValidComb = 60;  // beyond the 50 rows: clamped
  Config.ValidComb[1].nLightSource = 2;
  Config.ValidComb[1].snFlt1ID = -1;
  Config.ValidComb[1].snFlt2ID = 102;
  Config.ValidComb[1].nDetID = 1;
  Config.ValidComb[1].bChecked = true;
  Config.nSafeFlt1Pos = 9;  // out of range: not set
  Config.nSafeFlt2Pos = 2;
  TValidCombLogic comb;
  comb.Show();
  EXPECT_EQ(comb.Rows[1].Texts, (std::array<QString, 5>{"OK", "IR LEDs", "*", "BG-39", "PMT"}));
  // Index 0 is "*" in each list. The light source index counts the listed sources, so IR comes
  // second after blue; filter and detector indexes follow the changer position, so BG-39 in
  // position 2 has index 2.
  EXPECT_EQ(comb.Rows[1].Idx, (std::array<int, 4>{2, 0, 2, 1}));
  EXPECT_EQ(comb.nSafe1Index, -1);
  // The safe positions are stored from 1 but indexed from 0, so position 2 becomes index 1.
  EXPECT_EQ(comb.nSafe2Index, 1);
  EXPECT_EQ(comb.Choices(0), (QStringList{"*", "Blue LEDs", "IR LEDs"}));

  comb.Choose(2, 0, 0);  // "*": any light source
  comb.Choose(2, 1, 1);
  comb.Choose(2, 2, 0);
  comb.Choose(2, 3, 1);
  comb.Choose(3, 0, 1);  // incomplete: not stored
  comb.nSafe1Index = 0;
  ASSERT_TRUE(comb.OK());
  // The count is taken anew from the complete rows, here 1 and 2. Neither the stored 60 nor the
  // half-filled row 3 counts.
  EXPECT_EQ(int(Config.nValidComb), 2);
  EXPECT_EQ(int(Config.ValidComb[2].nLightSource), -1);
  EXPECT_EQ(int(Config.ValidComb[2].snFlt1ID), 101);
  EXPECT_FALSE(bool(Config.ValidComb[2].bChecked));
  EXPECT_EQ(int(Config.nSafeFlt1Pos), 1);

  comb.Choose(3, 1, 0);
  comb.Choose(3, 2, 0);
  // This completes row 3, so OK() would now have to store it. The detector ID field of a
  // combination is a signed byte and cannot hold 200, and the check must come before the first
  // write.
  comb.Choose(3, 3, 3);  // detector 200
  const QByteArray before = Config.Image();
  EXPECT_FALSE(comb.OK());
  EXPECT_TRUE(prompter.LastText().startsWith("Range check error"));
  EXPECT_EQ(Config.Image(), before);
}

TEST_F(HeadSetupTest, CheckingAsksForEachUnconfirmedRowUntilCancel) {
  Config.sFlt1Name[1] = "A";
  Config.sFlt2Name[1] = "B";
  Config.sDetName[1] = "D";
  TValidCombLogic comb;
  comb.Show();
  for (int r = 1; r <= 4; ++r)
    for (int c = 0; c < 4; ++c) comb.Choose(r, c, c == 0 ? 0 : 1);
  comb.Rows[2].bChecked = true;  // already confirmed: not asked
  // The three answers go to rows 1, 3 and 4, because row 2 is skipped. Yes confirms a row, No
  // leaves it unconfirmed and goes on, and Cancel ends the pass.
  prompter.Answers = {mbYes, mbNo, mbCancel};
  comb.CheckCombinations();
  ASSERT_EQ(prompter.Shown.size(), 3);
  EXPECT_EQ(prompter.Shown[0].sText,
            "Is this a safe combination?\r\nLight source: *\r\nLower filter: A\r\nUpper filter: B\r\nDetector: D");
  EXPECT_TRUE(comb.Rows[1].bChecked);
  EXPECT_EQ(comb.Rows[1].Texts[0], "OK");
  EXPECT_FALSE(comb.Rows[3].bChecked);
  EXPECT_FALSE(comb.Rows[4].bChecked);  // the pass ended before it
}

TEST_F(HeadSetupTest, TheHeadSetupWindowShowsTheChoicesAndWritesOnOk) {
  TfrmFlexHeadSetUp w;
  w.show();
  // The first digit in the name is the position and the second the changer, so cmbFlt21 is
  // position 2 of the lower changer.
  auto* lower1 = w.findChild<QComboBox*>("cmbFlt11");
  auto* lower2 = w.findChild<QComboBox*>("cmbFlt21");
  ASSERT_NE(lower1, nullptr);
  ASSERT_NE(lower2, nullptr);
  EXPECT_EQ(lower1->count(), 5);
  EXPECT_EQ(lower1->currentText(), "Hoya U-340 (R101)");
  EXPECT_EQ(lower2->currentIndex(), -1);
  EXPECT_EQ(w.findChild<QComboBox*>("cmbDet3")->currentText(), "Spectro (52)");
  w.OkClick();  // position 2 has no choice
  EXPECT_NE(w.result(), QDialog::Accepted);
  lower2->setCurrentIndex(1);
  // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the signal is
  // sent by hand to bring the choice to the logic.
  emit lower2->activated(1);
  w.OkClick();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(int(Config.unFlt1ID[2]), 102);
}

// Combinations can refer to light sources or filters that are no longer present. Showing and
// accepting them must not drop or alter them, since a missing list entry does not mean that the
// user changed the row.
TEST_F(HeadSetupTest, AcceptingWithoutAnEditKeepsEveryStoredCombination) {
  Config.bLSInstalled[4] = true;   // blue LEDs installed
  Config.bLSInstalled[3] = false;  // the calibration LED is not
  Config.sFlt1Name[1] = "U-340";
  Config.unFlt1ID[1] = 101;
  Config.sFlt2Name[2] = "BG-39";
  Config.unFlt2ID[2] = 102;
  Config.sDetName[1] = "PMT";
  Config.nDetID[1] = 1;
  Config.nValidComb = 3;
  auto set = [](int n, int ls, int f1, int f2, int det, bool checked) {
    Config.ValidComb[n].nLightSource = int8_t(ls);
    Config.ValidComb[n].snFlt1ID = int16_t(f1);
    Config.ValidComb[n].snFlt2ID = int16_t(f2);
    Config.ValidComb[n].nDetID = int8_t(det);
    Config.ValidComb[n].bChecked = checked;
  };
  set(1, 4, 101, 102, 1, true);
  set(2, 3, -1, 102, 1, true);   // a light source that is not installed
  set(3, 4, 999, -1, 1, true);   // a lower filter no longer in the changer
  Config.nSafeFlt1Pos = 1;
  Config.nSafeFlt2Pos = 2;
  const QByteArray before = Config.Image();
  TValidCombLogic comb;
  comb.Show();
  // The calibration LED keeps its place in the list, under the head list's name.
  EXPECT_EQ(comb.Choices(0), (QStringList{"*", "Blue LEDs", "Calibration LED"}));
  EXPECT_EQ(comb.Rows[2].Texts, (std::array<QString, 5>{"OK", "Calibration LED", "*", "BG-39", "PMT"}));
  EXPECT_EQ(comb.Rows[2].Idx, (std::array<int, 4>{2, 0, 2, 1}));
  EXPECT_EQ(comb.Rows[3].Texts[2], "");  // an ID not found: an empty text
  ASSERT_TRUE(comb.OK());
  EXPECT_EQ(int(Config.nValidComb), 3);
  EXPECT_EQ(Config.Image(), before);  // nothing edited, nothing changed
  // OK() raises the flag even though the record is byte for byte the same.
  EXPECT_TRUE(ConfigChanged);

  // Choosing the light source of the second row again keeps it; another one replaces it.
  comb.Choose(2, 0, 2);
  EXPECT_TRUE(comb.Rows[2].bChecked);
  // Index 1 is the blue source with code 4. A different choice makes it another combination, so
  // the earlier confirmation is withdrawn.
  comb.Choose(2, 0, 1);
  ASSERT_TRUE(comb.OK());
  EXPECT_EQ(int(Config.nValidComb), 3);
  EXPECT_EQ(int(Config.ValidComb[2].nLightSource), 4);
  EXPECT_FALSE(bool(Config.ValidComb[2].bChecked));
  // The row with the unknown filter ID also survives a save in which another row was edited.
  EXPECT_EQ(int(Config.ValidComb[3].snFlt1ID), 999);
}

TEST_F(HeadSetupTest, AnInvalidUserFilterIdEmptiesOnlyTheId) {
  TFlexHeadSetupLogic head;
  head.Show();
  TUFltEditLogic user;
  user.Show();
  ASSERT_EQ(user.Rows[2].sName, "My blue");
  // The inputs cover a text that is no number, the values just below and above the range 1 to
  // 10000, and an empty field.
  for (const char* bad : {"abc", "0", "10001", ""}) {
    // A valid ID is set before each bad one, so the -1 must come from the input under test and not
    // from the pass before.
    user.SetID(2, "9");
    user.SetID(2, QString::fromLatin1(bad));
    EXPECT_EQ(user.Rows[2].nShownID, -1) << bad;
    EXPECT_EQ(user.Rows[2].sName, "My blue") << bad;
  }
  // A row without an ID is not stored, its name notwithstanding.
  ASSERT_TRUE(user.OK());
  TFilters back = Filters;
  Filters.NofUFlt = 0;
  ReadUserFilters();
  EXPECT_EQ(Filters.NofUFlt, 1);
  EXPECT_EQ(Filters.F_ID[size_t(Filters.NofRFlt + 1)], 10007);
}
