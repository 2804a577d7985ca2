/*
 * Edits the options of a sequence through the pointer LSeqOpt. FormShow loads the record and
 * rebuilds the detector and filter lists from Config on each showing; cmdOKClick writes the
 * widgets back. The lists count from 0 and the Config arrays from 1, so an index is shifted by one
 * in both directions. The sample names go through a dialog of their own and reach the record as
 * soon as that one is accepted. WriteDefaults is a separate path: it saves the current widget
 * values, not the record, under the user's section in USERS.INI.
 */
#include "dialogs/frm_seqopt.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "widgets/header_bar.h"
#include "dialogs/dialog_support.h"
#include "dialogs/frm_samples.h"
#include "widgets/gspin.h"
#include "model/store/ini_key_writer.h"
#include "link/config_record.h"
#include "link/status_line.h"
#include "model/sequence/seq_options.h"
#include "model/sequence/user_info.h"
#include "platform/folders.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "widgets/dialog_keys.h"

TfrmSeqOpt* frmSeqOpt = nullptr;

namespace {
QCheckBox* Check(QWidget* parent, const char* name, const QString& caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  // The tooltip is the caption without its shortcut mark: "&Vacuum" gives "Vacuum".
  c->setToolTip(QString(caption).remove(u'&'));
  return c;
}
// The height as the box shows it (a single-precision value widened would gain digits).
double HeightAsTyped(TGSpinEdit* edit) {
  // Text that does not parse falls back to the value of the box. The result is held within the
  // limits of the box: with 0 to 3, a typed 5 gives 3.
  double h = 0;
  if (!TryStrToFloat(edit->text().trimmed(), h)) h = edit->Value();
  return qBound(double(edit->MinValue()), h, double(edit->MaxValue()));
}
}  // namespace

