/*
 * Edits one POSL cell, LCPOSL, which must be set before the dialog is shown. FormShow() clones the
 * cell into Backup and loads the controls; AllOk() checks the controls and writes them straight
 * into the cell; CanClose() then checks the point rate before OK accepts. Since "Run Info" and
 * "Quenta" call AllOk() too, the cell can change before OK, and reject() restores it from Backup.
 * While the user types, the change handlers keep the totals, steps and limits of the controls in
 * line with each other.
 */
#include "dialogs/frm_cposl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "widgets/header_bar.h"
#include "dialogs/dialog_support.h"
#include "dialogs/frm_nitrogen.h"
#include "dialogs/frm_runinfo.h"
#include "dialogs/frm_showcommands.h"
#include "widgets/gspin.h"
#include "link/config_record.h"
#include "model/catalogue/datadefs.h"
#include "model/cells/posl.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "widgets/dialog_keys.h"

TfrmCPOSL* frmCPOSL = nullptr;

namespace {
constexpr int kMaxCount = 9999;

TGSpinEdit* GSpin(QWidget* p, const char* name, float lo, float hi, float step, int decimals,
                  const QString& hint) {
  auto* s = new TGSpinEdit(p);
  s->setObjectName(name);
  s->SetMinValue(lo);
  s->SetMaxValue(hi);
  s->SetIncrement(step);
  s->SetDisplayPrecision(decimals);
  s->setToolTip(hint);
  return s;
}
// The text is taken instead of the value, so that AllOk() validates what stands in the box and the
// cell's name shows the same decimals. Any other kind of widget gives an empty string.
QString Shown(QWidget* w) {
  if (auto* g = qobject_cast<TGSpinEdit*>(w)) return g->text().trimmed();
  if (auto* s = qobject_cast<QSpinBox*>(w)) return s->text().trimmed();
  return QString();
}
}  // namespace

