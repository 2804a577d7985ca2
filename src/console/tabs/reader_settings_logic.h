#pragma once
// The "Reader Settings" tab of the main window without widgets: the controller's numbered system
// parameters (turntable, lift and heater timing and limits, carousel, reader type, output delay,
// diode power, irradiation offset, scanner calibration, gearbox ratio, laser power scaling,
// optional checks, head type).
//
// The parameters are one table (`SystemParams`): number, control, kind, range, revision gates
// and the special read and write rules. `QNRead` fills the view from the controller; "Send"
// checks every value that is going to be sent (a number within its range, a choice made) before
// anything goes out, asks for the password, opens the privileged mode, sends one "SA" a
// parameter and "WP", and closes the privileged mode with "EP".
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

#include "console/main_window/helmdeck_logic.h"
#include "console/tabs/tab_logic.h"

// What kind of control holds a parameter.
enum class TParamKind {
  pkInt,      // a box with a whole number
  pkDecimal,  // a box with a decimal number in the user's locale (two decimals)
  pkChoice,   // a group of choices; the controller value of each item in `Values`
  pkCheck,    // a check box: 1 ticked, 0 clear
};

// Special rules of single parameters.
enum class TParamRule {
  prNone,
  prMaxTemp,      // 7: read 500 selects "500°C", any other value "700°C"
  prCarousel,     // 10: item index = value div 12 - 2
  prSingleGrain,  // 17: read and shown only for the "New" reader; written as 0 for the "Old"
  prHead,         // 115: below its gate hidden and set to "Classic"; applied as the head choice
};

struct TSysParam {
  int nNumber;
  const char* sControl;  // object name of the control (7: the first of its two radio buttons)
  const char* sLabel;    // label or group caption
  TParamKind kind;
  double fMin, fMax;     // range of pkInt and pkDecimal
  QStringList Items;     // captions of pkChoice items
  std::vector<int> Values;  // controller values of pkChoice items
  int nReadMajor, nReadMinor;    // read (and shown) from this revision on
  int nWriteMajor, nWriteMinor;  // written from this revision on
  bool bHideBelowGate;  // hidden below the read gate (else it keeps its design state)
  TParamRule rule;
  const char* sDefault;  // text (pkInt, pkDecimal), index (pkChoice) or "1"/"0" (pkCheck)
  const char* sHint;
  // The step of the spin edit that holds the value (0: a plain box).
  double fStep = 0;
};

// The parameters in the order "Send" writes them.
const std::vector<TSysParam>& SystemParams();
const TSysParam* FindSystemParam(int number);

// The shown value of one parameter.
struct TParamValue {
  QString sText;       // pkInt, pkDecimal
  int nIndex = -1;     // pkChoice: the selected item, -1 none
  bool bChecked = false;  // pkCheck
  bool bVisible = true;
};

struct TReaderSettingsView {
  std::map<int, TParamValue> Params;
  bool bSendEnabled = true;  // cmdSend; disabled for good after a refused password
  bool bReadEnabled = true;
  QString sFocus;            // object name of the control that should take the focus
};

class TReaderSettingsLogic : public THelmdeckTabLogic {
public:
  explicit TReaderSettingsLogic(THelmdeckLogic& w);
  ~TReaderSettingsLogic() override;

  // Reads every parameter the controller's revision has into the view ("Read", and after every
  // connection). False when a reply was not a number or did not come (after the message).
  bool QNRead();
  // The software limit may not exceed the hardware limit; false after the message.
  bool CheckTemperatures();
  // "Send": temperature check, value check, password, "EP", "SA" lines, "WP", "EP".
  void SendClick();

  // Every value that "Send" would write, checked; the "SA" lines in order, or false with the
  // message (and the control to focus in `*control`).
  bool BuildSendLines(QStringList& lines, QString* message, QString* control) const;

  // Changes by the user.
  void SetText(int number, const QString& text);
  void SetIndex(int number, int index);
  void SetChecked(int number, bool checked);
  TParamValue& Value(int number) { return View.Params[number]; }

  // The gearbox ratio shares the pulse tab's change handler.
  std::function<void()> OnPulseParamChanged;

  void Connected() override;
  // "Send" stays disabled for the rest of the session.
  void PasswordRefused() override { View.bSendEnabled = false; }

  TReaderSettingsView View;

private:
  // Puts one reply text into the parameter's control; false when it is not a number.
  bool ApplyRead(int number, const QString& reply);
  bool ReadMultiple(int first, int last, int keepUpTo = 0);
  bool ReadSingle(int number);
  bool ReadFailed();
  QString SendValue(const TSysParam& p, QString* message) const;
  void Changed() { w.NotifyChanged(); }

  THelmdeckLogic& w;
  bool bReadError = false;
};

namespace ReaderSettingsText {
inline const char* const Reading = "Reading system parameters";
inline const char* const ReadingOne = "Reading system parameter: ";
inline const char* const TempLimit =
    "Software limit on the heater temperature\r\ncannot be greater than the hardware limit.\r\n"
    "Alter the software limit so that it is\r\nsmaller.";
}  // namespace ReaderSettingsText