TfrmSeqOpt::TfrmSeqOpt(QWidget* parent) : QDialog(parent) {
  connect(this, &QObject::destroyed, [this] {
    if (frmSeqOpt == this) frmSeqOpt = nullptr;
  });
  setObjectName("frmSeqOpt");
  setWindowTitle("Sequence Options");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  txtDefaultComment = new QLineEdit(this);
  txtDefaultComment->setObjectName("txtDefaultComment");
  // The same 80 characters are enforced again in cmdOKClick; change both together.
  txtDefaultComment->setMaxLength(80);
  txtDefaultComment->setToolTip("Default comment");
  form->addRow("Default comment:", txtDefaultComment);
  txtLampWarmUp = Spin(this, "txtLampWarmUp", 0, 300, 5, "Lamp warm up time");
  form->addRow("Lamp &Warm up time (s):", txtLampWarmUp);
  txtXRayWarmUp = Spin(this, "txtXRayWarmUp", 0, 600, 5, "X-ray stabilisation time");
  form->addRow("&X-ray stabilisation time (s):", txtXRayWarmUp);
  txtLiftupTemp = Spin(this, "txtLiftupTemp", 0, 700, 5, "Lift-up temperature");
  form->addRow("Lift-&Up temperature (\u00B0C):", txtLiftupTemp);
  txtBGTime = Spin(this, "txtBGTime", 1, 100, 1, "Dark count measurement time");
  form->addRow("Dark Count meas. time (s)", txtBGTime);
  lay->addLayout(form);

  auto* checks = new QGridLayout;
  chkRun1 = Check(this, "chkRun1", "&Run 1 at a time");
  chkVacuum = Check(this, "chkVacuum", "&Vacuum");
  chkAutoDose = Check(this, "chkAutoDose", "&Automatically load dose");
  chkSaveRD = Check(this, "chkSaveRD", "Save non-corrected");
  chkLog = Check(this, "chkLog", "&Log file");
  chkExtendedLog = Check(this, "chkExtendedLog", "E&xtended log");
  checks->addWidget(chkRun1, 0, 0);
  checks->addWidget(chkVacuum, 0, 1);
  checks->addWidget(chkAutoDose, 1, 0);
  checks->addWidget(chkSaveRD, 1, 1);
  checks->addWidget(chkLog, 2, 0);
  checks->addWidget(chkExtendedLog, 2, 1);
  lay->addLayout(checks);
  // clicked comes from the user's action and not from setChecked, so FormShow has to set the state
  // of the extended log box itself.
  connect(chkLog, &QCheckBox::clicked, this, &TfrmSeqOpt::chkLogClick);

  auto* spike = new QGroupBox("Spike filter", this);
  spike->setObjectName("rgpSpike");
  auto* spikeLay = new QHBoxLayout(spike);
  rgpSpike = new QButtonGroup(spike);
  const char* spikeItems[] = {"No correction", "Only corrected", "Both"};
  // The index serves as button id and is the value stored in SpikeFlt: 0 no correction, 1 only
  // corrected, 2 both. The captions must keep this order.
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(spikeItems[i], spike);
    b->setObjectName(QString("rgpSpike%1").arg(i));
    rgpSpike->addButton(b, i);
    spikeLay->addWidget(b);
  }
  lay->addWidget(spike);

  auto* n2 = new QGroupBox("Nitrogen Use", this);
  n2->setObjectName("grpNitrogen");
  auto* n2Lay = new QVBoxLayout(n2);
  chkShowNitrogenUse = Check(n2, "chkShowNitrogenUse", "&Show nitrogen use");
  n2Lay->addWidget(chkShowNitrogenUse);
  // The triangles are not ASCII, so the texts are decoded explicitly as UTF-8.
  for (const char* legend : {"\u25B2 N2 on at start of operation", "\u25BD N2 off at start of operation",
                             "\u25BC N2 off at end of operation"})
    n2Lay->addWidget(new QLabel(QString::fromUtf8(legend), n2));
  lay->addWidget(n2);

  auto* defaults = new QGroupBox("Default dialog settings", this);
  defaults->setObjectName("grpDefaults");
  auto* dForm = new QFormLayout(defaults);
  txtNitrogen = Spin(defaults, "txtNitrogen", 0, 300, 5, "Nitrogen purge time");
  dForm->addRow("&Nitrogen purge time (s):", txtNitrogen);
  // The labels are kept as members because FormShow hides them together with their boxes.
  lblDet = new QLabel("Detection unit:", defaults);
  cboDet = new QComboBox(defaults);
  cboDet->setObjectName("cboDet");
  dForm->addRow(lblDet, cboDet);
  lblFlt1 = new QLabel("Lower filter:", defaults);
  cboFlt1 = new QComboBox(defaults);
  cboFlt1->setObjectName("cboFlt1");
  dForm->addRow(lblFlt1, cboFlt1);
  lblFlt2 = new QLabel("Upper:", defaults);
  cboFlt2 = new QComboBox(defaults);
  cboFlt2->setObjectName("cboFlt2");
  dForm->addRow(lblFlt2, cboFlt2);
  lay->addWidget(defaults);

  grpFocus = new QGroupBox("Camera focus", this);
  grpFocus->setObjectName("grpFocus");
  auto* fForm = new QFormLayout(grpFocus);
  spnWL = Spin(grpFocus, "spnWL", 1, 100000, 10, "Wavelength in nm");
  fForm->addRow("Wavelength (nm):", spnWL);
  gspHeight = new TGSpinEdit(grpFocus);
  gspHeight->setObjectName("gspHeight");
  // HeightAsTyped applies these limits too when the defaults are saved.
  gspHeight->SetMinValue(0);
  gspHeight->SetMaxValue(3);
  gspHeight->SetIncrement(0.1f);
  gspHeight->SetDisplayPrecision(1);
  gspHeight->setToolTip("Height in mm");
  fForm->addRow("Height (mm):", gspHeight);
  lay->addWidget(grpFocus);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                           QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("cmdOK");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cmdCancel");
  auto* samples = buttons->addButton("Sa&mples", QDialogButtonBox::ActionRole);
  samples->setObjectName("cmdSamples");
  auto* save = buttons->addButton("Save as default", QDialogButtonBox::ActionRole);
  save->setObjectName("cmdSaveDefault");
  // Samples and "Save as default" have ActionRole, so they are connected one by one and do not
  // close the dialog.
  connect(samples, &QPushButton::clicked, this, &TfrmSeqOpt::cmdSamplesClick);
  connect(save, &QPushButton::clicked, this, &TfrmSeqOpt::cmdSaveDefaultClick);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmSeqOpt::cmdOKClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfrmSeqOpt::cmdCancelClick);
  SetDialogKeys(*this, buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
  lay->addWidget(buttons);
  hdrStatus = AddStatusLine(this, lay);
}

