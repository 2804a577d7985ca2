/*
 * Holds what the start window shows as a table of controls by object name and tells the listener
 * of changes through `OnChange`. `Initialise` empties the table and then goes through the ordinary
 * setters, so a mirroring window is told of the first state control by control. `SetOption` turns
 * an option into its check box name and joins the same path. The countdown itself is a hook that
 * another object installs.
 */
#include "runner/start_window_state.h"

QString TStartOptions::CheckBoxName(TOption option) {
  static const struct {
    TOption option;
    const char* name;
  } kBoxes[] = {
      {&TStartOptions::bBlue, "chkBlue"},
      {&TStartOptions::bAbove500C, "chk500C"},
      {&TStartOptions::bSGLL, "chkSGLL"},
      {&TStartOptions::bBeta, "chkBeta"},
      {&TStartOptions::bAlpha, "chkAlpha"},
      {&TStartOptions::bXRay, "chkXRay"},
      {&TStartOptions::bXRayReady, "chkXRayInterlock"},
      {&TStartOptions::bPOSL, "chkPOSL"},
      {&TStartOptions::bPhotonTimer, "chkPT"},
      {&TStartOptions::bXRF, "chkXRF"},
      {&TStartOptions::bPhoto, "chkPhoto"},
      {&TStartOptions::bEMCCD, "chkEMCCD"},
      {&TStartOptions::bSpectrometer, "chkSpectrometer"},
      {&TStartOptions::bLogFile, "chkLogFile"},
  };
  // Options are told apart by their member pointers. One that has no entry in the table gives an
  // empty name, which `SetOption` takes as "no box to mark".
  for (const auto& b : kBoxes)
    if (b.option == option) return QString::fromLatin1(b.name);
  return QString();
}

void TStartWindowState::Initialise(int headType) {
  Controls.clear();
  bShown = false;
  // The empty name is reported once the table is already cleared, so a listener that reads back
  // now sees the defaults: no text, unchecked, visible.
  if (OnChange) OnChange(QString());
  SetVisible(QStringLiteral("btnStart"), false);
  SetVisible(QStringLiteral("btnCancel"), false);
  SetChecked(QStringLiteral("chkQuenta"), false);
  SetChecked(QStringLiteral("chkDarkCount"), false);
  SetText(QStringLiteral("chkDarkCount"), QStringLiteral("Dark Count"));
  SetChecked(QStringLiteral("chkCalLED"), false);
  SetText(QStringLiteral("chkCalLED"), QStringLiteral("Calib. LED"));
  SetChecked(QStringLiteral("chkCarouselSize"), false);
  SetText(QStringLiteral("chkCarouselSize"), QStringLiteral("Quenta Carousel Size"));
  SetText(QStringLiteral("lblDataName"), QStringLiteral("-"));
  // The data file's line is hidden by design.
  SetVisible(QStringLiteral("Label3"), false);
  SetVisible(QStringLiteral("lblDataName"), false);
  SetText(QStringLiteral("lblRunTime"), QStringLiteral("-"));
  SetText(QStringLiteral("lblTime"), QString());
  SetText(QStringLiteral("lblSystemID"), QStringLiteral("System ID: -"));
  SetVisible(QStringLiteral("grpSystemChecks"), false);
  for (const char* c : {"chkBlue", "chk500C", "chkSGLL", "chkBeta", "chkAlpha", "chkXRay", "chkXRayInterlock"})
    SetChecked(QString::fromLatin1(c), false);
  // Hidden at first, unlike the other option boxes, which keep the visible default apart from the
  // blue one below.
  SetVisible(QStringLiteral("chkXRayInterlock"), false);
  const bool classic = headType == 0;
  SetVisible(QStringLiteral("chkBlue"), classic);
  SetVisible(QStringLiteral("chkCalLED"), classic);
}

void TStartWindowState::SetText(const QString& name, const QString& text) {
  // Writing to a name not yet in the table creates it with the defaults, so a first text also
  // makes a visible, unchecked control.
  Controls[name].sText = text;
  if (OnChange) OnChange(name);
}

void TStartWindowState::SetChecked(const QString& name, bool checked) {
  Controls[name].bChecked = checked;
  if (OnChange) OnChange(name);
}

void TStartWindowState::SetOption(TStartOptions::TOption option, bool value) {
  const QString name = TStartOptions::CheckBoxName(option);
  if (!name.isEmpty()) SetChecked(name, value);
}

void TStartWindowState::SetVisible(const QString& name, bool visible) {
  Controls[name].bVisible = visible;
  if (OnChange) OnChange(name);
}

void TStartWindowState::Show() {
  bShown = true;
  if (OnChange) OnChange(QString());
}

void TStartWindowState::Hide() {
  bShown = false;
  if (OnChange) OnChange(QString());
}

int TStartWindowState::StartCountDown(int seconds) {
  // The state still counts as shown when the countdown returns; hiding it takes a separate `Hide`.
  bShown = true;
  if (OnChange) OnChange(QString());
  const int result = CountDown ? CountDown(seconds) : 6;
  return result;
}
