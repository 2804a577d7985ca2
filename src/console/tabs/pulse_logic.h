#pragma once
// The "Pulse Option" tab of the main window without widgets: the pulsed stimulation board of the
// classic head. LED power, on and off pulse lengths (mantissa and decimal exponent, computed in
// single precision), photomultiplier gating and photon-timer acquisition, gate delays; the check
// and repair of the pulse lengths, the "PC" configuration command, the board's calibration with
// its abort and the firmware versions.
#include <QString>
#include <QStringList>
#include <QTimer>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_logic.h"
#include "console/tabs/typed_value.h"

class TReaderSettingsLogic;

// On-gate delay items for an off-gate delay item (0 .. 3).
const QStringList& OffGateDelayItems();
const QStringList& OnGateDelayItems(int offGateIndex);

// The pulse lengths of the view and the check and repair rules, apart from any widget.
struct TPulseParams {
  float fOnTime = 0.1f;  // mantissa, 0.1 .. 9.9
  int nOnExponent = -3;  // -6 .. 1
  float fOffTime = 0.3f;  // mantissa, 0.3 .. 9.9
  int nOffExponent = -3;

  float OnLength() const;
  float OffLength() const;
  // True when the lengths break a rule (the warning note shows).
  bool Invalid() const;
  // Changes the pulses so that they keep the rules.
  void Repair();
};

struct TPulseView {
  QString sPower = "90";  // txtPOSLCurrent, whole numbers 1..99
  TPulseParams Pulse;
  bool bGatePMT = true;    // chkGatePMT
  bool bPTenable = true;   // chkPTenable
  int nOnGate = 2;         // cmbOnGateDelay item
  int nOffGate = 3;        // cmbOffGateDelay item
  QStringList OnGateItems = OnGateDelayItems(3);
  bool bWarningVisible = false;  // MmoWarning
  QString sQNstring;             // edtQNstring: the last "PC" command sent
  bool bBlueOn = false;          // position of the LED buttons
  bool bIROn = false;
  // Calibration.
  bool bAbortVisible = false;         // "Abort Calibration"
  bool bEnterCalEnabled = true;       // "Enter Calibration Mode"
  bool bCalLabelVisible = false;      // blinking "Calibration in progress"
  bool bCalibrating = false;
  // Versions.
  QString sPulserVersion, sAVRVersion;
  // What was typed into the on mantissa, on exponent, off mantissa and off exponent boxes.
  TTypedEntry Typed[4];
};

class TPulseOptionLogic : public QObject, public THelmdeckTabLogic {
  Q_OBJECT
public:
  // Damaged replies to the calibration's "SP 8" in a row after which it is aborted.
  static constexpr int nMaxDamagedReplies = 5;

  TPulseOptionLogic(THelmdeckLogic& w, TReaderSettingsLogic& settings);
  ~TPulseOptionLogic() override;

  // Shows or hides the warning note from the current pulse lengths.
  void CheckPulseParam();
  // Click on the warning note: repairs the pulse lengths and hides the note.
  void RepairClick();
  // The "PC" command from the view; false (after the message) when the optical power is not a
  // whole number from 1 to 99.
  bool SendPulseConfig();
  // The "PC" line the view gives, or false with the message.
  bool PulseConfigLine(QString& line, QString* message = nullptr) const;

  // Changes by the user: every change of a pulse parameter checks the pulses and puts both LED
  // buttons into their "off" position without sending anything.
  void PulseParamChanged();
  void SetPower(const QString& text);
  void SetOnTime(float mantissa);
  void SetOnExponent(int exponent);
  void SetOffTime(float mantissa);
  void SetOffExponent(int exponent);
  // The user typed `text` into a pulse length box (0 on mantissa, 1 on exponent, 2 off mantissa,
  // 3 off exponent) or its arrows set it. A number the box takes becomes the value; the text is
  // judged again when the "PC" line is built.
  void TypedPulse(int box, const QString& text);
  void SetGatePMT(bool on);
  void SetPTenable(bool on);
  void SetOnGate(int index);
  // Refills the on-gate list for the off-gate delay and keeps the on-gate item index.
  void SetOffGate(int index);

  // LED buttons of the tab.
  void BlueOn();
  void BlueOff();
  void IrOn();
  void IrOff();

  // "Enter Calibration Mode": password, "EP", calibration until the board is done or the user
  // aborts, "EP". "Abort Calibration" only sets the abort flag.
  void CalibrationClick();
  void AbortCalibrationClick() { bCalAbort = true; }
  // A running calibration is aborted as "Abort" aborts it.
  bool StopForClose() override;
  // "Read Versions".
  void ReadVersionsClick();

  TPulseView View;
  bool bCalAbort = false;

private:
  void Changed() { w.NotifyChanged(); }
  void FlashTick();
  double PulseValue(int box) const;

  THelmdeckLogic& w;
  TReaderSettingsLogic& settings;
  QTimer tmrFlash;
};

namespace PulseText {
inline const char* const CalStarted = "Calibration of Pulsed OSL option board started";
inline const char* const CalAborted = "Calibration aborted";
inline const char* const CalEnded = "Calibration Succesfully ended";
inline const char* const CalInProgress = "Calibration in progress";
}  // namespace PulseText