void TfrmSeqOpt::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TfrmSeqOpt::FormShow() {
  // Clears the message of an earlier showing, such as "Settings saved as default!", even if there
  // is no record to load.
  ShowStatus(hdrStatus, QString());
  if (!LSeqOpt) return;
  const TpxSeqOptions& o = *LSeqOpt;
  txtDefaultComment->setText(o.DefaultComment);
  txtLampWarmUp->setValue(o.LampWarmup);
  txtXRayWarmUp->setValue(o.XRayWarmUp);
  txtLiftupTemp->setValue(o.RaiseLiftTemp);
  txtBGTime->setValue(o.BGCountTime);
  chkRun1->setChecked(o.Run1);
  chkVacuum->setChecked(o.Vacuum);
  chkAutoDose->setChecked(o.AutomaticDose);
  chkSaveRD->setChecked(o.SaveRD);
  chkLog->setChecked(o.LogFile);
  chkExtendedLog->setChecked(o.ExtendedLog);
  // The extended log can be ticked only while the log itself is on; chkLogClick keeps this rule
  // after loading.
  chkExtendedLog->setEnabled(o.LogFile);
  // A stored value outside 0 to 2 has no button and leaves the earlier choice in place.
  if (auto* b = rgpSpike->button(o.SpikeFlt)) b->setChecked(true);
  chkShowNitrogenUse->setChecked(o.ShowNitrogenUse);
  txtNitrogen->setValue(o.NitrogenPurge);

  // Detection unit.
  const bool automated = Config.nHeadType != 0;
  // With head type 0 the detector box is hidden and stays empty. Its index is then -1, so neither
  // cmdOKClick nor WriteDefaults touches the detector.
  cboDet->setVisible(automated);
  lblDet->setVisible(automated);
  cboDet->clear();
  if (automated) {
    // With a changer all three detectors are offered; without one the list holds just the first
    // and is locked.
    const int count = Config.bDetChanger ? 3 : 1;
    for (int i = 1; i <= count; ++i) cboDet->addItem(Config.sDetName[i]);
    if (Config.bDetChanger) {
      // Adding to an empty box selects its first entry, so the selection is cleared before the
      // search. If no id matches DefDet, the box stays blank and OK keeps the stored id. The loop
      // runs to the end, so of two equal ids the later one is selected.
      cboDet->setCurrentIndex(-1);
      for (int i = 1; i <= 3; ++i)
        if (Config.nDetID[i] == o.DefDet) cboDet->setCurrentIndex(i - 1);
      cboDet->setEnabled(true);
    } else {
      // The only entry is selected whatever DefDet says, so OK stores nDetID[1].
      cboDet->setCurrentIndex(0);
      cboDet->setEnabled(false);
    }
  }
  // Filters.
  const bool changers = Config.bFltChanger;
  // The casts give the list one common type, without which the loop over it would not compile.
  for (QWidget* w : {static_cast<QWidget*>(cboFlt1), static_cast<QWidget*>(lblFlt1),
                     static_cast<QWidget*>(cboFlt2), static_cast<QWidget*>(lblFlt2)})
    w->setVisible(changers);
  // Emptied on each showing, or the entries would pile up. Without a changer the boxes stay empty
  // and OK leaves the stored filters as they are.
  cboFlt1->clear();
  cboFlt2->clear();
  if (changers) {
    for (int i = 1; i <= 4; ++i) {
      cboFlt1->addItem(Config.sFlt1Name[i]);
      cboFlt2->addItem(Config.sFlt2Name[i]);
    }
    // Starts from no selection, which the loop below also relies on to recognise the first match.
    cboFlt1->setCurrentIndex(-1);
    cboFlt2->setCurrentIndex(-1);
    for (int i = 1; i <= 4; ++i) {
      // The test for a negative index lets the first match win. With the ids 3, 5, 5, 7 and a
      // default of 5, position 2 matches first and index 1 stays selected.
      if (Config.unFlt1ID[i] == o.DefFlt1 && cboFlt1->currentIndex() < 0) cboFlt1->setCurrentIndex(i - 1);
      if (Config.unFlt2ID[i] == o.DefFlt2 && cboFlt2->currentIndex() < 0) cboFlt2->setCurrentIndex(i - 1);
    }
  }
  // Camera focus.
  grpFocus->setVisible(Config.bEMCCD);
  // Loaded even when the group is hidden, because cmdOKClick writes both values back in any case.
  spnWL->setValue(o.DefFocWL);
  gspHeight->SetValue(o.DefFocHeight);
}

