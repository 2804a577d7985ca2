#pragma once
// What the sequence checks show in the start window: the window's labels, check boxes and status
// bar by object name ("lblSeqName", "chkBeta", "hdrStatus", ...), whether the window is shown,
// and its auto-start countdown. The start window mirrors this state (`OnChange`); the checks and
// their tests only see this object.
#include <QHash>
#include <QString>

#include <functional>

// What the checks found the sequence to use (and whether the X-ray control is ready): the engine
// decides from these and the start window's check boxes show them; nothing reads a box back.
struct TStartOptions {
  bool bBlue = false;          // blue stimulation (classic head)
  bool bAbove500C = false;     // a temperature above 500 °C
  bool bSGLL = false;          // the single-grain system
  bool bBeta = false;          // the beta irradiator
  bool bAlpha = false;         // the alpha irradiator
  bool bXRay = false;          // the X-ray irradiator
  bool bXRayReady = false;     // the X-ray control reports itself ready (read from the reader)
  bool bPOSL = false;          // pulsed OSL (the head's own with the automated head)
  bool bPhotonTimer = false;   // the photon timer
  bool bXRF = false;           // the XRF attachment
  bool bPhoto = false;         // the sample camera
  bool bEMCCD = false;         // the EMCCD camera
  bool bSpectrometer = false;  // the spectrometer
  bool bLogFile = false;       // the sequence writes a log file

  using TOption = bool TStartOptions::*;
  // The start window's check box of an option ("chkBeta", ...).
  static QString CheckBoxName(TOption option);
};

class TStartWindowState {
public:
  struct TControl {
    QString sText;
    bool bChecked = false;
    bool bVisible = true;
  };

  // The window's first state before the checks: every control empty, unchecked and visible,
  // then the start buttons and the system checks hidden and their captions and marks back to the
  // start; with the automated head (`headType` not 0) no blue stimulation or calibration LED. The
  // window is hidden.
  void Initialise(int headType);
  void SetText(const QString& name, const QString& text);
  void SetChecked(const QString& name, bool checked);
  void SetVisible(const QString& name, bool visible);
  // Shows an option in its check box.
  void SetOption(TStartOptions::TOption option, bool value);
  QString Text(const QString& name) const { return Controls.value(name).sText; }
  bool Checked(const QString& name) const { return Controls.value(name).bChecked; }
  bool Visible(const QString& name) const { return Controls.value(name, TControl()).bVisible; }
  void Show();
  void Hide();
  bool Shown() const { return bShown; }
  // The status bar ("hdrStatus").
  void Status(const QString& text) { SetText(QStringLiteral("hdrStatus"), text); }

  // The modal countdown of `seconds`; the window's `OKToStart` (6: start). Without a countdown
  // installed the countdown runs out, which starts the run.
  int StartCountDown(int seconds);
  std::function<int(int seconds)> CountDown;
  // Called after every change with the control's name (empty for the window itself).
  std::function<void(const QString& name)> OnChange;

  QHash<QString, TControl> Controls;

private:
  bool bShown = false;
};