TfrmCPOSL::TfrmCPOSL(QWidget* parent) : QDialog(parent) {
  // The global pointer is cleared with the form, so that it does not dangle. The signal comes from
  // the QObject destructor, when the form's own part is already gone; comparing the address is all
  // that may be done with `this` here.
  connect(this, &QObject::destroyed, [this] {
    if (frmCPOSL == this) frmCPOSL = nullptr;
  });
  setObjectName("frmCPOSL");
  setWindowTitle("POSL (for VUSK)");
  setModal(true);
  auto* lay = new QVBoxLayout(this);
  auto* desc = new QLabel(
      "Record an optically stimulated luminescence (POSL) decay curve. The temperature will ramp "
      "to Read Temp using the Heating Rate.",
      this);
  desc->setWordWrap(true);
  lay->addWidget(desc);
  auto* g = new QGridLayout;
  int row = 0;
  const auto add = [&](QLabel* label, QWidget* w) {
    // The buddy makes the shortcut letter marked with & in the caption move the focus to the
    // control.
    label->setBuddy(w);
    g->addWidget(label, row, 0);
    g->addWidget(w, row, 1);
    ++row;
  };
  const auto label = [&](const QString& t) { return new QLabel(t, this); };

  lblFlt1 = label("Lower filter");
  cboFlt1 = new QComboBox(this);
  cboFlt1->setObjectName("cboFlt1");
  add(lblFlt1, cboFlt1);
  lblFlt2 = label("Upper filter:");
  cboFlt2 = new QComboBox(this);
  cboFlt2->setObjectName("cboFlt2");
  add(lblFlt2, cboFlt2);
  lblDet = label("Detection unit:");
  cboDet = new QComboBox(this);
  cboDet->setObjectName("cboDet");
  add(lblDet, cboDet);
  cboPOSLLightSource = new QComboBox(this);
  cboPOSLLightSource->setObjectName("cboPOSLLightSource");
  cboPOSLLightSource->addItems(TableTexts(POSLLightSourceNames));
  add(label("&Lightsource:"), cboPOSLLightSource);
  GspnPOSLTime = GSpin(this, "GspnPOSLTime", 0, 9999, 1, 2, "Stimulation time (s)");
  add(label("&Time:"), GspnPOSLTime);
  txtPOSLCurrent = GSpin(this, "txtPOSLCurrent", 0.1f, 100, 5, 0, "Optical power (%)");
  // The values set while building are start values; FormShow() replaces them with those of the
  // cell.
  txtPOSLCurrent->SetValue(90);
  add(label("&Optical Power (%):"), txtPOSLCurrent);
  txtPOSLPoints = Spin(this, "txtPOSLPoints", 1, kMaxCount, 10, "Data points during stimulation");
  txtPOSLPoints->setValue(230);
  add(label("During &stimulation"), txtPOSLPoints);
  spnDelayBefore = Spin(this, "spnDelayBefore", 0, kMaxCount, 1, "Data points before stimulation");
  spnDelayBefore->setValue(10);
  add(label("&Before stimulation"), spnDelayBefore);
  spnDelayAfter = Spin(this, "spnDelayAfter", 0, kMaxCount, 1, "Data points after stimulation");
  spnDelayAfter->setValue(10);
  add(label("&After stimulation"), spnDelayAfter);
  lblTotalPoints = label(QString());
  lblTotalPoints->setObjectName("lblTotalPoints");
  add(label("Total Datapoints:"), lblTotalPoints);
  lblTimePerChannel = label(QString());
  lblTimePerChannel->setObjectName("lblTimePerChannel");
  add(label("Time per datapoint (s):"), lblTimePerChannel);
  txtPOSLRead = Spin(this, "txtPOSLRead", 0, 700, 10, "Read temperature");
  add(label("&Read temp:"), txtPOSLRead);
  txtPOSLRate = GSpin(this, "txtPOSLRate", 0.01f, 10, 0.5f, 2, "Heating rate");
  txtPOSLRate->SetValue(2);
  add(label("&Heating Rate (\u00B0C/s):"), txtPOSLRate);
  txtPOSLPause = Spin(this, "txtPOSLPause", 0, 99999999, 5, "Pause before the measurement");
  txtPOSLPause->setValue(15);
  add(label("&Pause:"), txtPOSLPause);
  const char* names[] = {"spnStimPeriod", "spnOnTime", "spnGateStart", "spnGateEnd"};
  const char* captions[] = {"Stimulation period:", "On time:", "Gating start:", "Gating end:"};
  // The array holds the addresses of the members, so the loop creates the four spin boxes directly
  // in them.
  TGSpinEdit** spins[] = {&spnStimPeriod, &spnOnTime, &spnGateStart, &spnGateEnd};
  for (int i = 0; i < 4; ++i) {
    *spins[i] = GSpin(this, names[i], 0, kMaxCount, 1, 1, captions[i]);
    lblTU[i] = label(QString());
    lblTU[i]->setObjectName(QString("lblTU%1").arg(i + 1));
    g->addWidget(label(captions[i]), row, 0);
    g->addWidget(*spins[i], row, 1);
    g->addWidget(lblTU[i], row, 2);
    ++row;
  }
  cboTUnit = new QComboBox(this);
  cboTUnit->setObjectName("cboTUnit");
  // The order matters: index 0, 1, 2 is turned into the factor 1e-6, 1e-3, 1 by calculation, so a
  // unit put in between would falsify the times.
  cboTUnit->addItems({"\u00B5s", "ms", "s"});
  cboTUnit->setCurrentIndex(0);
  add(label("Time unit:"), cboTUnit);
  chkPTenable = new QCheckBox("Enable Photon Timer data acquisition", this);
  chkPTenable->setObjectName("chkPTenable");
  g->addWidget(chkPTenable, row++, 0, 1, 3);
  lay->addLayout(g);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                           QDialogButtonBox::Help, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("cmdOK");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("cmdCancel");
  auto* runInfo = buttons->addButton("Run Info", QDialogButtonBox::ActionRole);
  runInfo->setObjectName("cmdRunInfo");
  auto* nitrogen = buttons->addButton(" Nitrogen", QDialogButtonBox::ActionRole);
  nitrogen->setObjectName("cmdNitrogen");
  auto* quenta = buttons->addButton("Quenta", QDialogButtonBox::ActionRole);
  quenta->setObjectName("cmdQuenta");
  quenta->setToolTip("Click here to see the Quenta commands that will be operated for this command");
  connect(runInfo, &QPushButton::clicked, this, &TfrmCPOSL::cmdRunInfoClick);
  connect(nitrogen, &QPushButton::clicked, this, &TfrmCPOSL::cmdNitrogenClick);
  connect(quenta, &QPushButton::clicked, this, &TfrmCPOSL::cmdQuentaClick);
  connect(buttons, &QDialogButtonBox::accepted, this, &TfrmCPOSL::cmdOKClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &TfrmCPOSL::cmdCancelClick);
  SetDialogKeys(*this, buttons->button(QDialogButtonBox::Ok), buttons->button(QDialogButtonBox::Cancel));
  lay->addWidget(buttons);
  // The status line comes last, because it watches only the controls that exist at this moment.
  hdrStatus = AddStatusLine(this, lay);

  for (QSpinBox* s : {txtPOSLPoints, spnDelayBefore, spnDelayAfter})
    connect(s, &QSpinBox::valueChanged, this, [this, s] { CountChanged(s); });
  connect(GspnPOSLTime, &QLineEdit::textChanged, this, &TfrmCPOSL::TimeChanged);
  // The on time and the gate lie within one period, so the period is the upper limit of all three.
  connect(spnStimPeriod, &QLineEdit::textChanged, this, [this] {
    const float v = spnStimPeriod->Value();
    for (TGSpinEdit* s : {spnOnTime, spnGateStart, spnGateEnd}) s->SetMaxValue(v);
  });
  // The two gate boxes limit each other: the end is the highest start, and the start is the lowest
  // end.
  connect(spnGateEnd, &QLineEdit::textChanged, this,
          [this] { spnGateStart->SetMaxValue(spnGateEnd->Value()); });
  connect(spnGateStart, &QLineEdit::textChanged, this,
          [this] { spnGateEnd->SetMinValue(spnGateStart->Value()); });
  connect(cboTUnit, &QComboBox::currentIndexChanged, this, &TfrmCPOSL::UnitChanged);
  // The index was set before the signal was connected, so the unit labels need this first call.
  UnitChanged();
}