void TfrmSeqOpt::cmdOKClick() {
  // Without a record there is nothing to store, and OK just closes the dialog.
  if (LSeqOpt) {
    TpxSeqOptions& o = *LSeqOpt;
    o.DefaultComment = txtDefaultComment->text().left(80);
    o.LampWarmup = txtLampWarmUp->value();
    o.XRayWarmUp = txtXRayWarmUp->value();
    o.RaiseLiftTemp = txtLiftupTemp->value();
    o.BGCountTime = txtBGTime->value();
    o.Run1 = chkRun1->isChecked();
    o.Vacuum = chkVacuum->isChecked();
    o.AutomaticDose = chkAutoDose->isChecked();
    o.SaveRD = chkSaveRD->isChecked();
    o.LogFile = chkLog->isChecked();
    o.ExtendedLog = chkExtendedLog->isChecked();
    // No chosen button gives -1, which is stored as 0, no correction.
    o.SpikeFlt = uint8_t(qMax(rgpSpike->checkedId(), 0));
    o.ShowNitrogenUse = chkShowNitrogenUse->isChecked();
    o.NitrogenPurge = txtNitrogen->value();
    o.DefFocWL = spnWL->value();
    o.DefFocHeight = gspHeight->Value();
    // These two have no widget here; OK sets them to fixed values whatever the record held before.
    o.ErrorTrapping = true;
    o.EchoCommands = false;
    // Index 1, the second entry, stands for nDetID[2]. A blank box is skipped, so an id that
    // Config does not list survives an OK.
    if (cboDet->currentIndex() >= 0) o.DefDet = Config.nDetID[cboDet->currentIndex() + 1];
    if (cboFlt1->currentIndex() >= 0) o.DefFlt1 = Config.unFlt1ID[cboFlt1->currentIndex() + 1];
    if (cboFlt2->currentIndex() >= 0) o.DefFlt2 = Config.unFlt2ID[cboFlt2->currentIndex() + 1];
  }
  accept();
}

void TfrmSeqOpt::cmdSamplesClick() {
  if (!LSeqOpt || !frmSamples) return;
  // The other dialog works on a copy, which is taken over only if it is accepted. It then goes
  // straight into the record, without waiting for OK in this window.
  frmSamples->Samples = LSeqOpt->SampleNames;
  if (ShowModal(*frmSamples) == QDialog::Accepted) LSeqOpt->SampleNames = frmSamples->Samples;
}

void TfrmSeqOpt::chkLogClick() {
  // Switching the log off also unticks the extended log. Switching it on again only enables that
  // box; the tick does not come back.
  chkExtendedLog->setEnabled(chkLog->isChecked());
  if (!chkLog->isChecked()) chkExtendedLog->setChecked(false);
}

QString TfrmSeqOpt::UsersFile() { return MakerFile("USERS.INI"); }
// The user "lab1" gets the section "User:lab1".
QString TfrmSeqOpt::UserSection() { return "User:" + UserInfo.UserName; }

