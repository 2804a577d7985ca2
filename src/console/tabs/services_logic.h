#pragma once
// The "Services" tab of the main window without widgets: one button per controller mnemonic
// (simple switches that do not wait, and waiting services that wait for the controller and then
// read the status), the temperatures, the light sources of the classic and the automated head
// with the filter, detector and focus moves, the free command line, the photomultiplier count
// loop and the lamp-time reset.
//
// Every value the user types that goes into a controller line is checked before anything is
// sent: a bad value gets a message saying what is allowed, and nothing is sent.
#include <QString>

#include <functional>
#include <vector>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_logic.h"
#include "console/tabs/typed_value.h"

// One button of the Services tab that sends a fixed command.
struct TServiceButton {
  const char* sName;     // object name of the button
  const char* sCaption;  // its caption
  const char* sCommand;  // the controller command
  const char* sHint;     // hint shown while waiting; nullptr: a simple switch, no waiting
  bool bWaits;           // a waiting service
};

// The buttons with a fixed command, in the order the tab shows them.
const std::vector<TServiceButton>& ServiceButtons();
const TServiceButton* FindServiceButton(const QString& name);

// Light sources of the automated head: captions and command letters.
struct TLightSourceItem {
  const char* sCaption;
  const char* sLetter;
};
const std::vector<TLightSourceItem>& AutomatedLightSources();
// Time units of the pulse parameters.
const QStringList& PulseTimeUnits();

// The boxes of the tab whose value goes into a controller line.
enum class TServicesBox { Power, Flt1Pos, Flt2Pos, DetPos, FocusPos, IntTime, Count };

struct TServicesView {
  // Temperatures.
  QString sSetTemp;  // the set-temperature box
  QString sTempPoint, sTempSample, sTempRoom;
  bool bReadTempEnabled = true;
  // Optical power of the LEDs ("% Power", 0.1 .. 100, one decimal).
  double fPower = 90.0;
  // Automated head.
  int nLightSource = 0;   // cboLS
  bool bPulsing = false;  // "CW" / "Pulsing"
  QString sPeriod = "200", sOnTime = "50", sGateStart = "0", sGateEnd = "200";
  int nTimeUnit = 0;      // cboTUnit: "µs", "ms", "s"
  // Free command.
  QString sCommand;
  // Photomultiplier counts.
  int nIntTime = 1;  // integration time, s (1..100)
  QString sPMTCaption = HelmdeckText::Start;
  QString sCounts;
  // Lamp time.
  QString sLampTime;
  // What was typed into the boxes of TServicesBox (their values are above and in the window's
  // view).
  TTypedEntry Typed[int(TServicesBox::Count)];
};

class TServicesLogic : public THelmdeckTabLogic {
public:
  explicit TServicesLogic(THelmdeckLogic& w);
  ~TServicesLogic() override;

  // A button of `ServiceButtons` by its object name (simple switch or waiting service).
  void ButtonClick(const QString& name);
  // A simple switch: one command, no waiting.
  void Switch(const QString& command);
  // A waiting service: the command, its hint, then the wait and the status (unless the last
  // error code shown was not 0).
  void WaitingService(const QString& command, const QString& hint);

  // Temperatures: "Go" (set temperature), "Clear", "Read".
  void SetTemperatureGo();
  void ClearTemperature();
  void ReadTemperatures();

  // Classic head ("Blue LEDs:", "IR :").
  void BlueOn();
  void BlueOff();
  void IrOn();
  void IrOff();

  // Automated head.
  void LightSourceOn();
  void LightSourceOff();
  void SetPulsing(bool pulsing);
  // The on time of the pulse parameters; shares the pulse option tab's change handler.
  void SetOnTime(const QString& text);
  std::function<void()> OnPulseParamChanged;
  void FilterMove(int changer);  // "Move to Position" of the lower (1) or upper (2) changer
  void DetectorMove();
  void FocusMove();
  // Editing a spin edit turns it yellow until the move has been made (0 lower, 1 upper filter,
  // 2 detector, 3 focus).
  void PositionEdited(int which, int value);

  // The user typed `text` into a box (or its arrows set it). It is judged when the box is used:
  // a text that is not a number in the box's range, as the line carries it, sends nothing.
  void TypedInto(TServicesBox box, const QString& text);

  // Free command: "Send" or Enter in the command box.
  void SendFreeCommand();

  // Photomultiplier counts: the "S&tart" / "Sto&p" button.
  void PMTClick();
  bool Counting() const { return View.sPMTCaption != HelmdeckText::Start; }

  // "Reset Lamp Time".
  void ResetLampTime();

  // The "SP 29 0 ..." pulse set-up line of the automated head from the view's values; false
  // (with the message text) when a value is not a number or out of range.
  bool PulseSetupLine(QString& line, QString* message = nullptr) const;
  // The optical power as it goes into "IR SET "; false (with the message) when out of range.
  bool PowerText(QString& text, QString* message = nullptr) const;

  void BusyChanged(bool busy) override;
  // A running count is stopped as its Stop button stops it.
  bool StopForClose() override;

  TServicesView View;

private:
  void Changed() { w.NotifyChanged(); }
  // The box's value: its typed text when that still counts (false after the refusal's message),
  // else the value it holds.
  bool BoxValue(TServicesBox box, double& value, QString* message = nullptr) const;
  double HeldValue(TServicesBox box) const;
  void StartCounts();
  void StopCounts();

  THelmdeckLogic& w;
};

// A typed command line that may go to the controller: not empty after trimming blanks at its
// end, no line-end or other control characters, and short enough for one line. False with the
// message when it may not.
bool CheckCommandLine(const QString& line, QString* message = nullptr);