TfrmCPOSL::~TfrmCPOSL() = default;

void TfrmCPOSL::showEvent(QShowEvent* event) {
  // Loading at each show lets the same form serve one cell after another.
  FormShow();
  QDialog::showEvent(event);
}

// Enter and Escape that reach the dialog take the same path as the buttons, so the checks and the
// restoring of the cell are not bypassed.
void TfrmCPOSL::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    cmdOKClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    cmdCancelClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

float TfrmCPOSL::TimeScale() const {
  // The exponent is 3 * index - 6: "ms" has index 1 and gives 1e-3. No selection counts as index
  // 0.
  return float(std::pow(10.0, 3 * qMax(cboTUnit->currentIndex(), 0) - 6));
}

void TfrmCPOSL::UnitChanged() {
  for (QLabel* l : lblTU) l->setText(cboTUnit->currentText());
}

void TfrmCPOSL::FormShow() {
  if (!LCPOSL) return;
  // While loading, the boxes hold a mixture of old and new counts whose sum may exceed the limit;
  // the flag keeps CountChanged() from cutting a value because of that.
  bLoading = true;
  // The copy is taken before anything can write to the cell, since reject() restores from it.
  Backup = LCPOSL->Clone();
  const TpxCPOSL& c = *LCPOSL;
  const bool automated = Config.nHeadType != 0;
  // Detection unit.
  cboDet->setVisible(automated);
  lblDet->setVisible(automated);
  cboDet->clear();
  cboDet->setEditable(false);
  if (automated) {
    // Without a detector changer only position 1 is offered.
    const int count = Config.bDetChanger ? 3 : 1;
    // The position is stored as item data because skipped detectors make the list index differ
    // from it: if position 1 is left out, index 0 stands for position 2.
    for (int i = 1; i <= count; ++i)
      if (Config.nDetID[i] < 100) cboDet->addItem(Config.sDetName[i], i);
    cboDet->setCurrentIndex(-1);
    for (int k = 0; k < cboDet->count(); ++k)
      if (Config.nDetID[cboDet->itemData(k).toInt()] == c.DUnit) cboDet->setCurrentIndex(k);
    // A detector of the cell that is not configured stays unselected, and its number is shown in
    // place of a name. AllOk() refuses the cell until another is chosen.
    if (cboDet->currentIndex() < 0) cboDet->setPlaceholderText(Format("ID: %d NA", {int(c.DUnit)}));
  }
  // Filters.
  const bool filters = automated && Config.bFltChanger;
  for (QWidget* w : {static_cast<QWidget*>(cboFlt1), static_cast<QWidget*>(cboFlt2),
                     static_cast<QWidget*>(lblFlt1), static_cast<QWidget*>(lblFlt2)})
    w->setVisible(filters);
  cboFlt1->clear();
  cboFlt2->clear();
  if (filters) {
    for (int i = 1; i <= 4; ++i) {
      cboFlt1->addItem(Config.sFlt1Name[i]);
      cboFlt2->addItem(Config.sFlt2Name[i]);
    }
    cboFlt1->setCurrentIndex(-1);
    cboFlt2->setCurrentIndex(-1);
    // Counting down lets the lowest position win when two positions carry the same filter ID.
    // Positions run from 1 to 4, list indexes from 0 to 3.
    for (int i = 4; i >= 1; --i) {
      if (Config.unFlt1ID[i] == c.Flt1) cboFlt1->setCurrentIndex(i - 1);
      if (Config.unFlt2ID[i] == c.Flt2) cboFlt2->setCurrentIndex(i - 1);
    }
    if (cboFlt1->currentIndex() < 0) cboFlt1->setPlaceholderText(Format("ID: %d NA", {int(c.Flt1)}));
    if (cboFlt2->currentIndex() < 0) cboFlt2->setPlaceholderText(Format("ID: %d NA", {int(c.Flt2)}));
  }
  // Light source and the other values.
  // The pulsed list; a light source of the cell that the list does not hold (a code of the
  // translation table such as the halogen lamp) is kept as one more entry, so that OK never
  // turns it into "None". It goes again with the next cell shown.
  while (cboPOSLLightSource->count() > int(POSLLightSourceCodes.size()))
    cboPOSLLightSource->removeItem(cboPOSLLightSource->count() - 1);
  cboPOSLLightSource->setCurrentIndex(-1);
  for (size_t i = 0; i < POSLLightSourceCodes.size(); ++i)
    if (POSLLightSourceCodes[i] == c.LightSource) cboPOSLLightSource->setCurrentIndex(int(i));
  if (cboPOSLLightSource->currentIndex() < 0) {
    const QString name = LightSourceName(c.LightSource);
    // The code goes into the item data, from which AllOk() takes it for an entry beyond the fixed
    // table.
    cboPOSLLightSource->addItem(name.isEmpty() ? Format("Code %d", {int(c.LightSource)}) : name,
                                int(c.LightSource));
    cboPOSLLightSource->setCurrentIndex(cboPOSLLightSource->count() - 1);
  }
  txtPOSLPoints->setMaximum(kMaxCount);
  spnDelayBefore->setMaximum(kMaxCount);
  spnDelayAfter->setMaximum(kMaxCount);
  // The maximum is set before the value, and the spin box clamps to it: a stored 500 under a limit
  // of 400 is shown as 400.
  txtPOSLRead->setMaximum(qMax(int(Config.nMaxTemp), 0));
  GspnPOSLTime->SetValue(c.High);
  txtPOSLPoints->setValue(c.NPoints);
  txtPOSLPause->setValue(int(Round(c.PhTime)));
  txtPOSLRead->setValue(int(Round(c.Temperature)));
  txtPOSLRate->setText(Format("%4.2f", {double(c.Rate)}).trimmed());
  txtPOSLCurrent->SetValue(c.LightPower);
  spnDelayBefore->setValue(c.Delay);
  spnDelayAfter->setValue(c.ChnOff);
  // Time unit.
  int u = 0;
  // The smallest unit in which the period stays below 9999 is chosen: 0.005 s is shown as 5000 µs,
  // 0.05 s would be 50000 µs and becomes 50 ms, and 20 s would be 20000 ms and stays 20 s.
  if (double(c.StimPeriod) / 1e-6 >= kMaxCount) u = 1;
  if (u == 1 && double(c.StimPeriod) / 1e-3 >= kMaxCount) u = 2;
  cboTUnit->setCurrentIndex(u);
  const double scale = std::pow(10.0, 3 * u - 6);
  // The limits still belong to the cell shown before and would clip the new values, so they are
  // opened first.
  for (TGSpinEdit* s : {spnStimPeriod, spnOnTime, spnGateStart, spnGateEnd}) {
    s->SetMinValue(0);
    s->SetMaxValue(kMaxCount);
  }
  // The order follows the change handlers: the period sets the maximum of the other three, and the
  // gate end sets the maximum of the gate start. Loading the start before the end could clip it at
  // an old limit.
  spnStimPeriod->SetValue(float(c.StimPeriod / scale));
  spnOnTime->SetValue(float(c.OnTime / scale));
  spnGateEnd->SetValue(float(c.GateEnd / scale));
  spnGateStart->SetValue(float(c.GateStart / scale));
  // Loading has tied the gate limits to the loaded values; these two lines loosen them again, so
  // that either end of the gate can be moved first.
  spnGateStart->SetMaxValue(spnStimPeriod->Value());
  spnGateEnd->SetMinValue(0);
  chkPTenable->setChecked(c.PTenabled);
  bLoading = false;
  // With no box named as the changed one, the total is shown and nothing is cut.
  CountChanged(nullptr);
  TimeChanged();
  cboPOSLLightSource->setFocus();
}