// With withConditions the detector and filter keys are written only if Config reports the matching
// changer; without it, a selected entry is enough. Name and path are checked before anything is
// written, and each failure shows a message and returns false.
bool TfrmSeqOpt::WriteDefaults(bool withConditions) {
  // The name becomes a section header: a "]" or a line end in it would end the header early or
  // start lines of its own.
  const QString user = UserInfo.UserName;
  if (user.contains(u']') || user.contains(u'\r') || user.contains(u'\n')) {
    // Line ends are replaced by blanks so that the name stays on one line of the message.
    ShowError("The defaults cannot be saved: the user name \"" + QString(user).replace(u'\r', u' ').replace(u'\n', u' ') +
              "\" contains \"]\" or a line end.");
    return false;
  }
  QString path;
  try {
    // Finding the file may throw; the exception is turned into a message here so that it does not
    // leave the button's handler.
    path = UsersFile();
  } catch (const std::exception& e) {
    ShowError(QString("The defaults cannot be saved: %1").arg(QString::fromUtf8(e.what())));
    return false;
  }
  QList<std::pair<QString, QString>> keys;
  // For a single fixed detector the box has index 0, yet with withConditions and no changer the
  // key is left out.
  if (cboDet->currentIndex() >= 0 && (!withConditions || Config.bDetChanger))
    keys << std::pair{QString("DefaultDetector"), QString::number(Config.nDetID[cboDet->currentIndex() + 1])};
  if (!withConditions || Config.bFltChanger) {
    if (cboFlt1->currentIndex() >= 0)
      keys << std::pair{QString("DefaultFilter1"), QString::number(Config.unFlt1ID[cboFlt1->currentIndex() + 1])};
    if (cboFlt2->currentIndex() >= 0)
      keys << std::pair{QString("DefaultFilter2"), QString::number(Config.unFlt2ID[cboFlt2->currentIndex() + 1])};
  }
  // Check boxes are stored as "1" or "0".
  const auto b = [](QCheckBox* c) { return QString(c->isChecked() ? "1" : "0"); };
  // Taken from the widgets, so edits not yet confirmed with OK are saved as well, and LSeqOpt may
  // be null.
  keys << std::pair{QString("DefaultXrayWarmup"), QString::number(txtXRayWarmUp->value())}
       << std::pair{QString("LampWarmup"), QString::number(txtLampWarmUp->value())}
       << std::pair{QString("DefaultNitrogenPurge"), QString::number(txtNitrogen->value())}
       << std::pair{QString("DefaultRaiseLiftTemp"), QString::number(txtLiftupTemp->value())}
       << std::pair{QString("DefaultRun1"), b(chkRun1)}
       << std::pair{QString("DefaultVacuum"), b(chkVacuum)}
       << std::pair{QString("DefaultLogFile"), b(chkLog)}
       << std::pair{QString("DefaultAutomaticDose"), b(chkAutoDose)}
       << std::pair{QString("DefaultShowNitrogenUse"), b(chkShowNitrogenUse)}
       << std::pair{QString("DefaultBGCountTime"), QString::number(txtBGTime->value())}
       << std::pair{QString("DefaultSaveNCdata"), b(chkSaveRD)}
       << std::pair{QString("SpikeFilter"), QString::number(qMax(rgpSpike->checkedId(), 0))}
       << std::pair{QString("FocWL"), QString::number(spnWL->value())}
       << std::pair{QString("FocHeight"), FloatToStr(HeightAsTyped(gspHeight))};
  QString error;
  // The reason for a failed write is shown with the path, and false keeps cmdSaveDefaultClick from
  // reporting success.
  if (!WriteIniKeys(path, UserSection(), keys, &error)) {
    ShowError("The defaults cannot be saved in \"" + path + "\": " + error);
    return false;
  }
  return true;
}

void TfrmSeqOpt::cmdSaveDefaultClick() {
  if (WriteDefaults(true)) ShowStatus(hdrStatus, "Settings saved as default!");
}

bool TfrmSeqOpt::AllOk() {
  WriteDefaults(false);
  return true;
}
