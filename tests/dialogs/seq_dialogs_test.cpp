// The sequence dialogs on their real widgets: sequence options (head, changers, the users'
// defaults, a full disk, sample names), run information, nitrogen, the window that shows a
// command's lines, the head POSL cell and the dialogs' status line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include "widgets/header_bar.h"
#include "dialogs/dialog_support.h"
#include "dialogs/frm_cposl.h"
#include "dialogs/frm_nitrogen.h"
#include "dialogs/frm_runinfo.h"
#include "dialogs/frm_samples.h"
#include "dialogs/frm_seqopt.h"
#include "dialogs/frm_showcommands.h"
#include "widgets/gspin.h"
#include "link/config_record.h"
#include "model/cells/command_fixture.h"
#include "model/cells/irrad.h"
#include "model/cells/posl.h"
#include "model/sequence/seq_options.h"
#include "model/sequence/user_info.h"
#include "support/full_disk.h"
#include "support/test_support.h"

namespace {

// The configuration record and the user's defaults as a test leaves them.
class TScopedConfig {
public:
  // Saves both globals before Config is replaced by a default record. UserInfo is only saved, not
  // reset, so a test that depends on the user name has to set it. Declare this object first in a
  // test: it is then destroyed last, after the dialogs that were built under the changed record.
  TScopedConfig() : saved(Config), savedUser(UserInfo) { Config = TConfigRecord(); }
  ~TScopedConfig() {
    // Besides restoring the globals, the end of the scope drops the modal handler. Handlers are
    // lambdas that may capture a test's locals by reference, so one left installed would be called
    // with dead variables by a later test.
    Config = saved;
    UserInfo = savedUser;
    SetModalHandler(nullptr);
  }

private:
  TConfigRecord saved;
  TUserInfo savedUser;
};

// Writes straight into the global Config, so the caller must already hold a TScopedConfig.
// Positions count from 1, while the combo boxes filled from them count from 0.
void AutomatedHeadWithChangers() {
  Config.nHeadType = 1;
  Config.bDetChanger = true;
  Config.bFltChanger = true;
  Config.nMaxTemp = 700;
  const char* dets[] = {"PMT A", "PMT B", "PMT C"};
  for (int i = 1; i <= 3; ++i) {
    // Detector ids equal their positions here. A test that must tell an id from a position
    // overwrites these ids afterwards.
    Config.nDetID[i] = uint8_t(i);
    Config.sDetName[i] = dets[i - 1];
    // The noise factor belongs to the position, not to the id: 1.1, 1.2 and 1.3 for positions 1 to
    // 3.
    Config.fDetExNoiseF[i] = 1.0f + 0.1f * float(i);
  }
  for (int i = 1; i <= 4; ++i) {
    // A lower filter's id is one less than its position, so id 3 is position 4 and stands at list
    // index 3.
    Config.unFlt1ID[i] = uint16_t(i - 1);  // 0, 1, 2, 3
    Config.sFlt1Name[i] = QString("Lower %1").arg(i);
    Config.unFlt2ID[i] = uint16_t(10 + i);
    Config.sFlt2Name[i] = QString("Upper %1").arg(i);
  }
  // The upper ids become 0, 12, 13 and 14. Id 12 is therefore position 2, and ids such as 77 or 99
  // are in no position. Id 0 is now present in both changers.
  Config.unFlt2ID[1] = 0;
}

// The dialogs the others open, as start-up creates them.
struct TDialogs {
  // The dialogs reach each other through these global pointers. They point into this struct, so it
  // must be alive while a test presses a button that opens one of them.
  TDialogs() {
    frmSamples = &samples;
    frmRunInfo = &runInfo;
    frmNitrogen = &nitrogen;
    frmShowCommands = &showCommands;
  }
  TfrmSamples samples;
  TfrmRunInfo runInfo;
  TfrmNitrogen nitrogen;
  TfrmShowCommands showCommands;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(SeqOptDialog, ClassicHeadHidesTheDetectorAndOkKeepsIt) {
  // The selection lists are hidden with the default record, so OK has nothing valid to read from
  // them. The detector id 7 must come back unchanged, while the visible fields are stored.
  TScopedConfig cfg;
  TfrmSeqOpt dlg;
  TpxSeqOptions o;
  o.DefDet = 7;
  o.LogFile = true;
  o.ExtendedLog = true;
  o.LampWarmup = 95;
  // The dialog edits the caller's record through this pointer. It has to be set before FormShow,
  // which fills the widgets from the record; cmdOKClick writes them back.
  dlg.LSeqOpt = &o;
  dlg.FormShow();
  EXPECT_TRUE(dlg.cboDet->isHidden());
  EXPECT_TRUE(dlg.cboFlt1->isHidden());
  EXPECT_TRUE(dlg.grpFocus->isHidden());
  EXPECT_EQ(dlg.txtLampWarmUp->value(), 95);
  // Unchecking the log file also unchecks and disables the extended log.
  dlg.chkLog->click();
  EXPECT_FALSE(dlg.chkExtendedLog->isChecked());
  EXPECT_FALSE(dlg.chkExtendedLog->isEnabled());
  dlg.txtXRayWarmUp->setValue(45);
  // The group's button ids are the stored values: button 2 gives SpikeFlt 2.
  dlg.rgpSpike->button(2)->setChecked(true);
  dlg.cmdOKClick();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(o.DefDet, 7);
  EXPECT_FALSE(o.LogFile);
  EXPECT_FALSE(o.ExtendedLog);
  EXPECT_EQ(o.XRayWarmUp, 45);
  EXPECT_EQ(o.SpikeFlt, 2);
  EXPECT_EQ(dlg.txtDefaultComment->maxLength(), 80);
}

// Checks the translation between list index and stored id in both directions, including an id that
// no position holds.
TEST(SeqOptDialog, ChangersListTheirPositionsAndOkStoresTheIds) {
  TScopedConfig cfg;
  AutomatedHeadWithChangers();
  Config.bEMCCD = true;
  TfrmSeqOpt dlg;
  TpxSeqOptions o;
  o.DefDet = 2;
  o.DefFlt1 = 3;
  o.DefFlt2 = 99;  // in no position
  o.DefFocHeight = 1.5f;
  dlg.LSeqOpt = &o;
  dlg.FormShow();
  EXPECT_FALSE(dlg.cboDet->isHidden());
  EXPECT_EQ(dlg.cboDet->count(), 3);
  EXPECT_EQ(dlg.cboDet->currentIndex(), 1);
  EXPECT_EQ(dlg.cboFlt1->currentIndex(), 3);
  // Id 99 matches none of 0, 12, 13 and 14, so nothing is selected. OK must then leave the 99 in
  // the record instead of replacing it, as checked below.
  EXPECT_EQ(dlg.cboFlt2->currentIndex(), -1);
  EXPECT_FALSE(dlg.grpFocus->isHidden());
  // Index 2 is the third position, whose id is 3; that id is what DefDet receives.
  dlg.cboDet->setCurrentIndex(2);
  dlg.gspHeight->setText("2.7");
  dlg.cmdOKClick();
  EXPECT_EQ(o.DefDet, 3);
  EXPECT_EQ(o.DefFlt1, 3);
  EXPECT_EQ(o.DefFlt2, 99);
  EXPECT_FLOAT_EQ(o.DefFocHeight, 2.7f);
  // Without a detector changer only the first detector, fixed.
  Config.bDetChanger = false;
  // Showing the same dialog again rebuilds the list from the current Config. The three earlier
  // entries must go, or the count would be more than 1.
  dlg.FormShow();
  EXPECT_EQ(dlg.cboDet->count(), 1);
  EXPECT_FALSE(dlg.cboDet->isEnabled());
}

TEST(SeqOptDialog, DefaultsGoToUsersIniAndNamesCannotForgeSections) {
  TScopedConfig cfg;
  TTempMachine machine;
  TScriptedPrompter prompter;
  AutomatedHeadWithChangers();
  // The user name selects the section that the defaults are written to.
  UserInfo.UserName = "anna";
  TfrmSeqOpt dlg;
  TpxSeqOptions o;
  o.DefFlt1 = 2;
  o.DefFlt2 = 12;
  // 0.1 has no exact float form, which makes it a good probe for how the number is written to the
  // file.
  o.DefFocHeight = 0.1f;
  dlg.LSeqOpt = &o;
  dlg.FormShow();
  dlg.txtNitrogen->setValue(35);
  dlg.chkRun1->setChecked(true);
  dlg.cmdSaveDefaultClick();
  EXPECT_EQ(dlg.hdrStatus->Text(), "Settings saved as default!");
  const QString path = machine.Maker() + "/USERS.INI";
  const QByteArray text = TTempMachine::ReadFile(path);
  EXPECT_TRUE(text.startsWith("[User:anna]"));
  EXPECT_TRUE(text.contains("DefaultDetector=1"));
  EXPECT_TRUE(text.contains("DefaultFilter1=2"));
  EXPECT_TRUE(text.contains("DefaultFilter2=12"));
  EXPECT_TRUE(text.contains("FocHeight=0.1"));
  // The check before this one would also accept 0.100000, because that text begins with 0.1. This
  // line is what demands the short form.
  EXPECT_FALSE(text.contains("FocHeight=0.100000"));

  // An independent reader sees the same keys.
  const QString python = QStandardPaths::findExecutable("python3");
  // Without python3 on the path just this cross-check is left out; the rest of the test still
  // runs.
  if (!python.isEmpty()) {
    QProcess p;
    // Setting optionxform to str keeps the case of the keys, and interpolation is off so that a
    // percent sign would be plain text. The script prints the list of sections, then five values
    // and the number of keys in the section, which must be 17.
    p.start(python, {"-c",
                     "import configparser,sys\n"
                     "c=configparser.ConfigParser(interpolation=None)\n"
                     "c.optionxform=str\n"
                     "c.read(sys.argv[1])\n"
                     "print(sorted(c.sections()))\n"
                     "s=c['User:anna']\n"
                     "print(s['DefaultNitrogenPurge'],s['DefaultRun1'],s['LampWarmup'],"
                     "s['DefaultXrayWarmup'],s['SpikeFilter'],len(s))\n",
                     path});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
              QString("['User:anna']\n35 1 %1 %2 0 17").arg(o.LampWarmup).arg(o.XRayWarmUp));
  }