void TfrmCPOSL::CountChanged(QSpinBox* changed) {
  const int total = txtPOSLPoints->value() + spnDelayBefore->value() + spnDelayAfter->value();
  if (changed && total > kMaxCount && !bLoading) {
    // The box just edited gives up the excess: with 9980 and 10 in the others, raising it to 12
    // makes 10002, and it goes back to 9. Setting the value calls this method again, now with
    // 9999.
    changed->setValue(changed->value() - (total - kMaxCount));
    return;  // the change shows the total again
  }
  lblTotalPoints->setText(QString::number(total));
  ShowTimePerChannel();
}

void TfrmCPOSL::TimeChanged() {
  double t = 0;
  if (!TryStrToFloat(GspnPOSLTime->text().trimmed(), t)) t = 0;
  // The step follows the size of the time: 1 above 1 s, 0.01 up to 0.1 s, and 0.1 between, so 0.5
  // moves by 0.1. Text that is not a number counts as 0.
  GspnPOSLTime->SetIncrement(t > 1 ? 1.0f : t <= 0.1 ? 0.01f : 0.1f);
  ShowTimePerChannel();
}

void TfrmCPOSL::ShowTimePerChannel() {
  double t = 0;
  // The total is read back from its label, so CountChanged() must write the label before calling
  // this. An empty label gives 0, which blanks the result instead of dividing by it.
  const int total = lblTotalPoints->text().toInt();
  if (!TryStrToFloat(GspnPOSLTime->text().trimmed(), t) || total <= 0) {
    lblTimePerChannel->setText(QString());
    return;
  }
  // For example, 100 s over 230 + 10 + 10 = 250 points are shown as 0.400 s.
  lblTimePerChannel->setText(Format("%5.3f", {t / total}) + " s");
}

void TfrmCPOSL::txtPOSLReadChange(QSpinBox* sender) {
  if (sender && sender->cleanText().isEmpty()) sender->setValue(sender->minimum());
}

bool TfrmCPOSL::AllOk() {
  if (!LCPOSL) return false;
  // The numbers are the field identifiers that Valid() expects. The checks run in this order, and
  // the first field refused gets the focus.
  const std::pair<int, QWidget*> checks[] = {
      {10, GspnPOSLTime}, {7, txtPOSLPoints}, {11, txtPOSLRate}, {12, txtPOSLRead},
      {9, txtPOSLPause},  {15, spnDelayBefore}, {17, spnDelayAfter}};
  for (const auto& [id, w] : checks)
    if (!LCPOSL->Valid(id, Shown(w))) {
      w->setFocus();
      return false;
    }
  const bool automated = Config.nHeadType != 0;
  if (cboDet->currentIndex() < 0) {
    MessageDlg("Detector not available", TMsgDlgType::mtError, mbOK, mbOK);
    return false;
  }
  if (cboFlt1->currentIndex() < 0 || cboFlt2->currentIndex() < 0) {
    MessageDlg("Filter is not available", TMsgDlgType::mtError, mbOK, mbOK);
    return false;
  }
  // Writing starts after the checks above have passed, so a refused input leaves the cell
  // untouched.
  TpxCPOSL& c = *LCPOSL;
  const int ls = cboPOSLLightSource->currentIndex();
  // An index within the table gives its code; the additional entry made by FormShow() carries its
  // code as item data.
  c.LightSource = ls >= 0 && ls < int(POSLLightSourceCodes.size())
                      ? uint8_t(POSLLightSourceCodes[size_t(ls)])
                      : uint8_t(cboPOSLLightSource->itemData(ls).toInt());
  c.High = GspnPOSLTime->Value();
  c.NPoints = txtPOSLPoints->value();
  c.Temperature = float(txtPOSLRead->value());
  c.Rate = txtPOSLRate->Value();
  c.PhTime = float(txtPOSLPause->value());
  c.LightPower = txtPOSLCurrent->Value();
  c.Delay = spnDelayBefore->value();
  c.ChnOff = spnDelayAfter->value();
  // The shown times return to seconds: 50 with unit "ms" is stored as 0.05.
  const double scale = std::pow(10.0, 3 * qMax(cboTUnit->currentIndex(), 0) - 6);
  c.StimPeriod = float(spnStimPeriod->Value() * scale);
  c.OnTime = float(spnOnTime->Value() * scale);
  c.GateStart = float(spnGateStart->Value() * scale);
  c.GateEnd = float(spnGateEnd->Value() * scale);
  c.PTenabled = chkPTenable->isChecked();
  if (automated) {
    // The list index is not the position when detectors were skipped, so the position comes from
    // the item data. The filter lists are complete, and adding 1 is enough there.
    const int pos = cboDet->itemData(cboDet->currentIndex()).toInt();
    c.DUnit = uint8_t(Config.nDetID[pos]);
    c.ExNoiseF = Config.fDetExNoiseF[pos];
    c.Flt1 = Config.unFlt1ID[cboFlt1->currentIndex() + 1];
    c.Flt2 = Config.unFlt2ID[cboFlt2->currentIndex() + 1];
  } else {
    c.DUnit = 255;
    c.ExNoiseF = 1;
    c.Flt1 = 65535;
    c.Flt2 = 65535;
  }
  c.Name = "POSL " + Shown(txtPOSLRead) + "\u00B0C " + cboPOSLLightSource->currentText() + ";" +
           Shown(GspnPOSLTime) + "s;" + Shown(txtPOSLRate) + "\u00B0C/s;" + Shown(txtPOSLCurrent) +
           "%";
  return true;
}