  // Without changers the detector and filter keys are left out; AllOk writes them all the same.
  Config.bDetChanger = false;
  // Both flags go off before FormShow, so the dialog is refilled for a head without changers
  // before the defaults are saved for a second user.
  Config.bFltChanger = false;
  UserInfo.UserName = "ben";
  dlg.FormShow();
  dlg.cmdSaveDefaultClick();
  QByteArray ben = TTempMachine::ReadFile(path);
  // Cuts away anna's section, which does hold these keys. If ben's section were not found, mid(-1)
  // would return the whole text, and the checks below would fail on anna's keys.
  ben = ben.mid(ben.indexOf("[User:ben]"));
  EXPECT_FALSE(ben.contains("DefaultDetector"));
  EXPECT_FALSE(ben.contains("DefaultFilter1"));
  UserInfo.UserName = "carl";
  EXPECT_TRUE(dlg.AllOk());
  QByteArray carl = TTempMachine::ReadFile(path);
  // The search again starts at the user's own header, because anna's section has the same
  // DefaultDetector line and would satisfy the check by itself.
  EXPECT_TRUE(carl.mid(carl.indexOf("[User:carl]")).contains("DefaultDetector=1"));

  // A name that would close the header or start a line of its own is refused.
  const QByteArray before = TTempMachine::ReadFile(path);
  // The first name closes its header and opens anna's section, the second adds a key line of its
  // own, and the third has just the closing bracket. Each must be refused with a message about the
  // user name.
  for (const char* bad : {"eve]\r\n[User:anna", "x\nDefaultRun1=0", "y]"}) {
    UserInfo.UserName = bad;
    dlg.cmdSaveDefaultClick();
    EXPECT_TRUE(prompter.LastText().contains("user name"));
  }
  // Compares the whole file byte for byte, so a refused name may neither add a section nor rewrite
  // the existing ones.
  EXPECT_EQ(TTempMachine::ReadFile(path), before);
}

// A full disk: "Settings saved as default!" is not claimed, the failure names the system's reason
// and every user's section stays as it was.
TEST(SeqOptDialog, FullDiskKeepsEveryUsersDefaults) {
  TScopedConfig cfg;
  TTempMachine machine;
  TFullDisk disk;
  // The test needs a small disk it can fill. Where that cannot be set up, it is skipped with the
  // reason rather than failed.
  if (!disk.Ready()) GTEST_SKIP() << disk.Why().toStdString();
  // The variable must point to the small disk before UsersFile is asked for the path below. The
  // assertion on the path then stops the test before it writes anywhere else.
  disk.PointVariable("HELMDECK_COMMON_APPDATA");
  TScriptedPrompter prompter;
  AutomatedHeadWithChangers();
  const QString path = TfrmSeqOpt::UsersFile();
  ASSERT_TRUE(path.startsWith(disk.Root()));
  QByteArray old;
  // Ben, whose defaults are saved later, stands between two others. A file cut short while being
  // rewritten would lose his section or carl's, and the final comparison would show it.
  for (const char* user : {"anna", "ben", "carl"})
    old += QByteArray("[User:") + user + "]\r\nDefaultNitrogenPurge=30\r\nDefaultRun1=0\r\nFocWL=340\r\n";
  TTempMachine::WriteFile(path, old);
  // Filled only after the old file is written, since there would be no room for it afterwards.
  disk.Fill();
  UserInfo.UserName = "ben";
  TfrmSeqOpt dlg;
  TpxSeqOptions o;
  dlg.LSeqOpt = &o;
  dlg.FormShow();
  dlg.txtNitrogen->setValue(35);
  dlg.cmdSaveDefaultClick();
  EXPECT_NE(dlg.hdrStatus->Text(), "Settings saved as default!");
  // The expected reason is the system's own text for ENOSPC, which comes in the locale's encoding,
  // hence fromLocal8Bit.
  EXPECT_TRUE(prompter.LastText().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
      << prompter.LastText().toStdString();
  EXPECT_EQ(TTempMachine::ReadFile(path), old);
}

TEST(SeqOptDialog, SamplesButtonEditsTheSampleNames) {
  TScopedConfig cfg;
  TDialogs d;
  TfrmSeqOpt dlg;
  TpxSeqOptions o;
  dlg.LSeqOpt = &o;
  // The handler takes the place of the modal loop: it gets the dialog about to be shown, works its
  // widgets and returns the result. It calls FormShow itself to fill the table before reading it.
  SetModalHandler([](QDialog& shown) {
    auto* s = dynamic_cast<TfrmSamples*>(&shown);
    EXPECT_TRUE(s);
    s->FormShow();
    // Row 0 holds the headings and column 0 the fixed labels, so sample n is in row n, column 1.
    EXPECT_EQ(s->sgrSampleNames->item(3, 1)->text(), "Sample3");
    EXPECT_EQ(s->sgrSampleNames->item(3, 0)->text(), "Sample 3");
    EXPECT_EQ(s->sgrSampleNames->item(0, 1)->text(), "Sample Description");
    // Setting the item's text bypasses the cell editor, so the limit cannot depend on typing. Of
    // the letters a to y the first 20, a to t, are kept.
    s->sgrSampleNames->item(3, 1)->setText("abcdefghijklmnopqrstuvwxy");  // 25 characters
    s->cmdOKClick();
    return s->result();
  });
  dlg.cmdSamplesClick();
  EXPECT_EQ(o.SampleNames[3].Text(), "abcdefghijklmnopqrst");
  // Cancel keeps the names.
  SetModalHandler([](QDialog& shown) {
    // FormShow is not called this time; the handler relies on the cells being there already.
    auto* s = static_cast<TfrmSamples*>(&shown);
    s->sgrSampleNames->item(4, 1)->setText("changed");
    s->cmdCancelClick();
    return s->result();
  });
  dlg.cmdSamplesClick();
  EXPECT_EQ(o.SampleNames[4].Text(), "Sample4");
  EXPECT_EQ(TfrmSamples::getEditMask(), "cccccccccccccccccccc;0; ");
}

// ---------------------------------------------------------------------------------------------

TEST(RunInfoDialog, ShowsWholeNumbersChecksInOrderAndStoresAsTyped) {
  // Display rounds, storage does not. The test also fixes the order in which the fields are
  // checked, and that a refused OK writes nothing to the record.
  TfrmRunInfo dlg;
  TpxRunOptions r;
  // The two values tell the rounding rules apart: 12.5 shown as 12 rules out rounding halves up,
  // and 220.7 shown as 221 rules out truncation.
  r.Irr_Time = 12.5f;
  r.An_Temp = 220.7f;
  r.DType = 6;
  r.Irr_Type = 3;
  dlg.LRunOpt = &r;
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Run Information");
  EXPECT_EQ(dlg.txtIrr_Time->text(), "12");
  EXPECT_EQ(dlg.txtAn_Temp->text(), "221");
  EXPECT_EQ(dlg.cboDType->currentIndex(), 6);
  EXPECT_EQ(dlg.cboIrr_Type->currentIndex(), 3);
  dlg.txtAn_Time->setText("abc");
  dlg.txtBl_Time->setText("x");
  // Both fields are bad here, and the focus goes to the first one found. Once txtBl_Time is
  // corrected, the next check stops at txtAn_Time.
  EXPECT_FALSE(dlg.AllOk());
  EXPECT_EQ(dlg.focusWidget(), dlg.txtBl_Time);
  dlg.txtBl_Time->setText("5");
  EXPECT_FALSE(dlg.AllOk());
  EXPECT_EQ(dlg.focusWidget(), dlg.txtAn_Time);
  dlg.cmdOKClick();
  EXPECT_TRUE(dlg.isVisible());
  // txtBl_Time already holds a valid 5, yet the record still has 0: values are stored only after
  // every checked field has passed.
  EXPECT_EQ(r.BL_Time, 0.0f);
  dlg.txtAn_Time->setText("7.25");
  // The field was showing the rounded 12. The fraction typed here must reach the record unrounded.
  dlg.txtIrr_Time->setText("12.5");
  dlg.txtComment->setText("quartz");
  dlg.cboBleachUnit->setCurrentIndex(2);
  dlg.cmdOKClick();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(r.An_Time, 7.25f);
  EXPECT_EQ(r.Irr_Time, 12.5f);
  EXPECT_EQ(r.BL_Time, 5.0f);
  EXPECT_EQ(r.BL_Unit, 2);
  EXPECT_EQ(r.Comment, "quartz");
  dlg.cmdSaveDefaultClick();
  EXPECT_EQ(dlg.hdrStatus->Text(), "Setings saved as default");
}

// Typed values follow the user's decimal separator.
TEST(RunInfoDialog, TypedValuesUseTheUsersSeparator) {
  TScopedUserLocale comma(CommaLocale());
  TfrmRunInfo dlg;
  TpxRunOptions r;
  dlg.LRunOpt = &r;
  dlg.show();
  // A number without a separator is valid in either notation, so the refusal below can come only
  // from the 7.25 in the other field.
  dlg.txtBl_Time->setText("5");
  dlg.txtAn_Time->setText("7.25");
  EXPECT_FALSE(dlg.AllOk());
  EXPECT_EQ(dlg.focusWidget(), dlg.txtAn_Time);
  dlg.txtAn_Time->setText("7,25");
  dlg.cmdOKClick();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(r.An_Time, 7.25f);
}

// ---------------------------------------------------------------------------------------------

TEST(NitrogenDialog, ShowsAndStoresTheRecord) {
  TfrmNitrogen dlg;
  // The dialog holds the record by value, so a caller sets it before showing and reads it back
  // after OK. The fields are snFlow, nSeconds, bStop and bFlowFromPrevious, in that order.
  dlg.LNitrogen = {2, 25, true, true};
  dlg.FormShow();
  EXPECT_EQ(dlg.rgpStart->checkedId(), 2);
  EXPECT_EQ(dlg.rgpEnd->checkedId(), 1);
  EXPECT_EQ(dlg.txtFlow->text(), "25");
  dlg.rgpStart->button(1)->setChecked(true);
  dlg.rgpEnd->button(0)->setChecked(true);
  dlg.txtFlow->setText("1x");
  dlg.OKBtnClick();
  EXPECT_EQ(dlg.LNitrogen.snFlow, 1);
  EXPECT_FALSE(dlg.LNitrogen.bStop);
  // "1x" is not a number; the time becomes 10, neither the leading 1 nor the previous 25.
  EXPECT_EQ(dlg.LNitrogen.nSeconds, 10);
  // The test touches no widget for this flag, so it must pass through the dialog as it was.
  EXPECT_TRUE(dlg.LNitrogen.bFlowFromPrevious);
}

TEST(ShowCommandsWindow, ShowsTheLinesAndLeavesTheTranslationStateAlone) {
  TCommandFixture fx;
  TfrmShowCommands dlg;
  TpxIrrad alpha;
  alpha.SetIrrType(1);
  alpha.ToLowLevel(1);  // the alpha source is now on
  // With nitrogen already on, a translation that kept this state would have no reason to switch it
  // on. Finding NITROGENON in the window shows that it began with nitrogen off.
  TTranslationState::Current().bNitrogenOn = true;
  const TTranslationState before = TTranslationState::Current();
  ASSERT_TRUE(before.bAlphaOn);

  TpxIrrad beta;
  beta.Nitrogen.snFlow = 2;
  beta.Nitrogen.nSeconds = 20;
  // GetCommand has to translate the command to obtain its lines. The marker shows that the
  // command's own list is put back afterwards.
  beta.QNLL = QStringList{"kept"};
  dlg.GetCommand(&beta);
  const QStringList lines = dlg.memCommands->toPlainText().split('\n');
  // An assertion rather than an expectation, because the next line indexes the list.
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[0], "ALPHAOFF");  // the alpha state is not reset
  EXPECT_TRUE(lines.contains("NITROGENON"));  // the nitrogen state is
  EXPECT_TRUE(lines.contains("IRRAD"));
  EXPECT_EQ(TTranslationState::Current(), before);
  EXPECT_EQ(beta.QNLL, QStringList{"kept"});
  EXPECT_TRUE(dlg.memCommands->isReadOnly());
  EXPECT_EQ(dlg.memCommands->lineWrapMode(), QPlainTextEdit::NoWrap);
}

TEST(ShowCommandsWindow, EscapeClosesWithOKAndHintsShowInTheStatusLine) {
  TfrmShowCommands dlg;
  ASSERT_NE(dlg.hdrStatus, nullptr);
  EXPECT_EQ(dlg.hdrStatus->objectName(), "hdrStatus");
  // The events are sent straight to the widget, so the hints are tested without moving a real
  // pointer.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QCoreApplication::sendEvent(dlg.cmdOK, &enter);
  EXPECT_EQ(dlg.hdrStatus->Text(), dlg.cmdOK->toolTip());
  // Without this check, a button with no tool tip would pass the comparison above with two empty
  // strings.
  EXPECT_FALSE(dlg.hdrStatus->Text().isEmpty());
  QCoreApplication::sendEvent(dlg.cmdOK, &leave);
  EXPECT_EQ(dlg.hdrStatus->Text(), "");
  // Escape with the focus on OK, and in the memo: the window closes with OK.
  for (QWidget* target : {static_cast<QWidget*>(dlg.cmdOK), static_cast<QWidget*>(dlg.memCommands)}) {
    // Clears the Accepted left by the previous pass, which would otherwise satisfy the last check
    // of this one. By default QDialog rejects on Escape, so Accepted must come from the window's
    // own handling.
    dlg.setResult(0);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
  }
}

// ---------------------------------------------------------------------------------------------

namespace {
// Member order matters: cfg comes first, so it saves Config before the constructor body changes it
// and restores it after the dialogs are gone. The command c is declared before dlg, which holds a
// pointer to it, so it outlives the dialog.
struct TCposlFixture {
  TCposlFixture() {
    AutomatedHeadWithChangers();
    // Id 1 is lower position 2 and id 0 is upper position 1, so a test starts with filters and a
    // detector that are available.
    c.Flt1 = 1;
    c.Flt2 = 0;
    c.DUnit = 1;
    dlg.LCPOSL = &c;
  }
  TScopedConfig cfg;
  TScriptedPrompter prompter;
  TDialogs d;
  TpxCPOSL c;
  TfrmCPOSL dlg;
};
}  // namespace

TEST(CPOSLDialog, AsCreatedShownAndStoredUnchanged) {
  TCposlFixture f;
  f.dlg.FormShow();
  EXPECT_EQ(f.dlg.cboTUnit->currentText(), "\u00B5s");
  EXPECT_EQ(f.dlg.lblTU[2]->text(), "\u00B5s");
  EXPECT_EQ(f.dlg.spnStimPeriod->text().trimmed(), "250.0");
  EXPECT_EQ(f.dlg.spnOnTime->text().trimmed(), "50.0");
  EXPECT_EQ(f.dlg.spnGateStart->text().trimmed(), "51.1");
  EXPECT_EQ(f.dlg.spnGateEnd->text().trimmed(), "249.9");
  // The total is more than the 230 points of the command because the delay points count too. The
  // time per channel follows from it: 40 s / 250 = 0.160 s.
  EXPECT_EQ(f.dlg.lblTotalPoints->text(), "250");
  EXPECT_EQ(f.dlg.lblTimePerChannel->text(), "0.160 s");
  EXPECT_EQ(f.dlg.txtPOSLRate->text().trimmed(), "2.00");
  // A fresh command supplies the expected times. They are shown in microseconds and stored in
  // seconds, so this checks that the round trip through the widgets keeps them to float accuracy.
  const TpxCPOSL created;
  f.dlg.cmdOKClick();
  EXPECT_EQ(f.dlg.result(), QDialog::Accepted);
  EXPECT_FLOAT_EQ(f.c.StimPeriod, created.StimPeriod);
  EXPECT_FLOAT_EQ(f.c.OnTime, created.OnTime);
  EXPECT_FLOAT_EQ(f.c.GateStart, created.GateStart);
  EXPECT_FLOAT_EQ(f.c.GateEnd, created.GateEnd);
  EXPECT_EQ(f.c.NPoints, 230);
  EXPECT_EQ(f.c.High, 40.0f);
  EXPECT_EQ(f.c.Rate, 2.0f);
  EXPECT_EQ(f.c.PhTime, 15.0f);
  EXPECT_EQ(f.c.Name, "POSL 0\u00B0C None;40.0s;2.00\u00B0C/s;90.0%");
  EXPECT_TRUE(f.prompter.Shown.isEmpty());
}

TEST(CPOSLDialog, TimeUnitsFollowThePeriod) {
  TCposlFixture f;
  f.c.StimPeriod = 20e-3f;
  f.dlg.FormShow();
  EXPECT_EQ(f.dlg.cboTUnit->currentText(), "ms");
  EXPECT_EQ(f.dlg.spnStimPeriod->text().trimmed(), "20.0");
  f.c.StimPeriod = 12.0f;
  // The other times are moved along with the period to keep their order: 1 on, gate from 1.5 to
  // 11, period 12.
  f.c.OnTime = 1.0f;
  f.c.GateStart = 1.5f;
  f.c.GateEnd = 11.0f;
  f.dlg.FormShow();
  EXPECT_EQ(f.dlg.cboTUnit->currentText(), "s");
  EXPECT_EQ(f.dlg.spnStimPeriod->text().trimmed(), "12.0");
  EXPECT_EQ(f.dlg.lblTU[0]->text(), "s");
}

TEST(CPOSLDialog, ClampsAndRefusals) {
  TCposlFixture f;
  f.dlg.FormShow();
  // Too many channels per second: OK refused with the message.
  f.dlg.GspnPOSLTime->SetValue(0.2f);
  // 250 channels in 0.2 s are 1250 per second, above the limit of 1000.
  f.dlg.cmdOKClick();
  EXPECT_NE(f.dlg.result(), QDialog::Accepted);
  EXPECT_EQ(f.prompter.LastText(), "Channels/second above 1000");
  EXPECT_EQ(f.dlg.GspnPOSLTime->Increment(), 0.1f);
  // The last changed count is lowered to keep the total at 9999.
  f.dlg.spnDelayBefore->setValue(5000);
  f.dlg.spnDelayAfter->setValue(4000);
  // The delays already take 5000 + 4000 = 9000, which leaves 999 of the 9999 for the points.
  f.dlg.txtPOSLPoints->setValue(1000);
  EXPECT_EQ(f.dlg.txtPOSLPoints->value(), 999);
  EXPECT_EQ(f.dlg.lblTotalPoints->text(), "9999");
  // No detector or filter: refused with their messages.
  f.c.Flt2 = 77;
  f.dlg.FormShow();
  EXPECT_EQ(f.dlg.cboFlt2->placeholderText(), "ID: 77 NA");
  EXPECT_FALSE(f.dlg.AllOk());
  EXPECT_EQ(f.prompter.LastText(), "Filter is not available");
  f.c.DUnit = 9;
  f.dlg.FormShow();
  EXPECT_FALSE(f.dlg.AllOk());
  // Filter 77 is still missing as well, so this message also shows that the detector is checked
  // before the filters.
  EXPECT_EQ(f.prompter.LastText(), "Detector not available");
  // A classic head: the lists stay hidden and empty.
  Config.nHeadType = 0;
  f.dlg.FormShow();
  EXPECT_TRUE(f.dlg.cboDet->isHidden());
  EXPECT_FALSE(f.dlg.AllOk());
}

TEST(CPOSLDialog, DetectorsAboveOneHundredAreNotListed) {
  TCposlFixture f;
  Config.nDetID[1] = 150;
  Config.nDetID[2] = 1;
  Config.nDetID[3] = 200;
  // Id 0 is in no detector position, so the test itself has to select the entry.
  f.c.DUnit = 0;
  f.dlg.FormShow();
  ASSERT_EQ(f.dlg.cboDet->count(), 1);
  EXPECT_EQ(f.dlg.cboDet->itemText(0), "PMT B");
  f.dlg.cboDet->setCurrentIndex(0);
  ASSERT_TRUE(f.dlg.AllOk());
  EXPECT_EQ(f.c.DUnit, 1);
  // The one entry has list index 0 but comes from position 2. Both its id 1 and its noise factor
  // 1.2 must be taken from that position, not from the index.
  EXPECT_FLOAT_EQ(f.c.ExNoiseF, 1.2f);
}

TEST(CPOSLDialog, CancelLeavesTheCommandAsItWas) {
  TCposlFixture f;
  // RunInfo is reached through a pointer, so Cancel must bring back the contents of that object
  // too, not just the command's own fields.
  f.c.RunInfo->Irr_Time = 3;
  f.dlg.FormShow();
  SetModalHandler([](QDialog& shown) {
    if (auto* n = dynamic_cast<TfrmNitrogen*>(&shown)) {
      n->FormShow();
      n->rgpStart->button(2)->setChecked(true);
      n->OKBtnClick();
      return n->result();
    }
    if (auto* r = dynamic_cast<TfrmRunInfo*>(&shown)) {
      r->FormShow();
      r->txtIrr_Time->setText("99");
      r->cmdOKClick();
      return r->result();
    }
    // The cast makes this return an int like the result() returns above; a lambda's return
    // statements must agree on one type.
    return int(QDialog::Rejected);
  });
  f.dlg.txtPOSLPoints->setValue(400);
  f.dlg.cmdNitrogenClick();
  // The child dialog's OK changes the command at once, before this dialog is accepted. Cancel
  // therefore has to undo it.
  EXPECT_EQ(f.c.Nitrogen.snFlow, 2);
  f.dlg.cmdRunInfoClick();
  EXPECT_EQ(f.c.RunInfo->Irr_Time, 99.0f);
  EXPECT_EQ(f.c.NPoints, 400);  // stored by the check before the run information
  EXPECT_EQ(f.dlg.txtPOSLPoints->value(), 400);
  f.dlg.cmdCancelClick();
  EXPECT_EQ(f.dlg.result(), QDialog::Rejected);
  EXPECT_EQ(f.c.Nitrogen.snFlow, 0);
  EXPECT_EQ(f.c.RunInfo->Irr_Time, 3.0f);
  EXPECT_EQ(f.c.NPoints, 230);
  // The window's close button cancels the same way, even after a refused OK stored values.
  f.dlg.show();
  f.dlg.GspnPOSLTime->SetValue(0.2f);
  f.dlg.cmdOKClick();
  // The refused OK has already written 0.2 into the command, so closing must restore the values
  // from when the dialog was shown, not merely skip storing.
  EXPECT_EQ(f.c.High, 0.2f);
  f.dlg.close();
  EXPECT_EQ(f.c.High, 40.0f);
}

TEST(CPOSLDialog, ALightSourceOutsideThePulsedListIsKept) {
  TCposlFixture f;
  f.c.LightSource = 1;  // the halogen lamp: in the translation table, not in the pulsed list
  f.dlg.FormShow();
  EXPECT_EQ(f.dlg.cboPOSLLightSource->currentText(), "Halogen");
  f.dlg.cmdOKClick();
  EXPECT_EQ(f.dlg.result(), QDialog::Accepted);
  EXPECT_EQ(f.c.LightSource, 1);
  EXPECT_TRUE(f.c.Name.contains("Halogen;")) << f.c.Name.toStdString();
  // The next cell gets the pulsed list as it is; a choice from it is stored by its code.
  f.c.LightSource = 4;
  f.dlg.FormShow();
  // The extra Halogen entry of the previous showing must be gone again; if it stayed, the list
  // would have more than 6 entries.
  EXPECT_EQ(f.dlg.cboPOSLLightSource->count(), 6);
  EXPECT_EQ(f.dlg.cboPOSLLightSource->currentText(), "Blue LEDs");
  f.dlg.cboPOSLLightSource->setCurrentIndex(2);
  f.dlg.cmdOKClick();
  EXPECT_EQ(f.c.LightSource, 2);  // IR LEDs
}

TEST(CPOSLDialog, QuentaShowsTheLinesOfTheCommand) {
  TCommandFixture fx;
  TCposlFixture f;
  f.dlg.FormShow();
  // The checks on the window sit inside the handler. If no window were opened they would not run
  // at all, so this flag is tested at the end.
  bool shown = false;
  SetModalHandler([&](QDialog& dlg) {
    shown = true;
    auto* s = dynamic_cast<TfrmShowCommands*>(&dlg);
    EXPECT_TRUE(s);
    EXPECT_EQ(s->lblSummary->text(), f.c.Name);
    EXPECT_TRUE(s->memCommands->toPlainText().contains("POSL"));
    return int(QDialog::Accepted);
  });
  const TTranslationState before = TTranslationState::Current();
  f.dlg.cmdQuentaClick();
  EXPECT_TRUE(shown);
  EXPECT_EQ(TTranslationState::Current(), before);
}

TEST(DialogStatusLine, HintsShowOnEnterAndClearOnLeave) {
  TScopedConfig cfg;
  TfrmSeqOpt dlg;
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  // The dialog is never shown: the hint depends only on the widget receiving the event.
  QCoreApplication::sendEvent(dlg.txtXRayWarmUp, &enter);
  EXPECT_EQ(dlg.hdrStatus->Text(), "X-ray stabilisation time");
  QCoreApplication::sendEvent(dlg.txtXRayWarmUp, &leave);
  EXPECT_EQ(dlg.hdrStatus->Text(), "");
}