bool TfrmCPOSL::CanClose() {
  double t = 0;
  if (!TryStrToFloat(GspnPOSLTime->text().trimmed(), t) || t == 0) return false;
  // Only the points during stimulation count: 230 points in 0.2 s are 1150 per second and are
  // refused, in 0.5 s they are 460 and pass. The zero test above protects this division.
  if (txtPOSLPoints->value() / t > 1000) {
    MessageDlg("Channels/second above " + QString::number(1000), TMsgDlgType::mtInformation, mbOK,
               mbOK);
    return false;
  }
  return true;
}

void TfrmCPOSL::cmdOKClick() {
  // AllOk() has already stored the values when CanClose() refuses; the dialog then stays open, and
  // a later Cancel still restores the cell.
  if (AllOk() && CanClose()) accept();
}

void TfrmCPOSL::cmdCancelClick() { reject(); }

// Closing the window also leads here, because QDialog calls the virtual reject() for it. Assign()
// copies the old contents back into the same object, so pointers to the cell remain valid.
void TfrmCPOSL::reject() {
  // Whatever "Run Info", " Nitrogen" or a refused OK stored meanwhile is undone.
  if (LCPOSL && Backup) LCPOSL->Assign(*Backup);
  QDialog::reject();
}

void TfrmCPOSL::cmdRunInfoClick() {
  // The controls are stored first, because FormShow() below reloads them from the cell and would
  // otherwise discard the edits.
  if (!AllOk() || !frmRunInfo) return;
  frmRunInfo->LRunOpt = LCPOSL->RunInfo.get();
  if (ShowModal(*frmRunInfo) == QDialog::Accepted) {
    // FormShow() makes a new backup of the cell as it is now, edits included. Putting the earlier
    // one back keeps Cancel returning to the state at opening.
    auto keep = std::move(Backup);
    FormShow();
    Backup = std::move(keep);
  }
}

void TfrmCPOSL::cmdNitrogenClick() {
  if (!LCPOSL || !frmNitrogen) return;
  frmNitrogen->LNitrogen = LCPOSL->Nitrogen;
  // The setting is taken over only on Accepted. The controls are not reloaded, so edits not yet
  // stored stay in them.
  if (ShowModal(*frmNitrogen) == QDialog::Accepted) LCPOSL->Nitrogen = frmNitrogen->LNitrogen;
}

void TfrmCPOSL::cmdQuentaClick() {
  if (!LCPOSL || !frmShowCommands) return;
  // The result is not used: when the input is refused, the commands shown are those for the values
  // the cell already holds.
  AllOk();
  frmShowCommands->lblSummary->setText(LCPOSL->Name);
  frmShowCommands->GetCommand(LCPOSL);
  ShowModal(*frmShowCommands);
}
